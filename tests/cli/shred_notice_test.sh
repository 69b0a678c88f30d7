#!/usr/bin/env bash
# norvane-cli shred warns once, on standard error, when what it is to shred
# lies on storage that may keep copies overwriting in place cannot reach,
# and says nothing of the kind on a hard disk with an ext4 or XFS file
# system. The warning is checked on an overlay mount (its lower layer keeps
# the data), which needs root; without it the run is skipped (status 77)
# unless the scratch folder's own storage gives a known answer. $1 is the tool.
set -u
. "$(dirname "$0")/cli_test_env.sh"
notice="Some items lie on"

# Shreds the paths with --yes; leaves standard error in $err, the exit status in $rc.
shred_yes() {
  err=$(timeout 120 "$tool" shred --method 1 --yes "$@" 2>&1 >/dev/null)
  rc=$?
}
notices() { printf '%s\n' "$err" | grep -c "^$notice"; }
# Three files and a folder under $1.
make_targets() {
  mkdir -p "$1/folder/inner"
  for name in one two three folder/inner/four; do echo "secret $name" > "$1/$name"; done
}

checked=0

# The scratch folder's own storage, as util-linux sees it.
fstype=$(findmnt -n -o FSTYPE -T "$scratch" 2>/dev/null)
source=$(findmnt -n -o SOURCE -T "$scratch" 2>/dev/null)
rota=$(lsblk -n -d -o ROTA "$source" 2>/dev/null | tr -d ' ')
case "$fstype/$rota" in
  ext4/1 | xfs/1)
    make_targets "$scratch/plain"
    shred_yes "$scratch/plain/one" "$scratch/plain/two" "$scratch/plain/folder"
    [ $rc -eq 0 ] || fail "hard disk: exit $rc: $err"
    [ "$(notices)" -eq 0 ] || fail "hard disk ($fstype): a notice was given: $err"
    checked=1 ;;
  */0 | btrfs/* | zfs/* | f2fs/* | bcachefs/* | nilfs2/*)
    make_targets "$scratch/plain"
    shred_yes "$scratch/plain/one" "$scratch/plain/two" "$scratch/plain/folder"
    [ $rc -eq 0 ] || fail "$fstype: exit $rc: $err"
    [ "$(notices)" -eq 1 ] || fail "$fstype (rotational: $rota): not one notice: $err"
    checked=1 ;;
esac

layers=$scratch/layers
mkdir -p "$layers/lower" "$layers/upper" "$layers/work" "$layers/merged"
if [ "$(id -u)" -eq 0 ] && mount -t overlay overlay \
    -o "lowerdir=$layers/lower,upperdir=$layers/upper,workdir=$layers/work" "$layers/merged" 2>/dev/null; then
  trap 'umount "$layers/merged" 2>/dev/null; chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
  # Files written to the lower layer before the mount, as an image's files are.
  umount "$layers/merged"
  make_targets "$layers/lower"
  mount -t overlay overlay -o "lowerdir=$layers/lower,upperdir=$layers/upper,workdir=$layers/work" \
    "$layers/merged" || fail "overlay: cannot mount again"
  m=$layers/merged

  # No terminal and no --yes: nothing is shredded, so nothing is noted either.
  err=$(setsid -w timeout 60 "$tool" shred --method 1 "$m/one" </dev/null 2>&1 >/dev/null)
  [ "$(notices)" -eq 0 ] || fail "overlay, no terminal: a notice was given: $err"

  shred_yes "$m/one" "$m/two" "$m/three" "$m/folder"
  [ $rc -eq 0 ] || fail "overlay: exit $rc: $err"
  [ "$(notices)" -eq 1 ] || fail "overlay: not one notice for four targets: $err"
  printf '%s\n' "$err" | grep -q "^$notice an overlay file system (overlay), " ||
    fail "overlay: the notice does not say what it found: $err"
  for name in one two three folder; do
    [ -e "$m/$name" ] && fail "overlay: $name is still there"
  done
  # What the notice warns of: the lower layer still holds every byte.
  [ "$(cat "$layers/lower/one")" = "secret one" ] || fail "overlay: the lower layer changed"
  checked=1
fi

if [ $checked -eq 0 ]; then
  echo "skipped: the scratch folder's storage ($fstype, rotational '$rota') gives no known answer, and an overlay needs root"
  exit 77
fi
exit 0
