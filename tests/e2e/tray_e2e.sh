#!/usr/bin/env bash
# The notification-area icon as a user meets it: the player under a virtual X display with a
# notification area (trayer), the device service on the null sink. The icon appears; a left
# click on it pauses and a second resumes; its pop-up menu's Track > Next plays track 2, and its
# Open Disc Image… plays the image chosen in the file dialog; the
# tool tip that shows when the pointer rests on the icon says what the player does. The tool
# tip is read as a user reads it: its pixels are compared with those of a tool tip that Qt
# shows with the expected words (tooltip_reference), on the same display in the same font.
#
# usage: tray_e2e.sh BIN_DIR [SCREENSHOT.png]
set -euo pipefail

shot=${2:-}
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/tray.sh"
e2e_init tavr-tray "$1"
"$bin/tavr-mkdisc" --tracks 4 --seconds 60 --title "Tray Disc" "$work/disc.cue" >/dev/null
printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\nTimeInterval=200\nExitMode=7\nPlayMode=1\n[Windows]\nTrayIcon=1\n' \
    "$work/disc.cue" >"$prog/tavr.ini"

unset DBUS_SESSION_BUS_ADDRESS
e2e_start_display 800x600x24

tray_start

# The window of a visible tool tip of a program, by the first word of its window class.
tooltip_window() {
    local id
    for id in $(xwininfo -root -tree | awk -v class="(\"$1\"" 'index($0, class) {print $1}'); do
        xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep _NET_WM_WINDOW_TYPE_TOOLTIP >/dev/null ||
            continue
        xwininfo -id "$id" 2>/dev/null | grep "Map State: IsViewable" >/dev/null && echo "$id" && return 0
    done
    return 1
}

# The expected tool tips, as Qt draws them: TEXT into $work/tip-TEXT.png.
reference_tip() {
    local id=""
    "$bin/tooltip_reference" "$1" >"$work/reference.txt" 2>&1 &
    reference=$!
    e2e_pids+=($!)
    for _ in $(seq 100); do
        id=$(tooltip_window tooltip_reference || true)
        [ -n "$id" ] && break
        sleep 0.1
    done
    [ -n "$id" ] || fail "the reference tool tip \"$1\" did not show"
    sleep 0.5  # drawn
    import -window "$id" "$work/tip-$1.png"
    kill "$reference"
    wait "$reference" 2>/dev/null || true
    reference=""
}

# The pointer rests on the icon: the tool tip that comes must be the reference's of TEXT.
check_tooltip() {
    local id="" diff=""
    for _ in 1 2 3; do
        # Away first, so that the tool tip shows anew with the text of now.
        xdotool mousemove 10 300
        for _ in $(seq 50); do
            tooltip_window tavr >/dev/null || break
            sleep 0.1
        done
        # A hand comes to rest on the icon: the tool tip waits for a move within it.
        xdotool mousemove $((ix - 1)) "$iy"
        sleep 0.2
        xdotool mousemove "$ix" "$iy"
        id=""
        for _ in $(seq 100); do
            id=$(tooltip_window tavr || true)
            [ -n "$id" ] && break
            sleep 0.1
        done
        [ -n "$id" ] || fail "no tool tip on the icon (expected \"$1\")"
        # A tool tip may fade in: it is read until it matches, for a while.
        for _ in $(seq 5); do
            import -window "$id" "$work/tip-shown.png" 2>/dev/null || true
            diff=$(compare -metric AE "$work/tip-shown.png" "$work/tip-$1.png" null: 2>&1 || true)
            [ "$diff" = 0 ] && return 0
            sleep 0.2
        done
    done
    fail "the tool tip is not \"$1\" ($diff pixels differ; $(identify -format '%wx%h' \
        "$work/tip-shown.png") against $(identify -format '%wx%h' "$work/tip-$1.png"))"
}

reference_tip Playing
reference_tip Paused
cmp -s "$work/tip-Playing.png" "$work/tip-Paused.png" && fail "the two reference tool tips are alike"

