#!/usr/bin/env bash
# norvane-cli open where the windowed program cannot be reached: no norvane
# to start, one that ends at once, a page the tool does not know.
set -euo pipefail
source "$(dirname "$0")/cli_test_env.sh"
export XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$XDG_RUNTIME_DIR" "$scratch/alone" "$scratch/work"
chmod 700 "$XDG_RUNTIME_DIR"
echo x >"$scratch/work/a.txt"

# A copy of the tool with no norvane beside it and none on PATH.
cp "$tool" "$scratch/alone/norvane-cli"
status=0
err=$(PATH=/usr/bin:/bin "$scratch/alone/norvane-cli" open shredder "$scratch/work/a.txt" 2>&1 >/dev/null) || status=$?
[ "$status" -eq 1 ] || fail "exit $status without a program to start"
grep -q "found neither beside norvane-cli nor on PATH" <<<"$err" || fail "unclear error: $err"

# A norvane that ends at once is reported at once, not after the full wait.
printf '#!/bin/sh\nexit 0\n' >"$scratch/alone/norvane"
chmod +x "$scratch/alone/norvane"
status=0
start=$SECONDS
err=$("$scratch/alone/norvane-cli" open backup "$scratch/work/a.txt" 2>&1 >/dev/null) || status=$?
[ "$status" -eq 1 ] || fail "exit $status when the program ended"
grep -q "Norvane ended before it took the paths" <<<"$err" || fail "unclear error: $err"
[ $((SECONDS - start)) -lt 15 ] || fail "the tool waited the full time for a program that had ended"

status=0
"$tool" open locker "$scratch/work/a.txt" 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "exit $status for an unknown page"
status=0
"$tool" open backup 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "exit $status without a path"
