#!/usr/bin/env bash
# End-to-end: the window's menu of the real program against the local station, whose songs change
# every 4.5 s (its clock runs 20 times faster). Every song heard becomes one line of history.jsonl
# in the state folder; a right-click on the panel opens the menu, whose Copy (chosen from the
# keyboard) puts the song on display on the CLIPBOARD as "Artist – Title" (read with xclip), as
# Ctrl+C in the window does; a restart keeps the lines and writes the next songs after them.
# Usage: bash test_menu.sh <program> <source dir> <build dir>
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

command -v xclip >/dev/null || e2e_fail "xclip is installed (tools/install-deps.sh --test)"
# The service alone: nothing here listens to the stream.
STATION_STREAM=off TIME_SCALE=20 SONG_LENGTHS=90 STREAM_LEAD=42 e2e_station_start ||
  e2e_fail "the station starts"
e2e_program_start || e2e_fail "the program opens its window"

history=$HOME/.local/state/qmr/Ormelund-Radio/history.jsonl
lines() { if [ -s "$history" ]; then wc -l <"$history"; else echo 0; fi; }
has_lines() { [ "$(lines)" -ge "$1" ]; }
wait_until 300 has_lines 3
check "three songs heard, three lines in the history ($(lines))" has_lines 3
check "every line is a song of the playlist, each after the one before" python3 - "$history" \
  "$e2e_src/tools/station/playlist.json" <<'PY'
import json, sys
songs = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
titles = [s["title"] for s in json.load(open(sys.argv[2], encoding="utf-8"))["songs"]]
starts = [s["started_at"] for s in songs]
sys.exit(0 if all(s["title"] in titles for s in songs) and starts == sorted(set(starts)) else 1)
PY

# "Artist – Title" of the history's two newest songs: the one on display is one of them (the next
# may come while the clipboard is read).
newest() {
  tail -n 2 "$history" | python3 -c '
import json, sys
for line in sys.stdin:
    song = json.loads(line)
    print(song["artist"] + " \u2013 " + song["title"])'
}
clipboard() { timeout 10 xclip -o -selection clipboard 2>/dev/null; }
copied_one_of_newest() { clipboard | grep -qxF -f <(newest); }

read -r x y < <(e2e_window_position)
printf before | xclip -i -selection clipboard
xdotool mousemove "$((x + 400))" "$((y + 80))" click 3
nap 0.5
xdotool key Down Return
wait_until 50 copied_one_of_newest
check "the menu's Copy put the song on display on the clipboard ($(clipboard))" copied_one_of_newest

printf before | xclip -i -selection clipboard
xdotool windowactivate --sync "$e2e_window" key ctrl+c
wait_until 50 copied_one_of_newest
check "Ctrl+C put the song on display on the clipboard ($(clipboard))" copied_one_of_newest

# A restart: the lines stay, the next songs follow them.
cp "$history" "$e2e_work/before-restart.jsonl"
kept=$(lines)
e2e_program_stop
e2e_program_start || e2e_fail "the program opens its window again"
wait_until 300 has_lines "$((kept + 1))"
check "after the restart new songs follow ($kept lines, then $(lines))" has_lines "$((kept + 1))"
check "the lines of the last run are kept as they were" \
  cmp "$e2e_work/before-restart.jsonl" <(head -n "$kept" "$history")
e2e_note "$(lines) songs in the history"
