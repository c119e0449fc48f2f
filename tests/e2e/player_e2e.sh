#!/usr/bin/env bash
# The player as a user meets it: started with /DEBUG on a small disc image under a virtual X
# display, with the device service writing to the null sink. Keys change the track, Alt+F4 with
# ExitMode 6 leaves the disc playing, the next start takes the playing disc over, and a
# terminate signal while a disc plays ends the player without a question. Last, under a real
# window manager, Alt+F4 on the small player ends the program as on the main window.
#
# usage: player_e2e.sh BIN_DIR
set -euo pipefail

. "$(dirname "$0")/lib.sh"
e2e_init tavr-e2e "$1"
"$bin/tavr-mkdisc" --tracks 4 --seconds 30 --title "E2E Disc" "$work/disc.cue" >/dev/null

write_ini() {
    printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\nTimeInterval=200\nExitMode=%s\nPlayMode=1\n' \
        "$work/disc.cue" "$1" >"$prog/tavr.ini"
}

e2e_start_display

click_play() {
    # The Play button, Control(2), in the row of transport buttons.
    xdotool mousemove --window "$window" 159 184 click 1
}

# --- First run: a new disc plays; keys change the track; Alt+F4 keeps the disc playing.
write_ini 6
"$prog/tavr" /debug >"$work/player1.txt" 2>&1 &
player=$!
wait_for_line "ReadNewDisc: Unknown CD"
window=$(player_window "$player") || fail "no player window"

# A second start while the player runs ends at once.
timeout 10 "$prog/tavr" /DEBUG >/dev/null 2>&1 || fail "second start did not end by itself"
[ "$(log_lines | grep -cxF '*** Started Session, version is v2.10 (960926) ***')" = 1 ] ||
    fail "the second start wrote to the log"

press 3
wait_for_line "RestartPlay: From:  62001 PlayMode:  1"
press Right
wait_for_line "PlayTrack: Track  4"
press shift+Escape   # eject: the tray opens and the disc leaves
wait_for_line "  StatusUpdate: Disc missing, so clear display (EmptyCD)"
click_play          # Play with the tray open closes it; the disc comes back
wait_for_line "ReadNewDisc: Identified CD"
press alt+F4
wait "$player" || fail "the player did not end cleanly"
log_lines | tail -2 | grep -xF "*** Ending session ***" >/dev/null || fail "no end line"

# The service plays on with no player.
pgrep -f "$prog/tavr-cdaudio" >/dev/null || fail "the device service ended with the player"

# --- Second run: the playing disc is taken over; ExitMode 7 stops it.
write_ini 7
"$prog/tavr" /DEBUG >"$work/player2.txt" 2>&1 &
player=$!
wait_for_line "Init: CD Already Playing..."
window=$(player_window "$player") || fail "no player window on the second start"
press alt+F4
wait "$player" || fail "the second player did not end cleanly"

