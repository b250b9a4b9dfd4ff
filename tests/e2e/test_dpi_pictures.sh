#!/usr/bin/env bash
# End-to-end: the real program's window at 96, 110, 120, 144, 192 and 288 DPI (the desktop's
# Xft.dpi) is the 96 DPI picture at that scale. The local station plays a song whose artist,
# title and album run past the panel's edge. One screenshot per DPI, taken once the countdown
# shows, must show: the window S(730) x S(195) pixels, where S(v) = v x DPI / 96 rounded, halves
# away from zero; the title bar whole from its scaled left edge to the right edge, without a seam,
# its label grey with the title text centred in it, the caption buttons exactly their glyphs at
# the scale; the frame lines, the logo filling its scaled box, the web view's page scaled to its
# box; and in the panel every text (heading, labels, colons, artist, title, album, countdown) in
# its point size at its scaled place, within one pixel, with nothing else drawn and no two texts'
# ink touching. The X server is the test's own, large enough for the 288 DPI window.
# Usage: bash test_dpi_pictures.sh <program> <source dir> <build dir>
E2E_X_SERVERS=("Xvfb -screen 0 2400x1000x24 -dpi 96 -nolisten tcp -noreset")
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

e2e_x_use 1 || e2e_fail "openbox runs on an X server of 2400 x 1000 pixels"
# One song for the whole test: the countdown always counts down to the same end.
SONG_LENGTHS=1800 e2e_station_start || e2e_fail "the station starts"
curl -s -X POST "$e2e_control/_control?fault=long-texts&only=song" >/dev/null ||
  e2e_fail "the station names songs with long texts"

# Judges one screenshot; prints one "ok"/"FAIL" line per rule. The title text's height measured
# at 96 DPI is kept in measured.json for the other DPI settings.
cat >"$e2e_work/judge.py" <<'EOF'
import json, math, os, subprocess, sys

work, dpi, shot, faces, logo, c0, c1, ends_at = sys.argv[1:9]
dpi, c0, c1, ends_at = float(dpi), int(c0), int(c1), int(ends_at)
DELAY = 42  # the program's StreamDelay

def S(units):  # units -> pixels, halves away from zero (every value here is positive)
    return math.floor(units * dpi / 96 + 0.5)

def F(points):  # a font's pixel height at the DPI
    return math.floor(points * dpi / 72 + 0.5)

W, H = S(730), S(195)
data = open(shot, "rb").read()
results = []
def rule(ok, what):
    results.append((bool(ok), what))

def px(x, y):
    i = (y * W + x) * 3
    return tuple(data[i:i + 3])

def box(x0, y0, x1, y1):  # pixels from x0, y0 up to x1, y1, without them
    return [(x, y) for y in range(y0, y1) for x in range(x0, x1)]

def first(bad):
    return ", ".join(f"{p} {px(*p)}" for p in bad[:3])

GREY, DARK, BLACK, WHITE = (76, 74, 72), (33, 33, 33), (0, 0, 0), (255, 255, 255)
TITLE_TEXT = (234, 234, 234)

def between(p, a, b):  # every channel between those of two colours: text smoothed onto grey
    return all(min(u, v) - 1 <= c <= max(u, v) + 1 for c, u, v in zip(p, a, b))

if len(data) != W * H * 3:
    print(f"FAIL\tthe window is {W} x {H} pixels ({len(data) // 3} pixels)")
    sys.exit(0)
rule(True, f"the window is {W} x {H} pixels")

# --- the title bar ---------------------------------------------------------------------------
bar = S(25)
label = box(S(1), 0, S(630), bar)
rule(all(px(0, y) == DARK for y in range(H)) and all(px(x, y) == DARK for x in range(S(1))
                                                      for y in range(H)),
     "the columns left of the title bar are the window's dark background")
seams = [(x, y) for x in range(S(1), W) for y in range(bar) if px(x, y) in (DARK, BLACK)]
rule(not seams, f"no seam in the title bar ({first(seams)})")
off_label = [p for p in label if not between(px(*p), GREY, TITLE_TEXT)]
rule(not off_label, f"the title label is grey with its text ({first(off_label)})")

def caption(x0, glyph, background):  # the button's picture: each 96 DPI glyph pixel scaled
    width = S(x0 + 46) - S(x0)
    white = {(x, y) for gx, gy in glyph for y in range(S(gy), S(gy + 1))
             for x in range(S(gx), S(gx + 1))}
    return [(S(x0) + x, y) for x in range(width) for y in range(bar)
            if px(S(x0) + x, y) != (WHITE if (x, y) in white else background)]
