#!/usr/bin/env bash
# What an LV2 host shows of the plug-in's parameters, tried in Ardour 7
# (Debian's `ardour`), with no window and no sound card.
#
#   tools/lv2-host-check.sh [BUNDLE]
#
# BUNDLE is a Dravolune.lv2 (default: ~/.lv2/Dravolune.lv2, where
# scripts/setup.sh installs it). In a folder and a home of its own, whose
# ~/.lv2 holds the bundle, it
#   1. validates the bundle's description against LV2's own schemas (no
#      error) and lists it with lv2info (tests/scripts/lv2-description-test.sh);
#   2. puts the plug-in on a MIDI track of a new Ardour session (Ardour's Lua
#      session tool on its dummy audio backend) and prints the control Ardour
#      makes of each of its 107 parameters: its kind (a toggle, whole steps or
#      a number), range, default, the format of its unit and the value Ardour
#      holds; a switch must be a toggle, a parameter of steps whole steps, the
#      seconds, hertz and decibels shown in their units, and every value
#      Ardour holds the instrument's own (a new instance holds its defaults);
#   3. sets a switch (Delay On off), a menu of whole steps (Bars to "2",
#      Synced Delay Time to "1/4") through Ardour's controls, saves the
#      session, and checks the state the plug-in saved holds those steps.
# It prints each step and ends with "LV2 host check: passed", or fails with
# the step that did not hold (its folder stays, and the script says where).
#
# Debian's Ardour 7.3 session tool now and then hangs or aborts on the dummy
# backend with no plug-in at all (see "Hosts tried" in the README): a run that
# does is tried again, up to three times.
# Needs: ardour (ardour7-lua), lv2-dev, sordi, lilv-utils, python3.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bundle=${1:-$HOME/.lv2/Dravolune.lv2}
bundle=$(realpath "$bundle")
uri="https://halvenmoor.com/plugins/Dravolune"
for tool in ardour7-lua python3 sord_validate lv2info; do
    command -v "$tool" >/dev/null || { echo "needs $tool (Debian: ardour, python3, sordi, lilv-utils)" >&2; exit 2; }
