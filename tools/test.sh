#!/usr/bin/env bash
# Installs what the tests need, checks the house rules that need no build (tools/lint.sh:
# formatting and shellcheck, first, so that a slip fails in seconds), builds a normal and a
# sanitizer (ASan+UBSan) configuration with warnings as errors, and runs every test of both: unit
# tests, UI tests and end-to-end tests, each in a private test environment of its own
# (tools/test-env.sh: Xvfb + openbox, PulseAudio null sink, session bus, home folders), so that
# ctest runs them side by side. Then a short run of each fuzz target. At the end it prints how long
# each lane took and the whole.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# The system's own programs first, as in every test environment (tools/test-env.sh).
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:$PATH
bash tools/install-deps.sh --test
bash tools/lint.sh

cores=$(nproc)
# A test of the real program keeps about two cores busy (the program, its web engine decoding
# the stream, the X server, the sound server, the local station), and its bounds on how soon the
# program reacts hold only while the machine keeps up: a cores+1 at once in each of the two
# lanes below (32 on 15 cores) made a dozen of them late. Each lane runs a quarter of the cores
# at once, the two together about half.
at_once=${TESTS_AT_ONCE:-$(((cores + 3) / 4 > 2 ? (cores + 3) / 4 : 2))}
# Tests on, whatever an earlier tools/run.sh (the player alone) set. The normal build also
# compiles the benchmark programs of bench/, so that their copies of the program's start-up cannot
# rot unseen; no test runs them, and the sanitizer build leaves them out.
configure() { # configure DIR [OPTION...]
  local dir=$1
  shift
  cmake -S . -B "$dir" -DORMELUND_TESTS=ON -DORMELUND_WERROR=ON "$@" >/dev/null
}
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORMELUND_BENCH=ON
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DORMELUND_SANITIZE=ON -DORMELUND_BENCH=OFF

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

pass() { # pass DIR [CTEST OPTION...]: a build's tests, side by side
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure --timeout 900 -j "$at_once" "$@"
}
fuzz() {
  echo "== fuzzing (a short run of each target; tools/fuzz.sh SECONDS runs longer)"
  tools/fuzz.sh --smoke
}
# Tests that never run a build's program run in the normal pass only: the package test and
# tools/run.sh as a user build the player their own way, the local station and the test
# environment are scripts.
own='^e2e\.test_(package|run_as_user|station|test_env)$'

# Lane timings: "SECONDS NAME" lines (a name may hold spaces), printed at the end.
times=$(mktemp)
timed() { # timed NAME COMMAND...: runs the command and notes its wall time
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  echo "$((SECONDS - start)) $name" >>"$times"
  return $status
}
report_times() {
  echo "== wall time"
  while read -r seconds name; do
    printf '%-28s %4d s\n' "$name" "$seconds"
  done <"$times"
  printf '%-28s %4d s\n' "whole (from the start)" "$SECONDS"
  rm -f "$times"
}

if [ "${SERIAL:-0}" = 1 ]; then
  at_once=1
  status=0
  timed "normal build" cmake --build build -j"$cores"
  timed "sanitizer build" cmake --build build-asan -j"$cores"
  echo "== tests of build"
  timed "normal pass" pass build || status=1
  echo "== tests of build-asan"
  timed "sanitizer pass" pass build-asan -E "$own" || status=1
  timed "fuzzing" fuzz || status=1
  report_times
  exit $status
fi

# Three lanes, started as soon as what they need is built:
#   - the normal build, then its pass (output shown as it goes);
#   - the sanitizer build at a lower priority beside the normal pass, then its pass;
#   - the fuzz build and its short run, at a lower priority still.
# The tests keep the processor first: their waits for a sound or a window are bounded, and the
# builds only fill the time the tests leave. The other lanes write to build/asan-lane.log and
# build/fuzz-lane.log, shown after the normal pass. Each lane is a process group of its own (job
# control), so that it can be stopped whole: ctest leaves its tests running when it is stopped.
set -m
# Bounds on how soon the program reacts (sound back after a fault, a new stream connection, the
# page playing) are doubled here: two passes side by side keep both cores busy, and the sanitizer
# build runs several times slower. Each test run alone holds the program to its bounds as written.
export TEST_TIME_FACTOR=${TEST_TIME_FACTOR:-2}
lanes=()
stop_lanes() {
  local lane
  for lane in "${lanes[@]}"; do kill -TERM -- "-$lane" 2>/dev/null; done
  return 0
}
trap stop_lanes EXIT
timed "normal build" cmake --build build -j"$cores"
(
  renice -n 5 -p "$BASHPID" >/dev/null
  lane=0
  timed "sanitizer build" cmake --build build-asan -j"$cores" || exit 1
  renice -n 0 -p "$BASHPID" >/dev/null 2>&1 || true
  echo "== tests of build-asan"
  timed "sanitizer pass" pass build-asan -E "$own" || lane=1
  exit $lane
) >build/asan-lane.log 2>&1 </dev/null &
lanes+=($!)
(
  renice -n 10 -p "$BASHPID" >/dev/null
  timed "fuzzing" fuzz
) >build/fuzz-lane.log 2>&1 </dev/null &
lanes+=($!)
echo "== tests of build (the sanitizer build and pass, and the fuzzing, run meanwhile)"
timed "normal pass" pass build </dev/null &
lanes+=($!)
status=0
for lane in "${lanes[@]}"; do wait "$lane" || status=1; done
trap - EXIT
cat build/asan-lane.log build/fuzz-lane.log
report_times
exit $status
