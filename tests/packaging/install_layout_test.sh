#!/usr/bin/env bash
# Installs the build into a scratch folder and checks that every file lies
# where the desktop and the programs look for it.
# Usage: install_layout_test.sh CMAKE BUILD_DIR [SKIN_TESTS]
#   SKIN_TESTS is given when the build has the windowed program: the skin test
#   executable, copied into the installed bin folder and run there, so the
#   program's own look-up must find the installed skin.
set -euo pipefail
cmake=$1
build=$2
skin_tests=${3:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$scratch "$cmake" --install "$build" --prefix /usr >/dev/null
root=$scratch/usr

"$root/bin/norvane-cli" --help >/dev/null || fail "the installed norvane-cli does not run"
[ -f "$root/share/doc/norvane/copyright" ] || fail "no copyright file in share/doc/norvane"
gzip -t "$root/share/doc/norvane/changelog.gz" || fail "share/doc/norvane/changelog.gz is no gzip file"

# A manual page for the tool and for each of its commands, as its help lists
# them; each renders without a warning.
man1=$root/share/man/man1
commands=$("$root/bin/norvane-cli" --help | sed -n '/^Subcommands:/,$p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || fail "no commands found in norvane-cli --help"
pages=(norvane-cli)
for command in $commands; do pages+=("norvane-cli-$command"); done
[ -n "$skin_tests" ] && pages+=(norvane)
for page in "${pages[@]}"; do
  file=$man1/$page.1.gz
  [ -f "$file" ] || fail "no manual page $page.1.gz in share/man/man1"
  text=$(MANPAGER=cat MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>"$scratch/man.err") ||
    fail "man -l $page: exit status $?"
  [ ! -s "$scratch/man.err" ] || fail "man -l $page: $(cat "$scratch/man.err")"
  [[ $text == *NAME*"$page"*SYNOPSIS*DESCRIPTION* ]] || fail "man -l $page renders: $text"
done
[ "$(ls "$man1" | wc -l)" -eq ${#pages[@]} ] || fail "unexpected manual pages: $(ls "$man1")"

# The bash completion loads and completes commands, options and paths.
completion=$root/share/bash-completion/completions/norvane-cli
[ -f "$completion" ] || fail "no bash completion in share/bash-completion/completions"
complete_words() {
  # shellcheck disable=SC1090
  (cd "$scratch" && bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _norvane_cli
    printf "%s\n" "${COMPREPLY[@]}"' - "$completion" norvane-cli "$@")
}
bash -c ". '$completion' && complete -p norvane-cli" >/dev/null || fail "the completion registers nothing"
[ "$(complete_words encr)" = encryptor ] || fail "completing a command: $(complete_words encr)"
[ "$(complete_words encryptor a)" = add ] || fail "completing a command of a group: $(complete_words encryptor a)"
[ "$(complete_words -q usb lock --password-f)" = --password-file ] || fail "completing an option"
mkdir "$scratch/folder-to-complete"
[ "$(complete_words recover --dest folder-to)" = folder-to-complete ] || fail "completing a folder"

if [ -z "$skin_tests" ]; then
  [ ! -e "$root/bin/norvane" ] || fail "a norvane was installed that this build does not make"
  exit 0
fi

[ -x "$root/bin/norvane" ] || fail "norvane is not installed in bin"
[ ! -e "$root/bin/Skin" ] || fail "the skin was installed beside the program instead of the data folder"
diff -r "$build/bin/Skin" "$root/share/norvane/Skin" || fail "the installed skin differs from the one the build drew"
cp "$skin_tests" "$root/bin/"
QT_QPA_PLATFORM=offscreen "$root/bin/$(basename "$skin_tests")" \
  --gtest_filter=SkinFolder.DefaultFolderHoldsEveryImage --gtest_brief=1 ||
  fail "a program in the installed bin folder does not find the installed skin"

desktop=$root/share/applications/norvane.desktop
[ -f "$desktop" ] || fail "no norvane.desktop in share/applications"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "norvane.desktop does not validate"
fi
command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$root/bin/$command" ] || fail "Exec=$command names no installed program"

# Every icon of the entry's name is a PNG as large as its hicolor folder says.
icon=$(sed -n 's/^Icon=//p' "$desktop")
for png in "$root"/share/icons/hicolor/*/apps/"$icon".png; do
  [ -f "$png" ] || fail "no icon named $icon in the hicolor theme"
  folder=$(basename "$(dirname "$(dirname "$png")")")
  size=$(python3 -c 'import struct, sys
header = open(sys.argv[1], "rb").read(24)
print("%dx%d" % struct.unpack(">II", header[16:24]))' "$png")
  [ "$size" = "$folder" ] || fail "the icon in hicolor/$folder is $size"
done

# The file managers' menus: three entries each, running the installed tool
# with the page's word. desktop-file-validate knows neither Dolphin's service
# type nor Nemo's action files, so their keys are checked here.
[ -x "$root/bin/norvane-cli" ] || fail "the menus' norvane-cli is not installed"
pages=(shredder encryptor backup)
labels=("Shred with Norvane" "Encrypt with Norvane" "Back up with Norvane")
servicemenu=$root/share/kio/servicemenus/norvane.desktop
[ -f "$servicemenu" ] || fail "no Dolphin service menu in share/kio/servicemenus"
python3 - "$servicemenu" <<'PY' || fail "the Dolphin service menu is not what Dolphin reads"
import configparser, sys
entry = configparser.ConfigParser(interpolation=None, delimiters=("=",))
entry.optionxform = str
entry.read(sys.argv[1])
main = entry["Desktop Entry"]
assert main["Type"] == "Service" and main["MimeType"] == "all/all;", dict(main)
assert main["X-KDE-ServiceTypes"] == "KonqPopupMenu/Plugin", dict(main)
actions = [a for a in main["Actions"].split(";") if a]
got = [(entry["Desktop Action " + a]["Name"], entry["Desktop Action " + a]["Exec"]) for a in actions]
assert got == [("Shred with Norvane", "norvane-cli open shredder %F"),
               ("Encrypt with Norvane", "norvane-cli open encryptor %F"),
               ("Back up with Norvane", "norvane-cli open backup %F")], got
PY
for i in 0 1 2; do
  found=
  for action in "$root"/share/nemo/actions/*.nemo_action; do
    grep -qx "Name=${labels[$i]}" "$action" || continue
    found=$action
    for line in "[Nemo Action]" "Exec=norvane-cli open ${pages[$i]} %F" "Selection=notnone" "Extensions=any;"; do
      grep -qxF "$line" "$action" || fail "$(basename "$action") lacks $line"
    done
  done
  [ -n "$found" ] || fail "no Nemo action '${labels[$i]}' in share/nemo/actions"

  # The Nautilus script passes every selected path, spaces and all, as one
  # argument each to a stand-in norvane-cli.
  script=$root/share/norvane/nautilus-scripts/${labels[$i]}
  [ -x "$script" ] || fail "no Nautilus script '${labels[$i]}'"
  mkdir -p "$scratch/fake"
  printf '#!/bin/sh\nprintf "%%s\\n" "$@"\n' >"$scratch/fake/norvane-cli"
  chmod +x "$scratch/fake/norvane-cli"
  got=$(PATH=$scratch/fake:$PATH NAUTILUS_SCRIPT_SELECTED_FILE_PATHS=$'/a b/c*\n/d\n' "$script")
  [ "$got" = "$(printf 'open\n%s\n--\n/a b/c*\n/d' "${pages[$i]}")" ] || fail "'${labels[$i]}' ran: $got"
done
