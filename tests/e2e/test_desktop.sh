#!/usr/bin/env bash
# End-to-end: what the desktop learns about the real program, read with the desktop's own
# clients on the test's private session bus.
# - Without a session bus the program plays as ever and publishes nothing.
# - With one, playerctl (an MPRIS client) finds exactly one media player, the program's: its
#   identity, desktop entry and abilities; the artist, title and album the panel shows, with the
#   station logo as art; a new song within two ticks of the panel's change and only then;
#   pause makes the sound server's recording silent, play brings sound back within 3 s, volume
#   0.3 sets the page's volume (the sound server's stream volume), next, previous and seek change
#   nothing; Raise brings a minimised window back.
# - Keys sent to the window: Space pauses and plays, Up, Down, + and - step the volume as the
#   page's addVolume and subtractVolume do, M mutes and unmutes.
# - A screen reader's view (AT-SPI, pyatspi) of the running program: the panel's rows as text,
#   equal to what the panel draws, a song change announced, the logo an image named after the
#   station, the web view's own tree, and the caption buttons with actions that work (Minimise
#   minimises, Close saves the preferences and ends the program with exit code 0).
# The station's clock runs 20 times faster and every song lasts 150 of its seconds (7.5 s).
# Usage: bash test_desktop.sh <program> <source dir> <build dir>
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

for tool in playerctl dbus-monitor /usr/bin/python3; do
  command -v "$tool" >/dev/null || e2e_fail "$tool is installed (tools/install-deps.sh)"
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || e2e_fail "python3-pyatspi is installed"

TIME_SCALE=20 SONG_LENGTHS=150 STREAM_LEAD=42 STATION_CLOCK_START="2026-12-11 10:00:00" \
  e2e_station_start || e2e_fail "the station starts"

# record SECONDS NAME: what the null sink plays over that time, in $e2e_work/NAME.raw.
record() {
  e2e_record_start "$e2e_work/$2.raw"
  sleep "$1"
  e2e_record_stop
}
sounds() { python3 -c 'import sys; sys.exit(not float(sys.argv[1] or 0) > 0.02)' "$(e2e_rms "$1")"; }
silent() { python3 -c 'import sys; sys.exit(not float(sys.argv[1] or 1) < 0.002)' "$(e2e_rms "$1")"; }
# Seconds from the start of a recording to the first 50 ms with sound.
first_sound() {
  python3 - "$1" <<'EOF'
import array, math, sys
samples = array.array("h", open(sys.argv[1], "rb").read())
window = 2 * 44100 // 20
for start in range(0, len(samples) - window + 1, window):
    part = samples[start:start + window]
    if math.sqrt(sum(s * s for s in part) / len(part)) / 32768 > 0.02:
        print(f"{start / 2 / 44100:.2f}")
        sys.exit()
print("never")
EOF
}
arrives_within() { [ "$1" != never ] && python3 -c 'import sys; sys.exit(not float(sys.argv[1]) <= float(sys.argv[2]))' "$1" "$2"; }
# sound_back NAME PAUSE PLAY: the seconds from PLAY to the first sound (PAUSE and PLAY are
# commands, each in one string). Each play starts a new pipeline in the engine, and under load one
# may now and then start late: a late round is followed by sound again, PAUSE and PLAY once more,
# up to three rounds. Prints each round's time and how much was recorded, "0.35 s in 3200 ms"; the
# last round is the one judged, so a program that is late every time still fails.
sound_back() {
  local name=$1 pause=$2 play=$3 rounds="" at round
  for round in 1 2 3; do
    if [ "$round" -gt 1 ]; then
      e2e_record_start "$e2e_work/$name-again.raw"
      wait_until 100 e2e_sounding "$e2e_work/$name-again.raw"
      e2e_record_stop
      $pause
      wait_until 50 status_is Paused
      nap 0.5
    fi
    e2e_record_start "$e2e_work/$name.raw"
    $play
    nap 3.2
    e2e_record_stop
    at=$(first_sound "$e2e_work/$name.raw")
    rounds="${rounds:+$rounds; }$at s in $(($(stat -c %s "$e2e_work/$name.raw") * 10 / 1764)) ms"
    arrives_within "$at" 3.0 && break
  done
  echo "$rounds"
}

