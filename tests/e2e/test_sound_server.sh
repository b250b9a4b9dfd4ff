#!/usr/bin/env bash
# End-to-end: the sound comes back after the sound server restarts. The test runs a PulseAudio of
# its own (a null sink "test_sink", its socket where the desktop keeps it), the real program plays
# the local station's stream into it, and the server is ended and started again with the same
# socket and sink, twice, and then drops the program's stream: each time the engine's playback
# stream must play at the server again within 10 s, and its sound reach the null sink (recorded
# from its monitor).
# Usage: bash test_sound_server.sh <program> <source dir> <build dir>, inside tools/test-env.sh
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

e2e_station_start || e2e_fail "the station starts"

# The test's own sound server, where the program and its engine's sandbox look for it.
export XDG_RUNTIME_DIR=$e2e_work/runtime
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
mkdir -p "$XDG_RUNTIME_DIR/pulse"
chmod 700 "$XDG_RUNTIME_DIR" "$XDG_RUNTIME_DIR/pulse"
cat >"$e2e_work/sink.pa" <<EOF
load-module module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse/native auth-anonymous=1
load-module module-null-sink sink_name=test_sink
set-default-sink test_sink
load-module module-cli-protocol-unix socket=$e2e_work/pulse-cli
EOF
pulse_pid=""
pulse_start() {
  # Without the session bus: the desktop's own sound server may hold its name there.
  DBUS_SESSION_BUS_ADDRESS=disabled: setpriv --pdeathsig TERM pulseaudio -n -F "$e2e_work/sink.pa" --daemonize=no \
    --exit-idle-time=-1 --use-pid-file=no --disallow-exit </dev/null >>"$e2e_work/pulse.log" 2>&1 &
  pulse_pid=$!
  wait_until 100 eval 'pactl info >/dev/null 2>&1'
}
pulse_stop() { stop_process "$pulse_pid"; }

pulse_start || e2e_fail "the test's sound server starts"
e2e_program_start || e2e_fail "the program opens its window"
e2e_record_start "$e2e_work/before.raw"
wait_until 300 e2e_sounding "$e2e_work/before.raw"
e2e_record_stop
check "the program plays before the restarts" e2e_sounding "$e2e_work/before.raw"

limit=$(e2e_bound 10)
sound_back() { [ "$1" -le $((limit * 1000)) ] && e2e_sounding "$2"; } # sound_back MS RECORDING
engine_stream() { pactl list sink-inputs | grep -q 'application.process.binary = "WebKitWebProcess"'; }
# The engine's playback stream at the server and not corked: the moment its sound flows again,
# read without the recording's own start-up delay (its first samples come 1.5 to 2 s after parec
# starts) and without running sox at every look.
engine_playing() {
  pactl list sink-inputs | awk '/^Sink Input #/ { corked = "" } /Corked:/ { corked = $2 }
    /application.process.binary = "WebKitWebProcess"/ && corked == "no" { found = 1 }
    END { exit !found }'
}

# drop_stream: the server drops the engine's playback stream (the CLI's kill-sink-input), as it
# does when a device goes or the listener moves the stream away and back.
drop_stream() {
  local stream
  stream=$(pactl list sink-inputs | awk '/^Sink Input #/ { id = substr($3, 2) }
    /application.process.binary = "WebKitWebProcess"/ { print id; exit }')
  [ -n "$stream" ] && python3 -c '
import socket, sys
cli = socket.socket(socket.AF_UNIX)
cli.connect(sys.argv[1])
cli.sendall(f"kill-sink-input {sys.argv[2]}\nexit\n".encode())
cli.recv(4096)' "$e2e_work/pulse-cli" "$stream"
}

for round in 1 2 3; do
  e2e_record_stop
  if [ "$round" = 3 ]; then
    drop_stream || e2e_fail "round 3: the engine's stream is dropped"
  else
    pulse_stop
    nap 1
    pulse_start || e2e_fail "round $round: the sound server starts again"
  fi
  restarted=$(date +%s%N)
  e2e_record_start "$e2e_work/round$round.raw"
  # Timed until the engine plays at the server again, 5 s past the bound at most; then its sound
  # must reach the recording (each look runs sox: no fixed count).
  while ! engine_playing && [ $(($(date +%s%N) - restarted)) -lt $((limit + 5))000000000 ]; do
    nap 0.1
  done
  took=$((($(date +%s%N) - restarted) / 1000000))
  while ! e2e_sounding "$e2e_work/round$round.raw" &&
    [ $(($(date +%s%N) - restarted)) -lt $((took + 8000))000000 ]; do
    nap 0.2
  done
  e2e_record_stop
  e2e_note "round $round: sound back after ${took} ms"
  check "round $round: sound back within $limit s (${took} ms)" \
    sound_back "$took" "$e2e_work/round$round.raw"
  check "round $round: the engine's playback stream is at the server" engine_stream
  cp "$e2e_work/program.log" "$e2e_work/round$round.log"
done
check "the program still runs" kill -0 "$e2e_program_pid"
