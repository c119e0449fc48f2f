#!/usr/bin/env bash
# Look Up in the Title Editor as a user meets it, against a web server of the test's own on
# 127.0.0.1 in the title service's JSON shape: nothing is sent until Look Up is pressed; the
# first press asks once about automatic look-ups; the disc ID sent is the one `tavrdb id` gives
# for the image; the titles found fill the fields, and Apply puts them in TAVR.DAT. Then a disc
# whose ID several releases hold: the chooser opens, the user picks the second with the keys,
# and Apply stores that release's texts.
#
# usage: lookup_e2e.sh BIN_DIR [SHOTS_DIR]   (SHOTS_DIR: keep screenshots there)
set -euo pipefail

shots=${2:-}
. "$(dirname "$0")/lib.sh"
e2e_init tavr-lookup-e2e "$1"
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; e2e_cleanup' EXIT

"$bin/tavr-mkdisc" --tracks 3 --seconds 20 --title "Lookup Disc" "$work/disc.cue" >/dev/null
id=$("$bin/tavrdb" id "$work/disc.cue" | head -1)
[ ${#id} -eq 28 ] || fail "tavrdb id gave \"$id\""
"$bin/tavr-mkdisc" --tracks 2 --seconds 25 --no-cdtext "$work/editions.cue" >/dev/null
id2=$("$bin/tavrdb" id "$work/editions.cue" | head -1)
[ ${#id2} -eq 28 ] || fail "tavrdb id gave \"$id2\""

# The service: one release for the first disc's ID, two editions for the second's, 404 for
# anything else; every request logged.
cat >"$work/server.py" <<'PY'
import sys
from lookup_server import serve
disc_id, editions_id, port_file, log = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
def release(rid, title, artist, year, country, label, did, tracks):
    return {"id": rid, "title": title, "date": year, "country": country, "barcode": rid * 3,
            "artist-credit": [{"name": artist}], "label-info": [{"label": {"name": label}}],
            "media": [{"position": 1, "discs": [{"id": did}],
                       "tracks": [{"position": n, "title": t} for n, t in enumerate(tracks, 1)]}]}
answers = {
    disc_id: {"releases": [release("r1", "Found Disc", "Loop Band", "2003", "NO", "Loop",
                                   disc_id, ["Found Song %d" % n for n in (1, 2, 3)])]},
    editions_id: {"releases": [
        release("e1", "First Pressing", "Duo", "1987", "GB", "Vinyl Co", editions_id,
                ["Early One", "Early Two"]),
        release("e2", "Second Pressing", "Duo", "1995", "DE", "Remaster Co", editions_id,
                ["Later One", "Later Two"])]},
}
serve(answers, port_file, log)
PY
: >"$work/requests"
PYTHONPATH="$(dirname "$0")" python3 "$work/server.py" "$id" "$id2" "$work/port" "$work/requests" &
server=$!
e2e_wait_until "the test's server did not start" 100 test -s "$work/port"
port=$(cat "$work/port")

printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\nTimeInterval=200\nExitMode=7\nCDText=0\n[LookUp]\nServer=http://127.0.0.1:%s\n' \
    "$work/disc.cue" "$port" >"$prog/tavr.ini"

e2e_start_display
e2e_start_openbox

window_named() {
    local name=$1 w=""
    for _ in $(seq 100); do
        w=$(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null | head -1 || true)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.1
    done
    return 1
}
click_at() {
    xdotool mousemove --sync --window "$1" "$2" "$3"
    xdotool click 1
}
shot() {
    [ -n "$shots" ] || return 0
    mkdir -p "$shots"
    import -window "$1" "$shots/$2.png" 2>/dev/null || true
}
record() { "$bin/tavrdb" dump "$prog/TAVR.DAT" 2>/dev/null | grep "\"CDTitle\":\"${1:-Found Disc}\"" || true; }

"$prog/tavr" /DEBUG >"$work/player1.txt" 2>&1 &
player=$!
wait_for_count "ReadNewDisc: Unknown CD" 1
window=$(window_named Tavrine) || fail "no player window"
xdotool windowactivate --sync "$window" || true
xdotool mousemove --sync --window "$window" 30 34
xdotool click --repeat 2 --delay 80 1
editor=$(window_named "CD Title Editor") || fail "the double-click opened no editor"
xdotool windowactivate --sync "$editor" || true
sleep 1
[ -s "$work/requests" ] && fail "a request went out before Look Up was pressed: $(cat "$work/requests")"

# --- Look Up: the question about automatic look-ups comes first; Return takes its default, No.
click_at "$editor" 484 382
question=$(window_named "Look Up") || fail "the first press asked nothing"
shot "$question" lookup-question
xdotool windowactivate --sync "$question" 2>/dev/null || true
xdotool key Return
e2e_wait_until "no look-up request reached the server" 150 test -s "$work/requests"
grep -q "^/ws/2/discid/$id?inc=recordings+artist-credits+labels+release-groups&fmt=json Tavrine/" \
    "$work/requests" || fail "the request was $(cat "$work/requests")"
grep -qi '^Automatic=0' "$prog/tavr.ini" || fail "the answer about automatic look-ups was not kept"
sleep 1
shot "$editor" lookup-filled
[ -z "$(record)" ] || fail "the titles were stored before Apply"

# --- Apply stores what was found.
click_at "$editor" 452 356
e2e_wait_until "Apply did not store the titles found" 100 test -n "$(record)"
rec=$(record)
for want in '"CDArtist":"Loop Band"' '"Found Song 1"' '"Found Song 3"'; do
    [[ $rec == *"$want"* ]] || fail "the record lacks $want: $rec"
done
[ "$(wc -l <"$work/requests")" -eq 1 ] || fail "more than one request: $(cat "$work/requests")"

# --- A disc that two editions hold: a second start puts it in, the editor closes with the old
# disc; opened again on the new one, Look Up offers the chooser.
"$prog/tavr" "$work/editions.cue" >"$work/second.txt" 2>&1 || fail "the second start failed: $(cat "$work/second.txt")"
wait_for_count "ReadNewDisc: Unknown CD" 2
e2e_wait_until "the editor stayed open on the old disc" 100 \
    bash -c "! xdotool search --onlyvisible --name '^CD Title Editor\$' >/dev/null 2>&1"
xdotool windowactivate --sync "$window" || true
xdotool mousemove --sync --window "$window" 30 34
xdotool click --repeat 2 --delay 80 1
editor=$(window_named "CD Title Editor") || fail "the double-click opened no editor"
xdotool windowactivate --sync "$editor" || true
sleep 0.5
click_at "$editor" 484 382
chooser=$(window_named "Choose the Release") || fail "two releases opened no chooser"
grep -q "^/ws/2/discid/$id2?" "$work/requests" || fail "the second disc was not asked for"
sleep 0.5
shot "$chooser" lookup-chooser
# The first release is chosen at first; the user takes the second one with the keys.
xdotool windowactivate --sync "$chooser" 2>/dev/null || true
xdotool key Down
xdotool key Return
e2e_wait_until "the chooser did not close" 100 \
    bash -c "! xdotool search --onlyvisible --name '^Choose the Release\$' >/dev/null 2>&1"
sleep 0.5
shot "$editor" lookup-chosen
[ -z "$(record "Second Pressing")" ] || fail "the chosen release was stored before Apply"
click_at "$editor" 452 356
e2e_wait_until "Apply did not store the chosen release" 100 test -n "$(record "Second Pressing")"
rec=$(record "Second Pressing")
for want in '"CDArtist":"Duo"' '"Later One"' '"Later Two"'; do
    [[ $rec == *"$want"* ]] || fail "the record lacks $want: $rec"
done
[ -z "$(record "First Pressing")" ] || fail "the release not chosen was stored"

echo "lookup end-to-end: 2 passed, 0 failed"
