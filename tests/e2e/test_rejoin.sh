#!/usr/bin/env bash
# End-to-end test of the way back to the live stream after the machine slept or its network
# changed: the real program plays the local station's stream while what reaches the PulseAudio
# null sink is recorded. A private system bus carries logind's stand-in (python3-dbusmock's logind
# template), which announces sleep and waking as logind does (PrepareForSleep true, then false).
# Checked: going to sleep silences the player and opens no stream connection; on waking a new
# stream connection within 1 s, sound within 3 s and the song asked for at once; a listener's pause
# holds across a sleep; while playing, a change that leaves the stream's connection as it was (a
# new default route, a new address, a link of a container coming up) keeps that connection (no new
# one within 10 s, no quiet 20 ms in the recording), while the default route moving to another
# link as the stream's connection hangs, or the address that connection was made from going away,
# brings a new stream connection within 3 s; an address without a default route or the network
# going away brings none; without a system bus the program plays and says nothing of it.
# Usage: bash test_rejoin.sh <program> <source dir> <build dir>, inside tools/test-env.sh
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

# Long songs: no song change of the station's own falls into the moments judged here; an audio
# of steady loudness, whose quietest 20 ms are far above silence.
SONG_LENGTHS=900 STATION_SOUND=arpeggio e2e_station_start || e2e_fail "the station starts"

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
# network_change WHAT COMMAND new|kept|none [AFTER [BEFORE]]: the command BEFORE (if any), then the
# change while playing, then
#   new:  a new stream connection within 3 s of the change, then the command AFTER (if any),
#         sound and no further connection (one rejoin for the change);
#   kept: the stream's connection kept: no new one over the next 10 s, and no quiet 20 ms in the
#         recording from the change on;
#   none: no new connection over the next 4 s (the network is not there to look at).
network_change() {
  local what=$1 change=$2 want=$3 after=${4:-} first=${5:-} changed took from
  before=$(stream_connections)
  from=$(recorded)
  [ -n "$first" ] && eval "$first"
  changed=$(date +%s%N)
  eval "$change" || e2e_fail "the test's network namespace takes: $change"
  if [ "$want" != new ]; then
    nap "$([ "$want" = kept ] && echo 10 || echo 4)"
    check "$what: no new stream connection" eval '! new_connection'
    [ "$want" = kept ] &&
      check "$what: no quiet 20 ms in the recording ($(quietest "$from") RMS at its quietest)" \
        eval '! quiet_window "$from"'
    return
  fi
  took=$(took_until "$changed" new_connection)
  e2e_note "[$what: new connection after ${took:-never} s]"
  check "$what: a new stream connection within $(e2e_bound 3) s (${took:-never})" \
    within "$(e2e_bound 3)" "$took"
  [ -n "$after" ] && eval "$after"
  before=$(stream_connections)
  check "$what: sound" wait_until 50 sounding
  nap 3
  check "$what: one new stream connection, not more" eval '! new_connection'
}
recorded() { local size; size=$(stat -c %s "$recording"); echo $((size / 4 * 4)); }
# The recording from byte FROM on, in 20 ms windows: the quietest one's RMS; quiet_window: true
# when one of them is silence.
quietest() {
  tail -c +$(($1 + 1)) "$recording" | /usr/bin/python3 -c '
import array, math, sys
data = sys.stdin.buffer.read()
window = 882 * 4  # 20 ms of 16-bit stereo at 44.1 kHz
levels = []
for at in range(0, len(data) - window + 1, window):
    samples = array.array("h", data[at:at + window])
    levels.append(math.sqrt(sum(x * x for x in samples) / len(samples)) / 32768)
print(f"{min(levels):.4f}" if levels else "none")'
}
quiet_window() {
  awk -v level="$(quietest "$1")" -v floor="$Silence" 'BEGIN { exit !(level == "none" || level <= floor) }'
}
station() { bash "$e2e_src/tools/station/station.sh" --dir "$e2e_station" "$@" >/dev/null; }
# The address the program's own stream connection was made from (its web engine's network process).
stream_address() {
  ss -Htnp state established "( dport = :8000 )" | awk '/WebKit/ { print $4; exit }' |
    sed 's/:[0-9]*$//; s/^\[//; s/\]$//'
}
network_change "an address, no default route" "ip addr add 10.99.0.1/24 dev lo" none
network_change "a default route came" "ip route add default via 10.99.0.2 dev lo" kept
network_change "an address came while connected" "ip addr add 10.98.0.1/24 dev lo" kept
# Links of their own, a veth pair each (this kernel has no dummy links), as a container's.
network_change "a container's link came up" "ip link add c0 type veth peer name c1 &&
  ip addr add 10.97.0.1/24 dev c0 && ip link set c0 up && ip link set c1 up" kept
# This one without IPv6, whose link-local addresses and routes come seconds after the link and
# would keep the network unsettled past the pause below.
ip link add w0 type veth peer name w1 &&
  sysctl -qw net.ipv6.conf.w0.disable_ipv6=1 net.ipv6.conf.w1.disable_ipv6=1 &&
  ip addr add 10.96.0.1/24 dev w0 && ip link set w0 up && ip link set w1 up ||
  e2e_fail "the test's network namespace takes another link"
nap 4 # its own change settled, and looked at
network_change "the default route moved to another link while the stream's connection hangs" \
  "ip route replace default via 10.96.0.2 dev w0" new "station stream-fault normal" \
  "station stream-fault hang"
address=$(stream_address)
case $address in
  *:*) prefix=128 ;;
  *) prefix=8 ;;
esac
network_change "the address the stream's connection was made from went ($address)" \
  "ip addr del $address/$prefix dev lo" new
ip addr add "$address/$prefix" dev lo 2>/dev/null
nap 4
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
