#!/usr/bin/env bash
# Builds the .deb in build-deb/ (or $NV_BUILD_DIR): Release, no sanitizers, no
# tests; then lintian checks it. Prints the package's path last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NV_BUILD_DIR:-$root/build-deb}
"$root/scripts/install-deps.sh" --package
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNV_SANITIZE=OFF \
  -DNV_BUILD_TESTS=OFF -DNV_BUILD_GUI=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target desktop_program
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/norvane_*.deb)
lintian "$package"
echo "$package"
