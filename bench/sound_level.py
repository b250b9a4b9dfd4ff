#!/usr/bin/env python3
"""How loud two builds of the player play the station: both play the stream at the same time,
each into a null sink of its own, so that both levels are taken over the same stretch of the
stream. Prints each level (RMS in dBFS, both channels, over the same SECONDS of both recordings,
from the moment both players sound) and their difference. Used to show that an engine setting changes nothing a listener hears.

Usage: python3 bench/sound_level.py BEFORE_PLAYER AFTER_PLAYER   (BENCH_SOUND_SECONDS, 20)
"""

import array
import math
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

SECONDS = float(os.environ.get("BENCH_SOUND_SECONDS", "20"))
RATE, CHANNELS, FRAME = 44100, 2, 4  # what parec records: s16le stereo


def rms_dbfs(raw):
    samples = array.array("h", raw)
    if not samples:
        return float("-inf")
    mean_square = sum(s * s for s in samples) / len(samples)
    return 10 * math.log10(mean_square / 32768 ** 2) if mean_square else float("-inf")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    players = {"before": os.path.abspath(sys.argv[1]), "after": os.path.abspath(sys.argv[2])}
    benchlib.enter_environment()
    work = os.environ.get("XDG_RUNTIME_DIR", "/tmp")
    recorders, running, recording_since = {}, {}, {}
    with benchlib.Station():
        try:
            for name in players:
                subprocess.run(["pactl", "load-module", "module-null-sink", f"sink_name={name}"],
                               check=True, stdout=subprocess.DEVNULL)
                recorders[name] = subprocess.Popen(
                    ["parec", "-d", f"{name}.monitor", "--format=s16le", f"--rate={RATE}",
                     f"--channels={CHANNELS}", "--raw"],
                    stdout=open(os.path.join(work, f"{name}.raw"), "wb"))
                recording_since[name] = time.monotonic()
            for name, player in players.items():
                running[name] = benchlib.start([player], env=dict(os.environ, PULSE_SINK=name))
            # Both must sound before the stretch that is compared begins.
            def sounding():
                for name in players:
                    with open(os.path.join(work, f"{name}.raw"), "rb") as f:
                        f.seek(max(0, os.path.getsize(f.name) - RATE * FRAME // 2))
                        if rms_dbfs(f.read()) < -60:
                            return False
                return True
            if not benchlib.wait_until(sounding, 60, 0.5):
                sys.exit("bench: the players did not both sound within 60 s")
            compared_since = time.monotonic()
            time.sleep(SECONDS + 1)
        finally:
            for process in running.values():
                benchlib.stop(process)
            for process in recorders.values():
                benchlib.stop(process)
    levels = {}
    for name in players:
        with open(os.path.join(work, f"{name}.raw"), "rb") as f:
            raw = f.read()
        # The same stretch of time in both recordings: the sink's monitor records at its clock's
        # pace from the recorder's start, sound or silence.
        first = int((compared_since - recording_since[name]) * RATE) * FRAME
        levels[name] = rms_dbfs(raw[first:first + int(SECONDS * RATE) * FRAME])
    print(f"Sound level over {SECONDS:.0f} s of the stream, both players at once")
    print("| Player | RMS (dBFS) |")
    print("|---|---|")
    for name, player in players.items():
        print(f"| {name}: {player} | {levels[name]:.2f} |")
    print(f"difference (after - before): {levels['after'] - levels['before']:+.2f} dB")


if __name__ == "__main__":
    main()
