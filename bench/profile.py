#!/usr/bin/env python3
"""Where playing costs: the player next to a bare page (bare_page: a window and a web view playing
the same stream, the engine's defaults) and a bare libcurl loop (curl_floor --every 750: the
player's requests, a new handle, connection and full handshake each, every 750 ms), in one run.

1. Profile (PROFILE_SECONDS, after a warm-up): the player and the bare page play at once, both
   with bench/wake_count preloaded (their first thread's wake-ups by what woke it and by what the
   loop ran); `perf record -g` samples the player's own process (all its threads) when perf is
   there. Prints the wake-ups a second by reason and by source, and perf's top libraries and
   functions.
2. Side by side (SECONDS): the player, the bare page and the request loop, nothing preloaded.
   CPU seconds a minute of each tree, of each process and of each thread (by name), wake-ups a
   second of each thread (voluntary context switches), PSS of each tree at the end.
3. The sound server (SOUND_SECONDS each, SOUND_ROUNDS rounds): pulseaudio's CPU while the
   player plays alone, then while the bare page plays alone, then with nothing playing.
4. Minimised against shown (SECONDS each half): two players at once, one minimised (xdotool
   windowminimize) and one shown, then the other way round; the trees' CPU in each state.

BENCH_PREVIOUS=<another build's ormelund-radio> runs that build beside this one in every part
(its figures marked "previous build"): before and after in the same run.

The figures of the issue's table are stored for bench/table.py as "6-profile".
"""

import atexit
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

SECONDS = float(os.environ.get("BENCH_PROFILE_SECONDS", "60"))
PROFILE_SECONDS = float(os.environ.get("BENCH_PROFILE_PERF_SECONDS", "40"))
SOUND_SECONDS = float(os.environ.get("BENCH_SOUND_SECONDS", "40"))
SOUND_ROUNDS = int(os.environ.get("BENCH_SOUND_ROUNDS", "3"))
WARM_UP = 10
TOP = 12
# Which parts run (all four by default): profile side sound hidden.
PHASES = os.environ.get("BENCH_PROFILE_PHASES", "profile side sound hidden").split()


def players():
    """The player builds measured: this build's ("player") and, with BENCH_PREVIOUS naming
    another build's program, that one ("previous") beside it in every part."""
    builds = {"player": [os.environ.get("BENCH_PLAYER") or benchlib.program("ormelund-radio")]}
    if os.environ.get("BENCH_PREVIOUS"):
        builds["previous"] = [os.environ["BENCH_PREVIOUS"]]
    return builds


# Where each player's window stands (units), so that no two of them cover each other: a window
# under another would draw less (nothing at all while fully covered).
PLACES = [(0, 0), (0, 260), (800, 0), (800, 260)]
Placed = tempfile.TemporaryDirectory()


# A session bus for each place: the player is one per session (a second one started on the same
# bus hands over to the first and ends), so players side by side each have a bus of their own.
Buses = {}


def bus(slot):
    if slot not in Buses:
        out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                              "--print-pid=1"], check=True, capture_output=True,
                             text=True).stdout.split()
        Buses[slot] = (out[0], int(out[1]))
    return Buses[slot][0]


@atexit.register
def end_buses():
    for _, pid in Buses.values():
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass


def placed(slot, env=None):
    """An environment in which the player's window opens at PLACES[slot]: a config folder of
    its own whose preferences hold that position, and a session bus of its own."""
    folder = os.path.join(Placed.name, str(slot))
    os.makedirs(os.path.join(folder, "qmr", "Ormelund-Radio"), exist_ok=True)
    x, y = PLACES[slot % len(PLACES)]
    with open(os.path.join(folder, "qmr", "Ormelund-Radio", "preferences.json"), "w") as f:
        f.write(f'{{"WindowX": {x}, "WindowY": {y}}}\n')
    return dict(env or os.environ, XDG_CONFIG_HOME=folder, DBUS_SESSION_BUS_ADDRESS=bus(slot))


def bare_page():
    return [benchlib.program("bare_page"), benchlib.STREAM_URL]


