#!/usr/bin/env bash
# End-to-end: the now-playing panel of the real program shows the station's current song and
# follows it. The station's clock runs 20 times faster, every song lasts 90 of its seconds
# (4.5 s) and is named 42 s before it is heard, so the panel changes every 4.5 s. Screenshots
# are taken all the time, each between two readings of the station's clock and current song.
# Every screenshot's artist, title and album rows must be, pixel for pixel, a rendering of one
# song of the playlist in the program's font and colour; the song changes between the service
# clock's ends_at + 42 s of the song shown (the program's StreamDelay) and two poll ticks later,
# to the song the service named then; and the time-left row shows, at every tick, the seconds
# from the service clock to ends_at + 42 s, so it changes from tick to tick.
# Usage: bash test_now_playing.sh <program> <source dir> <build dir>
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

# The service alone: nothing here listens to the stream.
STATION_STREAM=off TIME_SCALE=20 SONG_LENGTHS=90 STREAM_LEAD=42 \
  STATION_CLOCK_START="2026-12-11 10:00:00" e2e_station_start || e2e_fail "the station starts"
e2e_program_start || e2e_fail "the program opens its window"

python3 "$e2e_src/tests/e2e/now_playing.py" "$e2e_work" "$e2e_window" "$e2e_control" \
  "$e2e_src/tools/station/playlist.json" "$e2e_faces" >"$e2e_work/now_playing.out"
head -n 1 "$e2e_work/now_playing.out"
while IFS=$'\t' read -r outcome what; do
  check "$what" [ "$outcome" = ok ]
done < <(tail -n +2 "$e2e_work/now_playing.out")
check "every rule about the panel was judged" \
  [ "$(grep -c $'^ok\t\|^FAIL\t' "$e2e_work/now_playing.out")" -eq 6 ]
