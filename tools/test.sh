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
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORMELUND_TESTS=ON -DORMELUND_BENCH=OFF \
  -DORMELUND_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORMELUND_SANITIZE=ON -DORMELUND_TESTS=ON \
  -DORMELUND_BENCH=OFF -DORMELUND_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The two builds' tests run side by side, each in a test environment of its own (display, sound
# server, session bus; every end-to-end test in namespaces of its own): most of a pass waits on a
# station, a window or a time-out, so the two take little longer than one. The sanitizer pass
# writes to build-asan/tests.log, shown after the normal pass. SERIAL=1 runs them one by one.
pass() { tools/test-env.sh ctest --test-dir "$1" --output-on-failure --timeout 900; }
status=0
if [ "${SERIAL:-0}" = 1 ]; then
  for dir in build build-asan; do
    echo "== tests of $dir"
    pass "$dir" || status=1
  done
else
  pass build-asan >build-asan/tests.log 2>&1 &
  asan_pass=$!
  trap 'kill "$asan_pass" 2>/dev/null' EXIT
  echo "== tests of build (the tests of build-asan run meanwhile)"
  pass build || status=1
  wait "$asan_pass" || status=1
  trap - EXIT
  echo "== tests of build-asan"
  cat build-asan/tests.log
fi
echo "== fuzzing (a short run of each target; tools/fuzz.sh SECONDS runs longer)"
tools/fuzz.sh --smoke || status=1
exit $status
