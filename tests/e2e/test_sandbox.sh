#!/usr/bin/env bash
# End-to-end: the real program confines the web engine's content process with bubblewrap, and
# plays without it, saying so once on standard error, where the sandbox cannot start. Cases, each
# with a fresh start of the program against the local station:
#   - as it is: the content process runs below bwrap, in PID, network and mount namespaces other
#     than the program's; nothing is said about the sandbox; sound comes out.
#   - bwrap cannot be run (here /dev/null is mounted over it, for the program alone);
#   - the kernel refuses bwrap new namespaces (here the program runs without CAP_SYS_ADMIN, as in
#     a container; an ordinary user meets the same where unprivileged user namespaces are off):
#     the engine, left to itself, would end the whole program at its first web view. The program
#     says once that it plays without the sandbox, its content process is its own child, and
#     sound comes out;
#   - /sys is not mounted (a chroot): the engine's D-Bus proxy cannot start in its sandbox, and
#     the engine, left to itself, would abort the program at start. Played as above.
# Usage: bash test_sandbox.sh <program> <source dir> <build dir>, inside tools/test-env.sh
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh" "$@"

e2e_station_start || e2e_fail "the station starts"
program=$e2e_program
message="the web engine's sandbox cannot start on this machine"

namespace() { readlink "/proc/$1/ns/$2"; }

# wrapper NAME LINE: a script that runs LINE, in which "$program" is the real program (started by
# exec, so that it keeps the script's process and window).
wrapper() {
  printf '#!/bin/bash\nprogram=%q\n%s\n' "$program" "$2" >"$e2e_work/$1"
  chmod +x "$e2e_work/$1"
  echo "$e2e_work/$1"
}

run_case() { # run_case NAME SANDBOXED(yes|no)
  local name=$1 sandboxed=$2 processes pid chain kind rms
  : >"$e2e_work/program.log"
  e2e_record_start "$e2e_work/$name.raw"
  e2e_program_start || { check "$name: the program opens its window" false; return; }
  for _ in {1..100}; do
    processes=$(e2e_content_processes)
    [ -n "$processes" ] && break
    nap 0.1
  done
  # Sound within 30 s: a second or two when the machine is quiet, far more when it is loaded.
  wait_until 300 e2e_sounding "$e2e_work/$name.raw"
  nap 1
  e2e_record_stop
  check "$name: the program still runs" kill -0 "$e2e_program_pid"
  check "$name: the engine has a content process below the program" [ -n "$processes" ]
  while read -r pid chain; do
    [ -n "$pid" ] || continue
    if [ "$sandboxed" = yes ]; then
      check "$name: content process $pid runs below bwrap ($chain)" \
        grep -q '^bwrap<' <<<"$chain"
      for kind in pid net mnt; do
        check "$name: content process $pid has a $kind namespace of its own" \
          [ "$(namespace "$pid" "$kind")" != "$(namespace "$e2e_program_pid" "$kind")" ]
      done
    else
      check "$name: content process $pid is the program's own child ($chain)" \
        [ "$chain" = program ]
    fi
  done <<<"$processes"
  rms=$(e2e_rms_last "$e2e_work/$name.raw" 1)
  e2e_note "$name RMS $rms"
  check "$name: sound came out (RMS $rms)" e2e_sounding "$e2e_work/$name.raw"
  e2e_program_stop
  local said
  said=$(grep -cF "$message" "$e2e_work/program.log")
  if [ "$sandboxed" = yes ]; then
    check "$name: nothing is said about the sandbox" [ "$said" = 0 ]
  else
    check "$name: the program says once that it plays without the sandbox (said $said times)" \
      [ "$said" = 1 ]
  fi
  cp "$e2e_work/program.log" "$e2e_work/$name.log"
}

run_case sandboxed yes

# shellcheck disable=SC2016  # expanded by the wrapper
e2e_program=$(wrapper no-bwrap.sh 'exec unshare --mount -- bash -c '"'"'
  mount --bind /dev/null /usr/bin/bwrap && exec "$0"'"'"' "$program"')
run_case bwrap-cannot-run no

# shellcheck disable=SC2016  # expanded by the wrapper
e2e_program=$(wrapper no-namespaces.sh \
  'exec setpriv --inh-caps=-sys_admin --bounding-set=-sys_admin -- "$program"')
run_case namespaces-refused no

# A chroot without /sys: bubblewrap itself runs, but the folders the engine mounts into every
# sandbox, its bus proxy's too, are missing; left to itself the engine aborts the program.
# shellcheck disable=SC2016  # expanded by the wrapper
e2e_program=$(wrapper no-sys.sh 'exec unshare --mount -- bash -c '"'"'
  umount -l /sys && exec "$0"'"'"' "$program"')
run_case no-sys no
