#!/usr/bin/env bash
# A file manager's menu as the user meets it: nothing runs but
# `norvane-cli open`, which starts the windowed program (norvane beside it)
# detached from itself, hands it the path and gets its acknowledgement; a
# second hand-over goes to the same program; SIGTERM ends it and its socket
# goes with it. The program runs headless on Qt's offscreen platform.
# $1 is norvane-cli.
set -euo pipefail
cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scratch=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid"; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch/run
export QT_QPA_PLATFORM=offscreen
# Nothing joins the caller's desktop session.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-session-bus
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$scratch/work"
chmod 700 "$XDG_RUNTIME_DIR"
echo "quarterly figures" >"$scratch/work/report.txt"

# A relative path, as a user in a terminal gives it.
cd "$scratch/work"
out=$("$cli" open backup report.txt) || fail "the first hand-over failed: $out"
pid=$(sed -n 's/^Started .* (process \([0-9]*\))\.$/\1/p' <<<"$out")
[ -n "$pid" ] || fail "no program was started: $out"
grep -qx "Handed 1 path to the Backup page of Norvane." <<<"$out" || fail "no acknowledgement: $out"

# The program, detached: its own session, no terminal, no descriptor of the
# tool but /dev/null on its standard streams, working in /.
[ "$(readlink "/proc/$pid/exe")" = "$(dirname "$cli")/norvane" ] || fail "process $pid is not the norvane beside the tool"
[ "$(ps -o sid= -p "$pid" | tr -d ' ')" != "$(ps -o sid= -p $$ | tr -d ' ')" ] || fail "the program shares the tool's session"
[ "$(ps -o tty= -p "$pid" | tr -d ' ')" = "?" ] || fail "the program has a terminal"
for fd in 0 1 2; do
  [ "$(readlink "/proc/$pid/fd/$fd")" = /dev/null ] || fail "descriptor $fd of the program is not /dev/null"
done
[ "$(readlink "/proc/$pid/cwd")" = / ] || fail "the program works in $(readlink "/proc/$pid/cwd")"

# The socket: private folder, private file.
sockets=("$XDG_RUNTIME_DIR"/norvane/handover-*.sock)
[ ${#sockets[@]} -eq 1 ] && [ -S "${sockets[0]}" ] || fail "no socket in $XDG_RUNTIME_DIR/norvane"
[ "$(stat -c %a "$XDG_RUNTIME_DIR/norvane")" = 700 ] || fail "the socket's folder is open to others"
[ "$(stat -c %a "${sockets[0]}")" = 600 ] || fail "the socket is open to others"

# The running program takes the next paths; nothing else is started.
out=$("$cli" open shredder "$scratch/work/report.txt" "$scratch/work") || fail "the second hand-over failed: $out"
[ "$out" = "Handed 2 paths to the Shredder page of Norvane." ] || fail "unexpected answer: $out"

kill -TERM "$pid"
for ((i = 0; i < 100; i++)); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
! kill -0 "$pid" 2>/dev/null || fail "the program did not end on SIGTERM"
pid=
[ ! -e "${sockets[0]}" ] || fail "the socket outlived the program"
