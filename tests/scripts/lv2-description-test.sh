#!/usr/bin/env bash
# The LV2 bundle's description, as the build wrote it.
#
#   tests/scripts/lv2-description-test.sh validates <bundle>
#       The description passes sord_validate against LV2's own schemas
#       (Debian's lv2-dev) with no error; lv2info lists the plug-in with its
#       ports, its maker and no preset. Given the installed bundle
#       (~/.lv2/Dravolune.lv2), it checks that one the same way.
#
#   tests/scripts/lv2-description-test.sh writes-cleanly <bundle> <helper>
#       The build's description writer (JUCE's helper, as the build runs it)
#       writes the same description from the built library with the home,
#       temporary and XDG folders pointed at fresh empty ones, exits cleanly,
#       and leaves them empty: no data folder, preferences, recovery or
#       capture file of the processor it makes.
set -euo pipefail

mode=$1
bundle=$(cd "$2" && pwd)
uri=https://halvenmoor.com/plugins/Dravolune
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

case "$mode" in
validates)
    # LV2's own schemas: every Turtle file lv2-dev installs in the
    # LV2 folder (its plug-in bundles' descriptions are no schemas).
    schemas=()
    while IFS= read -r f; do schemas+=("$f"); done < <(dpkg -L lv2-dev | grep -E '^/usr/lib/lv2/[^/]+\.lv2/[^/]+\.ttl$' | sort)
    [ "${#schemas[@]}" -gt 50 ] || fail "lv2-dev's schemas are not installed (${#schemas[@]} files)"

    set +e
    sord_validate "${schemas[@]}" "$bundle"/*.ttl >"$work/report" 2>&1
    status=$?
    set -e
    grep -q "^Found 0 errors among" "$work/report" && [ "$status" -eq 0 ] || {
        cat "$work/report" >&2
        fail "sord_validate found errors in the description (status $status)"
    }
    echo "sord_validate: 0 errors"

    LV2_PATH=$(dirname "$bundle") lv2ls >"$work/plugins"
    [ "$(cat "$work/plugins")" = "$uri" ] || fail "lv2ls lists: $(cat "$work/plugins")"
    LV2_PATH=$(dirname "$bundle") lv2info "$uri" >"$work/info"
    grep -q "Name: *Dravolune$" "$work/info" || fail "lv2info names no Dravolune"
    ports=$(grep -c "^	Port [0-9]*:$" "$work/info")
    [ "$ports" -eq 27 ] || fail "lv2info lists $ports ports, not 27"
    for symbol in audio_in_1 audio_in_8 audio_out_1 audio_out_14 in out latency freeWheeling enabled; do
        grep -q "Symbol: *$symbol$" "$work/info" || fail "lv2info lists no port $symbol"
    done
    # The maker as the plug-in gives it: a name, and no address that is not one.
    grep -q "Author: *Halvenmoor$" "$work/info" || fail "lv2info names no author Halvenmoor"
    if grep -E "Author (Email|Homepage):" "$work/info" | grep -q "file:"; then
        fail "lv2info gives a file as the author's address: $(grep -E 'Author (Email|Homepage):' "$work/info")"
    fi
    # No preset a musician did not make.
    for f in "$bundle"/*.ttl; do sordi -o ntriples "$f" "file://$f" >>"$work/triples" 2>/dev/null || fail "sordi cannot read $f"; done
    presets=$(grep -c '<http://lv2plug.in/ns/ext/presets#Preset>' "$work/triples" || true)
    [ "$presets" -eq 0 ] || fail "the description lists $presets presets"
    echo "lv2info: Dravolune with its $ports ports, no preset"
    ;;
writes-cleanly)
    helper=$3
    mkdir -p "$work/home" "$work/tmp" "$work/described"
    library=$(find "$bundle" -maxdepth 1 -name '*.so' | head -n 1)
    [ -n "$library" ] || fail "no library in $bundle"
    # The writer puts the description beside the library it is given.
    ln -s "$library" "$work/described/$(basename "$library")"

    set +e
    env -u DISPLAY -u XDG_MUSIC_DIR HOME="$work/home" TMPDIR="$work/tmp" \
        XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
        XDG_CACHE_HOME="$work/home/.cache" XDG_STATE_HOME="$work/home/.local/state" \
        XDG_RUNTIME_DIR="$work/tmp" \
        "$helper" "$work/described/$(basename "$library")" >"$work/output" 2>&1
    status=$?
    set -e
    [ "$status" -eq 0 ] || fail "the writer exited with $status: $(cat "$work/output")"

    left=$(cd "$work" && find home tmp -mindepth 1)
    [ -z "$left" ] || fail "the writer left in the home or temporary folder:
$left"
    for f in manifest.ttl dsp.ttl ui.ttl; do
        cmp -s "$work/described/$f" "$bundle/$f" || fail "$f differs from the build's"
    done
    echo "the writer wrote the build's description and left nothing behind"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
