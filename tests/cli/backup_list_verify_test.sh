#!/usr/bin/env bash
# norvane-cli backup list, backup verify and recover --include on a real
# image: the listing read back as JSON, damage found at its byte offset, and
# a partial recovery that restores what it names and nothing else.
# $1 is the tool.
set -u
. "$(dirname "$0")/cli_test_env.sh"
run() { (cd "$scratch" && timeout 120 setsid -w "$tool" "$@"); }
pw() { printf '%s\n' "${PW:-pw-12345}"; }

tree="$scratch/src"
mkdir -p "$tree/Docs/sub ü" "$tree/list"
printf 'hello\n' > "$tree/Docs/a.txt"
head -c 70000 /dev/urandom > "$tree/Docs/sub ü/big.bin"
printf 'n' > "$tree/notes.txt"
chmod 0444 "$tree/notes.txt"
printf 'in a folder named list\n' > "$tree/list/x"

out=$(pw | run backup --image img.dfi --password-stdin src/Docs src/notes.txt 2>&1) || fail "backup: $out"
image="$scratch/img.dfi"

# The table has a header row and one row per item, the path last.
out=$(run backup list img.dfi) || fail "list: exit $?"
[ "$(echo "$out" | head -1 | tr -s ' ')" = "TYPE SIZE ATTR STORED PATH" ] || fail "list header: $out"
[ "$(echo "$out" | wc -l)" -eq 6 ] || fail "list rows: $out"
echo "$out" | grep -Eq '^file +70000  ----A  [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}([+-][0-9]{2}:[0-9]{2})?  Docs/sub ü/big\.bin$' ||
  fail "list row: $out"

# The JSON form parses, and says what the image holds.
run backup list --json img.dfi > "$scratch/list.json" || fail "list --json: exit $?"
python3 - "$scratch/list.json" > "$scratch/offsets" <<'EOF' || fail "list --json: $(cat "$scratch/list.json")"
import datetime, json, sys
items = json.load(open(sys.argv[1]))
got = [(i["type"], i["path"], i["size"], i["attributes"]) for i in items]
assert sorted(got) == sorted([
    ("folder", "Docs", None, 0x10), ("folder", "Docs/sub ü", None, 0x10),
    ("file", "Docs/sub ü/big.bin", 70000, 0x20), ("file", "Docs/a.txt", 6, 0x20),
    ("file", "notes.txt", 1, 0x01)]), got
for i in items:
    datetime.datetime.fromisoformat(i["stored"])
big = next(i for i in items if i["path"].endswith("big.bin"))
print(big["offset"])
EOF
big_block=$(( $(cat "$scratch/offsets") + 532 ))

# A sound image verifies; a wrong password is its own outcome.
out=$(pw | run backup verify img.dfi --password-stdin) || fail "verify: exit $?, $out"
[ "$out" = "$image: OK (2 folders, 3 files, 70007 bytes)" ] || fail "verify: $out"
out=$(PW=pw-54321 pw | run backup verify img.dfi --password-stdin 2>&1)
[ $? -eq 1 ] && [ "$out" = "$image: Abnormal operation result (wrong password)" ] || fail "verify wrong pw: $out"

# One flipped byte inside big.bin's first block, and a cut inside it: the
# block is named by its offset.
cp "$image" "$scratch/flipped.dfi"
python3 - "$scratch/flipped.dfi" $((big_block + 16 + 1000)) <<'EOF'
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(int(sys.argv[2])); b = f.read(1); f.seek(int(sys.argv[2])); f.write(bytes([b[0] ^ 0x40]))
EOF
out=$(pw | run backup verify flipped.dfi --password-stdin 2>&1)
[ $? -eq 1 ] || fail "verify flipped: exit status; $out"
[ "$out" = "$scratch/flipped.dfi: Abnormal operation result (a block does not decompress at byte offset $big_block)" ] ||
  fail "verify flipped: $out"
head -c $((big_block + 16 + 50)) "$image" > "$scratch/cut.dfi"
out=$(pw | run backup verify cut.dfi --password-stdin 2>&1)
[ $? -eq 1 ] || fail "verify cut: exit status; $out"
[ "$out" = "$scratch/cut.dfi: Abnormal operation result (the image ends inside a record at byte offset $big_block)" ] ||
  fail "verify cut: $out"
# Listing the cut image shows what comes before the cut, then the damage.
out=$(run backup list --json cut.dfi 2>"$scratch/err")
[ $? -eq 1 ] || fail "list cut: exit status"
echo "$out" | python3 -c 'import json,sys; assert any(i["path"].endswith("big.bin") for i in json.load(sys.stdin))' ||
  fail "list cut: $out"
grep -q "at byte offset $big_block" "$scratch/err" || fail "list cut: $(cat "$scratch/err")"
out=$(run backup list none.dfi 2>&1)
[ $? -eq 1 ] && [ "$out" = "$scratch/none.dfi: Abnormal operation result (not found)" ] || fail "list missing: $out"

# --include restores what it names, the folders leading there, and nothing else.
contents() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' '); }
out=$(pw | run recover --image img.dfi --dest part1 --password-stdin --include Docs/a.txt 2>&1) ||
  fail "include: exit $?, $out"
[ "$(contents "$scratch/part1")" = "./Docs ./Docs/a.txt " ] || fail "include: $(contents "$scratch/part1")"
cmp "$tree/Docs/a.txt" "$scratch/part1/Docs/a.txt" || fail "include: contents differ"
out=$(pw | run recover --image img.dfi --dest part2 --password-stdin --include '**/*.bin' --include 'Nope*' 2>&1) ||
  fail "include glob: exit $?, $out"
echo "$out" | grep -qxF -- "--include Nope*: nothing in the image matches it" || fail "include glob: $out"
echo "$out" | grep -qF -- "--include **/*.bin" && fail "include glob: a matching pattern was told: $out"
[ "$(contents "$scratch/part2")" = "./Docs ./Docs/sub ü ./Docs/sub ü/big.bin " ] ||
  fail "include glob: $(contents "$scratch/part2")"
cmp "$tree/Docs/sub ü/big.bin" "$scratch/part2/Docs/sub ü/big.bin" || fail "include glob: contents differ"
out=$(pw | run recover --image img.dfi --dest part3 --password-stdin --include nothing 2>&1)
[ $? -eq 1 ] && echo "$out" | grep -qxF -- "--include nothing: nothing in the image matches it" ||
  fail "include none: $out"
[ -z "$(ls -A "$scratch/part3")" ] || fail "include none: something was restored"
# A damaged file that is not included is passed over.
out=$(pw | run recover --image flipped.dfi --dest part4 --password-stdin --include notes.txt 2>&1) ||
  fail "include past damage: exit $?, $out"
[ "$(contents "$scratch/part4")" = "./notes.txt " ] || fail "include past damage: $(contents "$scratch/part4")"

# A folder named like a subcommand is backed up when written as a path.
out=$(cd "$tree" && pw | timeout 120 setsid -w "$tool" backup --image "$scratch/l.dfi" --password-stdin ./list 2>&1) ||
  fail "./list: $out"
[ "$(run backup list --json l.dfi | python3 -c 'import json,sys; print(json.load(sys.stdin)[1]["path"])')" = list/x ] ||
  fail "./list: not stored"
out=$(run backup list 2>&1)
[ $? -eq 2 ] || fail "list without an image: $out"
exit 0
