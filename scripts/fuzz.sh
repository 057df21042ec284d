#!/usr/bin/env bash
# Builds the libFuzzer harnesses in fuzz/ with Clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, in the build folder of the sanitized suite
# (build/test-address-undefined: one library for both, so after
# scripts/test.sh address,undefined only the harnesses compile and link),
# writes their starting corpus with the program's own writers, and runs each
# harness on its corpus, as many at once as DRAVOLUNE_JOBS (default: one per
# core).
#
#   scripts/fuzz.sh [SECONDS_PER_HARNESS] [HARNESS...]
#
# The default is 20 seconds each. For a longer hunt, e.g. an hour on the audio
# decoders: scripts/fuzz.sh 3600 audio
# With FUZZ_RUNS set, each harness instead runs that many inputs from a fixed
# seed (what CI does), so a run judges the same inputs on every machine.
# What it judges does not depend on the machine's speed either: one input may
# allocate at most FUZZ_MALLOC_LIMIT_MB at once (default 256) and the harnesses
# cap the work of one input (fuzz/FuzzDecodeCap.h), so a crash, an undefined-
# behaviour report or an allocation over the limit fails the run anywhere. The
# per-input timeout (FUZZ_TIMEOUT, default 300 s) is only a last guard against
# a hang.
# Findings (crash-*, leak-*, timeout-*, oom-* files) land in build/fuzz/findings;
# the corpus grows in build/fuzz/corpus/<harness>.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
shift || true
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
    harnesses=(state patch cassette pack manifest preferences catalogue sample_location audio picture dropped_name midi_mappings capture_header)
fi

export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$PWD/.ci/ubsan.supp}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1}"

build_dir=$(scripts/configure-test-build.sh address,undefined)
targets=(dravolune_fuzz_seeds)
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
cmake --build "$build_dir" --parallel "${DRAVOLUNE_JOBS:-$(nproc)}" --target "${targets[@]}"

work=build/fuzz
corpus="$work/corpus"
findings="$work/findings"
mkdir -p "$corpus" "$findings"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

# The seed writer makes a processor, which wants a display connection.
runner=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    runner=(xvfb-run -a)
fi
HOME="$home" "${runner[@]}" "$build_dir/fuzz/dravolune_fuzz_seeds" "$corpus"

# An MP3 seed when the encoder is installed.
if command -v lame >/dev/null && [ -f "$corpus/audio/pcm16.wav" ]; then
    lame --quiet "$corpus/audio/pcm16.wav" "$corpus/audio/stereo.mp3" || true
fi

# The harnesses that run a whole processor or a pack scan per input (state,
# patch, cassette, MIDI-learn mappings, packs) cost hundreds of times more per
# input than the parsers, and more again per byte: with a fixed number of runs
# they take a fifth of the inputs, each at most 64 KiB, so that the step costs
# minutes, not an hour, on two cores.
whole_program_harness() {
    case "$1" in state | patch | cassette | midi_mappings | pack) return 0 ;; esac
    return 1
}

# Runs one harness; its output goes to its log, its verdict to the console.
run_harness() {
    local h=$1
    mkdir -p "$corpus/$h"
    local budget=(-max_total_time="$seconds")
    local max_len=1048576
    if [ -n "${FUZZ_RUNS:-}" ]; then
        budget=(-seed=1 -runs="$FUZZ_RUNS")
        if whole_program_harness "$h"; then
            budget=(-seed=1 -runs=$(((FUZZ_RUNS + 4) / 5)))
            max_len=65536
        fi
    fi
    if ! HOME="$home" "$build_dir/fuzz/fuzz_$h" "$corpus/$h" \
            "${budget[@]}" -max_len="$max_len" \
            -malloc_limit_mb="${FUZZ_MALLOC_LIMIT_MB:-256}" -rss_limit_mb=2048 -timeout="${FUZZ_TIMEOUT:-300}" \
            -artifact_prefix="$findings/$h-" -print_final_stats=1 2>"$work/fuzz_$h.log"; then
        # One write each, so that the reports of harnesses running at once
        # never interleave.
        printf '== fuzz_%s: %s -max_len=%s found a problem:\n%s\n' "$h" "${budget[*]}" "$max_len" \
            "$(tail -n 60 "$work/fuzz_$h.log")"
        return 1
    fi
    printf '== fuzz_%s: %s -max_len=%s\n%s\n' "$h" "${budget[*]}" "$max_len" \
        "$(grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$work/fuzz_$h.log" || true)"
}

# Each harness is one process on one core: as many run at once as there are
# cores to run them (DRAVOLUNE_JOBS), each with the same inputs as alone.
jobs_at_once="${DRAVOLUNE_JOBS:-$(nproc)}"
status=0
running=0
for h in "${harnesses[@]}"; do
    if [ "$running" -ge "$jobs_at_once" ]; then
        wait -n || status=1
        running=$((running - 1))
    fi
    run_harness "$h" &
    running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
    wait -n || status=1
    running=$((running - 1))
done

exit $status
