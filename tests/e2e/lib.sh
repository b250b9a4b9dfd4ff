# shellcheck shell=bash
# shellcheck disable=SC2034  # the variables set here are read by the tests
# Helpers shared by the end-to-end tests of the real program (tests/e2e/test_*.sh that run it).
# A test sources this file with its own arguments, as ctest gives them:
#   source "$(dirname "$0")/lib.sh" "$@"        # <program> <source dir> <build dir>
#
# The first time, the test script is started again inside new network, PID and mount
# namespaces. The program's ports are fixed (8443 for the service, 8000 for the stream), and
# other developers' stations run on this machine: in a namespace of its own the test has a
# loopback of its own, where its station owns those ports and nothing else can be reached. The X
# display and the sound server of tools/test-env.sh are reached through their socket files. A
# session bus runs inside too (the web engine asks it for the accessibility bus, whose helpers
# then stay inside). When the test ends, the kernel ends whatever is still left in the namespace.
#
# Afterwards the test has: check, e2e_bound, e2e_fail, e2e_station_start, e2e_program_start,
# e2e_program_stop, e2e_wait_exit, nap and wait_until (tools/wait.sh), e2e_content_processes,
# e2e_window_position, e2e_shot, e2e_shot_settled, e2e_rgb,
# e2e_record_start, e2e_record_stop, e2e_rms, e2e_rms_last, e2e_sounding, e2e_render_text,
# e2e_x_use, e2e_x_stop, and e2e_note for its summary line. Its EXIT trap stops every process it
# started (also when a check failed or the test was interrupted) and prints one line:
# "e2e NAME: N checks passed, M failed".

# Tests that do not run the program (test_station.sh, test_test_env.sh) take the checks alone:
#   source "$(dirname "$0")/lib.sh" --checks-only
# and end with e2e_checks_summary NAME.

# shellcheck source-path=SCRIPTDIR source=../../tools/wait.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/wait.sh"
# shellcheck source-path=SCRIPTDIR source=../../tools/x-server.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/x-server.sh"

e2e_passed=0
e2e_failed=0
check() { # check DESCRIPTION COMMAND...: runs the command, counts and reports the outcome
  local what=$1
  shift
  if "$@"; then
    e2e_passed=$((e2e_passed + 1))
  else
    e2e_failed=$((e2e_failed + 1))
    echo "FAIL: $what" >&2
  fi
}

# e2e_bound SECONDS: a bound on how soon the program reacts (sound back, a new connection), times
# TEST_TIME_FACTOR (a whole number, 1 unless set): the test command sets it while its two passes
# run side by side on a loaded machine, where the program is slower by the same measure. A test
# run alone holds the program to the bound itself.
e2e_bound() { echo $(($1 * ${TEST_TIME_FACTOR:-1})); }

e2e_checks_summary() { # e2e_checks_summary NAME [NOTES]: the summary line; true when all passed
  echo "$1: $e2e_passed checks passed, $e2e_failed failed${2:+ ($2)}"
  [ "$e2e_failed" -eq 0 ] && [ "$e2e_passed" -gt 0 ]
}

if [ "${1:-}" = --checks-only ]; then
  return 0
fi

