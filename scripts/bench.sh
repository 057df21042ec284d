#!/usr/bin/env bash
# Builds and runs the benchmarks (Release).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVOLUNE_BUILD_TESTS=OFF
cmake --build build/bench --target dravolune_bench --parallel
build/bench/bench/dravolune_bench "$@"
