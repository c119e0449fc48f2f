#!/usr/bin/env bash
# The player as a user meets it: started with /DEBUG on a small disc image under a virtual X
# display, with the device service writing to the null sink. Keys change the track, Alt+F4 with
# ExitMode 6 leaves the disc playing, the next start takes the playing disc over, and a
# terminate signal while a disc plays ends the player without a question. Last, under a real
# window manager, Alt+F4 on the small player ends the program as on the main window.
#
# usage: player_e2e.sh BIN_DIR
set -euo pipefail

bin=$1
work=$(mktemp -d /tmp/tavr-e2e-XXXXXX)
prog=$work/prog
xvfb_pid=""
wm_pid=""

cleanup() {
    pkill -f "$prog/tavr" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    sleep 0.3
    rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "--- TAVR.DBG"
    cat "$prog/TAVR.DBG" 2>/dev/null || true
    echo "--- player output"
    cat "$work"/player*.txt 2>/dev/null || true
    exit 1
}

# The program directory is where the executable lies, so the programs are copied, not linked.
mkdir -p "$prog" "$work/run"
chmod 700 "$work/run"
cp "$bin/tavr" "$bin/tavr-cdaudio" "$prog/"
"$bin/tavr-mkdisc" --tracks 4 --seconds 30 --title "E2E Disc" "$work/disc.cue" >/dev/null

write_ini() {
    printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\nTimeInterval=200\nExitMode=%s\nPlayMode=1\n' \
        "$work/disc.cue" "$1" >"$prog/tavr.ini"
}

export XDG_RUNTIME_DIR=$work/run
export TAVR_CDAUDIO_SINK=null
export TAVR_CDAUDIO_IDLE_MS=3000
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

# A display of our own.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.txt" 2>&1 &
xvfb_pid=$!
display=""
for _ in $(seq 50); do
    read -r -t 0.2 display <&3 || true
    [ -n "$display" ] && break
done
[ -n "$display" ] || fail "Xvfb did not start"
export DISPLAY=:$display

# The log without time stamps, from line $skip on: the runs share one log.
skip=0
log_lines() { tail -n "+$((skip + 1))" "$prog/TAVR.DBG" | cut -c23- | tr -d '\r'; }

wait_for_line() {
    local line=$1
    for _ in $(seq 100); do
        log_lines 2>/dev/null | grep -qxF -- "$line" && return 0
        sleep 0.1
    done
    fail "no log line \"$line\""
}

player_window() {
    local pid=$1 w=""
    for _ in $(seq 100); do
        w=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1 || true)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.1
    done
    return 1
}

press() {
    # Without a window manager the focus does not stay put: give it back before each key.
    xdotool windowfocus --sync "$window" && xdotool key "$1"
}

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
log_lines | tail -2 | grep -qxF "*** Ending session ***" || fail "no end line"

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
for _ in $(seq 100); do
    kill -0 "$player" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$player" 2>/dev/null && fail "the player still runs 10 s after SIGTERM"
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
for _ in $(seq 100); do
    pgrep -f "$prog/tavr-cdaudio" >/dev/null || break
    sleep 0.1
done
pgrep -f "$prog/tavr-cdaudio" >/dev/null && fail "the disc plays on after SIGTERM"

# --- Fourth run, under a window manager: the small player in use, Alt+F4 on it. The window
# manager asks the window to close; the program ends as a close of the main window ends it.
openbox --sm-disable >"$work/openbox.txt" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || fail "openbox did not start"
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
for _ in $(seq 100); do
    kill -0 "$player" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$player" 2>/dev/null && fail "the player runs on after Alt+F4 on the small player"
wait "$player" || fail "the player did not end cleanly after Alt+F4 on the small player"
log_lines | grep -qxF "Starting Exit routine" || fail "Alt+F4 on the small player: no exit routine"
log_lines | tail -1 | grep -qxF "*** Ending session ***" || fail "Alt+F4 on the small player: no end line"
grep -qx 'MiniCDPlayer=1' "$prog/tavr.ini" || fail "the small player's state was not written back"

echo "player end-to-end: 1 passed, 0 failed"
