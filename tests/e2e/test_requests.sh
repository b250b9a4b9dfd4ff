#!/usr/bin/env bash
# End-to-end: what the real program sends to the service, read from the local station's request
# log over a normal run in which songs change every 4.5 s (the station's clock runs 20 times
# faster). Every request is a GET of one of the two resources with the same three headers, on a
# connection of its own with a full TLS handshake; the program asks for the clock at every tick
# and for the song exactly when the refresh rule allows it. The rule is replayed over the
# station's answers in the order it gave them: the clock it answered against the stored song's
# ends_at and started_at plus 42 s, the stored song being the one it named at the last song
# answer that brought another artist, album or title. Judging the answers, not the moments in the
# log, keeps a slow machine's gap between a request's arrival and its answer out of the replay.
# Usage: bash test_requests.sh <program> <source dir> <build dir>
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

# The service alone: nothing here listens to the stream.
STATION_STREAM=off TIME_SCALE=20 SONG_LENGTHS=90 STREAM_LEAD=42 e2e_station_start ||
  e2e_fail "the station starts"
e2e_program_start || e2e_fail "the program opens its window"
nap 25
e2e_program_stop

python3 - "$e2e_station/logs/service.log" "$e2e_control" \
  "$e2e_src/tools/station/playlist.json" >"$e2e_work/requests.out" <<'EOF'
import json, sys, urllib.request
from datetime import datetime

log, control, playlist = sys.argv[1:4]
DELAY = 42
SONG = "/station/ormelund-radio/current_song"
HEADERS = [["Host", "localhost:8443"], ["User-Agent", "Mozilla/5.0 Gecko/41.0 Firefox/41.0"],
           ["Accept", "*/*"]]
state = json.load(urllib.request.urlopen(f"{control}/_control", timeout=5))
timeline = state["timeline"]
songs = json.load(open(playlist, encoding="utf-8"))["songs"]
lengths, lead = timeline["lengths"], timeline["lead"]
offsets = [sum(lengths[:i]) for i in range(len(lengths))]


def seconds(text):  # a service timestamp as the program reads it: no zone
    return datetime.strptime(text[:19], "%Y-%m-%d %H:%M:%S").timestamp()


start = seconds(timeline["clock_start"])
total = sum(lengths)


def named(clock_value):
    """(title, started_at, ends_at) the station names at a clock value, as date values."""
    loops, position = divmod(clock_value - start + lead, total)
    index = max(i for i, o in enumerate(offsets) if o <= position)
    begin = start + loops * total + offsets[index] - lead
    return songs[index]["title"], begin, begin + lengths[index]


requests = []
for line in open(log, encoding="utf-8"):
    _, _, rest = line.rstrip("\n").partition(" ")
    if rest.startswith("request {"):
        requests.append(json.loads(rest[len("request "):]))


def result(ok, what):
    print(f"{'ok' if ok else 'FAIL'}\t{what}")


ticks = sum(r["line"] == "GET /time HTTP/1.1" for r in requests)
song_requests = sum(r["line"] == f"GET {SONG} HTTP/1.1" for r in requests)
print(f"{len(requests)} requests: {ticks} clock, {song_requests} song")
result(ticks >= 25 and song_requests >= 4, "a clock request at every tick, several song requests")
odd = [r for r in requests if r["line"] not in ("GET /time HTTP/1.1", f"GET {SONG} HTTP/1.1")
       or r["headers"] != HEADERS or r["scheme"] != "https"]
result(not odd, f"every request is a GET of a resource with the same three headers {odd[:1]}")
connections = [r["connection"] for r in requests]
again = [f"{i}: {r['line']} on connection {n}, as request {connections.index(n)}"
         for i, (r, n) in enumerate(zip(requests, connections)) if connections.index(n) != i]
result(not again, f"every request on a connection of its own {again[:3]}")
result(not any(r["resumed"] for r in requests), "every request with a full TLS handshake")

# The refresh rule replayed over the answers. The last clock answer is left unjudged when nothing
# follows it: the program was stopped before its tick could go on.
answers = json.load(urllib.request.urlopen(f"{control}/_served", timeout=5))
stored = None  # (title, started_at, ends_at) on display
wrong = []
for i, (answered, resource, _, _) in enumerate(answers):
    now = seconds(answered)
    if resource == "song":
        fetched = named(now)
        if stored is None or fetched[0] != stored[0]:
            stored = fetched
        continue
    if i + 1 == len(answers):
        break
    ends = stored[2] + DELAY if stored else -1 + DELAY
    begins = stored[1] + DELAY if stored else -1 + DELAY
    asked = answers[i + 1][1] == "song"
    due = now >= ends and now > begins
    if asked != due:
        wrong.append(f"clock {now - start:+.0f} s: song {'asked' if asked else 'not asked'}, "
                     f"due from {ends - start:+.0f} s")
result(not wrong, f"the song is asked for exactly when the rule allows {wrong[:3]}")
EOF
head -n 1 "$e2e_work/requests.out"
while IFS=$'\t' read -r outcome what; do
  check "$what" [ "$outcome" = ok ]
done < <(tail -n +2 "$e2e_work/requests.out")
check "every rule about the requests was judged" \
  [ "$(grep -c $'^ok\t\|^FAIL\t' "$e2e_work/requests.out")" -eq 5 ]
