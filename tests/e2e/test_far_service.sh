#!/usr/bin/env bash
# End-to-end: a service far away keeps the countdown steady. The local station answers every
# request 0.3 s late (fault "far": what three round trips of a new TLS connection cost across an
# ocean). Over a minute of play:
# - the clock requests, as they reach the service, start 750 ms apart (median within 25 ms) and
#   never more than a second apart;
# - the screen reader's "Time left" row, read every 100 ms, counts down one second at a time:
#   no second is skipped (the note tells how many skipped seconds no clock answer named: the
#   service makes its answer when the request comes, so those are requests too far apart).
# The service's clock runs in real time and the song lasts an hour, so the countdown only counts.
# Usage: bash test_far_service.sh <program> <source dir> <build dir>
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || e2e_fail "python3-pyatspi is installed"

# The service alone: nothing here listens to the stream.
STATION_STREAM=off SONG_LENGTHS=3600 e2e_station_start || e2e_fail "the station starts"
curl -sS -X POST "$e2e_control/_control?fault=far" >/dev/null || e2e_fail "the fault far is on"

unset NO_AT_BRIDGE
e2e_program_start || e2e_fail "the program opens its window"

# The "Time left" row as a screen reader reads it, every 100 ms for SECONDS: "elapsed<TAB>text"
# lines.
read_time_left() {
  PYTHONPATH="$e2e_src/tests/e2e" timeout $(($1 + 60)) /usr/bin/python3 - "$1" <<'EOF'
import sys, time
import pyatspi

seconds = float(sys.argv[1])

from atspi_tree import find

row = None
for _ in range(300):
    app = find(pyatspi.Registry.getDesktop(0),
               lambda n: n.getRoleName() == "application" and n.name == "ormelund-radio", 1)
    panel = app and find(app, lambda n: n.getRoleName() == "panel" and n.name == "now playing")
    if panel is not None and panel.childCount == 4:
        candidate = panel.getChildAtIndex(3)
        if candidate.queryText().getText(0, -1).startswith("Time left: "):
            row = candidate
            break
    time.sleep(0.1)
if row is None:
    sys.exit("no Time left row on the accessibility bus")
start = time.monotonic()
next_read = start
while next_read - start < seconds:
    text = row.queryText().getText(0, -1)
    print(f"{time.monotonic() - start:.3f}\t{text}", flush=True)
    next_read += 0.1
    time.sleep(max(0.0, next_read - time.monotonic()))
EOF
}

# The countdown runs before it is watched: the first song has been fetched.
read_time_left 10 >"$e2e_work/warm-up.txt" 2>"$e2e_work/reader.log"
check "the countdown runs with the far service" \
  grep -qE $'\tTime left: [0-9]' "$e2e_work/warm-up.txt"

log_from=$(wc -l <"$e2e_work/station/logs/service.log")
read_time_left 60 >"$e2e_work/time-left.log" 2>>"$e2e_work/reader.log"
tail -n +"$((log_from + 1))" "$e2e_work/station/logs/service.log" >"$e2e_work/minute.log"
curl -sS --max-time 5 "$e2e_control/_served" >"$e2e_work/served.log" ||
  e2e_fail "the station tells the answers it served"

python3 - "$e2e_work/minute.log" "$e2e_work/time-left.log" "$e2e_work/served.log" \
  >"$e2e_work/far.out" <<'EOF'
import json, re, statistics, sys
from datetime import datetime

log, rows, served_file = sys.argv[1:4]

def result(ok, what):
    print(f"{'ok' if ok else 'FAIL'}\t{what}")

# Clock requests as they reached the service ("HH:MM:SS.mmm request {json}").
starts = []
for line in open(log, encoding="utf-8"):
    stamp, _, rest = line.partition(" ")
    if not rest.startswith("request "):
        continue
    record = json.loads(rest[len("request "):])
    if record["line"].startswith("GET /time "):
        h, m, s = stamp.split(":")
        starts.append(int(h) * 3600 + int(m) * 60 + float(s))
gaps = [(b - a) % 86400 * 1000 for a, b in zip(starts, starts[1:])]
if len(gaps) < 20:
    result(False, f"the clock requests of a minute were seen ({len(starts)})")
    sys.exit()
median = statistics.median(gaps)
print(f"note\tclock requests {len(starts)}, start to start median {median:.0f} ms, "
      f"{min(gaps):.0f}-{max(gaps):.0f} ms")
result(abs(median - 750) <= 25, f"clock requests 750 +- 25 ms apart (median {median:.0f} ms)")
result(max(gaps) <= 1000, f"no two clock requests more than 1 s apart (longest {max(gaps):.0f} ms)")

# The countdown: every reading a value, each change one second down, unless no clock answer
# named the second between.
def seconds(stamp):
    return int(datetime.fromisoformat(stamp).timestamp())

served = json.load(open(served_file))
clocks = {seconds(entry[0]) for entry in served if entry[1] == "time"}
ends = [seconds(entry[3]) for entry in served if entry[1] == "song" and entry[3]]
readings = []
for line in open(rows, encoding="utf-8"):
    at, text = line.rstrip("\n").split("\t", 1)
    match = re.fullmatch(r"Time left: (?:(\d+) : )?(\d\d) : (\d\d)", text)
    readings.append((float(at), None if not match else int(match.group(1) or 0) * 3600 +
                     int(match.group(2)) * 60 + int(match.group(3))))
values = [value for _, value in readings]
result(len(values) >= 500 and None not in values and bool(ends),
       f"the row read {len(values)} times, a countdown each time ({values.count(None)} without)")
shown = [(at, value) for at, value in readings if value is not None]
changes = [(a, b) for a, b in zip(shown, shown[1:]) if a[1] != b[1]]
skipped, unnamed, unread = [], 0, 0
for (at_a, a), (at_b, b) in changes:
    if at_b - at_a > 0.5:
        unread += 1  # the reader itself was held up: a value may have come and gone unread
        continue
    for value in range(b + 1, a):
        skipped.append(value)
        if not ends or ends[-1] + 42 - value not in clocks:
            unnamed += 1  # no clock answer named it: the requests came too far apart
    if b > a:
        skipped.append(b)  # counted up
print(f"note\tcountdown from {shown[0][1] if shown else '-'} to {shown[-1][1] if shown else '-'}, "
      f"{len(changes)} changes, {len(skipped)} seconds skipped ({unnamed} no clock answer "
      f"named), {unread} changes unread")
result(len(changes) >= 55 and not skipped and unread <= 3,
       f"the countdown never skips a second ({len(changes)} changes, skipped "
       f"{skipped}, {unread} changes across a held-up reading)")
EOF
while IFS=$'\t' read -r outcome what; do
  if [ "$outcome" = note ]; then
    e2e_note "$what"
  else
    check "$what" [ "$outcome" = ok ]
  fi
done <"$e2e_work/far.out"
check "every rule about the far service was judged" \
  [ "$(grep -c $'^ok\t\|^FAIL\t' "$e2e_work/far.out")" -eq 4 ]
