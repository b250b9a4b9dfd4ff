#!/usr/bin/env python3
"""The now-playing panel of the real program judged against the station, for
test_now_playing.sh: screenshots taken all the time, each between two readings of the station's
clock and current song, then the rules judged over them and the requests the service answered.
Prints a summary line, then one line a rule: "ok" or "FAIL", a tab, the rule.

    now_playing.py WORK WINDOW CONTROL PLAYLIST FACES
"""
import json
import sys
import time
import urllib.request

from panel import COUNTDOWN, Panel, clock, duration, playlist_songs, same

work, window, control, playlist, faces = sys.argv[1:6]

SCALE = 20            # station seconds per real second
SLACK = 1.0 * SCALE   # a real second for requests and drawing on a busy machine
DELAY = 42            # the program's StreamDelay

panel = Panel(work, window, control, faces)
render, region, station = panel.render, panel.region, panel.station
candidates = playlist_songs(playlist)

def song_shown(shot):
    shown = panel.song_shown(shot, candidates)
    return shown[0] if shown else None

# The window is on the screen once the window manager has taken it in; its first picture may
# come later on a busy machine. The sampling starts once it shows the placeholders or a song
# (10 s at most; after that an unknown picture is judged like any other).
waited = time.time()
while time.time() - waited < 10 and song_shown(panel.shot()) is None:
    time.sleep(0.1)

# --- sampling: screenshot between two readings of the station -----------------------------
samples = []
changes, started = 0, time.time()
while time.time() - started < 40:
    c0, _ = station()
    shot = panel.shot()
    c1, _ = station()
    shown = song_shown(shot)
    if samples and shown != samples[-1]["song"] and samples[-1]["song"] not in (None, "Titelname"):
        changes += 1
    samples.append({"c0": c0, "c1": c1, "shot": shot, "song": shown})
    if changes >= 2 and len(samples) - max(i for i, s in enumerate(samples)
                                           if s["song"] != samples[-1]["song"]) > 8:
        break
    time.sleep(0.1)

def result(ok, what):
    print(f"{'ok' if ok else 'FAIL'}\t{what}")

print(f"{len(samples)} screenshots over {samples[-1]['c1'] - samples[0]['c0']} station seconds, "
      f"{changes} song changes")
unknown = [i for i, s in enumerate(samples) if s["song"] is None]
result(not unknown, "every screenshot shows a song of the station, pixel for pixel"
       f" (unmatched: {unknown[:5]})")
first_song = next((i for i, s in enumerate(samples) if s["song"] not in (None, "Titelname")), None)
result(first_song is not None and all(s["song"] != "Titelname" for s in samples[first_song:]),
       "after the first song has been read the placeholders never return")

# Runs of screenshots that show the same song.
runs = []
for i, s in enumerate(samples):
    if s["song"] in (None, "Titelname"):
        continue
    if runs and runs[-1]["song"] == s["song"] and runs[-1]["last"] == i - 1:
        runs[-1]["last"] = i
    else:
        runs.append({"song": s["song"], "first": i, "last": i})

# What the service answered the program, request by request: judged against the program's own
# ticks, the rules hold however slowly a busy machine runs it.
answers = json.load(urllib.request.urlopen(f"{control}/_served", timeout=5))
ticks = sorted(clock(c) for c, resource, _, _ in answers if resource == "time")
named_songs = [(clock(c), title, ends) for c, resource, title, ends in answers
               if resource == "song"]

problems = []
for n, run in enumerate(runs):
    first, last = samples[run["first"]], samples[run["last"]]
    record = max(((c, ends) for c, title, ends in named_songs
                  if title == run["song"] and c <= first["c1"]), default=None)
    if record is None:
        problems.append(f"{run['song']} was never named by the service")
        continue
    due = clock(record[1]) + DELAY
    run["due"] = due
    # The first tick at or after `due` asks for the next song; by the tick after it, its redraw
    # has run. A screenshot still showing the song after that (plus time to reach the screen)
    # is late.
    late = [c for c in ticks if c >= due][1:2]
    if n + 1 < len(runs):
        after = samples[runs[n + 1]["first"]]
        if after["c1"] < due:
            problems.append(f"{run['song']} replaced at {after['c1']}, before {due}")
        if late and last["c0"] > late[0] + SLACK:
            problems.append(f"{run['song']} still shown at {last['c0']}, due at {due}, "
                            f"two ticks later at {late[0]}")
        named = {title for c, title, _ in named_songs if due <= c <= after["c1"]}
        if runs[n + 1]["song"] not in named:
            problems.append(f"{runs[n + 1]['song']} follows {run['song']}, the service named "
                            f"{sorted(named)}")
        if region(last["shot"], 60, 20) == region(after["shot"], 60, 20):
            problems.append(f"the title rows did not change from {run['song']}")
    elif late and last["c0"] > late[0] + SLACK:
        problems.append(f"{run['song']} still shown at {last['c0']}, due at {due}, "
                        f"two ticks later at {late[0]}")
result(changes >= 2, f"the panel followed the station through {changes} song changes")
result(not problems, "each song changes between ends_at + 42 s and two ticks later, to the song "
       f"the service named ({'; '.join(problems[:3])})")

# The time-left row: blank right after a change until a tick has drawn it, then the seconds from
# the clock of one of the program's last ticks to ends_at + 42 s, never rising within a song.
values, wrong = [], []
for run in runs:
    due, previous = run.get("due"), None
    if due is None:
        continue
    for i in range(run["first"], run["last"] + 1):
        s = samples[i]
        y, skip, rows, px = COUNTDOWN
        shown = region(s["shot"], y + skip, rows)
        if not any(shown):
            if len([c for c in ticks if samples[run["first"]]["c1"] < c < s["c0"]]) >= 2:
                wrong.append(f"blank at {s['c0']}")
            continue
        # A tick may still be on its way to the screen: the last three before the screenshot
        # and any during it.
        recent = [c for c in ticks if c <= s["c0"]][-3:] + [c for c in ticks
                                                            if s["c0"] < c <= s["c1"]]
        order = sorted({max(0, due - c) for c in recent}, key=lambda v: (v != previous, v))
        match = next((v for v in order if same(shown, render(duration(v), px, rows, skip))), None)
        if match is None:
            wrong.append(f"none of {order} at {s['c0']}")
        elif previous is not None and match > previous:
            wrong.append(f"{match} after {previous}")
        else:
            if match != previous:
                values.append(match)
            previous = match
result(not wrong, f"the time left is the seconds to ends_at + 42 s at the last tick ({wrong[:3]})")
result(len(values) >= 4, f"the time left changed from tick to tick ({values})")
