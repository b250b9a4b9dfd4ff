#!/usr/bin/env bash
# End-to-end test of the local station (tools/station): starts it in a temporary state folder on
# free loopback ports with a fast clock, checks the service's answers, its fault switches and the
# Icecast stream with curl, stops it and makes sure nothing it started is left running; then
# checks that the station also stops when its parent dies and when its supervisor is killed, and
# that it runs as the service alone (STATION_STREAM=off).
# Usage: bash test_station.sh <program> <source dir> <build dir>   (the program is not used)
set -uo pipefail

src=$(cd "${2:?usage: test_station.sh PROGRAM SOURCE_DIR BUILD_DIR}" && pwd)
station=$src/tools/station/station.sh
playlist=$src/tools/station/playlist.json
state=$(mktemp -d "${TMPDIR:-/tmp}/station-test.XXXXXX")
chmod 755 "$state" # Icecast runs as icecast2 and writes its logs below it
export STATION_DIR=$state

# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" --checks-only

finish() {
  bash "$station" stop >/dev/null 2>&1
  if [ "$e2e_failed" -gt 0 ] && [ -d "$state/logs" ]; then
    for log in "$state"/logs/*; do
      echo "--- last lines of $log" >&2
      tail -n 8 "$log" >&2
    done
  fi
  rm -rf "$state"
  e2e_checks_summary "station self-test"
}
trap 'finish; exit $?' EXIT

# Three free ports on 127.0.0.1, so that the test runs beside other stations on the machine.
read -r api_port control_port stream_port < <(python3 "$src/tests/support/free_ports.py" 3)
export STATION_API_PORT=${STATION_API_PORT:-$api_port}
export STATION_CONTROL_PORT=${STATION_CONTROL_PORT:-$control_port}
export STATION_STREAM_PORT=${STATION_STREAM_PORT:-$stream_port}
api=https://localhost:$STATION_API_PORT
song_path=/station/ormelund-radio/current_song
mount="http://127.0.0.1:$STATION_STREAM_PORT/192kbps/;"
scale=20

# fetch URL [CURL OPTION...]: body in $body_file; "curl-status http-code" on stdout.
body_file=$state/body
fetch() {
  local url=$1
  shift
  local code
  code=$(curl -s --cacert "$state/ca.pem" --max-time 5 -o "$body_file" -w '%{http_code}' "$@" \
    "$url")
  echo "$? $code"
}
body() { cat "$body_file"; }

# Whatever this state folder started: processes naming it on their command line or in their
# environment (ORMELUND_STATION), open ports.
# Processes are found with one grep over /proc (a process per process would take seconds).
# (The grep itself names the pattern on its command line: pids that ended meanwhile are left out.)
station_processes() { # station_processes GREP_OPTION...: the pids whose files match, one a line
  local pid
  for pid in $(grep -ls "$@" /proc/[0-9]*/cmdline /proc/[0-9]*/environ | cut -d/ -f3 | sort -un)
  do
    [ -d "/proc/$pid" ] && echo "$pid"
  done
}
leftovers() {
  local pid found=1
  while read -r pid; do
    [ "$pid" = $$ ] && continue
    echo "left running: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
    found=0
  done < <(station_processes -aF -e "$state" -e "127.0.0.1:$STATION_STREAM_PORT/192kbps")
  for port in "$STATION_API_PORT" "$STATION_CONTROL_PORT" "$STATION_STREAM_PORT"; do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "port $port still open" >&2
      found=0
    fi
  done
  return $found
}
nothing_left() { ! leftovers; }
wait_until_nothing_left() {
  for _ in {1..50}; do
    leftovers 2>/dev/null || return 0
    nap 0.2
  done
  nothing_left
}

# --- start -----------------------------------------------------------------------------------
if ! TIME_SCALE=$scale STATION_CLOCK_START="2026-12-11 10:00:00" STATION_WATCH_PID=$$ \
  bash "$station" start >"$state/start.out" 2>&1; then
  cat "$state/start.out" >&2
  check "the station starts" false
  exit
