#!/usr/bin/env bash
# Installs what is missing, builds the native and the win32 builds and runs the main job.
set -euo pipefail
source "$(dirname "$0")/common.sh"
quor_install_missing
quor_build_native
quor_build_win32
echo "== built"
cd "$QUOR_ROOT/build"
find native win32 -maxdepth 2 -type f \( -name '*.a' -o -name '*.x32' -o -name '*.exe' \) | sort
