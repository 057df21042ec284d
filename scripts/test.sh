#!/usr/bin/env bash
# Builds the plug-in and the tests (Debug, so that framework assertions fail
# tests) and runs the whole suite through CTest. Pass a sanitizer list, e.g.
# "address,undefined", as the first argument to build and run a sanitized copy.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize="${1:-}"
build_dir=build/test${sanitize:+-${sanitize//,/-}}
label_args=()
if [ "$sanitize" = "thread" ]; then label_args=(-L tsan); fi
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$PWD/.ci/ubsan.supp}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DDRAVOLUNE_SANITIZE="$sanitize" -DDRAVOLUNE_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --parallel

# Tests that open windows or the message loop's display connection run under a
# virtual X server when no display is present.
runner=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    runner=(xvfb-run -a)
fi

cd "$build_dir"
"${runner[@]}" ctest --output-on-failure --parallel "$(nproc)" "${label_args[@]}"