fi
check "status reports a running station" bash "$station" status >/dev/null

# --- secrets stay off command lines ------------------------------------------------------------
# What `ps` shows any user of the machine: the station's passwords appear nowhere in it.
secrets_hidden() {
  local secret listing
  listing=$(ps -eo args)
  for secret in source-password admin-password; do
    [ -s "$state/icecast/$secret" ] || return 1
    if grep -qF -- "$(cat "$state/icecast/$secret")" <<<"$listing"; then
      echo "ps shows the $secret:" >&2
      grep -F -- "$(cat "$state/icecast/$secret")" <<<"$listing" >&2
      return 1
    fi
  done
}
# The station's own processes send their stream without an icecast:// address with credentials.
station_command_lines() {
  local pid
  for pid in $(station_processes -zxF "ORMELUND_STATION=$state"); do
    { tr '\0' ' ' <"/proc/$pid/cmdline" && echo; } 2>/dev/null
  done
}
no_source_address() {
  local lines
  lines=$(station_command_lines)
  [ "$(grep -c . <<<"$lines")" -ge 4 ] && ! grep -F 'icecast://' <<<"$lines" >&2
}
check "no command line holds a password of the station" secrets_hidden
check "no process of the station names an icecast:// address" no_source_address
check "the stream source runs, as ffmpeg" pgrep -f -- "-i pipe:0 -c:a copy -f mp3 pipe:1" >/dev/null

