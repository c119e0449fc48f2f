#!/usr/bin/env bash
# The player as a screen reader meets it: started under a session bus of its own with the
# accessibility bus, on a virtual X display under openbox, the device service on the null sink.
# a11y_e2e.py walks the tree through AT-SPI, presses the controls through their actions and
# walks the focus with Tab.
#
# usage: a11y_e2e.sh BIN_DIR
set -euo pipefail

if [ -z "${TAVR_A11Y_E2E_BUS:-}" ]; then
    export TAVR_A11Y_E2E_BUS=1
    exec dbus-run-session -- bash "$0" "$@"
fi

. "$(dirname "$0")/lib.sh"
e2e_init tavr-a11y "$1"
"$bin/tavr-mkdisc" --tracks 4 --seconds 60 --title "Spoken Disc" \
    --track-title "1=Opening Bell" --track-title "2=Second Light" --track-title "3=Third Stone" \
    "$work/disc.cue" >/dev/null
printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\nTimeInterval=200\nExitMode=7\nPlayMode=1\n' \
    "$work/disc.cue" >"$prog/tavr.ini"

e2e_start_display
e2e_start_openbox

# The accessibility bus is started on demand by whoever asks for it first; the player only
# looks for it at its start, so it is asked for here.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null || fail "no accessibility bus (at-spi2-core)"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

"$prog/tavr" /DEBUG >"$work/player.txt" 2>&1 &
player=$!
wait_for_line "ReadNewDisc: Unknown CD"
# A loaded machine maps the window late once the accessibility bridge is on: up to 30 s.
window=""
for _ in 1 2 3; do
    window=$(player_window "$player") && break
done
[ -n "$window" ] || fail "no player window"
xdotool windowactivate --sync "$window"

# The Debian interpreter, which has pyatspi, whatever python3 comes first in the PATH.
/usr/bin/python3 "$(dirname "$0")/a11y_e2e.py" "$prog" "$window" "$work" ||
    fail "the accessibility checks failed"

press alt+F4
e2e_wait_for_exit "$player" || fail "the player runs on after Alt+F4"
wait "$player" || fail "the player did not end cleanly"
echo "accessibility end-to-end: 1 passed, 0 failed"
