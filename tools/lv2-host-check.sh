#!/usr/bin/env bash
# What an LV2 host shows of the plug-in's parameters, tried in Ardour 7
# (Debian's `ardour`), with no window and no sound card.
#
#   tools/lv2-host-check.sh [BUNDLE [PICTURE]]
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
#      seconds, hertz and decibels shown in their units (the values Ardour's
#      controls hold are printed: with no window of them, Ardour never asks);
#   3. sets a switch (Delay On off), a menu of whole steps (Bars to "2",
#      Synced Delay Time to "1/4") through Ardour's controls, saves the
#      session, and checks the state the plug-in saved holds those steps;
#   4. runs the plug-in in jalv.gtk3 (its generic controls, on a JACK dummy
#      server and a virtual X display of its own) and checks the values the
#      plug-in tells it: every parameter's, the instrument's own, a switch as
#      an atom:Bool and a parameter of steps as an atom:Int. Given PICTURE
#      (a .png), it keeps a picture of jalv's controls there (check boxes,
#      whole-step fields; needs xwd and netpbm: Debian x11-apps, netpbm).
# It prints each step and ends with "LV2 host check: passed", or fails with
# the step that did not hold (its folder stays, and the script says where).
#
# Debian's Ardour 7.3 session tool now and then hangs or aborts on the dummy
# backend with no plug-in at all (see "Hosts tried" in the README): a run that
# does is tried again, up to three times.
# Needs: ardour (ardour7-lua), jalv, jackd2, xvfb, lv2-dev, sordi, lilv-utils,
# python3.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bundle=${1:-$HOME/.lv2/Dravolune.lv2}
bundle=$(realpath "$bundle")
picture=${2:+$(realpath -m "$2")}
uri="https://halvenmoor.com/plugins/Dravolune"
for tool in ardour7-lua jalv.gtk3 jackd Xvfb python3 sord_validate lv2info; do
    command -v "$tool" >/dev/null || { echo "needs $tool (Debian: ardour, jalv, jackd2, xvfb, python3, sordi, lilv-utils)" >&2; exit 2; }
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
# Ardour 7.3 asks the plug-in for the values as it shows a window of the
# controls; its session tool shows none, and its controls keep 0 although the
# plug-in tells every value after instantiation (step 4 shows them told).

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

echo "== 4. the values jalv's controls are told"
# A JACK dummy server and an X display of the check's own, each ended by its id.
export JACK_DEFAULT_SERVER="dravolune-check-$$"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack_pid=$!
display=":$(( 90 + $$ % 100 ))"
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
x_pid=$!
stop_servers() { kill "$jack_pid" "$x_pid" 2>/dev/null || true; }
trap 'stop_servers; keep_work' ERR
for _ in $(seq 100); do
    DISPLAY=$display xdpyinfo >/dev/null 2>&1 && jack_lsp >/dev/null 2>&1 && break
    sleep 0.1
done
# jalv.gtk3 -g: its own generic controls; -d: what the plug-in and they say.
DISPLAY=$display timeout 60 jalv.gtk3 -g -d "$uri" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
told=0
for _ in $(seq 300); do
    told=$(grep -c "a patch:Set" "$work/jalv.log" || true)
    [ "$told" -ge 107 ] && break
    sleep 0.1
done
sleep 1
if [ -n "$picture" ]; then
    DISPLAY=$display xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$picture"
    echo "jalv's controls: $picture"
fi
kill "$jalv_pid" 2>/dev/null || true
wait "$jalv_pid" 2>/dev/null || true
stop_servers
trap keep_work ERR

python3 - "$work/jalv.log" "$work/controls.log" <<'PY'
import re, sys

dump, controls_log = open(sys.argv[1]).read(), sys.argv[2]
defaults = {r[1]: (r[3], float(r[6])) for r in (line.rstrip("\n").split("\t") for line in open(controls_log))
            if r[0] == "CONTROL"}
told = {}
for block in dump.split("## Plugin => UI")[1:]:
    m = re.search(r"patch:property <[^>]*:([a-z0-9_]+)> ;\s*patch:value ([^\n]*?) \.\n", block)
    if m:
        told[m.group(1)] = m.group(2)

def value(text):
    if text in ("true", "false"):
        return ("atom:Bool", 1.0 if text == "true" else 0.0)
    m = re.match(r'"([^"]*)"\^\^xsd:(\w+)', text)
    if m:
        return ({"float": "atom:Float", "int": "atom:Int"}.get(m.group(2), m.group(2)), float(m.group(1)))
    return ("atom:Int", float(text)) if re.match(r"^-?\d+$", text) else ("?", float("nan"))

failures = []
wrong = []
for id, (kind, default) in defaults.items():
    if id not in told:
        wrong.append("%s not told" % id)
        continue
    atom, v = value(told[id])
    expected_atom = {"toggle": "atom:Bool", "whole steps": "atom:Int"}.get(kind, "atom:Float")
    if atom != expected_atom or abs(v - default) > 1e-6 * max(1.0, abs(default)):
        wrong.append("%s told %s, not %s %g" % (id, told[id], expected_atom, default))
print("jalv is told %d of %d values, the instrument's own in their types: %d" % (len(told), len(defaults), len(defaults) - len(wrong)))
for id in ("delay_on", "synchro_start", "bars", "output_bus_2", "master_level", "wow_frequency"):
    print("  %-16s %s" % (id, told.get(id)))
if wrong or len(defaults) != 107:
    print("FAIL: " + "; ".join(wrong[:10]), file=sys.stderr)
    sys.exit(1)
PY

rm -rf "$work"
trap - ERR
echo "LV2 host check: passed"
