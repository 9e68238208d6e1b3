#!/usr/bin/env bash
# Checks the include graph of the player's folders: every include between them goes
# down the rooms (app/services < widgets < mainwnd < device, extra < app), so that no
# two folders include each other, directly or through a third.
#   check_include_graph.sh PLAYER_SOURCE_FOLDER
set -euo pipefail
root=$1
declare -A rank=([app/services]=0 [widgets]=1 [mainwnd]=2 [device]=3 [extra]=3 [app]=4)

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
status=0
while IFS= read -r file; do
  from=$(dirname "${file#"$root"/}")
  [[ -n ${rank[$from]+x} ]] || { echo "$file: the folder $from has no place among the rooms" >&2; status=1; continue; }
  while IFS= read -r included; do
    to=$(dirname "$included")
    [[ -n ${rank[$to]+x} && $to != "$from" ]] || continue
    echo "$from $to" >> "$edges"
    if (( rank[$to] >= rank[$from] )); then
      echo "$file includes $included: $from may not depend on $to" >&2
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$root" \( -name '*.h' -o -name '*.cpp' \) -not -path "$root/resources/*" | sort)

# Whatever the ranks say, the folders' graph has no cycle.
if ! sort -u "$edges" | tsort > /dev/null; then
  echo "the player's folders include each other in a cycle" >&2
  status=1
fi
exit $status
