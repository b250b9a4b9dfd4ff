#!/usr/bin/env bash
# End-to-end test of the way back to the live stream after the machine slept or its network
# changed: the real program plays the local station's stream while what reaches the PulseAudio
# null sink is recorded. A private system bus carries logind's stand-in (python3-dbusmock's logind
# template), which announces sleep and waking as logind does (PrepareForSleep true, then false).
# Checked: going to sleep silences the player and opens no stream connection; on waking a new
# stream connection within 1 s, sound within 3 s and the song asked for at once; a listener's pause
# holds across a sleep; while playing, a new default route or a new address on a connected
# network brings a new stream connection within 3 s, and an address without a default route or
# the network going away none; without a system bus the program plays and says nothing of it.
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
wait_until 100 logind_up ||
  e2e_fail "logind's stand-in (python3-dbusmock: tools/install-deps.sh --test) is on the system bus"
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

# took_until FROM COMMAND...: waits (10 s at most) for COMMAND to come true; prints the seconds
# from FROM (date +%s%N) until it was seen, two decimals, or nothing when it never came.
took_until() {
  local from=$1
  shift
  wait_until 100 "$@" || return 0
  awk -v t0="$from" -v t="$(date +%s%N)" 'BEGIN { printf "%.2f", (t - t0) / 1e9 }'
}
within() { awk -v took="$2" -v limit="$1" 'BEGIN { exit !(took != "" && took <= limit) }'; }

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
took=$(took_until "$woke" new_connection)
e2e_note "[wake: new connection after ${took:-never} s,"
check "on waking, a new stream connection within $(e2e_bound 1) s (${took:-never})" \
  within "$(e2e_bound 1)" "$took"
asked() { [ "$(song_requests)" -gt "$songs" ]; }
took=$(took_until "$woke" asked)
# At once: the next tick's clock request, then the song's, each on a new TLS connection (which
# took 1.3 s in all in the sanitizer build on a loaded machine).
check "on waking, the song is asked for within $(e2e_bound 2) s (${took:-never})" \
  within "$(e2e_bound 2)" "$took"
took=$(took_until "$woke" sounding)
e2e_note "sound after ${took:-never} s]"
check "on waking, sound within $(e2e_bound 3) s (${took:-never})" within "$(e2e_bound 3)" "$took"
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
# network_change WHAT COMMAND new|none: the change while playing, then a new stream connection
# within 3 s, sound and no further connection (one rejoin for the change), or no new connection
# over the next 4 s.
network_change() {
  local what=$1 change=$2 want=$3 changed took
  before=$(stream_connections)
  changed=$(date +%s%N)
  eval "$change" || e2e_fail "the test's network namespace takes: $change"
  if [ "$want" = none ]; then
    nap 4
    check "$what: no new stream connection" eval '! new_connection'
    return
  fi
  took=$(took_until "$changed" new_connection)
  e2e_note "[$what: new connection after ${took:-never} s]"
  check "$what: a new stream connection within $(e2e_bound 3) s (${took:-never})" \
    within "$(e2e_bound 3)" "$took"
  before=$(stream_connections)
  check "$what: sound" wait_until 50 sounding
  nap 3
  check "$what: one new stream connection, not more" eval '! new_connection'
}
network_change "an address, no default route" "ip addr add 10.99.0.1/24 dev lo" none
network_change "a default route came" "ip route add default via 10.99.0.2 dev lo" new
network_change "an address came while connected" "ip addr add 10.98.0.1/24 dev lo" new
network_change "the default route went" "ip route del default" none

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
