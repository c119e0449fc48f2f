#!/usr/bin/env bash
# The notification-area icon on a desktop whose panel takes StatusNotifierItems on the session
# bus instead of an X notification area (most current desktops, and every Wayland one): a
# session bus of the test's own with a StatusNotifierWatcher on it (sni.py, as a panel runs
# one), the player under a virtual X display with openbox and no X notification area, the
# device service on the null sink. The item registers; its properties are read as a panel reads
# them; its tool tip follows the state; its menu is read and clicked over com.canonical.dbusmenu
# as the panel shows it; Activate (a left click) and SecondaryActivate (a middle click) do what
# the clicks on an X notification area do, double clicks included; ContextMenu pops the
# player's own menu up; Full Player stands for the right double-click the panel cannot give.
#
# usage: tray_sni_e2e.sh BIN_DIR [SCREENSHOT.png]
set -euo pipefail

# A session bus of our own: the test never meets a desktop's panel, nor it the test's player.
if [ -z "${TAVR_SNI_E2E_BUS:-}" ]; then
    export TAVR_SNI_E2E_BUS=1
    exec dbus-run-session -- bash "$0" "$@"
fi

shot=${2:-}
. "$(dirname "$0")/lib.sh"
e2e_init tavr-sni "$1"
"$bin/tavr-mkdisc" --tracks 4 --seconds 60 --title "Bus Tray Disc" "$work/disc.cue" >/dev/null
printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\nTimeInterval=200\nExitMode=7\nPlayMode=1\n[Windows]\nTrayIcon=1\n' \
    "$work/disc.cue" >"$prog/tavr.ini"

e2e_start_display 800x600x24
e2e_start_openbox

# The Debian interpreter, which has the D-Bus bindings, whatever python3 comes first in the PATH.
sni() { /usr/bin/python3 "$(dirname "$0")/sni.py" "$@"; }

sni watcher "$work/items.txt" >"$work/watcher.txt" 2>&1 &
e2e_pids+=($!)
watcher_up() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher 2>/dev/null |
        grep -q 'boolean true'
}
e2e_wait_until "the watcher did not come on the bus: $(cat "$work/watcher.txt")" 100 watcher_up

"$prog/tavr" /debug >"$work/player.txt" 2>&1 &
player=$!
wait_for_count "ReadNewDisc: Unknown CD" 1
registered() { [ -s "$work/items.txt" ]; }
e2e_wait_until "no StatusNotifierItem registered with the watcher" 100 registered
item=$(head -1 "$work/items.txt")
log_lines | grep "No notification area" >/dev/null && fail "the player found no notification area"

