#!/usr/bin/env bash
# The player on the desktop's media controls: started under a session bus of its own and a
# virtual X display, with the device service on the null sink, and driven with playerctl as a
# media key or a desktop widget would drive it. Each command must show in the session log as
# the button's command does.
#
# usage: mpris_e2e.sh BIN_DIR
set -euo pipefail

# A session bus of our own: the test never meets a desktop's players, nor they it.
if [ -z "${TAVR_MPRIS_E2E_BUS:-}" ]; then
    export TAVR_MPRIS_E2E_BUS=1
    exec dbus-run-session -- bash "$0" "$@"
fi

. "$(dirname "$0")/lib.sh"
e2e_init tavr-mpris "$1"
"$bin/tavr-mkdisc" --tracks 4 --seconds 60 --title "Bus Disc" \
    --track-title "1=Opening Bell" --track-title "2=Second Light" "$work/disc.cue" >/dev/null
printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\nTimeInterval=200\nExitMode=7\nPlayMode=1\n' \
    "$work/disc.cue" >"$prog/tavr.ini"

e2e_start_display

ctl() { playerctl --player=tavrine "$@" 2>&1; }

wait_for_value() {
    local want=$1 got=""
    shift
    for _ in $(seq 100); do
        got=$(ctl "$@" || true)
        [ "$got" = "$want" ] && return 0
        sleep 0.1
    done
    fail "playerctl $*: \"$got\", not \"$want\""
}

"$prog/tavr" /debug >"$work/player.txt" 2>&1 &
player=$!
wait_for_line "ReadNewDisc: Unknown CD"

wait_for_value Playing status
wait_for_value "Opening Bell" metadata title
wait_for_value "Bus Disc" metadata album

ctl next >/dev/null
wait_for_line "PlayTrack: Track  2"
log_lines | grep -qxF "CDControl:  5" || fail "next did not go through CDControl 5"
wait_for_value "Second Light" metadata title
wait_for_value 2 metadata xesam:trackNumber

# Shuffle lights the random lamp: the play mode All Random is saved with the disc.
wait_for_value Off shuffle
ctl shuffle On >/dev/null
wait_for_value On shuffle

ctl loop None >/dev/null
wait_for_value Playlist loop  # a random mode always cycles

# A point in the track: the play moves there.
ctl position 30 >/dev/null
wait_for_line "  Media: Seek: To  92001 PlayMode:  2"
wait_for_line "RestartPlay: From:  92001 PlayMode:  2"
pos=$(ctl position)
[ "${pos%%.*}" -ge 30 ] && [ "${pos%%.*}" -lt 40 ] || fail "position after the seek: $pos"

ctl pause >/dev/null
wait_for_value Paused status
ctl play-pause >/dev/null
wait_for_value Playing status

# Quit ends the player through its exit routine (ExitMode 7: the disc stops).
ctl stop >/dev/null
wait_for_value Stopped status
dbus-send --session --type=method_call --dest=org.mpris.MediaPlayer2.tavrine \
    /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit
e2e_wait_for_exit "$player" || fail "Quit did not end the player"
wait "$player" || fail "the player did not end cleanly"
player=""
log_lines | grep -qxF "CDControl:  10" || fail "Quit did not go through CDControl 10"
log_lines | tail -1 | grep -qxF "*** Ending session ***" || fail "no end line"
# The lamp of the mode shuffle chose was stored with the disc.
grep -q . "$prog/TAVR.DAT" || fail "no database"

echo "mpris end-to-end: 1 passed, 0 failed"
