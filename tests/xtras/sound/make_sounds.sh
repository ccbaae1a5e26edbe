#!/usr/bin/env bash
# Makes the sound files of the Tonlet tests in DIR with sox: tones in several formats (each with
# a shorter partner of the same format, to chain), their samples as raw bytes in the encoding
# of a WAV file, and files with markers written by add_markers.
# Usage: make_sounds.sh DIR ADD_MARKERS_COMMAND...
set -euo pipefail
dir=$1
shift
mkdir -p "$dir"
cd "$dir"

# name rate channels bits seconds frequency
tone() {
    local name=$1 rate=$2 channels=$3 bits=$4 seconds=$5 frequency=$6
    sox -D -n -r "$rate" -c "$channels" -b "$bits" "$name" synth "$seconds" sine "$frequency" gain -3
    local encoding=signed
    [ "$bits" -eq 8 ] && encoding=unsigned
    sox -D "$name" -t raw -e "$encoding" -b "$bits" -L "$name.raw"
}

tone m8k8.wav 8000 1 8 0.5 440
tone m8k8b.wav 8000 1 8 0.3 660
tone s22k16.wav 22050 2 16 0.4 300
tone s22k16b.wav 22050 2 16 0.25 500
tone m11k16.aiff 11025 1 16 0.35 350
tone m11k16b.aiff 11025 1 16 0.2 700
tone s44k8.aiff 44100 2 8 0.2 440
tone s44k8b.aiff 44100 2 8 0.15 880
tone m8k16long.wav 8000 1 16 1.5 440
tone m8k16one.wav 8000 1 16 1.0 550
tone m8k16long.aiff 8000 1 16 1.5 440
tone m8k16one.aiff 8000 1 16 1.0 550

# Markers in frames: at the sample rate a marker is one second in.
"$@" m8k16long.wav marked1.wav 8000 "one second" 4000 half
"$@" m8k16one.wav marked2.wav 8000 "second file" 0 start
"$@" m8k16long.aiff marked1.aiff 8000 "one second" 4000 half
"$@" m8k16one.aiff marked2.aiff 8000 "second file" 0 start
"$@" m8k16one.wav manymarks.wav many 300