# --- without a session bus -------------------------------------------------------------------

DBUS_SESSION_BUS_ADDRESS=disabled: e2e_program_start || e2e_fail "the program opens its window"
# Its sound comes once the engine has started the stream: waited for, 30 s at most.
e2e_record_start "$e2e_work/nobus.raw"
wait_until 300 e2e_sounding "$e2e_work/nobus.raw"
e2e_record_stop
check "without a session bus the program plays (RMS of the last second \
$(e2e_rms_last "$e2e_work/nobus.raw" 1))" e2e_sounding "$e2e_work/nobus.raw"
check "without a session bus no media player is published" [ -z "$(playerctl -l 2>/dev/null)" ]
e2e_program_stop

# --- with the session bus and a screen reader's accessibility bus ----------------------------

unset NO_AT_BRIDGE
player=org.mpris.MediaPlayer2.ormelund_radio
e2e_program_start || e2e_fail "the program opens its window"
players() { playerctl -l 2>/dev/null; }
# Each wait runs its command again at every try, so the values are read inside it.
players_are() { [ "$(players)" = "$1" ]; }
wait_until 100 players_are ormelund_radio
check "playerctl lists one player, the program's ($(players | paste -sd ' '))" \
  [ "$(players)" = ormelund_radio ]
property() { # property INTERFACE NAME: the value as gdbus prints it
  gdbus call --session -d "$player" -o /org/mpris/MediaPlayer2 \
    -m org.freedesktop.DBus.Properties.Get "org.mpris.MediaPlayer2$1" "$2" 2>&1
}
for expected in "Identity <'Ormelund-Radio'>" "DesktopEntry <'net.ormelund.Radio'>" \
  "CanRaise <true>" "CanQuit <false>"; do
  value=$(property "" "${expected%% *}")
  check "${expected%% *} is ${expected#* } ($value)" [ "$value" = "(${expected#* },)" ]
done
for name in CanSeek CanGoNext CanGoPrevious; do
  value=$(property .Player $name)
  check "$name is false ($value)" [ "$value" = "(<false>,)" ]
done
status() { playerctl -p ormelund_radio status 2>/dev/null; }
volume() { playerctl -p ormelund_radio volume 2>/dev/null; }
status_is() { [ "$(status)" = "$1" ]; }
wait_until 100 status_is Playing
check "the status is Playing ($(status))" [ "$(status)" = Playing ]

