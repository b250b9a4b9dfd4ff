#!/usr/bin/env python3
"""Which engine settings make a page that only plays audio cheaper: bare_page with its default
settings, with the hardware-acceleration policy "never", and with "never" plus one candidate
setting each, all playing the stream at once. Each round: a fresh start of every variant, a
warm-up, then SECONDS of CPU (utime + stime of every process of the tree) and at the end the
tree's PSS. Prints the median over ROUNDS of each figure and its ratio to "never" alone (what the
candidate adds to it) and to the default. Not part of run-all's table: it chose the settings of
platform/webview.cpp and is kept to measure them again.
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

# name: (bare_page options, extra environment)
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
}


def main():
    benchlib.enter_environment()
    names = [name for name in VARIANTS if not os.environ.get("BENCH_VARIANTS")
             or name in os.environ["BENCH_VARIANTS"].split(",")]
    cpu = {name: [] for name in names}
    pss = {name: [] for name in names}
    with benchlib.Station(SONG_LENGTHS=36000):
        for _ in range(ROUNDS):
            running = {}
            for name in names:
                options, extra = VARIANTS[name]
                running[name] = benchlib.start(
                    [benchlib.program("bare_page"), *options, benchlib.STREAM_URL],
                    env=dict(os.environ, **extra))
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
                    pss[name].append(benchlib.memory(benchlib.tree(process.pid))["pss"])
            finally:
                for process in running.values():
                    benchlib.stop(process)
    base = {"cpu": benchlib.median(cpu["default"]), "pss": benchlib.median(pss["default"])}
    never = {"cpu": benchlib.median(cpu.get("never", cpu["default"])),
             "pss": benchlib.median(pss.get("never", pss["default"]))}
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


if __name__ == "__main__":
    main()
