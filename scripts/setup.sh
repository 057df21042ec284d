#!/usr/bin/env bash
# Installs the dependencies, builds the plug-ins and the standalone
# application (Release) and installs them for the user who runs it:
# Dravolune.vst3 into ~/.vst3, Dravolune.lv2 into ~/.lv2; the application into
# ~/.local/lib/Dravolune (the program in bin/, its interface pictures in
# Resources/), started as ~/.local/bin/Dravolune, with a desktop entry in
# ~/.local/share/applications and its icon in ~/.local/share/icons, so that it
# shows in the desktop's menu.
#
# Run it as yourself: it asks for sudo only to install Debian packages. Run
# under sudo, it installs the packages as root, then builds and installs as the
# user who called sudo, so the build folder and the plug-ins belong to that user
# and land in that user's home, not root's.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    scripts/install-deps.sh
    # A build folder left by an earlier run as root goes back to the user.
    if [ -d build/release ]; then chown -R "$SUDO_USER:" build/release; fi
    exec sudo -u "$SUDO_USER" -H -- "$PWD/scripts/setup.sh" --packages-installed
fi

[ "${1:-}" = "--packages-installed" ] || scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DDRAVOLUNE_BUILD_TESTS=OFF -DDRAVOLUNE_BUILD_BENCHMARKS=OFF \
      -DDRAVOLUNE_UNITY_BUILD=ON
cmake --build build/release --target Dravolune_VST3 Dravolune_LV2 Dravolune_Standalone --parallel "${DRAVOLUNE_JOBS:-$(nproc)}"

# Each bundle replaces the one installed before.
install_bundle() {
    local bundle=$1 folder=$2
    mkdir -p "$folder"
    rm -rf "$folder/$(basename "$bundle")"
    cp -r "$bundle" "$folder/"
    echo "Installed $folder/$(basename "$bundle")"
}
install_bundle build/release/plugin/Dravolune_artefacts/Release/VST3/Dravolune.vst3 "$HOME/.vst3"
install_bundle build/release/plugin/Dravolune_artefacts/Release/LV2/Dravolune.lv2 "$HOME/.lv2"

# The application: each file is written beside its place and renamed over it
# (a running copy keeps the program it started with).
artefacts=build/release/plugin/Dravolune_artefacts/Release
app="$HOME/.local/lib/Dravolune"
mkdir -p "$app/bin" "$app/Resources" "$HOME/.local/bin" "$HOME/.local/share/applications" \
         "$HOME/.local/share/icons/hicolor/256x256/apps"
install -m 755 "$artefacts/Standalone/Dravolune" "$app/bin/.Dravolune.new"
mv -f "$app/bin/.Dravolune.new" "$app/bin/Dravolune"
install -m 644 "$artefacts/Resources/Resources.dat" "$app/Resources/.Resources.dat.new"
mv -f "$app/Resources/.Resources.dat.new" "$app/Resources/Resources.dat"
ln -sfn "$app/bin/Dravolune" "$HOME/.local/bin/Dravolune"

icon="$HOME/.local/share/icons/hicolor/256x256/apps/dravolune.png"
unzip -p "$artefacts/Resources/Resources.dat" AppIcon.png >"$icon.new"
mv -f "$icon.new" "$icon"

entry="$HOME/.local/share/applications/com.halvenmoor.Dravolune.desktop"
cat >"$entry.new" <<EOF
[Desktop Entry]
Type=Application
Name=Dravolune
GenericName=Four-track cassette recorder
Comment=Four-track cassette-tape recorder and sampler
Exec="$HOME/.local/bin/Dravolune"
Icon=dravolune
Terminal=false
Categories=AudioVideo;Audio;Recorder;Music;
Keywords=tape;cassette;four-track;recorder;sampler;
StartupWMClass=Dravolune
EOF
mv -f "$entry.new" "$entry"
echo "Installed $HOME/.local/bin/Dravolune (the program in $app) and its desktop entry $entry"
