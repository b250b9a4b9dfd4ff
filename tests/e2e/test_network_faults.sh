#!/usr/bin/env bash
# End-to-end: the real program's window answers while the service is slow or gone. Three kinds of
# trouble, one run of the program each: a service that reads the request and never answers
# (fault hang), one that answers 2 s late (fault late), and a host whose packets are dropped (a
# traffic-control rule on this namespace's loopback drops everything sent to the service's port,
# so the connect time-out runs out). In each, while a request of the program is in flight:
#   - the close button's hover picture is on the screen soon after the pointer arrives;
#   - a drag of the title strip moves the window while the button is still held;
#   - once the service answers again, the panel shows the station's song within two ticks (at
#     most two clock requests after the switch);
#   - a press on close ends the program soon, with exit code 0 and the dragged position in
#     preferences.json.
# The times are measured with real input through the X server's test extension (input_probe) and
# printed in the summary. The limits below are meant for a loaded 2-core machine under the
# sanitizers; the figures the program aims at are 100 ms to the hover picture and 200 ms to the
# end of the process. A window that waits for the network misses them by seconds.
# Usage: bash test_network_faults.sh <program> <source dir> <build dir>
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

# The end of the process takes the save (written and flushed to disk) and the libraries' exit
# handlers, 50 to 200 ms here when the machine is quiet and up to about 1 s when another process
# keeps a core busy and the disk is shared. The press comes as a request begins, so a program that
# waited for it would need at least the service's 2 s of lateness, 3 s of connect time-out or 5 s
# of transfer time-out: a limit of 1.5 s leaves room for a busy machine and still catches that.
HOVER_LIMIT_MS=100
DRAG_LIMIT_MS=1000
EXIT_LIMIT_MS=1500
if [[ $(ldd "$e2e_program") == *libasan* ]]; then
  # The sanitizer build: drawing runs several times slower, and the leak check scans the whole
  # heap (the web engine's included) before the process ends.
  HOVER_LIMIT_MS=250
  EXIT_LIMIT_MS=3000
fi

probe=$e2e_build/tests/input_probe
[ -x "$probe" ] || e2e_fail "the input probe is built ($probe)"
api_port=8443
close_x=$((684 + 30)) close_y=15 # where the pointer goes on the close button (window pixels)
swatch_x=$((684 + 3)) swatch_y=3 # a pixel of its background, away from the pointer
hover_rgb=e81123 # 0x2311e8 as the screen holds it

TIME_SCALE=20 SONG_LENGTHS=90 STREAM_LEAD=42 e2e_station_start || e2e_fail "the station starts"

fault_on() {
  case $1 in
    hang | late) bash "$e2e_src/tools/station/station.sh" --dir "$e2e_station" fault "$1" >/dev/null ;;
    dropped)
      # Everything sent to the service's port, over IPv4 and IPv6, into a queue that holds
      # nothing: connections are never answered, not refused.
      tc qdisc add dev lo root handle 1: htb default 20 &&
        tc class add dev lo parent 1: classid 1:10 htb rate 1mbit &&
        tc class add dev lo parent 1: classid 1:20 htb rate 10gbit quantum 60000 &&
        tc qdisc add dev lo parent 1:10 handle 10: pfifo limit 0 &&
        tc filter add dev lo parent 1: protocol ip prio 1 u32 match ip dport "$api_port" 0xffff \
          flowid 1:10 &&
        tc filter add dev lo parent 1: protocol ipv6 prio 2 u32 match ip6 dport "$api_port" 0xffff \
          flowid 1:10
      ;;
  esac
}

fault_off_command() {
  case $1 in
    hang | late) echo "bash '$e2e_src/tools/station/station.sh' --dir '$e2e_station' fault normal >/dev/null" ;;
    dropped) echo "tc qdisc del dev lo root" ;;
  esac
}
fault_off() { bash -c "$(fault_off_command "$1")"; }

# True once the program has a connection to the service open or opening: a request in flight.
in_flight() {
  local _
  for _ in {1..200}; do
    ss -Htnp state syn-sent state established "( dport = :$api_port )" 2>/dev/null |
      grep -q "pid=$e2e_program_pid," && return 0
    nap 0.05
  done
  return 1
}

# The local ends of the program's connections to the service, one a line, sorted.
service_connections() {
  ss -Htnp state syn-sent state established "( dport = :$api_port )" 2>/dev/null |
    awk -v pid="pid=$e2e_program_pid," 'index($0, pid) { print $4 }' | sort
}

# Waits until a request begins that was not under way at the call (every request opens a
# connection of its own), so that what follows falls at the start of a transfer.
fresh_request() {
  local before started
  before=$(service_connections)
  started=$(date +%s)
  while [ $(($(date +%s) - started)) -lt 10 ]; do
    [ -n "$(comm -13 <(echo "$before") <(service_connections))" ] && return 0
    nap 0.01
  done
  return 1
}

