#!/usr/bin/env bash
# Checks the project's C++ sources against the committed .clang-format with
# Debian's clang-format 14; prints each difference and fails if there is one.
# To reformat instead: pass --fix.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format="${CLANG_FORMAT:-clang-format-14}"
command -v "$clang_format" >/dev/null || { echo "$clang_format not found: run scripts/install-deps.sh" >&2; exit 2; }

mapfile -t files < <(git ls-files -- '*.h' '*.cpp' | grep -E '^(common|core|engine|library|widgets|views|editor|plugin|tools|tests|bench|fuzz)/')

if [ "${1:-}" = "--fix" ]; then
    "$clang_format" -i "${files[@]}"
else
    "$clang_format" --dry-run -Werror "${files[@]}"
    echo "${#files[@]} files formatted as .clang-format asks"
fi
