#!/usr/bin/env bash
# End-to-end: where the real program takes its DPI from, one X server of the test's own per row.
# The desktop's Xft.dpi when it is set; without it the X screen's own resolution; without a
# usable one 96. A desktop scale factor (GDK_SCALE=2) doubles the DPI, and the window is then the
# very picture of Xft.dpi 192, drawn at the screen's pixels rather than stretched. The window's
# size tells the DPI: 730 x 195 units are S(730) x S(195) pixels.
# Usage: bash test_dpi_sources.sh <program> <source dir> <build dir>
# what | screen DPI (Xvfb -dpi) | Xft.dpi ("-": not set) | GDK_SCALE ("-": not set) | size
rows=(
  "Xft.dpi set, over a screen of 144 DPI|144|120|-|913x244"
  "no Xft.dpi: the screen of 144 DPI|144|-|-|1095x293"
  "neither: no Xft.dpi, a screen that claims 2000 DPI|2000|-|-|730x195"
  "Xft.dpi 192|96|192|-|1460x390"
  "GDK_SCALE=2 over Xft.dpi 96|96|96|2|1460x390"
)
# An X server of its own for each row.
E2E_X_SERVERS=()
for row in "${rows[@]}"; do
  IFS='|' read -r _ screen_dpi _ <<<"$row"
  E2E_X_SERVERS+=("Xvfb -screen 0 1600x1000x24 -dpi $screen_dpi -nolisten tcp -noreset")
done
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

server=0
for row in "${rows[@]}"; do
  IFS='|' read -r what screen_dpi xft_dpi scale size <<<"$row"
  server=$((server + 1))
  if ! e2e_x_use "$server"; then
    check "$what: openbox runs on the row's X server" false
    continue
  fi
  [ "$xft_dpi" = - ] || echo "Xft.dpi: $xft_dpi" | timeout 20 xrdb -nocpp -merge
  if [ "$scale" = - ]; then unset GDK_SCALE; else export GDK_SCALE=$scale; fi
  if e2e_program_start; then
    shot=$e2e_work/$(echo "$what" | tr -c 'a-zA-Z0-9\n' _).png
    # The placeholders and the logo are drawn before the window shows; the screen catches up.
    e2e_shot_settled "$shot" || check "$what: the window's picture settles" false
    check "$what: the window is $size pixels (got $(identify -format %wx%h "$shot"))" \
      [ "$(identify -format %wx%h "$shot")" = "$size" ]
    [ "$xft_dpi$scale" = 192- ] && at_192=$shot
    [ "$scale" = 2 ] && scaled=$shot
  else
    check "$what: the program opens its window" false
  fi
  e2e_program_stop
  unset GDK_SCALE
done

# The two pictures at 192 DPI, pixel for pixel, but for the web view's page (rows from 154 units
# at the panel's columns), which plays by its own clock.
same_picture() {
  python3 - "$1" "$2" <<'EOF'
import subprocess, sys
def rgb(path):
    return subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                          check=True).stdout
a, b = rgb(sys.argv[1]), rgb(sys.argv[2])
W, H = 1460, 390
if len(a) != len(b) or len(a) != W * H * 3:
    sys.exit("the pictures differ in size")
differ = [(x, y) for y in range(H) for x in range(W)
          if not (x >= 340 and y >= 308) and a[(y * W + x) * 3:(y * W + x) * 3 + 3]
          != b[(y * W + x) * 3:(y * W + x) * 3 + 3]]
if differ:
    sys.exit(f"{len(differ)} pixels differ, first {differ[:3]}")
EOF
}
check "GDK_SCALE=2 shows the picture of Xft.dpi 192" same_picture "${at_192:-}" "${scaled:-}"
