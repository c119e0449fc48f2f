#!/usr/bin/env bash
# The Title Editor as a user meets it, with real X events under a window manager: a double-click
# on the display panel opens it on the disc in the drive; a disc title and a track title typed
# in and applied reach the player at once (its caption) and TAVR.DAT (tavrdb dump); two tracks
# merged and split again at the play position, then the disc's own table back; Find locates the
# disc by a word of a track title and opens its record.
#
# usage: editor_e2e.sh BIN_DIR [SHOTS_DIR]   (SHOTS_DIR: keep screenshots there)
set -euo pipefail

shots=${2:-}
. "$(dirname "$0")/lib.sh"
e2e_init tavr-editor-e2e "$1"

# Beyond what every script shows on a failure: the screen and the database.
fail() {
    echo "FAIL: $*"
    [ -n "$shots" ] && import -window root "$shots/failure.png" 2>/dev/null || true
    echo "--- TAVR.DBG"
    tail -40 "$prog/TAVR.DBG" 2>/dev/null || true
    echo "--- player output"
    cat "$work"/player*.txt 2>/dev/null || true
    echo "--- TAVR.DAT"
    "$bin/tavrdb" dump "$prog/TAVR.DAT" 2>/dev/null || true
    exit 1
}

"$bin/tavr-mkdisc" --tracks 4 --seconds 30 --title "E2E Disc" "$work/disc.cue" >/dev/null
printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\nTimeInterval=200\nExitMode=7\nPlayMode=1\nCDText=0\n' \
    "$work/disc.cue" >"$prog/tavr.ini"
# Another disc the database already knows, so that Find has to tell them apart.
echo '{"DiscLength":99000,"TrackCount":1,"CDTitle":"Other Disc","TrackTitles":["Lonely Song"]}' |
    "$bin/tavrdb" load "$prog/TAVR.DAT" >/dev/null

e2e_start_display
e2e_start_openbox

window_named() {
    local name=$1 w=""
    for _ in $(seq 100); do
        w=$(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null | head -1 || true)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.1
    done
    return 1
}

wait_gone() {
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "the window \"$1\" did not close"
}

wait_caption() {
    local want=$1
    for _ in $(seq 100); do
        [ "$(xdotool getwindowname "$window")" = "$want" ] && return 0
        sleep 0.1
    done
    fail "the player's caption is \"$(xdotool getwindowname "$window")\", not \"$want\""
}

# Clicks at a point of a window, with the pointer moved there first (real X events).
click_at() {
    xdotool mousemove --sync --window "$1" "$2" "$3"
    xdotool click "${4:-1}"
}
double_click_at() {
    xdotool mousemove --sync --window "$1" "$2" "$3"
    xdotool click --repeat 2 --delay 80 1
}
type_into() {  # window x y text: replaces the box's text
    click_at "$1" "$2" "$3"
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 "$4"
}
focus_key() {
    xdotool windowactivate --sync "$1" 2>/dev/null || true
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool key "$2"
}
shot() {
    [ -n "$shots" ] || return 0
    mkdir -p "$shots"
    import -window "$1" "$shots/$2.png" 2>/dev/null || xwd -id "$1" | convert xwd:- "$shots/$2.png"
}

# What the record of the disc holds, as tavrdb prints it.
record() { "$bin/tavrdb" dump "$prog/TAVR.DAT" | grep '"CDTitle":"Editor' || true; }
field() { record | sed -n "s/.*\"$1\":\\[\\([^]]*\\)\\].*/\\1/p"; }

"$prog/tavr" /DEBUG >"$work/player1.txt" 2>&1 &
player=$!
wait_for_count "ReadNewDisc: Unknown CD" 1
window=$(window_named Tavrine) || fail "no player window"
xdotool windowactivate --sync "$window" || true

# Stop the disc (the Stop button), so that the player cues track 1 when it reads the record
# again.
click_at "$window" 120 184
wait_for_count "CDControl:  1" 1

# --- A double-click on the display panel (the TRACK digits) opens the editor.
double_click_at "$window" 30 34
editor=$(window_named "CD Title Editor") || fail "the double-click opened no editor"
xdotool windowactivate --sync "$editor" || true

