#!/usr/bin/env bash
# The player installed as a system installs it: `cmake --install` into a prefix its user may
# not write, then started by that user (nobody, when run as root) under a virtual X display.
# It must play the demo disc from share/tavrine through the service in libexec/tavrine, keep
# tavr.ini, TAVR.DAT and TAVR.DBG in the user's data directory, and leave the prefix as it was;
# tavrdb and zuldo with no file must open the same database.
#
# usage: install_e2e.sh BUILD_DIR
set -euo pipefail

build=$1
work=$(mktemp -d /tmp/tavr-install-XXXXXX)
chmod 755 "$work"
prefix=$work/prefix
home=$work/home
run=$work/run
data=$home/.local/share/tavrine
player=""
# shellcheck source=tests/e2e/display.sh
. "$(dirname "$0")/../e2e/display.sh"
manager=""

cleanup() {
    [ -n "$player" ] && kill "$player" 2>/dev/null || true
    [ -n "$manager" ] && kill "$manager" 2>/dev/null || true
    # The service of this prefix only: its path is unique to this test.
    pkill -f "^$prefix/libexec/tavrine/tavr-cdaudio" 2>/dev/null || true
    e2e_stop_display
    sleep 0.3
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "--- TAVR.DBG"
    cat "$data/TAVR.DBG" 2>/dev/null || true
    echo "--- player output"
    cat "$work/player.txt" 2>/dev/null || true
    exit 1
}

# --- The installed tree.
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/tavr bin/tavrdb bin/tavr-rip bin/zuldo bin/tavr.ini libexec/tavrine/tavr-cdaudio \
    share/tavrine/demo.cue share/tavrine/demo.flac share/tavrine/tavr.ini \
    share/applications/org.tavrine.Tavrine.desktop \
    share/metainfo/org.tavrine.Tavrine.metainfo.xml \
    share/icons/hicolor/scalable/apps/tavrine.svg \
    share/man/man1/tavr.1.gz share/man/man1/tavrdb.1.gz share/man/man1/zuldo.1.gz \
    share/man/man1/tavr-cdaudio.1.gz share/man/man1/tavr-rip.1.gz; do
    [ -e "$prefix/$f" ] || fail "the install has no $f"
done
[ ! -e "$prefix/bin/tavr-cdaudio" ] || fail "the device service landed in bin"
[ ! -e "$prefix/bin/demo.cue" ] || fail "the demo disc landed in bin"
grep -qx 'Installed=1' "$prefix/bin/tavr.ini" || fail "the portable tavr.ini is not installed"

# --- Who runs it: nobody when we are root, else this user with the programs' directory
# closed to writing (the same thing for the player: it may not write beside itself). A
# command, not a function, so that the player's process id is the player's own.
mkdir -p "$home" "$run"
chmod 700 "$run"
if [ "$(id -u)" -eq 0 ]; then
    chown -R root:root "$prefix"
    chmod -R go-w "$prefix"
    chown nobody "$home" "$run"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
else
    chmod 555 "$prefix/bin"
    as_user=(env)
fi
snapshot() { (cd "$prefix" && find . -printf '%p %s %m %u %T@\n' | sort); }
before=$(snapshot)

e2e_start_display

user_env=(env -i "HOME=$home" "XDG_RUNTIME_DIR=$run" "DISPLAY=$DISPLAY" "PATH=$PATH"
    QT_QPA_PLATFORM=xcb TAVR_CDAUDIO_SINK=null TAVR_CDAUDIO_IDLE_MS=3000)
# A sanitizer build keeps its options; the leak suppressions are copied where the user can
# read them.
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

# --help names the user's data directory before anything exists.
"${as_user[@]}" "${user_env[@]}" "$prefix/bin/tavr" --help | grep -F "$data" >/dev/null ||
    fail "tavr --help does not name $data"
"${as_user[@]}" "${user_env[@]}" "$prefix/bin/zuldo" --help | grep -F "$data/TAVR.DAT" >/dev/null ||
    fail "zuldo --help does not name $data/TAVR.DAT"
[ ! -e "$data" ] || fail "--help made the data directory"

