# shellcheck shell=bash
# A headless Wayland compositor of our own (sway, no Xwayland, no GPU) and the programs on it as
# native Wayland clients, for the scripts that drive real windows there. Sourced after lib.sh's
# e2e_init:
#
#   . "$(dirname "$0")/lib.sh"
#   . "$(dirname "$0")/wayland.sh"
#   e2e_init tavr-wayland-e2e "$1"
#   wl_init                   # the compositor's user; copies the helpers; clean-up
#   wl_start_sway             # the compositor, the pointer
#   wl_run "$prog/tavr" ...   # as that user, on that compositor
#
# sway refuses to run as root, so under root everything here runs as an unprivileged user made
# for the tests, in a private runtime directory (0700, its own), with the scratch directory
# readable and the program directory its own: the player writes its files beside itself.
#
# Input goes through the compositor's protocols, as a desktop's would: keys through wtype (a
# virtual keyboard), the pointer through pointer_client (a virtual pointer: without a pointer
# device the seat has no pointer at all). Window places and names come from the compositor's
# tree (swaymsg -t get_tree), screenshots from grim.

wl_user_env=()
wl_as_user=()
wl_sway_pid=""
wl_keyboard_pid=""
wl_width=1024
wl_height=768

wl_init() {
    local user=tavr-e2e
    cp "$bin/pointer_client" "$bin/zuldo" "$bin/tavrdb" "$prog/"
    mkdir -p "$work/home"
    chmod 755 "$work"
    if [ "$(id -u)" -eq 0 ]; then
        if ! id -u "$user" >/dev/null 2>&1; then
            useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
                "$user" || { echo "SKIP: no user of our own can be made to run sway as"; exit 0; }
        fi
        chown -R "$user:" "$prog" "$work/home" "$work/run"
        wl_as_user=(runuser -u "$user" --)
    fi
    chmod 700 "$work/run"
    # Nothing of the caller's desktop: only what the programs need, and the Wayland platform.
    wl_user_env=(env -i "HOME=$work/home" "XDG_RUNTIME_DIR=$work/run" "PATH=$PATH" LANG=C.UTF-8
        QT_QPA_PLATFORM=wayland TAVR_CDAUDIO_SINK=null TAVR_CDAUDIO_IDLE_MS=3000)
    trap wl_cleanup EXIT
}

wl_cleanup() {
    wl_stop_pointer
    if [ -n "$wl_keyboard_pid" ]; then
        # runuser in between, when there is one: wtype is its child.
        pkill -P "$wl_keyboard_pid" 2>/dev/null || true
        kill "$wl_keyboard_pid" 2>/dev/null || true
    fi
    [ -n "$wl_sway_pid" ] && kill "$wl_sway_pid" 2>/dev/null || true
    e2e_cleanup
}

# COMMAND...: runs it as the compositor's user, as a client of the compositor.
wl_run() { "${wl_as_user[@]}" "${wl_user_env[@]}" "$@"; }

# The compositor's socket, by its name in the runtime directory.
wl_socket() {
    find "$work/run" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' 2>/dev/null | head -1
}

