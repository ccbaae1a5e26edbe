#!/usr/bin/env bash
# Runs every fuzz target of build/fuzz for a bounded time, each from the committed seeds in
# fuzz/corpus/<target> plus what earlier runs on this machine added (build/fuzz/corpus/<target>).
#   fuzz/run.sh [SECONDS_PER_TARGET]     (default 60; QUOR_FUZZ_TIMEOUT: seconds per input, 5)
# Prints one line per target and the tail of its log on a finding; exits non-zero on any finding.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
# Slowness is a finding: a typical input runs in about 15 ms (a record file) or far less, so an
# input that takes 5 s, some 300 times that, hangs the host in the field and fails here. The
# headroom keeps a loaded machine from failing a sound input.
timeout=${QUOR_FUZZ_TIMEOUT:-5}
build="$root/build/fuzz"
clean=0
found=0
for bin in "$build"/*_fuzzer; do
  [ -x "$bin" ] || continue
  target=$(basename "$bin" _fuzzer)
  seeds="$root/fuzz/corpus/$target"
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target/"
  log="$build/$target.fuzz.log"
  mkdir -p "$work" "$artifacts"
  "$bin" -max_total_time="$seconds" -timeout="$timeout" -report_slow_units=1 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "$seeds" >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  slowest=$(sed -n 's/^stat::slowest_unit_time_sec: *//p' "$log" | tail -1)
  if [ "$status" -eq 0 ]; then
    echo "fuzz $target: ${runs:-?} runs in ${seconds}s, slowest input ${slowest:-?}s, nothing found"
    clean=$((clean + 1))
  else
    echo "fuzz $target: FINDING (exit $status), inputs in $artifacts"
    grep -E 'ERROR|SUMMARY|fuzz check failed|left behind|runtime error|Slowest unit|^    #[0-9]' "$log" | head -40
    found=$((found + 1))
  fi
done
echo "fuzzing: $clean targets clean, $found with findings"
[ "$found" -eq 0 ] && [ "$clean" -gt 0 ]