cross = [(18 + k, 8 + k) for k in range(10)] + [(27 - k, 8 + k) for k in range(10)]
dash = [(18 + k, 13) for k in range(10)]
bad = caption(630, dash, GREY)
rule(not bad, f"the minimise button at rest: its dash scaled, crisp ({first(bad)})")
bad = caption(684, cross, GREY)
rule(not bad, f"the close button at rest: its cross scaled, crisp ({first(bad)})")
bad = [p for p in box(S(676), 0, S(684), bar) if px(*p) != GREY]
rule(not bad, f"the gap between the buttons is grey ({first(bad)})")

ink = [p for p in label if px(*p) != GREY]
measured_file = f"{work}/measured.json"
measured = json.load(open(measured_file)) if os.path.exists(measured_file) else {}
if ink:
    left, top = min(x for x, _ in ink), min(y for _, y in ink)
    right, bottom = max(x for x, _ in ink), max(y for _, y in ink)
    rule(left > S(1) and right < S(630) and abs(top - (bar - 1 - bottom)) <= S(2),
         f"the title text stands in the label, centred in its height (rows {top} to {bottom})")
    height = bottom - top + 1
    if dpi == 96:
        measured["title_height"] = height
    expected = measured.get("title_height", 0) * dpi / 96
    # (hinting rounds the small text's heights: a tenth either way)
    rule(abs(height - expected) <= max(2, expected * 0.15),
         f"the title text is {height} pixels high, the 96 DPI height scaled ({expected:.1f})")
else:
    rule(False, "the title bar shows its title text")
    rule(False, "the title text scales")

# --- the frame, the logo and the web view ----------------------------------------------------
for what, area in [("left", box(S(1), S(25), S(2), H)), ("right", box(S(729), S(25), W, H)),
                   ("bottom", box(S(1), S(194), S(729), H))]:
    bad = [p for p in area if px(*p) != GREY]
    rule(not bad, f"the frame's {what} line is grey ({first(bad)})")
bad = [p for p in box(S(2), S(25), S(6), S(194)) + box(S(166), S(25), S(170), S(194))
       + box(S(6), S(25), S(166), S(30)) + box(S(6), S(190), S(166), S(194))
       if px(*p) != DARK]
rule(not bad, f"the background shows around the logo, up to its scaled box ({first(bad)})")

lw, lh = S(166) - S(6), S(190) - S(30)
reference = subprocess.run(["convert", logo, "-resize", f"{lw}x{lh}!", "-depth", "8", "rgb:-"],
                           capture_output=True, check=True).stdout
total = 0
for y in range(lh):
    for x in range(lw):
        i = (y * lw + x) * 3
        total += sum(abs(a - b) for a, b in zip(px(S(6) + x, S(30) + y), reference[i:i + 3]))
mean = total / (lw * lh * 3)
rule(mean < 6, f"the logo fills its {lw} x {lh} box (mean difference {mean:.2f} from the "
     "artwork resized to it)")

page_rows = range(S(156), S(194))
bad = [(x, y) for y in page_rows for x in (S(166), S(170) - 1, S(728)) if px(x, y) != DARK]
bad += [(x, y) for y in page_rows for x in (S(170), S(728) - 1) if px(x, y) == DARK]
rule(not bad, f"the web view fills its scaled box ({first(bad)})")
# The page's player is 550 CSS pixels wide; the page is zoomed with the DPI.
player = [(x, y) for x, y in box(S(170), S(156), S(728), S(194)) if px(x, y) not in (BLACK, DARK)]
width = max(x for x, _ in player) - min(x for x, _ in player) + 1 if player else 0
rule(abs(width - 550 * dpi / 96) <= max(3, 550 * dpi / 96 * 0.01),
     f"the page's player is {width} pixels wide: 550 CSS pixels at the DPI's zoom")
json.dump(measured, open(measured_file, "w"))

# --- the panel -------------------------------------------------------------------------------
record = json.load(open(f"{work}/song.json", encoding="utf-8"))
song = {"artist": record["artist"]["name"], "title": record["title"], "album": record["album"]}
PX, PY = S(170), S(26)  # the panel's place in the window
PR, PB = S(729), S(154)  # its right edge, and the web view's top, which covers its last rows

