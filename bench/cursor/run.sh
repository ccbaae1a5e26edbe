#!/usr/bin/env bash
# Builds the table cursor's benchmark in build/bench-cursor (Release, -O2) and runs it;
# arguments go to the program, e.g. bench/cursor/run.sh --sizes=10000,100000. QUOR_BENCH names
# another program of that build (bench/import/run.sh runs quor_import_bench so).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir="$root/build/bench-cursor"
program=${QUOR_BENCH:-quor_cursor_bench}
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; exit 1; }
fi
ninja -C "$dir" -j "${QUOR_JOBS:-4}" "$program" >"$dir.build.log" 2>&1 || { tail -40 "$dir.build.log"; exit 1; }
exec "$dir/bench/$program" "$@"
