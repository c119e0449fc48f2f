#!/usr/bin/env bash
# The player, its windows and zuldo as native clients of a Wayland compositor (headless sway,
# no Xwayland), driven through the compositor's virtual keyboard and pointer: every window comes
# up as an xdg-shell window; keys go on, pause and stop, open the Mixer, the help and the small
# player, and end the program; a drag by a panel's background moves the window through the
# compositor's move; a double-click on the title box opens the Title Editor, which takes typed
# text, and whose Find opens and leaves with Esc. A compositor never tells a client where its
# windows are, so the places stored in tavr.ini from an X11 desktop must come through every
# run unchanged; a client cannot learn that a window is minimised either, so the small player,
# also at a start in it, must come up alone. The windows asked to be on top float, at their
# size, above whatever a tiling compositor tiles.
#
# usage: wayland_e2e.sh BIN_DIR [SHOTS_DIR]   (SHOTS_DIR: keep the screenshots there)
set -euo pipefail

shots=${2:-}
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wayland.sh"
e2e_init tavr-wayland-e2e "$1"
wl_init

fail() {
    echo "FAIL: $*"
    echo "--- windows"
    wl_windows 2>/dev/null || true
    [ -n "$shots" ] && wl_shot "$shots/wayland-failure.png" 2>/dev/null || true
    echo "--- sway"
    tail -20 "$work/sway.txt" 2>/dev/null || true
    echo "--- TAVR.DBG"
    cat "$prog/TAVR.DBG" 2>/dev/null || true
    echo "--- player output"
    cat "$work"/player*.txt 2>/dev/null || true
    exit 1
}
"$bin/tavr-mkdisc" --tracks 4 --seconds 30 --title "E2E Disc" "$work/disc.cue" >/dev/null
chmod 644 "$work"/disc.*

shot() {  # NAME: the screen now, kept when the caller asked for the screenshots
    [ -n "$shots" ] || return 0
    wl_shot "$shots/wayland-$1.png" || fail "grim took no screenshot"
}

# The places an X11 desktop stored (twips), and the windows on top.
places=(
    "CDPlayerTop= 1500" "CDPlayerLeft= 3000" "MiniCDPlayerTop= 4500" "MiniCDPlayerLeft= 6000"
    "TitleEditTop= 750" "TitleEditLeft= 1200" "MixerTop= 2250" "MixerLeft= 2400"
)
{
    printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\n' "$work/disc.cue"
    printf 'TimeInterval=200\nExitMode=7\nPlayMode=1\n'
    printf '[Windows]\nCDPlayerOnTop=1\nTitleEditOnTop=1\nMixerOnTop=1\n'
    printf '%s\n' "${places[@]}"
} >"$prog/tavr.ini"
places_kept() {
    local p
    for p in "${places[@]}"; do
        grep -qxF "$p" "$prog/tavr.ini" ||
            fail "tavr.ini lost \"$p\": $(grep -E 'Top|Left' "$prog/tavr.ini" | tr '\n' ' ')"
    done
}

wl_start_sway

# The player's windows by their size: the caption follows the disc.
main_size="457 216"
small_size="86 40"
player_line() {
    wl_windows | awk -F'\t' -v s="$1" '{ split($3, r, " "); if (r[3] " " r[4] == s) print }' |
        head -1
}
player_shown() { [ -n "$(player_line "$1")" ]; }
player_gone() { [ -z "$(player_line "$1")" ]; }
player_rect() { player_line "$1" | cut -f3; }
main_title() { player_line "$main_size" | cut -f2; }

# --- The player comes up as a native Wayland window of the desktop entry's app id.
wl_run "$prog/tavr" /DEBUG >"$work/player1.txt" 2>&1 &
player=$!
wait_for_line "ReadNewDisc: Unknown CD"
e2e_wait_until "no player window" 150 player_shown "$main_size"
line=$(player_line "$main_size")
[ "$(cut -f1 <<<"$line")" = org.tavrine.Tavrine ] || fail "the player's app id: $line"
[ "$(cut -f4 <<<"$line")" = xdg_shell ] || fail "the player is no native Wayland window: $line"
# On top is not for a client to ask on Wayland (CDPlayerOnTop=1 above); what a tiling
# compositor gives a window of a fixed size is to float above the tiled ones, at that size.
[ "$(cut -f6 <<<"$line")" = floating ] || fail "the player does not float: $line"
shot player

