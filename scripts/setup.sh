#!/usr/bin/env bash
# Installs the dependencies, builds the plug-in (Release) and installs
# Dravolune.vst3 into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DDRAVOLUNE_BUILD_TESTS=OFF -DDRAVOLUNE_BUILD_BENCHMARKS=OFF
cmake --build build/release --target Dravolune_VST3 --parallel

bundle=build/release/plugin/Dravolune_artefacts/Release/VST3/Dravolune.vst3
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Dravolune.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Dravolune.vst3"
