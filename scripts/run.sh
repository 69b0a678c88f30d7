#!/usr/bin/env bash
# Installs what is missing, builds only what the programs need (no tests,
# benchmarks or gallery) and starts the windowed program. Arguments go to it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
"$root/scripts/install-deps.sh" --program
cmake -S "$root" -B "$build" -G Ninja -DNV_BUILD_TESTS=OFF -DNV_BUILD_GUI=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target desktop_program
if [ -x "$build/bin/norvane" ]; then
  exec "$build/bin/norvane" "$@"
fi
exec "$build/bin/norvane-cli" "${@:---help}"