# What a panel reads to show the item.
check_prop() {
    local got
    got=$(sni get "$item" "$1")
    [ "$got" = "$2" ] || fail "the item's $1 is \"$got\", not \"$2\""
}
check_prop Title Tavrine
check_prop Id Tavrine
check_prop Category ApplicationStatus
check_prop Status Active
check_prop ItemIsMenu 0
# An icon to show: a name from the theme, or pixmaps (ARGB, four bytes a pixel).
icon_name=$(sni get "$item" IconName)
sni get "$item" IconPixmap >"$work/pixmaps.txt"
[ -n "$icon_name" ] || [ -s "$work/pixmaps.txt" ] || fail "the item has no icon"
while read -r size bytes; do
    w=${size%x*} h=${size#*x}
    [ "$bytes" = $((w * h * 4)) ] || fail "a pixmap of $size holds $bytes bytes"
done <"$work/pixmaps.txt"

# The tool tip follows the state; Activate is a left click: it pauses, and a second resumes.
tooltip() { sni tooltip "$item" | sed -n 1p; }
wait_tooltip() {
    for _ in $(seq 100); do
        [ "$(tooltip)" = "$1" ] && return 0
        sleep 0.1
    done
    fail "the tool tip is \"$(tooltip)\", not \"$1\""
}
wait_tooltip Playing
sleep 0.6  # apart from anything that could pair with it as a double click
sni call "$item" Activate
wait_for_count "  CDControl: Pause: Pausing" 1
wait_tooltip Paused
sleep 0.6
sni call "$item" Activate
wait_for_count "  CDControl: Pause: Resuming" 1
wait_tooltip Playing

# Two Activates within the double-click interval are a left double-click: the first pauses,
# the pair goes on to the next track and plays it.
sleep 0.6
skip=$(wc -l <"$prog/TAVR.DBG")
sni call "$item" Activate 2
wait_for_line "  CDControl: Play: Was paused; resuming"
mapfile -t clicks < <(log_lines | grep '^CDControl: ')
[ "${clicks[*]}" = "CDControl:  3 CDControl:  5 CDControl:  2" ] ||
    fail "a left double-click gave: ${clicks[*]}"
wait_tooltip Playing

# The menu as the panel shows it, brought up to date when it opens: the drive's items (Play
# greyed while playing), the sub-menus, the play mode checked, and Full Player.
sni menu "$item" | cut -f2- >"$work/menu.txt"
cat >"$work/menu-expected.txt" <<'MENU'
Eject	True	True	-1
Stop	True	True	-1
Play	False	True	-1
Pause	True	True	0
-	True	True	-1
Open Disc Image…	True	True	-1
-	True	True	-1
Track	True	True	-1
  Previous	True	True	-1
  Next	True	True	-1
  -	True	True	-1
  First	True	True	-1
  Last	True	True	-1
-	True	True	-1
Play Mode	True	True	-1
  Cyclic	True	True	0
  -	True	True	-1
  Single	True	True	0
  All In Order	True	True	1
  All Random	True	True	0
  Selected In Order	True	True	0
  Selected Random	True	True	0
-	True	True	-1
Title Editor	True	True	0
Mixer	True	True	0
Rip to FLAC…	True	True	-1
Full Player	True	True	-1
-	True	True	-1
Exit	True	True	-1
MENU
diff -u "$work/menu-expected.txt" "$work/menu.txt" >"$work/menu.diff" ||
    fail "the menu on the bus (label, enabled, visible, checked): $(cat "$work/menu.diff")"

# Track > Next plays the next track as the menu's item does on X.
skip=$(wc -l <"$prog/TAVR.DBG")
sni click "$item" "Track/Next"
wait_for_line "PlayTrack: Track  3"
log_lines | grep -xF "  CDControl: Next: PlayMode  1" >/dev/null || fail "Next did not go through CDControl 5"

# Mixer opens the mixer window, and shows checked the next time the menu opens.
mixer_shown() { xdotool search --all --onlyvisible --pid "$player" --name '^Multimedia Mixer$' >/dev/null 2>&1; }
mixer_gone() { ! mixer_shown; }
sni click "$item" Mixer
e2e_wait_until "the menu's Mixer opened no mixer" 100 mixer_shown
sni menu "$item" >"$work/menu.txt"
grep -qP '^\d+\tMixer\tTrue\tTrue\t1$' "$work/menu.txt" || fail "Mixer is not checked in the menu"
sni click "$item" Mixer
e2e_wait_until "the menu's Mixer did not close the mixer" 100 mixer_gone

# ContextMenu, which a panel sends for a right click when it does not show the menu itself:
# the player pops its own menu up, as on X.
menus() { xwininfo -root -tree | grep -c '"Tavrine": ("tavr" "Tavrine")  1[0-9][0-9]x2[0-9][0-9]+' || true; }
sleep 0.6
sni call "$item" ContextMenu
popup_shown() { [ "$(menus)" -ge 1 ]; }
e2e_wait_until "ContextMenu popped no menu up" 50 popup_shown
sleep 0.3
[ -n "$shot" ] && import -window root "$shot"
xdotool key Escape
popup_gone() { [ "$(menus)" = 0 ]; }
e2e_wait_until "the popped-up menu did not close on Escape" 50 popup_gone

# Full Player brings the full player back from the small one, as a right double-click does.
small_shown() {
    xdotool search --all --onlyvisible --pid "$player" --name '^Tavrine$' 2>/dev/null |
        while read -r id; do xdotool getwindowgeometry "$id"; done | grep 'Geometry: 86x40' >/dev/null
}
small_gone() { ! small_shown; }
window=$(xdotool search --all --onlyvisible --pid "$player" --name '^Bus Tray Disc$' | head -1)
[ -n "$window" ] || fail "no main window"
press s
e2e_wait_until "S did not show the small player" 100 small_shown
sni click "$item" "Full Player"
e2e_wait_until "Full Player did not bring the full player back" 100 small_gone

# Open Disc Image… opens the file dialog; the image chosen there plays.
"$bin/tavr-mkdisc" --tracks 2 --seconds 40 --title "Menu Disc" "$work/menu.cue" >/dev/null
sni click "$item" "Open Disc Image…"
wait_for_open_dialog "the menu's Open Disc Image… opened no file dialog"
choose_in_open_dialog "$work/menu.cue"
wait_for_line "Media: Open: $work/menu.cue"
wait_for_line "  ReadNewDisc: CD Tracks:  2"

# Two SecondaryActivates within the double-click interval are a middle double-click: the first
# goes to the previous track, the pair ejects.
sleep 0.6
skip=$(wc -l <"$prog/TAVR.DBG")
sni call "$item" SecondaryActivate 2
expect_previous_then_eject

end_player

echo "tray on the session bus end-to-end: 1 passed, 0 failed"