def curl_loop(rounds):
    return [benchlib.program("curl_floor"), "--every", "750", "localhost:8443",
            os.path.join(benchlib.STATE, "ca.pem"), str(rounds)]


def threads(pids):
    """{(process name, thread name): [CPU seconds, voluntary switches]} over the processes."""
    found = {}
    for pid in pids:
        process = benchlib.process_name(pid)
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open(f"/proc/{pid}/task/{tid}/comm") as f:
                    name = f.read().strip()
                switches = benchlib.status_field(f"/proc/{pid}/task/{tid}/status",
                                                 "voluntary_ctxt_switches")
            except OSError:
                continue
            cpu = (int(fields[11]) + int(fields[12])) / benchlib.CLOCK_TICKS
            if tid == str(pid):
                name = "(main thread)"
            key = (process, re.sub(r"\d+$", "#", name))
            entry = found.setdefault((pid, tid), [key, 0.0, 0])
            entry[1] += cpu
            entry[2] += switches
    return found


def thread_rates(first, last, span):
    """Per (process, thread name): CPU s/min and wake-ups a second between two samples; threads
    that began meanwhile count from zero, those that ended are left out."""
    rates = {}
    for ident, (key, cpu, switches) in last.items():
        before = first.get(ident, [key, 0.0, 0])
        rate = rates.setdefault(key, [0.0, 0.0, 0])
        rate[0] += (cpu - before[1]) * 60 / span
        rate[1] += (switches - before[2]) / span
        rate[2] += 1
    return rates


def windows_of(pid):
    out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                          "--name", ".*"], capture_output=True, text=True).stdout
    return out.split()


def minimise(pid):
    for window in windows_of(pid):
        subprocess.run(["xdotool", "windowminimize", window], check=False)


def show(pid, windows):
    for window in windows:
        subprocess.run(["wmctrl", "-i", "-a", str(int(window))], check=False)


def runtime_seconds(pid):
    """CPU time of all threads of a process by the scheduler's account (nanoseconds)."""
    total = 0.0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            total += benchlib.thread_runtime_seconds(pid, tid)
        except OSError:
            pass
    return total


def sound_server():
    """The pid of this environment's PulseAudio (the one whose runtime folder is ours)."""
    ours = os.environ.get("XDG_RUNTIME_DIR", "")
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or benchlib.process_name(int(entry)) != "pulseaudio":
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if f"XDG_RUNTIME_DIR={ours}".encode() in environ:
            return int(entry)
    return None


def wake_counts(prefix, pid):
    """The wake counter's file of one process: (seconds, wake-ups, reasons, sources)."""
    path = f"{prefix}.{pid}"
    if not os.path.exists(path):
        return None
    window, wakeups, reasons, sources = 0.0, 0, {}, {}
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t") if "\t" in line else line.split()
            if parts[0] == "window":
                window = float(parts[1])
            elif parts[0] == "wakeups":
                wakeups = int(parts[1])
            elif parts[0] == "reason":
                reasons[parts[1]] = int(parts[2])
            elif parts[0] == "source":
                sources[parts[1]] = (int(parts[2]), int(parts[3]))
    return window, wakeups, reasons, sources


def resolve(labels, programs):
    """Names of the program's own functions ("ormelund-radio+0x..." -> its symbol)."""
    names = {}
    for program in programs:
        base = os.path.basename(program)
        wanted = sorted({label.split("+", 1)[1] for label in labels
                         if label.startswith(base + "+0x")})
        if not wanted or not shutil.which("addr2line"):
            continue
        out = subprocess.run(["addr2line", "-f", "-C", "-e", program] + wanted,
                             capture_output=True, text=True).stdout.splitlines()
        for offset, symbol in zip(wanted, out[0::2]):
            names[f"{base}+{offset}"] = f"{symbol} ({base})"
    return names


def print_wakes(name, counts, programs):
    window, wakeups, reasons, sources = counts
    names = resolve(sources, programs)
    print(f"  {name}: first thread {wakeups / window:.1f} wake-ups/s over {window:.0f} s")
    print("    by what woke it (a second):")
    for label, count in sorted(reasons.items(), key=lambda item: -item[1]):
        print(f"      {count / window:6.2f}  {label}")
    print("    by what the loop ran in them (wake-ups a second in which it ran; dispatches):")
    for label, (wakes, dispatches) in sorted(sources.items(), key=lambda item: -item[1][0]):
        print(f"      {wakes / window:6.2f}  {dispatches / window:6.2f}  {names.get(label, label)}")


