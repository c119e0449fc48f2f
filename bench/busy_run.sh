#!/usr/bin/env bash
# The player on a sound server with its window busy: the panel redrawn every 250 ms
# (TimeInterval) and a key pressed every second, for MINUTES minutes of "All Tracks, In
# Order" on a disc whose every sample carries its own place (left: frame number, right: index
# in the frame). The null sink's monitor is captured; at the end the capture is checked for
# samples lost or heard twice and for silences inside the play (underruns).
#
#   bench/busy_run.sh [BUILD_DIR] [MINUTES]     (default: build 10; needs tavr, tavr-cdaudio,
#                                                 tavr-mkdisc, Xvfb, xdotool, parec)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
minutes=${2:-10}
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d /tmp/tavr-busy-XXXXXX)
prog=$work/prog
player=""
# shellcheck source=tests/e2e/display.sh
. tests/e2e/display.sh
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cleanup() {
    [ -n "$player" ] && kill "$player" 2>/dev/null || true
    e2e_stop_display
    [ -n "${parec_pid:-}" ] && kill -INT "$parec_pid" 2>/dev/null || true
    scripts/sound-server.sh stop "$work/server"
    sleep 0.3
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$prog" "$work/run"
chmod 700 "$work/run"
cp "$bin/tavr" "$bin/tavr-cdaudio" "$prog/"
seconds=$((minutes * 60 / 4 + 1))
"$bin/tavr-mkdisc" --tracks 4 --seconds "$seconds" --title "Busy Disc" "$work/disc.cue" >/dev/null
python3 - "$work/disc.bin" <<'PY'
import array, os, sys
path = sys.argv[1]
frames = os.path.getsize(path) // 2352
pattern = array.array("h", [0] * 1176)
pattern[1::2] = array.array("h", range(1, 589))
with open(path, "wb") as f:
    for frame in range(frames):
        pattern[0::2] = array.array("h", [frame % 30000 + 1] * 588)
        f.write(pattern.tobytes())
PY
printf '[Settings]\nInstalled=1\n[CDPlayer]\nDrive=%s\nTimeInterval=250\nExitMode=0\nPlayMode=1\n' \
    "$work/disc.cue" >"$prog/tavr.ini"

scripts/sound-server.sh start "$work/server"
eval "$(scripts/sound-server.sh env "$work/server")"
export XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY TAVR_CDAUDIO_SINK
e2e_start_display

parec --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 \
    --device=@DEFAULT_MONITOR@ >"$work/heard.raw" &
parec_pid=$!
"$prog/tavr" >"$work/player.txt" 2>&1 &
player=$!
window=""
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --pid "$player" 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "busy_run: no player window" >&2; exit 1; }
sleep 2
xdotool mousemove --window "$window" 159 184 click 1   # Play
end=$((SECONDS + minutes * 60))
keys=0
while [ $SECONDS -lt $end ]; do
    sleep 1
    xdotool windowfocus "$window" 2>/dev/null && xdotool key Tab 2>/dev/null && keys=$((keys + 1))
done
kill -INT "$parec_pid"
wait "$parec_pid" 2>/dev/null || true
parec_pid=""
echo "busy_run: $minutes min, $keys keys pressed"
python3 - "$work/heard.raw" <<'PY'
import array, sys
data = array.array("h")
with open(sys.argv[1], "rb") as f:
    data.frombytes(f.read())
pairs = len(data) // 2
ids = []
silences = []   # lengths of silences between two stretches of sound
run = 0
for k in range(pairs):
    left, right = data[2 * k], data[2 * k + 1]
    if left == 0 and right == 0:
        run += 1
        continue
    if ids and run:
        silences.append(run)
    run = 0
    ids.append((left - 1) * 588 + (right - 1))
breaks = sum(1 for a, b in zip(ids, ids[1:]) if (b - a) % (30000 * 588) != 1)
print(f"busy_run: {len(ids) / 44100:.1f} s of sound heard, {breaks} samples lost or "
      f"repeated, {len(silences)} silences inside the play"
      + (f" (longest {max(silences) / 44.1:.1f} ms)" if silences else ""))
PY
