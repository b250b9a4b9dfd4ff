#!/usr/bin/env python3
"""Which engine settings make a page that only plays audio cheaper: bare_page with its default
settings, with the hardware-acceleration policy "never", and with "never" plus one candidate
setting each, and the player itself as it is and with one candidate each, all playing the stream
at once. Each round: a fresh start of every variant, a warm-up, then SECONDS of CPU (utime + stime
of every process of the tree) and at the end the tree's PSS, in all and by process. Prints the
median over ROUNDS of each figure and its ratio to "never" alone (what the candidate adds to it)
and to the default (the bare page with the engine's defaults: the floor the player's memory is
judged against). BENCH_VARIANTS (names, comma-separated) picks some. Not part of run-all's table:
it chose the settings of toolkit/webview.cpp and is kept to measure them again.

With BENCH_PAIRS=1 the variants play two at a time instead: each beside a bare page with the
engine's defaults of its own, in turns within each round (the order rotating), and the PSS ratio
of each pair is taken; a PSS depends on how many processes map the same libraries, so this is the
ratio of one player beside one bare page, as playing.py measures it. BENCH_PLAYER_BEFORE names
another build of the player, run as the variant "player before" (the same station and CA file).
"""

import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

SECONDS = float(os.environ.get("BENCH_PLAY_SECONDS", "40"))
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
WARM_UP = 10

