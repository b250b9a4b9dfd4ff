#!/usr/bin/env bash
# End-to-end: "Stop after this song" and the sleep timer of the window's menu, chosen through a
# screen reader (AT-SPI), with the real program against the local station at the real time scale
# (songs of 60 s, named 42 s before they are heard), while the null sink is recorded and the
# sound server keeps the streams' volumes (module-stream-restore, as on a desktop).
# Checked: armed in the last 42 s of a song, a wake (logind's stand-in announces a sleep of 1 s)
# brings the next song early, and the stop follows its end; there the sound falls over the last
# 6 s and is silent within 1 s after the end, the player is Paused and the item unticked; play
# brings the sound back at the listener's volume, and the player's Volume never moved. The sleep
# timer (its minutes 100 times faster here): Off cancels it, a deadline passed during a sleep
# stops at once on waking, and run out while playing it stops after the song playing then.
# Usage: bash test_stop_after_song.sh <program> <source dir> <build dir>, inside tools/test-env.sh
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

# The audio's own loudness steady from second to second (the other recipes swell and fade), so
# that the recording's levels show the program's fade alone.
STATION_SOUND=arpeggio TIME_SCALE=1 SONG_LENGTHS=60 STREAM_LEAD=42 e2e_station_start || e2e_fail "the station starts"
pactl load-module module-stream-restore >/dev/null ||
  e2e_fail "the sound server keeps the streams' volumes"

# --- logind's stand-in on a system bus of the test's own (as in test_rejoin.sh) ----------------
system_bus=unix:path=$e2e_work/system_bus
dbus-daemon --session --nofork --nopidfile --address="$system_bus" >/dev/null 2>&1 &
wait_until 50 [ -S "$e2e_work/system_bus" ] || e2e_fail "the test's system bus starts"
DBUS_SYSTEM_BUS_ADDRESS=$system_bus /usr/bin/python3 -m dbusmock --template logind \
  >"$e2e_work/logind.log" 2>&1 &
logind() {
  gdbus "$1" --address "$system_bus" --dest org.freedesktop.login1 \
    --object-path /org/freedesktop/login1 "${@:2}"
}
wait_until 100 eval 'logind introspect >/dev/null 2>&1' || e2e_fail "logind's stand-in runs"
announce_sleep() { # announce_sleep true|false
  logind call --method org.freedesktop.DBus.Mock.EmitSignal org.freedesktop.login1.Manager \
    PrepareForSleep b "[<$1>]" >/dev/null
}

