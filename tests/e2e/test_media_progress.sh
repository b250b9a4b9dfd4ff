#!/usr/bin/env bash
# End-to-end: the song's progress in the real program's media-player entry, read with playerctl
# and dbus-monitor on the test's private session bus, against the local station at its real pace.
# - `playerctl metadata mpris:length` is the length of the song heard (its ends_at less its
#   started_at); `playerctl position` is within 1 s of where the listener is in it (the station's
#   clock less the song's start and the stream delay of 42 s), sampled over several songs.
# - The program starts part-way into a song: a Seeked signal tells where, within 1 s; after a
#   pause of 3 s and play again, a Seeked within three ticks tells the new place, within 1 s.
# The station's songs last 60 and 44 s in turn (longer than the 42 s by which the station names
# them ahead, as real songs are), the first heard from the station's start: the program starts
# within its first 18 s, while the station still names it.
# Usage: bash test_media_progress.sh <program> <source dir> <build dir>
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

for tool in playerctl dbus-monitor; do
  command -v "$tool" >/dev/null || e2e_fail "$tool is installed (tools/install-deps.sh)"
done

SONG_LENGTHS=60,44 STREAM_LEAD=42 STATION_CLOCK_START="2026-12-11 10:00:00" \
  e2e_station_start || e2e_fail "the station starts"
nap 4 # the program then starts at least 4 s into the first song

dbus-monitor --session "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'" \
  >"$e2e_work/seeked.log" 2>/dev/null &
monitor=$!
# The monitor hears signals only once its rule is in place (late on a loaded machine): a Seeked of
# the script's own, at a position no player sends, shows that it does.
monitor_hears() {
  dbus-send --session --type=signal /probe org.mpris.MediaPlayer2.Player.Seeked int64:-1
  grep -q 'int64 -1' "$e2e_work/seeked.log"
}
wait_until 100 monitor_hears || e2e_fail "dbus-monitor hears the session bus"
e2e_program_start || e2e_fail "the program opens its window"
status_is() { [ "$(playerctl -p ormelund_radio status 2>/dev/null)" = "$1" ]; }
wait_until 300 status_is Playing || e2e_fail "the program plays"

# Lines "ok|FAIL <tab> what"; the pause and play in the middle are the script's own commands.
python3 - "$e2e_control" "$e2e_work/seeked.log" "$e2e_src/tools/station/playlist.json" \
  "$(e2e_bound 1)" >"$e2e_work/progress.out" <<'EOF'
import json, math, subprocess, sys, time, urllib.request

control, seeked_log, playlist = sys.argv[1:4]
SECOND = 1_000_000
# The entry's place is read from the program's ticks: a loaded machine delays them, so the test
# command widens the 1 s (e2e_bound) by as much as it widens the other bounds on how soon.
FACTOR = int(sys.argv[4])
SLACK = FACTOR * SECOND

def result(ok, what):
    print(f"{'ok' if ok else 'FAIL'}\t{what}", flush=True)

titles = [song["title"] for song in json.load(open(playlist))["songs"]]
timeline = json.load(urllib.request.urlopen(f"{control}/_control", timeout=5))["timeline"]
lengths, epoch, scale = timeline["lengths"], timeline["epoch"], timeline["time_scale"]
lead, total = timeline["lead"], sum(lengths)
offsets = [sum(lengths[:i]) for i in range(len(lengths))]

def expected(title, at):
    """Where the listener is, in µs, in the song of that title at the real time `at`: the
    station's clock less the song's latest start it has named and the stream delay (the lead),
    held between 0 and its length."""
    index = titles.index(title)
    elapsed = (at - epoch) * scale
    heard_from = math.floor((elapsed + lead - offsets[index]) / total) * total + offsets[index]
    return min(max(round((elapsed - heard_from) * SECOND), 0), lengths[index] * SECOND)

def playerctl(*words):
    return subprocess.run(["playerctl", "-p", "ormelund_radio", *words], capture_output=True,
                          text=True).stdout.strip()

def seeks():
    """(time, position) of each Seeked dbus-monitor saw."""
    found, at = [], None
    for line in open(seeked_log):
        if "member=Seeked" in line:
            at = float(line.split("time=")[1].split()[0])
        elif at is not None and line.strip().startswith("int64"):
            if int(line.split()[1]) >= 0:  # the script's own probe is -1
                found.append((at, int(line.split()[1])))
            at = None
    return found

def near(position, low, high=None):
    return low - SLACK <= position <= (low if high is None else high) + SLACK

# The first start, some seconds into the first song. Its Seeked comes with a tick after the
# program plays: waited for, within 10 s.
deadline = time.monotonic() + 10
while not seeks() and time.monotonic() < deadline:
    time.sleep(0.1)
first = seeks()[:1]
wanted = [expected(titles[0], at) for at, _ in first]
result(len(first) == 1 and first[0][1] > SECOND and near(first[0][1], wanted[0]),
       f"a Seeked told the part-way start ({first}, expected {wanted})")

# Samples over a minute, across a song change, away from the songs' edges (the entry changes
# song at the tick after the edge).
positions, lengths_seen, problems = 0, {}, []
started = time.time()
while time.time() - started < 65:
    before = time.time()
    title = playerctl("metadata", "xesam:title")
    text = playerctl("position")
    shown_length = playerctl("metadata", "mpris:length")
    after = time.time()
    if title not in titles or playerctl("metadata", "xesam:title") != title:
        continue
    low, high = expected(title, before), expected(title, after)
    length = lengths[titles.index(title)] * SECOND
    if low < 2 * SECOND or high > length - 2 * SECOND:
        time.sleep(0.2)
        continue
    position = round(float(text or "-1") * SECOND)
    positions += 1
    lengths_seen.setdefault(length, set()).add(shown_length)
    if not near(position, low, high):
        problems.append(f"{position} µs into {title} where {low}..{high}")
    time.sleep(0.7)
result(positions >= 30 and not problems,
       f"{positions} readings of `playerctl position` within {FACTOR} s of the listener's place "
       f"({problems[:5]})")
result(len(lengths_seen) == 2 and
       all(shown == {str(length)} for length, shown in lengths_seen.items()),
       f"`playerctl metadata mpris:length` is the song's length ({lengths_seen})")

# A pause of 3 s, then play: the next ticks tell the place the stream rejoined.
playerctl("pause")
time.sleep(3)
resumed = time.time()
playerctl("play")
time.sleep(4)
title = playerctl("metadata", "xesam:title")
late = [(at, position) for at, position in seeks() if at >= resumed][:1]
wanted = [expected(title, at) for at, _ in late]
result(len(late) == 1 and near(late[0][1], wanted[0]) and late[0][0] - resumed < 3.5 * FACTOR,
       f"a Seeked told the place after pause and play ({late}, expected {wanted})")
EOF
kill "$monitor" 2>/dev/null
while IFS=$'\t' read -r outcome what; do
  check "$what" [ "$outcome" = ok ]
done <"$e2e_work/progress.out"
check "every rule about the progress was judged" \
  [ "$(grep -c $'^ok\t\|^FAIL\t' "$e2e_work/progress.out")" -eq 4 ]