def perf_top(data):
    """perf's top libraries and functions (self time), and the program's own functions with
    what they call (children)."""
    lines = []
    for title, options in (("by library, self", ["--no-children", "--sort", "dso"]),
                           ("by function, self", ["--no-children", "--sort", "dso,sym"]),
                           ("by function with what it calls",
                            ["--children", "--sort", "sym"])):
        out = subprocess.run(["perf", "report", "-i", data, *options, "-g", "none", "--stdio",
                              "--percent-limit", "0.5"], capture_output=True, text=True).stdout
        rows = [line.strip() for line in out.splitlines()
                if line.strip() and not line.startswith("#")]
        lines.append((title, rows[:2 * TOP]))
    return lines


def profile_phase(workdir):
    prefix = os.path.join(workdir, "wake")
    env = dict(os.environ, LD_PRELOAD=benchlib.program("libwake_count.so"),
               WAKE_COUNT_FILE=prefix, WAKE_COUNT_FROM=str(WARM_UP),
               WAKE_COUNT_FOR=str(PROFILE_SECONDS))
    running = {name: benchlib.start(command, env=placed(slot, env))
               for slot, (name, command) in enumerate(players().items())}
    running["bare page"] = benchlib.start(bare_page(), env=env)
    perf_data = {name: os.path.join(workdir, f"perf-{name}.data") for name in players()}
    try:
        time.sleep(WARM_UP)
        recorders = []
        if shutil.which("perf"):
            recorders = [benchlib.start(["perf", "record", "-q", "--call-graph", "dwarf,8192",
                                         "-F", "499", "-o", data, "-p", str(running[name].pid),
                                         "--", "sleep", str(PROFILE_SECONDS)])
                         for name, data in perf_data.items()]
        time.sleep(PROFILE_SECONDS + 2)
        for recorder in recorders:
            recorder.wait(timeout=120)
    finally:
        for process in running.values():
            benchlib.stop(process)
    print("== Profile")
    # Each process's labels are resolved in its own program: two builds share the file's name.
    programs = {name: command[0] for name, command in players().items()}
    programs["bare page"] = benchlib.program("bare_page")
    wakes = {}
    for name, process in running.items():
        counts = wake_counts(prefix, process.pid)
        if counts:
            wakes[name] = counts[1] / counts[0]
            print_wakes(name, counts, [programs[name]])
    for name, data in perf_data.items():
        if not os.path.exists(data):
            continue
        print(f"  perf record of the {name}'s process over {PROFILE_SECONDS:.0f} s:")
        for key, rows in perf_top(data):
            print(f"    {key}:")
            for row in rows:
                print(f"      {row}")
    return wakes


def side_by_side():
    rounds = int((WARM_UP + SECONDS + 30) / 0.75)
    running = {name: benchlib.start(command, env=placed(slot))
               for slot, (name, command) in enumerate(players().items())}
    running["bare page"] = benchlib.start(bare_page())
    running["request loop"] = benchlib.start(curl_loop(rounds))
    try:
        time.sleep(WARM_UP)
        for name, process in running.items():
            if process.poll() is not None:
                sys.exit(f"bench: {name} ended early")
        trees = {name: benchlib.tree(p.pid) for name, p in running.items()}
        first_cpu = {name: benchlib.tree_cpu_seconds(pids) for name, pids in trees.items()}
        first_threads = {name: threads(pids) for name, pids in trees.items()}
        start = time.monotonic()
        time.sleep(SECONDS)
        span = time.monotonic() - start
        result = {}
        for name, process in running.items():
            pids = benchlib.tree(process.pid)
            last = benchlib.tree_cpu_seconds(pids)
            per = {pid: (seconds - first_cpu[name].get(pid, 0.0)) * 60 / span
                   for pid, seconds in last.items()}
            result[name] = {"cpu": sum(per.values()), "own": per.get(process.pid, 0.0),
                            "pss": benchlib.memory(pids)["pss"],
                            "threads": thread_rates(first_threads[name], threads(pids), span),
                            "gui_wakes": None}
            gui = [rate for key, rate in result[name]["threads"].items()
                   if key[0] == benchlib.process_name(process.pid) and key[1] == "(main thread)"]
            if gui:
                result[name]["gui_wakes"] = gui[0][1]
        return result
    finally:
        for process in running.values():
            benchlib.stop(process)


