#!/usr/bin/env bash
# Builds the normal configuration and runs every benchmark in full.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
for bench in build/bin/bench_*; do
  echo "== $(basename "$bench")"
  "$bench" "$@"
done
