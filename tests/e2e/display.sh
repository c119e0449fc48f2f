# shellcheck shell=bash
# A virtual X display of our own and a window manager on it, for the scripts that drive real
# windows. Sourced after `set -euo pipefail`; the caller has a scratch directory in `work` and
# a `fail MESSAGE` function, and calls e2e_stop_display in its clean-up.

e2e_pids=()  # started here, ended by e2e_stop_display in reverse order

# [SCREEN]: a display on the first free number; exports DISPLAY.
# shellcheck disable=SC2120
e2e_start_display() {
    local display=""
    exec 3<> <(:)
    Xvfb -displayfd 3 -screen 0 "${1:-1024x768x24}" -nolisten tcp >"$work/xvfb.txt" 2>&1 &
    e2e_pids+=($!)
    for _ in $(seq 50); do
        read -r -t 0.2 display <&3 || true
        [ -n "$display" ] && break
    done
    [ -n "$display" ] || fail "Xvfb did not start"
    export DISPLAY=:$display
}

e2e_has_window_manager() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep 'window id' >/dev/null
}

# A window mapped while the window manager starts can stay unmanaged, so this returns once it
# has taken the screen. On a loaded machine openbox can take several seconds; one that has
# ended will not, and what it said is the reason.
e2e_start_openbox() {
    local pid
    openbox --sm-disable >"$work/openbox.txt" 2>&1 &
    pid=$!
    e2e_pids+=("$pid")
    for _ in $(seq 300); do
        e2e_has_window_manager && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    fail "openbox did not start: $(tr '\n' ' ' <"$work/openbox.txt")"
}

e2e_stop_display() {
    local i
    for ((i = ${#e2e_pids[@]} - 1; i >= 0; i--)); do
        kill "${e2e_pids[$i]}" 2>/dev/null || true
    done
}
