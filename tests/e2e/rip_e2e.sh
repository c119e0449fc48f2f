#!/usr/bin/env bash
# "Rip to FLAC…" as a user meets it: the player under a virtual X display with openbox and a
# notification area (trayer), the device service on the null sink, and a stand-in of tavr-rip
# (tavr-rip-standin, which speaks the command's progress lines) installed beside the copy of the
# player, where the player looks for the command. The tray menu's entry opens the rip window on
# the disc that plays; the player answers and plays on while the rip runs; a second request
# opens no second rip; closing the window asks, and Yes cancels the rip, whose partial file goes;
# a new rip runs to its end and leaves its files; Exit while a rip runs asks, and Yes cancels it.
#
# usage: rip_e2e.sh BIN_DIR [RUNNING.png [DONE.png]]
set -euo pipefail

shot_running=${2:-}
shot_done=${3:-}
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/tray.sh"
e2e_init tavr-rip "$1"
cp "$bin/tavr-rip-standin" "$prog/tavr-rip"
"$bin/tavr-mkdisc" --tracks 4 --seconds 60 --title "Rip Disc" "$work/disc.cue" >/dev/null
printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\nTimeInterval=200\nExitMode=7\nPlayMode=1\n[Windows]\nTrayIcon=1\n' \
    "$work/disc.cue" >"$prog/tavr.ini"
folder="$work/Stand-In - disc"
# The stand-in holds from half the disc on while this file exists.
export STANDIN_HOLD=$work/hold STANDIN_STEP_MS=100

unset DBUS_SESSION_BUS_ADDRESS
e2e_start_display 800x600x24
e2e_start_openbox
tray_start
# The tray menu's last entry but Exit, from the keyboard: Up from the top wraps to Exit.
rip_from_menu() {
    open_menu
    xdotool key Up Up Return
    e2e_wait_until "the menu did not close on Rip to FLAC…" 50 menu_closed
}
rip_windows() { xdotool search --all --onlyvisible --name '^Rip to FLAC' 2>/dev/null || true; }
rip_window_shown() { [ -n "$(rip_windows)" ]; }
rip_window_gone() { [ -z "$(rip_windows)" ]; }
standin_runs() { pgrep -f "^$prog/tavr-rip " >/dev/null; }
standin_ended() { ! standin_runs; }
partial_files() { find "$folder" -name '*.part' 2>/dev/null | wc -l; }

touch "$work/hold"
"$prog/tavr" /debug >"$work/player.txt" 2>&1 &
player=$!
wait_for_count "ReadNewDisc: Unknown CD" 1
tray_find_icon

# The entry runs the command beside the player on the disc that plays; the window shows it
# until half the disc, where the stand-in holds.
rip_from_menu
wait_for_line "Rip: Start: $work/disc.cue"
e2e_wait_until "the rip window did not show" 100 rip_window_shown
e2e_wait_until "the stand-in did not run" 100 standin_runs
one_partial() { [ "$(partial_files)" = 1 ]; }
e2e_wait_until "the stand-in keeps no partial file while it holds" 100 one_partial
sleep 1  # the progress lines up to the hold are shown
[ -n "$shot_running" ] && import -window root "$shot_running"

# The player is no frozen window and plays on: a click on the icon pauses the disc and a second
# resumes it, while the rip runs.
sleep 0.6
xdotool mousemove "$ix" "$iy" click 1
wait_for_count "  CDControl: Pause: Pausing" 1
sleep 0.6
xdotool mousemove "$ix" "$iy" click 1
wait_for_count "  CDControl: Pause: Resuming" 1
standin_runs || fail "the rip ended while it was held"

# A second request brings the one window: no second rip.
rip_from_menu
sleep 1
[ "$(count_line "Rip: Start: $work/disc.cue")" = 1 ] || fail "a second request started a second rip"
[ "$(rip_windows | wc -l)" = 1 ] || fail "a second request opened a second window"

# Closing the window while the rip runs asks; Yes cancels: the command ends, its partial file
# goes.
window_id=$(rip_windows | head -1)
xdotool windowactivate --sync "$window_id" 2>/dev/null || true
xdotool key --window "$window_id" Escape
question() { xdotool search --onlyvisible --name '^Rip to FLAC$' >/dev/null 2>&1; }
e2e_wait_until "closing a running rip asked nothing" 100 question
xdotool key y
wait_for_line "Rip: Cancelled"
e2e_wait_until "the cancelled command did not end" 100 standin_ended
[ "$(partial_files)" = 0 ] || fail "a partial file was left after Cancel"
e2e_wait_until "the rip window stayed open" 100 rip_window_gone

# A new rip runs to its end and says where the files are.
rm -f "$work/hold"
rip_from_menu
wait_for_count "Rip: Start: $work/disc.cue" 2
wait_for_line "Rip: Done: $folder"
for track in 01 02 03; do
    [ -f "$folder/$track.flac" ] || fail "no $track.flac in $folder"
done
[ "$(partial_files)" = 0 ] || fail "a partial file was left after the rip"
sleep 0.5
[ -n "$shot_done" ] && import -window root "$shot_done"

# Exit while a rip runs asks first: No keeps both, Yes ends the player and cancels the rip,
# whose partial file goes.
window_id=$(rip_windows | head -1)
# The rip has ended: the window closes unasked (and the key's release finds it gone). On a
# loaded machine the window manager may not have given it the focus yet: the key goes only
# to the rip window, never to the player behind it.
escape_ended_rip() {
    rip_window_gone && return 0
    xdotool windowactivate --sync "$window_id" 2>/dev/null || true
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$window_id" ] && xdotool key Escape
    sleep 0.5
    rip_window_gone
}
e2e_wait_until "the ended rip's window did not close" 20 escape_ended_rip
touch "$work/hold"
rip_from_menu
wait_for_count "Rip: Start: $work/disc.cue" 3
e2e_wait_until "the window did not show again for the third rip" 100 rip_window_shown
e2e_wait_until "the third rip did not hold" 100 one_partial
exit_from_menu() {
    open_menu
    xdotool key Up Return
}
exit_from_menu
e2e_wait_until "Exit during a rip asked nothing" 100 question
xdotool key n
sleep 1
kill -0 "$player" 2>/dev/null || fail "the player ended although No was the answer"
standin_runs || fail "the rip ended although No was the answer"
exit_from_menu
e2e_wait_until "Exit during a rip asked nothing the second time" 100 question
xdotool key y
wait "$player" || fail "the player did not end cleanly"
player=""
standin_ended || fail "the rip outlived the player"
[ "$(partial_files)" = 0 ] || fail "the player's end left a partial file"
log_lines | tail -1 | grep -xF "*** Ending session ***" >/dev/null || fail "no end line"

echo "rip end-to-end: 1 passed, 0 failed"
