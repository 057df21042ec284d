#!/usr/bin/env bash
# Runs scripts/check-skips.sh on small CTest logs and fails unless it lets an
# allowed test's skip pass under the name CTest discovered for that test, with
# or without what CTest may append to a name, and fails an unlisted skip. The
# discovered names themselves carry no printed parameter, so they are the same
# at every discovery.
#
#   tests/scripts/check-skips-test.sh <ctest> <the test program's build folder>
set -euo pipefail

ctest=$1
tests_build=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=()

# Every name CTest gives the tests ("  Test #12: <name>").
"$ctest" --test-dir "$tests_build" -N >"$work/listing"
sed -nE 's/^ *Test +#[0-9]+: (.*)$/\1/p' "$work/listing" >"$work/names"
[ -s "$work/names" ] || failures+=("ctest -N in $tests_build listed no test")

if grep -E '  #|/[0-9]+$' "$work/names" >"$work/unnamed"; then
    failures+=("these names carry a printed parameter or a row's number instead of a name of its own:
$(cat "$work/unnamed")")
fi

# The fixtures: an allowed parameterized test and another test.
allowed=$(awk '!/^#/ && $1 ~ /\// { print $1; exit }' "$top/tests/allowed-skips.txt")
if [ -z "$allowed" ]; then
    failures+=("tests/allowed-skips.txt allows no parameterized test, the case this test proves the check on")
elif ! grep -qxF "$allowed" "$work/names"; then
    failures+=("tests/allowed-skips.txt allows \"$allowed\", which is not a name CTest discovered")
fi
unlisted=$(awk -v allowed="$allowed" '$0 != allowed { print; exit }' "$work/names")

# A log as CTest ends it when the given names did not run.
log_skipping() {
    local file=$work/$1 number=100
    shift
    {
        echo "100% tests passed, 0 tests failed out of 940"
        echo
        echo "Total Test time (real) = 123.45 sec"
        echo
        echo "The following tests did not run:"
        for name in "$@"; do
            printf '\t%d - %s (Skipped)\n' $((number++)) "$name"
        done
    } >"$file"
    echo "$file"
}

# <log> <the one test the check must name as unexplained, or none>
expect() {
    local status=0 named
    "$top/scripts/check-skips.sh" "$1" >"$work/output" 2>&1 || status=$?
    named=$(sed -n 's/^  //p' "$work/output")
    if [ -z "$2" ] && [ "$status" -ne 0 ]; then
        failures+=("the check failed $1:
$(cat "$1")
$(cat "$work/output")")
    elif [ -n "$2" ] && { [ "$status" -eq 0 ] || [ "$named" != "$2" ]; }; then
        failures+=("the check should have failed naming only $2 (exit $status):
$(cat "$1")
$(cat "$work/output")")
    fi
}

expect "$(log_skipping allowed "$allowed")" ""
expect "$(log_skipping allowed-with-its-value "$allowed  # GetParam() = 48-byte object <10-2F 6A-01 00-00 00-00 C0-41 6A-01 00-00 00-00>")" ""
expect "$(log_skipping unlisted "$unlisted")" "$unlisted"
expect "$(log_skipping both "$allowed  # GetParam() = 48-byte object <A0-11 6A-01>" "$unlisted")" "$unlisted"

if [ ${#failures[@]} -gt 0 ]; then
    printf '%s\n\n' "${failures[@]}" >&2
    exit 1
fi
echo "The skip check passed $allowed under its discovered name and failed $unlisted."
