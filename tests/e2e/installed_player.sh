#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the installed tree elsewhere
# (the runpaths are relative, so any prefix works) and starts the installed player
# from a folder of its own with a fresh home: its check, with no display at all, must
# find its texts and its engine and make the user's settings in $XDG_CONFIG_HOME;
# then it opens its window offscreen and keeps running, writing nothing in the
# working folder.
#   installed_player.sh BUILD_FOLDER
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/first" > /dev/null
mv "$work/first" "$work/prefix"
prefix=$work/prefix
for file in bin/lumo_player lib/lumo/liblumo_decode.so lib/lumo/libavfile.so lib/lumo/libvancfg.so \
            share/lumo/Language/english/vancfg_texts.xml share/lumo/Language/chinese/vancfg_texts.xml \
            share/lumo/bmp/Logo.bmp \
            share/lumo/Lumo_Player_Language-en.xml share/lumo/config.ini share/applications/lumo-player.desktop \
            share/icons/hicolor/scalable/apps/lumo-player.svg share/mime/packages/lumo-player.xml \
            share/lumo/map/index.html share/lumo/map/map.js share/lumo/map/leaflet/leaflet.js \
            share/lumo/map/leaflet/leaflet.css share/lumo/map/leaflet/images/marker-icon.png; do
  [[ -e $prefix/$file ]] || { echo "not installed: $file" >&2; exit 1; }
done
# Every tool the README lists is installed and runs from the moved tree.
for tool in avfile_make avfile_info asf_make lumo_engine_probe lumo_export lumo_merge lumo_unit_sim; do
  [[ -x $prefix/bin/$tool ]] || { echo "not installed: bin/$tool" >&2; exit 1; }
  help=$("$prefix/bin/$tool" --help 2>&1 || true)  # some print their usage with status 2
  grep -qi usage <<< "$help" || { echo "bin/$tool does not run" >&2; exit 1; }
done
"$prefix/bin/lumo_engine_probe" > /dev/null || { echo "the installed lumo_engine_probe finds no engine" >&2; exit 1; }

mkdir -p "$work/home" "$work/elsewhere"
cd "$work/elsewhere"
output=$(env -u XDG_CONFIG_HOME -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" \
         "$prefix/bin/lumo_player" --check 2>/dev/null)
echo "$output"
expect() { grep -qxF "$1" <<< "$output" || { echo "expected the line: $1" >&2; exit 1; }; }
expect "settings: $work/home/.config/lumo/config.ini"
expect "resources: $prefix/share/lumo"
expect "texts: Lumo Player"
expect "engine: $prefix/lib/lumo/liblumo_decode.so"
expect "map: $prefix/share/lumo/map/index.html"
cmp "$work/home/.config/lumo/config.ini" "$prefix/share/lumo/config.ini"

# The window itself: the installed program starts, loads its engine and keeps
# running until it is told to end.
env -u XDG_CONFIG_HOME HOME="$work/home" QT_QPA_PLATFORM=offscreen "$prefix/bin/lumo_player" 2> "$work/stderr" &
player=$!
sleep 3
kill -0 "$player" 2>/dev/null || { echo "the installed player did not keep running:" >&2; cat "$work/stderr" >&2; exit 1; }
kill "$player"
wait "$player" 2>/dev/null || true
if grep -q "cannot be loaded" "$work/stderr"; then cat "$work/stderr" >&2; exit 1; fi
[[ -z $(ls -A "$work/elsewhere") ]] || { echo "the player wrote into its working folder" >&2; exit 1; }
# No path of the build tree in the installed programs' runpaths.
if readelf -d "$prefix/bin/lumo_player" "$prefix"/lib/lumo/*.so | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
  echo "an installed file still looks into the build tree" >&2
  exit 1
fi
