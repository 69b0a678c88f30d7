#!/usr/bin/env bash
# norvane-cli encryptor when things go wrong: adds run at the same time, a
# run that was killed half way, and an archive edited by hand to hold the
# whole disk and a protected folder. $1 is the tool.
set -u
. "$(dirname "$0")/cli_test_env.sh"
enc() { timeout 120 "$tool" encryptor "$@" </dev/null; }
encpw() { local pw=$1; shift; echo "$pw" | timeout 120 "$tool" encryptor "$@" --password-stdin; }
archive=$XDG_DATA_HOME/Norvane/FileArchive.dfd

# Five adds at once: every item lands in the list.
pids=()
for i in 0 1 2 3 4; do
  mkdir -p "$scratch/at-once/$i"
  echo "data $i" > "$scratch/at-once/$i/f.txt"
  encpw "pw-at-once-$i" add "$scratch/at-once/$i" >/dev/null 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || fail "a concurrent add failed"; done
[ "$(enc list | wc -l)" -eq 5 ] || fail "concurrent adds: $(enc list)"
for i in 0 1 2 3 4; do
  [ -f "$scratch/at-once/$i/f.txt.dfc" ] && [ ! -e "$scratch/at-once/$i/f.txt" ] || fail "concurrent add $i: files"
done

# A run killed after its outputs were in place leaves files in both forms.
# The next run finishes where both hold the same bytes and says why it
# refuses where they differ; a killed decryption's temporary file is
# removed and never encrypted.
repair="$scratch/repair"
mkdir "$repair"
echo "same" > "$repair/a.txt"
echo "old" > "$repair/b.txt"
encpw pw-repair-1 add "$repair" >/dev/null 2>&1 || fail "add repair"
cp "$repair/a.txt.dfc" "$scratch/a.txt.dfc.copy"
echo "same" > "$repair/a.txt"
echo "changed since" > "$repair/b.txt"
echo "plain text of a killed decryption" > "$repair/~norvane-0123456789abcdef.tmp"
out=$(enc encrypt "$repair" 2>/dev/null)
[ $? -eq 1 ] || fail "repair: exit 0 although b.txt was refused"
[ "$out" = "$repair/b.txt: Abnormal operation result (already exists)" ] || fail "repair: $out"
[ "$(ls "$repair" | tr '\n' ' ')" = "a.txt.dfc b.txt b.txt.dfc " ] || fail "repair left: $(ls "$repair")"
[ "$(cat "$repair/b.txt")" = "changed since" ] || fail "repair: b.txt changed"
rm "$repair/b.txt"
encpw pw-repair-1 decrypt "$repair" >/dev/null 2>&1 || fail "repair: decrypt"
cp "$scratch/a.txt.dfc.copy" "$repair/a.txt.dfc"
encpw pw-repair-1 decrypt "$repair" >/dev/null 2>&1 || fail "repair: decrypt of both forms"
[ "$(ls "$repair" | tr '\n' ' ')" = "a.txt b.txt " ] || fail "repair: after decrypt $(ls "$repair")"
[ "$(cat "$repair/a.txt")" = "same" ] && [ "$(cat "$repair/b.txt")" = "old" ] || fail "repair: contents"

# Killed outright while a new item is encrypted: the next encrypt clears
# what the killed run left and finishes the item; nothing is lost.
killed="$scratch/killed"
mkdir "$killed"
head -c 20000000 /dev/urandom > "$killed/one"
head -c 20000000 /dev/urandom > "$killed/two"
sums=$(cd "$killed" && sha256sum one two)
echo 'killed-pw-1' | "$tool" encryptor add "$killed" --password-stdin >/dev/null 2>&1 &
pid=$!
for _ in $(seq 600); do ls "$killed" | grep -q '^~norvane-' && break; sleep 0.05; done
kill -KILL $pid
wait $pid 2>/dev/null
enc encrypt "$killed" >/dev/null 2>&1 || fail "encrypt after a kill: exit $?"
[ "$(ls "$killed" | tr '\n' ' ')" = "one.dfc two.dfc " ] || fail "after a kill: $(ls "$killed")"
encpw killed-pw-1 decrypt "$killed" >/dev/null 2>&1 || fail "decrypt after a kill"
[ "$(cd "$killed" && sha256sum one two)" = "$sums" ] || fail "after a kill: contents differ"

# An archive edited by hand: the item "/" and a folder inside the program's
# own folder, both with the password of an item added the usual way (the
# last 32 bytes of a one-item archive: password, time, and the flags of a
# folder item).
bindir=$(dirname "$tool")
guard="$bindir/norvane-guard-test-$$"
trap 'rm -rf "$guard"; chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
mkdir "$guard"
echo "inside the program folder" > "$guard/f.txt"
rm "$archive"
mkdir "$scratch/model"
encpw pw-hand-12 add "$scratch/model" >/dev/null 2>&1 || fail "add model"
tail -c 32 "$archive" > "$scratch/tail"
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x00\\x00"; }
u16() { local s=$1 i; for ((i = 0; i < ${#s}; i++)); do printf '%s\0' "${s:i:1}"; done; }
record() { le32 $((2 * ${#1})); u16 "$1"; le32 $((2 * ${#2})); u16 "$2"; cat "$scratch/tail"; }
write_archive() { { le32 2; record "/" "/"; record "$(basename "$guard")" "$guard"; } > "$archive"; }
write_archive
enc list | grep -q "^0  N/A .*  /\$" || fail "hand-edited archive: $(enc list)"

before=$(sha256sum "$guard/f.txt")
err=$(enc encrypt 1 2>&1)
[ $? -eq 1 ] && [ "$err" = "Cannot encrypt \"$guard\": it lies under a system path or Norvane path." ] ||
  fail "protected encrypt: $err"
err=$(encpw pw-hand-12 decrypt 1 2>&1)
[ $? -eq 1 ] && [ "$err" = "Cannot decrypt \"$guard\": it lies under a system path or Norvane path." ] ||
  fail "protected decrypt: $err"
[ "$(ls "$guard")" = "f.txt" ] && [ "$(sha256sum "$guard/f.txt")" = "$before" ] || fail "protected item changed"

# "/" holds encrypted files (this test's own), yet remove does not look for
# them: no question is asked and nothing is decrypted; the item just goes.
for how in "" "--decrypt" "--keep-encrypted"; do
  write_archive
  err=$(encpw pw-hand-12 remove 0 $how 2>&1)
  [ $? -eq 0 ] || fail "remove / $how: $err"
  [ "$(enc list | wc -l)" -eq 1 ] && enc list | grep -q "  $guard\$" || fail "remove / $how: $(enc list)"
done
[ -f "$scratch/at-once/0/f.txt.dfc" ] || fail "remove / touched an encrypted file"
exit 0
