#!/usr/bin/env bash
# norvane-cli's conventions: --version, unknown and missing commands, the
# global -q and -v (before or after the command), and the summary line that
# ends every job. $1 is the tool.
set -u
. "$(dirname "$0")/cli_test_env.sh"

# --version and -V print the name and the project's version, and exit 0.
for flag in --version -V; do
  out=$("$tool" $flag 2>&1) || fail "$flag: exit $?"
  [[ $out =~ ^norvane-cli\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "$flag: $out"
done

# A word that names no command is told, with where to look, and exits 2;
# so is a group given without a command.
# Each case: ARGS|WANTED STANDARD ERROR
while IFS='|' read -r args wanted; do
  # shellcheck disable=SC2086
  err=$("$tool" $args 2>&1 >/dev/null </dev/null)
  rc=$?
  [ $rc -eq 2 ] || fail "'$args': exit $rc"
  [ "$err" = "$wanted" ] || fail "'$args': $err"
done <<'CASES'
frob|norvane-cli: unknown command 'frob'; run 'norvane-cli --help' for the commands.
-q frob --yes|norvane-cli: unknown command 'frob'; run 'norvane-cli --help' for the commands.
encryptor frob|norvane-cli: unknown command 'frob'; run 'norvane-cli encryptor --help' for the commands.
usb frob x|norvane-cli: unknown command 'frob'; run 'norvane-cli usb --help' for the commands.
|norvane-cli: a command is needed; run 'norvane-cli --help' for the commands.
usb|norvane-cli: a command is needed; run 'norvane-cli usb --help' for the commands.
CASES
"$tool" -q -v methods >/dev/null 2>&1
[ $? -eq 2 ] || fail "-q with -v is not a usage error"

# A shred of a small tree: the summary counts what was destroyed; -v lists
# each file and folder as it goes, -q says nothing at all.
make_tree() {
  rm -rf "$scratch/t"
  mkdir -p "$scratch/t/sub/deeper"
  head -c 3000 /dev/urandom > "$scratch/t/a.bin"
  printf '12345' > "$scratch/t/sub/b.txt"
  printf '' > "$scratch/t/sub/deeper/empty"
}
make_tree
out=$("$tool" shred --method 1 --yes "$scratch/t" 2>&1) || fail "shred: exit $?"
[[ $out =~ ^Shredded\ 3\ files,\ 3\ folders,\ 2\.9\ KiB\ in\ [0-9.]+\ s\;\ 0\ failures\.$ ]] || fail "shred summary: $out"

make_tree
out=$("$tool" shred --method 1 --yes "$scratch/t" -v 2>/dev/null) || fail "shred -v: exit $?"
listed=$(echo "$out" | grep -v '^Shredded' | sort)
wanted=$(printf '%s\n' "$scratch/t/" "$scratch/t/a.bin" "$scratch/t/sub/" "$scratch/t/sub/b.txt" \
  "$scratch/t/sub/deeper/" "$scratch/t/sub/deeper/empty" | sort)
[ "$listed" = "$wanted" ] || fail "shred -v lines: $out"
# A folder is listed after everything in it.
[ "$(echo "$out" | grep -n "^$scratch/t/\$" | cut -d: -f1)" -eq 6 ] || fail "shred -v order: $out"

make_tree
out=$("$tool" -q shred --method 1 --yes "$scratch/t" 2>&1) || fail "shred -q: exit $?"
[ -z "$out" ] || fail "shred -q said: $out"
[ ! -e "$scratch/t" ] || fail "shred -q: the tree is still there"

# A failed file: the failure on standard output, the summary on standard
# error, where -q keeps it.
make_tree
exec 9<"$scratch/t/sub/b.txt"
flock -x 9 || fail "cannot take the lock"
out=$("$tool" -q shred --method 1 --yes "$scratch/t" 2>"$scratch/err" 9<&-)
rc=$?
exec 9<&-
[ $rc -eq 1 ] || fail "failed shred: exit $rc"
[ "$out" = "$scratch/t/sub/b.txt: Abnormal operation result (in use by another program)" ] ||
  fail "failed shred output: $out"
grep -Eq '^Shredded 2 files, 1 folder, 2\.9 KiB in [0-9.]+ s; 1 failure\.$' "$scratch/err" ||
  fail "failed shred summary: $(cat "$scratch/err")"

# Backup and recovery end with their summaries and confirmations; -q keeps
# them quiet, errors still come through.
make_tree
printf 'pw-conv-1\n' > "$scratch/pw"
out=$("$tool" backup --image "$scratch/t.dfi" --password-file "$scratch/pw" "$scratch/t" 2>&1) ||
  fail "backup: exit $?: $out"
echo "$out" | grep -Eq '^Stored 3 files, 3 folders, 2\.9 KiB in [0-9.]+ s; 0 failures\.$' || fail "backup summary: $out"
echo "$out" | grep -qx "Image saved: $scratch/t.dfi" || fail "backup confirmation: $out"
mkdir "$scratch/dest"
out=$("$tool" recover --image "$scratch/t.dfi" --dest "$scratch/dest" --password-file "$scratch/pw" 2>&1) ||
  fail "recover: exit $?: $out"
echo "$out" | grep -Eq '^Restored 3 files, 3 folders, 2\.9 KiB in [0-9.]+ s; 0 failures\.$' || fail "recover summary: $out"
echo "$out" | grep -qx "Image restored into $scratch/dest" || fail "recover confirmation: $out"
diff -r "$scratch/t" "$scratch/dest/t" || fail "recover: the trees differ"
out=$("$tool" recover --image "$scratch/t.dfi" --dest "$scratch/dest" --password-file "$scratch/pw" -q 2>&1) ||
  fail "recover -q: exit $?"
[ -z "$out" ] || fail "recover -q said: $out"
exit 0
