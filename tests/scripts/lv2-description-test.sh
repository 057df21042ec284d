#!/usr/bin/env bash
# The LV2 bundle's description, as the build wrote it.
#
#   tests/scripts/lv2-description-test.sh validates <bundle>
#       The description passes sord_validate against LV2's
#       own schemas (Debian's lv2-dev), but for the kinds of statement JUCE
#       7.0.5's wrapper writes that the schemas do not allow (listed below,
#       each with the reason); and lv2info lists the plug-in with its ports.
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
    set -e

    # Each error: its message and the statement's property (or object).
    awk '/^error: /{ message=$0; getline; if ($0 ~ /^ *$/) getline; getline; property=$1; getline; object=$1;
                     print message " | " property " | " object }' "$work/report" | sed 's/  */ /g' >"$work/errors"

    # What JUCE 7.0.5's LV2 wrapper writes for every plug-in, and the schemas refuse:
    #  - a parameter's steps as lv2:portProperty enumeration / toggled, which
    #    the schema allows on ports only (hosts read it on parameters too);
    #  - the one program's preset state under the wrapper's own Program
    #    property, which no schema defines;
    #  - doap:maintainer and doap:release on the plug-in, whose doap:Project
    #    class the schemas leave to DOAP's own vocabulary, not installed;
    #  - ui:noUserResize named as extension data and opts:interface as an
    #    optional feature of the editor (each is the other kind).
    known='Subject not in domain <http://lv2plug.in/ns/lv2core#Port> \| http://lv2plug.in/ns/lv2core#portProperty \| http://lv2plug.in/ns/lv2core#(enumeration|toggled)$
Use of undefined property \| https://halvenmoor.com/plugins/Dravolune:Program \|
Property <https://halvenmoor.com/plugins/Dravolune:Program> has no label \| https://halvenmoor.com/plugins/Dravolune:Program \|
Subject not in domain <http://usefulinc.com/ns/doap#Project> \| http://usefulinc.com/ns/doap#(maintainer|release) \|
Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData> \| http://lv2plug.in/ns/lv2core#extensionData \| http://lv2plug.in/ns/extensions/ui#noUserResize$
Object not in range <http://lv2plug.in/ns/lv2core#Feature> \| http://lv2plug.in/ns/lv2core#optionalFeature \| http://lv2plug.in/ns/ext/options#interface$'
    sed 's/^error: //' "$work/errors" >"$work/messages"
    if grep -Ev "$(echo "$known" | paste -sd'|')" "$work/messages" >"$work/unknown"; then
        cat "$work/report" >&2
        fail "sord_validate found errors besides the wrapper's known ones:
$(cat "$work/unknown")"
    fi
    grep -q "^Found [0-9]* errors among" "$work/report" || fail "sord_validate did not run: $(cat "$work/report")"
    echo "sord_validate: $(wc -l <"$work/messages") errors, all of the wrapper's known kinds"

    LV2_PATH=$(dirname "$bundle") lv2ls >"$work/plugins"
    [ "$(cat "$work/plugins")" = "$uri" ] || fail "lv2ls lists: $(cat "$work/plugins")"
    LV2_PATH=$(dirname "$bundle") lv2info "$uri" >"$work/info"
    grep -q "Name: *Dravolune$" "$work/info" || fail "lv2info names no Dravolune"
    ports=$(grep -c "^	Port [0-9]*:$" "$work/info")
    [ "$ports" -eq 27 ] || fail "lv2info lists $ports ports, not 27"
    for symbol in audio_in_1 audio_in_8 audio_out_1 audio_out_14 in out latency freeWheeling enabled; do
        grep -q "Symbol: *$symbol$" "$work/info" || fail "lv2info lists no port $symbol"
    done
    echo "lv2info: Dravolune with its $ports ports"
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
