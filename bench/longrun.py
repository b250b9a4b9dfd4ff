#!/usr/bin/env python3
"""Hours of play: whether the player's memory stays flat while it plays all day.

The real player against the local station (songs of the playlist's own lengths, so that the
song changes and the panel redraws as a listener's does), for DURATION: every minute the
memory of the whole process tree (the player, the web engine's network and web processes and
the sandbox's helpers; PSS, USS and anonymous pages from /proc/PID/smaps_rollup) and the tree's
CPU seconds so far. Prints one row a minute, then the least-squares slope of PSS, USS, the tree's
distinct resident pages and each process's anonymous pages in MiB an hour (goal: flat, under 1 MiB
an hour) over the samples after the first ten minutes (the engine's caches fill in the first
minutes), and over all of them.

Usage: python3 bench/longrun.py [--minutes N] [--bare] [--beside NAME=VAR=VALUE[,VAR=VALUE]]...
  (N: 120 by default, BENCH_LONGRUN_MINUTES as well)
With --bare, bare_page (a web view whose page holds the audio element alone) plays in place of the
player: the web engine's own share of a slope. Each --beside starts one more of them, side by side
with the same station, with those variables in its environment (Malloc=1: the engine's allocator
hands every request to the C library's), so that a setting's slope is seen beside the plain one's
under the same load; each is sampled and summed up on its own.
"""

import argparse
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

SETTLE_MINUTES = 10  # left out of the settled slope


def slope_per_hour(points):
    """Least-squares slope of (minutes, MiB) points, in MiB an hour; None with fewer than two."""
    if len(points) < 2:
        return None
    n = len(points)
    mean_x = sum(x for x, _ in points) / n
    mean_y = sum(y for _, y in points) / n
    spread = sum((x - mean_x) ** 2 for x, _ in points)
    if spread == 0:
        return None
    return sum((x - mean_x) * (y - mean_y) for x, y in points) / spread * 60


# The CPU seconds each process of each tree had when last seen ({tree's pid: {pid: seconds}}): a
# process that ended (the web engine's, when the player renews it) keeps counting in the total.
cpu_seen = {}


def sample(pid, start):
    pids = benchlib.tree(pid)
    seen = cpu_seen.setdefault(pid, {})
    seen.update(benchlib.tree_cpu_seconds(pids))
    memory = benchlib.memory(pids)
    # Each process's own figures, read once: a read walks the process's whole page map.
    each = {p: benchlib.memory([p]) for p in pids}
    return {"minute": (time.monotonic() - start) / 60, "pss": memory["pss"],
            "uss": memory["uss"], "distinct": memory["distinct"],
            "cpu": sum(seen.values()),
            "own": benchlib.cpu_seconds(pid),
            "processes": " ".join(f"{benchlib.process_name(p)}:{each[p]['pss']:.0f}" for p in pids),
            "anon": {f"{benchlib.process_name(p)}[{p}]": each[p]["anon"] for p in pids}}


def main():
    parser = argparse.ArgumentParser(description="memory and CPU of the player over hours")
    parser.add_argument("--minutes", type=float,
                        default=float(os.environ.get("BENCH_LONGRUN_MINUTES", "120")))
    parser.add_argument("--bare", action="store_true",
                        help="bare_page (a web view with an audio element alone) in place of the "
                             "player: the engine's own share of a slope")
    parser.add_argument("--bare-option", action="append", default=[],
                        help="an option for bare_page (--reload-every=900, ...); repeatable")
    parser.add_argument("--beside", action="append", default=[], metavar="NAME=VAR=VALUE,...",
                        help="one more of them side by side, with these variables in its "
                             "environment; repeatable")
    args = parser.parse_args()
    runs = {"plain": {}}
    for text in args.beside:
        name, _, settings = text.partition("=")
        runs[name] = dict(item.split("=", 1) for item in settings.split(",") if "=" in item)
    benchlib.enter_environment()
    bare = f" (bare page{''.join(' ' + o for o in args.bare_option)})" if args.bare else ""
    print(f"bench: longrun{bare}, {args.minutes:g} min, "
          f"machine {benchlib.machine()}", flush=True)
    command = ([benchlib.program("bare_page"), *args.bare_option, benchlib.STREAM_URL]
               if args.bare else [benchlib.program("ormelund-radio")])
    samples = {name: [] for name in runs}
    with benchlib.Station():
        players = {name: benchlib.start(command, env=dict(os.environ, **extra))
                   for name, extra in runs.items()}
        try:
            start = time.monotonic()
            print("| Run | Minute | PSS (MiB) | USS (MiB) | Anonymous (MiB) | Distinct (MiB) | "
                  "CPU tree (s) | CPU program (s) | PSS by process (MiB) | Load |", flush=True)
            print("|---|---|---|---|---|---|---|---|---|---|", flush=True)
            for minute in range(1, int(args.minutes) + 1):
                time.sleep(max(0.0, start + minute * 60 - time.monotonic()))
                with open("/proc/loadavg") as f:
                    load = f.read().split()[0]
                for name, player in players.items():
                    if player.poll() is not None:
                        sys.exit(f"bench: {name} ended early (status {player.returncode})")
                    row = sample(player.pid, start)
                    samples[name].append(row)
                    print(f"| {name} | {minute} | {row['pss']:.1f} | {row['uss']:.1f} | "
                          f"{sum(row['anon'].values()):.1f} | {row['distinct']:.1f} | "
                          f"{row['cpu']:.1f} | "
                          f"{row['own']:.1f} | {row['processes']} | {load} |", flush=True)
        finally:
            for player in players.values():
                benchlib.stop(player)
    for name, rows in samples.items():
        if len(runs) > 1:
            print(f"{name} ({', '.join(f'{k}={v}' for k, v in runs[name].items()) or 'as is'}):")
        summarise(rows)


def summarise(samples):
    if not samples:
        return
    settled = [s for s in samples if s["minute"] >= SETTLE_MINUTES] or samples
    minutes = samples[-1]["minute"]
    cpu_rate = samples[-1]["cpu"] / minutes if minutes else 0.0
    # PSS and USS move when other programs map the same libraries (a page shared with them is
    # no longer private, and its share is split further); the distinct pages do not.
    for key, label in (("pss", "PSS"), ("uss", "USS"), ("distinct", "distinct resident pages")):
        every = slope_per_hour([(s["minute"], s[key]) for s in samples])
        after = slope_per_hour([(s["minute"], s[key]) for s in settled])
        text = "n/a" if after is None else f"{after:+.2f}"
        whole = "n/a" if every is None else f"{every:+.2f}"
        print(f"{label}: first {samples[0][key]:.1f} MiB, last {samples[-1][key]:.1f} MiB, "
              f"slope {text} MiB/h from minute {settled[0]['minute']:.0f} on "
              f"({len(settled)} samples), {whole} MiB/h over all {len(samples)} "
              f"(goal: under 1 MiB/h)", flush=True)
    # Each process's anonymous pages: which of them grows (a process that came or went in the
    # meantime has fewer samples).
    for name in sorted({name for s in samples for name in s["anon"]}):
        points = [(s["minute"], s["anon"][name]) for s in settled if name in s["anon"]]
        rate = slope_per_hour(points)
        if rate is not None:
            print(f"anonymous pages of {name}: first {points[0][1]:.1f} MiB, last "
                  f"{points[-1][1]:.1f} MiB, slope {rate:+.2f} MiB/h from minute "
                  f"{points[0][0]:.0f} on", flush=True)
    print(f"CPU: {cpu_rate:.2f} s per minute (process tree, over {minutes:.0f} min)", flush=True)


if __name__ == "__main__":
    main()
