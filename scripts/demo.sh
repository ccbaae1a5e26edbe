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

# The sound demo: two tones made by sox play through Tonlet as one stream in the simulated host,
# which writes what the channel played to build/demo/played.wav.
mkdir -p "$QUOR_ROOT/build/demo"
cd "$QUOR_ROOT/build/demo"
sox -D -n -r 22050 -c 1 -b 16 first.wav synth 1 sine 440 gain -3
sox -D -n -r 22050 -c 1 -b 16 second.wav synth 1 sine 660 gain -3
"$QUOR_ROOT/build/native/hostsim" "$QUOR_ROOT/examples/sound_demo.ls"
echo "== build/demo/played.wav: $(sox --i -d played.wav)"
