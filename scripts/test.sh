#!/usr/bin/env bash
# Every test: the normal build, the AddressSanitizer+UndefinedBehaviorSanitizer
# build (clang, with the fuzz targets) and the ThreadSanitizer build of the threaded
# tests. Benchmarks are built and run once, briefly, in the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# run_preset PRESET LABEL_OPTION...: configures, builds what those tests need, runs them.
run_preset() {
  local preset=$1; shift
  local dir=build; [[ $preset == default ]] || dir=build-$preset
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  if [[ $preset == tsan ]]; then
    # Only the threaded tests run here: build just their programs.
    mapfile -t targets < <(cd "$dir" && ctest -N "$@" | sed -n 's/^ *Test *#[0-9]*: //p')
    cmake --build --preset "$preset" -j "$jobs" --target "${targets[@]}"
  else
    cmake --build --preset "$preset" -j "$jobs"
  fi
  (cd "$dir" && ctest -j "$jobs" --output-on-failure "$@")
}

run_preset default
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_preset asan -LE bench
TSAN_OPTIONS=halt_on_error=1 run_preset tsan -L threaded
