#!/usr/bin/env bash
# The windowed program as a desktop user meets it, on a virtual X server with
# a real tray host: the main window switches between its four pages, the tray
# icon is embedded and its menu opens, a second copy ends without a window,
# and SIGTERM while a folder is being encrypted aborts the job (every file
# plain again, nothing half-written left) and leaves the list loadable.
# $1 is norvane, $2 norvane-cli; the screenshots land in the working folder.
# Exits 77 (skipped) where a tool it needs is missing.
set -u
for tool in xvfb-run trayer xdotool xwininfo import; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done
if [ -z "${DISPLAY_READY:-}" ]; then
  # No session bus: the tray speaks the X11 protocol to the tray host, and
  # nothing joins the caller's session.
  export DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-session-bus
  DISPLAY_READY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$@"
fi

program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
cli=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
shots=$PWD
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/data XDG_CONFIG_HOME=$scratch/home/config
export QT_QPA_PLATFORM=xcb
mkdir -p "$HOME"
fail() { echo "FAIL: $*" >&2; exit 1; }
# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tenths=$1
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
window_count() { xdotool search --name '^Console - Norvane$' 2>/dev/null | wc -l; }
# A screenshot of window $1 into $2, with its checksum as the answer.
shoot() {
  import -window "$1" "$shots/$2" || fail "no screenshot $2"
  md5sum < "$shots/$2" | cut -c1-32
}

# A monitored folder, decrypted, large enough that encrypting it takes a
# while: the list is prepared before the windowed program starts, because the
# command-line tool does not change it while the program runs.
pw=desktop-pw-1
item=$scratch/item
ref=$scratch/reference
mkdir -p "$item/sub" "$ref"
for n in $(seq 1 40); do head -c $((3 * 1024 * 1024 + n)) /dev/urandom > "$item/f$n.bin"; done
for n in $(seq 1 8); do head -c $((n * 1000)) /dev/urandom > "$item/sub/s$n.bin"; done
cp -r "$item/." "$ref/"
printf '%s\n' "$pw" | "$cli" encryptor add "$item" --password-stdin >/dev/null || fail "encryptor add"
printf '%s\n' "$pw" | "$cli" encryptor decrypt "$item" --password-stdin >/dev/null || fail "encryptor decrypt"
diff -r "$item" "$ref" >/dev/null || fail "the prepared folder differs from its reference"

trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 24 \
  --transparent false --tint 0x888888 >/dev/null 2>&1 &
pids+=($!)
wait_for 50 xdotool search --name '^panel$' >/dev/null || fail "the tray host did not start"

"$program" >"$scratch/norvane.log" 2>&1 &
main_pid=$!
pids+=($main_pid)
wait_for 100 xdotool search --name '^Console - Norvane$' >/dev/null || fail "no main window"
window=$(xdotool search --name '^Console - Norvane$' | head -1)

# The tray icon is the program's window embedded in the tray host's panel.
tray_icon() { xwininfo -root -tree | grep -A6 '"panel"' | grep -q '("norvane" "Norvane")'; }
wait_for 50 tray_icon || fail "no tray icon in the tray host"

# The navigation buttons stand one under another left of the page area, in
# the order Backup, Encryptor, Shredder, Locker (window coordinates).
declare -A button_y=([backup]=151 [encryptor]=205 [shredder]=259 [locker]=313)
button_x=100
click_in_window() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep 0.5
}
declare -A sums
for page in backup encryptor shredder locker; do
  click_in_window "$button_x" "${button_y[$page]}"
  sums[$page]=$(shoot "$window" "desktop-$page.png")
done
distinct=$(printf '%s\n' "${sums[@]}" | sort -u | wc -l)
[ "$distinct" = 4 ] || fail "the four pages did not all look different ($distinct distinct screenshots)"

# The tray menu opens on a right click at the icon and closes with Escape.
icon=$(xwininfo -root -tree | grep '("norvane" "Norvane")' | grep -v Console | head -1 | awk '{print $1}')
[ -n "$icon" ] || fail "the tray icon's window was not found"
xdotool mousemove --window "$icon" 10 10 click 3
sleep 0.7
shoot root "desktop-tray-menu.png" >/dev/null
xdotool key Escape
sleep 0.3

# A second copy ends at once, quietly, and opens no second main window.
timeout 20 "$program" >"$scratch/second.log" 2>&1
second=$?
[ "$second" = 0 ] || fail "the second copy ended with $second"
[ "$(window_count)" = 1 ] || fail "the second copy opened a window"
kill -0 "$main_pid" 2>/dev/null || fail "the first copy ended"

# Encrypt the folder from the Encryptor page: its one row, then Encrypt.
click_in_window "$button_x" "${button_y[encryptor]}"
click_in_window 260 167
click_in_window 590 442
first_dfc() { [ -n "$(find "$item" -name '*.dfc' -print -quit)" ]; }
if ! wait_for 300 first_dfc; then
  shoot root "desktop-no-encryption.png" >/dev/null
  fail "encrypting did not start (see desktop-no-encryption.png)"
fi
kill -TERM "$main_pid"
for ((i = 0; i < 300; i++)); do
  kill -0 "$main_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$main_pid" 2>/dev/null && fail "the program did not end after SIGTERM"
wait "$main_pid"
status=$?
[ "$status" = 0 ] || fail "the program ended with $status after SIGTERM"

# Every file is in exactly one form, and nothing half-written is left.
encrypted=0
while IFS= read -r name; do
  plain=$item/$name
  if [ -e "$plain.dfc" ]; then
    [ -e "$plain" ] && fail "$name is there both plain and encrypted"
    encrypted=$((encrypted + 1))
  else
    cmp -s "$plain" "$ref/$name" || fail "$name is neither encrypted nor its plain self"
  fi
done < <(cd "$ref" && find . -type f | sed 's|^\./||')
total=$(cd "$ref" && find . -type f | wc -l)
# The job ends as a unit: aborted, it takes back what it encrypted.
[ "$encrypted" = 0 ] || fail "$encrypted of $total files stayed encrypted: the job was not aborted"
leftover=$(find "$item" -name '~norvane-*' | wc -l)
[ "$leftover" = 0 ] || fail "$leftover temp files were left in the folder"

# The saved list loads, and the folder encrypts and decrypts from it.
"$cli" encryptor list | grep -q "$item" || fail "the list lost the folder"
"$cli" encryptor encrypt "$item" >/dev/null || fail "encrypt after SIGTERM"
[ -z "$(find "$item" -type f ! -name '*.dfc' -print -quit)" ] || fail "a file stayed plain after encrypting"
printf '%s\n' "$pw" | "$cli" encryptor decrypt "$item" --password-stdin >/dev/null || fail "decrypt after SIGTERM"
diff -r "$item" "$ref" >/dev/null || fail "the folder differs from its reference after decrypting"
echo "PASS"