# The window's picture shows the hover colour, then the rest colour again, as the pointer moves
# onto the close button and away; prints the milliseconds to the hover picture.
hover_once() {
  local x y
  read -r x y < <(e2e_window_position)
  xdotool mousemove "$((x + 400))" "$((y + 80))" # over the panel: the button rests
  nap 0.3
  in_flight || return 1
  "$probe" hover "$((x + close_x))" "$((y + close_y))" "$((x + swatch_x))" "$((y + swatch_y))" \
    "$hover_rgb" 5000
}

# Presses on the title strip and moves the pointer; prints the milliseconds from the move to the
# window's first move, while the button is still held. Leaves the window moved by 60, 50.
drag_once() {
  local x y started now
  read -r x y < <(e2e_window_position)
  in_flight || return 1
  e2e_button_down=1
  xdotool mousemove "$((x + 300))" "$((y + 10))" mousedown 1
  nap 0.1
  started=$(date +%s%N)
  xdotool mousemove "$((x + 340))" "$((y + 40))"
  local moved=""
  while [ $(($(date +%s%N) - started)) -lt 5000000000 ]; do
    now=$(date +%s%N)
    if [ "$(e2e_window_position)" != "$x $y" ]; then
      moved=$(((now - started) / 1000000))
      break
    fi
    nap 0.01
  done
  xdotool mousemove "$((x + 360))" "$((y + 60))"
  for _ in {1..50}; do
    [ "$(e2e_window_position)" = "$((x + 60)) $((y + 50))" ] && break
    nap 0.05
  done
  xdotool mouseup 1
  e2e_button_down=""
  [ -n "$moved" ] && echo "$moved"
}

# The panel's title row against the station's time line. In step, the program shows a song from
# its end on the service clock plus 42 s (its StreamDelay) on, so at clock C it shows the song the
# time line has on air at C - 42, the one due; a song fetched after an outage is the one the
# station names at that moment, up to 42 s ahead of it. Either is the station's song.
#   panel due            prints the title due on the panel now and the one the station names,
#                        separated by a tab
#   panel watch COMMAND  runs the shell command (may be empty) once it watches, then waits until
#                        the panel shows the title due or named, and prints "<clock requests>
#                        <seconds> <title>": the clock requests that reached the station after
#                        the command began and before the end of the look at the screen that
#                        first showed it, and the seconds to then. The title row is read with
#                        input_probe, a few milliseconds a look.
panel() {
  python3 - "$@" "$e2e_work" "$e2e_window" "$e2e_control" "$e2e_station/logs/service.log" \
    "$e2e_src/tools/station/playlist.json" "$e2e_faces" "$probe" <<'EOF'
import json, subprocess, sys, time, urllib.request
from datetime import datetime, timedelta

mode, command = sys.argv[1], sys.argv[2] if sys.argv[1] == "watch" else ""
work, window, control, service_log, playlist, faces, probe = sys.argv[-7:]
DELAY = 42
X, Y, ROWS, PX, WIDTH = 170 + 105, 26 + 60, 20, 16, 454  # the panel's title row
songs = json.load(open(playlist, encoding="utf-8"))["songs"]


def seconds(text):  # a service timestamp, zone left aside: only differences count
    return datetime.strptime(text[:19], "%Y-%m-%d %H:%M:%S").timestamp()


def station():
    """The title due on the panel and the title the station names, now."""
    state = json.load(urllib.request.urlopen(f"{control}/_control", timeout=5))
    timeline = state["timeline"]
    lengths = timeline["lengths"]
    offsets = [sum(lengths[:i]) for i in range(len(lengths))]
    position = (seconds(state["clock"]) - DELAY - seconds(timeline["clock_start"])
                + timeline["lead"]) % sum(lengths)
    due = songs[max(i for i, o in enumerate(offsets) if o <= position)]["title"]
    return due, state["current_song"]["title"]


def render(title):
    """The title as the program draws it; made once per test, kept in the work folder."""
    kept = f"{work}/title-{[s['title'] for s in songs].index(title)}.rgb"
    try:
        return open(kept, "rb").read()
    except OSError:
        pass
    cell = f"{work}/title.png"
    subprocess.run(["pango-view", "-q", "--backend=cairo", "--margin=0", "--background=#000000",
                    "--foreground=#7c86a0", f"--font={faces} {PX}px", f"--text={title}", "-o",
                    cell], check=True)
    subprocess.run(["convert", cell, "-background", "black", "-extent", f"{WIDTH}x{ROWS}",
                    "-depth", "8", f"rgb:{kept}"], check=True)
    return open(kept, "rb").read()


def title_row():
    return subprocess.run([probe, "grab", str(left + X), str(top + Y), str(WIDTH), str(ROWS)],
                          stdout=subprocess.PIPE, check=True).stdout


def shows(rows, title):
    return all(abs(a - b) <= 48 for a, b in zip(rows, render(title)))


def clock_requests(after, before):
    """Arrivals of clock requests in the station's log between two moments (seconds since 1970)."""
    today = datetime.fromtimestamp(before).date()
    count = 0
    for line in open(service_log, encoding="utf-8", errors="replace"):
        stamp, _, rest = line.partition(" ")
        if not rest.startswith("request {") or '"GET /time ' not in rest:
            continue
        moment = datetime.combine(today, datetime.strptime(stamp, "%H:%M:%S.%f").time())
        if moment.timestamp() > before + 43200:
            moment -= timedelta(days=1)
        count += after < moment.timestamp() <= before
    return count


for song in songs:
    render(song["title"])
if mode == "due":
    print("\t".join(station()))
    sys.exit(0)
geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                          capture_output=True, text=True, check=True).stdout
left, top = (int(line.split("=")[1]) for line in geometry.split() if line[:2] in ("X=", "Y="))
station(), title_row()  # everything warm before the clock starts
since = time.time()
if command:
    subprocess.run(["bash", "-c", command], check=True)