"$prog/tavr" /debug >"$work/player.txt" 2>&1 &
player=$!
wait_for_count "ReadNewDisc: Unknown CD" 1
tray_find_icon
log_lines | grep "No notification area" >/dev/null && fail "the player found no notification area"

check_tooltip Playing

# A left click pauses; a second resumes. The tool tip follows.
sleep 0.6  # apart from anything that could pair with the click as a double-click
xdotool mousemove "$ix" "$iy" click 1
wait_for_count "  CDControl: Pause: Pausing" 1
wait_for_count "CDEnded: Command: 'pause' Code: 4" 1  # the state shown after the pause
check_tooltip Paused
sleep 0.6
xdotool mousemove "$ix" "$iy" click 1
wait_for_count "  CDControl: Pause: Resuming" 1
check_tooltip Playing

# A right click opens the menu once no second click made it a double-click.
sleep 0.6
xdotool mousemove "$ix" "$iy" click 3
menu=""
for _ in $(seq 50); do
    menu=$(xwininfo -root -tree | grep '"Tavrine": ("tavr" "Tavrine")  1[0-9][0-9]x2[0-9][0-9]+' |
        head -1 || true)
    [ -n "$menu" ] && break
    sleep 0.1
done
[ -n "$menu" ] || fail "no pop-up menu"
[ -n "$shot" ] && import -window root "$shot"
# Track > Next from the keyboard: Eject, Stop, Pause (Play is not offered while playing), Open
# Disc Image…, Track.
xdotool key Down Down Down Down Down Right Down Return
wait_for_count "PlayTrack: Track  2" 1
log_lines | grep -xF "  CDControl: Next: PlayMode  1" >/dev/null || fail "Next did not go through CDControl 5"

# Open Disc Image… opens the file dialog; the image chosen there plays.
"$bin/tavr-mkdisc" --tracks 2 --seconds 40 --title "Menu Disc" "$work/menu.cue" >/dev/null
sleep 0.6
xdotool mousemove "$ix" "$iy" click 3
for _ in $(seq 50); do
    xwininfo -root -tree | grep '"Tavrine": ("tavr" "Tavrine")  1[0-9][0-9]x2[0-9][0-9]+' >/dev/null && break
    sleep 0.1
done
xdotool key Down Down Down Down Return
wait_for_open_dialog "the menu's Open Disc Image… opened no file dialog"
choose_in_open_dialog "$work/menu.cue"
wait_for_line "Media: Open: $work/menu.cue"
wait_for_line "  ReadNewDisc: CD Tracks:  2"

# A right double-click with the small player in use brings the full player back, and opens no
# menu. S on the main window switches to the small one first.
small_shown() {
    xdotool search --all --onlyvisible --pid "$player" --name '^Tavrine$' 2>/dev/null |
        while read -r id; do xdotool getwindowgeometry "$id"; done | grep 'Geometry: 86x40' >/dev/null
}
small_gone() { ! small_shown; }
menus() { xwininfo -root -tree | grep -c '"Tavrine": ("tavr" "Tavrine")  1[0-9][0-9]x2[0-9][0-9]+' || true; }
window=$(xdotool search --all --onlyvisible --pid "$player" --name '^Menu Disc$' | head -1)
[ -n "$window" ] || fail "no main window"
press s
e2e_wait_until "S did not show the small player" 100 small_shown
sleep 0.6
xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 80 3
e2e_wait_until "a right double-click did not bring the full player back" 100 small_gone
sleep 1  # longer than the double-click interval: a menu of the first press would be open
[ "$(menus)" = 0 ] || fail "a right double-click opened the menu"

# A middle double-click: the press goes to the previous track, the double-click ejects.
sleep 0.6
skip=$(wc -l <"$prog/TAVR.DBG")
xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 80 2
expect_previous_then_eject

end_player

echo "tray end-to-end: 1 passed, 0 failed"
