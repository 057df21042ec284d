#!/usr/bin/env bash
# Builds the plug-in and the tests (Debug, so that framework assertions fail
# tests) and runs the whole suite through CTest. Warnings in the project's own
# code are errors.
#
#   scripts/test.sh                     the whole suite
#   scripts/test.sh address,undefined   the whole suite under AddressSanitizer
#                                       and UndefinedBehaviorSanitizer, built
#                                       with Clang into the library the fuzzing
#                                       harnesses link (scripts/fuzz.sh)
#   scripts/test.sh thread              the threaded tests (CTest label "tsan")
#                                       under ThreadSanitizer; only they are built
#
# A test that is skipped or disabled fails the run unless tests/allowed-skips.txt
# lists it with its reason. DRAVOLUNE_JOBS sets how many compilers and tests run
# at once (default: one per core). DRAVOLUNE_PREBUILT_RESOURCES, the absolute
# path of a Resources.dat another build of these sources drew, spares drawing
# the interface pictures again (CI's sanitized runs take the set-up's).
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize="${1:-}"
# The tests labelled "tsan" run the threaded tests once more, in two shards of
# one process each, for the ThreadSanitizer build; elsewhere each of them runs
# on its own already.
label_args=(-LE tsan)
# The test program brings what its tests run: the plug-in, the tools and,
# in the AddressSanitizer build, the fuzzing program. The benchmarks do not
# build.
targets=(dravolune_tests)
if [ "$sanitize" = "thread" ]; then
    label_args=(-L tsan)
    targets=(dravolune_thread_tests)
fi
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$PWD/.ci/ubsan.supp}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:max_allocation_size_mb=1280:allocator_may_return_null=1}"

build_dir=$(scripts/configure-test-build.sh "$sanitize")
cmake --build "$build_dir" --target "${targets[@]}" --parallel "${DRAVOLUNE_JOBS:-$(nproc)}"

# Tests that open windows or the message loop's display connection run under a
# virtual X server when no display is present: one server for the whole run,
# which never resets. A server that resets does so whenever its last client
# leaves, between one test's process and the next: it forgets the atoms the
# processes interned, and closes a connection another process has just opened
# with the old ones, so that process's first write to it is a broken pipe.
runner=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    runner=(xvfb-run -a -s "-screen 0 1600x1200x24 +extension GLX -noreset")
fi

log="$build_dir/ctest.log"
set +e
(cd "$build_dir" && "${runner[@]}" ctest --output-on-failure --parallel "${DRAVOLUNE_JOBS:-$(nproc)}" "${label_args[@]}") 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
[ "$status" -eq 0 ] || exit "$status"

scripts/check-skips.sh "$log"
