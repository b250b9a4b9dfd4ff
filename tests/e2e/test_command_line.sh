#!/usr/bin/env bash
# End-to-end: the real program's command line and its terminal.
# - --version prints "ormelund-radio" and the version, which is CMake's project version and the
#   AppStream metadata's newest release; --help lists the options; an unknown option or a stray
#   argument gets one line on standard error naming it. Each ends at once (exit code 0, or 2 for a
#   mistake) having connected to nothing at all (strace: no display, no bus, no sound server, no
#   service), so without a window, a request or a sound.
# - A plain start that plays and is closed with the window's close button prints nothing on its
#   terminal: on a desktop's session bus with its accessibility bus, with the toolkit's
#   accessibility bridge off (NO_AT_BRIDGE=1), and without a session bus.
# Usage: bash test_command_line.sh <program> <source dir> <build dir>
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

command -v strace >/dev/null || e2e_fail "strace is installed (tools/install-deps.sh --test)"
e2e_station_start || e2e_fail "the station starts"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$e2e_build/CMakeCache.txt")
release=$(python3 -c '
import sys, xml.etree.ElementTree as ET
print(ET.parse(sys.argv[1]).getroot().find("releases/release").get("version"))' \
  "$e2e_src/resources/desktop/net.ormelund.Radio.metainfo.xml.in")
check "CMake's project version ($version) is the AppStream metadata's newest release ($release)" \
  eval '[ -n "$version" ] && [ "$version" = "$release" ]'

# How soon a start that only answers ends: the sanitizer build's start and leak check at the end
# take a second or two by themselves.
answer_limit=$(e2e_bound 2)
[[ $(ldd "$e2e_program") == *libasan* ]] && answer_limit=$(e2e_bound 6)

# ask NAME ARG...: the program with the arguments; its standard output, standard error, exit
# status and milliseconds taken in $e2e_work/NAME.*, and, from a second run under strace (where
# the leak check cannot run), every connect it makes in NAME.trace.
ask() {
  local name=$1 start
  shift
  start=$(date +%s%N)
  timeout 30 "$e2e_program" "$@" >"$e2e_work/$name.out" 2>"$e2e_work/$name.err"
  echo $? >"$e2e_work/$name.status"
  echo $((($(date +%s%N) - start) / 1000000)) >"$e2e_work/$name.ms"
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 timeout 30 \
    strace -f -qq -e trace=connect -o "$e2e_work/$name.trace" "$e2e_program" "$@" >/dev/null 2>&1
}
lines() { if [ -s "$1" ]; then wc -l <"$1"; else echo 0; fi; }
requests() { grep -c ' request {' "$e2e_station/logs/service.log"; }

before=$(requests)
# name | arguments | exit status | what standard output holds (a pattern, grep -E) | lines of
# standard error, and a text it names
cases=(
  "version|--version|0|^ormelund-radio $version\$|0|"
  "help|--help|0|^Usage: ormelund-radio|0|"
  "unknown|--shuffle|2||1|--shuffle"
  "stray|station.m3u|2||1|station.m3u"
  "two actions|--play-pause --stop-after-song|2||1|--stop-after-song"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name arguments status output errors names <<<"$entry"
  file=${name// /-}
  # shellcheck disable=SC2086  # the arguments' words
  ask "$file" $arguments
  got=$(cat "$e2e_work/$file.status")
  check "$name: exit code $status (got $got)" [ "$got" = "$status" ]
  if [ -n "$output" ]; then
    check "$name: standard output: $(head -n 1 "$e2e_work/$file.out")" \
      grep -qE "$output" "$e2e_work/$file.out"
  else
    check "$name: nothing on standard output" [ ! -s "$e2e_work/$file.out" ]
  fi
  check "$name: $errors lines on standard error ($(cat "$e2e_work/$file.err"))" \
    [ "$(lines "$e2e_work/$file.err")" = "$errors" ]
  [ -n "$names" ] && check "$name: the error names $names" \
    grep -qF -- "$names" "$e2e_work/$file.err"
  check "$name: connected to nothing ($(head -c 300 "$e2e_work/$file.trace"))" \
    [ ! -s "$e2e_work/$file.trace" ]
  ms=$(cat "$e2e_work/$file.ms")
  check "$name: ended at once ($ms ms)" [ "$ms" -lt "${answer_limit}000" ]
done
for option in --play-pause --stop-after-song --help --version; do
  check "--help lists $option" grep -qE "^ +$option " "$e2e_work/help.out"
done
check "no request reached the service" [ "$(requests)" = "$before" ]

# --- a plain start and close from a terminal ---------------------------------------------------

# close_quietly SETTING: the program started in the environment as it stands, playing, then closed
# with its close button; it has printed nothing.
close_quietly() {
  local setting=$1 x y
  : >"$e2e_work/program.log"
  e2e_program_start || e2e_fail "$setting: the program opens its window"
  e2e_record_start "$e2e_work/quiet.raw"
  wait_until 300 e2e_sounding "$e2e_work/quiet.raw"
  e2e_record_stop
  check "$setting: the program plays" e2e_sounding "$e2e_work/quiet.raw"
  read -r x y < <(e2e_window_position)
  xdotool mousemove "$((x + 684 + 23))" "$((y + 12))" click 1
  check "$setting: the close button ends the program" e2e_wait_exit 20
  check "$setting: with exit code 0 (${e2e_program_status:-running})" \
    [ "${e2e_program_status:-1}" = 0 ]
  check "$setting: nothing was printed on the terminal: $(head -c 2000 "$e2e_work/program.log")" \
    [ ! -s "$e2e_work/program.log" ]
  cp "$e2e_work/program.log" "$e2e_work/program-${setting// /-}.log"
}

session_bus=$DBUS_SESSION_BUS_ADDRESS
unset NO_AT_BRIDGE
close_quietly "on a desktop session's bus, with its accessibility bus"
export NO_AT_BRIDGE=1
close_quietly "with the toolkit's accessibility bridge off"
export DBUS_SESSION_BUS_ADDRESS=disabled:
close_quietly "without a session bus"
export DBUS_SESSION_BUS_ADDRESS=$session_bus
# The accessibility bus ends with this test's namespace: its address must not stay on the display.
xprop -root -remove AT_SPI_BUS 2>/dev/null
