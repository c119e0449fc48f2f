#!/usr/bin/env bash
# Disc images reach the player the way a desktop opens files, with the real programs under a
# virtual X display and openbox: the command line is answered without a display; `tavr FILE`
# given while a player runs switches its disc (a relative name taken from where it was typed);
# a plain second `tavr` brings a minimised player back; an image dragged from another program
# (a real XDND drag of drop_source, pointer moved by xdotool) and one chosen in the file dialog
# of the O key play, and so does a cue sheet the desktop's file opener (gio open) gives to the
# desktop entry; Eject on an image opens and closes its virtual tray on the same image; the
# departed discs are written back to TAVR.DAT; a first start with a disc
# plays it.
#
# usage: open_e2e.sh BIN_DIR [SHOTS_DIR]
set -euo pipefail

shots=${2:-}
. "$(dirname "$0")/lib.sh"
e2e_init tavr-open-e2e "$1"
cp "$bin/tavrdb" "$work/"

shot() {
    [ -n "$shots" ] || return 0
    mkdir -p "$shots"
    import -window root "$shots/$1.png" 2>/dev/null || true
}

mkdir -p "$work/music/sub" "$work/with space"
"$bin/tavr-mkdisc" --tracks 4 --seconds 30 --title "Start Disc" "$work/start.cue" >/dev/null
"$bin/tavr-mkdisc" --tracks 2 --seconds 41 --title "Typed Disc" "$work/music/typed.cue" >/dev/null
"$bin/tavr-mkdisc" --tracks 3 --seconds 37 --title "Dropped Disc" "$work/with space/dropped.cue" >/dev/null
"$bin/tavr-mkdisc" --tracks 5 --seconds 23 --title "Chosen Disc" "$work/music/chosen.cue" >/dev/null
printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\nTimeInterval=200\nExitMode=7\nPlayMode=1\n' \
    "$work/start.cue" >"$prog/tavr.ini"

# --- The command line, before any display exists.
no_display() { env -u DISPLAY -u WAYLAND_DISPLAY "$prog/tavr" "$@"; }
status=0
no_display --help >"$work/help.txt" 2>&1 || status=$?
[ "$status" = 0 ] || fail "--help ended with $status"
grep -q '^usage: tavr \[/DEBUG\] \[FILE\]$' "$work/help.txt" || fail "--help: $(cat "$work/help.txt")"
grep -q "Files, in $prog:" "$work/help.txt" || fail "--help names no program directory"
status=0
no_display --version >"$work/version.txt" 2>&1 || status=$?
[ "$status" = 0 ] && [ "$(cat "$work/version.txt")" = "tavr (Tavrine) 2.10" ] ||
    fail "--version ended with $status: $(cat "$work/version.txt")"
for wrong in --bogus -x /X; do
    status=0
    no_display "$wrong" >"$work/out.txt" 2>"$work/err.txt" || status=$?
    [ "$status" = 2 ] || fail "$wrong ended with $status"
    [ ! -s "$work/out.txt" ] || fail "$wrong wrote to stdout"
    head -1 "$work/err.txt" | grep -xF "tavr: unknown option: $wrong" >/dev/null || fail "$wrong: $(cat "$work/err.txt")"
    grep -q '^usage: tavr' "$work/err.txt" || fail "$wrong: no usage on stderr"
done
status=0
no_display "$work/nothing.cue" 2>"$work/err.txt" || status=$?
[ "$status" = 5 ] && grep -qxF "tavr: no such file: $work/nothing.cue" "$work/err.txt" ||
    fail "a missing disc ended with $status: $(cat "$work/err.txt")"
[ ! -e "$prog/TAVR.DBG" ] || fail "a refused start wrote a log"

e2e_start_display
e2e_start_openbox

"$prog/tavr" /DEBUG >"$work/player1.txt" 2>&1 &
player=$!
wait_for_count "ReadNewDisc: Unknown CD" 1
window=$(player_window "$player") || fail "no player window"
[ -S "$work/run/tavrine/tavr.sock" ] || fail "the player has no channel for a second start"

# --- tavr FILE to the running player, with a name relative to where it is typed.
status=0
(cd "$work/music/sub" && "$prog/tavr" ../typed.cue) >"$work/second.txt" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the second start ended with $status: $(cat "$work/second.txt")"
[ ! -s "$work/second.txt" ] || fail "the second start said: $(cat "$work/second.txt")"
wait_for_line "Media: Open: $work/music/sub/../typed.cue"
wait_for_count "ReadNewDisc: Unknown CD" 2
kill -0 "$player" || fail "the player ended"
[ "$(pgrep -fc "$prog/tavr /DEBUG")" = 1 ] || fail "a second player runs"
# The start disc went back to the database as its tray opened: two records now.
e2e_wait_until "the typed disc is not in TAVR.DAT" 50 \
    sh -c "'$work/tavrdb' dump '$prog/TAVR.DAT' | grep '\"TrackCount\":2,'" >/dev/null
"$work/tavrdb" dump "$prog/TAVR.DAT" | grep '"TrackCount":4,' >/dev/null || fail "the start disc is not in TAVR.DAT"
shot typed

