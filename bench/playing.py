#!/usr/bin/env python3
"""What playing costs: CPU seconds a minute and memory of the whole process tree (the player, the
web engine's network and web processes, and the sandbox's bwrap and xdg-dbus-proxy), next to
(a) bare_page, a window with a web view whose page holds only an audio element playing the same
stream, with the engine's default settings (the floor of this design). (Other players are not
run here; their earlier figures are quoted as history in bench/README.md.)

Both play at once, so that they share the machine's conditions, for ROUNDS rounds; each
round starts every program afresh (in a rotating order), and after a warm-up measures SECONDS:
CPU from /proc/<pid>/stat (utime + stime of every process of the tree), memory at the end (USS:
private pages; PSS; distinct resident pages of the tree, see benchlib). Figures are medians over
the rounds; ratios are medians of each round's ratio. The split by process (CPU and PSS of each
process of each tree, by its name) is printed as well.
"""

import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

SECONDS = float(os.environ.get("BENCH_PLAY_SECONDS", "60"))
ROUNDS = int(os.environ.get("BENCH_PLAY_ROUNDS", "5"))
WARM_UP = 10


def main():
    benchlib.enter_environment()
    commands = {"player": [benchlib.program("ormelund-radio")],
                "bare page": [benchlib.program("bare_page"), benchlib.STREAM_URL]}
    envs = {}
    names = list(commands)
    rounds = []
    with benchlib.Station(SONG_LENGTHS=36000):
        for number in range(ROUNDS):
            order = names[number % len(names):] + names[:number % len(names)]
            rounds.append(play_round(commands, envs, order))
    summarise(rounds, names)


def play_round(commands, envs, order):
    """One round: every program started, warmed up and measured at once."""
    running = {}
    try:
        for name in order:
            running[name] = benchlib.start(commands[name], env=envs.get(name))
        time.sleep(WARM_UP)
        for name, process in running.items():
            if process.poll() is not None:
                sys.exit(f"bench: {name} ended early")
        first = {name: benchlib.tree_cpu_seconds(benchlib.tree(p.pid))
                 for name, p in running.items()}
        start = time.monotonic()
        time.sleep(SECONDS)
        last = {name: benchlib.tree_cpu_seconds(benchlib.tree(p.pid))
                for name, p in running.items()}
        span = time.monotonic() - start
        result = {}
        for name, process in running.items():
            pids = benchlib.tree(process.pid)
            per_cpu = {pid: (seconds - first[name].get(pid, 0.0)) * 60 / span
                       for pid, seconds in last[name].items()}
            split = {}
            for pid in pids:
                label = benchlib.process_name(pid)
                if pid == process.pid:
                    label = "(program) " + label
                cpu, pss = split.get(label, (0.0, 0.0))
                split[label] = (cpu + per_cpu.get(pid, 0.0),
                                pss + benchlib.memory([pid])["pss"])
            result[name] = {"cpu": sum(per_cpu.values()), "own": per_cpu.get(process.pid, 0.0),
                            "memory": benchlib.memory(pids), "split": split}
        return result
    finally:
        for process in running.values():
            benchlib.stop(process)


def summarise(rounds, names):
    med = benchlib.median
    player, bare = "player", "bare page"

    def figure(get):
        return {name: med([get(r[name]) for r in rounds]) for name in names}

    def ratio(get):
        return med([get(r[player]) / get(r[bare]) for r in rounds if get(r[bare])])

    def floor_text(values, digits):
        return f"{values[bare]:.{digits}f}"

    rows = []
    cpu = figure(lambda r: r["cpu"])
    rows.append({"bench": "playing",
                 "figure": f"Playing, CPU (s per minute, process tree; median of {len(rounds)})",
                 "player": f"{cpu[player]:.2f}", "floor": floor_text(cpu, 2),
                 "ratio": ratio(lambda r: r["cpu"]), "goal": "<= 0.9x bare page",
                 "met": ratio(lambda r: r["cpu"]) <= 0.9})
    own = figure(lambda r: r["own"])
    rows.append({"bench": "playing", "figure": "Playing, CPU of the program's own process "
                                               "(s per minute; the engine's processes left out)",
                 "player": f"{own[player]:.2f}", "floor": floor_text(own, 2),
                 "ratio": own[player] / own[bare] if own[bare] else None, "goal": "report",
                 "met": None})
    for key, label in (("pss", "PSS"), ("uss", "USS"), ("distinct", "distinct resident pages")):
        values = figure(lambda r: r["memory"][key])
        share = ratio(lambda r: r["memory"][key])
        goal = "<= 0.7x bare page" if key == "pss" else "report"
        rows.append({"bench": "playing",
                     "figure": f"Playing, memory: {label} (MiB, process tree)",
                     "player": f"{values[player]:.0f}", "floor": floor_text(values, 0),
                     "ratio": share, "goal": goal, "met": share <= 0.7 if key == "pss" else None})
    benchlib.report(rows, "3-playing")

    print(f"  By process (median of {len(rounds)} rounds; CPU s/min, PSS MiB):")
    print("  | Tree | Process | CPU | PSS |")
    print("  |---|---|---|---|")
    for name in names:
        labels = sorted({label for r in rounds for label in r[name]["split"]})
        for label in labels:
            cpu_value = med([r[name]["split"].get(label, (0.0, 0.0))[0] for r in rounds])
            pss_value = med([r[name]["split"].get(label, (0.0, 0.0))[1] for r in rounds])
            print(f"  | {name} | {label} | {cpu_value:.2f} | {pss_value:.1f} |")
    for name in names:
        print(f"  {name}: CPU {[round(r[name]['cpu'], 2) for r in rounds]}, "
              f"PSS {[round(r[name]['memory']['pss']) for r in rounds]}")


if __name__ == "__main__":
    main()
