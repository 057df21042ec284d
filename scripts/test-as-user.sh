#!/usr/bin/env bash
# Runs the tests whose outcome depends on who runs them as an ordinary user,
# through CTest, and checks that log's skips (scripts/check-skips.sh): a test
# that skips for an ordinary user passes only when tests/allowed-skips.txt
# allows it under the name CTest gave it. (The super-user reads and writes past
# every permission, and only it can give a file to another user: a run as root
# never sees these tests as an ordinary user does.)
#
#   scripts/test-as-user.sh [BUILD_FOLDER]   default: build/test-address-undefined
#
# Run as root (CI), it makes a user of its own for the run, with a home and a
# temporary folder of its own, and copies what the tests need into a folder
# that user owns (the test program, linked where the disk allows, and CTest's
# files for it, which discover the tests anew there), as the build folder may
# lie where no other user can reach. User and folder go at the end. Run as any
# other user it runs nothing: scripts/test.sh ran every test as that user.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
    echo "Not root: scripts/test.sh ran every test as $(id -un), an ordinary user; nothing more to run."
    exit 0
fi

tests_dir=$(realpath "${1:-build/test-address-undefined}/tests")
[ -x "$tests_dir/dravolune_tests" ] || { echo "No test program in $tests_dir: build the suite first." >&2; exit 1; }

# The tests that ask who runs them (grep tests/ for geteuid and GTEST_SKIP):
# the rows that plant another user's file, read the descriptors of a process
# that is not dumpable or make a PID namespace, and those of files the
# super-user reads and writes past their permissions; and the standalone
# application's, whose JACK server and program run as that user. Each names at
# least one test.
user_tests=(
    'Leftovers/RecordingRecoveryHostile\..*'
    'Owners/RecordingRecoveryLocklessOwner\..*'
    'Namespaces/RecordingRecoveryLocklessNamespace\..*'
    'Threads/RecordingRecoveryLocklessThreads\..*'
    'TrashFolderTest\.AFileThatCannotMoveStaysAndLeavesNoInfo'
    'CleanupTest\.AFileThatCannotBeTrashedOffersItsFolder'
    'MissingSamplesTest\.AFailedChoicePlaysTheTreesTrimmedClipUntilFindAndThroughUndoAndRedo'
    'StandaloneApp\..*'
    'StandaloneAppLife\..*'
    'Ways/StandaloneAppQuit\..*'
)
regex=$(printf '|^%s$' "${user_tests[@]}")
regex=${regex#|}

user=dravolune-tests
work=$(mktemp -d /tmp/dravolune-as-user-XXXXXX)
made_user=
finish() {
    rm -rf "$work"
    if [ -n "$made_user" ]; then userdel "$user" || true; fi
}
trap finish EXIT

if ! id -u "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir "$work/home" --shell /usr/sbin/nologin "$user"
    made_user=1
fi

# CTest's files with the test program's folder moved to the copy's.
mkdir -p "$work/tests/home" "$work/home" "$work/tmp"
moved=$(printf '%s' "$tests_dir" | sed 's/[][\.*^$|]/\\&/g')
for file in "$tests_dir/CTestTestfile.cmake" "$tests_dir"/dravolune_tests\[*\]_include.cmake; do
    sed "s|$moved|$work/tests|g" "$file" >"$work/tests/$(basename "$file")"
done
cp .ci/ubsan.supp "$work/ubsan.supp"
chown -R "$user:" "$work"
chmod 755 "$work"
# Linked after the change of owner, which would reach the build's own file.
ln "$tests_dir/dravolune_tests" "$work/tests/" 2>/dev/null || cp "$tests_dir/dravolune_tests" "$work/tests/"
# The standalone application as the set-up lays it out: the program two
# folders below its pictures.
artefacts=$(dirname "$tests_dir")/plugin/Dravolune_artefacts/Debug
mkdir -p "$work/app/bin" "$work/app/Resources"
cp "$artefacts/Standalone/Dravolune" "$work/app/bin/"
cp "$artefacts/Resources/Resources.dat" "$work/app/Resources/"
chmod -R a+rX "$work/app"

echo "As $user ($(id -u "$user")), in $work:"
log=$work/ctest.log
set +e
runuser -u "$user" -- env -i PATH="$PATH" HOME="$work/home" TMPDIR="$work/tmp" \
    DRAVOLUNE_STANDALONE_APP="$work/app/bin/Dravolune" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$work/ubsan.supp" \
    xvfb-run -a -s "-screen 0 1600x1200x24 +extension GLX -noreset" \
    ctest --test-dir "$work/tests" -R "$regex" --output-on-failure --parallel 2 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
[ "$status" -eq 0 ] || exit "$status"

for name in "${user_tests[@]}"; do
    grep -qE "Test +#[0-9]+: $name " "$log" || { echo "No test named like $name ran as $user." >&2; exit 1; }
done

scripts/check-skips.sh "$log"
