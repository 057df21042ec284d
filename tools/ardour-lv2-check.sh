#!/usr/bin/env bash
# Tries the LV2 plug-in in Ardour 7 (Debian's `ardour`), with no window and no
# sound card: Ardour's own session tools on its dummy audio backend.
#
#   tools/ardour-lv2-check.sh [BUNDLE]
#
# BUNDLE is a built Dravolune.lv2 (default: ~/.lv2/Dravolune.lv2, where
# scripts/setup.sh installs it). In a folder of its own, with a home of its
# own whose ~/.lv2 holds the bundle, it
#   1. makes a session with a MIDI track whose instrument is the plug-in, waits
#      until Ardour has connected the track to the master bus, and saves it
#      (Ardour keeps the plug-in's state through the LV2 state interface);
#   2. puts a sample on track 1 and switches Auto Play on in that saved state,
#      as a musician's earlier session would have, and gives the session a
#      four-second range;
#   3. reopens the session: the plug-in is on the track, still heard on the
#      master bus; saves it again, and checks the state the plug-in wrote this
#      time holds that sample and Auto Play;
#   4. renders the session's range with Ardour's exporter (the tape plays
#      while Ardour's transport rolls) and checks the render is as long as the
#      range, not silent, and plays the sample at its pitch;
#   5. loads the plug-in with the state Ardour saved into a second host, jalv,
#      on a JACK server of its own (dummy backend), rolls JACK's transport,
#      records three seconds of the plug-in's main output, checks them as the
#      render, and checks jalv ends cleanly.
# It prints each step and ends with "Ardour check: passed", or fails with the
# step that did not hold (its folder stays, and the script says where).
#
# Ardour must know LV2's own plug-in classes (/usr/lib/lv2/core.lv2, Debian
# lv2-dev) to take the plug-in for an instrument: without them a new MIDI
# track (strict I/O) gives it no audio output.
#
# Debian's Ardour 7.3 session tools now and then hang or abort on a heap fault
# on the dummy backend, with no plug-in at all (an empty session too): a run
# that does is tried again, up to three times, and each such run is reported.
# Needs: ardour (ardour7-lua, ardour7-export), lv2-dev, jalv, jackd2, python3.
set -euo pipefail

bundle=${1:-$HOME/.lv2/Dravolune.lv2}
bundle=$(realpath "$bundle")
uri="https://halvenmoor.com/plugins/Dravolune"
for tool in ardour7-lua ardour7-export jalv jackd jack_lsp jack_rec jack_transport jack_wait python3; do
    command -v "$tool" >/dev/null || { echo "needs $tool (Debian: ardour, jalv, jackd2, python3)" >&2; exit 2; }
done
[ -f "$bundle/manifest.ttl" ] || { echo "no LV2 bundle at $bundle" >&2; exit 2; }
[ -f /usr/lib/lv2/core.lv2/lv2core.ttl ] || { echo "needs LV2's core description (Debian: lv2-dev)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/dravolune-ardour-XXXXXX")
keep_work() { echo "the check's folder stays: $work" >&2; }
trap keep_work ERR
# The plug-in lies in the check's own ~/.lv2, and Ardour searches its usual
# folders, as it does for a musician.
mkdir -p "$work/home/.lv2" "$work/tmp"
ln -s "$bundle" "$work/home/.lv2/Dravolune.lv2"
unset LV2_PATH
export HOME="$work/home" TMPDIR="$work/tmp"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
session="$work/session"
name=dravolune-check

# Runs one of Ardour's tools (LOG TOOL ARGS...), printing what it says; a run
# that hangs or does not end cleanly is tried again, at most three times.
ardour_run() {
    local log=$1 status
    shift
    for attempt in 1 2 3; do
        status=0
        timeout 120 "$@" >"$log" 2>&1 || status=$?
        grep -v -e "^Butler" -e "^lua/unknown direct dispatch" -e "MP3 .*encoder is not available" \
            -e "Reasonable Synth for Midi Audition" "$log" || true
        [ "$status" -eq 0 ] && return 0
        echo "(Ardour's run $attempt ended with status $status$([ "$status" -eq 124 ] && echo ": it hung"))"
        [ -z "${before_retry:-}" ] || "$before_retry"
    done
    return 1
}