# Editor places (pixels of the window): the boxes and the captions of the controls.
click_at "$editor" 258 318                       # "Edit Track"
type_into "$editor" 280 37 "Editor Test Disc"    # the disc title
type_into "$editor" 280 125 "Opening Song"       # the title of track 1
shot "$editor" editor-album
identified=$(count_line "ReadNewDisc: Identified CD")
click_at "$editor" 452 356                       # Apply
wait_for_count "ReadNewDisc: Identified CD" $((identified + 1))
wait_caption "Editor Test Disc"
# The title box shows the track title; with the title-bar mode switched it stands in the caption.
focus_key "$window" t
wait_caption "Opening Song"
focus_key "$window" t
record | grep '"TrackTitles":\["Opening Song"' >/dev/null || fail "TAVR.DAT lacks the track title"
[ "$(field TrackSelected | tr ',' '\n' | wc -l)" = 40 ] || fail "the record is not whole"

# --- Merge tracks 1 and 2: select line 2, double-click Delete, Apply.
original_starts=$(field TrackStarts)
xdotool windowactivate --sync "$editor" || true
click_at "$editor" 100 171                       # line 1 of the track list
xdotool key Down                                 # line 2
double_click_at "$editor" 86 320                 # Delete
sleep 0.3
identified=$(count_line "ReadNewDisc: Identified CD")
click_at "$editor" 452 356
wait_for_count "ReadNewDisc: Identified CD" $((identified + 1))
record | grep '"TrackCount":3,' >/dev/null || fail "the merge did not reach TAVR.DAT"

# --- Split again at the play position inside the merged track 1.
restarts=$(count_line "RestartPlay: From:  2001 PlayMode:  1")
focus_key "$window" 1                            # play track 1 from its start
wait_for_count "RestartPlay: From:  2001 PlayMode:  1" $((restarts + 1))
sleep 1.5
xdotool windowactivate --sync "$editor" || true
xdotool windowfocus --sync "$editor" || true
click_at "$editor" 100 171                       # line 1
sleep 0.3
double_click_at "$editor" 38 320                 # Insert
sleep 0.3
identified=$(count_line "ReadNewDisc: Identified CD")
click_at "$editor" 452 356
wait_for_count "ReadNewDisc: Identified CD" $((identified + 1))
record | grep '"TrackCount":4,' >/dev/null || fail "the split did not reach TAVR.DAT"
split=$(field TrackStarts | cut -d, -f2)
first=$(echo "$original_starts" | cut -d, -f1)
[ "$split" -gt "$first" ] && [ "$split" -lt $((first + 60000)) ] ||
    fail "track 2 starts at $split, not inside the merged track from $first"

# --- Normal gives the disc's own table back.
double_click_at "$editor" 190 320                # Normal
sleep 0.3
identified=$(count_line "ReadNewDisc: Identified CD")
click_at "$editor" 452 356
wait_for_count "ReadNewDisc: Identified CD" $((identified + 1))
[ "$(field TrackStarts)" = "$original_starts" ] || fail "Normal did not restore the starts"

# --- Find the disc by a word of a track title, from the other record.
click_at "$editor" 452 288                       # Previous: the other disc, record 2
sleep 0.3
click_at "$editor" 452 312                       # Find
find=$(window_named "Find Compact Disc") || fail "no Find dialog"
xdotool windowactivate --sync "$find" || true
click_at "$find" 270 28
xdotool type --delay 20 "song"
xdotool key Return
sleep 0.5
shot "$find" find-dialog
# Both discs have a song: "Editor Test Disc [track(s) 01]" sorts first.
double_click_at "$find" 100 70
wait_gone "Find Compact Disc"
# The record Find opened is the one an edit now goes to.
click_at "$editor" 258 318                       # Edit Track
type_into "$editor" 280 37 "Editor Test Disc Found"
click_at "$editor" 452 356
for _ in $(seq 50); do
    record | grep '"CDTitle":"Editor Test Disc Found' >/dev/null && break
    sleep 0.1
done
record | grep '"CDTitle":"Editor Test Disc Found' >/dev/null || fail "Find did not open the disc's record"
"$bin/tavrdb" dump "$prog/TAVR.DAT" | grep '"CDTitle":"Other Disc"' >/dev/null || fail "the other disc changed"

# --- A Compiled disc, for the eye.
if [ -n "$shots" ]; then
    click_at "$editor" 442 170                   # Compiled
    click_at "$editor" 100 171
    type_into "$editor" 280 80 "Guest Artist"
    shot "$editor" editor-compiled
    click_at "$editor" 500 356                   # Cancel
fi

# --- Closing the player closes the editor; the lock is gone with it.
focus_key "$window" alt+F4
for _ in $(seq 100); do
    kill -0 "$player" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$player" 2>/dev/null && fail "the player runs on after Alt+F4"
wait "$player" || fail "the player did not end cleanly"
player=""
grep -q '^TitleEditTop=' "$prog/tavr.ini" || fail "the editor's position was not written"

echo "editor end-to-end: 1 passed, 0 failed"
