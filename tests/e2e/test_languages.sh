#!/usr/bin/env bash
# End-to-end: the real program in Swedish and German (LANG=sv_SE.UTF-8 and de_DE.UTF-8, locales
# that tools/install-deps.sh --test generates), its translations from the build tree.
# - The window's menu as a screen reader reads it (AT-SPI names): its items and those of its
#   submenu "Sleep timer" in the language; "Stop after this song" chosen there, the title's note
#   says so in the language, and so does the sleep timer's countdown; the panel and the caption
#   buttons have their names in it; --help speaks it too.
# - The window's picture, nothing armed, is byte for byte the English one: an English, a Swedish
#   and a German player side by side on one screen (the latter two without a session bus, so that
#   each runs alone), against a station without a stream whose one song lasts half an hour and
#   whose clock stands still (a time scale of 1/10000: one second in almost three hours), so that
#   the three countdowns show the same value whenever each ticked; in one screenshot.
# Usage: bash test_languages.sh <program> <source dir> <build dir>
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

for name in sv_SE.utf8 de_DE.utf8; do
  locale -a | grep -qxi "$name" || e2e_fail "the locale $name exists (tools/install-deps.sh --test)"
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || e2e_fail "python3-pyatspi is installed"

# What each language says: the menu's items, one a line, with the items of the submenu "Sleep
# timer" indented (the songs of "Recently played" are songs, in no language); the notes; the
# first line of --help.
menu_sv='Kopiera ”Artist – Titel”
Nyligen spelade
Gilla den här låten
Gillade låtar
Sök efter den här låten på webben
Exportera låtar…
Meddela vid låtbyte
Stoppa efter den här låten
Insomningstimer
  Av
  15 minuter
  30 minuter
  60 minuter
  90 minuter'
menu_de='„Interpret – Titel“ kopieren
Zuletzt gespielt
Dieses Lied mag ich
Lieder, die ich mag
Dieses Lied im Web suchen
Lieder exportieren…
Bei Liedwechsel benachrichtigen
Nach diesem Lied anhalten
Einschlaftimer
  Aus
  15 Minuten
  30 Minuten
  60 Minuten
  90 Minuten'
