#!/usr/bin/env bash
# Jobs that run out of disk space on a small tmpfs: recovery into a folder
# holding older copies, a backup over an older image, and encryption stop
# with the reason "disk full", exit 1, keep every older copy and source
# whole, and leave nothing empty, cut short or temporary behind. Needs root
# to mount the tmpfs; skipped (status 77) where that is not possible.
# $1 is the tool.
set -u
. "$(dirname "$0")/cli_test_env.sh"
disk=$scratch/disk
mkdir -p "$disk"
if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs -o size=2m,mode=0755 tmpfs "$disk" 2>/dev/null; then
  echo "skipped: mounting a tmpfs needs root"
  exit 77
fi
trap 'umount "$disk" 2>/dev/null; chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
pw=disk-pw-12
cli() { printf '%s\n' "$pw" | timeout 120 "$tool" "$@" --password-stdin 2>&1; }
temps() { find "$disk" -name '~norvane-*'; }

# A tree whose image is larger than the whole disk.
src=$scratch/src
mkdir -p "$src/tree"
for i in $(seq 10); do head -c 300000 /dev/urandom > "$src/tree/f$i"; done
out=$(cli backup --image "$scratch/tree.dfi" "$src/tree") || fail "making the image: $out"

# Recovery over older copies: the first file that does not fit stops it.
dest=$disk/dest
mkdir -p "$dest/tree"
for i in $(seq 10); do echo "older copy $i" > "$dest/tree/f$i"; done
cp -a "$dest" "$scratch/dest.before"
out=$(cli recover --image "$scratch/tree.dfi" --dest "$dest"); st=$?
[ $st -eq 1 ] || fail "recover: exit $st: $out"
[[ $out == *"Abnormal operation result (disk full)"* ]] || fail "recover: no reason given: $out"
for i in $(seq 10); do
  f=$dest/tree/f$i
  cmp -s "$f" "$scratch/dest.before/tree/f$i" || cmp -s "$f" "$src/tree/f$i" ||
    fail "recover: f$i is neither its older copy nor whole"
done
[ -z "$(find "$dest" -type f -empty)" ] || fail "recover: empty files were created"
[ -z "$(temps)" ] || fail "recover: temporary files left: $(temps)"
rm -rf "$dest"

# A backup that does not fit keeps the older image as it was.
mkdir -p "$disk/images" "$scratch/small"
echo small > "$scratch/small/s.txt"
out=$(cli backup --image "$disk/images/b.dfi" "$scratch/small") || fail "small image: $out"
cp "$disk/images/b.dfi" "$scratch/b.before"
out=$(cli backup --force --image "$disk/images/b.dfi" "$src/tree"); st=$?
[ $st -eq 1 ] || fail "backup: exit $st: $out"
[[ $out == *"(disk full)"* ]] || fail "backup: no reason given: $out"
cmp -s "$disk/images/b.dfi" "$scratch/b.before" || fail "backup: the older image changed"
[ -z "$(temps)" ] || fail "backup: temporary files left: $(temps)"
rm -rf "$disk/images"

# Encryption that runs out of space leaves every file whole in one form.
item=$disk/item
mkdir -p "$item"
head -c 1500000 /dev/urandom > "$item/big"
for i in $(seq 3); do head -c 100000 /dev/urandom > "$item/f$i"; done
cp -a "$item" "$scratch/item.before"
out=$(cli encryptor add "$item"); st=$?
[ $st -eq 1 ] || fail "encrypt: exit $st: $out"
[[ $out == *"(disk full)"* ]] || fail "encrypt: no reason given: $out"
for name in big f1 f2 f3; do
  if [ -e "$item/$name" ]; then
    cmp -s "$item/$name" "$scratch/item.before/$name" || fail "encrypt: $name changed"
  else
    [ -s "$item/$name.dfc" ] || fail "encrypt: $name was lost"
  fi
done
[ -z "$(temps)" ] || fail "encrypt: temporary files left: $(temps)"
exit 0
