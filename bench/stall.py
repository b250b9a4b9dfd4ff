#!/usr/bin/env python3
"""How long the GUI thread is kept busy at a time, per poll tick, with a normal and with a hanging
service: the longest stretch in which the window could not answer (drawing included), median and
maximum over the ticks.

stall_driver runs the real start-up and main loop (window, player page, poll timer) and wraps
the main loop's poll function; every stretch between two polls is put down to the tick under way.
The station runs with TIME_SCALE=20 SONG_LENGTHS=90 (a song change every 4.5 s, so some ticks
also fetch and draw a song); for the hanging service its "hang" fault is on for both resources:
every request is read and never answered, until the client's 5 s time-out.

Beside the figures of this build, the same driver built against an earlier design of the program
(BENCH_PREVIOUS: the path of its stall_driver) gives that design's figures, measured in the same
run. Goal: the longest stretch stays under one frame (16 ms), with either service. A stretch's
wall time also holds the moments in which the machine ran other work instead of the thread
(preemption on a busy machine); the thread's own CPU time in the same stretch is reported beside
it.

Settings: BENCH_STALL_TICKS (400, normal service), BENCH_STALL_HANG_TICKS (400; each tick of
the hanging service takes 5.75 s, so 400 of them take about 40 minutes), BENCH_PREVIOUS.
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

TICKS = int(os.environ.get("BENCH_STALL_TICKS", "400"))
HANG_TICKS = int(os.environ.get("BENCH_STALL_HANG_TICKS", "400"))
PREVIOUS = os.environ.get("BENCH_PREVIOUS", "")
FRAME_MS = 16


def run(drivers, ticks):
    """Runs the drivers side by side for ticks + 1 ticks; the per-tick figures of each, the first
    (cold) tick left out."""
    running = [subprocess.Popen([d, str(ticks + 1)], stdout=subprocess.PIPE, text=True)
               for d in drivers]
    results = []
    for process in running:
        out, _ = process.communicate()
        rows = [tuple(float(v) for v in line.split("\t")) for line in out.splitlines()]
        results.append(rows[1:])
    return results


def figures(rows):
    longest = [r[1] for r in rows]
    cpu = [r[3] for r in rows]
    return {"n": len(rows), "median": benchlib.median(longest), "max": max(longest),
            "cpu_median": benchlib.median(cpu), "cpu_max": max(cpu),
            "seconds": rows[-1][0] - rows[0][0]}


def main():
    benchlib.enter_environment()
    drivers = [benchlib.program("stall_driver")]
    if PREVIOUS:
        drivers.append(PREVIOUS)
    results = {}
    with benchlib.Station(TIME_SCALE=20, SONG_LENGTHS=90, STREAM_LEAD=42) as station:
        # The normal service in turns, one design after the other, each alone on the machine.
        results["normal"] = [run([d], TICKS)[0] for d in drivers]
        # The hanging service side by side: the threads mostly wait, and it takes long.
        station.run("fault", "hang")
        results["hang"] = run(drivers, HANG_TICKS)
        station.run("fault", "normal")

    rows = []
    for service, label in (("normal", "a normal service"), ("hang", "a hanging service")):
        current = figures(results[service][0])
        previous = figures(results[service][1]) if PREVIOUS else None
        shown = lambda f: f"{f['median']:.2f} / {f['max']:.2f}"
        shown_cpu = lambda f: f"{f['cpu_median']:.2f} / {f['cpu_max']:.2f}"
        rows.append({
            "bench": "stall",
            "figure": f"GUI thread's longest block per tick, {label} "
                      f"(ms, median / max, n={current['n']})",
            "player": shown(current),
            "floor": f"previous design {shown(previous)}" if previous else "",
            "ratio": current["max"] / previous["max"] if previous else None,
            "goal": f"max < {FRAME_MS} ms", "met": current["max"] < FRAME_MS})
        rows.append({
            "bench": "stall",
            "figure": f"  the thread's own CPU time in that block, {label} (ms, median / max)",
            "player": shown_cpu(current),
            "floor": f"previous design {shown_cpu(previous)}" if previous else "",
            "ratio": None, "goal": "report", "met": None})
        print(f"  {label}: {current['n']} ticks in {current['seconds']:.0f} s"
              + (f"; previous design {previous['n']} ticks in {previous['seconds']:.0f} s"
                 if previous else ""))
    benchlib.report(rows, "6-stall")


if __name__ == "__main__":
    main()
