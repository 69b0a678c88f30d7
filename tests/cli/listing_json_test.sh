#!/usr/bin/env bash
# The listings: encryptor list with a header row and ISO 8601 times on a
# terminal, the lines of earlier versions into a pipe, and --json on
# encryptor list and usb list read back by a JSON parser. $1 is the tool.
set -u
. "$(dirname "$0")/cli_test_env.sh"

# Names a JSON writer must escape: a quote, a backslash, a tab, non-ASCII.
folder="$scratch/say \"hi\" \\ tab	é"
mkdir -p "$folder"
echo data > "$folder/in.txt"
echo note > "$scratch/note.txt"
printf 'pw-list-11\n' > "$scratch/pw"
for item in "$folder" "$scratch/note.txt"; do
  timeout 60 "$tool" encryptor add "$item" --password-file "$scratch/pw" >/dev/null 2>&1 || fail "add $item"
done
printf 'pw-list-11\n' | timeout 60 "$tool" encryptor decrypt "$scratch/note.txt" --password-stdin >/dev/null 2>&1 ||
  fail "decrypt note.txt"

python3 - "$tool" "$folder" "$scratch/note.txt" <<'PY' || fail "encryptor list --json"
import datetime, json, subprocess, sys
tool, folder, note = sys.argv[1:]
done = subprocess.run([tool, "encryptor", "list", "--json"], capture_output=True, timeout=60)
assert done.returncode == 0, done
items = json.loads(done.stdout.decode("utf-8"))
assert [item["path"] for item in items] == [folder, note], items
assert [item["id"] for item in items] == [0, 1], items
assert [(item["folder"], item["encrypted"], item["status"]) for item in items] == [
    (True, False, "N/A"), (False, False, "Normal")], items
for item in items:
    added = datetime.datetime.fromisoformat(item["added"])
    assert added.tzinfo is not None, item
    assert abs((datetime.datetime.now(datetime.timezone.utc) - added).total_seconds()) < 300, item
PY

# An empty list is an empty array.
out=$(XDG_DATA_HOME=$scratch/empty timeout 60 "$tool" encryptor list --json) || fail "empty list: exit $?"
[ "$(echo "$out" | python3 -c 'import json, sys; print(json.load(sys.stdin))')" = "[]" ] || fail "empty list: $out"

# Into a pipe: no header, times as before, every line ending in two spaces and the path.
out=$(timeout 60 "$tool" encryptor list) || fail "piped list: exit $?"
[ "$(echo "$out" | wc -l)" -eq 2 ] || fail "piped list: $out"
echo "$out" | grep -Eq "^1  Normal     [0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}  $scratch/note.txt\$" ||
  fail "piped list line: $out"

# On a terminal: a header row, then ISO 8601 local times with their offset.
if command -v script >/dev/null; then
  out=$(timeout 60 script -qec "'$tool' encryptor list" /dev/null </dev/null | tr -d '\r')
  [ "$(echo "$out" | wc -l)" -eq 3 ] || fail "terminal list: $out"
  echo "$out" | head -n 1 | grep -Eq '^ID +STATUS +ADDED +PATH$' || fail "terminal header: $out"
  iso='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}'
  echo "$out" | grep -Eq "^1 +Normal +$iso  $scratch/note.txt\$" || fail "terminal item line: $out"
fi

# usb list --json is an array of volumes with the documented fields, whatever is plugged in.
python3 - "$tool" <<'PY' || fail "usb list --json"
import json, subprocess, sys
done = subprocess.run([sys.argv[1], "usb", "list", "--json"], capture_output=True, timeout=60)
assert done.returncode == 0, done
volumes = json.loads(done.stdout.decode("utf-8"))
assert isinstance(volumes, list), volumes
for volume in volumes:
    assert set(volume) == {"device", "label", "name", "locked"}, volume
    assert volume["locked"] in (True, False, None), volume
PY
exit 0
