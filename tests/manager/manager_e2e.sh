#!/usr/bin/env bash
# The database manager as a user meets it: two databases opened from the command line under a
# virtual X display with a window manager, driven by real mouse and key events. Select Unique
# and one more disc, Copy >>> with "Yes To All", Delete with its question, Export as CSV,
# another database chosen in the file dialog, Exit.
# The files are checked with tavrdb and Python's csv module.
#
# usage: manager_e2e.sh BIN_DIR [SCREENSHOT_DIR]
set -euo pipefail

bin=$1
shots=${2:-}
work=$(mktemp -d /tmp/zuldo-e2e-XXXXXX)
# Paths typed into the windows go through a name of lower-case letters and digits: a typed
# capital needs Shift, which a loaded machine can let slip and so type another name.
typed=/tmp/zuldo-e2e-$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')
ln -s "$work" "$typed"
zuldo_pid=""
# shellcheck source=tests/e2e/display.sh
. "$(dirname "$0")/../e2e/display.sh"

cleanup() {
    [ -n "$zuldo_pid" ] && kill "$zuldo_pid" 2>/dev/null || true
    e2e_stop_display
    rm -f "$typed"
    rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "--- zuldo output"
    cat "$work/zuldo.txt" 2>/dev/null || true
    shot failure
    echo "--- display ${DISPLAY:-none}; zuldo $( [ -n "$zuldo_pid" ] && kill -0 "$zuldo_pid" 2>/dev/null && echo runs || echo ended)"
    echo "--- windows"
    xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null || true
    exit 1
}

shot() { [ -z "$shots" ] || import -window root "$shots/$1.png"; }

disc() {  # key title artist: one JSON line of a two-track album
    python3 -c 'import json,sys; print(json.dumps({"DiscLength": int(sys.argv[1]), "TrackCount": 2,
        "CDTitle": sys.argv[2], "CDArtist": sys.argv[3], "TrackTitles": ["One", "Two"]}))' "$@"
}

# Left: Alpha and Echo are in the right database too; the rest are the left's own.
{
    disc 1004 "Alpha" "Left band"
    disc 1001 'Bravo "B", two' "Left band"
    disc 1002 "Charlie" ""
    disc 1003 "Delta" "Left band"
    disc 1005 "Echo" "Left band"
} >"$work/left.json"
{
    disc 1004 "Alpha old" "Right band"
    disc 1005 "Echo old" "Right band"
    disc 1006 "Foxtrot" "Right band"
} >"$work/right.json"
"$bin/tavrdb" load "$work/left.dat" <"$work/left.json" >/dev/null
"$bin/tavrdb" load "$work/right.dat" <"$work/right.json" >/dev/null

# Keys and titles of a database in record order: "1004 Alpha" lines.
keys_titles() {
    "$bin/tavrdb" dump "$1" | python3 -c '
import json, sys
for line in sys.stdin:
    r = json.loads(line)
    if r["RecordNo"] >= 2: print(r["DiscLength"], r["CDTitle"])'
}

unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=$work
e2e_start_display
e2e_start_openbox

# The id of the visible window with exactly this caption, waiting for it to appear.
window_named() {
    local w=""
    for _ in $(seq 150); do
        w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1 || true)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.1
    done
    return 1
}
gone() {
    for _ in $(seq 150); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}
click() {  # window x y [modifier]: a click at a point of the window
    xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
    if [ -n "${4:-}" ]; then
        xdotool mousemove --window "$1" "$2" "$3" keydown "$4" click 1 keyup "$4"
    else
        xdotool mousemove --window "$1" "$2" "$3" click 1
    fi
}
keys() {  # window key...
    xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
    shift
    xdotool key --delay 50 "$@"
}
# A message box of the program: wait for it and answer with a key.
answer_box() {
    local box
    box=$(window_named "$1") || fail "no message box \"$1\""
    keys "$box" "$2"
    # The status window can carry the same caption: wait for this window to go.
    for _ in $(seq 150); do
        xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -x "$box" >/dev/null || return 0
        sleep 0.1
    done
    fail "message box \"$1\" stayed open"
}
count_of() { "$bin/tavrdb" dump "$1" | grep -c '"RecordNo"'; }

"$bin/zuldo" "$work/left.dat" "$work/right.dat" >"$work/zuldo.txt" 2>&1 &
zuldo_pid=$!
main=$(window_named "Tavrine Database Manager") || fail "no main window"
sleep 1
shot main-two-databases

