#!/usr/bin/env bash
# Sets up, builds and runs Lumo's main program. Without arguments it opens two
# sample recordings, made once in the user's data folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
files=()
for arg in "$@"; do [[ -e $arg ]] && files+=("$(realpath -- "$arg")") || files+=("$arg"); done
if [[ $# -eq 0 ]]; then
  mapfile -t files < <(scripts/make_samples.sh build/bin "${XDG_DATA_HOME:-$HOME/.local/share}/lumo/samples")
fi
# The player finds its files from its own executable, whatever the working folder.
exec build/bin/lumo_player "${files[@]}"
