#!/usr/bin/env bash
# The automatic look-up of a new disc as a user meets it, against a web server of the test's own
# on 127.0.0.1 in the title service's JSON shape: with [LookUp] Automatic=0 a new disc sends
# nothing; switched on, each new disc image opened in the running player is asked for by the
# disc ID `tavrdb id` gives (exact also for a CD-Extra and a disc of 45 tracks, which the
# device service's own table of contents tells), its record in TAVR.DAT holds the titles found
# and the session log says so.
#
# usage: lookup_auto_e2e.sh BIN_DIR
set -euo pipefail

. "$(dirname "$0")/lib.sh"
e2e_init tavr-lookup-auto-e2e "$1"
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; e2e_cleanup' EXIT

"$bin/tavr-mkdisc" --tracks 3 --seconds 20 --no-cdtext "$work/plain.cue" >/dev/null
"$bin/tavr-mkdisc" --tracks 4 --seconds 20 --data-last --no-cdtext "$work/extra.cue" >/dev/null
# A CD-Extra's data session lies 11,400 frames (02:32:00) after its audio.
sed -i '/TRACK 05 MODE1\/2352/a\    PREGAP 02:32:00' "$work/extra.cue"
"$bin/tavr-mkdisc" --tracks 45 --seconds 4 --no-cdtext "$work/many.cue" >/dev/null
ids=()
for disc in plain extra many; do
    id=$("$bin/tavrdb" id "$work/$disc.cue" | head -1)
    [ ${#id} -eq 28 ] || fail "tavrdb id gave \"$id\" for $disc"
    ids+=("$id")
done
plain=${ids[0]} extra=${ids[1]} many=${ids[2]}

# The service: one release for each disc ID, whose medium has the disc's audio tracks; 404
# for anything else (an ID worked out from a record's table would be one). Every request logged.
cat >"$work/server.py" <<'PY'
import sys
from lookup_server import serve
port_file, log = sys.argv[1], sys.argv[2]
answers = {}
for arg in sys.argv[3:]:
    disc_id, title, tracks = arg.split(":")
    answers[disc_id] = {"releases": [{"id": title, "title": title, "date": "2011",
        "artist-credit": [{"name": "Auto Band"}],
        "media": [{"position": 1, "discs": [{"id": disc_id}],
                   "tracks": [{"position": n, "title": "%s Song %d" % (title, n)}
                              for n in range(1, int(tracks) + 1)]}]}]}
serve(answers, port_file, log)
PY
: >"$work/requests"
PYTHONPATH="$(dirname "$0")" python3 "$work/server.py" "$work/port" "$work/requests" \
    "$plain:Plain:3" "$extra:Extra:4" "$many:Many:45" &
server=$!
e2e_wait_until "the test's server did not start" 100 test -s "$work/port"
port=$(cat "$work/port")

printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\nTimeInterval=200\nExitMode=7\n[LookUp]\nServer=http://127.0.0.1:%s\nAutomatic=0\n' \
    "$work/plain.cue" "$port" >"$prog/tavr.ini"

e2e_start_display
e2e_start_openbox

dump() { "$bin/tavrdb" dump "$prog/TAVR.DAT" 2>/dev/null | grep "\"CDTitle\":\"$1\"" || true; }

# --- Switched off: a new disc sends nothing.
"$prog/tavr" /DEBUG >"$work/player1.txt" 2>&1 &
player=$!
wait_for_count "ReadNewDisc: Unknown CD" 1
sleep 2
[ -s "$work/requests" ] && fail "a request went out with Automatic=0: $(cat "$work/requests")"
log_lines | grep "NewDiscLookUp" >/dev/null && fail "a look-up ran with Automatic=0: $(log_lines | grep NewDiscLookUp)"

# --- The user switches it on in tavr.ini; each new image opened now is looked up.
sed -i 's/^Automatic=0/Automatic=1/' "$prog/tavr.ini"
open_and_wait() {  # DISC ID LINE
    "$prog/tavr" "$work/$1.cue" >"$work/second.txt" 2>&1 ||
        fail "opening $1 failed: $(cat "$work/second.txt")"
    wait_for_line "NewDiscLookUp: $2 $3" 200
    grep -q "^/ws/2/discid/$2?inc=recordings+artist-credits+labels+release-groups&fmt=json Tavrine/" \
        "$work/requests" || fail "$1 was not asked for by its ID $2: $(cat "$work/requests")"
}
open_and_wait extra "$extra" 'filled: "Extra" by Auto Band, 4 tracks'
rec=$(dump Extra)
for want in '"CDArtist":"Auto Band"' '"Extra Song 1"' '"Extra Song 4"'; do
    [[ $rec == *"$want"* ]] || fail "the CD-Extra's record lacks $want: $rec"
done
open_and_wait many "$many" 'filled: "Many" by Auto Band, 45 tracks'
rec=$(dump Many)
for want in '"Many Song 1"' '"Many Song 39"'; do
    [[ $rec == *"$want"* ]] || fail "the record of 45 tracks lacks $want: $rec"
done
[[ $rec != *'"Many Song 40"'* ]] || fail "a record of 39 tracks holds a 40th title: $rec"
# Only the exact IDs were asked for, one request each; the plain disc never.
[ "$(wc -l <"$work/requests")" -eq 2 ] || fail "requests: $(cat "$work/requests")"
kill -0 "$player" || fail "the player ended"

echo "lookup automatic end-to-end: 2 passed, 0 failed"
