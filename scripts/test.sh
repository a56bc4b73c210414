#!/bin/sh
# Installs what is needed, builds and runs the tests.
#   scripts/test.sh         plain build in build/
#   scripts/test.sh asan    AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   scripts/test.sh tsan    ThreadSanitizer build in build-tsan/, concurrency tests only
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh
mode=${1:-plain}
jobs=$(nproc)
case "$mode" in
  plain) dir=build; flags="-DZTJRL_WERROR=ON"; select="" ;;
  asan) dir=build-asan; flags="-DZTJRL_WERROR=ON -DZTJRL_SANITIZE=address,undefined -DZTJRL_BUILD_BENCH=OFF"; select="" ;;
  tsan) dir=build-tsan; flags="-DZTJRL_SANITIZE=thread -DZTJRL_BUILD_BENCH=OFF"; select="-L concurrency" ;;
  *) echo "usage: $0 [plain|asan|tsan]" >&2; exit 2 ;;
esac
# shellcheck disable=SC2086
cmake -S . -B "$dir" $flags >/dev/null
cmake --build "$dir" -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1"
# shellcheck disable=SC2086
ctest --test-dir "$dir" --output-on-failure -j "$jobs" $select
