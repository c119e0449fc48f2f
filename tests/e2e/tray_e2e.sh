#!/usr/bin/env bash
# The notification-area icon as a user meets it: the player under a virtual X display with a
# notification area (trayer), the device service on the null sink. The icon appears; a left
# click on it pauses and a second resumes; its pop-up menu's Track > Next plays track 2.
#
# usage: tray_e2e.sh BIN_DIR [SCREENSHOT.png]
set -euo pipefail

shot=${2:-}
. "$(dirname "$0")/lib.sh"
e2e_init tavr-tray "$1"
"$bin/tavr-mkdisc" --tracks 4 --seconds 60 --title "Tray Disc" "$work/disc.cue" >/dev/null
printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\nTimeInterval=200\nExitMode=7\nPlayMode=1\n[Windows]\nTrayIcon=1\n' \
    "$work/disc.cue" >"$prog/tavr.ini"

unset DBUS_SESSION_BUS_ADDRESS
e2e_start_display 800x600x24

trayer --edge bottom --align right --widthtype pixel --width 120 --height 32 \
    --SetDockType false >"$work/trayer.txt" 2>&1 &
e2e_pids+=($!)
for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -q '("panel" "trayer")' && break
    sleep 0.1
done

# The icon: the player's window inside the notification area, as "X Y" of its middle.
icon_middle() {
    xwininfo -root -tree | awk '/\("panel" "trayer"\)/ {p = 1} p && /"Tavrine"/ {print; exit}' |
        sed -n 's/.* \([0-9]*\)x\([0-9]*\)+[-0-9]*+[-0-9]*  +\([0-9]*\)+\([0-9]*\)$/\1 \2 \3 \4/p' |
        awk '{print int($3 + $1 / 2), int($4 + $2 / 2)}'
}

"$prog/tavr" /debug >"$work/player.txt" 2>&1 &
player=$!
wait_for_count "ReadNewDisc: Unknown CD" 1
icon=""
for _ in $(seq 100); do
    icon=$(icon_middle || true)
    [ -n "$icon" ] && break
    sleep 0.1
done
[ -n "$icon" ] || fail "no icon in the notification area"
read -r ix iy <<<"$icon"
log_lines | grep -q "No notification area" && fail "the player found no notification area"

# A left click pauses; a second resumes.
sleep 0.6  # apart from anything that could pair with the click as a double-click
xdotool mousemove "$ix" "$iy" click 1
wait_for_count "  CDControl: Pause: Pausing" 1
sleep 0.6
xdotool mousemove "$ix" "$iy" click 1
wait_for_count "  CDControl: Pause: Resuming" 1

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
# Track > Next from the keyboard: Eject, Stop, Pause (Play is not offered while playing), Track.
xdotool key Down Down Down Down Right Down Return
wait_for_count "PlayTrack: Track  2" 1
log_lines | grep -qxF "  CDControl: Next: PlayMode  1" || fail "Next did not go through CDControl 5"

kill "$player"
wait "$player" || fail "the player did not end cleanly"
player=""
log_lines | tail -1 | grep -qxF "*** Ending session ***" || fail "no end line"

echo "tray end-to-end: 1 passed, 0 failed"