renders = {}
def render(text, points):
    """The text as the program draws it, on black: {(x, y): colour} of its cell's ink."""
    key = (text, points)
    if key not in renders:
        color = "#616c87" if text == "now playing..." else "#7c86a0"
        cell = f"{work}/cell.png"
        subprocess.run(["pango-view", "-q", "--backend=cairo", "--margin=0",
                        "--background=#000000", f"--foreground={color}",
                        f"--font={faces} {F(points)}px", f"--text={text}", "-o", cell], check=True)
        size = subprocess.run(["identify", "-format", "%w %h", cell], capture_output=True,
                              check=True, text=True).stdout.split()
        w, h = int(size[0]), int(size[1])
        raw = subprocess.run(["convert", cell, "-depth", "8", "rgb:-"], capture_output=True,
                             check=True).stdout
        renders[key] = {(x, y): tuple(raw[(y * w + x) * 3:(y * w + x) * 3 + 3])
                        for y in range(h) for x in range(w)
                        if raw[(y * w + x) * 3:(y * w + x) * 3 + 3] != b"\0\0\0"}
    return renders[key]

def placed(text, points, x, y, dx=0, dy=0):
    """Its ink on the screen with the cell at panel x, y (units), moved by dx, dy pixels."""
    ox, oy = PX + S(x) + dx, PY + S(y) + dy
    return {(ox + cx, oy + cy): c for (cx, cy), c in render(text, points).items()
            if PX <= ox + cx < PR and PY <= oy + cy < PB}

def mismatches(ink):
    return sum(1 for p, c in ink.items() if max(abs(a - b) for a, b in zip(px(*p), c)) > 48)

def find(text, points, x, y):
    """The offset within one pixel at which the screen shows the text, or None."""
    for dx, dy in [(0, 0)] + [(a, b) for a in (-1, 0, 1) for b in (-1, 0, 1) if a or b]:
        ink = placed(text, points, x, y, dx, dy)
        if ink and not mismatches(ink):
            return (dx, dy), ink
    return None, {}

texts = [("now playing...", 11, 15, 5), ("Artist", 14, 15, 25), (":", 14, 95, 25),
         (song["artist"], 14, 105, 25), ("Title", 12, 15, 60), (":", 12, 95, 60),
         (song["title"], 12, 105, 60), ("Album", 12, 15, 80), (":", 12, 95, 80),
         (song["album"], 12, 105, 80), ("Time Left", 12, 15, 100), (":", 12, 95, 101)]
found = []
for text, points, x, y in texts:
    offset, ink = find(text, points, x, y)
    rule(offset is not None, f"'{text[:24]}' in {F(points)} pixels at its scaled place "
         f"({PX + S(x)}, {PY + S(y)}), within one pixel (found at offset {offset})")
    found.append((text, ink))

# The countdown: the seconds from the service's clock to the song's end + 42 s, at the last tick
# before the screenshot.
# (a tick of a slow program may have read the clock a few seconds before the shot)
low, high = max(0, ends_at + DELAY - c1), max(0, ends_at + DELAY - c0 + 5)
countdown = None
for v in range(low, high + 1):
    text = f"{v // 60:02d} : {v % 60:02d}"
    offset, ink = find(text, 12, 105, 101)
    if offset is not None:
        countdown = (text, ink)
        break
rule(countdown is not None, f"the countdown, one of {low}..{high} s, at its scaled place "
     f"({PX + S(105)}, {PY + S(101)}), within one pixel ({countdown and countdown[0]})")
if countdown:
    found.append(countdown)

owner, meeting = {}, set()
for i, (text, ink) in enumerate(found):
    for (x, y) in ink:
        for n in [(x + a, y + b) for a in (-1, 0, 1) for b in (-1, 0, 1)]:
            if n in owner and owner[n] != i:
                meeting.add((found[owner[n]][0][:16], text[:16]))
    for p in ink:
        owner[p] = i
rule(not meeting, f"no two texts' ink overlaps or touches ({sorted(meeting)[:3]})")
stray = [p for p in box(PX, PY, PR, PB) if p not in owner and max(px(*p)) > 48]
rule(not stray, f"the panel is black wherever it holds no text ({first(stray)})")
# (and so the comparisons above saw them cut at the panel's edge)
long_values = all(PX + S(105) + max(x for x, _ in render(text, points)) >= PR
                  for text, points, _, _ in texts[3:10:3])
rule(long_values, "the artist, title and album run past the panel's right edge")

for ok, what in results:
    print(f"{'ok' if ok else 'FAIL'}\t{dpi:g} DPI: {what}")
EOF

