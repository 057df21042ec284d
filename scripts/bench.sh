#!/usr/bin/env bash
# Builds and runs the benchmarks (Release).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVOLUNE_BUILD_TESTS=OFF
cmake --build build/bench --target dravolune_bench --parallel

# The editor's cases open windows: under a virtual X server when no display
# is present, as the tests run.
runner=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    runner=(xvfb-run -a -s "-screen 0 1600x1200x24 +extension GLX")
fi

"${runner[@]}" build/bench/bench/dravolune_bench "$@"