# The screen reader: the rows against the window's picture, a song change announced, the logo,
# the web view's tree, and Minimise. Its findings come as lines "ok|FAIL <tab> what".
accessibility() {
  PYTHONPATH="$e2e_src/tests/e2e" timeout 60 /usr/bin/python3 - "$e2e_work" "$e2e_window" "$e2e_faces" "$@" <<'EOF'
import subprocess, sys, time
import pyatspi
from gi.repository import GLib

work, window, faces, step = sys.argv[1:5]

def result(ok, what):
    print(f"{'ok' if ok else 'FAIL'}\t{what}", flush=True)

from atspi_tree import find

app = None
for _ in range(100):
    desktop = pyatspi.Registry.getDesktop(0)
    app = find(desktop, lambda n: n.getRoleName() == "application" and n.name == "ormelund-radio", 1)
    if app is not None:
        break
    time.sleep(0.1)
if app is None:
    result(False, "the program is on the accessibility bus")
    sys.exit()

def named(role, name):
    return find(app, lambda n: n.getRoleName() == role and n.name == name)

if step == "rows":
    panel = named("panel", "now playing")
    rows = [panel.getChildAtIndex(i) for i in range(panel.childCount)] if panel else []
    result(len(rows) == 4 and all(r.getRoleName() == "label" for r in rows),
           f"the now-playing panel has four text rows ({len(rows)})")
    # Texts read between two pictures of the window: each row drawn in one of them.
    W, PANEL_X, PANEL_Y, VALUE_X, VALUE_W = 730, 170, 26, 105, 454
    # label, cell y, first row of the cell compared, rows compared, font size in pixels
    ROWS = [("Artist: ", 25, 0, 35, 19), ("Title: ", 60, 0, 20, 16), ("Album: ", 80, 3, 18, 16),
            ("Time left: ", 101, 2, 16, 16)]
    def shot():
        return subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"],
                              capture_output=True, check=True).stdout
    def region(picture, y, rows):
        x0 = (PANEL_X + VALUE_X) * 3
        return b"".join(picture[(PANEL_Y + y + r) * W * 3 + x0:(PANEL_Y + y + r) * W * 3 + x0
                                + VALUE_W * 3] for r in range(rows))
    def render(text, px, rows, skip):
        cell = f"{work}/cell.png"
        subprocess.run(["pango-view", "-q", "--backend=cairo", "--margin=0",
                        "--background=#000000", "--foreground=#7c86a0",
                        f"--font={faces} {px}px", f"--text={text}", "-o", cell], check=True)
        return subprocess.run(
            ["convert", cell, "-background", "black", "-extent", f"{VALUE_W}x{rows + skip}",
             "-crop", f"{VALUE_W}x{rows}+0+{skip}", "+repage", "-depth", "8", "rgb:-"],
            capture_output=True, check=True).stdout
    def same(a, b):
        return len(a) == len(b) and all(abs(x - y) <= 48 for x, y in zip(a, b))
    matched = False
    for attempt in range(5):
        before = shot()
        texts = [r.queryText().getText(0, -1) for r in rows]
        names = [r.name for r in rows[:3]]  # read with the texts: a song may change after them
        after = shot()
        values = [t[len(label):] if t.startswith(label) else None
                  for t, (label, *_) in zip(texts, ROWS)]
        if (len(values) == 4 and None not in values and values[0] not in ("", "Artistenname")
                and names == texts[:3]):
            drawn = [render(v, px, n, skip) if v else bytes(VALUE_W * 3 * n)
                     for v, (_, y, skip, n, px) in zip(values, ROWS)]
            if any(all(same(region(p, y + skip, n), d)
                       for d, (_, y, skip, n, _px) in zip(drawn, ROWS)) for p in (before, after)):
                matched = True
                break
        time.sleep(1)
    result(matched, f"the rows read {texts}, as the panel draws them")
    # Names and texts as read together (the countdown's row has no name of its own).
    result(names == texts[:3], f"each row is named by its text ({names})")
    logo = named("image", "Ormelund-Radio")
    result(logo is not None, "the logo is an image named after the station")
    document = find(app, lambda n: n.getRoleName() == "document web")
    audio = document and find(document, lambda n: n.getRoleName() == "audio")
    result(audio is not None, "the web view shows its own tree: a web document with the audio")
    for name in ("Minimise", "Close"):
        button = named("push button", name)
        actions = button.queryAction() if button else None
        result(actions is not None and actions.nActions == 1 and actions.getName(0) == "click",
               f"the caption button {name} is a push button with the action click")

if step == "announce":
    # The artist row tells the screen reader its new text when the song changes.
    panel = named("panel", "now playing")
    artist = panel.getChildAtIndex(0)
    old = artist.queryText().getText(0, -1)
    heard = []
    def on_insert(event):
        if event.source == artist:
            heard.append(event.any_data)
    pyatspi.Registry.registerEventListener(on_insert, "object:text-changed:insert")
    loop = GLib.MainLoop()
    def give_up():
        loop.quit()
        return False
    def poll():
        if heard:
            loop.quit()
        return True
    GLib.timeout_add(15000, give_up)
    GLib.timeout_add(100, poll)
    loop.run()
    new = artist.queryText().getText(0, -1)
    result(bool(heard) and heard[-1] == new and new != old,
           f"the song change was announced ({old!r} -> {heard})")
    panel_attributes = dict(a.split(":", 1) for a in panel.getAttributes())
    result(panel_attributes.get("live") == "polite", "the panel is a polite live region")

if step in ("Minimise", "Close"):
    button = named("push button", step)
    result(button is not None and button.queryAction().doAction(0), f"{step}'s action was done")
