#!/usr/bin/env bash
# CPU time of playing 60 seconds of the demo disc into a sink without sound: the device
# service's playback (tavr-cdaudio --play, null sink) beside mpv on the same cue sheet with
# its null audio output, when mpv is installed. Both run in real time; the figure is the CPU
# each process used meanwhile.
#
#   bench/cdaudio_cpu.sh [BUILD_DIR]      (default: build; needs tavr-cdaudio and demo_disc)
#   SECONDS_TO_PLAY=10 bench/cdaudio_cpu.sh build
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
bin=$(cd "$build/bin" 2>/dev/null && pwd) || bin=$build/bin
cue=$bin/demo.cue
seconds=${SECONDS_TO_PLAY:-60}
if [ ! -x "$bin/tavr-cdaudio" ] || [ ! -f "$cue" ]; then
    echo "cdaudio_cpu: build first: cmake --build $build --target tavr-cdaudio demo_disc" >&2
    exit 1
fi
# A short play first, so that a disc that does not play shows here and not as a tiny figure.
TAVR_CDAUDIO_SINK=null "$bin/tavr-cdaudio" --play 0.1 "$cue" >/dev/null

# Prints "user system elapsed" in seconds for one command.
cpu_of() {
    local TIMEFORMAT='%3U %3S %3R'
    { time "$@" >/dev/null 2>&1; } 2>&1
}

report() {
    local name=$1 user=$2 sys=$3 real=$4
    local total
    total=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
    local share
    share=$(awk -v t="$total" -v r="$real" 'BEGIN { printf "%.2f", (r > 0) ? (100 * t / r) : 0 }')
    printf '%-34s %8s %8s %8s %8s %7s%%\n' "$name" "$user" "$sys" "$total" "$real" "$share"
}

printf 'Playing %s s of %s\n' "$seconds" "$cue"
printf '%-34s %8s %8s %8s %8s %8s\n' "player" "user s" "sys s" "cpu s" "wall s" "cpu/wall"

read -r user sys real < <(TAVR_CDAUDIO_SINK=null cpu_of "$bin/tavr-cdaudio" --play "$seconds" "$cue")
report "tavr-cdaudio (null sink)" "$user" "$sys" "$real"

if command -v mpv >/dev/null; then
    read -r user sys real < <(cpu_of mpv --no-config --no-video --ao=null --load-scripts=no --ytdl=no --length="$seconds" "$cue")
    report "mpv --no-video --ao=null" "$user" "$sys" "$real"
else
    echo "mpv is not installed: no comparison"
fi
