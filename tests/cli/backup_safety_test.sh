#!/usr/bin/env bash
# norvane-cli backup and recover where data is at stake: protected output
# places are refused before anything is created, a cut image fails with its
# reason and leaves no short file (nor harms an older copy), and links under
# restored names are replaced, never written through.
# $1 is the tool.
set -u
. "$(dirname "$0")/cli_test_env.sh"
run() { (cd "$scratch" && timeout 120 setsid -w "$tool" "$@"); }
guarded=$(printf 'Please select a valid destination path.\nCannot restore files under system path or Norvane path.')

head -c 300000 /dev/urandom > "$scratch/big.bin"
printf 'small file' > "$scratch/small.txt"
out=$(printf 'pw-safety1\n' | run backup --image full.dfi --password-stdin big.bin small.txt 2>&1)
[ $? -eq 0 ] || fail "backup: $out"
image="$scratch/full.dfi"

# Output places in system folders are refused before anything is written.
out=$(printf 'pw-safety1\n' | run backup --image /usr/x.dfi --password-stdin big.bin 2>&1)
[ $? -eq 1 ] && [ "$out" = "Cannot write an image under system path or Norvane path." ] || fail "image in /usr: $out"
[ -e /usr/x.dfi ] && fail "image in /usr: it was written"
for dest in /usr /usr/norvane-restore-test; do
  out=$(printf 'pw-safety1\n' | run recover --image "$image" --dest "$dest" --password-stdin 2>&1)
  [ $? -eq 1 ] && [ "$out" = "$guarded" ] || fail "recover into $dest: $out"
done
[ -e /usr/norvane-restore-test ] && fail "recover into /usr: the destination was created"
[ -e /usr/big.bin ] && fail "recover into /usr: a file was restored"

# An image cut right after the first block of a file: the failure is told,
# and neither a short file nor a harmed older copy is left.
stored=$(od -An -tu4 -j $((80 + 532 + 8)) -N4 "$image" | tr -d ' ')
head -c $((80 + 532 + 16 + stored)) "$image" > "$scratch/cut.dfi"
mkdir "$scratch/older"
printf 'older copy' > "$scratch/older/big.bin"
for dest in fresh older; do
  out=$(printf 'pw-safety1\n' | run recover --image cut.dfi --dest "$dest" --password-stdin 2>/dev/null)
  [ $? -eq 1 ] || fail "cut image into $dest: exit status; output: $out"
  [ "$out" = "$scratch/cut.dfi: Abnormal operation result (the image ends inside a file)" ] ||
    fail "cut image into $dest: $out"
done
[ -z "$(ls -A "$scratch/fresh")" ] || fail "cut image: left behind: $(ls -A "$scratch/fresh")"
[ "$(cat "$scratch/older/big.bin")" = "older copy" ] || fail "cut image: the older copy changed"
[ "$(ls -A "$scratch/older")" = big.bin ] || fail "cut image: left behind: $(ls -A "$scratch/older")"

# Links under the restored names are replaced; what they lead to is untouched.
mkdir "$scratch/linked"
printf 'outside' > "$scratch/outside.txt"
printf 'shared' > "$scratch/shared.txt"
ln -s "$scratch/outside.txt" "$scratch/linked/big.bin"
ln "$scratch/shared.txt" "$scratch/linked/small.txt"
out=$(printf 'pw-safety1\n' | run recover --image "$image" --dest linked --password-stdin 2>&1)
[ $? -eq 0 ] || fail "recover over links: $out"
[ "$(cat "$scratch/outside.txt")" = outside ] || fail "recover over links: written through a symbolic link"
[ "$(cat "$scratch/shared.txt")" = shared ] || fail "recover over links: written through a hard link"
[ -L "$scratch/linked/big.bin" ] && fail "recover over links: the symbolic link is still there"
cmp -s "$scratch/big.bin" "$scratch/linked/big.bin" || fail "recover over links: big.bin differs"
[ "$(cat "$scratch/linked/small.txt")" = "small file" ] || fail "recover over links: small.txt differs"

# A folder the image cannot be written into says why.
if [ "$(id -u)" != 0 ]; then
  mkdir "$scratch/locked"
  chmod 0555 "$scratch/locked"
  out=$(printf 'pw-safety1\n' | run backup --image locked/x.dfi --password-stdin small.txt 2>/dev/null)
  [ $? -eq 1 ] && [ "$out" = "$scratch/locked/x.dfi: Abnormal operation result (permission denied)" ] ||
    fail "read-only image folder: $out"
  [ -z "$(ls -A "$scratch/locked")" ] || fail "read-only image folder: left behind"
fi
exit 0
