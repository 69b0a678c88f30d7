#!/usr/bin/env bash
# The question shred asks on a terminal says what it will destroy: the files
# and folders, their size and the erase method; links are not followed, so
# what they point to is neither counted nor touched. $1 is the tool.
set -u
. "$(dirname "$0")/cli_test_env.sh"
command -v script >/dev/null || exit 77

mkdir -p "$scratch/outside" "$scratch/target/a/b"
head -c 5000 /dev/urandom > "$scratch/outside/big"
head -c 2048 /dev/urandom > "$scratch/target/one"
head -c 1024 /dev/urandom > "$scratch/target/a/two"
: > "$scratch/target/a/b/three"
ln -s "$scratch/outside" "$scratch/target/a/link"
ln -s "$scratch/outside/big" "$scratch/target/filelink"
echo single > "$scratch/single"

ask() { printf '%s\n' "$1" | timeout 60 script -qec "'$tool' shred $2" /dev/null | tr -d '\r'; }
question="Shred selected items? You cannot restore the shredded files in the future! [y/N]"

# Each case: ANSWER|ARGUMENTS|WANTED FIRST LINE OF THE QUESTION
while IFS='|' read -r answer args wanted; do
  out=$(ask "$answer" "$args")
  [[ $out == *"$wanted"$'\n'"$question"* ]] || fail "'$args': $out"
done <<CASES
n|--method 6 '$scratch/target'|This destroys 3 files and 3 folders, 3.0 KiB in all, with the erase method "Use United States Military Standard (3 passes)".
n|'$scratch/single'|This destroys 1 file and 0 folders, 7 bytes in all, with the erase method "Use Gutmann algorithm (35 passes)".
n|--method 1 '$scratch/target' '$scratch/single' '$scratch/missing'|This destroys 4 files and 3 folders, 3.0 KiB in all, with the erase method "Erase and write all 0 (1 pass)".
CASES
[ -f "$scratch/target/a/b/three" ] && [ -f "$scratch/single" ] || fail "answering No shredded something"

# Answering yes shreds what was counted; the summary agrees with the question.
out=$(ask y "--method 1 '$scratch/target'")
[[ $out == *"Shredded 3 files, 3 folders, 3.0 KiB in "* ]] || fail "summary after yes: $out"
[ ! -e "$scratch/target" ] || fail "the target is still there"
[ "$(stat -c %s "$scratch/outside/big")" -eq 5000 ] || fail "the folder behind the link changed"
exit 0
