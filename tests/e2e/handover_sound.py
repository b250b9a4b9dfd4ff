#!/usr/bin/env python3
"""What a listener heard across a moment of a null-sink recording (raw s16le, stereo, 44.1 kHz)
of the local station's arpeggio (STATION_SOUND=arpeggio): the longest quiet run around it, and
how far the sound after it jumped against the sound before it.

Usage: handover_sound.py RECORDING SECONDS
  SECONDS: the moment (where one stream's sound gave way to another's), as an offset into the
  recording.
Prints "quiet_ms=N jump_ms=J": N the longest run of 10 ms windows whose RMS is below 0.001
(-60 dBFS) within 5 s on each side; J how much of the stream the sound after the moment replays
(positive: heard twice) or leaves out (negative), in 10 ms steps, or "none" when it could not be
told (a join of the station's pieces near the moment breaks the arpeggio's cycle).

The arpeggio's cycle repeats every 8 s, so a stretch heard on one side of the moment is heard
again about 8 s (one cycle) away on the other side, shifted by the jump. Stretches are compared by
their notes: for each 10 ms window, the energy at the pitches the arpeggio plays.
"""

import math
import sys
from array import array

RATE = 44100
DECIMATE = 4  # the notes lie below 1 kHz: 11 kHz is enough to tell them apart
WINDOW = RATE // DECIMATE // 100  # 10 ms
QUIET = 0.001
CYCLE = 800  # windows: 8 s
NOTES = [174.61, 196.0, 220.0, 246.94, 261.63, 293.66, 329.63, 349.23, 392.0, 440.0, 523.25]
STRETCH = 150  # windows compared: 1.5 s
GAP = 50  # windows left out on each side of the moment (the hand-over, and the moment's error)
SAME = 0.9  # correlation of the note energies from which two stretches are the same sound


def note_energies(window):
    out = []
    for freq in NOTES:
        coeff = 2 * math.cos(2 * math.pi * freq * DECIMATE / RATE)
        s1 = s2 = 0.0
        for v in window:
            s1, s2 = v + coeff * s1 - s2, s1
        out.append(math.sqrt(max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2)))
    return out


def correlation(a, b):
    n = len(a)
    ma, mb = sum(a) / n, sum(b) / n
    da = [x - ma for x in a]
    db = [y - mb for y in b]
    va = sum(x * x for x in da)
    vb = sum(y * y for y in db)
    if va == 0 or vb == 0:
        return 0.0
    return sum(x * y for x, y in zip(da, db)) / math.sqrt(va * vb)


def best_match(features, stretch_at, search_from, search_to):
    """Where in [search_from, search_to) the stretch at stretch_at is heard best: (start, score)."""
    stretch = [x for f in features[stretch_at:stretch_at + STRETCH] for x in f]
    best_at, best = None, -1.0
    for at in range(max(0, search_from), min(search_to, len(features) - STRETCH)):
        score = correlation(stretch, [x for f in features[at:at + STRETCH] for x in f])
        if score > best:
            best_at, best = at, score
    return best_at, best


def folded(lag):
    """A lag between a stretch and where it is heard again, as the jump (one cycle taken off)."""
    jump = lag % CYCLE
    return jump - CYCLE if jump > CYCLE // 2 else jump


def main():
    path, moment = sys.argv[1], float(sys.argv[2])
    span = CYCLE / 100 + 2.5  # seconds on each side: a cycle, a stretch, the gap
    start = max(0, int((moment - span) * RATE))
    with open(path, "rb") as f:
        f.seek(start * 4)
        raw = array("h")
        raw.frombytes(f.read(int(2 * span * RATE) * 4))
    step = 2 * DECIMATE
    mono = [(raw[i] + raw[i + 1]) / 65536.0 for i in range(0, len(raw) - 1, step)]
    windows = [mono[i:i + WINDOW] for i in range(0, len(mono) - WINDOW + 1, WINDOW)]
    at = int((moment - start / RATE) * 100)  # the moment, in windows
    levels = [math.sqrt(sum(v * v for v in w) / WINDOW) for w in windows[at - 500:at + 500]]
    longest = run = 0
    for level in levels:
        run = run + 1 if level < QUIET else 0
        longest = max(longest, run)
    features = [note_energies(w) for w in windows]
    # The last stretch before the moment, looked for a cycle later (after it); and the first
    # stretch after it, looked for a cycle earlier (before it).
    jumps = []
    before = at - GAP - STRETCH
    found, score = best_match(features, before, at + GAP, at + GAP + CYCLE + STRETCH)
    if found is not None and score >= SAME:
        jumps.append((score, folded(found - before)))
    after = at + GAP
    found, score = best_match(features, after, at - GAP - CYCLE - STRETCH, at - GAP - STRETCH + 1)
    if found is not None and score >= SAME:
        jumps.append((score, folded(after - found)))
    # Both name the jump alike: the new sound at time t is the stream's sound of t - jump.
    jump = "none" if not jumps else str(max(jumps)[1] * 10)
    print(f"quiet_ms={longest * 10} jump_ms={jump}")


if __name__ == "__main__":
    main()