while time.time() - since < 30:
    titles = station()
    rows = title_row()
    seen = time.time()
    for title in titles:
        if shows(rows, title):
            print(clock_requests(since, seen), f"{seen - since:.1f}", title)
            sys.exit(0)
    time.sleep(0.02)
print("never")
sys.exit(1)
EOF
}

within() { [[ $1 =~ ^[0-9]+(\.[0-9]+)?$ ]] && [ "$(printf '%.0f' "$1")" -le "$2" ]; } # ms, limit

folder=$XDG_CONFIG_HOME/qmr/Ormelund-Radio/
for trouble in hang late dropped; do
  e2e_program_start || e2e_fail "$trouble: the program opens its window"
  shown_before=""
  read -r _ _ shown_before < <(panel watch "")
  [ -n "$shown_before" ] || e2e_fail "$trouble: the panel shows the station's song before the fault"

  # While the service is in trouble and a request is in flight.
  fault_on "$trouble" || e2e_fail "$trouble: the fault is switched on"
  hovers=()
  for _ in 1 2 3; do
    ms=$(hover_once)
    check "$trouble: the hover picture is painted within $HOVER_LIMIT_MS ms (${ms:-never})" \
      within "$ms" "$HOVER_LIMIT_MS"
    hovers+=("${ms:-never}")
  done
  drag=$(drag_once)
  check "$trouble: a drag of the title strip moves the window while held, within $DRAG_LIMIT_MS ms (${drag:-never})" \
    within "$drag" "$DRAG_LIMIT_MS"
  read -r x y < <(e2e_window_position)

  # The service answers again once the song the panel showed before the fault is neither due
  # nor named any more, so that the panel has to change: it does within two ticks, that is
  # before a third clock request after the switch (the request in flight at the switch is not
  # counted).
  for _ in {1..100}; do
    IFS=$'\t' read -r due named < <(panel due)
    [ "$due" != "$shown_before" ] && [ "$named" != "$shown_before" ] && break
    nap 0.1
  done
  recovered=never
  if read -r clock_requests seconds title < <(panel watch "$(fault_off_command "$trouble")"); then
    recovered="after $clock_requests clock requests"
    check "$trouble: the panel follows the station's song within two ticks of the service's return ($clock_requests clock requests, $seconds s, '$title' after '$shown_before')" \
      [ "$clock_requests" -le 2 ]
  else
    check "$trouble: the panel follows the station's song once the service answers again" false
  fi

  # A press on close as a request begins.
  fault_on "$trouble" || e2e_fail "$trouble: the fault is switched on again"
  fresh_request || check "$trouble: a request begins before the close press" false
  ended=$("$probe" press "$((x + close_x))" "$((y + close_y))" "$e2e_program_pid" 10000)
  check "$trouble: a press on close ends the program within $EXIT_LIMIT_MS ms (${ended:-never})" \
    within "$ended" "$EXIT_LIMIT_MS"
  e2e_wait_exit 10
  check "$trouble: the exit code is 0 (got ${e2e_program_status:-none})" [ "${e2e_program_status:-}" = 0 ]
  check "$trouble: preferences.json holds the dragged position $x, $y" python3 -c '
import json, sys
p = json.load(open(sys.argv[1], encoding="utf-8"))
sys.exit((p["WindowX"], p["WindowY"]) != (int(sys.argv[2]), int(sys.argv[3])))' \
    "${folder}preferences.json" "$x" "$y"
  fault_off "$trouble"
  e2e_note "$trouble: hover ${hovers[*]} ms, drag $drag ms, song $recovered, exit $ended ms;"
done
