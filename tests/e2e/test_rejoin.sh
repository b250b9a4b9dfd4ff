#!/usr/bin/env bash
# End-to-end test of the way back to the live stream after the machine slept or its network
# changed: the real program plays the local station's stream while what reaches the PulseAudio
# null sink is recorded. A private system bus carries logind's stand-in (python3-dbusmock's logind
# template), which announces sleep and waking as logind does (PrepareForSleep true, then false).
# Checked: going to sleep silences the player and opens no stream connection; on waking a new
# stream connection within 1 s, sound within 3 s and the song asked for at once; a listener's pause
# holds across a sleep; a new default route (the network changing while playing) brings a new
# stream connection within 3 s, and the network going away none; without a system bus the program
# plays and says nothing of it.
# Usage: bash test_rejoin.sh <program> <source dir> <build dir>, inside tools/test-env.sh
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

# Long songs: no song change of the station's own falls into the moments judged here.
SONG_LENGTHS=900 e2e_station_start || e2e_fail "the station starts"

# --- logind's stand-in on a system bus of the test's own ---------------------------------------
system_bus=unix:path=$e2e_work/system_bus
dbus-daemon --session --nofork --nopidfile --address="$system_bus" \
  >"$e2e_work/system-bus.log" 2>&1 &
bus_pid=$!
logind() { # logind ARGS...: gdbus on the test's system bus, at logind's object
  gdbus "$1" --address "$system_bus" --dest org.freedesktop.login1 \
    --object-path /org/freedesktop/login1 "${@:2}"
}
wait_until 50 [ -S "$e2e_work/system_bus" ] || e2e_fail "the test's system bus starts"
DBUS_SYSTEM_BUS_ADDRESS=$system_bus /usr/bin/python3 -m dbusmock --template logind \
  >"$e2e_work/logind.log" 2>&1 &
logind_pid=$!
logind_up() { logind introspect >/dev/null 2>&1; }
wait_until 100 logind_up || e2e_fail "logind's stand-in is on the test's system bus"
announce_sleep() { # announce_sleep true|false: PrepareForSleep as logind sends it
  logind call --method org.freedesktop.DBus.Mock.EmitSignal org.freedesktop.login1.Manager \
    PrepareForSleep b "[<$1>]" >/dev/null
}

# --- what the program does -----------------------------------------------------------------------
recording=$e2e_work/sink.raw
e2e_record_start "$recording"
Silence=0.0005 # RMS below this is silence; the station's quietest quarter second is far above

sound_level() { # RMS of the last quarter second recorded
  local size
  size=$(stat -c %s "$recording")
  head -c $((size / 4 * 4)) "$recording" | tail -c 44100 | e2e_rms -
}
sounding() { awk -v level="$(sound_level)" -v floor="$Silence" 'BEGIN { exit !(level > floor) }'; }
quiet() { ! sounding; }

# The local ends of the connections to the stream's port, one a line: the program's (through its
# web engine) and the station's own source, which stays.
stream_connections() {
  ss -Htn state syn-sent state established "( dport = :8000 )" | awk '{ print $4 }' | sort
}
new_connection() { [ -n "$(comm -13 <(echo "$before") <(stream_connections))" ]; }
song_requests() { grep -c 'GET /station/ormelund-radio/current_song ' "$e2e_station/logs/service.log"; }

# elapsed_since NANOSECONDS: seconds since then, two decimals
elapsed_since() { awk -v t0="$1" -v t="$(date +%s%N)" 'BEGIN { printf "%.2f", (t - t0) / 1e9 }'; }

DBUS_SYSTEM_BUS_ADDRESS=$system_bus e2e_program_start || e2e_fail "the program opens its window"
wait_until 200 sounding || e2e_fail "the program plays the stream"
nap 3

# --- sleep and waking while playing --------------------------------------------------------------
before=$(stream_connections)
announce_sleep true
check "going to sleep silences the player" wait_until 30 quiet
nap 4
check "asleep, the player stays silent" quiet
check "asleep, no new stream connection" eval '! new_connection'

before=$(stream_connections)
songs=$(song_requests)
woke=$(date +%s%N)
announce_sleep false
if wait_until 10 new_connection; then
  e2e_note "[wake: new connection after $(elapsed_since "$woke") s"
  check "on waking, a new stream connection within 1 s" true
else
  check "on waking, a new stream connection within 1 s" false
fi
asked() { [ "$(song_requests)" -gt "$songs" ]; }
check "on waking, the song is asked for within 1 s" wait_until 10 asked
if wait_until 30 sounding; then
  e2e_note "sound after $(elapsed_since "$woke") s]"
  check "on waking, sound within 3 s" true
else
  check "on waking, sound within 3 s" false
fi
nap 3

# --- a listener's pause holds across a sleep ---------------------------------------------------
playerctl -p ormelund_radio pause
check "the listener's pause silences the player" wait_until 30 quiet
before=$(stream_connections)
announce_sleep true
nap 1
announce_sleep false
nap 4
check "after a sleep, the listener's pause holds" quiet
check "after a sleep in a pause, no new stream connection" eval '! new_connection'
playerctl -p ormelund_radio play
check "the listener's play brings the sound back" wait_until 50 sounding
nap 3

# --- the network changes while playing -----------------------------------------------------------
# This namespace has a loopback alone, no default route: a default route coming is the network
# coming up (the network monitor then sees full connectivity); its going is the network gone.
before=$(stream_connections)
changed=$(date +%s%N)
ip addr add 10.99.0.1/24 dev lo && ip route add default via 10.99.0.2 dev lo ||
  e2e_fail "the test's network namespace takes a default route"
if wait_until 30 new_connection; then
  e2e_note "[network change: new connection after $(elapsed_since "$changed") s]"
  check "the network changed: a new stream connection within 3 s" true
else
  check "the network changed: a new stream connection within 3 s" false
fi
check "after the network change, sound" wait_until 50 sounding
nap 3
before=$(stream_connections)
ip route del default
nap 4
check "the network gone: no new stream connection" eval '! new_connection'

check "the program still runs" kill -0 "$e2e_program_pid"

# --- without a system bus ----------------------------------------------------------------------
e2e_program_stop
stop_process "$logind_pid"
stop_process "$bus_pid"
lines=$(wc -l <"$e2e_work/program.log")
DBUS_SYSTEM_BUS_ADDRESS=$system_bus e2e_program_start || e2e_fail "the program opens its window"
check "without a system bus, the program plays" wait_until 200 sounding
nap 2
said_of_the_bus() { tail -n +$((lines + 1)) "$e2e_work/program.log" | grep -i 'system\|login1'; }
check "without a system bus, the program says nothing of it" eval '[ -z "$(said_of_the_bus)" ]'
