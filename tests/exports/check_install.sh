#!/bin/sh
# Installs the build tree into a scratch prefix, then builds and runs a small consumer against
# it twice: through the CMake package and through pkg-config.
set -eu
build=$1
consumer=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
LD_LIBRARY_PATH="$work/prefix/lib:$work/prefix/lib/$(ls "$work/prefix/lib" | grep -m1 -- '-linux-gnu' || true)" "$work/cmake/consumer"
pc_dir=$(dirname "$(find "$work/prefix" -name ztjrlwrap.pc | head -n1)")
cflags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags ztjrlwrap)
libs=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --libs ztjrlwrap)
libdir=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir ztjrlwrap)
# shellcheck disable=SC2086
cc -std=c11 $cflags "$consumer/main.c" -o "$work/consumer_pc" $libs -Wl,-rpath-link,"$libdir"
LD_LIBRARY_PATH="$libdir" "$work/consumer_pc"
