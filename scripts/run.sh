#!/usr/bin/env bash
# Sets up, builds and runs Lumo's main program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
cd build/bin && exec ./lumo_player "$@"