# --- Keys through the virtual keyboard: Right goes on a track, Space pauses, Esc stops; a
# click on Play plays again. (The digits play tracks from the digit row's physical keys only,
# and wtype's keyboard puts its digits on keys of its own: they are no digit row.)
wl_key -k Right
wait_for_line "PlayTrack: Track  2"
wl_key -k space
wait_for_line "CDControl:  3"
wl_key -k Escape
wait_for_line "CDControl:  1"
wl_click "$(main_title)" 159 184   # Play
wait_for_count "CDControl:  2" 1

# --- A drag by the background (left of the transport buttons) moves the window: the
# compositor's move, since a client cannot place itself.
read -r x0 y0 _ _ <<<"$(player_rect "$main_size")"
wl_drag "$(main_title)" 3 210 -150 -120
read -r x1 y1 _ _ <<<"$(player_rect "$main_size")"
# By the pointer's way, less the pixels it crept before the compositor took the move over.
moved_by() {  # DX DY X0 Y0 X1 Y1
    local dx=$(($5 - $3)) dy=$(($6 - $4))
    [ $((dx * $1)) -gt 0 ] && [ $((dy * $2)) -gt 0 ] &&
        [ ${dx#-} -le $((${1#-} + 2)) ] && [ ${dx#-} -ge $((${1#-} - 25)) ] &&
        [ ${dy#-} -le $((${2#-} + 2)) ] && [ ${dy#-} -ge $((${2#-} - 25)) ]
}
moved_by -150 -120 "$x0" "$y0" "$x1" "$y1" ||
    fail "the drag by the background did not move the window by -150,-120: $x0,$y0 to $x1,$y1"
shot dragged

# --- A double-click on the title box opens the Title Editor; its Find opens over it and Esc
# leaves it; the compositor's close closes the editor.
wl_double_click "$(main_title)" 220 135
wl_wait_window "CD Title Editor"
wl_check_native "CD Title Editor"
[ "$(wl_window "CD Title Editor" | cut -f6)" = floating ] || fail "the editor does not float"
shot editor
# Text through the virtual keyboard, a letter beyond ASCII included, saved with Apply.
wl_click "CD Title Editor" 258 318   # Edit Track
wl_click "CD Title Editor" 280 37    # the disc title
wl_key -M ctrl a -m ctrl
wl_key "Wayland Disc Ä"
wl_click "CD Title Editor" 452 356   # Apply
saved() { "$bin/tavrdb" dump "$prog/TAVR.DAT" | grep -F '"CDTitle":"Wayland Disc Ä"' >/dev/null; }
e2e_wait_until "the typed title was not saved" 100 saved
shot editor-typed
# The editor too moves by a drag on its background.
read -r x0 y0 _ _ <<<"$(wl_rect "CD Title Editor")"
wl_drag "CD Title Editor" 4 4 -120 -100
read -r x1 y1 _ _ <<<"$(wl_rect "CD Title Editor")"
moved_by -120 -100 "$x0" "$y0" "$x1" "$y1" ||
    fail "the drag by the editor's background did not move it by -120,-100: $x0,$y0 to $x1,$y1"
wl_click "CD Title Editor" 452 312   # Find
wl_wait_window "Find Compact Disc"
wl_check_native "Find Compact Disc"
shot find
wl_key -k Escape
wl_wait_no_window "Find Compact Disc"
wl_run swaymsg '[title="^CD Title Editor$"] kill' >/dev/null
wl_wait_no_window "CD Title Editor"

# --- X opens the Mixer and closes it again; F1 opens the help.
wl_click "$(main_title)" 3 210   # the player has the keyboard again
wl_key x
wl_wait_window "Multimedia Mixer"
wl_check_native "Multimedia Mixer"
shot mixer
wl_key x
wl_wait_no_window "Multimedia Mixer"
wl_key -k F1
wl_wait_window "Tavrine Help"
wl_check_native "Tavrine Help"
shot help
# A second start, with the help in front: the running player asks the compositor to bring its
# window forward (xdg-activation). A compositor may only mark it as wanting attention, as sway
# does by default; the window is either focused or marked so.
asked_forward() { player_line "$main_size" | cut -f5,7 | grep -E 'focused|urgent' >/dev/null; }
! asked_forward || fail "the player's window is in front before the second start"
wl_run "$prog/tavr" >"$work/second.txt" 2>&1 || fail "the second start: $(cat "$work/second.txt")"
e2e_wait_until "the second start did not ask for the player's window" 100 asked_forward
wl_run swaymsg '[title="^Tavrine Help$"] kill' >/dev/null
wl_wait_no_window "Tavrine Help"

# --- S: the small player, also a native window; its own keys work, S goes back.
wl_click "$(main_title)" 3 210
wl_key s
e2e_wait_until "S showed no small player" 150 player_shown "$small_size"
line=$(player_line "$small_size")
[ "$(cut -f4 <<<"$line")" = xdg_shell ] || fail "the small player is no native window: $line"
[ "$(cut -f6 <<<"$line")" = floating ] || fail "the small player does not float: $line"
# The main window is out of the way: hidden, since a client cannot learn whether the
# compositor minimised it (and sway never does).
player_gone "$main_size" || fail "the main window is still shown beside the small player"
shot small
wl_key s
e2e_wait_until "S did not bring the full player back" 150 player_gone "$small_size"
e2e_wait_until "S did not bring the full player back" 150 player_shown "$main_size"

# --- Alt+F4 ends the player; the places stored for an X11 desktop are still there.
wl_click "$(main_title)" 3 210
wl_key -M alt -k F4 -m alt
e2e_wait_for_exit "$player" || fail "the player runs on after Alt+F4"
wait "$player" || fail "the player did not end cleanly"
log_lines | tail -1 | grep -xF "*** Ending session ***" >/dev/null || fail "no end line"
grep -qx 'CDPlayerIcon=0' "$prog/tavr.ini" || fail "the window state was not written"
places_kept

# --- A start in the small player: it alone comes up (the main window hidden, not shown beside
# it); a drag by its background moves it too; Alt+F4 on it ends the program, which keeps the
# small player for the next start and still writes no place.
sed -i 's/^MiniCDPlayer=0$/MiniCDPlayer=1/' "$prog/tavr.ini"
skip=$(wc -l <"$prog/TAVR.DBG")
wl_run "$prog/tavr" /DEBUG >"$work/player2.txt" 2>&1 &
player=$!
wait_for_line "ReadNewDisc: Identified CD"
e2e_wait_until "no small player at the start" 150 player_shown "$small_size"
sleep 1  # time for a main window that would come back
player_gone "$main_size" || fail "the main window is shown beside the small player at the start"
small=$(player_line "$small_size" | cut -f2)
read -r x0 y0 _ _ <<<"$(player_rect "$small_size")"
wl_drag "$small" 1 1 200 100
read -r x1 y1 _ _ <<<"$(player_rect "$small_size")"
moved_by 200 100 "$x0" "$y0" "$x1" "$y1" ||
    fail "the drag by the background did not move the small player by 200,100: $x0,$y0 to $x1,$y1"
shot small-dragged
wl_key -M alt -k F4 -m alt
e2e_wait_for_exit "$player" || fail "the player runs on after Alt+F4 on the small player"
wait "$player" || fail "the player did not end cleanly from the small player"
log_lines | tail -1 | grep -xF "*** Ending session ***" >/dev/null ||
    fail "no end line after the small player"
grep -qx 'MiniCDPlayer=1' "$prog/tavr.ini" || fail "the small player's state was not written back"
grep -qx 'CDPlayerIcon=1' "$prog/tavr.ini" ||
    fail "the hidden main window was not kept as minimised"
places_kept

# --- zuldo, the database manager, on the same compositor: Esc asks before it ends, and only
# Yes ends it.
wl_run "$prog/zuldo" >"$work/zuldo.txt" 2>&1 &
zuldo=$!
wl_wait_window "Tavrine Database Manager"
wl_check_native "Tavrine Database Manager"
[ "$(wl_window "Tavrine Database Manager" | cut -f1)" = org.tavrine.Zuldo ] ||
    fail "zuldo's app id: $(wl_window "Tavrine Database Manager")"
shot zuldo
wl_key -k Escape
wl_wait_window "Exit TAVR Manager"
wl_check_native "Exit TAVR Manager"
wl_key -k Return   # No, the default: zuldo stays
wl_wait_no_window "Exit TAVR Manager"
kill -0 "$zuldo" 2>/dev/null || fail "zuldo ended on No: $(cat "$work/zuldo.txt")"
wl_key -k Escape
wl_wait_window "Exit TAVR Manager"
wl_key -M alt y -m alt   # Yes
e2e_wait_for_exit "$zuldo" || fail "zuldo runs on after Esc and Enter: $(cat "$work/zuldo.txt")"
wait "$zuldo" || fail "zuldo did not end cleanly: $(cat "$work/zuldo.txt")"

echo "wayland end-to-end: 1 passed, 0 failed"