# --- A plain second start brings back a minimised player.
hidden() { xprop -id "$window" _NET_WM_STATE | grep _NET_WM_STATE_HIDDEN >/dev/null; }
shown() { ! hidden && xdotool search --onlyvisible --pid "$player" | grep -x "$window" >/dev/null; }
xdotool windowminimize --sync "$window"
e2e_wait_until "the player did not minimise" 100 hidden
status=0
"$prog/tavr" >"$work/second.txt" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the plain second start ended with $status: $(cat "$work/second.txt")"
e2e_wait_until "the plain second start did not bring the player back" 100 shown
shot raised

# --- A drop from another program, by the platform's drag and drop.
drops=$(count_line "  Media: Open: New Disc Present, so ReadNewCD")
"$bin/drop_source" "$work/with space/dropped.cue" >"$work/drop.txt" 2>&1 &
source_pid=$!
e2e_pids+=("$source_pid")
source_window=$(player_window "$source_pid") || fail "no drop source window"
xdotool windowactivate --sync "$window" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$window")"
px=$((X + WIDTH / 2))
py=$((Y + HEIGHT / 2))
xdotool mousemove --sync --window "$source_window" 30 30
xdotool mousedown 1
sleep 0.3
for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --sync $((600 + (px - 600) * step / 8)) $((500 + (py - 500) * step / 8))
    sleep 0.1
done
sleep 0.5
xdotool mouseup 1
wait_for_line "Media: Open: $work/with space/dropped.cue"
wait_for_count "  Media: Open: New Disc Present, so ReadNewCD" $((drops + 1))
e2e_wait_until "the drop source did not see its drop taken" 50 grep -qx copy "$work/drop.txt"
shot dropped

# --- O opens the file dialog; a name typed there plays.
xdotool windowactivate --sync "$window" 2>/dev/null || true
press o
wait_for_open_dialog "O opened no file dialog"
shot dialog
choose_in_open_dialog "$work/music/chosen.cue"
wait_for_line "Media: Open: $work/music/chosen.cue"
e2e_wait_until "the chosen disc is not in TAVR.DAT" 50 \
    sh -c "'$work/tavrdb' dump '$prog/TAVR.DAT' | grep '\"TrackCount\":5,'" >/dev/null
"$work/tavrdb" dump "$prog/TAVR.DAT" | grep '"TrackCount":3,' >/dev/null || fail "the dropped disc is not in TAVR.DAT"

# --- The desktop's way: the installed desktop entry (its Exec pointed at this player) is what
# the desktop's file opener finds for a cue sheet, by the MIME types it declares.
entry=$(dirname "$0")/../../packaging/org.tavrine.Tavrine.desktop
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
mkdir -p "$work/xdg/data/applications" "$work/xdg/config"
sed "s|^Exec=tavr |Exec=$prog/tavr |" "$entry" >"$work/xdg/data/applications/org.tavrine.Tavrine.desktop"
update-desktop-database "$work/xdg/data/applications"
"$bin/tavr-mkdisc" --tracks 6 --seconds 21 --title "Desktop Disc" "$work/music/desktop.cue" >/dev/null
XDG_DATA_HOME=$work/xdg/data XDG_CONFIG_HOME=$work/xdg/config XDG_DATA_DIRS=/usr/share \
    gio open "$work/music/desktop.cue" || fail "gio open found no player for a cue sheet"
wait_for_line "Media: Open: $work/music/desktop.cue"
wait_for_line "  ReadNewDisc: CD Tracks:  6"

# --- Eject on an image opens its virtual tray; Eject again loads the same image, not the
# Drive setting's disc.
emptied=$(count_line "EmptyCD: Clearing CD Display")
identified=$(count_line "ReadNewDisc: Identified CD")
xdotool windowactivate --sync "$window" 2>/dev/null || true
press shift+Escape
wait_for_count "EmptyCD: Clearing CD Display" $((emptied + 1))
sleep 0.5
press shift+Escape
wait_for_count "ReadNewDisc: Identified CD" $((identified + 1))
[ "$(count_line "  ReadNewDisc: CD Tracks:  6")" = 2 ] || fail "the second Eject did not bring the image back"

# --- What the running player cannot play is said where it was typed, and changes nothing.
status=0
"$prog/tavr" "$work/start.bin" 2>"$work/err.txt" || status=$?
[ "$status" = 5 ] && grep -qF "tavr: not a disc image" "$work/err.txt" ||
    fail "a .bin ended with $status: $(cat "$work/err.txt")"

end_player
[ ! -e "$work/run/tavrine/tavr.sock" ] || fail "the channel's socket outlived the player"

# --- A first start with a disc plays that disc; the Drive setting's disc is not even read.
skip=$(wc -l <"$prog/TAVR.DBG")
(cd "$work/music" && "$prog/tavr" /DEBUG typed.cue) >"$work/player2.txt" 2>&1 &
player=$!
wait_for_line "Media: Open: $work/music/typed.cue"
wait_for_line "  ReadNewDisc: CD Tracks:  2"
sleep 1
[ "$(count_line "  ReadNewDisc: CD Tracks:  4")" = 0 ] || fail "the start disc was read too"
[ "$(count_line "ReadNewDisc: Identified CD")" = 1 ] || fail "the typed disc was not known again"
kill "$player"
wait "$player" || fail "the second player did not end cleanly"
player=""

echo "open end-to-end: 1 passed, 0 failed"
