#!/usr/bin/env bash
# The player over a device service that stops answering for a while: in the middle of a track
# the service is stopped (SIGSTOP) for longer than the player's client waits for a reply, then
# continued. The player reconnects, goes on to the next track when the current one ends, shows
# no message box and still answers keys.
#
# usage: service_stall_e2e.sh BIN_DIR
set -euo pipefail

. "$(dirname "$0")/lib.sh"
e2e_init tavr-stall "$1"
# Tracks long enough that the stop falls inside the first. All Random plays one track at a
# time, so the end of each track is a Done the player must receive to go on.
"$bin/tavr-mkdisc" --tracks 3 --seconds 25 --title "Stall Disc" "$work/disc.cue" >/dev/null
printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\nTimeInterval=200\nExitMode=7\nPlayMode=2\n' \
    "$work/disc.cue" >"$prog/tavr.ini"
e2e_start_display

tracks_played() { log_lines | grep -cE '^PlayTrack: Track +[1-3]$' || true; }
more_tracks_than() { [ "$(tracks_played)" -gt "$1" ]; }
plays_ended() { log_lines | grep -cxF "CDEnded: Command: 'play' Code: 1" || true; }

"$prog/tavr" /debug >"$work/player.txt" 2>&1 &
player=$!
wait_for_line "ReadNewDisc: Unknown CD"
window=$(player_window "$player") || fail "no player window"
# A disc that is found starts playing by itself, at a track of its own choice.
e2e_wait_until "the disc did not start playing" 150 more_tracks_than 0
windows=$(visible_windows "$player")
service=$(service_pid)
[ -n "$service" ] || fail "no device service"
[ "$(plays_ended)" = 0 ] || fail "a play ended before the service was stopped"
played=$(tracks_played)

sleep 2
kill -STOP "$service"
# The client gives a reply up after 10 s; the status reads of every TimeInterval keep it asking.
sleep 13
kill -CONT "$service"

# The track's end arrives over the new connection and starts the next track.
wait_for_line "CDEnded: Command: 'play' Code: 1" 600
e2e_wait_until "no next track after the end of the track" 100 more_tracks_than "$played"
[ "$(service_pid)" = "$service" ] || fail "the device service was started anew"
[ "$(visible_windows "$player")" = "$windows" ] || fail "a message box appeared"

# The player still answers: a key plays the next track, Alt+F4 ends it.
played=$(tracks_played)
press Right
e2e_wait_until "Next did not play a track" 150 more_tracks_than "$played"
press alt+F4
e2e_wait_for_exit "$player" || fail "the player runs on after Alt+F4"
wait "$player" || fail "the player did not end cleanly"
log_lines | tail -1 | grep -xF "*** Ending session ***" >/dev/null || fail "no end line"

echo "service stall end-to-end: 1 passed, 0 failed"
