#!/usr/bin/env bash
# Runs a test program on a virtual X server through Qt's xcb platform.
# Exits 77 (skipped) where the X server, dbus-daemon or mkfs.vfat is missing.
set -u
# mkfs.vfat lives in sbin, which an ordinary user's PATH may lack.
export PATH="$PATH:/usr/sbin:/sbin"
for tool in xvfb-run dbus-daemon mkfs.vfat; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done
# No session bus: the toolkit's accessibility bridge stays off instead of
# joining the caller's session or trying to start one on the new display.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-session-bus
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" env QT_QPA_PLATFORM=xcb "$@"