# The whole log, without time stamps, in order.
expected=(
    "*** Started Session, version is v2.10 (960926) ***"
    "Init: Opened device, error code  0"
    "ReadNewDisc: Unknown CD"
    "CDControl:  5"
    "CDControl:  0"
    "CDControl:  2"
    "Starting Exit routine"
    "*** Ending session ***"
    "*** Started Session, version is v2.10 (960926) ***"
    "Init: Opened device, error code  0"
    "Init: CD Already Playing..."
    "ReadNewDisc: Identified CD"
    "  ReadNewDisc: CD playing; using this position, track  1"
    "Starting Exit routine"
    "*** Ending session ***"
)
mapfile -t actual < <(log_lines)
i=0
for line in "${actual[@]}"; do
    [ $i -lt ${#expected[@]} ] && [ "$line" = "${expected[$i]}" ] && i=$((i + 1))
done
[ $i -eq ${#expected[@]} ] || fail "log line missing or out of order: \"${expected[$i]}\""

# The disc's record was written back: one disc in the database, record 1 reserved.
[ "$(stat -c %s "$prog/TAVR.DAT")" = 7460 ] || fail "TAVR.DAT is $(stat -c %s "$prog/TAVR.DAT") bytes"

# --- Third run: a terminate signal while the disc plays, with neither ExitMode nor ExitWinMode
# set. It is the end of the session: no question, the whole shut-down, the disc stopped.
printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\nTimeInterval=200\nPlayMode=1\n' \
    "$work/disc.cue" >"$prog/tavr.ini"
skip=$(wc -l <"$prog/TAVR.DBG")
"$prog/tavr" /DEBUG >"$work/player3.txt" 2>&1 &
player=$!
wait_for_line "ReadNewDisc: Identified CD"
window=$(player_window "$player") || fail "no player window on the third start"
# A disc that is found starts playing by itself.
wait_for_line "RestartPlay: From:  2001 PlayMode:  1"
kill -TERM "$player"
e2e_wait_for_exit "$player" || fail "the player still runs 10 s after SIGTERM"
wait "$player" || fail "the player did not end cleanly after SIGTERM"
mapfile -t last < <(log_lines | tail -3)
[ "${last[0]}" = "Starting Exit routine" ] || fail "SIGTERM: no exit routine"
[[ "${last[1]}" =~ ^UpdateDisc:\ Rewritten\ CD\ Info,\ played\ +([0-9]+)\ times$ ]] ||
    fail "SIGTERM: no write-back"
played=${BASH_REMATCH[1]}
[ "${last[2]}" = "*** Ending session ***" ] || fail "SIGTERM: no end line"
# The play count the log reports is the one in TAVR.DAT (TrackLengths element 40).
stored=$("$bin/tavrdb" dump "$prog/TAVR.DAT" | grep -v '"DiscLength":0,' |
    sed -n 's/.*"TrackLengths":\[\([^]]*\)\].*/\1/p' | cut -d, -f40)
[ "$stored" = "$played" ] || fail "TAVR.DAT holds play count $stored, the log says $played"
# The disc was stopped, so the service, with no client and nothing to play, ends by itself.
no_service() { ! pgrep -f "$prog/tavr-cdaudio" >/dev/null; }
e2e_wait_until "the disc plays on after SIGTERM" 100 no_service

# --- Fourth run, under a window manager: the small player in use, Alt+F4 on it. The window
# manager asks the window to close; the program ends as a close of the main window ends it.
e2e_start_openbox
printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\nTimeInterval=200\nExitMode=6\n[Windows]\nMiniCDPlayer=1\n' \
    "$work/disc.cue" >"$prog/tavr.ini"
skip=$(wc -l <"$prog/TAVR.DBG")
"$prog/tavr" /DEBUG >"$work/player4.txt" 2>&1 &
player=$!
wait_for_line "ReadNewDisc: Identified CD"
# The main window is minimised: the one window on the screen is the small player.
small=$(player_window "$player") || fail "no small player on the fourth start"
[ "$(xdotool getwindowname "$small")" = Tavrine ] || fail "the visible window is not the small player"
[ "$(xdotool getwindowgeometry "$small" | sed -n 's/.*Geometry: //p')" = 86x40 ] ||
    fail "the visible window is not the small player: $(xdotool getwindowgeometry "$small")"
xdotool windowactivate --sync "$small"
xdotool key alt+F4  # through the server, where the window manager takes it
e2e_wait_for_exit "$player" || fail "the player runs on after Alt+F4 on the small player"
wait "$player" || fail "the player did not end cleanly after Alt+F4 on the small player"
log_lines | grep -xF "Starting Exit routine" >/dev/null || fail "Alt+F4 on the small player: no exit routine"
log_lines | tail -1 | grep -xF "*** Ending session ***" >/dev/null || fail "Alt+F4 on the small player: no end line"
grep -qx 'MiniCDPlayer=1' "$prog/tavr.ini" || fail "the small player's state was not written back"

# --- Fifth run, under the window manager: the Mixer, minimised by it, comes back restored and
# in front with X, and stays open (the lamp says so); X on the Mixer in sight closes it.
printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\nTimeInterval=200\nExitMode=7\n' \
    "$work/disc.cue" >"$prog/tavr.ini"
skip=$(wc -l <"$prog/TAVR.DBG")
"$prog/tavr" /DEBUG >"$work/player5.txt" 2>&1 &
player=$!
wait_for_line "ReadNewDisc: Identified CD"
window=$(player_window "$player") || fail "no player window on the fifth start"
mixer_window() { xdotool search --all --onlyvisible --pid "$player" --name '^Multimedia Mixer$' 2>/dev/null | head -1; }
mixer_shown() { [ -n "$(mixer_window)" ]; }
mixer_gone() { ! mixer_shown; }
# The window on top of all the window manager's windows.
topmost() { xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*, //; s/.*# //'; }
mixer_in_front() { [ "$(topmost)" = "$(printf '0x%x' "$mixer")" ]; }
press x
e2e_wait_until "X did not show the Mixer" 100 mixer_shown
mixer=$(mixer_window)
xdotool windowminimize --sync "$mixer"
e2e_wait_until "the Mixer was not minimised" 100 mixer_gone
xprop -id "$mixer" _NET_WM_STATE | grep _NET_WM_STATE_HIDDEN >/dev/null || fail "the Mixer is not minimised"
press x
e2e_wait_until "X did not bring the minimised Mixer back" 100 mixer_shown
! xprop -id "$mixer" _NET_WM_STATE | grep _NET_WM_STATE_HIDDEN >/dev/null || fail "the Mixer came back minimised"
e2e_wait_until "the Mixer came back behind: $(xprop -root _NET_CLIENT_LIST_STACKING)" 50 mixer_in_front
press x
e2e_wait_until "X did not close the Mixer in sight" 100 mixer_gone
press x
e2e_wait_until "X did not show the Mixer again" 100 mixer_shown
press alt+F4
e2e_wait_for_exit "$player" || fail "the player runs on after Alt+F4 with the Mixer open"
wait "$player" || fail "the fifth player did not end cleanly"

echo "player end-to-end: 1 passed, 0 failed"
