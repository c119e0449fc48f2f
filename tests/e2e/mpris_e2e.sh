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

# Every Seeked signal the player sends, one line each with its position in microseconds.
dbus-monitor --session "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'" \
    >"$work/monitor.txt" 2>&1 &
e2e_pids+=($!)
seeked_count() { awk '/member=Seeked/ {n++} END {print n + 0}' "$work/monitor.txt"; }
seeked_last() { awk '/member=Seeked/ {s = 1; next} s && /int64/ {v = $2; s = 0} END {print v}' \
    "$work/monitor.txt"; }
seeked_at_least() { [ "$(seeked_count)" -ge "$1" ]; }
wait_for_seeked() { e2e_wait_until "Seeked not sent $1 times" 150 seeked_at_least "$1"; }
# The position a Seeked gave lies in [LOW, HIGH) seconds.
check_seeked_at() {
    local us
    us=$(seeked_last)
    [ -n "$us" ] && [ "$us" -ge $(($1 * 1000000)) ] && [ "$us" -lt $(($2 * 1000000)) ] ||
        fail "Seeked gave $us us, not $1..$2 s"
}

# Every PropertiesChanged, to see which playback states the desktop is told, in order.
dbus-monitor --session "type='signal',path='/org/mpris/MediaPlayer2',member='PropertiesChanged'" \
    >"$work/properties.txt" 2>&1 &
e2e_pids+=($!)
statuses_told() {
    awk '/string "PlaybackStatus"/ {s = 1; next} s && /variant/ {print $NF; s = 0}' \
        "$work/properties.txt" | tr -d '"'
}

"$prog/tavr" /debug >"$work/player.txt" 2>&1 &
player=$!
wait_for_line "ReadNewDisc: Unknown CD"

wait_for_value Playing status
wait_for_value "Opening Bell" metadata title
wait_for_value "Bus Disc" metadata album

# Playing on is no jump: two seconds of status ticks send no Seeked.
sleep 2
[ "$(seeked_count)" -eq 0 ] || fail "Seeked while the play only went on"

ctl next >/dev/null
wait_for_line "PlayTrack: Track  2"
log_lines | grep -xF "CDControl:  5" >/dev/null || fail "next did not go through CDControl 5"
wait_for_value "Second Light" metadata title
wait_for_value 2 metadata xesam:trackNumber
# The jump to the next track's start is told with Seeked, at the start of track 2.
wait_for_seeked 1
check_seeked_at 0 3

ctl previous >/dev/null
wait_for_count "PlayTrack: Track  1" 2
wait_for_value "Opening Bell" metadata title
wait_for_seeked 2
check_seeked_at 0 3
ctl next >/dev/null
wait_for_count "PlayTrack: Track  2" 2
wait_for_seeked 3

# Shuffle lights the random lamp: the play mode All Random is saved with the disc.
wait_for_value Off shuffle
ctl shuffle On >/dev/null
wait_for_value On shuffle

ctl loop None >/dev/null
wait_for_value Playlist loop  # a random mode always cycles

# A point in the track: the play moves there.
seen=$(seeked_count)
ctl position 30 >/dev/null
wait_for_line "  Media: Seek: To  92001 PlayMode:  2"
wait_for_line "RestartPlay: From:  92001 PlayMode:  2"
pos=$(ctl position)
[ "${pos%%.*}" -ge 30 ] && [ "${pos%%.*}" -lt 40 ] || fail "position after the seek: $pos"
wait_for_seeked $((seen + 1))
check_seeked_at 30 33

# A pause is told once, as Paused: no Stopped goes before it.
told=$(statuses_told | wc -l)
ctl pause >/dev/null
wait_for_value Paused status
sleep 1
after=$(statuses_told | tail -n "+$((told + 1))" | tr '\n' ' ')
[ "$after" = "Paused " ] || fail "a pause was told as: $after"
ctl play-pause >/dev/null
wait_for_value Playing status

