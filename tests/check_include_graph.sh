#!/usr/bin/env bash
# Checks the include graph of Lumo's source tree, room by room:
#  - every include between rooms goes down the ranks below (a room may include rooms of
#    a lower rank only; rooms of one rank, and rooms of two different sides, never
#    include each other);
#  - no files include each other in a circle: the files' include graph has no cycle
#    (tsort).
# Includes are resolved as the compiler does: beside the including file, then against
# the tree's include roots. It prints the room graph, "from -> to (count)", so that an
# older checkout can be shown too: rooms it does not know are reported, not fatal to
# the run.
#   check_include_graph.sh [SOURCE_ROOT]    (default: the tree this script is in)
set -uo pipefail

# The rooms, lowest first: "rank side". A room is a folder (its subfolders belong to
# it unless named themselves). A side keeps two stacks apart: the player and the tools
# both stand on decode and libs, and neither includes the other.
declare -A room_rank=(
  [platform]="0 -"
  [libs/nmea]="1 -" [libs/exif]="1 -" [libs/hw265]="1 -" [libs/avfile]="1 -" [libs/asf]="1 -"
  [libs/vancfg]="1 -" [libs/vanlink/fields]="1 -"
  [libs/vanlink/wire]="2 -" [libs/vanlink/jt/include]="3 -" [libs/vanlink]="4 -"
  [decode/include]="5 -"
  [decode/decoders]="6 -" [decode/render]="6 -" [decode/audio]="6 -"
  [decode/engine]="7 -"
  [decode/jobs]="8 -"
  [decode/library]="9 -"
  [tools]="10 tools"
  [player/resources]="10 player"
  [player/app/services]="10 player" [player/widgets]="11 player" [player/mainwnd]="12 player"
  [player/device]="13 player" [player/extra]="13 player" [player/app]="14 player"
)
top_folders=(platform libs decode tools player)

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
root=${root%/}
[[ -d $root ]] || { echo "no source tree at $root" >&2; exit 2; }
cd "$root" || exit 2

# Include roots: every include/ folder, the libraries' private source folders, and the
# folders whose targets put themselves on the include path.
include_roots=()
for dir in platform/include libs/*/include libs/*/*/include libs/*/src libs/vanlink/jt decode/include decode \
           player tools tools/*/; do
  [[ -d $dir ]] && include_roots+=("${dir%/}")
done

# The room of a path: the longest folder prefix named in the table, else its folder.
room_of() {
  local dir=$1
  while [[ $dir == */* || -n $dir ]]; do
    [[ -n ${room_rank[$dir]+x} ]] && { echo "$dir"; return; }
    [[ $dir == */* ]] || break
    dir=${dir%/*}
  done
  echo "?$1"
}

resolve() {  # resolve INCLUDING_FILE INCLUDED -> path in the tree, or nothing
  local from_dir included=$2 candidate
  from_dir=$(dirname "$1")
  candidate="$from_dir/$included"
  [[ -f $candidate ]] && { realpath -m --relative-to=. "$candidate"; return; }
  for dir in "${include_roots[@]}"; do
    [[ -f $dir/$included ]] && { realpath -m --relative-to=. "$dir/$included"; return; }
  done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
declare -A room_cache unknown_rooms

mapfile -t files < <(find "${top_folders[@]}" \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)
for file in "${files[@]}"; do
  from_room=${room_cache[$(dirname "$file")]:-}
  if [[ -z $from_room ]]; then
    from_room=$(room_of "$(dirname "$file")")
    room_cache[$(dirname "$file")]=$from_room
  fi
  [[ $from_room == \?* ]] && unknown_rooms[${from_room#\?}]=1
  while IFS= read -r included; do
    target=$(resolve "$file" "$included")
    [[ -n $target ]] || continue  # a system or outside header
    to_room=${room_cache[$(dirname "$target")]:-}
    if [[ -z $to_room ]]; then
      to_room=$(room_of "$(dirname "$target")")
      room_cache[$(dirname "$target")]=$to_room
    fi
    echo "$file $target" >> "$work/files"
    [[ $from_room == "$to_room" ]] && continue
    echo "${from_room#\?} -> ${to_room#\?}" >> "$work/rooms"
    [[ $from_room == \?* || $to_room == \?* ]] && continue
    read -r from_rank from_side <<< "${room_rank[$from_room]}"
    read -r to_rank to_side <<< "${room_rank[$to_room]}"
    if (( to_rank >= from_rank )) || [[ $to_side != - && $to_side != "$from_side" ]]; then
      echo "upward: $file includes $included ($to_room): $from_room may not depend on it" >> "$work/faults"
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]\([^">]*\)[">].*/\1/p' "$file")
done

echo "The rooms' include graph (from -> to (includes)):"
if [[ -s $work/rooms ]]; then
  sort "$work/rooms" | uniq -c | awk '{ printf "  %s %s %s (%d)\n", $2, $3, $4, $1 }'
fi
for room in "${!unknown_rooms[@]}"; do
  echo "unknown room: the folder $room has no place among the rooms" >> "$work/faults"
done

# Rooms or files that include each other, whatever the ranks say (a room the table does
# not know has none): tsort names every cycle it finds.
report_cycles() {  # report_cycles WHAT EDGES_FILE
  if ! sort -u "$2" | tsort > /dev/null 2> "$work/cycles"; then
    awk -v what="$1" '/input contains a loop/ { if (n) print line; line = what " in a cycle:"; n = 0; next }
         { sub(/^tsort: /, ""); line = line " " $0; n++ }
         END { if (n) print line }' "$work/cycles" >> "$work/faults"
  fi
}
touch "$work/files" "$work/rooms"
report_cycles rooms <(sed 's/ -> / /' "$work/rooms")
report_cycles files "$work/files"

if [[ -s $work/faults ]]; then
  echo "Faults:"
  sort -u "$work/faults" | sed 's/^/  /'
  status=1
else
  echo "No upward include, no cycle between files."
fi
exit $status
