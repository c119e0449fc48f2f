# shellcheck shell=bash
# A notification area on the virtual display (trayer) and the player's icon in it, for the
# scripts that use the icon as a user does. Sourced after lib.sh's e2e_init, with the display
# and openbox started:
#
#   . "$(dirname "$0")/tray.sh"
#   tray_start            # trayer, once it has taken the notification area over
#   "$prog/tavr" ... &    # the player, its icon in the area
#   tray_find_icon        # ix, iy: the icon's middle
#   open_menu             # the icon's pop-up menu, open and taking keys

tray_start() {
    trayer --edge bottom --align right --widthtype pixel --width 120 --height 32 \
        --SetDockType false >"$work/trayer.txt" 2>&1 &
    e2e_pids+=($!)
    has_tray() { "$bin/tooltip_reference" --tray >/dev/null 2>&1; }
    e2e_wait_until "trayer did not take the notification area over" 150 has_tray
}

# The icon: the player's window inside the notification area, as "X Y" of its middle.
icon_middle() {
    xwininfo -root -tree | awk '/\("panel" "trayer"\)/ {p = 1} p && /"Tavrine"/ {print; exit}' |
        sed -n 's/.* \([0-9]*\)x\([0-9]*\)+[-0-9]*+[-0-9]*  +\([0-9]*\)+\([0-9]*\)$/\1 \2 \3 \4/p' |
        awk '{print int($3 + $1 / 2), int($4 + $2 / 2)}'
}

tray_find_icon() {
    local icon=""
    for _ in $(seq 100); do
        icon=$(icon_middle || true)
        [ -n "$icon" ] && break
        sleep 0.1
    done
    [ -n "$icon" ] || fail "no icon in the notification area"
    read -r ix iy <<<"$icon"
}

# grep reads the whole tree: an early end (grep -q) would fail the pipe with SIGPIPE.
menu_open() { xwininfo -root -tree | grep '"Tavrine": ("tavr" "Tavrine")  1[0-9][0-9]x2[0-9][0-9]+' >/dev/null; }
menu_closed() { ! menu_open; }
# A right click on the icon opens its menu once no second click made it a double-click. An icon
# just embedded in the notification area may miss the first click: it is clicked again.
open_menu() {
    local try
    for try in 1 2 3; do
        sleep 0.6  # apart from anything that could pair with the click as a double-click
        xdotool mousemove "$ix" "$iy" click 3
        for _ in $(seq 30); do
            menu_open && { sleep 0.3; return 0; }  # mapped before it takes the keyboard
            sleep 0.1
        done
    done
    fail "no pop-up menu"
}
