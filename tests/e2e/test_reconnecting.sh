#!/usr/bin/env bash
# End-to-end: the title bar's note says "reconnecting…" while the sound is gone and the player
# brings it back. The real program plays the local station; its stream source is stopped (an
# outage) and started again while a screen reader (AT-SPI, pyatspi) and screenshots watch the
# title bar and a recording of the null sink hears the sound. Checked at 96 and 192 DPI (the
# desktop's Xft.dpi): before the outage no note; once the sound has stopped (the engine plays out
# what it holds, about 2 s, first), after 3 s of silence and within 5 s a label named
# "reconnecting…" for screen readers and the note's grey letters in the title bar, right of the
# title and nowhere else (the screenshots go to <build>/pictures); once the stream is back, the
# label gone within 1 s of the sound and the title bar as it was before, pixel for pixel. Then: a
# listener's pause
# through an outage shows no note; and with the sleep timer armed an outage shows both notes,
# "reconnecting… · stops in …", and the stop's note alone once the sound is back.
# Usage: bash test_reconnecting.sh <program> <source dir> <build dir>, inside tools/test-env.sh
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || e2e_fail "python3-pyatspi is installed"
# An audio of steady loudness: its quietest 20 ms are far above silence.
STATION_SOUND=arpeggio e2e_station_start || e2e_fail "the station starts"
station() { bash "$e2e_src/tools/station/station.sh" --dir "$e2e_station" "$@" >/dev/null; }
recording=$e2e_work/sink.raw
e2e_record_start "$recording"
unset NO_AT_BRIDGE

# note appear|gone|absent SECONDS|show: the screen reader's look at the program's labels, every
# tenth of a second, from now on:
#   appear        prints the seconds until a label whose name starts with "reconnecting…" shows
#                 (30 s at most), that name, and the seconds until the recording first held
#                 silence (20 ms of it) after the call;
#   gone          prints the seconds until no such label shows, and those until the recording
#                 first held sound (20 ms above silence) after the call (30 s at most);
#   absent N      true when no such label showed in N seconds;
#   show          prints the names of the labels right of the title, one a line.
note() {
  PYTHONPATH="$e2e_src/tests/e2e" timeout 60 /usr/bin/python3 - "$recording" "$@" \
    2>>"$e2e_work/reader.log" <<'PY'
import array, math, os, sys, time
import pyatspi
from atspi_tree import find

recording, mode = sys.argv[1], sys.argv[2]
NOTE = "reconnecting\u2026"
started = time.time()


def app():
    return find(pyatspi.Registry.getDesktop(0),
                lambda n: n.getRoleName() == "application" and n.name == "ormelund-radio", 1)


def labels():
    found = app()
    names = []
    def collect(node, depth=0):
        if node is None or depth > 20:
            return
        try:
            if node.getRoleName() == "label" and node.name:
                names.append(node.name)
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:
            return
        for child in children:
            collect(child, depth + 1)
    collect(found)
    return names


def reconnecting():
    return [name for name in labels() if name.startswith(NOTE)]


class Ear:
    """The wall-clock time the recording first held sound (or silence) after the Ear was made."""
    WINDOW = 882 * 4

    def __init__(self, sound):
        self.sound = sound
        self.at = os.path.getsize(recording) // 4 * 4
        self.heard = None

    def listen(self):
        if self.heard is not None:
            return
        size = os.path.getsize(recording) // 4 * 4
        now = time.time()
        with open(recording, "rb") as file:
            file.seek(self.at)
            data = file.read(size - self.at)
        for offset in range(0, len(data) - self.WINDOW + 1, self.WINDOW):
            samples = array.array("h", data[offset:offset + self.WINDOW])
            loud = math.sqrt(sum(x * x for x in samples) / len(samples)) / 32768 > 0.0005
            if loud == self.sound:
                self.heard = now - (len(data) - offset) / 176400
                return
        self.at += len(data) // self.WINDOW * self.WINDOW


if mode == "show":
    print("\n".join(labels()))
elif mode == "appear":
    ear = Ear(False)
    while time.time() - started < 30:
        ear.listen()
        names = reconnecting()
        if names:
            ear.listen()
            silent = "never" if ear.heard is None else f"{ear.heard - started:.2f}"
            print(f"{time.time() - started:.2f}\t{names[0]}\t{silent}")
            sys.exit(0)
        time.sleep(0.1)
    sys.exit(1)
elif mode == "gone":
    ear = Ear(True)
    gone = None
    while time.time() - started < 30 and (gone is None or ear.heard is None):
        ear.listen()
        if gone is None and not reconnecting():
            gone = time.time()
        time.sleep(0.1)
    if gone is None or ear.heard is None:
        print(f"never\t{'never' if ear.heard is None else f'{ear.heard - started:.2f}'}")
        sys.exit(1)
    print(f"{gone - started:.2f}\t{ear.heard - started:.2f}")
elif mode == "absent":
    while time.time() - started < float(sys.argv[3]):
        if reconnecting():
            sys.exit(1)
        time.sleep(0.1)
PY
}

