#!/usr/bin/env bash
# Runs the libFuzzer targets of the core, each for a given number of minutes, and prints per target
# the minutes, the executions (libFuzzer's final stats) and the inputs that broke a property.
#
#   bash scripts/fuzz.sh MINUTES [TARGET...]     (default: every target; e.g. 10 base64 decrypt)
#   bash scripts/fuzz.sh regress                 (each target once over every seed, as a test)
#
# FUZZ_JOBS targets run at once (default 1), each under nice -n 19. The seeds in
# tests/fuzz/corpus/<target> are only read; what a run discovers goes to build-fuzz/corpus/<target>
# and is kept for the next run. Failing inputs land in build-fuzz/artifacts/<target>/; replay one
# with build-fuzz/tests/fuzz/fuzz_<target> <file>, then add it to the seeds once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
MINUTES=${1:?usage: scripts/fuzz.sh MINUTES [TARGET...] | scripts/fuzz.sh regress}
shift
BUILD_DIR=${BUILD_DIR:-build-fuzz}
JOBS=${FUZZ_JOBS:-1}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DVYR_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE="$(command -v python3)" >/dev/null
cmake --build "$BUILD_DIR" --target vyr_fuzz_targets

if [ "$MINUTES" = regress ]; then
  # Files as arguments: libFuzzer runs each once and stops at the first broken property.
  for corpus in tests/fuzz/corpus/*/; do
    target=$(basename "$corpus")
    if ! "$BUILD_DIR/tests/fuzz/fuzz_$target" "$corpus"* >"$BUILD_DIR/regress-$target.log" 2>&1; then
      tail -n 40 "$BUILD_DIR/regress-$target.log"
      echo "fuzz_$target fails on its seed corpus (log: $BUILD_DIR/regress-$target.log)" >&2
      exit 1
    fi
    echo "fuzz_$target: $(find "$corpus" -type f | wc -l) seeds pass"
  done
  exit 0
fi

if [ $# -eq 0 ]; then
  set -- $(cd tests/fuzz/corpus && ls)
fi

run_target() {
  local target=$1
  local log="$BUILD_DIR/logs/$target.log"
  mkdir -p "$BUILD_DIR/corpus/$target" "$BUILD_DIR/artifacts/$target" "$BUILD_DIR/logs"
  # A crash stops libFuzzer; the summary below reports it from the artifacts.
  local started=$SECONDS
  nice -n 19 "$BUILD_DIR/tests/fuzz/fuzz_$target" -max_total_time=$((MINUTES * 60)) \
    -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$BUILD_DIR/artifacts/$target/" \
    "$BUILD_DIR/corpus/$target" "tests/fuzz/corpus/$target" >"$log" 2>&1 || true
  echo "seconds: $((SECONDS - started))" >>"$log"
}

running=0
for target in "$@"; do
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
printf '%-20s %8s %14s %9s\n' target minutes executions findings
for target in "$@"; do
  log="$BUILD_DIR/logs/$target.log"
  seconds=$(sed -n 's/^seconds: //p' "$log" | tail -1)
  executions=$(sed -n 's/^stat::number_of_executed_units:[[:space:]]*//p' "$log" | tail -1)
  findings=$(find "$BUILD_DIR/artifacts/$target" -type f | wc -l)
  [ "$findings" -eq 0 ] || status=1
  printf '%-20s %8s %14s %9s\n' "$target" "$(awk "BEGIN { printf \"%.1f\", ${seconds:-0} / 60 }")" "${executions:-?}" "$findings"
done
exit $status
