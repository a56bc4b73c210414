#!/bin/sh
# The caller was linked against a library without symbol versions: its references to the
# library are unversioned. Run against the current library (whose names live in the version
# node), every one of them must bind at start-up, and it must be that library that is loaded.
#   check_old_caller.sh <caller> <current library> <platform library dir> <version node>
set -eu
caller=$1
lib=$2
platform=$3
node=$4
libdir=$(dirname "$lib")

readelf -V "$lib" | grep -q "Name: $node\$" || { echo "$lib defines no version $node" >&2; exit 1; }
refs=$(readelf -W --dyn-syms "$caller" | awk '$7 == "UND" {print $8}' | grep 'JRLOGSUPT\|ZTJRLWRAP')
[ -n "$refs" ] || { echo "the caller references no library names" >&2; exit 1; }
if printf '%s\n' "$refs" | grep -q '@'; then
  echo "the caller's references carry versions; it is not an old caller:" >&2
  printf '%s\n' "$refs" >&2
  exit 1
fi

export LD_LIBRARY_PATH="$libdir:$platform${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
loaded=$(LD_TRACE_LOADED_OBJECTS=1 "$caller" | awk '$1 == "libztjrlwrap.so.1" {print $3}')
if [ "$(readlink -f "$loaded")" != "$(readlink -f "$lib")" ]; then
  echo "the caller loads $loaded, not $lib" >&2
  exit 1
fi
LD_BIND_NOW=1 "$caller"
