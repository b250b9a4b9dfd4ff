#!/usr/bin/env bash
# End-to-end test of the stream coming back by itself: the real program plays the local station's
# stream while what reaches the PulseAudio null sink is recorded and measured every quarter of a
# second with sox. Checked: the stream source stopped for 5 s and for 30 s, then back: sound
# returns within 10 s of the stream being live again, at the volume it had; a listener's pause
# (a click on the engine's pause button) before a cut stays a pause, and their play brings the
# sound back; the web engine's process killed: sound returns within 10 s, at the same volume;
# killed while the listener paused at a volume of their own: the pause holds, and their play
# sounds at their volume, as does a pause made while the new engine starts; killed again while
# the sound server drops the new engine's first playback stream, which stops that engine's page
# for good: sound returns within 30 s.
# Usage: bash test_stream_healing.sh <program> <source dir> <build dir>, inside tools/test-env.sh
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

station() { bash "$e2e_src/tools/station/station.sh" "$1" "$e2e_station" >/dev/null; }

e2e_station_start || e2e_fail "the station starts"

# --- the recording: 44.1 kHz, 16-bit stereo, so a second is 176400 bytes ----------------------
recording=$e2e_work/sink.raw
e2e_record_start "$recording"
Second=176400
Chunk=$((Second / 4))
Silence=0.0005 # RMS below this is silence; the station's quietest quarter second is far above

recorded() { # bytes recorded so far, whole frames
  local size
  size=$(stat -c %s "$recording")
  echo $((size / 4 * 4))
}

rms() { # rms FROM LENGTH: RMS amplitude of that stretch of the recording (bytes)
  tail -c +$(($1 + 1)) "$recording" | head -c "$2" |
    sox -t raw -r 44100 -e signed -b 16 -c 2 - -n stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'
}

loud() { awk -v level="$1" -v floor="$Silence" 'BEGIN { exit !(level > floor) }'; }

# wait_for LOUD|QUIET FROM SECONDS [CHUNK]: waits for the first stretch of CHUNK bytes (a quarter
# second unless given) recorded after byte FROM that is sound (or silence), for at most SECONDS of
# recording after FROM; prints the byte where that stretch ends.
wait_for() {
  local want=$1 position=$2 limit=$(($2 + $3 * Second)) chunk=${4:-$Chunk} level
  while [ "$position" -lt "$limit" ]; do
    if [ "$(recorded)" -ge $((position + chunk)) ]; then
      level=$(rms "$position" "$chunk")
      position=$((position + chunk))
      if { [ "$want" = LOUD ] && loud "$level"; } ||
        { [ "$want" = QUIET ] && ! loud "$level"; }; then
        echo "$position"
        return 0
      fi
    else
      nap 0.1
    fi
  done
  return 1
}

goes_quiet() { wait_for QUIET "$(recorded)" "$1" >/dev/null; } # within SECONDS from now

seconds_between() { awk -v a="$1" -v b="$2" -v s="$Second" 'BEGIN { printf "%.2f", (b - a) / s }'; }

# sound_back WHAT FROM [SECONDS]: sound must come back within SECONDS (10; e2e_bound) of recording
# after byte FROM, after a moment of silence. The silence is looked for in twentieths of a second:
# a new engine can take over in under half a second, a gap that need not hold a whole quarter.
sound_back() {
  local what=$1 from=$2 limit quiet loud_at
  limit=$(e2e_bound "${3:-10}")
  if quiet=$(wait_for QUIET "$from" "$limit" $((Second / 20))) &&
    loud_at=$(wait_for LOUD "$quiet" "$limit") &&
    [ "$loud_at" -le $((from + limit * Second)) ]; then
    e2e_note "[$what: $(seconds_between "$from" "$loud_at") s]"
    check "sound back within $limit s after $what" true
  else
    check "sound back within $limit s after $what" false
    # What the sound server had from the program then, kept with the failure's logs.
    { echo "--- after $what"; pactl list sink-inputs; pactl list clients; } \
      >>"$e2e_work/sound-server.log" 2>&1
  fi
}

silent_for() { # silent_for SECONDS: everything recorded over the next SECONDS is silence
  local start length level
  start=$(recorded)
  sleep "$1"
  length=$(($(recorded) - start))
  level=$(rms "$start" "$length")
  [ "$length" -ge $(($1 * Second * 9 / 10)) ] && ! loud "$level"
}

volume() { # the volume of the program's sound stream as the sound server applies it
  pactl list sink-inputs | awk '/^[[:space:]]*Volume:/ { print $3; exit }'
}

# outage SECONDS: stops the stream source for that long; the sound must stop, and come back within
# 10 s of the stream being live again at the volume it had before.
outage() {
  local seconds=$1 before stopped
  before=$(volume)
  stopped=$(date +%s%N)
  station stream-stop || check "stream-stop works" false
  check "sound stops during a $seconds s outage" goes_quiet "$seconds"
  sleep "$(awk -v t0="$stopped" -v now="$(date +%s%N)" -v s="$seconds" \
    'BEGIN { d = s - (now - t0) / 1e9; print (d > 0 ? d : 0) }')"
  station stream-start || check "stream-start works" false
  sound_back "a $seconds s outage" "$(recorded)"
  check "the volume is unchanged after a $seconds s outage ($before)" [ "$(volume)" = "$before" ]
}

