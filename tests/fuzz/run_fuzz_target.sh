#!/bin/sh
# run_fuzz_target.sh PROGRAM SECONDS FUZZ_DIR WORK_DIR [--keep]: runs one fuzz target for
# SECONDS from its corpus FUZZ_DIR/corpus/<name>/ with the flags of FUZZ_DIR/<name>.options.
# New inputs go to WORK_DIR/new, or with --keep into the repository's corpus; a crash,
# time-out or leak leaves its input in WORK_DIR as crash-*, timeout-*, leak-* or oom-*.
set -eu
program=$1 seconds=$2 fuzz=$3 work=$4 keep=${5:-}
name=$(basename "$program")
corpus=$fuzz/corpus/$name
mkdir -p "$corpus" "$work/new"
options=
[ -f "$fuzz/$name.options" ] && options=$(cat "$fuzz/$name.options")
if [ "$keep" = --keep ]; then set -- "$corpus"; else set -- "$work/new" "$corpus"; fi
# shellcheck disable=SC2086 # the options file holds several flags
exec "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" $options "$@"
