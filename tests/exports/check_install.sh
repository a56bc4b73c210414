#!/bin/sh
# Installs the build tree into a scratch prefix, then builds a small consumer against it twice,
# through the CMake package and through pkg-config (linked with an rpath to the prefix's library
# directory, as a program installed there would be), and runs both with no LD_LIBRARY_PATH: the
# installed libztjrlwrap must find libztplatform beside it by itself.
set -eu
build=$1
consumer=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
unset LD_LIBRARY_PATH

fail() {
  echo "install check: $*" >&2
  exit 1
}

# Every installed shared object finds its siblings through an $ORIGIN RUNPATH.
for so in $(find "$prefix" -name 'lib*.so.*.*'); do
  readelf -d "$so" | grep -q 'RUNPATH.*\[\$ORIGIN\]' || fail "$so has no \$ORIGIN RUNPATH"
done

# The man pages (when the build made them) and a tool installed into the prefix.
if [ -f "$build/man/jrlctl.1" ]; then
  for page in man1/jrlctl.1 man3/libztjrlwrap.3; do
    [ -f "$prefix/share/man/$page" ] || fail "share/man/$page is not installed"
  done
fi
"$prefix/bin/jrlctl" --store "$work/jrl.db" clear >/dev/null

cmake -S "$consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer"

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
cc -std=c11 -Wall -Wextra -Werror -pedantic $cflags "$consumer/main.c" -o "$work/consumer_pc" \
  $libs -Wl,-rpath,"$libdir"
"$work/consumer_pc"
