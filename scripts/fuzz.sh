#!/usr/bin/env bash
# Builds the fuzz targets (clang, build-fuzz/) and runs each for SECONDS
# (default 60) on a scratch copy of its seed corpus with the formats'
# dictionary. Exits 1 when a target crashes, leaks, trips a sanitizer or
# breaks one of its invariants; the input that did it is kept in the run's
# folder (printed). A longer run is the same command with a larger number.
#   fuzz.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${NV_FUZZ_BUILD_DIR:-$root/build-fuzz}
targets=(fuzz_dfc fuzz_dfi fuzz_archive)
jobs=${NV_FUZZ_BUILD_JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DNV_FUZZ=ON -DNV_BUILD_GUI=OFF \
  -DNV_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

runs=$(mktemp -d "${TMPDIR:-/tmp}/norvane-fuzz.XXXXXX")
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
summary=()
for target in "${targets[@]}"; do
  work=$runs/$target
  mkdir -p "$work/corpus"
  cp "$root/fuzz/corpus/$target/"* "$work/corpus/"
  seeds=$(ls "$work/corpus" | wc -l)
  echo "== $target: $seconds s from $seeds seeds"
  status=0
  (cd "$work" && "$build/bin/$target" -max_total_time="$seconds" -dict="$root/fuzz/norvane.dict" \
    -print_final_stats=1 -artifact_prefix="$work/" corpus >"$work/log" 2>&1) || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
  summary+=("$target: ${executions:-?} executions, corpus $seeds -> $(ls "$work/corpus" | wc -l) inputs")
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    tail -n 60 "$work/log"
    echo "$target failed; its input and log are in $work"
  fi
done
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}"
  exit 1
fi
rm -rf "$runs"
