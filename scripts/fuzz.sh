#!/usr/bin/env bash
# Builds the fuzz targets (libFuzzer, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60).
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Without TARGET every target runs, one after another (KP_FUZZ_JOBS=N runs N
# at a time). Each target grows its working corpus in build-fuzz/corpus/TARGET,
# kept between runs and seeded from fuzz/corpus/TARGET; an input that fails
# lands in build-fuzz/findings/TARGET/ (crash-*, leak-*, timeout-*, oom-*),
# and its log in build-fuzz/logs/. The script prints executions and findings
# per target and exits 1 when anything was found. Run it under `nice -n 19`
# on a shared machine. KP_FUZZ_KEEP_GOING=1 carries on after a finding
# (libFuzzer's fork mode), collecting every finding of a long run.
#
# A finding is fixed at its root; its input, minimised with
#   build-fuzz/fuzz/TARGET -minimize_crash=1 -runs=100000 FINDING
# goes to fuzz/regressions/TARGET/, which the test suite replays.
set -euo pipefail
source "$(dirname "$0")/caller-paths.sh"
cd "$(dirname "$0")/.."

seconds=${1:-60}
case "$seconds" in
  ''|*[!0-9]*) echo "SECONDS must be a whole number (try: scripts/fuzz.sh 60)" >&2; exit 2 ;;
esac
shift $(( $# > 0 ? 1 : 0 ))

all_targets=()
for dir in fuzz/corpus/*/; do
  all_targets+=("$(basename "$dir")")
done
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=("${all_targets[@]}")
fi
for t in "${targets[@]}"; do
  if [ ! -d "fuzz/corpus/$t" ]; then
    echo "unknown target: $t (known: ${all_targets[*]})" >&2
    exit 2
  fi
done

bash scripts/install-deps.sh build sanitize
BUILD_DIR=${KP_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKP_FUZZ=ON -DKP_BUILD_TESTS=OFF -DKP_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j"${KP_JOBS:-2}" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0}
export QT_QPA_PLATFORM=offscreen

run_target() {
  local t=$1
  local corpus="$BUILD_DIR/corpus/$t" findings="$BUILD_DIR/findings/$t" log="$BUILD_DIR/logs/$t.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  local extra=()
  if [ -f "fuzz/dictionaries/$t.dict" ]; then
    extra+=(-dict="fuzz/dictionaries/$t.dict")
  fi
  if [ "${KP_FUZZ_KEEP_GOING:-0}" = 1 ]; then
    extra+=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  fi
  # Findings of this run only: remember what was there.
  ls "$findings" >"$findings.before" 2>/dev/null || true
  "$BUILD_DIR/fuzz/$t" "$corpus" "fuzz/corpus/$t" "${extra[@]}" \
    -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$log" 2>&1 || true
  local execs new
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  if [ -z "$execs" ]; then # fork mode: the last progress line counts them
    execs=$(grep -o '^#[0-9]*' "$log" | tr -d '#' | tail -1 || true)
  fi
  new=$(ls "$findings" | grep -vxF -f "$findings.before" || true)
  rm -f "$findings.before"
  local count=0 shown=none
  if [ -n "$new" ]; then
    count=$(wc -l <<<"$new")
    shown="$count ($(head -3 <<<"$new" | tr '\n' ' ')$([ "$count" -gt 3 ] && echo '...'))"
  fi
  printf '%-24s %8ss %12s executions  findings: %s\n' "$t" "$seconds" "${execs:-?}" "$shown" \
    >"$BUILD_DIR/logs/$t.summary"
}

jobs_at_once=${KP_FUZZ_JOBS:-1}
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do
    wait -n || true
  done
  echo "fuzzing $t for ${seconds}s (log: $BUILD_DIR/logs/$t.log)"
  run_target "$t" &
done
wait

status=0
echo
for t in "${targets[@]}"; do
  cat "$BUILD_DIR/logs/$t.summary"
  if ! grep -q 'findings: none$' "$BUILD_DIR/logs/$t.summary"; then
    status=1
  fi
done
if [ $status -ne 0 ]; then
  echo "Findings are in $BUILD_DIR/findings/; reproduce one with: $BUILD_DIR/fuzz/TARGET FILE"
fi
exit $status
