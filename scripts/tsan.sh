#!/usr/bin/env bash
# Builds the engine's tests with ThreadSanitizer into build-tsan/ (or
# $NV_TSAN_BUILD_DIR) and runs the suites whose code starts threads: the
# locks and the chunk pipeline (core), and the shred, crypto, backup and
# recovery jobs. Any report fails the run; nothing of the project's own code
# is suppressed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NV_TSAN_BUILD_DIR:-$root/build-tsan}
suites=(core_tests shred_tests crypt_tests backup_tests)
cmake -S "$root" -B "$build" -G Ninja -DNV_TSAN=ON -DNV_BUILD_GUI=OFF -DNV_BUILD_TESTS=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${suites[@]}"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
for suite in "${suites[@]}"; do
  echo "ThreadSanitizer: $suite"
  "$build/bin/$suite" --gtest_brief=1
done
