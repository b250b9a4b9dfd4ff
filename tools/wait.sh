# shellcheck shell=bash
# Waiting in shell scripts without a new process for every poll (a `sleep` and a `$(seq)` each
# start one, and the tests poll thousands of times a run). Source it:
#   source "$root/tools/wait.sh"
#   nap SECONDS                   sleeps, in bash itself
#   wait_until TENTHS COMMAND...  true as soon as COMMAND succeeds (tried every tenth of a
#                                 second), false when it has not within that many tenths

# A pipe that never delivers anything: a read from it with a time-out is a sleep.
exec {wait_nap_fd}<> <(:)

nap() { read -r -t "$1" -u "$wait_nap_fd" _ || true; }

wait_until() {
  local tenths=$1 i
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    nap 0.1
  done
  "$@"
}
