#!/bin/sh
# Builds the libFuzzer targets with clang (build-fuzz/, AddressSanitizer + UndefinedBehavior-
# Sanitizer) and runs each for a fixed time from its committed seed corpus, in a private
# namespace (the spool path is fixed). A finding fails the run; its input is left in
# build-fuzz/findings/<target>/ to be minimised and kept under tests/fuzz/regressions/.
#   scripts/fuzz.sh [seconds per target, default 8] [target...]
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh test
seconds=${1:-8}
[ $# -gt 0 ] && shift
targets=${*:-"records xml convert filters keyword sel spool"}
dir=build-fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -DZTJRL_FUZZ=ON -DZTJRL_SANITIZE=address,undefined \
  -DZTJRL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
names=""
for t in $targets; do names="$names fuzz_$t"; done
# shellcheck disable=SC2086
cmake --build "$dir" -j "${FUZZ_JOBS:-$(nproc)}" --target $names
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TZ=UTC0
status=0
for t in $targets; do
  work="$dir/corpus/$t" findings="$dir/findings/$t"
  rm -rf "$work"
  mkdir -p "$work" "$findings"
  cp tests/fuzz/corpus/"$t"/* "$work"/
  echo "fuzz_$t: ${seconds}s"
  rc=0
  sh tests/common/private_ns.sh "$dir/tests/fuzz/fuzz_$t" -max_total_time="$seconds" \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$findings/" "$work" \
    >"$dir/fuzz_$t.log" 2>&1 || rc=$?
  if [ "$rc" = 77 ] && grep -q '^private_ns: skipped' "$dir/fuzz_$t.log"; then
    # No private namespace here (the reason is in the log): nothing ran, nothing was found.
    echo "fuzz_$t: skipped: $(grep '^private_ns: skipped' "$dir/fuzz_$t.log")" >&2
    continue
  fi
  if [ "$rc" != 0 ]; then
    echo "fuzz_$t: FINDING (see $dir/fuzz_$t.log and $findings/)" >&2
    tail -n 40 "$dir/fuzz_$t.log" >&2
    status=1
  fi
  grep -E "stat::number_of_executed_units|^#[0-9]+ +DONE" "$dir/fuzz_$t.log" || true
done
exit $status
