#!/usr/bin/env bash
# The player's start-up failures as an ordinary user meets them, under a virtual X display with
# a window manager: each shows its message in a box (the same text goes to stderr, where this
# script reads it), ends with its own exit status, and starts nothing. A terminate signal while
# such a box is open ends the player. Without a display, tavr and zuldo say so in one line,
# and what needs no window (--help, --version, a wrong option) is answered all the same;
# tavrdb and the device service answer --version and refuse a wrong option.
#
# Run as root, the programs run as a user of their own (made here when missing), so that a
# file the user may not read or a directory the user may not write is what it would be on a
# desktop; run as an ordinary user, as that user.
#
# usage: startup_e2e.sh BIN_DIR
set -euo pipefail

bin=$1
work=$(mktemp -d /tmp/tavr-startup-XXXXXX)
chmod 755 "$work"
prog=$work/prog
home=$work/home
run=$work/run
data=$home/data/tavrine
# shellcheck source=tests/e2e/display.sh
. "$(dirname "$0")/display.sh"

fail() {
    echo "FAIL: $*"
    cat "$work"/out.txt 2>/dev/null || true
    exit 1
}
cleanup() {
    local pid
    for pid in $(pgrep -f "^$prog/" 2>/dev/null || true); do
        kill -KILL "$pid" 2>/dev/null || true
    done
    e2e_stop_display
    sleep 0.3
    chmod -R u+rwx "$work" 2>/dev/null || true
    rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT

# The programs in a directory the user may not write: an installed player, whose files live
# in the user's data directory.
mkdir -p "$prog" "$home/data" "$run"
cp "$bin/tavr" "$bin/tavr-cdaudio" "$bin/zuldo" "$bin/tavrdb" "$prog/"
chmod 755 "$prog"
chmod 700 "$run"
if [ "$(id -u)" -eq 0 ]; then
    user=tavr-e2e
    if ! id -u "$user" >/dev/null 2>&1; then
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
            "$user" || { echo "SKIP: no user of our own can be made to run the player as"; exit 0; }
    fi
    chown -R "$user:" "$home" "$run"
    as_user=(runuser -u "$user" --)
else
    as_user=()
fi
user_env=(env -i "HOME=$home" "XDG_DATA_HOME=$home/data" "XDG_RUNTIME_DIR=$run" "PATH=$PATH"
    TAVR_CDAUDIO_SINK=null TAVR_CDAUDIO_IDLE_MS=3000)
for v in ASAN_OPTIONS UBSAN_OPTIONS; do
    [ -n "${!v:-}" ] && user_env+=("$v=${!v}")
done
if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]*) ]]; then
    cp "${BASH_REMATCH[1]}" "$work/lsan.supp"
    chmod 644 "$work/lsan.supp"
    user_env+=("LSAN_OPTIONS=${LSAN_OPTIONS/${BASH_REMATCH[1]}/$work/lsan.supp}")
elif [ -n "${LSAN_OPTIONS:-}" ]; then
    user_env+=("LSAN_OPTIONS=$LSAN_OPTIONS")
fi
as() { "${as_user[@]}" "$@"; }

# --- Without a display: one line and status 1 for the window programs; what needs no window
# is answered as ever.
nodisplay=("${user_env[@]}")
check_run() {  # WANT_STATUS WANT_TEXT COMMAND...: the status, and the first line of the output
    local want_status=$1 want_text=$2 status=0
    shift 2
    as "${nodisplay[@]}" "$@" >"$work/out.txt" 2>&1 </dev/null || status=$?
    [ "$status" = "$want_status" ] || fail "$* ended with $status, not $want_status"
    [ "$(head -1 "$work/out.txt")" = "$want_text" ] ||
        fail "$* said \"$(head -1 "$work/out.txt")\", not \"$want_text\""
}
no_display="no display: neither DISPLAY nor WAYLAND_DISPLAY is set (log in to a desktop, or use ssh -X)"
check_run 1 "tavr: $no_display" "$prog/tavr"
check_run 1 "tavr: $no_display" "$prog/tavr" /DEBUG
check_run 1 "zuldo: $no_display" "$prog/zuldo"
check_run 1 "zuldo: $no_display" "$prog/zuldo" "$work/some.DAT"
check_run 0 "zuldo (Tavrine) 2.10" "$prog/zuldo" --version
check_run 0 "usage: zuldo [--help | --version | [--] [FILE [FILE]]]" "$prog/zuldo" --help
check_run 2 "zuldo: unknown option --frobnicate" "$prog/zuldo" --frobnicate
check_run 0 "usage: tavr [/DEBUG] [FILE]" "$prog/tavr" --help
check_run 0 "tavr (Tavrine) 2.10" "$prog/tavr" --version
check_run 2 "tavr: unknown option: --frobnicate" "$prog/tavr" --frobnicate
# A read of the player's database on a new account makes nothing: no data directory, no
# tavr.ini.
check_run 2 "tavrdb: the player's title database $data/TAVR.DAT does not exist yet" "$prog/tavrdb" dump
check_run 2 "tavrdb: the player's title database $data/TAVR.DAT does not exist yet" "$prog/tavrdb" find 2252001
check_run 0 "tavrdb (Tavrine) 2.10" "$prog/tavrdb" --version
check_run 0 "tavr-cdaudio (Tavrine) 2.10" "$prog/tavr-cdaudio" --version
check_run 2 "tavr-cdaudio: unknown option or wrong arguments" "$prog/tavr-cdaudio" --help-me
[ ! -e "$data" ] || fail "a read of the database made the data directory"
# A display named but not running is no display either.
nodisplay=("${user_env[@]}" DISPLAY=:4711)
check_run 1 "tavr: no display: the X server :4711 (DISPLAY) is not running" "$prog/tavr"
[ ! -e "$data" ] || fail "a start without a display made the data directory"

