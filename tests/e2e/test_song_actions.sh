#!/usr/bin/env bash
# End-to-end: what the real program does with a song beyond the window, against the local station
# with a playlist of the test's own (a title with a comma and quotes, one with "&" and "?"; the
# clock 20 times faster, 15 s a song), notifications switched on.
# - The notification's "Like" button (dunst, a real server that shows actions; chosen with
#   dunstctl): it likes the song that notification told of, chosen after the next song began.
# - "Find this song on the web" (chosen by a screen reader) opens the desktop's default handler of
#   https, a stand-in browser registered in the test's XDG folders, on a web search whose query is
#   the song's artist and title, URL-encoded.
# - "Export songs…": GTK's file chooser, a path typed into it: the CSV holds the header and a row
#   for every song of the history, oldest first, its local time, RFC 4180 quoting, the liked
#   mark; into a folder that cannot be written, the message box says so and nothing is left.
# Usage: bash test_song_actions.sh <program> <source dir> <build dir>
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

for tool in dunst dunstctl dbus-monitor playerctl xdotool; do
  command -v "$tool" >/dev/null || e2e_fail "$tool is installed (tools/install-deps.sh --test)"
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || e2e_fail "python3-pyatspi is installed"
STATION_PLAYLIST=$e2e_src/tests/e2e/liked_playlist.json STATION_STREAM=off TIME_SCALE=20 \
  SONG_LENGTHS=300 STREAM_LEAD=42 e2e_station_start || e2e_fail "the station starts"

state=$HOME/.local/state/qmr/Ormelund-Radio
history=$state/history.jsonl
likes=$state/likes.jsonl
mkdir -p "$state"
printf '{\n  "notify_on_song_change": true\n}\n' >"$state/state.json"

# The stand-in browser: the default handler of https in the test's XDG folders, writing the
# address it is given into a file.
opened=$e2e_work/opened-uri.txt
mkdir -p "$XDG_DATA_HOME/applications"
cat >"$e2e_work/stand-in-browser.sh" <<EOS
#!/bin/sh
printf '%s\n' "\$1" >>"$opened"
EOS
chmod +x "$e2e_work/stand-in-browser.sh"
cat >"$XDG_DATA_HOME/applications/stand-in-browser.desktop" <<EOS
[Desktop Entry]
Type=Application
Name=Stand-in browser
Exec=$e2e_work/stand-in-browser.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
EOS
printf '[Default Applications]\nx-scheme-handler/https=stand-in-browser.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"

e2e_dunst_start || e2e_fail "dunst serves notifications"

unset NO_AT_BRIDGE
choose() { # choose ITEM: the item of the menu opened with a right-click, as a screen reader does
  e2e_open_menu
  e2e_reader "$e2e_src/tests/e2e/stop_menu.py" choose "$1" >/dev/null
}
title() { playerctl -p ormelund_radio metadata xesam:title 2>/dev/null; }
has_title() { [ -n "$(title)" ]; }
title_is_not() { [ "$(title)" != "$1" ]; }
next_song() { wait_until 300 title_is_not "$(title)"; }
displayed() { [ "$(dunstctl count displayed 2>/dev/null)" -ge 1 ]; }

# --- the notification's "Like" -----------------------------------------------------------------

dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
  >"$e2e_work/notify.log" 2>/dev/null &
