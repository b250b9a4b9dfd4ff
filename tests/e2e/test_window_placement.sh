#!/usr/bin/env bash
# End-to-end: where the real program opens its window from a stored position, on two monitors
# side by side that the toolkit sees as two: a real X server (Xorg with its dummy video driver
# and a configuration of the test's own, two of its outputs switched on with RandR) with
# openbox. The first monitor, the primary one, is 1280 x 800 pixels at 0,0, the second
# 1024 x 768 at 1280,0.
# A stored position is kept when the window's title strip can be taken hold of on a monitor;
# otherwise the window opens centred on the primary monitor. Every row then drags the window by
# its title strip where it shows on a monitor, or closes it at once with its close button, which
# saves the position it was dragged to, or, not moved, the very bytes it was started with.
# Usage: bash test_window_placement.sh <program> <source dir> <build dir>
E2E_X_SERVERS=("Xorg -config $(cd "$(dirname "$0")" && pwd)/dummy-screen.conf -configdir {dir} \
-logfile {dir}/xorg.log -nolisten tcp -noreset -novtswitch -sharevts -keeptty")
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

e2e_x_use 1 || e2e_fail "openbox runs on Xorg with its dummy driver"
if ! xrandr --addmode DUMMY1 1024x768 ||
  ! xrandr --fb 2304x800 --output DUMMY0 --mode 1280x800 --pos 0x0 --primary \
    --output DUMMY1 --mode 1024x768 --pos 1280x0; then
  e2e_fail "RandR switches on two outputs"
fi
monitors=$(xrandr --listmonitors | sed -n 's/^ *[0-9]*: \([+*A-Z0-9]*\) \([0-9]*\)\/[0-9]*x\([0-9]*\)\/[0-9]*\(+[0-9]*+[0-9]*\).*/\1 \2x\3\4/p' |
  paste -sd ';')
check "the X server shows two monitors side by side ($monitors)" \
  [ "$monitors" = "+*DUMMY0 1280x800+0+0;+DUMMY1 1024x768+1280+0" ]

prefs_dir=$XDG_CONFIG_HOME/qmr/Ormelund-Radio
prefs=$prefs_dir/preferences.json
mkdir -p "$prefs_dir"
store() { # store X Y: a preferences file as the program writes it
  printf '{\r\n  "WindowW"    : 730,\r\n  "WindowX"    : %s,\r\n  "WindowY"    : %s,\r\n  "Preferences": "%s",\r\n  "MainStation": "ormelund-radio",\r\n  "WindowH"    : 195\r\n}' \
    "$1" "$2" "$prefs_dir/" >"$prefs"
}
stored_position() { python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(d["WindowX"], d["WindowY"])' "$prefs"; }

# The part of a box X Y W H that lies on a monitor: "X Y" of a point 4 pixels inside it, or
# nothing when no monitor shows enough of it.
on_a_monitor() {
  python3 - "$@" <<'EOF'
import sys
x, y, w, h = map(int, sys.argv[1:5])
for mx, my, mw, mh in [(0, 0, 1280, 800), (1280, 0, 1024, 768)]:
    left, top = max(x, mx), max(y, my)
    right, bottom = min(x + w, mx + mw), min(y + h, my + mh)
    if right - left >= 8 and bottom - top >= 8:
        print(left + 4, top + 4)
        break
EOF
}

# what | DPI | stored X Y (units) | where it opens, X Y in pixels | how it ends
#   ends: "close" presses the close button at once (the file keeps its bytes); "drag" drags the
#   window by its title strip towards the first monitor's middle first, then closes it.
centre_96="275 302"    # (1280 - 730) / 2, (800 - 195) / 2
centre_144="92 254"    # (1280 - 1095) / 2 = 92 px = 61 units -> 92; (800 - 293) / 2 = 253 px -> 169 units -> 254
rows=(
  "on the first monitor|96|100 200|100 200|close"
  "on the second monitor|96|1500 300|1500 300|close"
  "beyond both monitors|96|3000 200|$centre_96|drag"
  "negative, above and left of both|96|-200 -100|$centre_96|drag"
  "half off the left edge of the first|96|-365 300|-365 300|drag"
  "half off the right edge of the second|96|1939 300|1939 300|drag"
  "at 144 DPI on the first monitor|144|50 100|75 150|close"
  "at 144 DPI on the second monitor, dragged|144|1000 100|1500 150|drag"
  "at 144 DPI beyond both monitors|144|2000 100|$centre_144|drag"
)
for row in "${rows[@]}"; do
  IFS='|' read -r what dpi stored expected ends <<<"$row"
  read -r sx sy <<<"$stored"
  read -r ex ey <<<"$expected"
  echo "Xft.dpi: $dpi" | timeout 20 xrdb -nocpp -merge
  store "$sx" "$sy"
  cp "$prefs" "$e2e_work/stored.json"
  e2e_program_start || { check "$what: the program opens its window" false; continue; }
  nap 0.5
  read -r x y < <(e2e_window_position)
  check "$what: opens at $ex, $ey (at $x, $y)" [ "$x $y" = "$ex $ey" ]
  s() { python3 -c "import math; print(math.floor($1 * $dpi / 96 + 0.5))"; }
  strip_width=$(s 630) strip_height=$(s 21) close_x=$(s 684) button=$(s 46)
  if [ "$ends" = drag ]; then
    read -r gx gy < <(on_a_monitor "$x" "$y" "$strip_width" "$strip_height")
    if [ -z "${gx:-}" ]; then
      check "$what: the title strip shows on a monitor" false
    else
      # Towards the middle of the first monitor, so the window ends where its buttons show.
      dx=$(((640 - gx) / 2)) dy=$(((400 - gy) / 2))
      e2e_drag "$gx" "$gy" "$dx" "$dy"
      nap 0.5
      read -r nx ny < <(e2e_window_position)
      # (openbox holds a window back a little where it crosses a monitor's edge)
      moved=""
      [ $(((nx - x) * dx)) -gt 0 ] && [ $(((ny - y) * dy)) -gt 0 ] && moved=1
      check "$what: dragging the title strip moves the window (to $nx, $ny)" [ -n "$moved" ]
      x=$nx y=$ny
    fi
  fi
  read -r cx cy < <(on_a_monitor $((x + close_x)) "$y" "$button" "$(s 25)")
  if [ -n "${cx:-}" ]; then
    xdotool mousemove "$((cx + 4))" "$((cy + 4))" click 1
    check "$what: the close button ends the program" e2e_wait_exit 20
    if [ "$ends" = close ]; then
      check "$what: not moved, the file keeps its bytes" cmp -s "$prefs" "$e2e_work/stored.json"
    else
      expected_units=$(python3 -c "import math; f = lambda v: math.floor(v * 96 / $dpi + 0.5)
print(f($x), f($y))")
      check "$what: the position it was dragged to is saved ($expected_units)" \
        [ "$(stored_position)" = "$expected_units" ]
    fi
  else
    check "$what: the close button shows on a monitor" false
  fi
  e2e_program_stop
done
