#!/usr/bin/env bash
# End-to-end: the web engine's process renewed while the listener would not notice it, with the
# real program against the local station, its own waits 100 times faster (an engine's age of two
# hours is 72 s here, an hour 36 s; songs of 45 s, named 42 s before they are heard, real audio).
# Checked: while the listener listens, the engine is kept until it is old enough and renewed at
# the song change they hear by a successor made ready beside it in the song's last seconds: the
# recording across the hand-over has no quiet run over 150 ms and replays at most 0.5 s of the
# stream, the media entry stays Playing, and the sound stays at their volume; while they are
# paused, it is renewed once it is old enough for that, the pause holding (silent, the media entry
# Paused), the new engine, which has not played, is kept past that age, and their play sounds at
# their volume; with "Stop after this song" armed (through a screen reader), an old engine is not
# renewed at the song's end: the player pauses there, and the engine is renewed only then, the
# pause holding.
# Usage: bash test_engine_renewal.sh <program> <source dir> <build dir>, inside tools/test-env.sh
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

# A steady loudness, so that a second of the recording is sound or silence whatever plays.
STATION_SOUND=arpeggio SONG_LENGTHS=45 STREAM_LEAD=42 e2e_station_start ||
  e2e_fail "the station starts"
recording=$e2e_work/sink.raw
e2e_record_start "$recording"
Silence=0.0005
quiet() { awk -v l="$(e2e_rms_last "$recording" "$1")" -v f="$Silence" 'BEGIN { exit !(l < f) }'; }
media() { playerctl -p ormelund_radio "$@" 2>/dev/null; }
engine() { # the engine's process, "none" while there is none
  local pids
  pids=$(e2e_content_processes | awk '{ print $1 }' | paste -sd ,)
  echo "${pids:-none}"
}
seconds_at() { date +%s.%N; }
# 0.3 on the sound server's cubic scale: 65536 * 0.3^(1/3).
volume() { pactl list sink-inputs | awk '/^[[:space:]]*Volume:/ { print $3; exit }'; }
at_listeners_volume() { [ "$(volume)" = 43872 ]; }

# What the program runs and shows, every fifth of a second: "EPOCH ENGINE TRACKID STATUS BYTES"
# lines (BYTES: the recording's size then).
samples=$e2e_work/samples.txt
sample() {
  local track status
  while :; do
    track=$(media metadata mpris:trackid)
    status=$(media status)
    echo "$(seconds_at) $(engine) ${track:-none} ${status:-none} $(stat -c %s "$recording")"
    nap 0.2
  done >>"$samples"
}
# renewed_after ENGINE EPOCH: when a new engine (not ENGINE, none or several) first ran after EPOCH.
renewed_after() {
  awk -v v="$1" -v t="$2" '$1 > t && $2 != v && $2 != "none" && $2 !~ /,/ { print $1; exit }' \
    "$samples"
}
engine_at() { awk -v t="$1" '$1 == t { print $2; exit }' "$samples"; } # engine_at EPOCH
# await_renewal ENGINE SINCE WHAT: waits for a new engine in place of ENGINE after SINCE (epoch
# seconds), notes how old the one it replaced was, and sets renewed_at and age.
await_renewal() {
  local old=$1 since=$2
  wait_until 1200 eval '[ -n "$(renewed_after "$old" "$since")" ]' ||
    e2e_fail "the engine is renewed $3"
  renewed_at=$(renewed_after "$old" "$since")
  age=$(awk -v a="$since" -v b="$renewed_at" 'BEGIN { printf "%.1f", b - a }')
  e2e_note "[renewed $3: $age s old]"
}
# song_change_near EPOCH: the time of the track change closest to EPOCH.
song_change_near() {
  awk -v t="$1" '$3 != "none" { if (last != "" && $3 != last) { d = $1 - t; d = d < 0 ? -d : d
      if (best == "" || d < best) { best = d; at = $1 } } last = $3 } END { print at }' "$samples"
}

# The window's menu as a screen reader works it (tests/e2e/stop_menu.py): choose ITEM.
unset NO_AT_BRIDGE
choose() {
  local x y
  read -r x y < <(e2e_window_position)
  xdotool mousemove "$((x + 400))" "$((y + 80))" click 3
  PYTHONPATH="$e2e_src/tests/e2e" timeout 30 /usr/bin/python3 "$e2e_src/tests/e2e/stop_menu.py" \
    choose "$1" 2>>"$e2e_work/reader.log"
}

export ORMELUND_TIME_SCALE=100
started=$(seconds_at)
e2e_program_start || e2e_fail "the program opens its window"
wait_until 300 e2e_sounding "$recording" || e2e_fail "the program plays"
media volume 0.3
wait_until 50 at_listeners_volume || e2e_fail "the listener's volume is 0.3"
first=$(engine)
[ "$first" != none ] && [ "${first//,/}" = "$first" ] ||
  e2e_fail "the program has one engine ($first)"
sample &
sampler=$!

# --- while listening: at a song change, once old enough ---------------------------------------
await_renewal "$first" "$started" "while listening"
renewed=$renewed_at
check "kept until two hours old at the program's scale (72 s; renewed after $age s)" \
  awk -v a="$age" 'BEGIN { exit !(a >= 71) }'