log_lines() { cut -c23- "$data/TAVR.DBG" | tr -d '\r'; }
wait_for_line() {
    for _ in $(seq 300); do
        log_lines 2>/dev/null | grep -xF -- "$1" >/dev/null && return 0
        sleep 0.1
    done
    fail "no log line \"$1\""
}

# --- First start: the data directory is made with the installed first tavr.ini, and the
# demo disc plays.
"${as_user[@]}" "${user_env[@]}" "$prefix/bin/tavr" /DEBUG >"$work/player.txt" 2>&1 &
player=$!
wait_for_line "Init: Opened device, error code  0"
wait_for_line "ReadNewDisc: Unknown CD"
cmp -s "$data/tavr.ini" "$prefix/share/tavrine/tavr.ini" || fail "the first tavr.ini differs"
[ "$(stat -c %a "$data")" = 700 ] || fail "the data directory is not private"
# Stop the disc on the way out, without a question (settings are read when they matter).
"${as_user[@]}" sed -i 's/^\[CDPlayer\]$/[CDPlayer]\nExitMode=7/' "$data/tavr.ini"
kill -TERM "$player"
status=0
wait "$player" || status=$?
[ $status -eq 0 ] || fail "the player did not end cleanly (status $status)"
player=""
log_lines | tail -1 | grep -xF "*** Ending session ***" >/dev/null || fail "no end line"

# The demo disc's record is in the user's database, and tavrdb finds it there by itself.
[ "$(stat -c %s "$data/TAVR.DAT")" = 7460 ] || fail "TAVR.DAT is not one disc"
[ "$(stat -c %U "$data/TAVR.DAT")" = "$("${as_user[@]}" id -un)" ] || fail "TAVR.DAT has another owner"
dump=$("${as_user[@]}" "${user_env[@]}" "$prefix/bin/tavrdb" dump) || fail "tavrdb dump failed"
[ "$(printf '%s\n' "$dump" | wc -l)" = 2 ] || fail "tavrdb dump without a file: $dump"

# The manager with no file opens that database too: its process holds the file open.
holds_open() {  # pid file
    for _ in $(seq 300); do
        for fd in /proc/"$1"/fd/*; do
            [ "$(readlink "$fd" 2>/dev/null)" = "$2" ] && return 0
        done
        sleep 0.1
    done
    return 1
}
"${as_user[@]}" "${user_env[@]}" "$prefix/bin/zuldo" >"$work/zuldo.txt" 2>&1 &
manager=$!
holds_open "$manager" "$data/TAVR.DAT" || { cat "$work/zuldo.txt"; fail "zuldo did not open $data/TAVR.DAT"; }
[ -n "${TAVR_SHOTS:-}" ] && { sleep 1; import -window root "$TAVR_SHOTS/zuldo-default.png"; }
kill "$manager"
wait "$manager" 2>/dev/null || true
[ "$(stat -c %s "$data/TAVR.DAT")" = 7460 ] || fail "zuldo changed TAVR.DAT"

# Where the data directory cannot be made, the manager says so in a message box instead of
# opening anything.
blocked=(env -i "HOME=$home" "XDG_DATA_HOME=$data/TAVR.DAT" "XDG_RUNTIME_DIR=$run"
    "DISPLAY=$DISPLAY" "PATH=$PATH" QT_QPA_PLATFORM=xcb)
"${as_user[@]}" "${blocked[@]}" "$prefix/bin/zuldo" >"$work/zuldo.txt" 2>&1 &
manager=$!
box=""
for _ in $(seq 300); do
    box=$(xdotool search --onlyvisible --name '^Tavrine - Database Combiner$' 2>/dev/null | head -1 || true)
    [ -n "$box" ] && break
    sleep 0.1
done
[ -n "$box" ] || { cat "$work/zuldo.txt"; fail "zuldo showed no message for an unmakeable data directory"; }
[ -n "${TAVR_SHOTS:-}" ] && import -window root "$TAVR_SHOTS/zuldo-no-data-dir.png"
kill "$manager"
wait "$manager" 2>/dev/null || true
manager=""

# Nothing of the user's landed in the install.
[ "$(snapshot)" = "$before" ] || fail "the install changed: $(diff <(echo "$before") <(snapshot))"

echo "install end-to-end: 1 passed, 0 failed"