python3 - "$work/sample.wav" <<'PY'
import math, struct, sys, wave
rate, seconds, hz = 48000, 6, 441.0
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    frames = bytearray()
    for n in range(rate * seconds):
        v = int(0.5 * 32767 * math.sin(2 * math.pi * hz * n / rate))
        frames += struct.pack("<hh", v, v)
    w.writeframes(bytes(frames))
PY

# The plug-in's state as Ardour saves it: JUCE's base-64 text of the
# processor's binary state (magic number, length, XML).
cat >"$work/pluginstate.py" <<'PY'
import glob, os, re, struct

chars = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
magic = 0x21324356
pattern = re.compile(r'(:StateString> ")([^"]*)(")')

def decode(text):  # JUCE's MemoryBlock::toBase64Encoding
    size, data = text.split(".", 1)
    size = int(size)
    out, pos = bytearray(size), 0
    for c in data:
        v = chars.index(c)
        for bit in range(6):
            if pos >= size * 8:
                break
            if v & (1 << bit):
                out[pos >> 3] |= 1 << (pos & 7)
            pos += 1
    return bytes(out)

def encode(data):
    bits = len(data) * 8
    out = []
    for start in range(0, bits, 6):
        v = 0
        for bit in range(6):
            pos = start + bit
            if pos < bits and data[pos >> 3] & (1 << (pos & 7)):
                v |= 1 << bit
        out.append(chars[v])
    return "%d.%s" % (len(data), "".join(out))

def newest(session):
    """The state.ttl Ardour saved last (its folders are state1, state2, ...)."""
    states = glob.glob(session + "/plugins/*/state*/state.ttl")
    assert states, "no saved plug-in state"
    return max(states, key=lambda p: int(re.search(r"state(\d+)$", os.path.dirname(p)).group(1)))

def read(path):
    ttl = open(path).read()
    match = pattern.search(ttl)
    assert match, "the plug-in's state is not in Ardour's saved state"
    blob = decode(match.group(2))
    found, size = struct.unpack("<ii", blob[:8])
    assert found == magic, "not the plug-in's state"
    return ttl, match, blob[8:8 + size].split(b"\0")[0].decode("utf-8")

def write(path, ttl, match, xml):
    text = xml.encode("utf-8")
    blob = struct.pack("<ii", magic, len(text)) + text + b"\0"
    open(path, "w").write(ttl[:match.start(2)] + encode(blob) + ttl[match.end(2):])
PY

