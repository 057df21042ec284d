#!/usr/bin/env bash
# Configures the Debug test build folder that scripts/test.sh and
# scripts/fuzz.sh share, and prints its path.
#
#   scripts/configure-test-build.sh [SANITIZERS]
#
#   (none)              build/test, the default compiler
#   address,undefined   build/test-address-undefined with Clang: the suite
#                       under AddressSanitizer and UndefinedBehaviorSanitizer,
#                       and the fuzzing harnesses, linked against the same
#                       library (one compile of the program for both)
#   thread              build/test-thread, the threaded tests
#
# Both scripts configure the folder with the same options, so that neither
# rebuilds what the other built. DRAVOLUNE_PREBUILT_RESOURCES is handed on
# (see tools/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize="${1:-}"
build_dir=build/test${sanitize:+-${sanitize//,/-}}

extra=()
if [ "$sanitize" = "address,undefined" ]; then
    extra=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DDRAVOLUNE_BUILD_FUZZERS=ON)
fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DDRAVOLUNE_SANITIZE="$sanitize" -DDRAVOLUNE_WERROR=ON \
      -DDRAVOLUNE_BUILD_TESTS=ON -DDRAVOLUNE_BUILD_BENCHMARKS=OFF \
      -DDRAVOLUNE_UNITY_BUILD=ON \
      -DDRAVOLUNE_PREBUILT_RESOURCES="${DRAVOLUNE_PREBUILT_RESOURCES:-}" \
      "${extra[@]}" >&2
echo "$build_dir"
