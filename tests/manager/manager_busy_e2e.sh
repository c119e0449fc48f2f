#!/usr/bin/env bash
# The database manager while another program holds its database (a long rewrite), under a
# virtual X display with a window manager and real key events: the question just answered
# leaves the screen at once, the status window shows "Please wait..." while the manager waits
# for the file, and the step ends once the file is free. Esc in the main window asks to exit.
#
# usage: manager_busy_e2e.sh BIN_DIR [SCREENSHOT_DIR]
set -euo pipefail

bin=$1
shots=${2:-}
work=$(mktemp -d /tmp/zuldo-busy-e2e-XXXXXX)
zuldo_pid=""
holder_pid=""
# shellcheck source=tests/e2e/display.sh
. "$(dirname "$0")/../e2e/display.sh"

cleanup() {
    [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null || true
    [ -n "$zuldo_pid" ] && kill "$zuldo_pid" 2>/dev/null || true
    e2e_stop_display
    rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT

shot() { [ -z "$shots" ] || import -window "${2:-root}" "$shots/$1.png" 2>/dev/null || true; }

fail() {
    echo "FAIL: $*"
    echo "--- zuldo output"
    cat "$work/zuldo.txt" 2>/dev/null || true
    shot failure
    echo "--- windows"
    xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null || true
    exit 1
}

for key in 3001 3002 3003 3004; do
    echo "{\"DiscLength\":$key,\"TrackCount\":1,\"CDTitle\":\"Disc $key\",\"TrackLengths\":[1000,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,$((key - 3000))]}"
done >"$work/discs.json"
"$bin/tavrdb" load "$work/left.dat" <"$work/discs.json" >/dev/null

unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=$work
e2e_start_display
e2e_start_openbox

window_named() {
    local w=""
    for _ in $(seq 150); do
        w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1 || true)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.1
    done
    return 1
}
visible() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
keys() {  # window key...
    xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
    shift
    xdotool key --delay 50 "$@"
}
at() { echo $(($1 / 15 + $3 / 30)) $(($2 / 15 + $4 / 30)); }
click() {
    xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
    xdotool mousemove --window "$1" "$2" "$3" click 1
}
# The keys of the database in record order.
keys_of() {
    "$bin/tavrdb" dump "$1" | python3 -c '
import json, sys
print(" ".join(str(json.loads(l)["DiscLength"]) for l in sys.stdin if json.loads(l)["RecordNo"] >= 2))'
}

"$bin/zuldo" "$work/left.dat" >"$work/zuldo.txt" 2>&1 &
zuldo_pid=$!
main=$(window_named "Tavrine Database Manager") || fail "no main window"
sleep 1

# --- Esc in the main window is Exit: it asks, and No keeps the program.
keys "$main" Escape
box=$(window_named "Exit TAVR Manager") || fail "Esc did not ask to exit"
keys "$box" n
for _ in $(seq 50); do visible "Exit TAVR Manager" || break; sleep 0.1; done
visible "Exit TAVR Manager" && fail "the exit question stayed"
kill -0 "$zuldo_pid" || fail "zuldo ended after No"

# --- Another program holds the file for 8 s, as a long rewrite does.
python3 - "$work/left.dat" 8 >"$work/holder.txt" <<'PY' &
import fcntl, sys, time
f = open(sys.argv[1], "r+b")
fcntl.flock(f, fcntl.LOCK_EX)
print("locked", flush=True)
time.sleep(float(sys.argv[2]))
PY
holder_pid=$!
for _ in $(seq 100); do grep -q locked "$work/holder.txt" && break; sleep 0.1; done
grep -q locked "$work/holder.txt" || fail "the other program did not take its lock"

# Reorder asks first; Return answers Yes.
click "$main" $(at 3120 1200 855 375)
question=$(window_named "Reorder\\?") || fail "no reorder question"
keys "$question" Return
# Within two seconds, while the file is still held: the question is gone and the status
# window is painted.
status=""
for _ in $(seq 20); do
    status=$(xdotool search --onlyvisible --name "^Reordering database...\$" 2>/dev/null | tail -1 || true)
    [ -n "$status" ] && ! visible "Reorder\\?" && break
    sleep 0.1
done
visible "Reorder\\?" && fail "the answered question stays on screen while the manager waits"
[ -n "$status" ] || fail "no status window while the manager waits"
# A painted window: light, with dark letters, not an empty frame.
painted() {  # window name
    import -window "$1" "$work/$2.png" || return 1
    shot "$2" "$1"
    python3 - "$work/$2.png" "$2" <<'PY'
import subprocess, sys
out = subprocess.run(["convert", sys.argv[1], "-colorspace", "Gray", "-format",
                      "%[fx:mean] %[fx:minima]", "info:"], capture_output=True, text=True).stdout
mean, minimum = map(float, out.split())
print(sys.argv[2], "window: mean", mean, "darkest", minimum)
assert mean > 0.5 and minimum < 0.35, out
PY
}
# Both windows are hidden and shown again while the file is held, as another window passing
# over them does: only a program that runs its events draws them again.
for w in "$status" "$main"; do
    xdotool windowunmap --sync "$w" 2>/dev/null || true
    xdotool windowmap --sync "$w" 2>/dev/null || true
done
sleep 1
kill -0 "$holder_pid" 2>/dev/null || fail "the other program let go too early for this test"
painted "$status" status-window || fail "the status window is not painted while the manager waits"
painted "$main" main-window || fail "the main window is not painted while the manager waits"

# The file comes free; the reorder ends and says so.
done_box=$(window_named "Tavrine - Database Combiner") || fail "the reorder did not end"
sleep 0.3
shot reordered-box
keys "$done_box" Return
[ "$(keys_of "$work/left.dat")" = "3004 3003 3002 3001" ] ||
    fail "not reordered by play count: $(keys_of "$work/left.dat")"
wait "$holder_pid" 2>/dev/null || true
holder_pid=""

keys "$main" Escape
box=$(window_named "Exit TAVR Manager") || fail "Esc did not ask to exit"
keys "$box" alt+y
for _ in $(seq 100); do kill -0 "$zuldo_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$zuldo_pid" 2>/dev/null && fail "zuldo did not end after Yes"
wait "$zuldo_pid" || fail "zuldo ended with an error"
zuldo_pid=""
echo "PASS"
