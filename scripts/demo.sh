#!/bin/sh
# Sets up a fresh Debian 12 machine (packages, build), then runs "jrlctl demo": a realistic log
# of a few weeks is written through the library into a store under build/demo/, followed by
# example queries. Safe to run again: the store is the demo's own, which --force lets it replace.
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh build
# A new build leaves out tests and benchmarks for speed; an existing one keeps its settings.
if [ -f build/CMakeCache.txt ]; then
  cmake -S . -B build >/dev/null
else
  cmake -S . -B build -DZTJRL_BUILD_TESTS=OFF -DZTJRL_BUILD_BENCH=OFF >/dev/null
fi
cmake --build build -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
store=build/demo/jrl.db
mkdir -p build/demo
echo
echo "== jrlctl demo (store: $store)"
# The demo's last example is a refused submission; its message goes to stderr, shown in order.
./build/tools/jrlctl/jrlctl --store "$store" demo --force 2>&1
echo "(The 'cannot generate a test event' line above is deliberate: the last example shows how"
echo "jrlctl reports a call the library refuses, here a message ID the registry does not know."
echo "Nothing went wrong.)"
echo
echo "Explore further, for example:"
echo "  ./build/tools/jrlctl/jrlctl --store $store list --category 1 --since '$(date -d '7 days ago' '+%Y-%m-%d')' -n 20"
echo "  ./build/tools/jrlctl/jrlctl --store $store -o json show 1 | jq ."
echo "  ./build/tools/jrlctl/jrlctl --help"
echo "  ZTJRL_STORE=$store ./build/examples/last_critical 5     # the C API examples: examples/"
