#!/bin/sh
# Installs what is needed, builds, and runs the example program.
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh
cmake -S . -B build -DZTJRL_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)"
./build/examples/record_tour