if [ -z "${E2E_ISOLATED:-}" ]; then
  PATH=$PATH:/usr/sbin:/sbin # ip
  if [ -z "${DISPLAY:-}" ] || [ -z "${PULSE_SERVER:-}" ]; then
    echo "$(basename "$0"): needs a display and a sound server: run it inside tools/test-env.sh" >&2
    exit 1
  fi
  if [ "$(id -u)" != 0 ]; then
    echo "$(basename "$0"): needs root, to run in a network namespace of its own" >&2
    exit 1
  fi
  for tool in unshare ip dbus-run-session; do
    command -v "$tool" >/dev/null || {
      echo "$(basename "$0"): $tool is missing (tools/install-deps.sh installs it)" >&2
      exit 1
    }
  done
  export E2E_ISOLATED=1
  # X servers of the test's own (E2E_X_SERVERS, set before this file is sourced: one command line
  # each, {dir} standing for a folder for their files) start here, before the namespaces. An X
  # server takes a display number whose lock file names no live process; inside the PID
  # namespace no other server's process is visible, so a server started there would take the
  # number, and the socket file, of a display of the machine. Their socket files reach into the
  # namespace; they end when the test ends.
  if [ -n "${E2E_X_SERVERS+set}" ]; then
    E2E_X_DIR=$(mktemp -d "${TMPDIR:-/tmp}/e2e-x.XXXXXX")
    E2E_X_DISPLAYS=""
    for server in "${E2E_X_SERVERS[@]}"; do
      # shellcheck disable=SC2086  # a command line
      x_server_start "$E2E_X_DIR" ${server//\{dir\}/$E2E_X_DIR} || exit 1
      E2E_X_DISPLAYS+="$x_server_display "
    done
    export E2E_X_DIR E2E_X_DISPLAYS
  fi
  # The first process of the namespace only waits: when it ends, everything inside ends. What
  # the bus daemon and the services it starts print goes to /dev/null; the test's own output
  # passes by fds 3 and 4.
  # shellcheck disable=SC2016  # expanded by the inner shells
  exec unshare --net --pid --mount-proc --fork --kill-child -- bash -c '
    ip link set lo up || exit 1
    dbus-run-session -- bash -c "exec 1>&4 2>&3 3>&- 4>&-; exec bash \"\$@\"" test "$@" \
      3>&2 4>&1 >/dev/null 2>&1 &
    wait $!' e2e-namespace "$0" "$@"
fi

set -uo pipefail

e2e_name=$(basename "$0" .sh)
e2e_name=${e2e_name#test_}
e2e_program=$(realpath "${1:?usage: $0 PROGRAM SOURCE_DIR BUILD_DIR}")
e2e_src=$(cd "${2:?usage: $0 PROGRAM SOURCE_DIR BUILD_DIR}" && pwd)
e2e_build=$(cd "${3:?usage: $0 PROGRAM SOURCE_DIR BUILD_DIR}" && pwd)
e2e_work=$(mktemp -d "${TMPDIR:-/tmp}/e2e-$e2e_name.XXXXXX")
# The program speaks the languages of the build tree's translations, and English unless a test asks
# for another language (as on the test command's fresh machine, whatever the developer's is).
export ORMELUND_LOCALEDIR=$e2e_build/locale LANG=C
unset LANGUAGE LC_ALL LC_MESSAGES
chmod 755 "$e2e_work" # Icecast runs as icecast2 below it
export XDG_CONFIG_HOME=$e2e_work/config
mkdir -p "$XDG_CONFIG_HOME"

e2e_program_pid=""
e2e_wm_pid=""
e2e_program_status=""
e2e_program_started=""
e2e_window=""
e2e_station=""
e2e_recorder_pid=""
e2e_button_down=""
e2e_notes=()

e2e_fail() { # e2e_fail DESCRIPTION: a failed precondition; the test cannot go on
  check "$1" false
  exit 1
}

e2e_note() { e2e_notes+=("$*"); } # a fact for the summary line

stop_process() { # stop_process PID: TERM, a moment's grace, then KILL; waits for it
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in {1..30}; do
    kill -0 "$pid" 2>/dev/null || break
    nap 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

sanitizer_quiet() {
  ! grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$e2e_work/program.log"
}

e2e_finish() { # e2e_finish STATUS: the script's own exit status
  trap '' TERM INT HUP
  # A script that ended early (a syntax error, a command that failed under set -e, a signal)
  # without a failed check has not shown what it was to show.
  if [ "${1:-0}" -ne 0 ] && [ "$e2e_failed" -eq 0 ]; then
    e2e_failed=1
    echo "FAIL: the script ended before its last check (status $1)" >&2
  fi
  [ -n "$e2e_recorder_pid" ] && stop_process "$e2e_recorder_pid"
  [ -n "$e2e_button_down" ] && xdotool mouseup 1 2>/dev/null
  e2e_program_stop
  e2e_x_stop
  [ -n "$e2e_station" ] &&
    bash "$e2e_src/tools/station/station.sh" stop "$e2e_station" >/dev/null 2>&1
  [ -n "$e2e_program_started" ] &&
    check "the program reported no sanitizer error" sanitizer_quiet
  local keep=$e2e_build/e2e-failures/$e2e_name
  rm -rf "$keep"
  if [ "$e2e_failed" -gt 0 ]; then
    # What is needed to see why: the program's output, the station's logs, the screenshots.
    mkdir -p "$keep"
    cp -a "$e2e_work"/*.png "$e2e_work"/*.log "$keep/" 2>/dev/null
    [ -n "${E2E_X_DIR:-}" ] && cp -a "$E2E_X_DIR"/*.log "$keep/" 2>/dev/null
    [ -d "$e2e_work/station/logs" ] && cp -a "$e2e_work/station/logs" "$keep/station-logs"
    [ -d "$e2e_work/station/icecast/log" ] &&
      cp -a "$e2e_work/station/icecast/log" "$keep/icecast-logs"
    if [ -s "$e2e_work/program.log" ]; then
      echo "--- last lines of the program's output" >&2
      tail -n 20 "$e2e_work/program.log" >&2
    fi
    echo "--- screenshots and logs kept in $keep" >&2
  fi
  rm -rf "$e2e_work"
  [ -n "${E2E_X_DIR:-}" ] && rm -rf "$E2E_X_DIR"
  e2e_checks_summary "e2e $e2e_name" "${e2e_notes[*]}"
}
trap 'e2e_finish $?; exit $?' EXIT
trap 'exit 143' TERM INT HUP

# --- the local station -----------------------------------------------------------------------

# [NAME=VALUE...] e2e_station_start: starts the station (settings in the environment, as in
# tools/station/README.md) on its usual ports on this namespace's loopback, in a state folder of
# the test's own.
# The program trusts <build dir>/station/ca.pem (compiled in), so the station serves a
# certificate of that authority: it is taken from there, or made now and left there for the
# program and the next tests, like the station's audio.
e2e_station_start() {
  local state=$e2e_work/station shared=$e2e_build/station
  mkdir -p "$state" "$shared"
  if [ -s "$shared/ca.pem" ] && [ -s "$shared/tls/server.pem" ] &&
    [ -s "$shared/tls/server.key" ]; then
    cp -a "$shared/ca.pem" "$shared/tls" "$state/"
  fi
  [ -s "$shared/audio/loop.mp3" ] && cp -a "$shared/audio" "$state/"
  e2e_station=$state
  if ! STATION_WATCH_PID=$$ bash "$e2e_src/tools/station/station.sh" start "$state" \
    >"$e2e_work/station-start.log" 2>&1; then
    cat "$e2e_work/station-start.log" >&2
    return 1
  fi
  cmp -s "$state/ca.pem" "$shared/ca.pem" || cp -a "$state/ca.pem" "$state/tls" "$shared/"
  # The shared audio is the usual playlist's.
  [ -n "${STATION_PLAYLIST:-}" ] ||
    cmp -s "$state/audio/stamp" "$shared/audio/stamp" 2>/dev/null || cp -a "$state/audio" "$shared/"
}

e2e_control=http://127.0.0.1:8444 # the station's control port in the namespace

# --- the program -----------------------------------------------------------------------------

# e2e_program_start [ARG...]: starts the program (with those arguments) with the test's own
# configuration folder and waits for its window (id in e2e_window). The pointer is moved out of the way first, so that no caption
# button shows its pointer-over colours.
e2e_program_start() {
  local size
  size=$(xdotool getdisplaygeometry) || return 1
  xdotool mousemove "$((${size% *} - 1))" "$((${size#* } - 1))"
  "$e2e_program" "$@" >>"$e2e_work/program.log" 2>&1 &
  e2e_program_pid=$!
  e2e_program_started=1
  e2e_program_status=""
  e2e_window=""
  for _ in {1..300}; do # the sanitizer build starts slowly
    e2e_window=$(xdotool search --all --onlyvisible --pid "$e2e_program_pid" \
      --class Ormelund-Radio 2>/dev/null | head -n 1)
    # Visible, and taken in by the window manager (WM_STATE Normal): until then the window
    # stands unframed, and a drag it asks for is ignored.
    [ -n "$e2e_window" ] && xprop -id "$e2e_window" WM_STATE 2>/dev/null |
      grep -q 'window state: Normal' && return 0
    kill -0 "$e2e_program_pid" 2>/dev/null || break
    nap 0.1
  done
  echo "the program's window did not appear" >&2
  return 1
}

e2e_program_ended() { ! kill -0 "$e2e_program_pid" 2>/dev/null; }

e2e_program_stop() {
  [ -n "$e2e_program_pid" ] && stop_process "$e2e_program_pid"
  e2e_program_pid=""
}

# e2e_wait_exit SECONDS: true when the program ends within that time; its exit status is then
# in e2e_program_status.
e2e_wait_exit() {
  wait_until $(($1 * 10)) e2e_program_ended || return 1
  wait "$e2e_program_pid"
  e2e_program_status=$?
  e2e_program_pid=""
}

# e2e_content_processes: the web engine's content processes below the program, one a line:
# "PID NAME<NAME<...<program", the names of the processes between it and the program (the
# kernel keeps 15 characters of each). In the engine's sandbox, bwrap stands between them.
e2e_content_processes() {
  ps -A -o pid=,ppid=,comm= | awk -v top="$e2e_program_pid" '
    { parent[$1] = $2; name[$1] = $3 }
    END {
      for (pid in name) {
        if (name[pid] != "WebKitWebProces") continue
        chain = ""
        for (at = parent[pid]; at != "" && at != top && at > 1; at = parent[at])
          chain = chain name[at] "<"
        if (at == top) print pid, chain "program"
      }
    }'
}

e2e_window_position() { # "X Y" of the program's window on the screen
  xdotool getwindowgeometry --shell "$e2e_window" | sed -n 's/^[XY]=//p' | paste -sd ' '
}

# e2e_reader SCRIPT [ARG...]: a screen reader's helper of tests/e2e (AT-SPI, Debian's python3),
# bounded to 60 s, its complaints in reader.log.
e2e_reader() {
  PYTHONPATH="$e2e_src/tests/e2e" timeout 60 /usr/bin/python3 "$@" 2>>"$e2e_work/reader.log"
}
e2e_open_menu() { # the window's menu, with a right-click on the now-playing panel
  local x y
  read -r x y < <(e2e_window_position)
  xdotool mousemove "$((x + 400))" "$((y + 80))" click 3
}

# --- a notification server -------------------------------------------------------------------

# e2e_dunst_start: dunst on the test's display and session bus, its notifications kept until
# closed (so that a replaced one and a new one can be told apart); its pid in e2e_dunst_pid.
e2e_dunst_start() {
  printf '[urgency_low]\ntimeout = 0\n[urgency_normal]\ntimeout = 0\n[urgency_critical]\ntimeout = 0\n' \
    >"$e2e_work/dunstrc"
  dunst -config "$e2e_work/dunstrc" >"$e2e_work/dunst.log" 2>&1 &
  e2e_dunst_pid=$!
  wait_until 100 e2e_dunst_up
}
# Asked through the bus daemon alone: a call to the name itself would start the dunst that the
# bus knows how to start, without this configuration.
e2e_dunst_up() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
    grep -q 'boolean true'
}

# e2e_drag X Y DX DY: drags the window with the real pointer from X, Y on the screen (a point of
# its title strip) by DX, DY. The program takes the pointer's place when it handles the press,
# which a busy program does late, so the pointer stays within a pixel of the press until the window
# follows; then it goes half-way, then all the way, and the button is released once the window is
# there (or after 3 s: a window manager may hold it back at a monitor's edge). False when the
# window never followed (10 s).
e2e_drag() {
  local x=$1 y=$2 dx=$3 dy=$4 from fx fy nudge=0 followed=""
  from=$(e2e_window_position)
  e2e_button_down=1
  xdotool mousemove "$x" "$y" mousedown 1
  for _ in {1..100}; do
    nudge=$((1 - nudge))
    xdotool mousemove "$((x + nudge))" "$y"
    [ "$(e2e_window_position)" != "$from" ] && followed=1 && break
    nap 0.1
  done
  if [ -n "$followed" ]; then
    read -r fx fy <<<"$from"
    xdotool mousemove "$((x + dx / 2))" "$((y + dy / 2))"
    xdotool mousemove "$((x + dx))" "$((y + dy))"
    wait_until 30 eval '[ "$(e2e_window_position)" = "$((fx + dx)) $((fy + dy))" ]'
  fi
  xdotool mouseup 1
  e2e_button_down=""
  [ -n "$followed" ]
}

# --- X servers of the test's own ---------------------------------------------------------------

# e2e_x_use N: the test's own X server N (from 1, in the order of E2E_X_SERVERS) with openbox
# becomes the display of what follows. e2e_x_stop stops openbox; the display that
# tools/test-env.sh gave is the display again.
e2e_outer_display=${DISPLAY:-}
e2e_x_use() {
  e2e_x_stop
  local display
  display=$(echo "${E2E_X_DISPLAYS:-}" | cut -d ' ' -f "$1")
  [ -n "$display" ] || { echo "no X server $1 of the test's own" >&2; return 1; }
  export DISPLAY=$display
  if ! x_wm_start "$e2e_work/openbox.log"; then
    echo "openbox did not start on $DISPLAY" >&2
    return 1
  fi
  e2e_wm_pid=$x_wm_pid
}

e2e_x_stop() {
  [ -n "$e2e_wm_pid" ] && stop_process "$e2e_wm_pid"
  e2e_wm_pid=""
  export DISPLAY=$e2e_outer_display
}

# --- pictures --------------------------------------------------------------------------------

# e2e_shot FILE.png: the window's picture (a screenshot that hangs fails instead)
e2e_shot() { timeout 60 import -window "$e2e_window" "$1"; }

# e2e_shot_settled FILE.png: the window's picture once the screen has caught up with the program:
# two screenshots in a row the same in their upper three quarters (the web view's controls below
# may move), and not of one colour (the window before its first paint).
e2e_shot_settled() {
  local previous="" current width height
  for _ in {1..100}; do
    e2e_shot "$1" || return 1
    read -r width height < <(identify -format '%w %h' "$1")
    current=$(convert "$1" -crop "${width}x$((height * 3 / 4))+0+0" -depth 8 rgb:- | md5sum)
    [ "$current" = "$previous" ] && [ "$(identify -format %k "$1")" -gt 1 ] && return 0
    previous=$current
    nap 0.1
  done
  echo "the window's picture did not settle" >&2
  return 1
}

e2e_rgb() { convert "$1" -depth 8 "rgb:$2"; } # e2e_rgb IMAGE FILE: raw 8-bit RGB, row by row

# The faces the program asks for, in its order; fontconfig picks the first one installed.
e2e_faces="Segoe UI,Open Sans,Noto Sans,DejaVu Sans,sans-serif"

# e2e_render_text TEXT PIXELS WIDTH HEIGHT FILE.png: TEXT as the program draws it, in its face
# at that pixel size and its text colour (124, 134, 160) on black, the text cell's top-left
# corner at 0,0, on a black picture of WIDTH x HEIGHT.
e2e_render_text() {
  local out=$5
  pango-view -q --backend=cairo --margin=0 --background='#000000' --foreground='#7c86a0' \
    --font="$e2e_faces ${2}px" --text="$1" -o "$out.cell.png" || return 1
  convert "$out.cell.png" -background black -extent "${3}x${4}" "$out"
  rm -f "$out.cell.png"
}

# --- sound -----------------------------------------------------------------------------------

# e2e_record_start FILE: records what the null sink plays, raw s16le stereo. Returns once the
# recording runs: the monitor's first samples come 1.5 to 2 s after the recorder starts (later
# under load), and what plays meanwhile is not in the file, so a sound timed from the start would
# seem early or, on a busy machine, never to come.
e2e_record_start() {
  parec -d test_sink.monitor --latency-msec=20 --format=s16le --rate=44100 --channels=2 --raw \
    >"$1" 2>>"$e2e_work/parec.log" &
  e2e_recorder_pid=$!
  wait_until 150 e2e_recording_holds "$1" 100
}

e2e_recording_holds() { # e2e_recording_holds FILE MS: the recording is that long
  [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -ge $(($2 * 1764 / 10)) ]
}

e2e_record_stop() {
  [ -n "$e2e_recorder_pid" ] && stop_process "$e2e_recorder_pid"
  e2e_recorder_pid=""
}

e2e_rms() { # e2e_rms FILE: RMS amplitude (0 to 1) of a recording (- for standard input)
  sox -t raw -r 44100 -e signed -b 16 -c 2 "$1" -n stat 2>&1 | sed -n 's/^RMS *amplitude: *//p'
}

# e2e_rms_last FILE SECONDS: RMS amplitude of a recording's last SECONDS so far, in whole frames
# (the recorder may be in the middle of writing one).
e2e_rms_last() {
  local size
  size=$(stat -c %s "$1")
  head -c $((size / 4 * 4)) "$1" | tail -c $(($2 * 44100 * 4)) | e2e_rms -
}

# e2e_sounding FILE: the recording's last second so far is sound, not silence.
e2e_sounding() {
  python3 -c 'import sys; sys.exit(not float(sys.argv[1] or 0) > 0.02)' "$(e2e_rms_last "$1" 1)"
}
