#!/usr/bin/env bash
# Makes the clip that `vantor play` shows when no media is named:
# 4 s of a 320x240 test pattern at 30 fps (colour bars, a scrolling gradient
# and a clock that counts the media time in hundredths of a second), H.264 in
# MP4 with a quiet 440 Hz tone as AAC sound.
#
# The output is byte-for-byte the same on every run with the same ffmpeg: one
# encoder thread, bit-exact flags, no metadata carried over.
#
# Usage: app/data/make-default-clip.sh [OUTPUT.mp4]   (default: beside this script)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/default-clip.mp4}

ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "testsrc=size=320x240:rate=30:duration=4:decimals=2" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=4,volume=0.2" \
  -map 0:v -map 1:a \
  -c:v libx264 -preset medium -crf 26 -pix_fmt yuv420p -g 30 -threads 1 \
  -x264-params "threads=1:lookahead-threads=1" \
  -c:a aac -b:a 48k -ac 1 \
  -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact \
  -movflags +faststart \
  "$out"

echo "$out: $(stat -c %s "$out") bytes"
