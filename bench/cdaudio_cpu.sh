#!/usr/bin/env bash
# CPU time of playing 60 seconds of the demo disc (a cue sheet over FLAC) into a sound server:
# the device service's playback (tavr-cdaudio --play, ALSA's default device) beside mpv with its
# ALSA output on the same cue sheet, when mpv is installed (Debian's mpv; not installed by
# setup, it is only the measure here). Both go through ALSA's default device to the same
# server; without PULSE_SERVER in the environment a private PulseAudio server with a null sink
# is started for the run (scripts/sound-server.sh). Both play in real time; the figure is the
# CPU each process used meanwhile.
#
#   bench/cdaudio_cpu.sh [BUILD_DIR]      (default: build; needs tavr-cdaudio and demo_disc)
#   SECONDS_TO_PLAY=10 bench/cdaudio_cpu.sh build
#   BASELINE_CDAUDIO=/tmp/old/tavr-cdaudio bench/cdaudio_cpu.sh build   (an older build beside)
#   CUE=/path/to/disc.cue bench/cdaudio_cpu.sh build                     (another image)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
bin=$(cd "$build/bin" 2>/dev/null && pwd) || bin=$build/bin
cue=${CUE:-$bin/demo.cue}
seconds=${SECONDS_TO_PLAY:-60}
if [ ! -x "$bin/tavr-cdaudio" ] || [ ! -f "$cue" ]; then
    echo "cdaudio_cpu: build first: cmake --build $build --target tavr-cdaudio demo_disc" >&2
    exit 1
fi

if [ -z "${PULSE_SERVER:-}" ]; then
    server_dir=$(mktemp -d "${TMPDIR:-/tmp}/tavr-cpu-sound.XXXXXX")
    trap 'scripts/sound-server.sh stop "$server_dir"; rm -rf "$server_dir"' EXIT
    scripts/sound-server.sh start "$server_dir"
    eval "$(scripts/sound-server.sh env "$server_dir")"
fi
export TAVR_CDAUDIO_SINK=alsa
# A short play first, so that a disc that does not play shows here and not as a tiny figure.
"$bin/tavr-cdaudio" --play 0.1 "$cue" | grep -q "alsa sink" ||
    { echo "cdaudio_cpu: the service does not reach the sound server" >&2; exit 1; }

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

printf 'Playing %s s of %s into %s\n' "$seconds" "$cue" "$(pactl info | sed -n 's/^Server Name: //p')"
printf '%-34s %8s %8s %8s %8s %8s\n' "player" "user s" "sys s" "cpu s" "wall s" "cpu/wall"

read -r user sys real < <(cpu_of "$bin/tavr-cdaudio" --play "$seconds" "$cue")
report "tavr-cdaudio (ALSA default)" "$user" "$sys" "$real"

if [ -n "${BASELINE_CDAUDIO:-}" ]; then
    read -r user sys real < <(cpu_of "$BASELINE_CDAUDIO" --play "$seconds" "$cue")
    report "baseline tavr-cdaudio" "$user" "$sys" "$real"
fi

if command -v mpv >/dev/null; then
    read -r user sys real < <(cpu_of mpv --no-config --no-video --ao=alsa --load-scripts=no --ytdl=no --length="$seconds" "$cue")
    report "mpv --no-video --ao=alsa" "$user" "$sys" "$real"
else
    echo "mpv is not installed: no comparison"
fi
