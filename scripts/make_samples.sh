#!/usr/bin/env bash
# Makes the two sample recordings a new user can play, once: a four-channel D1
# recording with sound and a single-channel 1080p one, in the recorders' container
# format. The pictures are ffmpeg's test sources, the sound a tone as G.726 voice
# frames (32 kbit/s, 20 ms each), the positions avfile_make's built-in loop (so the
# map shows a route), the files written by avfile_make.
#
#   scripts/make_samples.sh TOOLS_FOLDER OUTPUT_FOLDER
#
# TOOLS_FOLDER holds avfile_make (the build's bin folder). Prints the paths of the
# two recordings; files already there are kept.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 TOOLS_FOLDER OUTPUT_FOLDER" >&2
  exit 2
fi
tools=$1
out=$2
d1="$out/sample-d1-4ch.264"
hd="$out/sample-1080p.264"
if [[ -s $d1 && -s $hd ]]; then
  printf '%s\n%s\n' "$d1" "$hd"
  exit 0
fi
for program in ffmpeg perl "$tools/avfile_make"; do
  command -v "$program" >/dev/null || { echo "$0: $program is needed" >&2; exit 1; }
done
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# video NAME SOURCE SIZE SECONDS: an H.264 stream with a key frame every second.
# SOURCE is a lavfi source with or without options of its own.
video() {
  local source=$2
  [[ $source == *=* ]] && source+=":" || source+="="
  ffmpeg -loglevel error -y -f lavfi -i "${source}size=$3:rate=25" -t "$4" -c:v libx264 -preset ultrafast \
    -g 25 -bf 0 -pix_fmt yuv420p -f h264 "$work/$1.h264"
}

# voice NAME SECONDS: a beeping tone as voice frames, each a 4-byte header (audio
# frame, 40 words) and 80 bytes of codes.
voice() {
  ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=660:beep_factor=2:sample_rate=8000" -t "$2" \
    -c:a g726le -b:a 32k -f g726le "$work/$1.g726"
  perl -e 'binmode STDIN; binmode STDOUT;
           while (read(STDIN, my $codes, 80) == 80) { print pack("vCC", 0x0100, 40, 0), $codes }' \
    < "$work/$1.g726" > "$work/$1.hisi"
}

if [[ ! -s $d1 ]]; then
  # The encodes run side by side: each is one thread for most of its time.
  video d1-0 testsrc 704x576 20 & video d1-1 testsrc2 704x576 20 &
  video d1-2 mandelbrot 704x576 20 & video d1-3 "gradients=speed=0.03" 704x576 20 &
  voice d1 20 &
  for job in $(jobs -p); do wait "$job"; done
  "$tools/avfile_make" -o "$d1.part" --gps loop --voice 0="$work/d1.hisi" --voice-ms 20 \
    0="$work/d1-0.h264" 1="$work/d1-1.h264" 2="$work/d1-2.h264" 3="$work/d1-3.h264" >/dev/null
  mv "$d1.part" "$d1"
fi
if [[ ! -s $hd ]]; then
  video hd testsrc2 1920x1080 15
  voice hd 15
  "$tools/avfile_make" -o "$hd.part" --gps loop --voice 0="$work/hd.hisi" --voice-ms 20 0="$work/hd.h264" >/dev/null
  mv "$hd.part" "$hd"
fi
printf '%s\n%s\n' "$d1" "$hd"