# --- the program, its menu, its sound --------------------------------------------------------
start() { # start [TIME SCALE]: the program with a screen reader's bus, playing
  e2e_program_stop
  export ORMELUND_TIME_SCALE=${1:-1}
  e2e_program_start || e2e_fail "the program opens its window"
  wait_until 300 sounding || e2e_fail "the program plays"
}
unset NO_AT_BRIDGE
export DBUS_SYSTEM_BUS_ADDRESS=$system_bus
# menu state|choose ITEM [SUBMENU ITEM]: the item's states ("checked sensitive"...) in the menu
# opened with a right-click on the panel; choose also clicks it. The menu is closed after.
menu() {
  local x y out
  read -r x y < <(e2e_window_position)
  xdotool mousemove "$((x + 400))" "$((y + 80))" click 3
  out=$(PYTHONPATH="$e2e_src/tests/e2e" timeout 30 /usr/bin/python3 \
    "$e2e_src/tests/e2e/stop_menu.py" "$@" 2>>"$e2e_work/reader.log")
  [ "$1" = state ] && xdotool key Escape
  echo "$out"
}
status() { playerctl -p ormelund_radio status 2>/dev/null; }
# Seconds until the end of the song the program names, from its media entry's length and position.
song_left() {
  python3 -c 'import sys; print(round(int(sys.argv[1]) / 1e6 - float(sys.argv[2]), 2))' \
    "$(playerctl -p ormelund_radio metadata mpris:length)" \
    "$(playerctl -p ormelund_radio position)"
}
seconds_at() { date +%s.%N; }
nap_until() { # nap_until EPOCH_SECONDS
  local left
  left=$(awk -v t="$1" -v now="$(seconds_at)" 'BEGIN { d = t - now; print (d > 0 ? d : 0) }')
  nap "$left"
}
recording=$e2e_work/sink.raw
e2e_record_start "$recording"
Silence=0.0005
level() { # level FROM TO: RMS of the recording from FROM to TO seconds before its end so far
  local size
  size=$(stat -c %s "$recording")
  head -c $((size / 4 * 4)) "$recording" | tail -c "$(awk -v s="$1" 'BEGIN { print int(s * 44100) * 4 }')" |
    head -c "$(awk -v s="$1" -v e="$2" 'BEGIN { print int((s - e) * 44100) * 4 }')" | e2e_rms -
}
sounding() { awk -v l="$(level 0.25 0)" -v f="$Silence" 'BEGIN { exit !(l > f) }'; }
# The stream's volume as the sound server applies it, in dB.
stream_db() {
  pactl list sink-inputs | python3 -c '
import re, sys
for entry in sys.stdin.read().split("Sink Input #")[1:]:
    if "application.name = \"Ormelund-Radio\"" in entry and "Corked: no" in entry:
        found = re.search(r"^\s*Volume: front-left: \d+ /\s*\d+% / (-?[0-9.]+|-inf) dB", entry, re.M)
        print(found.group(1) if found else "none")
        break'
}
at_volume() { # at_volume V: the playing stream at volume V (0 to 1)
  python3 -c 'import math, sys
db = sys.argv[2]
sys.exit(not (db not in ("", "none", "-inf") and abs(float(db) - 20 * math.log10(float(sys.argv[1]))) < 0.05))' \
    "$1" "$(stream_db)"
}
# The stream's volume as the server applies it, "EPOCH dB" lines, every fifth of a second.
volumes=$e2e_work/volumes.txt
sample_volumes() { while :; do echo "$(seconds_at) $(stream_db)"; nap 0.2; done >>"$volumes"; }
# judge_stop END VOLUME: over the 6 s before END (epoch seconds) the stream's volume fell from the
# listener's VOLUME to near silence, the recording was silent from 1 s after END, and the player is
# Paused. The volumes and the recording's levels by seconds around END are noted.
judge_stop() {
  local end=$1 listener=$2 sampler levels
  nap_until "$(awk -v t="$end" 'BEGIN { printf "%.2f", t - 9 }')"
  : >"$volumes"
  sample_volumes &
  sampler=$!
  nap_until "$(awk -v t="$end" 'BEGIN { printf "%.2f", t + 2 }')"
  stop_process "$sampler"
  levels=$(for s in 10 9 8 7 6 5 4 3 2; do level "$s" "$((s - 1))"; done | paste -sd ' ')
  e2e_note "[recording's levels by seconds from 8 s before the end: $levels]"
  check "the recording was silent from 1 s after the end, and fell before ($levels)" python3 -c '
import sys
l = [float(v) for v in sys.argv[1:]]
sys.exit(not (l[0] > 0.005 and (l[2] + l[3]) > 2 * (l[5] + l[6]) and l[8] < 0.0005))' $levels
  check "the stream's volume stayed the listener's until 6 s before the end, then fell to near \
silence ($(awk -v t="$end" '{ printf "%.1f:%s ", $1 - t, $2 }' "$volumes"))" python3 -c '
import sys
end, rows = float(sys.argv[1]), [line.split() for line in open(sys.argv[2])]
points = [(float(r[0]) - end, 10 ** (float(r[1]) / 20) / float(sys.argv[3]) if r[1] != "-inf" else 0.0)
          for r in rows if len(r) == 2 and r[1] not in ("none",)]
def within(a, b): return [f for t, f in points if a <= t <= b]
before, middle, last = within(-9, -6.5), within(-5, -2.5), within(-1.2, -0.2)
fade = within(-6, 0)
ok = (before and all(abs(f - 1) < 0.02 for f in before) and middle
      and all(0.2 < f < 1 for f in middle) and min(middle) < 0.8 and last
      and all(f < 0.35 for f in last) and all(b <= a + 0.02 for a, b in zip(fade, fade[1:])))
sys.exit(not ok)' "$end" "$volumes" "$listener"
  check "after the stop the player is Paused ($(status))" wait_until 20 eval '[ "$(status)" = Paused ]'
}

start
playerctl -p ormelund_radio volume 0.3
wait_until 50 at_volume 0.3 || e2e_fail "the listener's volume is 0.3 ($(stream_db) dB)"
dbus-monitor --session "type='signal',member='PropertiesChanged',path='/org/mpris/MediaPlayer2'" \
  >"$e2e_work/properties.log" 2>&1 &
monitor_pid=$!

# --- the one-shot, moved by a song change --------------------------------------------------------
# Armed with 15 to 35 s of the song left: its last 42 s, when the service names the next song.
wait_until 900 eval 'left=$(song_left); awk -v l="$left" "BEGIN { exit !(l > 15 && l < 35) }"' ||
  e2e_fail "a song with 15 to 35 s left ($(song_left))"
