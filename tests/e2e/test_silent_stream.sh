#!/usr/bin/env bash
# End-to-end: the web engine's playback stream stays at the sound server, uncorked and fed at full
# rate, and carries nothing but exact digital silence; the program must hear that and rejoin the
# stream. The real program plays the local station with tests/support/silence_shim.c preloaded,
# which silences the engine's streams while a file exists, and what reaches the null sink is
# recorded and measured every quarter of a second. Checked, one after the other:
#   - the engine's stream muted at the server (the listener's mixer) for 15 s: nothing is rejoined
#     (no new stream at the server, no listener left Icecast), and the sound is back on unmuting;
#   - the engine's stream silenced: sound back within 20 s of the silence, from a new stream;
#   - every stream silenced, as a station that sends silence would: over 30 s the stream is
#     rejoined once, not every few seconds, and the sound is back as soon as the silence ends;
#   - a new run of the program (without the library) while the station itself sends 20 s of exact
#     digital silence inside a song, its data arriving all the while: at most one new stream
#     connection, and the sound back within 1 s of the station's (the silence in the recording
#     lasts at most 21 s).
# Usage: bash test_silent_stream.sh <program> <source dir> <build dir>, inside tools/test-env.sh
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

shim=$e2e_build/tests/libsilence_shim.so
[ -f "$shim" ] || e2e_fail "the silence shim is built ($shim)"
# The engine's sandbox binds the folders of LD_LIBRARY_PATH: the shim and its switch reach it.
shim_dir=$e2e_work/shim
mkdir -p "$shim_dir"
cp "$shim" "$shim_dir/"
switch=$shim_dir/silence

e2e_station_start || e2e_fail "the station starts"

# --- the recording: 44.1 kHz, 16-bit stereo, so a second is 176400 bytes ----------------------
recording=$e2e_work/sink.raw
e2e_record_start "$recording"
Second=176400
Quarter=$((Second / 4))

recorded() { # bytes recorded so far, whole frames
  local size
  size=$(stat -c %s "$recording")
  echo $((size / 4 * 4))
}

loud() { # loud FROM: the quarter second recorded from byte FROM is sound (RMS above 0.0005)
  local level
  level=$(tail -c +$(($1 + 1)) "$recording" | head -c "$Quarter" | e2e_rms -)
  awk -v level="$level" 'BEGIN { exit !(level > 0.0005) }'
}

# first LOUD|QUIET FROM SECONDS: the first quarter second recorded after byte FROM that is sound
# (or silence), within SECONDS of recording after FROM; prints the byte where it ends.
first() {
  local want=$1 at=$2 limit=$(($2 + $3 * Second)) deadline=$((SECONDS + $3 * 3 + 10))
  while [ "$at" -lt "$limit" ] && [ "$SECONDS" -lt "$deadline" ]; do
    if [ "$(recorded)" -lt $((at + Quarter)) ]; then
      nap 0.1
      continue
    fi
    if loud "$at"; then
      [ "$want" = LOUD ] && echo $((at + Quarter)) && return 0
    else
      [ "$want" = QUIET ] && echo $((at + Quarter)) && return 0
    fi
    at=$((at + Quarter))
  done
  return 1
}

comes() { first "$@" >/dev/null; } # comes LOUD|QUIET FROM SECONDS, quietly
seconds_between() { awk -v a="$1" -v b="$2" -v s="$Second" 'BEGIN { printf "%.2f", (b - a) / s }'; }

engine_streams() { # the engine's playback streams at the server, one index a line, sorted for comm
  pactl list sink-inputs | awk '/^Sink Input #/ { id = substr($3, 2) }
    /application.process.binary = "WebKitWebProcess"/ { print id }' | sort
}
new_stream() { [ -n "$(comm -13 <(echo "$1") <(engine_streams))" ]; } # new_stream BEFORE

# Icecast writes a line for each listener that left: a rejoin leaves one.
listeners_left() {
  local lines
  lines=$(grep -c '"GET /192kbps/;' "$e2e_station/icecast/log/access.log" 2>/dev/null)
  echo "${lines:-0}"
}

# --- the program, its engine's streams silenced on demand -------------------------------------
# The shim goes by its name, found in LD_LIBRARY_PATH, which the sandbox passes on. The sanitizer
# build's runtime would refuse a library preloaded before it, unless told not to check.
from=$(recorded)
asan=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
LD_LIBRARY_PATH=$shim_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} LD_PRELOAD=libsilence_shim.so \
  ORMELUND_SILENCE_FILE=$switch ASAN_OPTIONS=$asan e2e_program_start ||
  e2e_fail "the program opens its window"