EOF
}
judge() { # judge FILE: one check per line of findings
  while IFS=$'\t' read -r outcome what; do
    check "$what" [ "$outcome" = ok ]
  done <"$1"
  check "the screen reader's findings came ($1)" [ -s "$1" ]
}
accessibility rows >"$e2e_work/rows.out"
judge "$e2e_work/rows.out"

# Metadata against the station, while a screen reader waits for the song change: every sample of
# `playerctl metadata` is a song the service named, and each change comes between the panel's
# due time (ends_at + 42 s) and two ticks later; each change is reported once.
accessibility announce >"$e2e_work/announce.out" &
announcer=$!
python3 - "$e2e_control" "$e2e_src/resources/logo.jpg" "$player" >"$e2e_work/metadata.out" <<'EOF'
import json, subprocess, sys, time, urllib.parse, urllib.request
from datetime import datetime

control, logo, player = sys.argv[1:4]
TICK, SLACK, DELAY = 0.75 * 20, 1.0 * 20, 42

def result(ok, what):
    print(f"{'ok' if ok else 'FAIL'}\t{what}", flush=True)

def clock(text):
    return int(datetime.strptime(text[:19], "%Y-%m-%d %H:%M:%S").timestamp())

def station():
    state = json.load(urllib.request.urlopen(f"{control}/_control", timeout=5))
    return clock(state["clock"]), state["current_song"]

def metadata():
    out = subprocess.run(["playerctl", "-p", "ormelund_radio", "metadata", "--format",
                          "{{xesam:artist}}\t{{xesam:title}}\t{{xesam:album}}\t{{mpris:artUrl}}"
                          "\t{{mpris:length}}"], capture_output=True, text=True).stdout
    return tuple(out.rstrip("\n").split("\t"))

