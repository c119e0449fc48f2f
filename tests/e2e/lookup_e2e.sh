#!/usr/bin/env bash
# Look Up in the Title Editor as a user meets it, against a web server of the test's own on
# 127.0.0.1 in the title service's JSON shape: nothing is sent until Look Up is pressed; the
# first press asks once about automatic look-ups; the disc ID sent is the one `tavrdb id` gives
# for the image; the titles found fill the fields, and Apply puts them in TAVR.DAT.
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

# The service: the release for this disc ID, 404 for anything else; every request logged.
cat >"$work/server.py" <<'PY'
import http.server, json, sys
disc_id, port_file, log = sys.argv[1], sys.argv[2], sys.argv[3]
release = {"releases": [{"id": "r1", "title": "Found Disc", "date": "2003", "country": "NO",
    "artist-credit": [{"name": "Loop Band"}],
    "media": [{"position": 1, "discs": [{"id": disc_id}],
               "tracks": [{"position": n, "title": "Found Song %d" % n} for n in (1, 2, 3)]}]}]}
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log, "a") as f:
            f.write("%s %s\n" % (self.path, self.headers.get("User-Agent")))
        known = self.path.startswith("/ws/2/discid/%s?" % disc_id)
        body = json.dumps(release if known else {"error": "Not Found"}).encode()
        self.send_response(200 if known else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
httpd = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(port_file, "w") as f:
    f.write(str(httpd.server_address[1]))
httpd.serve_forever()
PY
: >"$work/requests"
python3 "$work/server.py" "$id" "$work/port" "$work/requests" &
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
record() { "$bin/tavrdb" dump "$prog/TAVR.DAT" 2>/dev/null | grep '"CDTitle":"Found Disc"' || true; }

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

echo "lookup end-to-end: 1 passed, 0 failed"
