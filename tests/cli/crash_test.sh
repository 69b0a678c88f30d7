#!/usr/bin/env bash
# norvane-cli killed with SIGKILL at random moments of each job on a tree of
# known content: encrypt (encryptor add), decrypt, backup, recover into a
# folder that holds older copies, and shred. After every kill nothing is
# lost, nothing is cut short under a final name, nothing outside the job's
# places changed, and the next run of the same job completes and clears what
# the killed one left. NV_CRASH_ROUNDS (default 5) kills per job;
# NV_CRASH_SEED repeats a run; NV_CRASH_JOBS picks jobs (default "encrypt
# backup recover shred"). $1 is the tool.
set -u
. "$(dirname "$0")/cli_test_env.sh"
rounds=${NV_CRASH_ROUNDS:-5}
RANDOM=${NV_CRASH_SEED:-$$}
echo "seed ${NV_CRASH_SEED:-$$}"
pw=crash-pw-1
jobs=" ${NV_CRASH_JOBS:-encrypt backup recover shred} "
wanted() { [[ $jobs == *" $1 "* ]]; }

cli() { timeout 300 "$tool" "$@"; }
quiet() { printf '%s\n' "$pw" | cli "$@" --password-stdin >/dev/null 2>&1; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# How long the command takes to the end, in milliseconds: the window in
# which the kills fall.
duration() {
  local start
  start=$(now_ms)
  printf '%s\n' "$pw" | XDG_DATA_HOME=$scratch/measure cli "$@" >/dev/null 2>&1
  echo $(($(now_ms) - start + 1))
}
# Starts the command with the password on its input (for --password-stdin) and kills it after a
# random pause of up to $1 milliseconds.
kill_during() {
  local most=$1
  shift
  printf '%s\n' "$pw" | "$tool" "$@" >/dev/null 2>&1 &
  local pid=$!
  local pause=$((RANDOM * 32768 + RANDOM))
  pause=$((pause % most))
  sleep "$((pause / 1000)).$(printf '%03d' $((pause % 1000)))"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

# The tree every job works on: sizes around the 64 KiB chunk, at three depths.
ref=$scratch/reference
mkdir -p "$ref/sub/deeper" "$ref/other"
sizes=(0 1 700 65535 65536 65537 200000 700000 3000000)
n=0
for dir in "" sub sub/deeper other; do
  for size in "${sizes[@]}"; do
    head -c "$size" /dev/urandom > "$ref/$dir/f$n.bin"
    n=$((n + 1))
  done
done
files=$(cd "$ref" && find . -type f | sed 's|^\./||' | sort)
outside=$scratch/outside
mkdir -p "$outside"
head -c 100000 /dev/urandom > "$outside/keep.bin"
cp "$outside/keep.bin" "$scratch/keep.ref"

check_outside() { cmp -s "$outside/keep.bin" "$scratch/keep.ref" || fail "$1: a file outside the job changed"; }
temps_in() { find "$1" -name '~norvane-*' 2>/dev/null; }

# --- encrypt and decrypt ---------------------------------------------------
# Every file of the tree is either plain and whole, or (only) encrypted.
check_item() {
  local tree=$1 what=$2 rel
  for rel in $files; do
    if [ -e "$tree/$rel" ]; then
      cmp -s "$tree/$rel" "$ref/$rel" || fail "$what: $rel is not whole under its name"
    else
      [ -f "$tree/$rel.dfc" ] || fail "$what: $rel is lost in both forms"
    fi
  done
  local stray
  stray=$(find "$tree" -type f ! -name '*.dfc' ! -name '~norvane-*' | sed "s|^$tree/||" | sort |
    comm -23 - <(echo "$files"))
  [ -z "$stray" ] || fail "$what: unexpected files: $stray"
}

# The item encrypted completely, then decrypted completely, from any state.
finish_item() {
  local tree=$1 what=$2
  if cli encryptor list 2>/dev/null | grep -q "  $tree\$"; then
    cli encryptor encrypt "$tree" >/dev/null 2>&1 || fail "$what: encrypt after the kill failed"
  else
    quiet encryptor add "$tree" || fail "$what: add after the kill failed"
  fi
  [ -z "$(find "$tree" -type f ! -name '*.dfc')" ] || fail "$what: not all encrypted: $(find "$tree" -type f ! -name '*.dfc')"
  quiet encryptor decrypt "$tree" || fail "$what: decrypt failed"
  diff -r "$tree" "$ref" >/dev/null || fail "$what: the tree did not come back byte for byte"
  [ -z "$(temps_in "$tree")" ] || fail "$what: temporary files left: $(temps_in "$tree")"
}

if wanted encrypt; then
cp -a "$ref" "$scratch/timed"
add_ms=$(duration encryptor add --password-stdin "$scratch/timed")
decrypt_ms=$(duration encryptor decrypt --password-stdin "$scratch/timed")
echo "add ${add_ms} ms, decrypt ${decrypt_ms} ms"
for round in $(seq "$rounds"); do
  tree=$scratch/enc$round
  cp -a "$ref" "$tree"
  kill_during "$add_ms" encryptor add --password-stdin "$tree"
  check_item "$tree" "add, round $round"
  check_outside "add, round $round"
  finish_item "$tree" "add, round $round"

  cli encryptor encrypt "$tree" >/dev/null 2>&1 || fail "decrypt, round $round: setting up"
  kill_during "$decrypt_ms" encryptor decrypt --password-stdin "$tree"
  check_item "$tree" "decrypt, round $round"
  quiet encryptor decrypt "$tree" || fail "decrypt, round $round: decrypt after the kill failed"
  diff -r "$tree" "$ref" >/dev/null || fail "decrypt, round $round: the tree is not whole"
  [ -z "$(temps_in "$tree")" ] || fail "decrypt, round $round: temporary files left"
  cli encryptor list >/dev/null 2>&1 || fail "round $round: the list cannot be read"
done
fi

# --- backup ------------------------------------------------------------------
images=$scratch/images
if wanted backup || wanted recover; then
mkdir -p "$images" "$scratch/small"
echo old > "$scratch/small/old.txt"
quiet backup --image "$images/b.dfi" "$scratch/small" || fail "backup: the first image"
cp "$images/b.dfi" "$scratch/old.dfi"
# The image is either the earlier one or a whole new one, never a cut one.
check_image() {
  cmp -s "$images/b.dfi" "$scratch/old.dfi" && return
  rm -rf "$scratch/verify"
  quiet recover --image "$images/b.dfi" --dest "$scratch/verify" ||
    fail "$1: the image under its name cannot be restored"
  diff -r "$scratch/verify/reference" "$ref" >/dev/null || fail "$1: the image does not hold the tree"
}
fi
if wanted backup; then
backup_ms=$(duration backup --password-stdin --force --image "$scratch/timed.dfi" "$ref")
echo "backup ${backup_ms} ms"
for round in $(seq "$rounds"); do
  kill_during "$backup_ms" backup --password-stdin --force --image "$images/b.dfi" "$ref"
  check_image "backup, round $round"
  [ "$(find "$images" -type f ! -name '~norvane-*' | wc -l)" -eq 1 ] || fail "backup, round $round: stray files"
  quiet backup --force --image "$images/b.dfi" "$ref" || fail "backup, round $round: backup after the kill"
  check_image "backup, round $round, the next run"
  [ -z "$(temps_in "$images")" ] || fail "backup, round $round: the next run left temporary files"
  cp "$scratch/old.dfi" "$images/b.dfi"
done
rm -f "$scratch/timed.dfi"
fi
if wanted recover; then
quiet backup --force --image "$images/full.dfi" "$ref" || fail "recover: making the image"
recover_ms=$(duration recover --password-stdin --image "$images/full.dfi" --dest "$scratch/timed-restore")
echo "recover ${recover_ms} ms"

# --- recover into a folder holding older copies -------------------------------
# A restored name holds its older copy or the whole restored file, nothing else.
for round in $(seq "$rounds"); do
  dest=$scratch/restore$round
  mkdir -p "$dest/reference/sub"
  i=0
  for rel in $files; do
    i=$((i + 1))
    [ $((i % 2)) -eq 0 ] && mkdir -p "$(dirname "$dest/reference/$rel")" && echo "older copy $rel" > "$dest/reference/$rel"
  done
  cp -a "$dest" "$scratch/before"
  kill_during "$recover_ms" recover --password-stdin --image "$images/full.dfi" --dest "$dest"
  for rel in $files; do
    got=$dest/reference/$rel
    [ -e "$got" ] || continue
    cmp -s "$got" "$ref/$rel" || cmp -s "$got" "$scratch/before/reference/$rel" ||
      fail "recover, round $round: $rel is neither its older copy nor whole"
  done
  for rel in $(cd "$scratch/before" && find . -type f | sed 's|^\./||'); do
    [ -e "$dest/$rel" ] || fail "recover, round $round: the older copy $rel was deleted"
  done
  quiet recover --image "$images/full.dfi" --dest "$dest" || fail "recover, round $round: recover after the kill"
  diff -r "$dest/reference" "$ref" >/dev/null || fail "recover, round $round: not restored byte for byte"
  [ -z "$(temps_in "$dest")" ] || fail "recover, round $round: temporary files left"
  rm -rf "$scratch/before"
done
fi

# --- shred -----------------------------------------------------------------
if wanted shred; then
cp -a "$ref" "$scratch/timed-shred"
start=$(now_ms)
cli shred --method 1 --yes "$scratch/timed-shred" >/dev/null 2>&1
shred_ms=$(($(now_ms) - start + 1))
echo "shred ${shred_ms} ms"
for round in $(seq "$rounds"); do
  mkdir -p "$scratch/shred$round"
  tree=$scratch/shred$round/tree
  cp -a "$ref" "$tree"
  ln -s "$outside" "$tree/sub/to-outside"
  kill_during "$shred_ms" shred --method 1 --yes "$tree"
  check_outside "shred, round $round"
  if [ -e "$tree" ]; then
    cli shred --method 1 --yes "$tree" >/dev/null 2>&1 || fail "shred, round $round: shred after the kill"
  fi
  [ -e "$tree" ] && fail "shred, round $round: the tree is still there"
  check_outside "shred, round $round, the next run"
done
fi
exit 0
