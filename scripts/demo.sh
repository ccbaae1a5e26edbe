#!/usr/bin/env bash
# Installs what is missing, builds the native and the win32 builds and runs the main job:
# examples/demo.ls in the simulated host under Wine, against the real Xtras of the win32 build.
set -euo pipefail
source "$(dirname "$0")/common.sh"
quor_install_missing
quor_build_native
quor_build_win32
echo "== built"

# The demo makes its files afresh in a folder of its own.
rm -rf "$QUOR_ROOT/build/demo"
mkdir -p "$QUOR_ROOT/build/demo"
cd "$QUOR_ROOT/build/demo"

# The database demo: a database of two tables is created, built, opened again and described;
# a table object then adds albums, selects and orders them, and exchanges a sample with a cast
# member.
# The structure text ends its lines with a carriage return alone; the terminal gets line feeds.
echo "== examples/demo.ls in hostsim under Wine"
"$QUOR_ROOT/build/win32/wine-run-hostsim.sh" "$QUOR_ROOT/build/win32/hostsim.exe" \
  "$QUOR_ROOT/examples/demo.ls" | tr '\r' '\n'

# The sound demo: two tones made by sox play through Tonlet.x32 as one stream in the simulated host,
# which writes what the channel played to build/demo/played.wav.
echo "== examples/sound_demo.ls in hostsim under Wine"
sox -D -n -r 22050 -c 1 -b 16 first.wav synth 1 sine 440 gain -3
sox -D -n -r 22050 -c 1 -b 16 second.wav synth 1 sine 660 gain -3
"$QUOR_ROOT/build/win32/wine-run-hostsim.sh" "$QUOR_ROOT/build/win32/hostsim.exe" \
  "$QUOR_ROOT/examples/sound_demo.ls"
echo "== build/demo/played.wav: $(sox --i -d played.wav)"