# What a recording of the plug-in holds: its length, its level, where its sound
# starts and its pitch in its second half (sound.py WHAT FILE SECONDS).
cat >"$work/sound.py" <<'PY'
import math, struct, sys, wave
what, path, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
w = wave.open(path)
rate, channels, frames, width = w.getframerate(), w.getnchannels(), w.getnframes(), w.getsampwidth()
data = w.readframes(frames)
assert width == 2, "expected 16-bit samples"
left = [s / 32768.0 for s in struct.unpack("<%dh" % (len(data) // 2), data)[0::channels]]
peak = max(abs(s) for s in left)
rms = math.sqrt(sum(s * s for s in left) / max(1, len(left)))
onset = next((i for i, s in enumerate(left) if abs(s) > 0.01), len(left))
second_half = left[len(left) // 2:]
crossings = sum(1 for a, b in zip(second_half, second_half[1:]) if a <= 0 < b)
hz = crossings / (len(second_half) / rate) if second_half else 0
print("%s: %.2f s, %d Hz, peak %.3f, rms %.4f, sound from %.3f s, about %.0f Hz in its second half"
      % (what, frames / rate, rate, peak, rms, onset / rate, hz))
assert frames >= seconds * rate - 1, "the %s is shorter than %g s" % (what, seconds)
assert rms > 0.01, "the %s is silent" % what
# The sample is a 441 Hz tone; the tape's wow and flutter move it a little.
assert abs(hz - 441.0) < 441.0 * 0.03, "the %s does not play the sample at its pitch" % what
PY

echo "== 1. a session with the plug-in on a MIDI track, heard on the master bus, saved"
cat >"$work/make.lua" <<LUA
ARDOUR.config():set_hide_dummy_backend(false)
assert(not AudioEngine:set_backend("None (Dummy)", "", ""):isnil(), "no dummy backend")
assert(create_session("$session", "$name", 48000), "no session")
local info = ARDOUR.LuaAPI.new_plugin_info("$uri", ARDOUR.PluginType.LV2)
assert(not info:isnil(), "Ardour does not list $uri")
local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
    ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1, "Tape",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local plugin = track:nth_plugin(0)
assert(not plugin:isnil() and plugin:display_name() == "Dravolune", "the plug-in is not on the track")
assert(track:n_outputs():n_audio() == 2,
    "the track has " .. track:n_outputs():n_audio() .. " audio outputs, not 2: Ardour does not take the plug-in for an instrument")
-- Ardour's own thread connects a new track to the master bus; the session is
-- saved once it has (saved before, the track would be heard nowhere).
local master = Session:master_out():input()
local connected = false
for _ = 1, 200 do
    connected = track:output():audio(0):connected_to(master:audio(0):name())
        and track:output():audio(1):connected_to(master:audio(1):name())
    if connected then break end
    ARDOUR.LuaAPI.usleep(50000)
end
assert(connected, "Ardour did not connect the track to the master bus")
print("track", track:name(), "instrument", plugin:display_name(), "audio outputs", track:n_outputs():n_audio(), "to the master bus")
Session:save_state("", false, false, false, false, false)
close_session()
print("saved")
LUA
fresh_session() { rm -rf "$session"; }
before_retry=fresh_session ardour_run "$work/make.log" ardour7-lua "$work/make.lua" \
    || { echo "FAILED: Ardour did not make the session" >&2; false; }
grep -q "^saved" "$work/make.log" && [ -f "$session/$name.ardour" ] \
    || { echo "FAILED: no saved session" >&2; false; }

echo "== 2. a sample on track 1 and Auto Play on, in the saved state; a four-second range"
python3 - "$session" "$name" "$work/sample.wav" "$work" <<'PY'
import re, sys
session, name, sample, work = sys.argv[1:5]
sys.path.insert(0, work)
import pluginstate

path = pluginstate.newest(session)
ttl, match, xml = pluginstate.read(path)
# The clip: the whole six-second sample from the tape's start.
xml, n = re.subn(r'<Track number="1"><Sample location="[^"]*" start="[^"]*" end="[^"]*"',
                 '<Track number="1"><Sample location="file://%s" start="0" end="6"' % sample, xml)
assert n == 1, "no track 1 in the state"
xml, n = re.subn(r'(<PARAM id="synchro_start" value=")[^"]*"', r'\g<1>1.0"', xml)
assert n == 1, "no Auto Play in the state"
xml, n = re.subn(r'(<PARAM id="noise_level" value=")[^"]*"', r'\g<1>0.0"', xml)
assert n == 1, "no noise level in the state"
pluginstate.write(path, ttl, match, xml)
print("state edited in", path.replace(session + "/", ""))

# Ardour 7 keeps positions in superclock ticks, 282240000 a second.
path = "%s/%s.ardour" % (session, name)
doc = open(path).read()
four_seconds = 4 * 282240000
location = ('<Locations><Location id="90001" name="session" start="a0" end="a%d" '
            'flags="IsSessionRange" locked="0" timestamp="1765900000" cue="0"/></Locations>' % four_seconds)
doc, n = re.subn(r"<Locations/>", location, doc)
assert n == 1, "the session already has locations"
open(path, "w").write(doc)
print("session range: 0 to 4 s")
PY

echo "== 3. the session reopened: the plug-in is back and heard; saved again with its state"
cat >"$work/reopen.lua" <<LUA
ARDOUR.config():set_hide_dummy_backend(false)
assert(not AudioEngine:set_backend("None (Dummy)", "", ""):isnil(), "no dummy backend")
assert(load_session("$session", "$name"), "the session does not load")
local master = Session:master_out():input()
local found = false
for route in Session:get_routes():iter() do
    local plugin = route:nth_plugin(0)
    if not plugin:isnil() and plugin:display_name() == "Dravolune" then
        found = true
        local heard = route:n_outputs():n_audio() == 2
            and route:output():audio(0):connected_to(master:audio(0):name())
            and route:output():audio(1):connected_to(master:audio(1):name())
        assert(heard, "the track is not connected to the master bus")
        print("reopened:", route:name(), plugin:display_name(), "active", plugin:active(), "to the master bus")
    end
end
assert(found, "the plug-in is not in the reopened session")
Session:save_state("", false, false, false, false, false)
close_session()
print("saved")
LUA
ardour_run "$work/reopen.log" ardour7-lua "$work/reopen.lua" \
    || { echo "FAILED: Ardour did not reopen and save the session" >&2; false; }
grep -q "^reopened:" "$work/reopen.log" && grep -q "^saved" "$work/reopen.log" \
    || { echo "FAILED: the session did not reopen with the plug-in" >&2; false; }
python3 - "$session" "$work/sample.wav" "$work" <<'PY'
import re, sys
session, sample, work = sys.argv[1:4]
sys.path.insert(0, work)
import pluginstate

path = pluginstate.newest(session)
assert not path.endswith("/state1/state.ttl"), "the reopened session saved no new plug-in state"
_, _, xml = pluginstate.read(path)
track = re.search(r'<Track number="1"><Sample [^>]*>', xml)
assert track and 'location="file://%s"' % sample in track.group(0), "track 1 lost its sample"
assert re.search(r'<PARAM id="synchro_start" value="1(\.0)?"', xml), "Auto Play is off"
print("the plug-in saved its state again (%s): track 1's sample and Auto Play are there"
      % path.replace(session + "/", ""))
PY

echo "== 4. a render of the session's range"
ardour_run "$work/export.log" ardour7-export -o "$work/render.wav" "$session" "$name" \
    || { echo "FAILED: Ardour did not render the session" >&2; false; }
python3 "$work/sound.py" render "$work/render.wav" 4

echo "== 5. the state Ardour saved, in jalv on JACK's dummy backend: the tape rolls with JACK's transport"
# A JACK server of the check's own, by name, and the plug-in in jalv with the
# state Ardour saved last (a state folder lilv reads as it is).
export JACK_DEFAULT_SERVER="dravolune-check-$$" JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
jack_pid=$!
jalv_pid=
stop_jack() {  # jalv is still running here only if the check failed
    [ -z "$jalv_pid" ] || kill -KILL "$jalv_pid" 2>/dev/null || true
    kill "$jack_pid" 2>/dev/null || true
}
trap stop_jack EXIT
jack_wait -w -t 20 >/dev/null 2>&1 || { echo "FAILED: JACK's dummy server did not start" >&2; false; }
state_dir=$(dirname "$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import pluginstate; print(pluginstate.newest(sys.argv[2]))' "$work" "$session")")
# JACK's own clients now and then hang as they close (in libjack, after their
# work): each has a time limit, and what they did is judged by its result.
has_port() {
    local ports
    ports=$(timeout 5 jack_lsp 2>/dev/null) || true
    grep -qx "$1" <<<"$ports"
}
mkfifo "$work/jalv.in"
exec 3<>"$work/jalv.in"  # jalv reads commands here; it ends when asked to
jalv -x -n dravolune -l "$state_dir" "$uri" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
for _ in $(seq 1 100); do
    has_port dravolune:audio_out_2 && break
    kill -0 "$jalv_pid" 2>/dev/null || break
    sleep 0.2
done
has_port dravolune:audio_out_2 || { cat "$work/jalv.log"; echo "FAILED: jalv did not load the plug-in" >&2; false; }
echo "jalv loaded the plug-in from $(echo "$state_dir" | sed "s|^$session/||")"
timeout 30 jack_rec -b 16 -d 3 -f "$work/jalv.wav" dravolune:audio_out_1 dravolune:audio_out_2 >"$work/jack_rec.log" 2>&1 &
rec_pid=$!
echo play | timeout 10 jack_transport >/dev/null 2>&1 || true
wait "$rec_pid" || true
echo stop | timeout 10 jack_transport >/dev/null 2>&1 || true
[ -s "$work/jalv.wav" ] || { echo "FAILED: jack_rec recorded nothing of jalv" >&2; false; }
# jalv ends on SIGTERM as on Ctrl-C: deactivates and frees the plug-in.
kill -TERM "$jalv_pid"
for _ in $(seq 1 100); do
    kill -0 "$jalv_pid" 2>/dev/null || break
    sleep 0.2
done
kill -0 "$jalv_pid" 2>/dev/null && { cat "$work/jalv.log"; echo "FAILED: jalv did not end within 20 s" >&2; false; }
jalv_status=0
wait "$jalv_pid" || jalv_status=$?
jalv_pid=
exec 3>&-
[ "$jalv_status" -eq 0 ] || { cat "$work/jalv.log"; echo "FAILED: jalv ended with status $jalv_status" >&2; false; }
echo "jalv ended cleanly"
python3 "$work/sound.py" "jalv's output" "$work/jalv.wav" 3
stop_jack
wait "$jack_pid" 2>/dev/null || true
trap - EXIT
echo "Ardour check: passed ($(ardour7-lua --version 2>&1 | head -1))"
rm -rf "$work"
