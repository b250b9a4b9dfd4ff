#!/usr/bin/env bash
# End-to-end: the window's menu of the real program against the local station, whose songs change
# every 4.5 s (its clock runs 20 times faster). Every song heard becomes one line of history.jsonl
# in the state folder; a right-click on the panel opens the menu, whose Copy (chosen from the
# keyboard) puts the song on display on the CLIPBOARD as "Artist – Title" (read with xclip), as
# Ctrl+C in the window does; a restart keeps the lines and writes the next songs after them, and
# a screen reader (AT-SPI) finds the menu by its name, opens "Recently played" through its action
# and reads the newest songs there, and switches the notifications on, which state.json keeps.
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

# A restart, this time with a screen reader's accessibility bus: the lines stay, the next songs
# follow them.
# The copy is taken once the program is gone: a song it noted meanwhile belongs to the last run.
e2e_program_stop
cp "$history" "$e2e_work/before-restart.jsonl"
kept=$(lines)
unset NO_AT_BRIDGE
e2e_program_start || e2e_fail "the program opens its window again"
wait_until 300 has_lines "$((kept + 1))"
check "after the restart new songs follow ($kept lines, then $(lines))" has_lines "$((kept + 1))"
check "the lines of the last run are kept as they were" \
  cmp "$e2e_work/before-restart.jsonl" <(head -n "$kept" "$history")

# The screen reader's view of the open menu. Its findings come as lines "ok|FAIL <tab> what".
read -r x y < <(e2e_window_position)
xdotool mousemove "$((x + 400))" "$((y + 80))" click 3
nap 0.5
PYTHONPATH="$e2e_src/tests/e2e" timeout 60 /usr/bin/python3 - "$history" >"$e2e_work/reader.out" <<'PY'
import json, sys, time
import pyatspi

def result(ok, what):
    print(f"{'ok' if ok else 'FAIL'}\t{what}", flush=True)

from atspi_tree import find, open_menu

menu = open_menu()
result(menu is not None, "the open menu is found by its name")
if menu is None:
    sys.exit()
names = [menu.getChildAtIndex(i).name for i in range(menu.childCount)]
for name in ("Copy \u201cArtist \u2013 Title\u201d", "Recently played", "Like this song",
             "Liked songs", "Find this song on the web", "Export songs\u2026",
             "Notify on song change"):
    result(name in names, f"the item {name!r} is found by its name ({names})")
# The song items together, before the switch and the stop's items.
order = [n for n in names if n]
result(order[:7] == ["Copy \u201cArtist \u2013 Title\u201d", "Recently played", "Like this song",
                     "Liked songs", "Find this song on the web", "Export songs\u2026",
                     "Notify on song change"], f"the items' order ({order})")
recent = find(menu, lambda n: n.getRoleName() == "menu" and n.name == "Recently played")
result(recent is not None and recent.queryAction().doAction(0), "Recently played opens")
time.sleep(0.5)
rows = [recent.getChildAtIndex(i).name for i in range(recent.childCount)] if recent else []
songs = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")][::-1]
newest = [s["artist"] + " \u2013 " + s["title"] for s in songs[:10]]
# A song may have come after the menu was filled: the rows are then the newest but one.
texts = [r[7:] for r in rows]
ok = len(rows) > 0 and all(r[2] == ":" and r[5:7] == "  " for r in rows) and any(
    texts == newest[skip:skip + len(texts)] and len(texts) == min(10, len(songs) - skip)
    for skip in (0, 1))
result(ok, f"Recently played lists the newest songs (ten at most), newest first, as "
           f"HH:MM  Artist \u2013 Title ({rows} / {newest})")
notify = find(menu, lambda n: n.getRoleName() == "check menu item" and
              n.name == "Notify on song change")
result(notify is not None and notify.queryAction().doAction(0), "the switch's action was done")
PY
while IFS=$'\t' read -r outcome what; do
  check "$what" [ "$outcome" = ok ]
done <"$e2e_work/reader.out"
check "the screen reader's findings came" [ -s "$e2e_work/reader.out" ]
state=$HOME/.local/state/qmr/Ormelund-Radio/state.json
switched_on() { grep -q '"notify_on_song_change": true' "$state" 2>/dev/null; }
wait_until 50 switched_on
check "the switch is on in state.json" switched_on
e2e_program_stop
# The accessibility bus ends with this test's namespace: its address must not stay on the display.
xprop -root -remove AT_SPI_BUS 2>/dev/null
e2e_note "$(lines) songs in the history"