# --- the clock and the current song ----------------------------------------------------------
check "/time answers 200" [ "$(fetch "$api/time")" = "0 200" ]
check "/time is a JSON string: timestamp and zone +01:00" python3 -c '
import json, re, sys
text = json.load(open(sys.argv[1]))
sys.exit(not re.fullmatch(r"2026-12-11 10:\d\d:\d\d\+01:00", text))' "$body_file"
check "the certificate is valid for 127.0.0.1 too" \
  [ "$(fetch "https://127.0.0.1:$STATION_API_PORT/time")" = "0 200" ]

check "/current_song answers 200" [ "$(fetch "$api$song_path")" = "0 200" ]
check "/current_song has every member, of the right types" python3 -c '
import json, sys
song = json.load(open(sys.argv[1], encoding="utf-8"))
members = {"id": int, "type": str, "title": str, "album": str, "length": int, "genre": str,
           "releaseyear": int, "created_at": str, "artist": dict, "started_at": str, "ends_at": str}
artist = {"name": str, "laut_id": int, "url": str, "laut_url": str, "image": str, "thumb": str}
ok = list(song) == list(members) and list(song["artist"]) == list(artist)
ok = ok and all(isinstance(song[k], t) for k, t in members.items())
ok = ok and all(isinstance(song["artist"][k], t) for k, t in artist.items())
sys.exit(not (ok and song["type"] == "song"))' "$body_file"

# Poll clock and song until four songs have been on air; the fast clock makes that a few
# seconds. Each sample: clock before, song, clock after. The song must be the one that the
# playlist puts on air at one of the two clock readings, counted from the clock's start.
samples=$state/samples
: >"$samples"
for _ in {1..100}; do
  fetch "$api/time" >/dev/null && before=$(body)
  fetch "$api$song_path" >/dev/null && song=$(body)
  fetch "$api/time" >/dev/null && after=$(body)
  printf '%s\t%s\t%s\n' "$before" "$song" "$after" >>"$samples"
  [ "$(cut -f2 "$samples" | sort -u | wc -l)" -ge 5 ] && break
  nap 0.2
done
check "the current song follows the playlist in step with the clock" python3 -c '
import json, sys
from datetime import datetime, timedelta
songs = json.load(open(sys.argv[2], encoding="utf-8"))["songs"]
when = lambda text: datetime.strptime(text[:19], "%Y-%m-%d %H:%M:%S")
text = lambda moment: moment.strftime("%Y-%m-%d %H:%M:%S+01:00")
start, total = when(sys.argv[3]), sum(song["length"] for song in songs)

def on_air(clock):
    position = int((clock - start).total_seconds()) % total
    began = clock - timedelta(seconds=position)
    for song in songs:
        if position < song["length"]:
            break
        position -= song["length"]
        began += timedelta(seconds=song["length"])
    return (song["title"], song["album"], song["artist"]["name"], song["length"], text(began),
            text(began + timedelta(seconds=song["length"])))

titles = set()
for line in open(sys.argv[1], encoding="utf-8"):
    before, song, after = (json.loads(part) for part in line.rstrip("\n").split("\t"))
    got = (song["title"], song["album"], song["artist"]["name"], song["length"],
           song["started_at"], song["ends_at"])
    if got not in (on_air(when(before)), on_air(when(after))):
        sys.exit(f"at {before}..{after} the service named {got}, the playlist has "
                 f"{on_air(when(before))}")
    titles.add(song["title"])
sys.exit(len(titles) < 4 and f"only {len(titles)} songs seen")
' "$samples" "$playlist" "2026-12-11 10:00:00"

check "another station's current song is 404" \
  [ "$(fetch "$api/station/other-radio/current_song")" = "0 404" ]
check "the 404 answer is a JSON error object" python3 -c '
import json, sys
sys.exit("error" not in json.load(open(sys.argv[1])))' "$body_file"
check "an unknown path is 404" [ "$(fetch "$api/no/such/path")" = "0 404" ]

# --- the station's audio ---------------------------------------------------------------------
expected_length=$(python3 -c 'import json, sys
print(sum(s["length"] for s in json.load(open(sys.argv[1], encoding="utf-8"))["songs"]))' \
  "$playlist")
audio=$(ffprobe -v error -of default=noprint_wrappers=1 \
  -show_entries stream=codec_name,sample_rate,channels,bit_rate:format=duration \
  "$state/audio/loop.mp3")
audio_is() { grep -qx "$1" <<<"$audio"; }
check "the loop is MP3" audio_is codec_name=mp3
check "the loop is 44.1 kHz" audio_is sample_rate=44100
check "the loop is stereo" audio_is channels=2
check "the loop is 192 kbit/s" audio_is bit_rate=192000
check "the loop lasts as long as the playlist ($expected_length s)" python3 -c '
import sys
duration = float(next(l for l in sys.argv[1].splitlines() if l.startswith("duration="))[9:])
sys.exit(abs(duration - float(sys.argv[2])) > 0.1)' "$audio" "$expected_length"

# --- fault switches --------------------------------------------------------------------------
# fault NAME: switch it on (all else normal) through the station script.
fault() { bash "$station" fault "$@" >/dev/null; }
matches() { grep -qaE -- "$1" "$body_file"; }
size_at_least() { [ "$(stat -c %s "$body_file")" -ge "$1" ]; }
not_utf8() { ! iconv -f UTF-8 -t UTF-8 "$body_file" >/dev/null 2>&1; }
# name | path | curl status and HTTP code | check of the body
while IFS='|' read -r name path outcome body_check; do
  fault "$name"
  got=$(fetch "$api$path" --max-time 2)
  check "fault $name: $path gives '$outcome' (got '$got')" [ "$got" = "$outcome" ]
  [ -z "$body_check" ] ||
    check "fault $name: body passes '$body_check'" "${body_check%% *}" "${body_check#* }"
done <<EOF
clock-t|/time|0 200|matches ^"2026-12-11T
clock-before-1970|/time|0 200|matches ^"1969-
clock-garbage|/time|0 200|matches ^"[a-z ]+"$
json-array|$song_path|0 200|matches ^\[\{"id"
json-string|$song_path|0 200|matches ^"[^"]+ - [^"]+"$
nulls|$song_path|0 200|matches "artist": null
error500|/time|0 500|matches <html>
error503|$song_path|0 503|matches ^\{"error": "Service Unavailable", "status": 503\}$
redirect-http|$song_path|0 302|
invalid-utf8|$song_path|0 200|not_utf8
huge-title|$song_path|0 200|size_at_least 100000
long-texts|$song_path|0 200|matches "album": "Ögonblick i Gjutjärnsgrytan
big|/time|0 200|size_at_least 5242880
reset|$song_path|56 200|
hang|/time|28 000|
down|/time|7 000|
normal|/time|0 200|matches ^"2026-12-11 1
EOF
late_answer() { # the answer comes whole, two seconds late
  local started got
  started=$(date +%s%N)
  got=$(fetch "$api/time" --max-time 6)
  [ "$got" = "0 200" ] && [ $(($(date +%s%N) - started)) -ge 2000000000 ] &&
    matches '^"2026-12-11 1'
}
fault late
check "fault late: /time answers normally after 2 s" late_answer
far_answer() { # the normal answer, 0.3 s late, on a connection kept open
  local started took got
  started=$(date +%s%N)
  got=$(fetch "$api$1" --max-time 3)
  took=$(($(date +%s%N) - started))
  [ "$got" = "0 200" ] && [ "$took" -ge 300000000 ] && [ "$took" -lt 2000000000 ] &&
    matches "$2"
}
fault far
check "fault far: /time answers normally after 0.3 s" far_answer /time '^"2026-12-11 1'
check "fault far: the song answers normally after 0.3 s" far_answer "$song_path" '"ends_at": "'
fault nulls
check "a song fault leaves the clock normal" [ "$(fetch "$api/time")" = "0 200" ]
check "  ... so the clock answers a timestamp" matches '^"2026-12-11 1'
song_is() { # song_is PYTHON-CONDITION: on the song record in the body ("song"; "first" is the
  # playlist's first song)
  python3 -c '
import json, sys
song = json.load(open(sys.argv[1], encoding="utf-8"))
first = json.load(open(sys.argv[2], encoding="utf-8"))["songs"][0]
sys.exit(not eval("(" + sys.argv[3] + ")"))' "$body_file" "$playlist" "$1"
}
fault title-newline
fetch "$api$song_path" >/dev/null
check "title-newline: the title holds a line break" song_is 'song["title"].endswith("\nLive")'
fault same-song
fetch "$api$song_path" >/dev/null
check "same-song: the playlist's first song, with the times of a slot" song_is \
  'song["title"] == first["title"] and song["artist"]["name"] == first["artist"]["name"]
   and song["started_at"] < song["ends_at"]'
fault redirect-http
fetch "$api$song_path" -L >/dev/null
check "redirect-http leads to the same song over plain HTTP" matches '"title": "'
fault normal

curl -s -X POST "http://127.0.0.1:$STATION_CONTROL_PORT/_control?reset_counts=1" >/dev/null
for _ in 1 2 3; do fetch "$api/time" >/dev/null; done
fetch "$api$song_path" >/dev/null
check "request counts per path" python3 -c '
import json, sys, urllib.request
counts = json.load(urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/_counts"))
sys.exit(counts != {"/time": 3, "/station/ormelund-radio/current_song": 1})' "$STATION_CONTROL_PORT"
# logged_requests PYTHON: true when the expression holds of `lines`, the service's request log
# records in their order.
logged_requests() {
  python3 -c '
import json, sys
lines = [json.loads(l.split(" request ", 1)[1]) for l in open(sys.argv[1], encoding="utf-8")
         if " request {" in l]
sys.exit(not eval("(" + sys.argv[2] + ")"))' "$state/logs/service.log" "$1"
}
check "the service logs each request as it came: line, headers, connection, TLS" logged_requests '
  lines[-1]["line"] == "GET /station/ormelund-radio/current_song HTTP/1.1"
  and dict(lines[-1]["headers"])["User-Agent"].startswith("curl/")
  and lines[-1]["scheme"] == "https" and lines[-1]["tls"].startswith("TLSv1")
  and lines[-1]["resumed"] is False and lines[-1]["client"][0] in ("127.0.0.1", "::1")
  and all(b["connection"] > a["connection"] for a, b in zip(lines, lines[1:]))'
curl -s --cacert "$state/ca.pem" --max-time 5 -o /dev/null -o /dev/null "$api/time" "$api/time"
check "a normal answer keeps its connection for the client's next request" logged_requests '
  len(lines) >= 2 and lines[-1]["connection"] == lines[-2]["connection"]'

# --- the stream --------------------------------------------------------------------------------
stream_ok() { # the mount answers audio/mpeg with MP3 frames of 44.1 kHz stereo
  rm -f "$state/stream.mp3" "$state/stream.head"
  curl -s --max-time 3 -D "$state/stream.head" -o "$state/stream.mp3" "$mount"
  grep -qi '^Content-Type: audio/mpeg' "$state/stream.head" &&
    [ "$(stat -c %s "$state/stream.mp3")" -ge 48000 ] &&
    [ "$(ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 \
      "$state/stream.mp3")" = "mp3,44100,2" ]
}
mount_gone() { [ "$(curl -s -o /dev/null --max-time 3 -w '%{http_code}' "$mount")" = 404 ]; }
check "the mount serves MP3 audio as audio/mpeg" stream_ok
check "stream-stop succeeds" bash "$station" stream-stop >/dev/null
check "after stream-stop the mount is gone" mount_gone
check "the service still answers during the outage" [ "$(fetch "$api/time")" = "0 200" ]
check "stream-start succeeds" bash "$station" stream-start >/dev/null
check "after stream-start the mount serves audio again" stream_ok

# Faults of the stream itself: exact digital silence in it, and a hang.
longest_silence() { # seconds of the longest run of exact zeros in a listener's next 15 s
  curl -s --max-time 15 -o "$state/silence.mp3" "$mount"
  ffmpeg -v error -i "$state/silence.mp3" -f s16le -ac 2 - | python3 -c '
import sys
data = sys.stdin.buffer.read()
frame = 1152 * 4
run = longest = 0
for at in range(0, len(data) - frame + 1, frame):
    run = run + 1 if data[at:at + frame].count(0) == frame else 0
    longest = max(longest, run)
print(f"{longest * 1152 / 44100:.1f}")'
}
check "stream-fault silence 3 succeeds" bash "$station" stream-fault silence 3 >/dev/null
silence=$(longest_silence)
check "the stream then holds 3 s of exact digital silence (${silence:-none} s)" \
  python3 -c 'import sys; sys.exit(not 2.5 <= float(sys.argv[1] or 0) <= 3.5)' "$silence"
received() { stat -c %s "$state/hang.mp3" 2>/dev/null || echo 0; }
curl -s --max-time 20 -o "$state/hang.mp3" "$mount" &
listener=$!
nap 2
check "stream-fault hang succeeds" bash "$station" stream-fault hang >/dev/null
nap 2
before=$(received)
nap 3
check "while the stream hangs, its listener gets nothing ($before, then $(received) bytes)" \
  [ "$(received)" = "$before" ]
check "  ... and its connection stays open" kill -0 "$listener"
check "stream-fault normal succeeds" bash "$station" stream-fault normal >/dev/null
check "  ... and the listener gets the stream again" wait_until 50 eval '[ "$(received)" -gt "$before" ]'
kill "$listener" 2>/dev/null
wait "$listener" 2>/dev/null
check "after the faults the mount serves audio" stream_ok

# --- stopping --------------------------------------------------------------------------------
check "stop succeeds" bash "$station" stop >/dev/null
check "status reports a stopped station" [ "$(bash "$station" status >/dev/null; echo $?)" = 3 ]
check "nothing is left running after stop" nothing_left

sleep 600 &
parent=$!
if STATION_WATCH_PID=$parent bash "$station" start >"$state/start.out" 2>&1; then
  kill "$parent"
  check "the station stops when its parent ends" wait_until_nothing_left
else
  kill "$parent" # else it would hold the test's output open for its ten minutes
  cat "$state/start.out" >&2
  check "the station starts again" false
fi

if bash "$station" start >"$state/start.out" 2>&1; then
  kill -KILL "$(cat "$state/run/supervisor.pid")"
  check "the station's processes end when their supervisor is killed" wait_until_nothing_left
else
  cat "$state/start.out" >&2
  check "the station starts a third time" false
fi

# Icecast crashing (SIGSEGV) as it starts, twice: the station starts it again and plays. A stand-in
# first on PATH runs the real Icecast and crashes it as soon as its port opens, so the supervisor
# meets the crash before or after it saw the port, whichever comes first.
fake_bin=$state/fake-bin
mkdir -p "$fake_bin"
cat >"$fake_bin/icecast2" <<'FAKE'
#!/usr/bin/env bash
count=$STATION_DIR/icecast-starts
n=$(($(cat "$count" 2>/dev/null || echo 0) + 1))
echo "$n" >"$count"
[ "$n" -gt 2 ] && exec /usr/bin/icecast2 "$@"
/usr/bin/icecast2 "$@" &
real=$!
until (exec 3<>"/dev/tcp/127.0.0.1/$STATION_STREAM_PORT") 2>/dev/null; do
  kill -0 "$real" 2>/dev/null || break
  sleep 0.05
done
kill -SEGV "$real"
wait "$real"
FAKE
chmod 755 "$fake_bin/icecast2"
if PATH=$fake_bin:$PATH bash "$station" start >"$state/start.out" 2>&1; then
  check "Icecast crashing as it starts is started again, twice" \
    [ "$(grep -c 'Icecast ended as the station started (status 139): starting it again' \
      "$state/logs/supervisor.log")" = 2 ]
  check "after Icecast crashed at its start the mount serves audio" stream_ok
  check "stop succeeds after Icecast was started again" bash "$station" stop >/dev/null
  check "nothing is left running after a station whose Icecast crashed" nothing_left
else
  cat "$state/start.out" >&2
  check "the station starts though Icecast crashed as it started" false
fi
rm -rf "$fake_bin" "$state/icecast-starts"

# --- the service alone -------------------------------------------------------------------------
# runs_here NAME: a process of this state folder runs the program NAME.
runs_here() {
  local pid
  for pid in $(station_processes -zxF "ORMELUND_STATION=$state"); do
    [ "$(basename "$(readlink "/proc/$pid/exe" 2>/dev/null)")" = "$1" ] && return 0
  done
  return 1
}
service_alone() {
  [ "$(cat "$state/run/stream")" = none ] && [ ! -e "$state/run/icecast.pid" ] &&
    ! runs_here icecast2 && ! runs_here ffmpeg
}
# No Icecast starts, so the stream's port is not needed: another program may hold it.
python3 -c 'import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen()
time.sleep(600)' "$STATION_STREAM_PORT" &
holder=$!
for _ in {1..50}; do
  (exec 3<>"/dev/tcp/127.0.0.1/$STATION_STREAM_PORT") 2>/dev/null && break
  nap 0.1
done
if STATION_STREAM=off bash "$station" start >/dev/null 2>&1; then
  check "the service alone answers the clock" [ "$(fetch "$api/time")" = "0 200" ]
  check "  ... and the song" [ "$(fetch "$api$song_path")" = "0 200" ]
  check "  ... and switches faults" bash -c "bash '$station' fault nulls song >/dev/null"
  check "  ... without Icecast or a stream source" service_alone
  check "  ... and refuses to stop a stream it does not have" \
    bash -c "! bash '$station' stream-stop 2>/dev/null"
  check "the service alone stops" bash "$station" stop >/dev/null
else
  check "the service alone starts while another program holds the stream's port" false
fi
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
check "nothing is left running after the service alone" wait_until_nothing_left