monitor=$!
e2e_program_start || e2e_fail "the program opens its window"
wait_until 300 has_title || e2e_fail "the media-player entry names a song"
xdotool windowminimize --sync "$e2e_window"
nap 0.3
dunstctl close-all
next_song || e2e_fail "the songs change"
wait_until 50 displayed || e2e_fail "dunst shows the song's notification"
nap 0.5
# The song the last notification told of (its summary) and its buttons, as the program sent them.
told() {
  python3 - "$e2e_work/notify.log" "$1" <<'PY'
import re, sys
calls = re.split(r"^method call .*member=Notify$", open(sys.argv[1]).read(), flags=re.M)[1:]
if calls:
    call = calls[-1]
    if sys.argv[2] == "summary":
        print(re.findall(r'^   string "(.*)"$', call, re.M)[2])
    else:
        print(" ".join(re.findall(r'^      string "(.*)"$', call.split("array [", 1)[1].split("]")[0], re.M)))
PY
}
told_title=$(told summary)
buttons=$(told buttons)
like_button() { [[ "$buttons" =~ ^like-[0-9]+\ Like$ ]]; }
check "the notification has a button \"Like\" ($buttons)" like_button
# The window takes the focus: the next song is told in no notification, the last stays on screen.
xdotool windowactivate --sync "$e2e_window"
next_song || e2e_fail "the songs change"
check "the next song plays ($(title), the notification's $told_title)" title_is_not "$told_title"
dunstctl action 0
liked_titles() { [ -s "$likes" ] && python3 -c '
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    print(json.loads(line)["title"])' "$likes"; }
wait_until 50 [ -s "$likes" ]
check "\"Like\" liked the song the notification told of ($(liked_titles), $told_title)" \
  [ "$(liked_titles)" = "$told_title" ]
kill "$monitor" 2>/dev/null

# --- "Find this song on the web" ---------------------------------------------------------------

# The song whose title holds "&" and "?", which a query must encode.
title_is() { [ "$(title)" = "$1" ]; }
wait_until 600 title_is "Fjäril & fönster?" || e2e_fail "the song with \"&\" and \"?\" comes round"
before=$(title)
choose "Find this song on the web"
wait_until 100 [ -s "$opened" ]
after=$(title)
check "the stand-in browser got an address ($(cat "$opened" 2>/dev/null))" [ -s "$opened" ]
check "the address is a web search for the song's artist and title, URL-encoded" \
  python3 - "$opened" "$e2e_src/tests/e2e/liked_playlist.json" "$before" "$after" <<'PY'
import json, sys, urllib.parse
uri = open(sys.argv[1], encoding="utf-8").read().strip()
songs = {s["title"]: s for s in json.load(open(sys.argv[2], encoding="utf-8"))["songs"]}
wanted = ["https://duckduckgo.com/?q=" + urllib.parse.quote(
    songs[t]["artist"]["name"] + " " + t, safe="") for t in sys.argv[3:5] if t in songs]
print(uri, wanted, file=sys.stderr)
sys.exit(0 if uri in wanted else 1)
PY

# --- "Export songs…" ---------------------------------------------------------------------------

chooser() { xdotool search --onlyvisible --name '^Export songs$' 2>/dev/null | head -n 1; }
chooser_shown() { [ -n "$(chooser)" ]; }
# export_to PATH: chooses "Export songs…" and types PATH into the file chooser, then Enter.
export_to() {
  choose "Export songs…"
  wait_until 100 chooser_shown || return 1
  xdotool windowactivate --sync "$(chooser)"
  nap 0.5
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "$1"
  nap 0.5
  xdotool key Return
}
mkdir -p "$e2e_work/export"
csv=$e2e_work/export/songs.csv
export_to "$csv" || e2e_fail "the file chooser opens"
wait_until 100 [ -s "$csv" ]
check "the songs were exported" [ -s "$csv" ]
check "the CSV: header, every song of the history oldest first, local times, quoting, liked marks" \
  python3 - "$csv" "$history" "$likes" <<'PY'
import csv, datetime, io, json, sys
raw = open(sys.argv[1], "rb").read()
history = [json.loads(line) for line in open(sys.argv[2], encoding="utf-8")]
liked = {(s["artist"], s["title"], s["album"]) for s in map(json.loads, open(sys.argv[3], encoding="utf-8"))}
fails = []
def want(ok, what):
    if not ok:
        fails.append(what)
text = raw.decode("utf-8")
want(text.startswith("heard_at,artist,title,album,liked\r\n"), "the header line")
want(text.endswith("\r\n") and "\n" not in text.replace("\r\n", ""), "CR LF line ends")
rows = list(csv.reader(io.StringIO(text, newline="")))[1:]
want(len(rows) >= 3 and len(rows) <= len(history), f"a row a song ({len(rows)}, {len(history)})")
for row, song in zip(rows, history):
    heard = datetime.datetime.fromisoformat(row[0])
    start = datetime.datetime.fromisoformat(song["started_at"].replace("Z", "+00:00"))
    want(heard.utcoffset() is not None and heard == start + datetime.timedelta(seconds=42),
         f"heard_at {row[0]} is {song['started_at']} + 42 s with its offset")
    want(row[1:4] == [song["artist"], song["title"], song["album"]], f"the song {row}")
    mark = "1" if (song["artist"], song["title"], song["album"]) in liked else "0"
    want(row[4] == mark, f"the liked mark of {row}")
want(b'"Lux, ""the light""","Polar, Night"' in raw, "the title and album with a comma quoted")
want(any(r[4] == "1" for r in rows) and any(r[4] == "0" for r in rows), "both marks")
print("\n".join(fails), file=sys.stderr)
sys.exit(1 if fails else 0)
PY

# A folder that cannot be written (read-only for root too): the message box, and no file.
locked=$e2e_work/locked
mkdir -p "$locked"
if [ "$(id -u)" -eq 0 ]; then
  mount -t tmpfs -o ro,size=1m tmpfs "$locked" || e2e_fail "a read-only folder is mounted"
else
  chmod 555 "$locked"
fi
export_to "$locked/songs.csv" || e2e_fail "the file chooser opens again"
# The message box as a screen reader reads it: its texts, one a line.
box_text() {
  e2e_reader - <<'PY'
import time
import pyatspi
from atspi_tree import find
for _ in range(50):
    app = find(pyatspi.Registry.getDesktop(0),
               lambda n: n.getRoleName() == "application" and n.name == "ormelund-radio", 1)
    box = app and find(app, lambda n: n.getRoleName() == "alert")
    if box:
        labels = []
        find(box, lambda n: n.getRoleName() == "label" and labels.append(n.name))
        print("\n".join(labels))
        break
    time.sleep(0.2)
PY
}
text=$(box_text)
says_where() { [[ "$text" == *"could not be saved as $locked/songs.csv"* ]]; }
check "a message box says the songs could not be saved there ($text)" says_where
xdotool key Return
check "nothing was left in the folder ($(ls -A "$locked"))" [ -z "$(ls -A "$locked")" ]
nap 0.5
check "the program runs on" kill -0 "$e2e_program_pid"
e2e_program_stop
[ "$(id -u)" -eq 0 ] && umount "$locked"
kill "$e2e_dunst_pid" 2>/dev/null
xprop -root -remove AT_SPI_BUS 2>/dev/null