check "Stop after this song is there, unticked and sensitive while a song plays" \
  [ "$(menu choose "Stop after this song")" = "unchecked sensitive" ]
first_end=$(awk -v now="$(seconds_at)" -v l="$(song_left)" 'BEGIN { printf "%.2f", now + l }')
check "the item is ticked" [ "$(menu state "Stop after this song")" = "checked sensitive" ]
announce_sleep true
nap 1
announce_sleep false
wait_until 50 eval 'awk -v l="$(song_left)" "BEGIN { exit !(l > 40) }"' ||
  e2e_fail "on waking, the program names the next song ($(song_left) s left)"
# The next song is heard from the first one's end on: its position stays 0 until then.
new_end=$(awk -v t="$first_end" 'BEGIN { printf "%.2f", t + 60 }')
nap_until "$(awk -v t="$first_end" 'BEGIN { printf "%.2f", t + 3 }')"
check "at the first song's end the stop followed the next song's: still playing ($(status))" \
  [ "$(status)" = Playing ]
check "... with sound" sounding
check "... and still armed" [ "$(menu state "Stop after this song")" = "checked sensitive" ]
judge_stop "$new_end" 0.3
check "after the stop the item is unticked" \
  [ "$(menu state "Stop after this song" | cut -d ' ' -f 1)" = unchecked ]
playerctl -p ormelund_radio play
check "play brings the sound back" wait_until 100 sounding
check "at the listener's volume from before ($(stream_db) dB)" wait_until 50 at_volume 0.3
nap 3
check "... and keeps it ($(stream_db) dB)" at_volume 0.3
# The page's own control bar: its pause clears the armed stop too.
wait_until 900 eval 'awk -v l="$(song_left)" "BEGIN { exit !(l > 10) }"'
menu choose "Stop after this song" >/dev/null
read -r x y < <(e2e_window_position)
xdotool mousemove "$((x + 170 + 27))" "$((y + 154 + 18))" click 1
check "the page's own pause pauses" wait_until 50 eval '[ "$(status)" = Paused ]'
check "... and unticks Stop after this song" \
  [ "$(menu state "Stop after this song" | cut -d ' ' -f 1)" = unchecked ]
playerctl -p ormelund_radio play
wait_until 100 sounding || e2e_fail "play brings the sound back"
stop_process "$monitor_pid"
check "the player's Volume never moved" eval '! grep -q "\"Volume\"" "$e2e_work/properties.log"'

# --- the sleep timer, its minutes 100 times faster: 15 minutes are 9 s --------------------------
start 100
menu choose "Sleep timer" "15 minutes" >/dev/null
check "Off is a choice of the sleep timer, and then on" \
  [ "$(menu choose "Sleep timer" "Off")" = "unchecked sensitive" ]
announce_sleep true
nap 10
announce_sleep false
nap 3
check "Off cancelled the sleep timer: after a sleep past its deadline, still playing ($(status))" \
  [ "$(status)" = Playing ]

check "15 minutes is chosen" [ "$(menu choose "Sleep timer" "15 minutes")" = "unchecked sensitive" ]
announce_sleep true
nap 10
announce_sleep false
check "a deadline passed during a sleep stops at once on waking ($(status))" \
  wait_until 10 eval '[ "$(status)" = Paused ]'
nap 1
check "... silent" eval '! sounding'
playerctl -p ormelund_radio play
wait_until 100 sounding || e2e_fail "play brings the sound back"

# Run out while playing: the stop waits for the end of the song playing 9 s later. (A song the
# listener has not heard yet, as the first of a run may be, shows all its length left.)
wait_until 900 eval 'awk -v l="$(song_left)" "BEGIN { exit !(l > 15 && l < 55) }"'
menu choose "Sleep timer" "15 minutes" >/dev/null
ran_out=$(awk -v now="$(seconds_at)" 'BEGIN { printf "%.2f", now + 9 }')
nap_until "$(awk -v t="$ran_out" 'BEGIN { printf "%.2f", t + 1 }')"
sleep_end=$(awk -v now="$(seconds_at)" -v l="$(song_left)" 'BEGIN { printf "%.2f", now + l }')
check "run out, the sleep timer waits for the song's end: still playing ($(status))" \
  [ "$(status)" = Playing ]
check "... with Stop after this song ticked" \
  [ "$(menu state "Stop after this song")" = "checked sensitive" ]
judge_stop "$sleep_end" 0.5 # the page's own start volume in a new run
check "... and the sleep timer is Off" [ "$(menu choose "Sleep timer" "Off")" = "checked sensitive" ]
xdotool key Escape
e2e_program_stop
xprop -root -remove AT_SPI_BUS 2>/dev/null
