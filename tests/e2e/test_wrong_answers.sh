#!/usr/bin/env bash
# End-to-end: what the service says wrongly never leaves a wrong display. The real program plays
# against the local station (clock 20 times faster, every song 90 of its seconds, named 42 s
# before it is heard), and the panel's rows are read from screenshots, pixel for pixel against
# renderings in the program's font:
# - a title with a line break in the JSON is shown on its one row, the break as a blank, and the
#   album row below it stays readable;
# - while every song request is answered with 503 and a JSON error object, the last good song
#   stays on display;
# - while the service announces the same song again and again with new times, the countdown
#   follows each new end, and the station's request log shows one song request per
#   announcement, not one per poll tick.
# Usage: bash test_wrong_answers.sh <program> <source dir> <build dir>
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

# The service alone: nothing here listens to the stream.
STATION_STREAM=off TIME_SCALE=20 SONG_LENGTHS=90 STREAM_LEAD=42 \
  STATION_CLOCK_START="2026-12-11 10:00:00" e2e_station_start || e2e_fail "the station starts"
e2e_program_start || e2e_fail "the program opens its window"

python3 - "$e2e_work" "$e2e_window" "$e2e_control" "$e2e_src/tools/station/playlist.json" \
  "$e2e_faces" "$e2e_src/tests/e2e" "$e2e_work/station/logs/service.log" "$(e2e_bound 3)" \
  >"$e2e_work/wrong_answers.out" <<'EOF'
import json, sys, time, urllib.request
work, window, control, playlist, faces, here, service_log = sys.argv[1:8]
LAG_TICKS = int(sys.argv[8])  # ticks a drawing may lag behind its clock answer: 3 (e2e_bound)
sys.path.insert(0, here)
from panel import PLACEHOLDERS, Panel, clock, playlist_songs

SCALE = 20            # station seconds per real second
TICK = 0.75 * SCALE   # the program's poll interval (750 ms) on the station's clock
DELAY = 42            # the program's StreamDelay
SONG_PATH = "/station/ormelund-radio/current_song"

panel = Panel(work, window, control, faces)
songs = playlist_songs(playlist)

def result(ok, what):
    print(f"{'ok' if ok else 'FAIL'}\t{what}", flush=True)

def sample():
    """A screenshot between two readings of the station: clock before, clock after, the ends of
    the records named before and after, the screenshot."""
    c0, song0 = panel.station()
    shot = panel.shot()
    c1, song1 = panel.station()
    return c0, c1, [(c0, clock(song0["ends_at"])), (c1, clock(song1["ends_at"]))], shot

def wait_for(condition, seconds):
    """The first screenshot within SECONDS that meets CONDITION, or None."""
    end = time.time() + seconds
    while time.time() < end:
        shot = panel.shot()
        if condition(shot):
            return shot
        time.sleep(0.1)
    return None

def song_requests(fault, status):
    """The song requests in the station's request log answered with STATUS under FAULT."""
    with open(service_log, encoding="utf-8", errors="replace") as log:
        return [line for line in log
                if f" GET {SONG_PATH} {status} fault={fault}" in line]

# --- a title with a line break ------------------------------------------------------------
panel.fault("title-newline")
def one_line(shot):
    return any(panel.shows(shot, "title", title + " Live") and panel.shows(shot, "album", album)
               and panel.shows(shot, "artist", artist) for title, artist, album in songs)
result(wait_for(one_line, 20) is not None,
       "a title with a line break: the title row shows it with a blank, the album row is intact")

# --- 503 with a JSON error object ---------------------------------------------------------
panel.fault("normal")
result(wait_for(lambda shot: panel.song_shown(shot, songs) not in (None, PLACEHOLDERS), 20)
       is not None, "a song of the station is shown again")
panel.fault("error503", "song")
time.sleep(1)  # a song taken just before the switch is drawn by now
last_good = shown = panel.song_shown(panel.shot(), songs)
result(last_good not in (None, PLACEHOLDERS),
       f"a song is on display when the service starts failing ({last_good})")
shots, end = 0, time.time() + 30
while len(song_requests("error503", 503)) < 3 and time.time() < end:
    shots += 1
    shown = panel.song_shown(panel.shot(), songs)
    if shown != last_good:
        break
    time.sleep(0.2)
refused = len(song_requests("error503", 503))
result(refused >= 3, f"the program asked for the song and was refused with 503 ({refused} times)")
result(panel.song_shown(panel.shot(), songs) == last_good and shown == last_good,
       f"after 503 answers the last good song stays on display ({shots} screenshots, now "
       f"{panel.song_shown(panel.shot(), songs)})")

# --- the same song announced with new times ------------------------------------------------
panel.fault("same-song")
first = songs[0]
samples, served, switched = [], [], time.time()
while time.time() - switched < 35:
    c0, c1, named, shot = sample()
    served += named
    samples.append((c0, c1, shot, panel.song_shown(shot, songs)))
    time.sleep(0.1)
shown_from = next((i for i, s in enumerate(samples) if s[3] == first), None)
result(shown_from is not None and all(s[3] == first for s in samples[shown_from:]),
       f"the repeated song {first[0]} is shown, and stays")
requests = len(song_requests("same-song", 200))
announcements = len({ends for _, ends in served})
ticks = (served[-1][0] - served[0][0]) / TICK
result(2 <= requests <= announcements + 1,
       f"one song request per announcement: {requests} requests for {announcements} "
       f"announcements in about {ticks:.0f} ticks")

# The countdown: at every screenshot, the seconds from the clock of one of the program's last
# ticks (the station's own record of the clock answers it served) to the end of the latest
# announcement or the one before (the program takes a new one 42 s after the end of the one it
# holds), plus the delay; it starts afresh with each announcement. Right after the repeated song
# replaced the last one, the row is blank until the next tick has drawn it. Judged against the
# program's own ticks, the rule holds however slowly a busy machine runs it.
answers = json.load(urllib.request.urlopen(f"{control}/_served", timeout=5))
ticks = sorted(clock(c) for c, resource, _, _ in answers if resource == "time")
values, wrong = [], []
start = samples[shown_from or 0][1]
for c0, c1, shot, _ in samples[shown_from or 0:]:
    if panel.countdown_blank(shot):
        if len([c for c in ticks if start < c < c0]) >= 2:
            wrong.append(f"blank at {c0}")
        continue
    ends = sorted({e for c, e in served if c <= c1})[-2:]
    # A tick may still be on its way to the screen: the last three before the screenshot (more
    # while the test command loads the machine) and any during it.
    recent = [c for c in ticks if c <= c0][-LAG_TICKS:] + [c for c in ticks if c0 < c <= c1]
    candidates = sorted({max(0, e + DELAY - c) for e in ends for c in recent},
                        key=lambda v: (not values or v != values[-1], v))
    match = next((v for v in candidates if panel.countdown_shows(shot, v)), None)
    if match is None:
        wrong.append(f"none of {candidates} at {c0}")
    elif not values or match != values[-1]:
        values.append(match)
rises = sum(1 for a, b in zip(values, values[1:]) if b > a)
result(not wrong, f"the time left follows the announced ends ({wrong[:3]})")
result(rises >= 2, f"the time left started afresh with new announcements ({values})")
EOF
cut -f 2 "$e2e_work/wrong_answers.out"
while IFS=$'\t' read -r outcome what; do
  check "$what" [ "$outcome" = ok ]
done <"$e2e_work/wrong_answers.out"
check "every rule was judged" [ "$(grep -c $'^ok\t\|^FAIL\t' "$e2e_work/wrong_answers.out")" -eq 9 ]
