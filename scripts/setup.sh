#!/usr/bin/env bash
# Installs the dependencies, builds the plug-in (Release) and installs
# Dravolune.vst3 into ~/.vst3 of the user who runs it.
#
# Run it as yourself: it asks for sudo only to install Debian packages. Run
# under sudo, it installs the packages as root, then builds and installs as the
# user who called sudo, so the build folder and the plug-in belong to that user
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
cmake --build build/release --target Dravolune_VST3 --parallel "${DRAVOLUNE_JOBS:-$(nproc)}"

bundle=build/release/plugin/Dravolune_artefacts/Release/VST3/Dravolune.vst3
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Dravolune.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Dravolune.vst3"