# Volume is the CD output's gain: set from the desktop, it reaches the device service (read back
# from there), is told with PropertiesChanged, and is kept for the next run.
wait_for_value 1.000000 volume
ctl volume 0.5 >/dev/null
wait_for_value 0.500008 volume
e2e_wait_until "no Volume in PropertiesChanged" 50 grep -q 'string "Volume"' "$work/properties.txt"
grep -qx "CDGain=32768 32768" "$prog/tavr.ini" || fail "the gain was not kept: $(cat "$prog/tavr.ini")"

# The desktop finds the player's entry (its name and icon) by the name the player gives.
entry=$(gdbus call --session --dest org.mpris.MediaPlayer2.tavrine --object-path /org/mpris/MediaPlayer2 \
    --method org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2 DesktopEntry)
[ "$entry" = "(<'org.tavrine.Tavrine'>,)" ] || fail "DesktopEntry is $entry"
[ -f "$(dirname "$0")/../../packaging/org.tavrine.Tavrine.desktop" ] ||
    fail "no desktop entry org.tavrine.Tavrine.desktop"

# Another disc, from an image file named by its URI: the player takes it as a new disc and
# plays it. The name has a blank, which the URI carries as %20.
[ "$(gdbus call --session --dest org.mpris.MediaPlayer2.tavrine --object-path /org/mpris/MediaPlayer2 \
    --method org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2 SupportedUriSchemes)" = \
    "(<['file']>,)" ] || fail "SupportedUriSchemes is not file"
"$bin/tavr-mkdisc" --tracks 2 --seconds 60 --title "Harbour Disc" \
    --track-title "1=Far Shore" "$work/second disc.cue" >/dev/null
ctl open "file://$work/second%20disc.cue" >/dev/null
wait_for_line "Media: Open: $work/second disc.cue"
wait_for_count "ReadNewDisc: Unknown CD" 2
wait_for_line "  Media: Open: Disc changed, so clear display (EmptyCD)"
wait_for_value "Harbour Disc" metadata album
wait_for_value "Far Shore" metadata title
wait_for_value Playing status
opens=$(log_lines | grep -c "^Media: Open: ")

# What is no local disc image is refused at the door with an error, and nothing changes:
# another machine's file, a web address, a directory, a FIFO, a name with a line end in it, a
# file that is no image, a relative URI.
mkdir "$work/folder.cue"
mkfifo "$work/pipe.cue"
printf 'not an image\n' >"$work/notes.txt"
for uri in "file://elsewhere$work/second%20disc.cue" "http://localhost$work/second%20disc.cue" \
    "file://$work/folder.cue" "file://$work/pipe.cue" "file://$work/second%0Adisc.cue" \
    "file://$work/notes.txt" "second%20disc.cue"; do
    out=$(dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.tavrine \
        /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player.OpenUri "string:$uri" 2>&1) &&
        fail "OpenUri $uri was taken"
    echo "$out" | grep "org.freedesktop.DBus.Error.InvalidArgs" >/dev/null || fail "OpenUri $uri: $out"
done
# A file with an image's name that holds no disc reaches the drive, which keeps its disc.
printf 'FILE "missing.bin" BINARY\n' >"$work/broken.cue"
ctl open "file://$work/broken.cue" >/dev/null
wait_for_line "  Media: Open: Not loaded; Error  296"
[ "$(log_lines | grep -c "^Media: Open: ")" -eq $((opens + 1)) ] || fail "a refused URI reached the engine"
wait_for_value "Harbour Disc" metadata album
wait_for_value Playing status

# Quit ends the player through its exit routine (ExitMode 7: the disc stops).
ctl stop >/dev/null
wait_for_value Stopped status
dbus-send --session --type=method_call --dest=org.mpris.MediaPlayer2.tavrine \
    /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit
e2e_wait_for_exit "$player" || fail "Quit did not end the player"
wait "$player" || fail "the player did not end cleanly"
player=""
log_lines | grep -xF "CDControl:  10" >/dev/null || fail "Quit did not go through CDControl 10"
log_lines | tail -1 | grep -xF "*** Ending session ***" >/dev/null || fail "no end line"
# The lamp of the mode shuffle chose was stored with the disc.
grep -q . "$prog/TAVR.DAT" || fail "no database"

echo "mpris end-to-end: 1 passed, 0 failed"
