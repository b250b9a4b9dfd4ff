#!/usr/bin/env bash
# End-to-end: the window's menu of the real program in the window's dark look, at 96 and 192 DPI
# (the desktop's Xft.dpi): opened with a right-click on the panel, the menu, and its submenu "Sleep
# timer" opened from the keyboard, are dark on the screen (at least 85% of their pixels darker
# than three eighths of full brightness; the toolkit's light theme has them white) with light
# text, and the menu is drawn at the DPI (twice as high at 192 as at 96).
# Usage: bash test_dark_menu.sh <program> <source dir> <build dir>
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

STATION_STREAM=off e2e_station_start || e2e_fail "the station starts"

# popups: the program's mapped windows other than its main window, one "ID WIDTH HEIGHT" a line.
popups() {
  local id
  for id in $(xdotool search --all --onlyvisible --pid "$e2e_program_pid" 2>/dev/null); do
    [ "$id" = "$e2e_window" ] && continue
    eval "$(xdotool getwindowgeometry --shell "$id")"
    # shellcheck disable=SC2153  # WIDTH and HEIGHT come from xdotool
    [ "$WIDTH" -gt 40 ] && [ "$HEIGHT" -gt 40 ] && echo "$id $WIDTH $HEIGHT"
  done
}
popups_are() { [ "$(popups | wc -l)" = "$1" ]; }
dark_share() { convert "$1" -colorspace gray -threshold 37.5% -format '%[fx:1-mean]' info:; }
brightest() { convert "$1" -colorspace gray -format '%[fx:maxima]' info:; }
shot() { timeout 60 import -window "$1" "$2"; } # shot WINDOW FILE.png
above() { python3 -c 'import sys; sys.exit(not float(sys.argv[1]) > float(sys.argv[2]))' "$1" "$2"; }

for dpi in 96 192; do
  echo "Xft.dpi: $dpi" | xrdb -merge
  e2e_program_start || e2e_fail "at $dpi DPI the program opens its window"
  read -r x y < <(e2e_window_position)
  xdotool mousemove "$((x + 400 * dpi / 96))" "$((y + 80 * dpi / 96))" click 3
  wait_until 50 popups_are 1
  read -r menu width height < <(popups)
  check "at $dpi DPI the right-click opens the menu" [ -n "$menu" ]
  [ -n "$menu" ] || continue
  nap 0.5
  shot "$menu" "$e2e_work/menu-$dpi.png"
  share=$(dark_share "$e2e_work/menu-$dpi.png")
  check "at $dpi DPI the menu is dark ($share of its pixels)" above "$share" 0.85
  check "at $dpi DPI its text is light" above "$(brightest "$e2e_work/menu-$dpi.png")" 0.8
  [ "$dpi" = 96 ] && height_96=$height
  [ "$dpi" = 192 ] && check "at 192 DPI the menu is drawn twice as high ($height_96, then $height)" \
    python3 -c 'import sys; a, b = map(int, sys.argv[1:]); sys.exit(not 1.8 * a <= b <= 2.2 * a)' \
    "$height_96" "$height"
  # Up selects the last item, "Sleep timer"; Right opens its submenu.
  xdotool key Up Right
  wait_until 50 popups_are 2
  submenu=$(popups | awk -v menu="$menu" '$1 != menu { print $1 }')
  check "at $dpi DPI the submenu opens from the keyboard" [ -n "$submenu" ]
  if [ -n "$submenu" ]; then
    nap 0.5
    shot "$submenu" "$e2e_work/submenu-$dpi.png"
    share=$(dark_share "$e2e_work/submenu-$dpi.png")
    check "at $dpi DPI the submenu is dark ($share of its pixels)" above "$share" 0.85
    check "at $dpi DPI its text is light" above "$(brightest "$e2e_work/submenu-$dpi.png")" 0.8
  fi
  xdotool key Escape Escape
  e2e_program_stop
done
