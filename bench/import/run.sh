#!/usr/bin/env bash
# Builds the text import's benchmark (Release, -O2, beside the table cursor's) and runs it;
# arguments go to the program, e.g. bench/import/run.sh --sizes=10000,100000
QUOR_BENCH=quor_import_bench exec "$(dirname "$0")/../cursor/run.sh" "$@"