monitor = subprocess.Popen(
    ["dbus-monitor", "--session",
     f"type='signal',sender='{player}',member='PropertiesChanged',path='/org/mpris/MediaPlayer2'"],
    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
time.sleep(0.5)
samples, served = [], []
started = time.time()
while time.time() - started < 18:
    c0, song0 = station()
    shown = metadata()
    c1, song1 = station()
    served += [(c0, song0), (c1, song1)]
    samples.append((c0, c1, shown))
    time.sleep(0.15)

# The service names a song 42 s before the panel shows it: the first song shown may have been
# named before the sampling began.
def key(record):
    return record["artist"]["name"], record["title"], record["album"]
names = {key(s) for _, s in served}
first = samples[0][2][:3]
result(all(len(m) == 5 and (m[:3] in names or m[:3] == first) for _, _, m in samples),
       "every metadata sample is the artist, title and album of a song the service named"
       f" ({sorted({m[:3] for _, _, m in samples})})")
result(all(m[4] == "150000000" for _, _, m in samples),
       f"the metadata's length is the song's, 150 s of the station ({sorted({m[4] for _, _, m in samples})})")
arts = {m[3] for _, _, m in samples}
art = next(iter(arts)) if len(arts) == 1 else ""
path = urllib.parse.unquote(urllib.parse.urlparse(art).path) if art.startswith("file://") else ""
try:
    same_picture = open(path, "rb").read() == open(logo, "rb").read()
except OSError:
    same_picture = False
result(same_picture, f"the art is a file holding the station logo ({arts})")

runs = []
for c0, c1, m in samples:
    if runs and runs[-1]["song"] == m[:3]:
        runs[-1]["last"] = (c0, c1)
    else:
        runs.append({"song": m[:3], "first": (c0, c1), "last": (c0, c1)})
problems = []
for run, after in zip(runs, runs[1:]):
    # When the song shown ends: its own end, or the start of the song named after it.
    records = [s["ends_at"] for c, s in served if key(s) == run["song"]]
    records += [s["started_at"] for c, s in served if key(s) == after["song"]]
    due = clock(records[0]) + DELAY if records else None
    if due is None:
        problems.append(f"{run['song']} never named")
    elif after["first"][1] < due:
        problems.append(f"{after['song']} before {run['song']} was due")
    elif run["last"][0] > due + 2 * TICK + SLACK:
        problems.append(f"{run['song']} still shown {run['last'][0] - due} s after it was due")
result(len(runs) >= 3, f"the metadata followed {len(runs) - 1} song changes")
result(not problems, f"each change came within two ticks of the song's end ({problems})")

# The titles reported on the bus, in order: one report per change (one more may have come just
# before the first sample).
time.sleep(0.5)
monitor.terminate()
log = monitor.communicate()[0]
reported, state = [], None
for line in log.splitlines():
    if 'string "Metadata"' in line:
        state = "metadata"
    elif state == "metadata" and 'string "xesam:title"' in line:
        state = "title"
    elif state == "title" and 'string "' in line:
        reported.append(line.split('string "', 1)[1].rsplit('"', 1)[0])
        state = None
changes = [run["song"][1] for run in runs[1:]]
if reported and reported[0] == runs[0]["song"][1]:
    reported = reported[1:]
# A change may also come between the last sample and the monitor's end: then the entry shows it.
shown_last = runs[-1]["song"][1]
if len(reported) == len(changes) + 1 and reported[-1] != shown_last and \
        reported[-1] == metadata()[1]:
    reported = reported[:-1]
result(reported == changes, f"each change was reported once ({reported}, changes {changes})")
EOF
judge "$e2e_work/metadata.out"
wait "$announcer"
judge "$e2e_work/announce.out"

# Pause, play and volume, as the sound server hears them.
record 2 playing
check "the program plays" sounds "$e2e_work/playing.raw"
playerctl -p ormelund_radio pause
wait_until 50 status_is Paused
check "after playerctl pause the status is Paused ($(status))" [ "$(status)" = Paused ]
nap 0.5
record 2 paused
check "after playerctl pause the recording is silent (RMS $(e2e_rms "$e2e_work/paused.raw"))" \
  silent "$e2e_work/paused.raw"
rounds=$(sound_back play "playerctl -p ormelund_radio pause" "playerctl -p ormelund_radio play")
at=${rounds##*; }
at=${at%% s in*}
e2e_note "sound after play: $rounds"
check "playerctl play brings sound back within 3 s ($rounds)" arrives_within "$at" 3.0
wait_until 50 status_is Playing
check "after playerctl play the status is Playing ($(status))" [ "$(status)" = Playing ]

# The page's volume as the sound server applies it to the program's stream, in dB.
stream_db() {
  pactl list sink-inputs | python3 -c '
import re, sys
for entry in sys.stdin.read().split("Sink Input #")[1:]:
    if "application.name = \"Ormelund-Radio\"" in entry:
        found = re.search(r"^\s*Volume: front-left: \d+ /\s*\d+% / (-?[0-9.]+|-inf) dB", entry, re.M)
        print(found.group(1) if found else "none")
        print("muted" if re.search(r"^\s*Mute: yes", entry, re.M) else "unmuted")
        break'
}
stream_is() { [ "$(stream_db | sed -n 2p)" = "$1" ]; } # stream_is muted|unmuted
volume_is() { # volume_is VOLUME: the program's stream and the player's Volume both say it
  local db
  db=$(stream_db | sed -n 1p)
  python3 -c '
import math, sys
volume, db, reported = float(sys.argv[1]), sys.argv[2], float(sys.argv[3] or -1)
sys.exit(not (db not in ("none", "-inf") and abs(float(db) - 20 * math.log10(volume)) < 0.05
              and abs(reported - volume) < 0.002))' "$1" "$db" "$(volume)"
}
playerctl -p ormelund_radio volume 0.3
wait_until 50 volume_is 0.3
check "playerctl volume 0.3 sets the page's volume to 0.3 ($(stream_db | sed -n 1p) dB, $(volume))" \
  volume_is 0.3

# Next, previous and seek change nothing: the same song, status and volume, no new connection
# to the stream (Icecast logs a listener when it leaves), sound all along.
icecast_lines() { wc -l <"$e2e_station/icecast/log/access.log"; }
nap 1
lines=$(icecast_lines)
on_air() {
  curl -s "$e2e_control/_control" |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["current_song"]["title"])'
}
shown() { playerctl -p ormelund_radio metadata xesam:title; }
before="$(status) $(volume)"
title_before=$(shown)
# shellcheck disable=SC2034  # read by the eval below
air_before=$(on_air)
# playerctl does not even ask a player that says it cannot; the calls themselves go to the bus.
for command in next previous "position 30" "position 5+"; do
  # shellcheck disable=SC2086  # the command's words
  playerctl -p ormelund_radio $command 2>/dev/null
done
for call in Next Previous "Seek 5000000" "SetPosition /net/ormelund/Radio/song1 30000000"; do
  # shellcheck disable=SC2086  # the method and its arguments
  gdbus call --session -d "$player" -o /org/mpris/MediaPlayer2 \
    -m org.mpris.MediaPlayer2.Player.$call >/dev/null
done
record 2 unchanged
after="$(status) $(volume)"
title_after=$(shown)
check "next, previous and seek changed neither status nor volume ($before / $after)" \
  [ "$before" = "$after" ]
# The panel may have moved on to the station's next song meanwhile (named 42 s ahead).
# shellcheck disable=SC2034  # read by the eval below
air_after=$(on_air)
check "next, previous and seek changed not the song ($title_before / $title_after)" \
  eval '[ "$title_after" = "$title_before" ] || [ "$title_after" = "$air_before" ] ||
    [ "$title_after" = "$air_after" ]'
check "next, previous and seek kept the stream's connection" [ "$(icecast_lines)" = "$lines" ]
check "next, previous and seek kept the sound" sounds "$e2e_work/unchanged.raw"

# Keys in the window.
xdotool windowactivate --sync "$e2e_window" 2>/dev/null
xdotool key space
wait_until 50 status_is Paused
check "Space pauses ($(status))" [ "$(status)" = Paused ]
nap 0.5
record 1.5 key-paused
check "after Space the recording is silent" silent "$e2e_work/key-paused.raw"
rounds=$(sound_back key-play "xdotool key space" "xdotool key space")
at=${rounds##*; }
at=${at%% s in*}
check "Space again brings sound back within 3 s ($rounds)" arrives_within "$at" 3.0
check "Space again plays ($(status))" [ "$(status)" = Playing ]
# From 0.3: addVolume adds 0.1 while the sum stays below 1, subtractVolume takes 0.1 away while
# the rest stays above 0.
expected=0.3
for key in Up Up plus Down minus Down; do
  expected=$(python3 -c '
import sys
v, key = float(sys.argv[1]), sys.argv[2]
if key in ("Up", "plus") and v + 0.1 < 1.0: v += 0.1
if key in ("Down", "minus") and v - 0.1 > 0: v -= 0.1
print(round(v, 4))' "$expected" "$key")
  xdotool key "$key"
  wait_until 30 volume_is "$expected"
  check "$key steps the volume to $expected ($(stream_db | sed -n 1p) dB, $(volume))" \
    volume_is "$expected"
done
xdotool key m
wait_until 30 stream_is muted
check "M mutes the program's stream" [ "$(stream_db | sed -n 2p)" = muted ]
xdotool key m
wait_until 30 stream_is unmuted
check "M again unmutes it" [ "$(stream_db | sed -n 2p)" = unmuted ]

# Minimise through the screen reader, Raise through the bus, Close through the screen reader.
visible() { xdotool search --all --onlyvisible --pid "$e2e_program_pid" --class Ormelund-Radio >/dev/null 2>&1; }
accessibility Minimise >"$e2e_work/minimise.out"
judge "$e2e_work/minimise.out"
wait_until 50 eval '! visible'
check "Minimise's action minimised the window" eval '! visible'
gdbus call --session -d "$player" -o /org/mpris/MediaPlayer2 -m org.mpris.MediaPlayer2.Raise \
  >/dev/null
wait_until 50 visible
check "Raise shows the window again" visible
accessibility Close >"$e2e_work/close.out"
judge "$e2e_work/close.out"
check "Close's action ended the program" e2e_wait_exit 10
check "with exit code 0 (${e2e_program_status:-running})" [ "${e2e_program_status:-1}" = 0 ]
check "and wrote the preferences" [ -s "$XDG_CONFIG_HOME/qmr/Ormelund-Radio/preferences.json" ]
# The accessibility bus ends with this test's namespace: its address must not stay on the display.
xprop -root -remove AT_SPI_BUS 2>/dev/null