# The title bar in two screenshots: judge BEFORE WITH DPI prints "ok"/"FAIL" lines: the note's
# grey letters are in WITH, the pixels that differ from BEFORE lie right of the title's letters
# and left of the caption buttons; judge BEFORE AFTER DPI same: the title bar is the same.
judge() {
  local dpi=$3 width height
  read -r width height < <(identify -format '%w %h' "$1")
  e2e_rgb "$1" "$e2e_work/a.rgb" && e2e_rgb "$2" "$e2e_work/b.rgb" || return 1
  /usr/bin/python3 - "$e2e_work/a.rgb" "$e2e_work/b.rgb" "$width" "$height" "$dpi" "${4:-note}" <<'PY'
import math, sys
a, b = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
width, height, dpi, mode = int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), sys.argv[6]
S = lambda units: math.floor(units * dpi / 96 + 0.5)
bar = S(25)
px = lambda data, x, y: tuple(data[(y * width + x) * 3:(y * width + x) * 3 + 3])
GREY = (0x4c, 0x4a, 0x48)  # the title label's grey as the screen holds it
changed = [(x, y) for y in range(bar) for x in range(width) if px(a, x, y) != px(b, x, y)]
if mode == "same":
    print(("ok" if not changed else "FAIL") + f"\tthe title bar as before ({changed[:3]})")
    sys.exit()
title_right = max((x for y in range(bar) for x in range(S(1), S(630)) if px(a, x, y) != GREY),
                  default=0)
strays = [(x, y) for x, y in changed if not title_right < x < S(630)]
grey = [(x, y) for x, y in changed
        if all(abs(c - 0xba) <= 8 for c in px(b, x, y))]
print(("ok" if changed and not strays else "FAIL") +
      f"\tthe note right of the title, before the buttons ({len(changed)} pixels, strays {strays[:3]})")
print(("ok" if grey else "FAIL") + f"\tthe note's grey letters ({len(grey)} pixels)")
PY
}
judged() { # judged WHAT BEFORE AFTER DPI [same]: each line of judge as a check
  local verdict what
  while IFS=$'\t' read -r verdict what; do
    check "$1: $what" [ "$verdict" = ok ]
  done < <(judge "$2" "$3" "$4" "${5:-}")
}

sounding() { e2e_sounding "$recording"; }