# Pixel positions inside the main window: controls are placed in twips, 15 to a pixel.
at() { echo $(($1 / 15 + $3 / 30)) $(($2 / 15 + $4 / 30)); }
# Select Unique on the left: Bravo, Charlie and Delta.
click "$main" $(at 1200 720 1335 375)
sleep 0.5
# Ctrl+click adds the first entry (Alpha, which the right has); Ctrl+Down moves to Echo
# without selecting, Ctrl+Space adds it.
click "$main" $(at 120 1680 3255 300) ctrl
keys "$main" ctrl+Down ctrl+Down ctrl+Down ctrl+Down ctrl+space
# Copy >>> asks first; Yes is the default.
click "$main" $(at 3480 1680 1335 375)
answer_box "Copying CDs..." Return
question=$(window_named "Overwrite existing CD") || fail "no overwrite question"
sleep 0.5
shot question-window
# "Yes To All", Response(2), the third button of the row.
click "$question" $(at $((120 + 2 * 1065)) 1680 1005 375)
gone "Overwrite existing CD" || fail "the question stayed open"
# Yes To All answered Echo too: no second question.
sleep 1
xdotool search --onlyvisible --name "^Overwrite existing CD\$" >/dev/null 2>&1 &&
    fail "asked again after Yes To All"

expected_right="1004 Alpha
1005 Echo
1006 Foxtrot
1001 Bravo \"B\", two
1002 Charlie
1003 Delta"
for _ in $(seq 100); do
    [ "$(keys_titles "$work/right.dat")" = "$expected_right" ] && break
    sleep 0.1
done
[ "$(keys_titles "$work/right.dat")" = "$expected_right" ] ||
    fail "right database after copy: $(keys_titles "$work/right.dat")"

# Delete on the right: a click selects its first entry (Alpha), the question's default is Yes.
click "$main" $(at 4920 1680 3255 300)
click "$main" $(at 6480 1200 735 375)
answer_box "Delete CD" Return
for _ in $(seq 100); do
    [ "$(count_of "$work/right.dat")" = 6 ] && break
    sleep 0.1
done
[ "$(keys_titles "$work/right.dat" | cut -d' ' -f1 | tr '\n' ' ')" = "1005 1006 1001 1002 1003 " ] ||
    fail "right database after delete: $(keys_titles "$work/right.dat")"

# Export the whole left list as comma-separated values.
click "$main" $(at 120 720 975 375)
click "$main" $(at 1320 1200 855 375)
export_window=$(window_named "Export Selected CDs") || fail "no export window"
sleep 0.5
xdotool windowactivate --sync "$export_window" >/dev/null 2>&1 || true
xdotool type --delay 20 "$typed/out.csv"
shot export-window
keys "$export_window" Return
answer_box "Tavrine - Database Combiner" Return
gone "Export Selected CDs" || fail "the export window stayed open"
python3 - "$work/out.csv" <<'PY' || fail "the export does not read back"
import csv, sys
data = open(sys.argv[1], "rb").read()
assert data.endswith(b"\r\n") and b"\n" not in data.replace(b"\r\n", b""), "line ends"
rows = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8")))
titles = [row[0] for row in rows]
want = ["Alpha", 'Bravo "B", two', "Charlie", "Delta", "Echo"]
assert titles == want, titles
assert rows[0] == ["Alpha", "Left band", "One", "Left band", "Two", "Left band"], rows[0]
PY

# The real file dialog: Select... on the left, a typed name, Return. The left browser then
# holds the third database open, and the earlier one no longer.
"$bin/tavrdb" load "$work/third.dat" <"$work/right.json" >/dev/null
holds_open() {  # file: true once zuldo has it open
    for fd in /proc/"$zuldo_pid"/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" = "$1" ] && return 0
    done
    return 1
}
holds_open "$work/left.dat" || fail "the left database is not open"
click "$main" $(at 3000 50 975 285)
dialog=$(window_named "Open Database File") || fail "no file dialog"
sleep 0.5
xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
xdotool type --delay 20 "$typed/third.dat"
shot file-dialog
keys "$dialog" Return
gone "Open Database File" || fail "the file dialog stayed open"
for _ in $(seq 100); do
    holds_open "$work/third.dat" && ! holds_open "$work/left.dat" && break
    sleep 0.1
done
holds_open "$work/third.dat" || fail "the file chosen in the dialog was not opened"
holds_open "$work/left.dat" && fail "the left database is still open"
shot main-after-file-dialog

# Exit asks; Alt+Y answers Yes.
click "$main" $(at 3480 3480 1335 375)
answer_box "Exit TAVR Manager" alt+y
for _ in $(seq 100); do
    kill -0 "$zuldo_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$zuldo_pid" 2>/dev/null && fail "zuldo did not end after Exit"
wait "$zuldo_pid" || fail "zuldo ended with an error"
zuldo_pid=""
echo "PASS"