# name: (bare_page options, extra environment); a first option "player" runs the player in place
# of bare_page.
VARIANTS = {
    "default": ([], {}),
    "never": (["--hw-never"], {}),
    "never + cache document-viewer": (["--hw-never", "--cache=document-viewer"], {}),
    "never + memory limit 100 MB": (["--hw-never", "--memory-limit=100"], {}),
    "never + webgl off": (["--hw-never", "--off=enable-webgl"], {}),
    "never + webaudio off": (["--hw-never", "--off=enable-webaudio"], {}),
    "never + mediasource off": (["--hw-never", "--off=enable-mediasource"], {}),
    "never + media-stream off": (["--hw-never", "--off=enable-media-stream"], {}),
    "never + JSC_useJIT=0": (["--hw-never"], {"JSC_useJIT": "0"}),
    "never + no painting threads": (["--hw-never"], {"WEBKIT_SKIA_CPU_PAINTING_THREADS": "0"}),
    "never + GStreamer on malloc": (["--hw-never"], {"WEBKIT_GST_DISABLE_FAST_MALLOC": "1"}),
    "never + no memory-pressure monitor": (["--hw-never"],
                                           {"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR": "1"}),
    "never + playbin3": (["--hw-never"], {"WEBKIT_GST_USE_PLAYBIN3": "1"}),
    "never + Malloc=1": (["--hw-never"], {"Malloc": "1"}),
    "never + no DMA-BUF renderer": (["--hw-never"], {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}),
    "never + no compositing mode": (["--hw-never"], {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}),
    "player": (["player"], {}),
    "player + Malloc=1": (["player"], {"Malloc": "1"}),
    "player + no DMA-BUF renderer": (["player"], {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}),
    "player + no compositing mode": (["player"], {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}),
    "player + Skia CPU rendering": (["player"], {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"}),
    "player + 2 malloc arenas": (["player"], {"MALLOC_ARENA_MAX": "2"}),
}


if os.environ.get("BENCH_PLAYER_BEFORE"):
    VARIANTS["player before"] = (["player=" + os.environ["BENCH_PLAYER_BEFORE"]], {})


def command(options):
    if options[:1] == ["player"]:
        return [benchlib.program("ormelund-radio"), *options[1:]]
    if options[:1] and options[0].startswith("player="):
        return [options[0][len("player="):], *options[1:]]
    return [benchlib.program("bare_page"), *options, benchlib.STREAM_URL]


def measure(running):
    """CPU seconds a minute and, at the end, PSS of each program's tree (in all and by process),
    for programs started just now."""
    time.sleep(WARM_UP)
    first = {n: benchlib.tree_cpu_seconds(benchlib.tree(p.pid)) for n, p in running.items()}
    start = time.monotonic()
    time.sleep(SECONDS)
    last = {n: benchlib.tree_cpu_seconds(benchlib.tree(p.pid)) for n, p in running.items()}
    span = time.monotonic() - start
    result = {}
    for name, process in running.items():
        if process.poll() is not None:
            sys.exit(f"bench: {name} ended early")
        pids = benchlib.tree(process.pid)
        by_name = {}
        for pid in pids:
            label = benchlib.process_name(pid)
            by_name[label] = by_name.get(label, 0.0) + benchlib.memory([pid])["pss"]
        memory = benchlib.memory(pids)
        result[name] = {"cpu": sum(s - first[name].get(pid, 0.0)
                                   for pid, s in last[name].items()) * 60 / span,
                        "pss": memory["pss"], "uss": memory["uss"], "split": by_name}
    return result


def pairs(names):
    """Each variant beside a default bare page of its own, in turns; prints the PSS ratios."""
    others = [name for name in names if name != "default"]
    ratios = {name: [] for name in others}
    private = {name: [] for name in others}  # USS ratios: what no other process shares
    split = {name: [] for name in others}
    with benchlib.Station(SONG_LENGTHS=36000):
        for number in range(ROUNDS):
            for name in others[number % len(others):] + others[:number % len(others)]:
                running = {}
                try:
                    for each in ("default", name):
                        options, extra = VARIANTS[each]
                        running[each] = benchlib.start(command(options),
                                                       env=dict(os.environ, **extra))
                    result = measure(running)
                finally:
                    for process in running.values():
                        benchlib.stop(process)
                ratios[name].append(result[name]["pss"] / result["default"]["pss"])
                private[name].append(result[name]["uss"] / result["default"]["uss"])
                split[name].append((result[name], result["default"]))
    print(f"Median of {ROUNDS} rounds of {SECONDS:.0f} s, each variant beside a bare page with "
          "the engine's defaults")
    print("| Variant | PSS / bare page beside it | range | PSS (MiB) | bare page (MiB) | "
          "USS / bare page | USS (MiB) | CPU (s/min) |")
    print("|---|---|---|---|---|---|---|---|")
    for name in others:
        r = ratios[name]
        print(f"| {name} | {benchlib.median(r):.3f} | {min(r):.3f}-{max(r):.3f} | "
              f"{benchlib.median([v['pss'] for v, _ in split[name]]):.1f} | "
              f"{benchlib.median([b['pss'] for _, b in split[name]]):.1f} | "
              f"{benchlib.median(private[name]):.3f} | "
              f"{benchlib.median([v['uss'] for v, _ in split[name]]):.1f} | "
              f"{benchlib.median([v['cpu'] for v, _ in split[name]]):.2f} |")
    for name in others:
        labels = sorted({label for v, _ in split[name] for label in v["split"]})
        print(f"  {name}: ratios {[round(v, 3) for v in ratios[name]]}; PSS by process (MiB): "
              + ", ".join(f"{label} {benchlib.median([v['split'].get(label, 0.0) for v, _ in split[name]]):.1f}"
                          for label in labels))


def main():
    benchlib.enter_environment()
    names = [name for name in VARIANTS if not os.environ.get("BENCH_VARIANTS")
             or name in os.environ["BENCH_VARIANTS"].split(",")]
    if os.environ.get("BENCH_PAIRS") == "1":
        pairs(names)
        return
    cpu = {name: [] for name in names}
    pss = {name: [] for name in names}
    split = {name: [] for name in names}  # each round's PSS by process name
    with benchlib.Station(SONG_LENGTHS=36000):
        for _ in range(ROUNDS):
            running = {}
            for name in names:
                options, extra = VARIANTS[name]
                running[name] = benchlib.start(command(options), env=dict(os.environ, **extra))
            try:
                time.sleep(WARM_UP)
                first = {n: benchlib.tree_cpu_seconds(benchlib.tree(p.pid))
                         for n, p in running.items()}
                start = time.monotonic()
                time.sleep(SECONDS)
                last = {n: benchlib.tree_cpu_seconds(benchlib.tree(p.pid))
                        for n, p in running.items()}
                span = time.monotonic() - start
                for name, process in running.items():
                    if process.poll() is not None:
                        sys.exit(f"bench: {name} ended early")
                    cpu[name].append(sum(s - first[name].get(pid, 0.0)
                                         for pid, s in last[name].items()) * 60 / span)
                    pids = benchlib.tree(process.pid)
                    pss[name].append(benchlib.memory(pids)["pss"])
                    by_name = {}
                    for pid in pids:
                        label = benchlib.process_name(pid)
                        by_name[label] = by_name.get(label, 0.0) + benchlib.memory([pid])["pss"]
                    split[name].append(by_name)
            finally:
                for process in running.values():
                    benchlib.stop(process)
    first = names[0]
    base = {"cpu": benchlib.median(cpu.get("default", cpu[first])),
            "pss": benchlib.median(pss.get("default", pss[first]))}
    never = {"cpu": benchlib.median(cpu.get("never", cpu.get("default", cpu[first]))),
             "pss": benchlib.median(pss.get("never", pss.get("default", pss[first])))}
    print(f"Median of {ROUNDS} rounds of {SECONDS:.0f} s, all variants at once")
    print("| Variant | CPU (s/min) | / default | / never | PSS (MiB) | / default | / never |")
    print("|---|---|---|---|---|---|---|")
    for name in names:
        c, p = benchlib.median(cpu[name]), benchlib.median(pss[name])
        print(f"| {name} | {c:.2f} | {c / base['cpu']:.2f} | {c / never['cpu']:.2f} | "
              f"{p:.0f} | {p / base['pss']:.2f} | {p / never['pss']:.2f} |")
    for name in names:
        print(f"  {name}: CPU {[round(v, 2) for v in cpu[name]]}, "
              f"PSS {[round(v) for v in pss[name]]}")
        labels = sorted({label for by_name in split[name] for label in by_name})
        print("    PSS by process (MiB): " + ", ".join(
            f"{label} {benchlib.median([b.get(label, 0.0) for b in split[name]]):.1f}"
            for label in labels))


if __name__ == "__main__":
    main()