# outage_note DPI: the outage with its note, and the note's end with the sound.
# The title bar is all that is judged: the countdown below may change between screenshots.
outage_note() {
  local dpi=$1 took name silent gone heard
  e2e_shot "$e2e_work/before-$dpi.png" || e2e_fail "$dpi DPI: a screenshot"
  check "$dpi DPI: no note before the outage" note absent 1
  station stream-stop || e2e_fail "the stream stops"
  if IFS=$'\t' read -r took name silent < <(note appear); then
    e2e_shot "$e2e_work/reconnecting-$dpi.png"
    e2e_note "[$dpi DPI: silence after $silent s, note after $took s]"
    check "$dpi DPI: the note after 3 s of silence, within $(e2e_bound 5) s ($silent s, $took s)" \
      awk -v t="$took" -v s="$silent" -v limit="$(e2e_bound 5)" \
      'BEGIN { exit !(s != "never" && t - s >= 3 && t - s <= limit) }'
    check "$dpi DPI: the screen reader reads \"reconnecting…\" ($name)" [ "$name" = "reconnecting…" ]
    judged "$dpi DPI" "$e2e_work/before-$dpi.png" "$e2e_work/reconnecting-$dpi.png" "$dpi"
  else
    check "$dpi DPI: the note within $(e2e_bound 5) s of the outage" false
  fi
  station stream-start || e2e_fail "the stream comes back"
  if IFS=$'\t' read -r gone heard < <(note gone); then
    e2e_note "[$dpi DPI: sound after $heard s, note gone after $gone s]"
    check "$dpi DPI: the note gone within 1 s of the sound ($gone s, sound $heard s)" \
      awk -v g="$gone" -v h="$heard" 'BEGIN { exit !(g <= h + 1) }'
  else
    check "$dpi DPI: the note goes with the sound back" false
  fi
  nap 1
  e2e_shot "$e2e_work/after-$dpi.png"
  judged "$dpi DPI, after" "$e2e_work/before-$dpi.png" "$e2e_work/after-$dpi.png" "$dpi" same
}

for dpi in 96 192; do
  e2e_program_stop
  echo "Xft.dpi: $dpi" | timeout 20 xrdb -nocpp -merge || e2e_fail "the desktop's DPI is set"
  e2e_program_start || e2e_fail "$dpi DPI: the program opens its window"
  wait_until 300 sounding || e2e_fail "$dpi DPI: the program plays"
  nap 3
  outage_note "$dpi"
done
mkdir -p "$e2e_build/pictures" && cp "$e2e_work"/reconnecting-*.png "$e2e_build/pictures/"

# --- a listener's pause: nothing to bring back ----------------------------------------------------
playerctl -p ormelund_radio pause
check "the listener's pause silences the player" wait_until 50 eval '! sounding'
station stream-stop
check "paused through an outage: no note" note absent 8
station stream-start
playerctl -p ormelund_radio play
check "the listener's play brings the sound back" wait_until 150 sounding
nap 3

# --- an armed stop's note stays readable ----------------------------------------------------------
read -r x y < <(e2e_window_position)
xdotool mousemove "$((x + 400))" "$((y + 80))" click 3
PYTHONPATH="$e2e_src/tests/e2e" timeout 30 /usr/bin/python3 "$e2e_src/tests/e2e/stop_menu.py" \
  choose "Sleep timer" "15 minutes" >/dev/null 2>>"$e2e_work/reader.log" ||
  e2e_fail "the sleep timer is armed"
armed() { note show | grep -q '^stops in 1[45]:'; }
check "the sleep timer's note shows" wait_until 50 armed
station stream-stop
if IFS=$'\t' read -r _ name _ < <(note appear); then
  check "with the sleep timer armed, both notes ($name)" eval '[[ $name == "reconnecting… · stops in 1"[45]:* ]]'
else
  check "with the sleep timer armed, the reconnecting note" false
fi
station stream-start
check "the sound back, the reconnecting note goes" note gone >/dev/null
check "... and the sleep timer's note stays ($(note show | tr '\n' ' '))" armed
check "the program still runs" kill -0 "$e2e_program_pid"
xrdb -nocpp -remove 2>/dev/null
xprop -root -remove AT_SPI_BUS 2>/dev/null