song_change=$(song_change_near "$renewed")
check "renewed at the song change the listener hears (the song at $song_change, the engine at \
$renewed)" awk -v s="$song_change" -v e="$renewed" 'BEGIN { exit !(s != "" && (e - s) ^ 2 < 2.25) }'
# The successor: two engines side by side for seconds before the change, the new one among them.
beside=$(awk -v t="$renewed" -v n="$(engine_at "$renewed")" '$1 <= t && $2 ~ /,/ &&
  ("," $2 ",") ~ ("," n ",") { if (first == "") first = $1 } END { print first }' "$samples")
check "the new engine was made ready beside the old one (from $beside), for seconds" \
  awk -v b="$beside" -v t="$renewed" 'BEGIN { exit !(b != "" && t - b <= 40) }'
check "the media entry said Playing all through the hand-over" \
  awk -v b="${beside:-0}" -v t="$renewed" '$1 >= b - 5 && $1 <= t + 5 && $4 != "Playing" {
    bad = 1 } END { exit bad }' "$samples"
wait_until 150 e2e_recording_holds "$recording" \
  "$(awk -v t="$renewed" '$1 == t { printf "%d", $5 / 176.4 + 11000 }' "$samples")"
# The moment in the recording: the last sample with both engines, and the first without.
moment=$(awk -v t="$renewed" '$1 < t && $2 ~ /,/ { last = $5 } $1 == t { printf "%.2f", \
  (last + $5) / 2 / 176400 }' "$samples")
read -r quiet jump < <(python3 "$e2e_src/tests/e2e/handover_sound.py" "$recording" "$moment" |
  sed 's/quiet_ms=\([^ ]*\) jump_ms=\(.*\)/\1 \2/')
e2e_note "[hand-over: longest quiet run $quiet ms, the stream jumped by $jump ms]"
check "no quiet run over 150 ms across the hand-over ($quiet ms)" [ "${quiet:-999}" -le 150 ]
if [ "${quiet:-999}" -gt 150 ]; then # what was heard, for a look: the 12 s around the moment
  sox -t raw -r 44100 -e signed -b 16 -c 2 "$recording" -n trim "$(awk -v m="$moment" \
    'BEGIN { print (m > 6 ? m - 6 : 0) }')" 12 spectrogram -x 1200 -o "$e2e_work/handover.png"
fi
check "at most 0.5 s of the stream heard twice ($jump ms; none: a join of the station's pieces \
near the moment)" eval '[ "$jump" = none ] || [ "$jump" -le 500 ]'
check "sound at the listener's volume ($(volume))" wait_until 50 at_listeners_volume
check "... which the player reports ($(media volume), $(media status))" \
  [ "$(media volume)/$(media status)" = 0.300000/Playing ]

# --- while paused: once old enough for that -----------------------------------------------------
media pause
check "the listener's pause silences the player" wait_until 50 quiet 1
# The new engine's age counts from the hand-over, which came before the old engine's process went
# (it is heard a moment longer): from the last look at both.
handed=$(awk -v t="$renewed" '$1 < t && $2 ~ /,/ { last = $1 } END { print last }' "$samples")
await_renewal "$(engine_at "$renewed")" "${handed:-$renewed}" "while paused"
again=$renewed_at
check "kept while paused until an hour old at the program's scale (36 s; renewed after $age s)" \
  awk -v a="$age" 'BEGIN { exit !(a >= 35.5) }'
nap 4
check "the pause holds in the new engine" quiet 4
check "... which the player reports ($(media status))" [ "$(media status)" = Paused ]
# An engine that has not played since it got the page has grown no more: it is kept while paused.
paused_engine=$(engine_at "$again")
nap "$(awk -v a="$again" -v n="$(seconds_at)" 'BEGIN { w = a + 40 - n; print (w > 0 ? w : 0) }')"
check "an engine that has not played is kept while paused past an hour (36 s)" \
  [ -z "$(renewed_after "$paused_engine" "$again")" ]
media play
check "the listener's play sounds again" \
  wait_until "$(($(e2e_bound 10) * 10))" e2e_sounding "$recording"
check "at the listener's volume ($(volume))" wait_until 50 at_listeners_volume

# --- with a stop armed: not at the song's end, where the player pauses --------------------------
# Armed in the song that ends once the engine is two hours old (72 s) at the program's scale: the
# one after the first song change from 27 s of its age on (songs of 45 s).
armed_at() {
  awk -v t="$again" '$3 != "none" { if (last != "" && $3 != last && $1 - t >= 27) { print $1; exit }
    last = $3 }' "$samples"
}
wait_until 900 eval '[ -n "$(armed_at)" ]' || e2e_fail "a song change from 27 s of the engine's age"
check "Stop after this song is armed" [ "$(choose "Stop after this song")" = "unchecked sensitive" ]
xdotool key Escape
await_renewal "$(engine_at "$again")" "$again" "after the stop"
last=$renewed_at
check "the old engine was kept through the song's end ($age s old), the player paused first \
($(awk -v t="$last" '$1 == t { print $4; exit }' "$samples"))" \
  awk -v t="$last" '$1 == t && $4 == "Paused" { found = 1 } END { exit !found }' "$samples"
nap 4
check "the stop's pause holds in the new engine" quiet 4
check "... which the player reports ($(media status))" [ "$(media status)" = Paused ]
stop_process "$sampler"
e2e_program_stop
xprop -root -remove AT_SPI_BUS 2>/dev/null
