#!/usr/bin/env bash
# End-to-end: one player per desktop session (the application id net.ormelund.Radio on the
# session bus), with the real program against the local station (songs of ten minutes).
# - A second start while the first plays, its window minimised under another window: the second
#   ends with exit code 0 within 2 s, printing nothing; the first window is back, in front and
#   focused, the only window of the program; the station sees no second stream connection and no
#   second cadence of requests.
# - The launcher's actions in the running player: `gapplication action net.ormelund.Radio
#   play-pause` pauses it and plays it again (the media entry's status), as does a start with
#   --play-pause; stop-after-song arms the stop (the title's note, read by a screen reader).
# - With no player running, a start with an action (the desktop entry's) starts the player, which
#   plays as at any start.
# - Without a session bus each start runs alone: two starts, two windows.
# Usage: bash test_single_instance.sh <program> <source dir> <build dir>
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

for tool in gapplication playerctl xmessage ss /usr/bin/python3; do
  command -v "$tool" >/dev/null || e2e_fail "$tool is installed (tools/install-deps.sh --test)"
done
TIME_SCALE=1 SONG_LENGTHS=600 STREAM_LEAD=42 e2e_station_start || e2e_fail "the station starts"

unset NO_AT_BRIDGE # the screen reader reads the title's note
status() { playerctl -p ormelund_radio status 2>/dev/null; }
status_is() { [ "$(status)" = "$1" ]; }
# The engines' connections to the stream's port (the station's source has one too), and the
# requests the service logged.
stream_connections() {
  ss -Htnp state established '( dport = :8000 )' | grep -c '"WebKitNetworkPr"'
}
clock_requests() { grep -c ' request {.*"GET /time ' "$e2e_station/logs/service.log"; }
# clock_requests_over SECONDS: how many clock requests the service got over that time.
clock_requests_over() {
  local before
  before=$(clock_requests)
  sleep "$1"
  echo $(($(clock_requests) - before))
}
windows() { xdotool search --all --onlyvisible --class Ormelund-Radio 2>/dev/null | wc -l; }
window_state() { xprop -id "$e2e_window" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
on_top() { # the program's window is the top one of the window manager's stack
  local frames top
  frames=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
  top=${frames##* }
  [ "$((top))" = "$((e2e_window))" ]
}
focused() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$((e2e_window))" ]; }

e2e_program_start || e2e_fail "the program opens its window"
wait_until 300 status_is Playing
check "the first player plays ($(status))" status_is Playing
wait_until 100 eval '[ "$(stream_connections)" = 1 ]'
check "one stream connection ($(stream_connections))" [ "$(stream_connections)" = 1 ]
cadence=$(clock_requests_over 6)

# Minimised, and another window over the place where it stands.
xdotool windowminimize "$e2e_window"
wait_until 50 eval '[ "$(window_state)" = Iconic ]'
check "the first window is minimised ($(window_state))" [ "$(window_state)" = Iconic ]
read -r x y < <(e2e_window_position)
xmessage -geometry 800x300+"$x"+"$y" "another program's window" &
other=$!
wait_until 50 eval 'xdotool search --pid "$other" >/dev/null 2>&1'

# The sanitizer build's start and its leak check at the end take a second or two by themselves.
second_limit=$(e2e_bound 2)
[[ $(ldd "$e2e_program") == *libasan* ]] && second_limit=$(e2e_bound 6)
start=$(date +%s%N)
timeout 20 "$e2e_program" >"$e2e_work/second.out" 2>&1
second=$?
ms=$((($(date +%s%N) - start) / 1000000))
check "the second start ends with exit code 0 (got $second)" [ "$second" = 0 ]
check "the second start ends within $second_limit s ($ms ms)" [ "$ms" -lt "${second_limit}000" ]
check "the second start prints nothing ($(head -c 500 "$e2e_work/second.out"))" \
  [ ! -s "$e2e_work/second.out" ]
wait_until 50 eval '[ "$(window_state)" = Normal ] && on_top && focused'
check "the first window is shown again ($(window_state))" [ "$(window_state)" = Normal ]
check "the first window is in front of the other window" on_top
check "the first window has the focus" focused
check "the program has one window ($(windows))" [ "$(windows)" = 1 ]
check "the first player plays on ($(status))" status_is Playing
after=$(clock_requests_over 6)
check "no second cadence of requests: $after clock requests in 6 s, $cadence before" \
  [ "$after" -le "$((cadence + 1))" ]
check "no second stream connection ($(stream_connections))" [ "$(stream_connections)" = 1 ]
stop_process "$other"

# --- the launcher's actions --------------------------------------------------------------------
gapplication action net.ormelund.Radio play-pause
wait_until 50 status_is Paused
check "gapplication action play-pause pauses the player ($(status))" status_is Paused
gapplication action net.ormelund.Radio play-pause
wait_until 100 status_is Playing
check "gapplication action play-pause again plays it ($(status))" status_is Playing
timeout 20 "$e2e_program" --play-pause >"$e2e_work/action.out" 2>&1
asked=$?
check "a start with --play-pause ends with exit code 0 ($asked)" [ "$asked" = 0 ]
wait_until 50 status_is Paused
check "a start with --play-pause pauses the running player ($(status))" status_is Paused
check "and prints nothing" [ ! -s "$e2e_work/action.out" ]
check "the program still has one window ($(windows))" [ "$(windows)" = 1 ]
gapplication action net.ormelund.Radio play-pause
wait_until 100 status_is Playing

# note_is TEXT: the screen reader finds the title's note reading TEXT.
note_is() {
  PYTHONPATH="$e2e_src/tests/e2e" timeout 30 /usr/bin/python3 "$e2e_src/tests/e2e/caption_note.py" \
    "$1"
}
check "nothing is armed before the action" eval '! note_is "stops after this song"'
gapplication action net.ormelund.Radio stop-after-song
check "gapplication action stop-after-song arms the stop (the title's note)" \
  note_is "stops after this song"
check "the player plays on until the song's end ($(status))" status_is Playing
e2e_program_stop

# --- no player running: the desktop entry's action starts one ---------------------------------
e2e_program_start --play-pause || e2e_fail "a start with --play-pause opens the player's window"
wait_until 300 status_is Playing
check "started by the launcher's action, the player plays as at any start ($(status))" \
  status_is Playing
e2e_program_stop

# --- without a session bus every start runs alone ----------------------------------------------
export DBUS_SESSION_BUS_ADDRESS=disabled:
e2e_program_start || e2e_fail "without a session bus the program opens its window"
first=$e2e_program_pid
"$e2e_program" >>"$e2e_work/program.log" 2>&1 &
alone=$!
wait_until 300 eval 'xdotool search --onlyvisible --pid "$alone" >/dev/null 2>&1'
check "without a session bus a second start opens a window of its own ($(windows) windows)" \
  [ "$(windows)" = 2 ]
check "and the first one runs on" kill -0 "$first"
stop_process "$alone"
xprop -root -remove AT_SPI_BUS 2>/dev/null