judged=0
for dpi in 96 110 120 144 192 288; do
  echo "Xft.dpi: $dpi" | timeout 20 xrdb -nocpp -merge
  if ! e2e_program_start; then
    check "the program opens its window at $dpi DPI" false
    continue
  fi
  shot=$e2e_work/window-$dpi.png
  # The countdown's row, and the web view's page (black), where the window shows them.
  # The page's first and last columns, where the window's background must not show.
  read -r countdown page page_left page_right < <(python3 -c "
import math, sys
S = lambda u: math.floor(u * $dpi / 96 + 0.5)
print(f'{S(559) - S(105)}x{S(119) - S(103)}+{S(170) + S(105)}+{S(26) + S(103)}',
      f'{S(728) - S(170)}x{S(194) - S(156)}+{S(170)}+{S(156)}',
      f'1x{S(194) - S(156)}+{S(170)}+{S(156)}', f'1x{S(194) - S(156)}+{S(728) - 1}+{S(156)}')")
  # no_background GEOMETRY: no pixel of the shot there has the window's background colour
  no_background() {
    [ "$(convert "$shot" -crop "$1" +repage -fill white +opaque '#212121' \
      -format '%[fx:minima]' info: 2>/dev/null)" = 1 ]
  }
  # A shot may catch the row between a song's redraw and the next tick; the countdown's place is
  # judged on up to three shots that showed it, and holds when one of them shows it right.
  for attempt in 1 2 3; do
    # The song as the service gives it to the program, and the station's clock around the shot,
    # which must show the countdown and the page filling its box in two shots in a row (the tick
    # that reads the first song draws the countdown a moment before the panel's redraw, which
    # erases it until the next tick).
    shown=0
    for _ in {1..60}; do
      curl -s --cacert "$e2e_work/station/ca.pem" -o "$e2e_work/song.json" \
        https://localhost:8443/station/ormelund-radio/current_song
      state0=$(curl -s "$e2e_control/_control")
      e2e_shot "$shot"
      state1=$(curl -s "$e2e_control/_control")
      if [ "$(convert "$shot" -crop "$countdown" -format '%[fx:maxima]' info: 2>/dev/null)" != 0 ] &&
        [ "$(convert "$shot" -crop "$page" -format '%[fx:minima]' info: 2>/dev/null)" = 0 ] &&
        no_background "$page_left" && no_background "$page_right"; then
        shown=$((shown + 1))
        [ "$shown" -ge 2 ] && break
      else
        shown=0
      fi
      nap 0.5
    done
    # Once, in a run with a core kept busy, the engine drew the page's controls without the page's
    # background for the whole wait: such a window is started afresh rather than judged.
    if [ "$shown" -lt 2 ] && [ "$attempt" -lt 3 ]; then
      echo "$dpi DPI: the window did not settle in 60 shots, the program started again" >&2
      e2e_note "$dpi DPI started again"
      e2e_program_stop
      e2e_program_start || break
      continue
    fi
    python3 - "$state0" "$state1" "$e2e_work/song.json" >"$e2e_work/times" <<'EOF'
import json, sys
from datetime import datetime
def clock(text):
    return int(datetime.strptime(text[:19], "%Y-%m-%d %H:%M:%S").timestamp())
s0, s1 = json.loads(sys.argv[1]), json.loads(sys.argv[2])
song = json.load(open(sys.argv[3], encoding="utf-8"))
print(clock(s0["clock"]), clock(s1["clock"]), clock(song["ends_at"]))
EOF
    read -r c0 c1 ends_at <"$e2e_work/times"
    e2e_rgb "$shot" "$e2e_work/window.rgb"
    python3 "$e2e_work/judge.py" "$e2e_work" "$dpi" "$e2e_work/window.rgb" "$e2e_faces" \
      "$e2e_src/resources/logo.jpg" "$c0" "$c1" "$ends_at" >"$e2e_work/judged-$dpi.out"
    grep -q $'^FAIL\t[0-9.]* DPI: the countdown,' "$e2e_work/judged-$dpi.out" || break
    [ "$attempt" -lt 3 ] && echo "$dpi DPI: the countdown not found, shot again" >&2
  done
  while IFS=$'\t' read -r outcome what; do
    check "$what" [ "$outcome" = ok ]
    judged=$((judged + 1))
  done <"$e2e_work/judged-$dpi.out"
  e2e_program_stop
done
check "every rule was judged at every DPI" [ "$judged" -eq $((6 * 32)) ]