wl_start_sway() {
    local socket=""
    cat >"$work/sway.conf" <<EOF
xwayland disable
output HEADLESS-1 mode --custom ${wl_width}x${wl_height} position 0 0
default_border none
default_floating_border none
focus_follows_mouse no
EOF
    chmod 644 "$work/sway.conf"
    "${wl_as_user[@]}" "${wl_user_env[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
        WLR_RENDERER=pixman sway -c "$work/sway.conf" >"$work/sway.txt" 2>&1 &
    # runuser stays in between: the compositor's own process is the one to end.
    for _ in $(seq 100); do
        socket=$(find "$work/run" -maxdepth 1 -name 'sway-ipc.*.sock' 2>/dev/null | head -1)
        [ -n "$socket" ] && [ -n "$(wl_socket)" ] && break
        sleep 0.1
    done
    [ -n "$socket" ] || fail "sway did not start: $(tr '\n' ' ' <"$work/sway.txt")"
    wl_sway_pid=$(basename "$socket" .sock)
    wl_sway_pid=${wl_sway_pid##*.}
    wl_user_env+=("SWAYSOCK=$socket" "WAYLAND_DISPLAY=$(wl_socket)")
    wl_start_pointer
    # A keyboard for the whole run as well: each wtype's own keyboard comes and goes, and a
    # seat whose only keyboard is new hands the first keys to a client before the client has
    # its keyboard, so they would be lost.
    # Started directly, not through wl_run: the process to end is the one started here.
    "${wl_as_user[@]}" "${wl_user_env[@]}" wtype -s 86400000 >/dev/null 2>&1 &
    wl_keyboard_pid=$!
    e2e_wait_until "no keyboard on the seat" 100 wl_seat_has keyboard
    e2e_wait_until "no pointer on the seat" 100 wl_seat_has pointer
}

# keyboard|pointer: the seat has such a device.
wl_seat_has() {
    wl_run swaymsg -t get_seats | python3 -c '
import json, sys
bit = {"pointer": 1, "keyboard": 2}[sys.argv[1]]
sys.exit(0 if json.load(sys.stdin)[0]["capabilities"] & bit else 1)' "$1"
}

# --- The compositor's tree: each window as one line, "app_id<TAB>title<TAB>x y w h<TAB>shell
# <TAB>focused<TAB>tiled|floating<TAB>urgent", x and y the top left of its content on the
# screen.
wl_windows() {
    wl_run swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("type") in ("con", "floating_con") and not node.get("nodes") and node.get("pid"):
        r, w = node["rect"], node["window_rect"]
        print("%s\t%s\t%d %d %d %d\t%s\t%s\t%s\t%s" % (node.get("app_id"), node.get("name"),
              r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"], node.get("shell"),
              "focused" if node.get("focused") else "-",
              "floating" if node["type"] == "floating_con" else "tiled",
              "urgent" if node.get("urgent") else "-"))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'
}

# TITLE: the window's line, when the compositor shows a window of that title.
wl_window() { wl_windows | awk -F'\t' -v t="$1" '$2 == t' | head -1; }
wl_has_window() { [ -n "$(wl_window "$1")" ]; }
wl_no_window() { [ -z "$(wl_window "$1")" ]; }
# TITLE [TENTHS]
wl_wait_window() { e2e_wait_until "no window \"$1\"" "${2:-150}" wl_has_window "$1"; }
wl_wait_no_window() {
    e2e_wait_until "the window \"$1\" is still shown" "${2:-150}" wl_no_window "$1"
}
# TITLE: "x y w h" of its content.
wl_rect() { wl_window "$1" | cut -f3; }

# TITLE: the window is a native Wayland client (xdg-shell), not one through Xwayland.
wl_check_native() {
    local line
    line=$(wl_window "$1")
    [ "$(cut -f4 <<<"$line")" = xdg_shell ] || fail "\"$1\" is no native Wayland window: $line"
}

# --- Keys through the virtual keyboard: wtype's own arguments (-k NAME, -M MOD, text).
wl_key() { wl_run wtype "$@"; }

# --- The pointer: one virtual pointer for the whole run; each line is answered once the
# compositor has taken it.
wl_start_pointer() {
    local answer=""
    coproc WL_POINTER {
        wl_run "$prog/pointer_client" "$wl_width" "$wl_height" 2>"$work/pointer.txt"
    }
    read -r -t 20 answer <&"${WL_POINTER[0]}" || true
    [ "$answer" = ok ] || fail "no virtual pointer: $(cat "$work/pointer.txt")"
}

wl_stop_pointer() {
    [ -n "${WL_POINTER_PID:-}" ] || return 0
    exec {WL_POINTER[1]}>&- 2>/dev/null || true
    kill "$WL_POINTER_PID" 2>/dev/null || true
}

wl_pointer() {
    local answer=""
    echo "$*" >&"${WL_POINTER[1]}"
    read -r -t 20 answer <&"${WL_POINTER[0]}" || true
    [ "$answer" = ok ] || fail "the pointer did not take \"$*\": $(cat "$work/pointer.txt")"
}

# TITLE X Y: a point of the window's content, on the screen.
wl_at() {
    local x y w h
    read -r x y w h <<<"$(wl_rect "$1")"
    [ -n "$x" ] || fail "no window \"$1\" to point at"
    echo "$((x + $2)) $((y + $3))"
}

# TITLE X Y
wl_click() {
    wl_pointer move "$(wl_at "$@")"
    sleep 0.2
    wl_pointer down
    wl_pointer up
}

# TITLE X Y: the two clicks within the double-click time, as the client's event times show.
wl_double_click() {
    wl_pointer move "$(wl_at "$@")"
    sleep 0.2
    wl_pointer down
    wl_pointer up
    wl_pointer wait 80
    wl_pointer down
    wl_pointer up
}

# TITLE X Y DX DY: a drag with the left button held, as a hand's: the pointer creeps on until
# the compositor has taken the move over (the client asks for it on the first motion, and on a
# loaded machine that takes a while), then goes the rest of the way. The window follows the
# pointer from then on, so it moves by DX,DY less the few pixels of the creep.
wl_drag() {
    local x y before sx sy i
    read -r x y <<<"$(wl_at "$1" "$2" "$3")"
    before=$(wl_rect "$1")
    sx=$(( $4 < 0 ? -1 : 1 )) sy=$(( $5 < 0 ? -1 : 1 ))
    wl_pointer move "$x" "$y"
    sleep 0.3
    wl_pointer down
    for i in $(seq 1 25); do
        wl_pointer move "$((x + sx * i))" "$((y + sy * i))"
        sleep 0.2
        [ "$(wl_rect "$1")" != "$before" ] && break
    done
    wl_pointer move "$((x + $4 / 2))" "$((y + $5 / 2))"
    sleep 0.2
    wl_pointer move "$((x + $4))" "$((y + $5))"
    sleep 0.3
    wl_pointer up
}

# FILE: the whole screen as the compositor shows it.
wl_shot() { wl_run grim - >"$1"; }