done
[ -f "$bundle/manifest.ttl" ] || { echo "no LV2 bundle at $bundle" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/dravolune-lv2-host-XXXXXX")
keep_work() { echo "the check's folder stays: $work" >&2; }
trap keep_work ERR
mkdir -p "$work/home/.lv2" "$work/tmp"
ln -s "$bundle" "$work/home/.lv2/Dravolune.lv2"
unset LV2_PATH
export HOME="$work/home" TMPDIR="$work/tmp"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
session="$work/session"

echo "== 1. the description"
"$here/../tests/scripts/lv2-description-test.sh" validates "$bundle"

echo "== 2. the controls Ardour makes of the parameters"
cat >"$work/controls.lua" <<LUA
ARDOUR.config():set_hide_dummy_backend(false)
assert(not AudioEngine:set_backend("None (Dummy)", "", ""):isnil(), "no dummy backend")
assert(create_session("$session", "check", 48000), "no session")
local info = ARDOUR.LuaAPI.new_plugin_info("$uri", ARDOUR.PluginType.LV2)
assert(not info:isnil(), "Ardour does not list $uri")
local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
    ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1, "Tape",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local insert = tracks:front():nth_plugin(0):to_insert()
assert(not insert:isnil(), "the plug-in is not on the track")
local automatable = insert:to_automatable()
local prefix = "property-$uri:"
local controls = {}
for p in automatable:all_automatable_params():iter() do
    local control = automatable:automation_control(p, false)
    if not control:isnil() and control:name():sub(1, #prefix) == prefix then
        controls[#controls + 1] = {id = control:name():sub(#prefix + 1), control = control}
    end
end
-- The values reach Ardour from the plug-in as it runs: wait (bounded) until
-- every control holds the instrument's, then show what they hold.
for _ = 1, 100 do
    local all = true
    for _, c in ipairs(controls) do
        if c.control:get_value() ~= c.control:desc().normal then all = false end
    end
    if all then break end
    ARDOUR.LuaAPI.usleep(100000)
end
for _, c in ipairs(controls) do
    local d = c.control:desc()
    local kind = d.toggled and "toggle" or (d.integer_step and "whole steps" or "number")
    print(string.format("CONTROL\t%s\t%s\t%s\t%g\t%g\t%g\t%g\t%s", c.id, d.label, kind, d.lower, d.upper, d.normal,
        c.control:get_value(), d.print_fmt))
end
-- A switch and two menus of steps set as a musician sets them.
local set = {delay_on = 0, bars = 1, delay_time_synced = 5}
for _, c in ipairs(controls) do
    if set[c.id] ~= nil then c.control:set_value(set[c.id], PBD.GroupControlDisposition.NoGroup) end
end
for _ = 1, 50 do ARDOUR.LuaAPI.usleep(20000) end
Session:save_state("", false, false, false, false, false)
close_session()
print("saved")
LUA

ran=0
for attempt in 1 2 3; do
    status=0
    timeout 120 ardour7-lua "$work/controls.lua" >"$work/controls.log" 2>&1 || status=$?
    if [ "$status" -eq 0 ] && grep -q "^saved$" "$work/controls.log"; then ran=1; break; fi
    echo "(Ardour's run $attempt ended with status $status$([ "$status" -eq 124 ] && echo ": it hung"))"
    grep -v -e "^Butler" "$work/controls.log" | tail -5
    rm -rf "$session"
done
[ "$ran" -eq 1 ] || { echo "FAIL: Ardour's session tool did not run" >&2; false; }

python3 - "$work/controls.log" "$session" <<'PY'
import glob, os, re, struct, sys

log, session = sys.argv[1], sys.argv[2]
rows = [line.rstrip("\n").split("\t")[1:] for line in open(log) if line.startswith("CONTROL\t")]
controls = {r[0]: dict(label=r[1], kind=r[2], lower=float(r[3]), upper=float(r[4]), default=float(r[5]),
                       value=float(r[6]), unit=r[7]) for r in rows}
failures = []

print("%-24s %-28s %-12s %-15s %-9s %-9s %s" % ("parameter", "label", "kind", "range", "default", "in Ardour", "unit"))
for id, c in controls.items():
    print("%-24s %-28s %-12s %-15s %-9g %-9g %s" % (id, c["label"], c["kind"], "%g to %g" % (c["lower"], c["upper"]),
                                                    c["default"], c["value"], c["unit"]))
if len(controls) != 107:
    failures.append("Ardour made %d controls of the parameters, not 107" % len(controls))

def expect(what, ok):
    print("%s: %s" % (what, "yes" if ok else "NO"))
    if not ok:
        failures.append(what)

get = lambda id, key: controls.get(id, {}).get(key)
expect("Delay On is a toggle", get("delay_on", "kind") == "toggle")
expect("Auto Play is a toggle", get("synchro_start", "kind") == "toggle")
expect("Bars moves in whole steps, 0 to 2", get("bars", "kind") == "whole steps" and get("bars", "upper") == 2)
expect("Track 1 Destination moves in whole steps, 1 to 7",
       get("output_bus_2", "kind") == "whole steps" and (get("output_bus_2", "lower"), get("output_bus_2", "upper")) == (1, 7))
expect("Wow Frequency is shown in Hz", (get("wow_frequency", "unit") or "").endswith("Hz"))
expect("Channel 1 High EQ is shown in dB", (get("high_eq_1", "unit") or "").endswith("dB"))
expect("Tape Length is shown in seconds", (get("tape_length", "unit") or "").endswith(" s"))
shown = [id for id, c in controls.items() if abs(c["value"] - c["default"]) <= 1e-6 * max(1.0, abs(c["default"]))]
away = [id for id in controls if id not in shown]
print("Ardour holds the instrument's value for %d of %d parameters%s" % (len(shown), len(controls),
      "" if not away else " (not: %s)" % ", ".join("%s %g, not %g" % (id, controls[id]["value"], controls[id]["default"]) for id in away[:8]) + (" ..." if len(away) > 8 else "")))
if away:
    failures.append("Ardour does not hold the instrument's values")

# The state the plug-in saved: JUCE's base-64 text of its binary state (magic
# number, length, XML).
chars = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
def decode(text):
    size, data = text.split(".", 1)
    size = int(size)
    out, pos = bytearray(size), 0
    for ch in data:
        v = chars.index(ch)
        for bit in range(6):
            if pos >= size * 8:
                break
            if v & (1 << bit):
                out[pos >> 3] |= 1 << (pos & 7)
            pos += 1
    return bytes(out)

states = glob.glob(session + "/plugins/*/state*/state.ttl")
if not states:
    failures.append("Ardour saved no state of the plug-in")
else:
    ttl = open(max(states, key=os.path.getmtime)).read()
    match = re.search(r':StateString> "([^"]*)"', ttl)
    blob = decode(match.group(1))
    size = struct.unpack("<ii", blob[:8])[1]
    xml = blob[8:8 + size].split(b"\0")[0].decode("utf-8")
    for id, step, text in (("delay_on", 0, "Off"), ("bars", 1, "2"), ("delay_time_synced", 5, "1/4")):
        found = re.search(r'<PARAM id="%s" value="([^"]*)"' % id, xml)
        expect("set in Ardour, %s holds step %d (\"%s\") in the plug-in's state" % (id, step, text),
               found is not None and float(found.group(1)) == step)

if failures:
    print("FAIL: " + "; ".join(failures), file=sys.stderr)
    sys.exit(1)
PY

rm -rf "$work"
trap - ERR
echo "LV2 host check: passed"
