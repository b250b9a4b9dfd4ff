#!/usr/bin/env bash
# Runs a command inside a private, complete desktop test environment and stops all of it when
# the command ends, fails, or this script is interrupted:
#   - a session D-Bus of its own (dbus-run-session);
#   - HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_DATA_HOME in a new
#     temporary folder, so the command never sees or changes the user's files;
#   - an X display: Xvfb on a display number it picks itself (-displayfd), with the openbox
#     window manager; DPI=<n> sets the desktop's font DPI (Xft.dpi, 110.5 and the like too),
#     SCREEN=WxHxD the screen, SCREEN_DPI=<n> the screen's own resolution (default 96);
#   - a PulseAudio server whose default sink is a null sink "test_sink" (record what is played
#     from "test_sink.monitor"); its socket is $XDG_RUNTIME_DIR/pulse/native, where sound
#     servers keep it and where the web engine's sandbox finds it, and PULSE_SERVER names it;
#     SOUND=none leaves it out (no sound server at all).
# X=none leaves out the display and the window manager (no DISPLAY at all).
# NO_AT_BRIDGE=1 keeps GTK from starting the accessibility bus.
# Usage: tools/test-env.sh COMMAND [ARG...]; the exit status is the command's.
# shellcheck disable=SC2317  # the functions below are called from traps
set -uo pipefail

if [ "${1:-}" != --inside ]; then
  [ $# -gt 0 ] || { sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
  # Outside: a folder for everything, and the bus session around the inner part of this script.
  work=$(mktemp -d "${TMPDIR:-/tmp}/test-env.XXXXXX")
  # A signal here is passed to the inner part, which stops everything; dbus-run-session then
  # ends its bus. (dbus-run-session itself must not be signalled: it would leave its bus behind.)
  forward() { [ -s "$work/inner.pid" ] && kill -TERM "$(cat "$work/inner.pid")" 2>/dev/null; }
  trap forward TERM INT HUP
  setpriv --pdeathsig TERM dbus-run-session -- \
    setpriv --pdeathsig TERM bash "$0" --inside "$work" "$@" <&0 &
  session=$!
  while true; do
    wait "$session"
    status=$?
    kill -0 "$session" 2>/dev/null || break # else the wait was cut short by a signal
  done
  rm -rf "$work"
  exit "$status"
fi

shift
work=$1
shift
echo $$ >"$work/inner.pid"
# shellcheck source-path=SCRIPTDIR source=wait.sh
source "$(dirname "$0")/wait.sh"
# shellcheck source-path=SCRIPTDIR source=x-server.sh
source "$(dirname "$0")/x-server.sh"
# dbus-run-session's bus daemon: if dbus-run-session is killed, stopping it falls to us.
bus_parent=$PPID
bus_pid=""
for stat in /proc/[0-9]*/stat; do
  { read -r pid comm _ ppid _ <"$stat"; } 2>/dev/null || continue
  [ "$comm" = "(dbus-daemon)" ] && [ "$ppid" = "$bus_parent" ] && bus_pid=$pid
done

stop() { # stop PID...: TERM, a moment's grace, then KILL
  local pid
  for pid in "$@"; do kill -TERM "$pid" 2>/dev/null; done
  for _ in {1..30}; do
    kill -0 "$@" 2>/dev/null || return 0
    nap 0.1
  done
  for pid in "$@"; do kill -KILL "$pid" 2>/dev/null; done
}

alive() { # alive PID: the process exists and is not a zombie
  local state
  read -r _ _ state _ <"/proc/$1/stat" 2>/dev/null && [ "$state" != Z ]
}

cleanup() {
  trap '' TERM INT HUP
  [ -n "${command_pid:-}" ] && stop "$command_pid"
  [ -n "${wm_pid:-}" ] && stop "$wm_pid"
  [ -n "${pulse_pid:-}" ] && stop "$pulse_pid"
  [ -n "${x_pid:-}" ] && stop "$x_pid"
  if [ -n "$bus_pid" ] && ! alive "$bus_parent" &&
    [ "$(cat "/proc/$bus_pid/comm" 2>/dev/null)" = dbus-daemon ]; then
    stop "$bus_pid"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

fail() {
  echo "test-env: $*" >&2
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $log" >&2; tail -n 5 "$log" >&2; }
  done
  exit 1
}

# The system's own programs first: the tests run the Debian packages that install-deps.sh
# installs (a python3 of a version manager, say, would lack their modules and cost a shell script
# at every start).
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:$PATH
export HOME=$work/home
export XDG_RUNTIME_DIR=$work/runtime
# Every base folder named, at its default place: a test that points one elsewhere then swaps a
# value in the environment, never adds a variable while the toolkit's threads read it.
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
export XDG_STATE_HOME=$HOME/.local/state
export NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

if [ "${X:-}" != none ]; then
  [[ ${SCREEN_DPI:-96} =~ ^[0-9]+$ ]] || fail "SCREEN_DPI must be a whole number"
  # Xvfb's own resolution is 100 DPI unless told; a desktop's X server says 96.
  x_server_start "$work" Xvfb -screen 0 "${SCREEN:-1600x1000x24}" -dpi "${SCREEN_DPI:-96}" \
    -nolisten tcp -noreset || fail "Xvfb did not start"
  x_pid=$x_server_pid
  export DISPLAY=$x_server_display
  if [ -n "${DPI:-}" ]; then
    [[ $DPI =~ ^[0-9]+(\.[0-9]+)?$ ]] || fail "DPI must be a number"
    echo "Xft.dpi: $DPI" | xrdb -merge || fail "xrdb could not set the DPI"
  fi
  x_wm_start "$work/openbox.log" || fail "openbox did not start"
  wm_pid=$x_wm_pid
else
  unset DISPLAY
fi

if [ "${SOUND:-}" != none ]; then
  mkdir -p "$work/pulse" "$XDG_RUNTIME_DIR/pulse"
  chmod 700 "$XDG_RUNTIME_DIR/pulse"
  cat >"$work/pulse/sink.pa" <<EOF
load-module module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse/native auth-anonymous=1
load-module module-null-sink sink_name=test_sink
set-default-sink test_sink
EOF
  export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
  setpriv --pdeathsig TERM pulseaudio -n -F "$work/pulse/sink.pa" --daemonize=no \
    --exit-idle-time=-1 --use-pid-file=no --disallow-exit </dev/null >"$work/pulse.log" 2>&1 &
  pulse_pid=$!
  for _ in {1..100}; do
    pactl info >/dev/null 2>&1 && break
    kill -0 "$pulse_pid" 2>/dev/null || fail "PulseAudio did not start"
    nap 0.05
  done
  pactl info >/dev/null 2>&1 || fail "PulseAudio does not answer"
else
  unset PULSE_SERVER
fi

# In the background so that a signal stops it at once, with this script's standard input.
"$@" <&0 {wait_nap_fd}>&- &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=""
exit "$status"
