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

# Each build's tests run as two streams, its end-to-end tests and the rest (unit and UI tests),
# and the four streams run side by side, each in a test environment of its own (display, sound
# server, session bus; every end-to-end test in namespaces of its own): most of a stream waits on
# a station, a window or a time-out, so the four take little longer than the longest. Each
# stream writes to tests-e2e.log or tests-rest.log in its build folder, shown in order once all
# have ended. SERIAL=1 runs each build's tests as one stream, one build after the other.
pass() { tools/test-env.sh ctest --test-dir "$1" --output-on-failure --timeout 900 "${@:2}"; }
status=0
if [ "${SERIAL:-0}" = 1 ]; then
  for dir in build build-asan; do
    echo "== tests of $dir"
    pass "$dir" || status=1
  done
else
  streams=(build:rest build:e2e build-asan:rest build-asan:e2e)
  # The test programs' lists of tests are written once here, not by two streams at once.
  for dir in build build-asan; do ctest --test-dir "$dir" -N >/dev/null; done
  pids=()
  trap 'kill "${pids[@]}" 2>/dev/null' EXIT
  for stream in "${streams[@]}"; do
    dir=${stream%:*} part=${stream#*:}
    if [ "$part" = e2e ]; then set -- -L e2e; else set -- -LE e2e; fi
    pass "$dir" "$@" >"$dir/tests-$part.log" 2>&1 &
    pids+=($!)
  done
  echo "== tests of build and build-asan, four streams side by side"
  for i in "${!streams[@]}"; do
    wait "${pids[$i]}" || status=1
  done
  trap - EXIT
  for stream in "${streams[@]}"; do
    dir=${stream%:*} part=${stream#*:}
    echo "== tests of $dir: $([ "$part" = e2e ] && echo end-to-end || echo unit and UI)"
    cat "$dir/tests-$part.log"
  done
fi
echo "== fuzzing (a short run of each target; tools/fuzz.sh SECONDS runs longer)"
tools/fuzz.sh --smoke || status=1
exit $status