def sound_phase():
    """The sound server's CPU a minute while each program plays alone (and with nothing
    playing), in SOUND_ROUNDS rounds taking turns, so that the machine's changing load falls on
    each alike; medians of the rounds."""
    server = sound_server()
    if not server:
        print("bench: no sound server of this environment found", file=sys.stderr)
        return {}
    cpu = {}
    for _ in range(SOUND_ROUNDS):
        for name, command in [*players().items(), ("bare page", bare_page()), ("nothing", None)]:
            process = benchlib.start(command) if command else None
            try:
                time.sleep(WARM_UP)
                first = runtime_seconds(server)
                start = time.monotonic()
                time.sleep(SOUND_SECONDS)
                used = (runtime_seconds(server) - first) * 60 / (time.monotonic() - start)
                cpu.setdefault(name, []).append(used)
            finally:
                if process:
                    benchlib.stop(process)
            time.sleep(2)
    print("  sound server's CPU (s/min) by round: " +
          ", ".join(f"{name} {[round(v, 2) for v in values]}" for name, values in cpu.items()))
    return {name: benchlib.median(values) for name, values in cpu.items()}


def minimised_phase(command):
    players = [benchlib.start(command, env=placed(0)), benchlib.start(command, env=placed(1))]
    try:
        time.sleep(WARM_UP)
        windows = [windows_of(p.pid) for p in players]
        for _ in range(20):
            if all(windows):
                break
            time.sleep(1)
            windows = [windows_of(p.pid) for p in players]
        if not all(windows):
            states = ["running" if p.poll() is None else f"ended ({p.returncode})" for p in players]
            print(f"bench: the players' windows were not found ({', '.join(states)})",
                  file=sys.stderr)
            return None
        cpu = {"minimised": {}, "shown": {}}
        for hidden in (0, 1):
            minimise(players[hidden].pid)
            show(players[1 - hidden].pid, windows[1 - hidden])
            time.sleep(3)
            trees = [benchlib.tree(p.pid) for p in players]
            first = [benchlib.tree_cpu_seconds(t) for t in trees]
            start = time.monotonic()
            time.sleep(SECONDS / 2)
            span = time.monotonic() - start
            for index, process in enumerate(players):
                state = cpu["minimised" if index == hidden else "shown"]
                for pid, seconds in benchlib.tree_cpu_seconds(benchlib.tree(process.pid)).items():
                    name = benchlib.process_name(pid)
                    if pid == process.pid:
                        name = "(program) " + name
                    used = (seconds - first[index].get(pid, 0.0)) * 60 / span / 2
                    state[name] = state.get(name, 0.0) + used
            show(players[hidden].pid, windows[hidden])
        return cpu
    finally:
        for process in players:
            benchlib.stop(process)


def labelled(name, figure):
    return figure if name == "player" else f"{figure} [previous build]"


