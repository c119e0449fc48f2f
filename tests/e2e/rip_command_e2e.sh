#!/usr/bin/env bash
# "Rip to FLAC…" on the real tavr-rip, installed beside the copy of the player as a package
# installs it: the tray menu's entry rips the disc image that plays while it plays on; the
# window ends saying where the files are; each FLAC file decodes and holds the track's samples
# (flac -t checks the MD5 sum of the audio it was given), tagged with the disc's titles.
#
# usage: rip_command_e2e.sh BIN_DIR [DONE.png]
set -euo pipefail

shot=${2:-}
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/tray.sh"
e2e_init tavr-ripcmd "$1"
cp "$bin/tavr-rip" "$prog/"
"$bin/tavr-mkdisc" --tracks 3 --seconds 40 --title "Command Disc" "$work/disc.cue" >/dev/null
printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\nTimeInterval=200\nExitMode=7\nPlayMode=1\n[Windows]\nTrayIcon=1\n' \
    "$work/disc.cue" >"$prog/tavr.ini"
# The command writes into the user's music folder: a home of the test's own.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"

unset DBUS_SESSION_BUS_ADDRESS
e2e_start_display 800x600x24
e2e_start_openbox
tray_start

"$prog/tavr" /debug >"$work/player.txt" 2>&1 &
player=$!
wait_for_count "ReadNewDisc: Unknown CD" 1
tray_find_icon

open_menu
xdotool key Up Up Return
e2e_wait_until "the menu did not close on Rip to FLAC…" 50 menu_closed
wait_for_line "Rip: Start: $work/disc.cue"
done_line() { log_lines | grep '^Rip: Done: \|^Rip: Failed: ' >/dev/null; }
e2e_wait_until "the rip did not end" 900 done_line
line=$(log_lines | grep '^Rip: ' | tail -1)
folder=${line#Rip: Done: }
[ "$folder" != "$line" ] || fail "the rip failed: $line"
case "$folder" in
"$HOME/Music/"*"Command Disc"*) ;;
*) fail "the files are not in the music folder named after the disc: $folder" ;;
esac
[ -n "$shot" ] && import -window root "$shot"

mapfile -t files < <(find "$folder" -name '*.flac' | sort)
[ "${#files[@]}" = 3 ] || fail "${#files[@]} FLAC files in $folder, not 3: $(ls "$folder")"
for file in "${files[@]}"; do
    flac -t -s "$file" || fail "$file does not decode"
    metaflac --show-tag=ALBUM "$file" | grep -xF "ALBUM=Command Disc" >/dev/null ||
        fail "$file has no ALBUM tag: $(metaflac --export-tags-to=- "$file")"
done
[ -z "$(find "$folder" -name '*.part' -o -name '.*.tmp*')" ] || fail "a partial file was left"
# The player played on meanwhile, and still does.
if log_lines | grep "CDControl: Stop" >/dev/null; then fail "the disc stopped during the rip"; fi

end_player

echo "rip command end-to-end: 1 passed, 0 failed"
