#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan, runs every
# test, then runs each fuzz target for NV_FUZZ_SECONDS (default 60).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
export NV_BUILD_DIR=${NV_BUILD_DIR:-$root/build-test}
"$root/scripts/build.sh" -DNV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$NV_BUILD_DIR" --output-on-failure -j"$(nproc)"
# The threaded suites again, under ThreadSanitizer.
"$root/scripts/tsan.sh"
# Each fuzz target of the stored-file readers for a bounded time.
"$root/scripts/fuzz.sh" "${NV_FUZZ_SECONDS:-60}"
