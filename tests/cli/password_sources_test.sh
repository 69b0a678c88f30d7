#!/usr/bin/env bash
# Where a password comes from: --password-file, --password-command,
# --password-stdin and the terminal, with their errors. $1 is the tool.
set -u
. "$(dirname "$0")/cli_test_env.sh"
enc() { timeout 120 "$tool" encryptor "$@" </dev/null; }

mkdir "$scratch/item"
echo "plain" > "$scratch/item/f.txt"

# --password-file takes the first line without its line break (LF or CRLF);
# the rest of the file is ignored.
printf 'pw-file-1\r\nsecond line\n' > "$scratch/pw"
enc add "$scratch/item" --password-file "$scratch/pw" >/dev/null 2>&1 || fail "add with a password file"
[ -f "$scratch/item/f.txt.dfc" ] || fail "add with a password file: not encrypted"
printf 'pw-file-1' > "$scratch/pw-no-newline"
enc decrypt 0 --password-file "$scratch/pw-no-newline" >/dev/null 2>&1 || fail "decrypt with a file without a line break"
[ "$(cat "$scratch/item/f.txt")" = plain ] || fail "decrypt with a password file: content"

# --password-command runs through /bin/sh and takes its first line.
enc encrypt 0 >/dev/null 2>&1 || fail "encrypt again"
enc decrypt 0 --password-command 'printf "pw-file-%s\nnoise\n" 1' >/dev/null 2>&1 || fail "decrypt with a command"
[ "$(cat "$scratch/item/f.txt")" = plain ] || fail "decrypt with a command: content"
enc encrypt 0 >/dev/null 2>&1 || fail "encrypt once more"

# Sources that cannot give a password: a clear message, exit 1, nothing done.
# Each case: OPTION|VALUE|WANTED STANDARD ERROR
while IFS='|' read -r option value wanted; do
  err=$(enc decrypt 0 "$option" "$value" 2>&1 >/dev/null)
  rc=$?
  [ $rc -eq 1 ] || fail "$option '$value': exit $rc"
  [ "$err" = "$wanted" ] || fail "$option '$value': $err"
  [ -f "$scratch/item/f.txt.dfc" ] && [ ! -e "$scratch/item/f.txt" ] || fail "$option '$value': the item changed"
done <<CASES
--password-file|$scratch/missing|Cannot read the password file "$scratch/missing": No such file or directory.
--password-file|$scratch|Cannot read the password file "$scratch": Is a directory.
--password-command|exit 3|The password command "exit 3" failed with exit status 3.
--password-command|echo pw-file-1; false|The password command "echo pw-file-1; false" failed with exit status 1.
--password-command|kill -TERM \$\$|The password command "kill -TERM \$\$" was ended by signal 15.
CASES
printf 'wrong-pw-1\n' > "$scratch/pw-wrong"
err=$(enc decrypt 0 --password-file "$scratch/pw-wrong" 2>&1)
[ $? -eq 1 ] && [ "$err" = "Incorrect password." ] || fail "wrong password from a file: $err"

# A new password read from a file is its own confirmation, and the rules apply.
mkdir "$scratch/other"
printf 'abc\n' > "$scratch/short"
err=$(enc add "$scratch/other" --password-file "$scratch/short" 2>&1)
[ $? -eq 1 ] && [ "$err" = "Password is too short." ] || fail "short password from a file: $err"

# At most one source.
for pair in "--password-stdin --password-file=$scratch/pw" "--password-file=$scratch/pw --password-command=true" \
            "--password-stdin --password-command=true"; do
  # shellcheck disable=SC2086
  enc decrypt 0 $pair >/dev/null 2>&1
  [ $? -eq 2 ] || fail "two sources '$pair': not a usage error"
done
[ -f "$scratch/item/f.txt.dfc" ] || fail "two sources: the item changed"

# On the terminal the rules come first, and a password that breaks one is
# refused before the confirmation is asked.
if command -v script >/dev/null; then
  # The prompt turns echo off and drops what was typed ahead, so the answer
  # is typed again until the tool has read it.
  typed() { for _ in $(seq 40); do sleep 0.25; printf '%s\n' "$1"; done; }
  out=$(typed abc | timeout 60 script -qec "'$tool' encryptor add '$scratch/other'" /dev/null | tr -d '\r')
  [[ $out == "A password has 6 to 16 characters, at most 16 bytes in UTF-8."*"Password: "* ]] ||
    fail "terminal: rules not stated first: $out"
  [[ $out == *"Password is too short."* ]] || fail "terminal: short password not refused: $out"
  [[ $out == *"Confirm:"* ]] && fail "terminal: confirmation asked for a refused password: $out"
  out=$(typed pw-typed-1 | timeout 60 script -qec "'$tool' encryptor add '$scratch/other'" /dev/null | tr -d '\r')
  [[ $out == *"Confirm: "*"Added \"$scratch/other\" to the monitored items."* ]] || fail "terminal add: $out"
  printf 'pw-typed-1\n' | timeout 60 "$tool" encryptor remove "$scratch/other" --password-stdin >/dev/null 2>&1 ||
    fail "the typed password does not open the item"
fi
exit 0