# The first sound: a second or two on a quiet machine, far more on a loaded one.
comes LOUD "$from" 60 || e2e_fail "the program plays the stream"
nap 2

# --- muted at the server: the listener's choice ------------------------------------------------
streams=$(engine_streams)
left=$(listeners_left)
for stream in $streams; do pactl set-sink-input-mute "$stream" 1; done
check "the engine's stream muted at the server is silent" comes QUIET "$(recorded)" 3
nap 15
check "muted at the server for 15 s: no new stream of the engine ($streams: $(engine_streams))" \
  [ "$(engine_streams)" = "$streams" ]
check "muted at the server for 15 s: no listener left Icecast ($left: $(listeners_left))" \
  [ "$(listeners_left)" = "$left" ]
from=$(recorded)
for stream in $streams; do pactl set-sink-input-mute "$stream" 0; done
check "unmuted at the server, the sound is back within $(e2e_bound 3) s" \
  comes LOUD "$from" "$(e2e_bound 3)"
nap 2

# --- the engine's stream silenced ---------------------------------------------------------------
streams=$(engine_streams)
from=$(recorded)
: >"$switch"
quiet=$(first QUIET "$from" 5) || e2e_fail "the switch silences the engine's stream"
limit=$(e2e_bound 20)
if back=$(first LOUD "$quiet" "$limit") && [ "$back" -le $((from + limit * Second)) ]; then
  e2e_note "[silence to sound: $(seconds_between "$from" "$back") s]"
  check "sound back within $limit s of the engine's stream going silent" true
else
  check "sound back within $limit s of the engine's stream going silent" false
  { echo "--- the stream silenced"; pactl list sink-inputs; } >>"$e2e_work/sound-server.log" 2>&1
fi
check "a new stream of the engine took the silent one's place" new_stream "$streams"
rm -f "$switch"
nap 2

# --- every stream silenced: a station that sends silence ----------------------------------------
left=$(listeners_left)
from=$(recorded)
echo all >"$switch"
comes QUIET "$from" 5 || e2e_fail "the switch silences every stream"
nap 30
rejoins=$(($(listeners_left) - left))
e2e_note "[rejoins in 30 s of silence: $rejoins]"
check "30 s of silence from the station: the stream was rejoined once ($rejoins)" [ "$rejoins" = 1 ]
from=$(recorded)
rm -f "$switch"
check "the silence over, the sound is back within $(e2e_bound 3) s" \
  comes LOUD "$from" "$(e2e_bound 3)"
check "the program still runs" kill -0 "$e2e_program_pid"

# --- the station's own silence --------------------------------------------------------------------
# The stream itself carries 20 s of exact digital silence (tools/station: stream-fault silence).
e2e_program_stop
from=$(recorded)
e2e_program_start || e2e_fail "the program opens its window again"
comes LOUD "$from" 60 || e2e_fail "the program plays the stream again"
nap 8 # past the first spot checks of the new stream
left=$(listeners_left)
from=$(recorded)
bash "$e2e_src/tools/station/station.sh" --dir "$e2e_station" stream-fault silence 20 >/dev/null ||
  e2e_fail "the station sends silence"
quiet=$(first QUIET "$from" 20) || e2e_fail "the station's silence reaches the recording"
# The quiet stretch, in 20 ms windows, once it is over (or 30 s of it).
stretch() {
  tail -c +$(($1 + 1)) "$recording" | /usr/bin/python3 -c '
import array, math, sys
data = sys.stdin.buffer.read()
window = 882 * 4
quiet = 0
for at in range(0, len(data) - window + 1, window):
    samples = array.array("h", data[at:at + window])
    if math.sqrt(sum(x * x for x in samples) / len(samples)) / 32768 > 0.0005:
        break
    quiet += 1
print(f"{quiet * 0.02:.2f}")'
}
start=$((quiet - Quarter))
comes LOUD "$quiet" 40 || true
nap 1
length=$(stretch "$start")
rejoins=$(($(listeners_left) - left))
e2e_note "[the station's 20 s of silence: $length s in the recording, $rejoins rejoins]"
check "the station's 20 s of silence: at most one new stream connection ($rejoins)" [ "$rejoins" -le 1 ]
check "the station's 20 s of silence: sound within 1 s of the station's ($length s of silence)" \
  awk -v seconds="$length" 'BEGIN { exit !(seconds > 0 && seconds <= 21) }'
check "after the station's silence, the stream plays on" comes LOUD "$(recorded)" 3
