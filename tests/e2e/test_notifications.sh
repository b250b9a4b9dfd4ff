#!/usr/bin/env bash
# End-to-end: desktop notifications of the real program, received by a real notification server
# (dunst) on the test's display and session bus, its notifications kept on screen until closed.
# - Off by default: song changes while the window does not have the focus notify nothing.
# - Switched on (state.json written before the start): one Notify per song change while the window
#   does not have the focus, each replacing the last, so that dunst shows one notification: the
#   current song's title as summary, its artist and album as body, the program's name and image.
# - None while the window has the focus.
# The station's clock runs 20 times faster and every song lasts 150 of its seconds (7.5 s).
# Usage: bash test_notifications.sh <program> <source dir> <build dir>
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

for tool in dunst dunstctl dbus-monitor playerctl; do
  command -v "$tool" >/dev/null || e2e_fail "$tool is installed (tools/install-deps.sh --test)"
done

STATION_STREAM=off TIME_SCALE=20 SONG_LENGTHS=150 STREAM_LEAD=42 \
  STATION_CLOCK_START="2026-12-11 10:00:00" e2e_station_start || e2e_fail "the station starts"

e2e_dunst_start || e2e_fail "dunst serves notifications"
count() { dunstctl count "$1" 2>/dev/null; } # count displayed|history|waiting

title() { playerctl -p ormelund_radio metadata xesam:title 2>/dev/null; }
has_title() { [ -n "$(title)" ]; }
title_is_not() { [ "$(title)" != "$1" ]; }
# changes N: waits for N song changes as the media-player entry tells them.
changes() {
  local i before
  for ((i = 0; i < $1; i++)); do
    before=$(title)
    wait_until 150 title_is_not "$before" || return 1
  done
}
# Notify calls the program made since the monitor started, one line each.
notifies() { grep -c 'member=Notify' "$e2e_work/notify-$1.log"; }
monitor_notify() { # monitor_notify NAME: dbus-monitor of Notify calls into notify-NAME.log
  dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
    >"$e2e_work/notify-$1.log" 2>/dev/null &
  monitor=$!
  nap 0.5
}
# The program's window without the focus: minimised.
unfocus() {
  xdotool windowminimize --sync "$e2e_window"
  nap 0.3
}

state=${XDG_STATE_HOME:-$HOME/.local/state}/qmr/Ormelund-Radio

# --- off by default ---------------------------------------------------------------------------

e2e_program_start || e2e_fail "the program opens its window"
wait_until 100 has_title || e2e_fail "the media-player entry names a song"
unfocus
monitor_notify off
changes 2 || e2e_fail "the songs change"
kill "$monitor"
check "off by default: no Notify over two song changes ($(notifies off))" \
  [ "$(notifies off)" -eq 0 ]
check "off by default: dunst got nothing ($(count displayed) shown, $(count history) closed)" \
  [ "$(count displayed)" -eq 0 ] && [ "$(count history)" -eq 0 ]
e2e_program_stop

# --- switched on --------------------------------------------------------------------------------

mkdir -p "$state"
printf '{\n  "notify_on_song_change": true\n}\n' >"$state/state.json"
e2e_program_start || e2e_fail "the program opens its window again"
wait_until 100 has_title || e2e_fail "the media-player entry names a song"
unfocus
dunstctl close-all # what the first song may have notified before the window lost the focus
dunstctl history-clear 2>/dev/null || true
monitor_notify on
changes 3 || e2e_fail "the songs change"
nap 0.5
kill "$monitor"
check "switched on: one Notify per song change ($(notifies on) for 3)" [ "$(notifies on)" -eq 3 ]
check "each replaced the last: dunst shows one ($(count displayed) shown, $(count history) closed)" \
  [ "$(count displayed)" -eq 1 ] && [ "$(count history)" -eq 0 ]
shown_title=$(title)
dunstctl close-all
nap 0.3
dunstctl history >"$e2e_work/history.json"
shown_title+=$'\n'$(title) # the song may have changed meanwhile
python3 - "$e2e_work/history.json" "$e2e_src/tools/station/playlist.json" "$shown_title" \
  >"$e2e_work/history.out" <<'EOF'
import html, json, sys

history, playlist, titles = sys.argv[1:4]
def result(ok, what):
    print(f"{'ok' if ok else 'FAIL'}\t{what}", flush=True)

entries = json.load(open(history))["data"][0]
songs = {song["title"]: song for song in json.load(open(playlist))["songs"]}
value = lambda entry, name: entry.get(name, {}).get("data")
# That each replaced the last is judged above, on what dunst showed and on the calls; here, the
# notification shown last, as closed into the history (newest first): a song that changed while
# it was closed may have added one more.
result(len(entries) >= 1, f"dunst kept the notification ({len(entries)} in its history)")
if entries:
    entry = entries[0]
    summary, body = value(entry, "summary"), html.unescape(value(entry, "body") or "")
    title = summary if summary in titles.split("\n") else titles.split("\n")[0]
    song = songs.get(title, {})
    wanted = f"{song.get('artist', {}).get('name')}\n{song.get('album')}"
    result(summary == title, f"its summary is the song's title ({summary!r}, {titles!r})")
    result(body == wanted, f"its body is the artist and the album ({body!r}, {wanted!r})")
    result(value(entry, "appname") == "Ormelund-Radio",
           f"its application is the program ({value(entry, 'appname')!r})")
EOF
# The calls as sent: after the first, each names the id the last one got; each carries the logo.
python3 - "$e2e_work/notify-on.log" >>"$e2e_work/history.out" <<'EOF'
import re, sys

def result(ok, what):
    print(f"{'ok' if ok else 'FAIL'}\t{what}", flush=True)

calls = re.split(r"^method call .*member=Notify$", open(sys.argv[1]).read(), flags=re.M)[1:]
replaces = [int(re.search(r"^\s*uint32 (\d+)$", call, re.M).group(1)) for call in calls]
result(len(replaces) == 3 and len(set(replaces[1:])) == 1 and replaces[1] != 0,
       f"each Notify after the first replaces the same notification ({replaces})")
images = [re.search(r'string "image-data"\s*variant\s*struct \{\s*int32 (\d+)\s*int32 (\d+)',
                    call) for call in calls]
result(bool(calls) and all(images),
       f"each carries the logo as its image ({[i.groups() if i else None for i in images]})")
EOF
while IFS=$'\t' read -r outcome what; do
  check "$what" [ "$outcome" = ok ]
done <"$e2e_work/history.out"

# --- none while the window has the focus --------------------------------------------------------

xdotool windowactivate --sync "$e2e_window"
focused() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$e2e_window" ]; }
wait_until 50 focused
check "the window has the focus" focused
monitor_notify focused
changes 2 || e2e_fail "the songs change"
nap 0.5
kill "$monitor"
check "with the focus: no Notify over two song changes ($(notifies focused))" \
  [ "$(notifies focused)" -eq 0 ]
check "with the focus: dunst shows nothing ($(count displayed))" [ "$(count displayed)" -eq 0 ]

kill "$e2e_dunst_pid" 2>/dev/null
