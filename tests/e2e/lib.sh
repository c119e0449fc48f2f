# shellcheck shell=bash
# What the end-to-end scripts share: a scratch program directory holding copies of the
# programs, the device service's environment (its own runtime directory, the null sink), a
# virtual X display with or without a window manager, and waiting for log lines, windows and
# other conditions. Sourced by each script after `set -euo pipefail`:
#
#   . "$(dirname "$0")/lib.sh"
#   e2e_init tavr-e2e "$1"    # sets bin, work, prog; removes it all at exit
#   e2e_start_display         # exports DISPLAY
#
# A script starts the player itself and keeps its process id in `player`; the service is
# started by the player, as on a desktop.

# shellcheck source=tests/e2e/display.sh
. "$(dirname "${BASH_SOURCE[0]}")/display.sh"

# PREFIX BIN_DIR
e2e_init() {
    bin=$2
    work=$(mktemp -d "/tmp/$1-XXXXXX")
    prog=$work/prog
    skip=0
    window=""  # the player's window, for press
    trap e2e_cleanup EXIT
    # The program directory is where the executable lies, so the programs are copied, not linked.
    mkdir -p "$prog" "$work/run"
    chmod 700 "$work/run"
    cp "$bin/tavr" "$bin/tavr-cdaudio" "$prog/"
    export XDG_RUNTIME_DIR=$work/run
    export TAVR_CDAUDIO_SINK=null
    export TAVR_CDAUDIO_IDLE_MS=3000
    unset WAYLAND_DISPLAY
    export QT_QPA_PLATFORM=xcb
}

# The players and the service run from the copies in the program directory, a path no other
# process has; then the display and what runs on it.
e2e_cleanup() {
    local pid
    for pid in $(pgrep -f "$prog/tavr" 2>/dev/null || true); do
        kill "$pid" 2>/dev/null || true
        kill -CONT "$pid" 2>/dev/null || true  # a stopped one takes the signal only so
    done
    sleep 0.5
    e2e_stop_display
    sleep 0.3
    rm -rf "$work" 2>/dev/null || true
}

fail() {
    echo "FAIL: $*"
    echo "--- TAVR.DBG"
    cat "$prog/TAVR.DBG" 2>/dev/null || true
    echo "--- player output"
    cat "$work"/player*.txt 2>/dev/null || true
    exit 1
}

# MESSAGE TENTHS COMMAND...: runs the command every tenth of a second until it succeeds; fails
# with the message when it has not after that many tries.
e2e_wait_until() {
    local message=$1 tries=$2
    shift 2
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.1
    done
    fail "$message"
}

# The session log without time stamps, from line $skip on (runs of one script share one log).
log_lines() { tail -n "+$((skip + 1))" "$prog/TAVR.DBG" 2>/dev/null | cut -c23- | tr -d '\r'; }

e2e_log_has() { log_lines | grep -xF -- "$1" >/dev/null; }

# LINE [TENTHS]
wait_for_line() { e2e_wait_until "no log line \"$1\"" "${2:-150}" e2e_log_has "$1"; }

count_line() { log_lines | grep -cxF -- "$1" || true; }

e2e_seen_times() { [ "$(count_line "$1")" -ge "$2" ]; }

# LINE TIMES
wait_for_count() { e2e_wait_until "log line \"$1\" not seen $2 times" 150 e2e_seen_times "$1" "$2"; }

# PID: the first visible window of the process.
player_window() {
    local pid=$1 w=""
    for _ in $(seq 100); do
        w=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1 || true)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.1
    done
    return 1
}

# PID: how many windows of the process are on the screen (a message box is one more).
visible_windows() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l; }

press() {
    # Without a window manager the focus does not stay put: give it back before each key.
    xdotool windowfocus --sync "$window" && xdotool key "$1"
}

# MESSAGE: waits for the player's "Open Disc Image" dialog; its window is left in `dialog`.
wait_for_open_dialog() {
    dialog=""
    for _ in $(seq 100); do
        dialog=$(xdotool search --onlyvisible --name '^Open Disc Image$' 2>/dev/null | head -1 || true)
        [ -n "$dialog" ] && break
        sleep 0.1
    done
    [ -n "$dialog" ] || fail "$1"
    sleep 0.5
}

# FILE: typed into the open dialog and taken with Return, as a user does.
choose_in_open_dialog() {
    xdotool windowactivate --sync "$dialog" 2>/dev/null || true
    xdotool type --delay 10 "$1"
    xdotool key Return
}

# The player in `player` ends on SIGTERM, cleanly, and the last line of its session log says so.
end_player() {
    kill "$player"
    wait "$player" || fail "the player did not end cleanly"
    player=""
    log_lines | tail -1 | grep -xF "*** Ending session ***" >/dev/null || fail "no end line"
}

# After a middle double-click on the tray icon: the press went to the previous track (4), and
# the pair ejected (0).
expect_previous_then_eject() {
    local clicks
    wait_for_line "CDControl:  0"
    wait_for_line "  CDControl: Eject: Door opening (wasn't Open or NR) 526"
    mapfile -t clicks < <(log_lines | grep '^CDControl: ')
    [ "${clicks[*]}" = "CDControl:  4 CDControl:  0" ] || fail "a middle double-click gave: ${clicks[*]}"
}

# The process id of the device service the player started.
service_pid() { pgrep -f "$prog/tavr-cdaudio" | head -1; }

# PID [TENTHS]: waits for a process to end; false when it still runs.
e2e_wait_for_exit() {
    for _ in $(seq "${2:-100}"); do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.1
    done
    ! kill -0 "$1" 2>/dev/null
}
