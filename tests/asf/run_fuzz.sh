#!/bin/sh
# Runs the reader's fuzz target briefly from a seed corpus made here: a recording of
# asf_make and an ASF file of ffmpeg.
set -eu
fuzzer=$1 asf_make=$2 work=$3
rm -rf "$work" && mkdir -p "$work/corpus"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -t 0.4 -c:v libx264 -bf 0 -g 5 \
  -bsf:v h264_mp4toannexb -f h264 "$work/in.h264"
cp "$("$asf_make" --es "$work/in.h264" --out "$work" --size 176x144)" "$work/corpus/recording.asf"
ffmpeg -nostdin -v error -y -i "$work/in.h264" -c copy -f asf "$work/corpus/ffmpeg.asf"
exec "$fuzzer" -max_total_time=20 -runs=5000000 -max_len=65536 -timeout=10 "$work/corpus"
