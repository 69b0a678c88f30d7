#!/usr/bin/env bash
# A folder inside the item is swapped for a symbolic link to a folder outside
# while `encryptor add` or `shred` runs, at a random moment: the job never
# reaches through the link, so the outside folder keeps every file byte for
# byte, gains nothing, and the item's own files are never lost (plain or
# encrypted). NV_SWAP_ROUNDS (default 8) swaps per job; NV_SWAP_SEED repeats
# a run. $1 is the tool.
set -u
. "$(dirname "$0")/cli_test_env.sh"
rounds=${NV_SWAP_ROUNDS:-8}
RANDOM=${NV_SWAP_SEED:-$$}
echo "seed ${NV_SWAP_SEED:-$$}"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
sleep_ms() { sleep "$(($1 / 1000)).$(printf '%03d' $(($1 % 1000)))"; }

# The item: files before and inside the folder that will be swapped.
make_tree() {
  mkdir -p "$1/a" "$1/sub/deep"
  local i
  for i in 1 2 3; do
    head -c 400000 /dev/urandom > "$1/a/f$i"
    head -c 400000 /dev/urandom > "$1/sub/f$i"
    head -c 300000 /dev/urandom > "$1/sub/deep/f$i"
  done
}
outside=$scratch/outside
mkdir -p "$outside/deep"
for i in 1 2 3; do
  head -c 100000 /dev/urandom > "$outside/f$i"
  head -c 100000 /dev/urandom > "$outside/deep/f$i"
done
cp -a "$outside" "$scratch/outside.ref"
check_outside() {
  diff -r "$outside" "$scratch/outside.ref" >/dev/null || fail "$1: the folder outside changed: $(diff -r "$outside" "$scratch/outside.ref" 2>&1 | head -3)"
}

# Runs the command in the background and swaps item/sub for a link after a
# random pause within the job's measured time.
run_with_swap() {
  local item=$1 most=$2
  shift 2
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep_ms $(((RANDOM * 32768 + RANDOM) % most))
  mv "$item/sub" "$item/sub-moved" 2>/dev/null && ln -s "$outside" "$item/sub"
  wait "$pid"
}

add() { printf 'swap-pw-1\n' | timeout 120 "$tool" encryptor add --password-stdin "$1"; }

make_tree "$scratch/timed"
start=$(now_ms)
XDG_DATA_HOME=$scratch/measure add "$scratch/timed" >/dev/null 2>&1
add_ms=$(($(now_ms) - start + 1))
for round in $(seq "$rounds"); do
  item=$scratch/enc$round
  make_tree "$item"
  cp -a "$item" "$scratch/ref$round"
  run_with_swap "$item" "$add_ms" add "$item"
  check_outside "add, round $round"
  [ -L "$item/sub" ] || fail "add, round $round: the swap did not happen"
  rm "$item/sub"
  mv "$item/sub-moved" "$item/sub"
  for rel in $(cd "$scratch/ref$round" && find . -type f | sed 's|^\./||'); do
    [ -e "$item/$rel" ] || [ -e "$item/$rel.dfc" ] || fail "add, round $round: $rel was lost"
    [ ! -e "$item/$rel" ] || cmp -s "$item/$rel" "$scratch/ref$round/$rel" || fail "add, round $round: $rel changed"
  done
done

make_tree "$scratch/timed-shred"
start=$(now_ms)
timeout 120 "$tool" shred --method 1 --yes "$scratch/timed-shred" >/dev/null 2>&1
shred_ms=$(($(now_ms) - start + 1))
for round in $(seq "$rounds"); do
  item=$scratch/shred$round
  make_tree "$item"
  run_with_swap "$item" "$shred_ms" timeout 120 "$tool" shred --method 1 --yes "$item"
  check_outside "shred, round $round"
done
exit 0
