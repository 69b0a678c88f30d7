#!/usr/bin/env bash
# Configures and builds everything, tests included, into build/ (or
# $NV_BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NV_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DNV_BUILD_TESTS=ON "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
