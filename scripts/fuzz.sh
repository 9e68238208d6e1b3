#!/usr/bin/env bash
# scripts/fuzz.sh MINUTES: builds the AddressSanitizer build (the asan preset, with the
# libFuzzer targets) and runs every fuzz target at the same time for MINUTES minutes,
# each from its corpus in tests/fuzz/corpus/<target>/, where the new inputs it finds
# are kept (commit them to keep them). A crash, time-out, leak or running out of memory
# stops that target and leaves the input that caused it in
# build-asan/fuzz/<target>/crash-* (or timeout-*, leak-*, oom-*), with the sanitizer's
# report in build-asan/fuzz/<target>/log; the script then exits with 1.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-}
if ! [[ $minutes =~ ^[0-9]+$ ]] || ((minutes == 0)); then
  echo "usage: scripts/fuzz.sh MINUTES" >&2
  exit 2
fi
cmake --preset asan >/dev/null
# Every target registered with lumo_add_fuzz_target has a CTest entry labelled "fuzz".
mapfile -t targets < <(cd build-asan && ctest -N -L fuzz | sed -n 's/^ *Test *#[0-9]*: //p')
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets found" >&2
  exit 2
fi
cmake --build --preset asan -j 6 --target "${targets[@]}"

declare -A runs
for target in "${targets[@]}"; do
  work=build-asan/fuzz/$target
  rm -rf "$work" && mkdir -p "$work"
  echo "fuzzing $target for $minutes min (log: $work/log)"
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    tests/fuzz/run_fuzz_target.sh "build-asan/bin/$target" $((minutes * 60)) tests/fuzz "$work" --keep \
    >"$work/log" 2>&1 &
  runs[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  work=build-asan/fuzz/$target
  if wait "${runs[$target]}"; then
    echo "$target: no fault found ($(grep -c . <(ls "tests/fuzz/corpus/$target")) inputs in its corpus)"
  else
    failed=1
    echo "$target: FAULT; input kept as: $(ls "$work" | grep -E '^(crash|timeout|leak|oom)-' | sed "s|^|$work/|" | tr '\n' ' ')"
    echo "  report: $work/log; replay: build-asan/bin/$target <input>"
  fi
done
exit $failed
