#!/usr/bin/env bash
# Installs the dependencies, builds the plug-in (Release) and installs
# Dravolune.vst3 into ~/.vst3 and Dravolune.lv2 into ~/.lv2 of the user who
# runs it.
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
cmake --build build/release --target Dravolune_VST3 Dravolune_LV2 --parallel "${DRAVOLUNE_JOBS:-$(nproc)}"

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
