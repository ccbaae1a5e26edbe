#!/usr/bin/env bash
# Installs what is missing, builds every build (native, sanitizers, win32, fuzz) and runs every
# test of each, then each fuzz target for a bounded time; exits non-zero when anything fails.
set -uo pipefail
source "$(dirname "$0")/common.sh"
set -e
quor_install_missing
quor_build_native
quor_build_asan
quor_build_win32
quor_build_fuzz
set +e

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
passed=0
failed=0
for name in native asan win32; do
  echo "== testing $name"
  log="$QUOR_ROOT/build/$name.test.log"
  ctest --test-dir "$QUOR_ROOT/build/$name" -j "$QUOR_JOBS" --output-on-failure >"$log" 2>&1
  status=$?
  grep -E 'tests passed|Failed|\*\*\*' "$log" | tail -30
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
  bad=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -1)
  if [ -z "$total" ] || [ "$status" -ne 0 ]; then
    [ "$status" -ne 0 ] && tail -80 "$log"
  fi
  total=${total:-0}
  bad=${bad:-0}
  [ "$status" -ne 0 ] && [ "$bad" -eq 0 ] && bad=1
  passed=$((passed + total - bad))
  failed=$((failed + bad))
done
echo "== fuzzing"
fuzz_log="$QUOR_ROOT/build/fuzz.run.log"
"$QUOR_ROOT/fuzz/run.sh" "${QUOR_FUZZ_SECONDS:-60}" | tee "$fuzz_log"
read -r clean dirty < <(sed -n 's/^fuzzing: \([0-9]*\) targets clean, \([0-9]*\) with findings$/\1 \2/p' "$fuzz_log")
[ -z "${clean:-}" ] && dirty=1
passed=$((passed + ${clean:-0}))
failed=$((failed + ${dirty:-0}))
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