# --- Under a display, with a window manager, as a desktop user starts the player.
e2e_start_display
e2e_start_openbox
user_env+=("DISPLAY=$DISPLAY" QT_QPA_PLATFORM=xcb)

write_ini() {  # TEXT: the user's tavr.ini in a data directory the user owns
    as mkdir -p -m 700 "$data"
    printf '%b' "$1" | as tee "$data/tavr.ini" >/dev/null
}

# STATUS TEXT HOW: starts the player, waits for its box (titled TAVR), closes it as HOW says
# (Return, or a terminate signal), and checks what the player wrote on stderr and its status.
start_and_close_box() {
    local want_status=$1 want_text=$2 how=$3 runner box="" pid="" status=0
    as "${user_env[@]}" "$prog/tavr" >"$work/out.txt" 2>&1 </dev/null &
    runner=$!
    for _ in $(seq 300); do
        box=$(xdotool search --onlyvisible --name '^TAVR$' 2>/dev/null | head -1 || true)
        [ -n "$box" ] && break
        kill -0 "$runner" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$box" ] || fail "no message box (want \"$want_text\")"
    pid=$(pgrep -f "^$prog/tavr\$" | head -1)
    [ -n "$pid" ] || fail "no player process"
    if [ "$how" = Return ]; then
        xdotool windowactivate --sync "$box" key --clearmodifiers Return ||
            xdotool windowfocus --sync "$box" key Return
    else
        kill -TERM "$pid"
    fi
    for _ in $(seq 150); do
        kill -0 "$runner" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$runner" 2>/dev/null && fail "the player did not end after $how in its box"
    wait "$runner" || status=$?
    [ "$status" = "$want_status" ] || fail "status $status, not $want_status, for \"$want_text\""
    grep -qxF -- "tavr: $want_text" "$work/out.txt" ||
        fail "stderr is \"$(cat "$work/out.txt")\", not \"tavr: $want_text\""
    ! pgrep -f "^$prog/tavr-cdaudio" >/dev/null || fail "a failed start started the device service"
}

ini=$data/tavr.ini
drive_text() {  # PATH PROBLEM SETTING
    echo "ERROR: The CD drive or disc image could not be accessed: $1 $2. It is named by" \
        "Drive=$3 in the section [CDPlayer] of $ini. Please correct the problem and then" \
        "re-run the Tavrine."
}
as touch "$home/secret.cue"
as chmod 000 "$home/secret.cue"

# Each case: tavr.ini's text, the status, the text. Drive names: a drive that is not there,
# an image that is not there (with ~/ for the home), a directory, a device that is no CD
# drive, an image the user may not read.
cases=(
    "[Settings]\nInstalled=1\n[CDPlayer]\nDrive=/dev/sr9\n|5|$(drive_text /dev/sr9 "does not exist (No such file or directory)" /dev/sr9)"
    "[Settings]\nInstalled=1\n[CDPlayer]\nDrive=~/album.cue\n|5|$(drive_text "$home/album.cue" "does not exist (No such file or directory)" "~/album.cue")"
    "[Settings]\nInstalled=1\n[CDPlayer]\nDrive=~/data\n|5|$(drive_text "$home/data" "is a directory, not a CD drive or a disc image" "~/data")"
    "[Settings]\nInstalled=1\n[CDPlayer]\nDrive=/dev/null\n|5|$(drive_text /dev/null "is not a CD drive" /dev/null)"
    "[Settings]\nInstalled=1\n[CDPlayer]\nDrive=~/secret.cue\n|5|$(drive_text "$home/secret.cue" "cannot be read (Permission denied)" "~/secret.cue")"
    "[Settings]\nInstalled=0\n|3|The Tavrine has not been properly installed. $ini has no line Installed=1 in its section [Settings]. Please add that line, or reinstall the Tavrine."
)
if [ ${#as_user[@]} -eq 0 ]; then
    # The user who runs this may read everything: the unreadable image says nothing here.
    unset 'cases[4]'
fi
for c in "${cases[@]}"; do
    IFS='|' read -r text status message <<<"$c"
    write_ini "$text"
    start_and_close_box "$status" "$message" Return
done

# A terminate signal while the box is open ends the player as closing the box does.
write_ini "[Settings]\nInstalled=0\n"
start_and_close_box 3 "The Tavrine has not been properly installed. $ini has no line Installed=1 in its section [Settings]. Please add that line, or reinstall the Tavrine." TERM

# No tavr.ini at all in an existing data directory.
as rm -f "$ini"
start_and_close_box 3 "The Tavrine has not been properly installed. $ini does not exist; it needs the line Installed=1 in its section [Settings]. Please add that line, or reinstall the Tavrine." Return

# A data directory that cannot be made: its parent is not the user's to write.
as rm -rf "$data"
chmod 555 "$home/data"
[ ${#as_user[@]} -eq 0 ] || chown root: "$home/data"
start_and_close_box 4 "The Tavrine cannot make the directory for its settings, title database and log. Cannot make the directory $data: Permission denied" Return
[ ! -e "$data" ] || fail "the data directory was made"

# --- A start that works, but without a sound device: the player says once, beside its
# window, in its log and on stderr, that the disc plays silently, and plays on.
chmod 755 "$home/data"
[ ${#as_user[@]} -eq 0 ] || chown "$user:" "$home/data"
head -c $((2352 * 75 * 4)) /dev/zero | as tee "$home/quiet.bin" >/dev/null
printf 'FILE "quiet.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' |
    as tee "$home/quiet.cue" >/dev/null
write_ini "[Settings]\nInstalled=1\n[CDPlayer]\nDrive=~/quiet.cue\nExitMode=7\nPlayMode=1\n"
# ALSA's default device names a sound card this machine does not have.
echo 'pcm.!default { type hw card 31 }' >"$work/asound.conf"
chmod 644 "$work/asound.conf"
sound_env=()
for v in "${user_env[@]}"; do
    [[ $v = TAVR_CDAUDIO_SINK=* ]] || sound_env+=("$v")
done
as "${sound_env[@]}" "ALSA_CONFIG_PATH=$work/asound.conf" "$prog/tavr" /DEBUG >"$work/out.txt" 2>&1 </dev/null &
runner=$!
log() { cut -c23- "$data/TAVR.DBG" 2>/dev/null | tr -d '\r'; }
for _ in $(seq 300); do
    log | grep '^Init: No sound device, playing silently: ' >/dev/null && break
    kill -0 "$runner" 2>/dev/null || fail "the player ended: $(cat "$work/out.txt")"
    sleep 0.1
done
log | grep '^Init: No sound device, playing silently: cannot open sound device default' >/dev/null ||
    fail "no log line of the silent output: $(log | tail -3)"
[ "$(log | grep -c '^Init: No sound device')" = 1 ] || fail "the silent output is told more than once"
grep -q '^tavr: no sound device could be opened (cannot open sound device default: .*): the disc plays silently$' \
    "$work/out.txt" || fail "stderr does not tell the silent output: $(cat "$work/out.txt")"
box=""
for _ in $(seq 100); do
    box=$(xdotool search --onlyvisible --name '^TAVR$' 2>/dev/null | head -1 || true)
    [ -n "$box" ] && break
    sleep 0.1
done
[ -n "$box" ] || fail "no box tells the silent output"
for _ in $(seq 300); do
    log | grep -xF "ReadNewDisc: Unknown CD" >/dev/null && break
    sleep 0.1
done
log | grep -xF "ReadNewDisc: Unknown CD" >/dev/null || fail "the disc was not taken in beside the box"
kill -TERM "$(pgrep -f "^$prog/tavr /DEBUG" | head -1)"
status=0
wait "$runner" || status=$?
[ "$status" = 0 ] || fail "the player ended with $status after a terminate signal"
log | tail -1 | grep -xF "*** Ending session ***" >/dev/null || fail "no end line"
echo "startup: 1 passed, 0 failed"
