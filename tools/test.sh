#!/usr/bin/env bash
# Installs what the tests need, checks the house rules that need no build (tools/lint.sh:
# formatting and shellcheck, first, so that a slip fails in seconds), builds a normal and a
# sanitizer (ASan+UBSan) configuration with warnings as errors, and runs every test of both: unit
# tests, UI tests and end-to-end tests inside a private test environment (Xvfb + openbox,
# PulseAudio null sink, private D-Bus session).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash tools/install-deps.sh --test
bash tools/lint.sh

jobs=$(nproc)
# Tests on and benchmarks off, whatever an earlier tools/run.sh (the player alone) or
# bench/run-all.sh (the benchmark programs) set: no test runs a benchmark program.
configure() { # configure DIR [OPTION...]
  local dir=$1
  shift
  cmake -S . -B "$dir" -DORMELUND_TESTS=ON -DORMELUND_BENCH=OFF -DORMELUND_WERROR=ON "$@" >/dev/null
}
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DORMELUND_SANITIZE=ON

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

pass() { # pass DIR [CTEST OPTION...]: a build's tests in a test environment of their own
  local dir=$1
  shift
  tools/test-env.sh ctest --test-dir "$dir" --output-on-failure --timeout 900 "$@"
}
fuzz() {
  echo "== fuzzing (a short run of each target; tools/fuzz.sh SECONDS runs longer)"
  tools/fuzz.sh --smoke
}
# Tests that never run a build's program run once: the package test and tools/run.sh as a user
# build the player their own way, the local station and the test environment are scripts.
own='^e2e\.test_(package|run_as_user|station|test_env)$'

if [ "${SERIAL:-0}" = 1 ]; then
  status=0
  cmake --build build -j"$jobs"
  cmake --build build-asan -j"$jobs"
  echo "== tests of build"
  pass build || status=1
  echo "== tests of build-asan"
  pass build-asan -E "$own" || status=1
  fuzz || status=1
  exit $status
fi

# Most of a pass waits on a station, a window or a time-out, so the work runs in three lanes:
#   - the sanitizer build, then its pass;
#   - meanwhile the normal build, then its pass;
#   - once the normal build is there, the tests that run once, then the fuzzing.
# Each lane has a test environment of its own (display, sound server, session bus; every
# end-to-end test in namespaces of its own). The third lane runs at a lower priority, so that it
# takes less of the processor from the passes' tests that wait for something on time, but not so
# low that a busy machine starves it (tools/run.sh as a user gives its build 15 minutes). The
# normal pass shows its output as it goes; the others write to build-asan/tests.log and
# build/once.log, shown after it.
cmake --build build-asan -j"$jobs"
pass build-asan -E "$own" >build-asan/tests.log 2>&1 &
asan_pass=$!
once=""
# Should this script end early (the normal build fails), the lanes stop too: each lane's current
# command first (a test environment stops what runs in it), then the lane.
stop_lanes() {
  local lane
  for lane in "$@"; do
    pkill -TERM -P "$lane"
    kill -TERM "$lane"
  done 2>/dev/null
}
trap 'stop_lanes $asan_pass $once' EXIT
cmake --build build -j"$jobs"
(
  renice -n 5 -p "$BASHPID" >/dev/null
  lane=0
  echo "== the tests that run once"
  pass build -R "$own" || lane=1
  fuzz || lane=1
  exit $lane
) >build/once.log 2>&1 </dev/null &
once=$!
status=0
echo "== tests of build (build-asan's, those that run once and the fuzzing run meanwhile)"
pass build -E "$own" || status=1
wait "$asan_pass" || status=1
wait "$once" || status=1
trap - EXIT
echo "== tests of build-asan"
cat build-asan/tests.log
cat build/once.log
exit $status
