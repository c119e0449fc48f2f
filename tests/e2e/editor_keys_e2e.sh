#!/usr/bin/env bash
# The keys that answer the Title Editor's questions, with real X events under a window manager:
# Enter on "Changes not saved!", Esc on the Find dialog and Alt+Y on "Deleting CD..." each go
# down in the box and come up over the editor's track list once the box is gone. That release
# is no selection: the next browse asks nothing, and after the drive's disc was deleted no
# record of it is written back.
#
# usage: editor_keys_e2e.sh BIN_DIR [SHOTS_DIR]   (SHOTS_DIR: keep screenshots there)
set -euo pipefail

shots=${2:-}
. "$(dirname "$0")/lib.sh"
e2e_init tavr-editor-keys-e2e "$1"

fail() {
    echo "FAIL: $*"
    [ -n "$shots" ] && import -window root "$shots/failure.png" 2>/dev/null || true
    echo "--- windows"
    xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null || true
    echo "--- player output"
    cat "$work"/player*.txt 2>/dev/null || true
    echo "--- TAVR.DAT"
    "$bin/tavrdb" dump "$prog/TAVR.DAT" 2>/dev/null || true
    exit 1
}

"$bin/tavr-mkdisc" --tracks 4 --seconds 30 --title "E2E Disc" "$work/disc.cue" >/dev/null
printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\nTimeInterval=200\nExitMode=7\nPlayMode=1\nCDText=0\n' \
    "$work/disc.cue" >"$prog/tavr.ini"
# Record 2: another disc, to browse to and back.
echo '{"DiscLength":99000,"TrackCount":1,"CDTitle":"Other Disc","TrackTitles":["Lonely Song"]}' |
    "$bin/tavrdb" load "$prog/TAVR.DAT" >/dev/null

e2e_start_display
e2e_start_openbox

window_named() {
    local w=""
    for _ in $(seq 100); do
        w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.1
    done
    return 1
}
visible() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
wait_gone() {
    for _ in $(seq 100); do
        visible "$1" || return 0
        sleep 0.1
    done
    fail "the window \"$1\" did not close"
}
click_at() {
    xdotool windowactivate --sync "$1" 2>/dev/null || true
    xdotool mousemove --sync --window "$1" "$2" "$3"
    xdotool click 1
}
double_click_at() {
    xdotool mousemove --sync --window "$1" "$2" "$3"
    xdotool click --repeat 2 --delay 80 1
}
answer() {  # box key: answers a box with a real key press and release
    local box
    box=$(window_named "$1") || fail "no \"$1\""
    xdotool windowactivate --sync "$box" 2>/dev/null || true
    xdotool key "$2"
    wait_gone "$1"
}
# A browse with nothing pending asks nothing.
asks_nothing() {
    sleep 1.5
    visible "Changes not saved!" && fail "$1 asks \"Changes not saved!\" with nothing changed"
    return 0
}
disc_record() { "$bin/tavrdb" dump "$prog/TAVR.DAT" | grep -v '"CDTitle":"Other Disc' | grep '"RecordNo":[3-9]' || true; }

"$prog/tavr" /DEBUG >"$work/player1.txt" 2>&1 &
player=$!
wait_for_count "ReadNewDisc: Unknown CD" 1
window=$(window_named Tavrine) || fail "no player window"
xdotool windowactivate --sync "$window" || true
for _ in $(seq 50); do [ -n "$(disc_record)" ] && break; sleep 0.1; done
length=$(disc_record | sed -n 's/.*"DiscLength":\([0-9]*\).*/\1/p')
[ -n "$length" ] || fail "the player stored no record of the disc"

double_click_at "$window" 30 34
editor=$(window_named "CD Title Editor") || fail "the double-click opened no editor"

# Editor places, in pixels of the window (controls are placed in twips, 15 to a pixel).
cyclic="430 208"; next="452 264"; previous="452 288"; current="516 264"; find="452 312"
delete="516 312"

# --- A change, then Previous: the question answered Yes with Enter saves it.
cycle_before=$(disc_record | sed -n 's/.*"PlayCycle":\(-\?[0-9]*\).*/\1/p')
click_at "$editor" $cyclic
click_at "$editor" $previous
answer "Changes not saved!" Return
[ "$(disc_record | sed -n 's/.*"PlayCycle":\(-\?[0-9]*\).*/\1/p')" != "$cycle_before" ] ||
    fail "Yes did not save the change"
[ -n "$shots" ] && import -window "$editor" "$shots/editor-after-enter.png" 2>/dev/null || true
click_at "$editor" $next
asks_nothing "Next after the question was answered with Enter"

# --- Find left with Esc.
click_at "$editor" $find
answer "Find Compact Disc" Escape
click_at "$editor" $previous
asks_nothing "Previous after Find was left with Esc"

# --- The drive's disc deleted with Alt+Y: the fresh record on view is no edit.
click_at "$editor" $current
asks_nothing "Current"
click_at "$editor" $delete
answer "Deleting CD..." alt+y
for _ in $(seq 50); do [ -z "$(disc_record)" ] && break; sleep 0.1; done
[ -z "$(disc_record)" ] || fail "Delete left the disc's record"
click_at "$editor" $next
asks_nothing "Next after the delete was answered with Alt+Y"
sleep 0.5
"$bin/tavrdb" find "$prog/TAVR.DAT" "$length" >/dev/null &&
    fail "a record of the deleted disc was written back"

focus_key() {
    xdotool windowactivate --sync "$1" 2>/dev/null || true
    xdotool key "$2"
}
focus_key "$window" alt+F4
e2e_wait_for_exit "$player" || fail "the player runs on after Alt+F4"
wait "$player" || fail "the player did not end cleanly"
player=""
echo "editor keys end-to-end: 1 passed, 0 failed"