declare -A locale_of=([sv]=sv_SE.UTF-8 [de]=de_DE.UTF-8)
declare -A menu_of=([sv]=$menu_sv [de]=$menu_de)
declare -A stop_note_of=([sv]="stannar efter den här låten" [de]="hält nach diesem Lied an")
declare -A sleep_note_of=([sv]="stannar om 1[45]:[0-5][0-9]" [de]="hält in 1[45]:[0-5][0-9] an")
declare -A parts_of=([sv]="panel: spelas nu
push button: Minimera
push button: Stäng" [de]="panel: läuft gerade
push button: Minimieren
push button: Schließen")
declare -A usage_of=([sv]="Användning: ormelund-radio [FLAGGA]" [de]="Aufruf: ormelund-radio [OPTION]")

reader() { e2e_reader "$@"; }
open_menu() { e2e_open_menu; }
# choose ITEM [SUBMENU ITEM]: the item of the menu, opened with a right-click, as a screen reader
# chooses it.
choose() {
  open_menu
  reader "$e2e_src/tests/e2e/stop_menu.py" choose "$@" >/dev/null
}
note_is() { reader "$e2e_src/tests/e2e/caption_note.py" "$1"; }
note_matches() { reader "$e2e_src/tests/e2e/caption_note.py" --match "$1" >/dev/null; }

# --- the menu and the notes, in each language --------------------------------------------------
TIME_SCALE=1 SONG_LENGTHS=600 STREAM_LEAD=42 e2e_station_start || e2e_fail "the station starts"
unset NO_AT_BRIDGE
status() { playerctl -p ormelund_radio status 2>/dev/null; }
for language in sv de; do
  usage=$(LANG=${locale_of[$language]} "$e2e_program" --help | head -n 1)
  check "$language: --help says \"$usage\"" [ "$usage" = "${usage_of[$language]}" ]
  LANG=${locale_of[$language]} e2e_program_start || e2e_fail "$language: the program opens"
  wait_until 300 eval '[ "$(status)" = Playing ]'
  open_menu
  reader "$e2e_src/tests/e2e/menu_names.py" >"$e2e_work/menu-$language.txt"
  xdotool key Escape Escape
  # The songs under "Recently played" are left out.
  names=$(awk -v recent="$(sed -n 2p <<<"${menu_of[$language]}")" '
    /^  / { if (!under_recent) print; next }
    { under_recent = ($0 == recent); print }' "$e2e_work/menu-$language.txt")
  check "$language: the menu's items and the sleep timer's, as a screen reader reads them:
$names" [ "$names" = "${menu_of[$language]}" ]
  # The panel and the caption buttons as a screen reader names them (the page's own controls,
  # the engine's, are left out).
  reader "$e2e_src/tests/e2e/accessible_names.py" panel "push button" >"$e2e_work/parts-$language.txt"
  parts=$(grep -xF -f <(printf '%s\n' "${parts_of[$language]}") "$e2e_work/parts-$language.txt" |
    sort)
  check "$language: the panel and the caption buttons, as a screen reader names them:
$(cat "$e2e_work/parts-$language.txt")" [ "$parts" = "$(sort <<<"${parts_of[$language]}")" ]
  stop_item=$(sed -n 8p <<<"${menu_of[$language]}")
  sleep_menu=$(sed -n 9p <<<"${menu_of[$language]}")
  sleep_15=$(sed -n 11p <<<"${menu_of[$language]}" | sed 's/^  //')
  sleep_off=$(sed -n 10p <<<"${menu_of[$language]}" | sed 's/^  //')
  choose "$stop_item"
  check "$language: \"$stop_item\" chosen, the title's note says \"${stop_note_of[$language]}\"" \
    note_is "${stop_note_of[$language]}"
  choose "$stop_item"
  choose "$sleep_menu" "$sleep_15"
  check "$language: the sleep timer's note reads $(reader "$e2e_src/tests/e2e/caption_note.py" \
    --match "${sleep_note_of[$language]}")" note_matches "${sleep_note_of[$language]}"
  choose "$sleep_menu" "$sleep_off"
  e2e_program_stop
done
xprop -root -remove AT_SPI_BUS 2>/dev/null
bash "$e2e_src/tools/station/station.sh" stop "$e2e_station" >/dev/null 2>&1

# --- the same picture in every language ----------------------------------------------------------
TIME_SCALE=0.0001 SONG_LENGTHS=1800 STATION_STREAM=off e2e_station_start ||
  e2e_fail "the station starts again"
e2e_program_start || e2e_fail "the English program opens"
declare -A window_of=([en]=$e2e_window)
# player LANGUAGE Y: a player speaking LANGUAGE, its window at 0, Y, running alone; its window id
# in player_window ("" when none opened).
player() {
  local config=$e2e_work/config-$1 window="" pid
  mkdir -p "$config/qmr/Ormelund-Radio"
  printf '{"WindowX": 0, "WindowY": %s, "Preferences": "%s/qmr/Ormelund-Radio/"}' "$2" "$config" \
    >"$config/qmr/Ormelund-Radio/preferences.json"
  XDG_CONFIG_HOME=$config XDG_STATE_HOME=$e2e_work/state-$1 LANG=${locale_of[$1]} \
    DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 "$e2e_program" >>"$e2e_work/program.log" 2>&1 &
  pid=$!
  players+=("$pid")
  for _ in {1..300}; do
    window=$(xdotool search --all --onlyvisible --pid "$pid" --class Ormelund-Radio 2>/dev/null |
      head -n 1)
    [ -n "$window" ] && xprop -id "$window" WM_STATE 2>/dev/null | grep -q 'window state: Normal' &&
      break
    window=""
    nap 0.1
  done
  player_window=$window
}
players=()
player sv 260
window_of[sv]=$player_window
player de 520
window_of[de]=$player_window
check "the Swedish and the German player open their windows" \
  eval '[ -n "${window_of[sv]}" ] && [ -n "${window_of[de]}" ]'
# geometry WINDOW: "WIDTHxHEIGHT+X+Y" of its inner area on the screen.
geometry() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  # shellcheck disable=SC2153  # set by xdotool
  echo "${WIDTH}x${HEIGHT}+${X}+${Y}"
}
same_pictures() {
  import -window root "$e2e_work/screen.png" || return 1
  local language
  for language in en sv de; do
    convert "$e2e_work/screen.png" -crop "$(geometry "${window_of[$language]}")" +repage -depth 8 \
      "rgb:$e2e_work/$language.rgb" || return 1
  done
  cmp -s "$e2e_work/en.rgb" "$e2e_work/sv.rgb" && cmp -s "$e2e_work/en.rgb" "$e2e_work/de.rgb"
}
# Each player's countdown once it shows.
nap 3
wait_until 100 same_pictures
check "the Swedish and the German window are byte for byte the English one" same_pictures
cp "$e2e_work/screen.png" "$e2e_work/languages.png"
# (Ended by a signal: their exit status is no finding.)
for pid in "${players[@]}"; do stop_process "$pid" || true; done
