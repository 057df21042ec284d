#!/usr/bin/env bash
# Reads a CTest log and fails when a test did not run (skipped or disabled)
# unless tests/allowed-skips.txt lists it with a reason.
set -euo pipefail
cd "$(dirname "$0")/.."

log="$1"
allowed=tests/allowed-skips.txt

# CTest ends its log with "The following tests did not run:" and one line per
# test: "<number> - <name> (Skipped)" or "(Disabled)". A test is known by its
# own name: whatever CTest appended after it ("  # GetParam() = ..." where a
# build named tests by their printed parameters) is left out.
mapfile -t not_run < <(sed -n '/The following tests did not run:/,/^$/p' "$log" \
                        | sed -nE 's/^[[:space:]]*[0-9]+ - (.+) \((Skipped|Disabled|Not Run)\)[[:space:]]*$/\1/p' \
                        | sed -E 's/  +#.*$//')

unexplained=()
for name in "${not_run[@]}"; do
    reason=$(awk -v n="$name" '$1 == n { $1 = ""; sub (/^[ \t]+/, ""); print; exit }' "$allowed" 2>/dev/null || true)
    if [ -n "$reason" ]; then
        echo "Skipped as allowed: $name ($reason)"
    else
        unexplained+=("$name")
    fi
done

if [ ${#unexplained[@]} -gt 0 ]; then
    echo "These tests did not run, and $allowed gives no reason why they may skip:" >&2
    printf '  %s\n' "${unexplained[@]}" >&2
    echo "Install what they need (scripts/install-deps.sh) or list them there with the reason." >&2
    exit 1
fi
