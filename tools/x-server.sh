# shellcheck shell=bash
# shellcheck disable=SC2034  # the variables set here are read by the callers
# X servers and their window manager, for scripts that source this file after tools/wait.sh:
#   x_server_start DIR COMMAND...  starts the X server COMMAND (Xvfb ..., Xorg ...) on a display
#                                  number it picks itself (-displayfd), its output appended to
#                                  DIR/x-server.log; sets x_server_pid and x_server_display
#                                  (":N"); false, with the log's end on standard error, when it
#                                  gave no display within 10 s. It ends with the caller.
#   x_wm_start LOG                 starts openbox on $DISPLAY, its output appended to LOG; sets
#                                  x_wm_pid; false when it does not answer within 10 s.
# Never a fixed display number: the machine is shared.

x_server_start() {
  local dir=$1 fd
  shift
  rm -f "$dir/display"
  exec {fd}>"$dir/display"
  setpriv --pdeathsig TERM "$@" -displayfd "$fd" </dev/null >>"$dir/x-server.log" 2>&1 &
  x_server_pid=$!
  exec {fd}>&-
  wait_until 100 x_server_settled "$dir"
  if [ ! -s "$dir/display" ]; then
    echo "the X server did not start: $*" >&2
    tail -n 5 "$dir/x-server.log" >&2
    return 1
  fi
  x_server_display=":$(tr -dc 0-9 <"$dir/display")"
}

# x_server_settled DIR: the server has written its display number, or has ended
x_server_settled() { [ -s "$1/display" ] || ! kill -0 "$x_server_pid" 2>/dev/null; }

x_wm_start() {
  setpriv --pdeathsig TERM openbox </dev/null >>"$1" 2>&1 &
  x_wm_pid=$!
  wait_until 100 x_wm_answers
}

x_wm_answers() { wmctrl -m >/dev/null 2>&1; }
