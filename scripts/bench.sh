#!/usr/bin/env bash
# Builds the normal configuration and runs every benchmark in full.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
for bench in build/bin/bench_*; do
  echo "== $(basename "$bench")"
  case $(basename "$bench") in
    # The whole player runs on a real X display, never offscreen. The live soak's full
    # mode is an hour; LUMO_LIVE_SOAK_SECONDS shortens it.
    bench_live_soak|bench_whole_player) xvfb-run -a -s "-screen 0 1366x768x24" "$bench" "$@" ;;
    *) "$bench" "$@" ;;
  esac
done