# --- the program -----------------------------------------------------------------------------
e2e_program_start || e2e_fail "the program opens its window"
wait_for LOUD 0 20 >/dev/null || e2e_fail "the program plays the stream"
nap 2
start_volume=$(volume)
# 0.5 of the sound server's full volume, on its cubic scale: 65536 * 0.5^(1/3).
check "the stream plays at half volume (sink input $start_volume)" [ "$start_volume" = 52016 ]

outage 5
nap 2
outage 30
nap 2

# --- a listener's pause before a cut ---------------------------------------------------------
# The engine's play/pause button: the left end of the player's control bar (the web view starts
# at 170, 154 in the window; 96 DPI).
press_play_pause() { xdotool mousemove --window "$e2e_window" 197 172 click 1; }
press_play_pause
check "the listener's pause silences the player" goes_quiet 3
station stream-stop
nap 5
station stream-start
check "after the stream is back, the pause holds" silent_for 12
from=$(recorded)
press_play_pause
sound_back "the listener's play" "$from"
nap 2

# --- the web engine's process killed ---------------------------------------------------------
engines() { e2e_content_processes | awk '{ print $1 }'; } # the program's web engine processes
engine=$(engines)
check "the program has one web engine process" [ "$(echo "$engine" | wc -w)" = 1 ]
from=$(recorded)
kill -KILL "$engine"
sound_back "the web engine's process was killed" "$from"
new_engine() { [ -n "$(engines)" ] && [ "$(engines)" != "$engine" ]; }
check "a new web engine process took the dead one's place" new_engine
check "the volume is unchanged after the engine's restart" [ "$(volume)" = "$start_volume" ]
check "the program still runs" kill -0 "$e2e_program_pid"

# --- killed while the listener has paused, at a volume of their own --------------------------
# The page loaded into the new engine keeps what the listener had: a pause stays a pause and
# silent, and their play sounds at their volume (0.3: 65536 * 0.3^(1/3) on the server's scale).
media() { playerctl -p ormelund_radio "$@" 2>/dev/null; }
media volume 0.3
check "the listener's volume reaches the stream" wait_until 50 eval '[ "$(volume)" = 43872 ]'
media pause
check "the listener's pause silences the player" goes_quiet 3
# paused_in_new_engine WHEN: a new engine took the killed one's place, the pause holds there
# (silent, and reported so), and the listener's play sounds again.
paused_in_new_engine() {
  check "a new engine after a kill $1" wait_until 100 new_engine
  check "the pause holds in the new engine" silent_for 6
  check "... which the player reports ($(media status))" [ "$(media status)" = Paused ]
  local from
  from=$(recorded)
  media play
  sound_back "the listener's play in the new engine (a kill $1)" "$from"
}
engine=$(engines)
kill -KILL "$engine"
paused_in_new_engine "while paused"
check "at the listener's volume ($(volume))" wait_until 50 eval '[ "$(volume)" = 43872 ]'
check "... which the player reports ($(media volume))" [ "$(media volume)" = 0.300000 ]

# --- a wish while the engine is being replaced -------------------------------------------------
# The listener's pause, made right after the engine's process ended while the page is loaded into
# a new one, reaches the new page.
engine=$(engines)
kill -KILL "$engine"
nap 0.1
media pause
paused_in_new_engine "with a pause made meanwhile"

# --- the new engine's sound lost on its way --------------------------------------------------
# The engine killed again, and the sound server drops the new engine's first playback stream (its
# sink's format probe) as soon as it appears: that new engine's page stops running for good,
# still reported as playing. The program sees no sound of it at the server, finds that its page
# no longer answers and starts another engine: a rejoin that goes unanswered, 3 s of grace, 10 of
# the rejoin's own, 3 for the page's answer and a new engine's start fit in 30 s.
pactl load-module module-cli-protocol-unix socket="$e2e_work/pulse-cli" >/dev/null ||
  e2e_fail "the sound server takes commands"
engine_streams() { # the engine's playback streams at the sound server, one index a line
  pactl list sink-inputs | awk '/^Sink Input #/ { id = substr($3, 2) }
    /application.process.binary = "WebKitWebProcess"/ { print id }'
}
drop_stream() { # drop_stream INDEX: the server drops that playback stream
  python3 -c '
import socket, sys
cli = socket.socket(socket.AF_UNIX)
cli.connect(sys.argv[1])
cli.sendall(f"kill-sink-input {sys.argv[2]}\nexit\n".encode())
cli.recv(4096)' "$e2e_work/pulse-cli" "$1"
}
new_stream() { first=$(engine_streams | grep -vxF "${old_streams:-none}" | head -n 1) && [ -n "$first" ]; }
nap 2
old_streams=$(engine_streams)
engine=$(engines)
from=$(recorded)
kill -KILL "$engine"
first=""
check "the new engine opens a playback stream" wait_until 200 new_stream
[ -n "$first" ] && drop_stream "$first"
sound_back "the new engine's first stream was dropped" "$from" 30
