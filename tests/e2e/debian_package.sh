#!/usr/bin/env bash
# Builds the Debian package of the build with cpack and checks what it declares and
# holds: the dependencies on the system's libraries, the program, the engine and its
# libraries under /usr/lib/lumo, the share folder and the desktop files.
#   debian_package.sh BUILD_FOLDER
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" > "$work/cpack.log") || { cat "$work/cpack.log" >&2; exit 1; }
package=$(ls "$work"/lumo_*.deb)
echo "$(basename "$package")"
depends=$(dpkg-deb -f "$package" Depends)
echo "Depends: $depends"
for dependency in libqt6widgets6 libavcodec59 libxml2 libsdl2 libjpeg62-turbo qt6-qpa-plugins; do
  grep -q "$dependency" <<< "$depends" || { echo "no dependency on $dependency" >&2; exit 1; }
done
contents=$(dpkg-deb -c "$package")
for file in ./usr/bin/lumo_player ./usr/lib/lumo/liblumo_decode.so ./usr/lib/lumo/libvanlink.so \
            ./usr/lib/lumo/libvancfg.so ./usr/share/lumo/Language/chinese/vancfg_texts.xml \
            ./usr/share/lumo/Lumo_Player_Language-cn.xml ./usr/share/lumo/bmp/Logo.bmp \
            ./usr/share/applications/lumo-player.desktop ./usr/share/mime/packages/lumo-player.xml \
            ./usr/bin/avfile_make ./usr/bin/avfile_info ./usr/bin/asf_make ./usr/bin/lumo_engine_probe \
            ./usr/bin/lumo_export ./usr/bin/lumo_merge ./usr/bin/lumo_unit_sim; do
  grep -qF " $file" <<< "$contents" || { echo "not in the package: $file" >&2; exit 1; }
done
