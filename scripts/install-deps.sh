#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing (through sudo unless run as root).
#   install-deps.sh            what building everything and running every test needs
#   install-deps.sh --program  only what building the programs needs (scripts/run.sh)
#   install-deps.sh --package  the program's packages and the tools that make and check the .deb
set -euo pipefail
program=(
  build-essential cmake ninja-build pkg-config libcli11-dev
  zlib1g-dev libdeflate-dev libcrypto++-dev libudev-dev libblkid-dev libsystemd-dev
  qt6-base-dev libgl-dev fonts-dejavu-core
)
tests=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth openssl xxd python3 dosfstools util-linux dbus-daemon desktop-file-utils man-db
  trayer xdotool x11-utils imagemagick
  clang libclang-rt-14-dev
)
case "${1:-}" in
  --program) packages=("${program[@]}") ;;
  --package) packages=("${program[@]}" dpkg-dev file lintian desktop-file-utils) ;;
  "") packages=("${program[@]}" "${tests[@]}") ;;
  *) echo "usage: $0 [--program|--package]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