def side_rows(measured):
    b, c = measured["bare page"], measured["request loop"]
    print("== Side by side")
    for name, r in measured.items():
        print(f"  {name}: tree {r['cpu']:.2f} s/min, own process {r['own']:.2f} s/min, "
              f"PSS {r['pss']:.0f} MiB")
        for (process, thread), (cpu, wake, count) in sorted(r["threads"].items(),
                                                            key=lambda item: -item[1][0]):
            if cpu >= 0.005 or wake >= 0.5:
                many = f" (x{count})" if count > 1 else ""
                print(f"    {process} / {thread}{many}: {cpu:.3f} s/min, {wake:.1f} wake-ups/s")
    own_goal = b["own"] + 1.2 * c["own"]
    rows = []
    for name in players():
        p = measured[name]
        rows += [
            {"bench": "profile", "figure": labelled(name, "Playing, CPU of the tree (s/min)"),
             "player": f"{p['cpu']:.2f}", "floor": f"{b['cpu']:.2f} (bare page)",
             "ratio": p["cpu"] / b["cpu"], "goal": "<= 1.0x bare page (stretch 0.9x)",
             "met": p["cpu"] <= b["cpu"]},
            {"bench": "profile",
             "figure": labelled(name, "Playing, CPU of the program's own process (s/min)"),
             "player": f"{p['own']:.2f}",
             "floor": f"bare page {b['own']:.2f} + request loop {c['own']:.2f}",
             "ratio": p["own"] / (b["own"] + c["own"]) if b["own"] + c["own"] else None,
             "goal": f"<= page + 1.2x loop ({own_goal:.2f})", "met": p["own"] <= own_goal},
            {"bench": "profile",
             "figure": labelled(name, "Playing, wake-ups of the GUI thread (a second)"),
             "player": f"{p['gui_wakes']:.1f}" if p["gui_wakes"] is not None else "?",
             "floor": f"{b['gui_wakes']:.1f} (bare page)" if b["gui_wakes"] is not None else "?",
             "ratio": None, "goal": "<= 8",
             "met": p["gui_wakes"] is not None and p["gui_wakes"] <= 8},
            {"bench": "profile", "figure": labelled(name, "Playing, PSS of the tree (MiB)"),
             "player": f"{p['pss']:.0f}", "floor": f"{b['pss']:.0f} (bare page)",
             "ratio": p["pss"] / b["pss"], "goal": "<= 0.7x bare page",
             "met": p["pss"] <= 0.7 * b["pss"]},
        ]
    return rows


def main():
    benchlib.enter_environment()
    with tempfile.TemporaryDirectory() as workdir, benchlib.Station(SONG_LENGTHS=36000):
        wakes = profile_phase(workdir) if "profile" in PHASES else {}
        measured = side_by_side() if "side" in PHASES else None
        sound = sound_phase() if "sound" in PHASES else {}
        hidden = ({name: minimised_phase(command) for name, command in players().items()}
                  if "hidden" in PHASES else {})
    rows = []
    if measured:
        rows += side_rows(measured)
    for name in players():
        if name in wakes:
            rows.append({"bench": "profile",
                         "figure": labelled(name, "Playing, wake-ups of the GUI thread (a "
                                                  "second; counted by wake_count)"),
                         "player": f"{wakes[name]:.1f}",
                         "floor": f"{wakes.get('bare page', 0):.1f} (bare page)", "ratio": None,
                         "goal": "report", "met": None})
        if sound:
            rows.append({"bench": "profile",
                         "figure": labelled(name, f"Sound server's CPU, each alone "
                                                  f"({SOUND_SECONDS:.0f} s; s/min)"),
                         "player": f"{sound[name]:.2f}",
                         "floor": f"{sound['bare page']:.2f} (bare page; nothing playing "
                                  f"{sound['nothing']:.2f})",
                         "ratio": sound[name] / sound["bare page"] if sound["bare page"] else None,
                         "goal": "<= 1.2x bare page",
                         "met": sound[name] <= 1.2 * sound["bare page"]})
        if hidden.get(name):
            cpu = hidden[name]
            low, high = (sum(cpu[state].values()) for state in ("minimised", "shown"))
            print(f"  {name}, minimised against shown, by process (s/min): " + ", ".join(
                f"{process} {cpu['minimised'][process]:.2f} / "
                f"{cpu['shown'].get(process, 0.0):.2f}" for process in sorted(cpu["minimised"])))
            rows.append({"bench": "profile",
                         "figure": labelled(name, "CPU of the tree minimised vs shown (s/min)"),
                         "player": f"{low:.2f}", "floor": f"{high:.2f} (shown)",
                         "ratio": low / high, "goal": "<= 0.8x shown", "met": low <= 0.8 * high})
    benchlib.report(rows, "6-profile")


if __name__ == "__main__":
    main()
