#!/usr/bin/env bash
# End-to-end: liking songs in the real program against the local station, with a playlist of the
# test's own whose three songs come round and round (the clock 20 times faster, 15 s a song).
# - "Like this song", chosen in the menu by a screen reader (AT-SPI), likes the song playing
#   (likes.jsonl), and the screen reader hears "liked";
# - the key L likes the next song; "Liked songs" lists both as "Artist – Title", newest first;
# - after a restart, while one of them plays, "Like this song" is ticked and the submenu lists
#   both; L then unlikes that song: gone from the file and the submenu, the item unticked, and
#   the screen reader hears "not liked".
# Usage: bash test_likes.sh <program> <source dir> <build dir>
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

command -v playerctl >/dev/null || e2e_fail "playerctl is installed (tools/install-deps.sh --test)"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || e2e_fail "python3-pyatspi is installed"
STATION_PLAYLIST=$e2e_src/tests/e2e/liked_playlist.json STATION_STREAM=off TIME_SCALE=20 \
  SONG_LENGTHS=300 STREAM_LEAD=42 e2e_station_start || e2e_fail "the station starts"

likes=$HOME/.local/state/qmr/Ormelund-Radio/likes.jsonl
unset NO_AT_BRIDGE
# like_item state|choose: "Like this song" in the menu opened with a right-click, as a screen
# reader finds it: its states ("checked sensitive", ...); choose also clicks it.
like_item() {
  local out
  e2e_open_menu
  out=$(e2e_reader "$e2e_src/tests/e2e/stop_menu.py" "$1" "Like this song")
  [ "$1" = state ] && xdotool key Escape
  echo "$out"
}
# The rows of "Liked songs" as a screen reader reads them, one a line.
liked_rows() {
  e2e_open_menu
  e2e_reader "$e2e_src/tests/e2e/menu_names.py" | sed -n '/^Liked songs$/,/^[^ ]/p' | sed -n 's/^  //p'
  xdotool key Escape Escape Escape
}
# The song playing, as the media-player entry names it: "Artist – Title".
playing() {
  local artist title
  IFS=$'\t' read -r artist title < <(playerctl -p ormelund_radio metadata \
    --format $'{{xesam:artist}}\t{{xesam:title}}' 2>/dev/null)
  [ -n "$title" ] && printf '%s – %s\n' "$artist" "$title"
}
has_song() { [ -n "$(playerctl -p ormelund_radio metadata xesam:title 2>/dev/null)" ]; }
# The liked songs of the file as "Artist – Title", newest first.
liked() {
  [ -s "$likes" ] || return 0
  python3 -c '
import json, sys
for line in reversed(open(sys.argv[1], encoding="utf-8").read().splitlines()):
    song = json.loads(line)
    print(song["artist"] + " \u2013 " + song["title"])' "$likes"
}
liked_count() { liked | wc -l; }
# next_song: waits until another song plays than the one playing now.
playing_is_not() { [ "$(playing)" != "$1" ]; }
next_song() { wait_until 300 playing_is_not "$(playing)"; }
heard() { e2e_reader "$e2e_src/tests/e2e/caption_note.py" "$1"; }

e2e_program_start || e2e_fail "the program opens its window"
wait_until 300 has_song || e2e_fail "the media-player entry names a song"
next_song || e2e_fail "the songs change"
first=$(playing)
state=$(like_item state)
check "\"Like this song\" is unticked for an unliked song ($state)" [ "$state" = "unchecked sensitive" ]
like_item choose >/dev/null
wait_until 50 [ "$(liked_count)" -eq 1 ]
check "\"Like this song\" liked the song playing ($(liked | tr '\n' '|'), $first)" \
  [ "$(liked)" = "$first" ]
check "the screen reader heard \"liked\"" heard "liked"

next_song || e2e_fail "the songs change"
second=$(playing)
xdotool windowactivate --sync "$e2e_window" key l
wait_until 50 [ "$(liked_count)" -eq 2 ]
check "L liked the next song, the newest of the file ($(liked | tr '\n' '|'))" \
  [ "$(liked)" = "$second"$'\n'"$first" ]
rows=$(liked_rows)
check "\"Liked songs\" lists both, newest first (${rows//$'\n'/|})" [ "$rows" = "$second"$'\n'"$first" ]

# A new run: the submenu as before; the item ticked once one of the liked songs begins.
e2e_program_stop
e2e_program_start || e2e_fail "the program opens its window again"
wait_until 300 has_song || e2e_fail "the media-player entry names a song"
rows=$(liked_rows)
check "after the restart \"Liked songs\" lists both (${rows//$'\n'/|})" \
  [ "$rows" = "$second"$'\n'"$first" ]
liked_playing() { [ "$(playing)" = "$first" ] || [ "$(playing)" = "$second" ]; }
next_song
until liked_playing; do next_song || e2e_fail "the songs change"; done
song=$(playing)
state=$(like_item state)
check "after the restart \"Like this song\" is ticked for $song ($state)" [ "$state" = "checked sensitive" ]
other=$first
[ "$song" = "$first" ] && other=$second
xdotool windowactivate --sync "$e2e_window" key l
wait_until 50 [ "$(liked_count)" -eq 1 ]
check "L again unliked $song ($(liked | tr '\n' '|'))" [ "$(liked)" = "$other" ]
check "the screen reader heard \"not liked\"" heard "not liked"
state=$(like_item state)
# Judged while the song plays on (the next may be the other liked song).
if [ "$(playing)" = "$song" ]; then
  check "\"Like this song\" is unticked again ($state)" [ "$state" = "unchecked sensitive" ]
else
  e2e_note "the song ended before its item was read again"
fi
rows=$(liked_rows)
check "\"Liked songs\" lists the other alone (${rows//$'\n'/|})" [ "$rows" = "$other" ]
e2e_program_stop
xprop -root -remove AT_SPI_BUS 2>/dev/null
