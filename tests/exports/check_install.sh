#!/bin/sh
# Installs the build tree into a scratch prefix outside it, then builds a small consumer against
# it twice, through the CMake package and through pkg-config (linked with an rpath to the
# prefix's library directory, as a program installed there would be), and runs both with no
# LD_LIBRARY_PATH: the installed libztjrlwrap must find libztplatform beside it by itself. An
# alert-filter query must reach the installed libcfgda with the build tree out of sight (a
# private mount namespace puts an empty directory over it), as after the tree was moved away.
set -eu
build=$(cd "$1" && pwd)
consumer=$2
private_ns=$(cd "$(dirname "$0")/../common" && pwd)/private_ns.sh
outside=$(mktemp -d)
trap 'rm -rf "$outside"' EXIT
prefix="$outside/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
unset LD_LIBRARY_PATH

fail() {
  echo "install check: $*" >&2
  exit 1
}

# Every installed shared object finds its siblings through an $ORIGIN RUNPATH, and none holds
# a path into the build tree among its data (the debug information may name it).
for so in $(find "$prefix" -name 'lib*.so.*.*'); do
  readelf -d "$so" | grep -q 'RUNPATH.*\[\$ORIGIN\]' || fail "$so has no \$ORIGIN RUNPATH"
done
for f in $(find "$prefix" -type f \( -name 'lib*.so.*.*' -o -path '*/bin/*' \)); do
  if readelf -p .rodata -p .data -p .data.rel.ro "$f" 2>/dev/null | grep -qF "$build"; then
    fail "$f holds the build tree's path $build"
  fi
done
[ -n "$(find "$prefix" -name libcfgda.so.1.0.0)" ] || fail "libcfgda.so.1.0.0 is not installed"

# The man pages (when the build made them), the documents they point to and a tool installed
# into the prefix.
if [ -f "$build/man/jrlctl.1" ]; then
  for page in man1/jrlctl.1 man3/libztjrlwrap.3; do
    [ -f "$prefix/share/man/$page" ] || fail "share/man/$page is not installed"
  done
  # Roff's escapes (\& after a dot, \- for a dash) taken out first.
  for doc in $(sed 's/\\&//g; s/\\-/-/g' "$prefix/share/man"/man*/* |
      grep -o 'share/doc/ztjrlwrap/[A-Za-z0-9_.-]*'); do
    [ -e "$prefix/$doc" ] || fail "the man pages name $doc, which is not installed"
  done
fi
[ -f "$prefix/share/doc/ztjrlwrap/fleet.md" ] || fail "share/doc/ztjrlwrap/fleet.md is not installed"
"$prefix/bin/jrlctl" --store "$outside/jrl.db" clear >/dev/null

cmake -S "$consumer" -B "$outside/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$outside/cmake" >/dev/null
"$outside/cmake/consumer"
"$outside/cmake/alert_consumer"
rc=0
sh "$private_ns" sh -c 'mount -t tmpfs -o ro tmpfs "$1" && [ -z "$(ls -A "$1")" ] && exec "$2"' \
  hide "$build" "$outside/cmake/alert_consumer" || rc=$?
case $rc in
  0) ;;
  77) echo "install check: no private namespace here; the run without the build tree was left out" ;;
  *) fail "the alert-filter query fails without the build tree" ;;
esac

pc_dir=$(dirname "$(find "$prefix" -name ztjrlwrap.pc | head -n1)")
export PKG_CONFIG_PATH="$pc_dir"
pkg-config --validate ztjrlwrap
cflags=$(pkg-config --cflags ztjrlwrap)
libs=$(pkg-config --libs ztjrlwrap)
libdir=$(pkg-config --variable=libdir ztjrlwrap)
# A shared link names the library alone; a static one also what it needs itself.
case " $libs " in
  *" -lztplatform "* | *" -lsystemd "*) fail "pkg-config --libs names private libraries: $libs" ;;
  *" -lztjrlwrap "*) ;;
  *) fail "pkg-config --libs lacks -lztjrlwrap: $libs" ;;
esac
static=$(pkg-config --static --libs ztjrlwrap)
for l in -lztjrlwrap -lztplatform -lsystemd -lsqlite3; do
  case " $static " in
    *" $l "*) ;;
    *) fail "pkg-config --static --libs lacks $l: $static" ;;
  esac
done
# shellcheck disable=SC2086
cc -std=c11 -Wall -Wextra -Werror -pedantic $cflags "$consumer/main.c" -o "$outside/consumer_pc" \
  $libs -Wl,-rpath,"$libdir"
"$outside/consumer_pc"
