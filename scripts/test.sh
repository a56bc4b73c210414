#!/bin/sh
# Installs what is needed, builds and runs the tests.
#   scripts/test.sh         plain build in build/
#   scripts/test.sh asan    AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   scripts/test.sh tsan    ThreadSanitizer build in build-tsan/, concurrency tests only
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh test
mode=${1:-plain}
# CMAKE_BUILD_PARALLEL_LEVEL, when set, caps the build and test jobs (a shared machine).
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# Sanitizer builds compile without optimisation (-O0) and with line tables only: several times
# faster to build, and the reports still name file and line.
quick="-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1"
# Tests (and in the plain build the benchmarks, which it compiles) are always configured on: an
# earlier command (scripts/demo.sh) may have left them off in the cache.
case "$mode" in
  plain) dir=build; flags="-DZTJRL_BUILD_TESTS=ON -DZTJRL_BUILD_BENCH=ON -DZTJRL_WERROR=ON"; select="" ;;
  asan) dir=build-asan; flags="$quick -DZTJRL_BUILD_TESTS=ON -DZTJRL_WERROR=ON -DZTJRL_SANITIZE=address,undefined -DZTJRL_BUILD_BENCH=OFF"; select="" ;;
  tsan) dir=build-tsan; flags="$quick -DZTJRL_BUILD_TESTS=ON -DZTJRL_SANITIZE=thread -DZTJRL_BUILD_BENCH=OFF"; select="-L concurrency" ;;
  *) echo "usage: $0 [plain|asan|tsan]" >&2; exit 2 ;;
esac
# shellcheck disable=SC2086
cmake -S . -B "$dir" $flags >/dev/null
if [ "$mode" = tsan ]; then
  # Only the concurrency tests run here, so only their programs are built: the targets named
  # by a test's name or by the programs in its command (ctest lists a command only once its
  # program exists).
  known=$(cmake --build "$dir" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p')
  words=$( (ctest --test-dir "$dir" -N -L concurrency | sed -n 's/^ *Test *#[0-9]*: *//p'
    ctest --test-dir "$dir" --show-only=json-v1 -L concurrency |
      sed -n 's/^ *"\(\/[^"]*\)",\{0,1\}$/\1/p' | xargs -r -n1 basename) | sort -u)
  targets=$(printf '%s\n' $words | grep -x -F "$known" || true)
  # shellcheck disable=SC2086
  [ -z "$targets" ] || cmake --build "$dir" -j "$jobs" --target $targets
else
  cmake --build "$dir" -j "$jobs"
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1"
# A run that finds no test at all is a failure, not a pass.
# shellcheck disable=SC2086
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" $select
