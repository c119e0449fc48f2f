#!/usr/bin/env bash
# Sets up the machine, builds Tavrine and starts the player on the demo disc.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The tests need packages the player does not (scripts/setup.sh --tests): a tree configured
# before keeps its tests when they are there to build.
tests=OFF
dpkg-query -W -f='${db:Status-Status}' libgtest-dev libbenchmark-dev 2>/dev/null |
    grep -qx 'installedinstalled' && tests=ON
cmake -S . -B build -G Ninja -DTAVR_BUILD_TESTS=$tests -DTAVR_BUILD_BENCH=$tests >/dev/null
# Only what the player needs: the program, its device service, the demo disc and tavr.ini.
cmake --build build -j "$(nproc)" --target tavr tavr-cdaudio demo_disc tavr_ini
# The service plays into ALSA's default device, which reaches the desktop's sound server
# (PulseAudio or PipeWire) through the ALSA plugin when there is one.
output=$(build/bin/tavr-cdaudio --output 2>/dev/null || echo null)
server=$(pactl info 2>/dev/null | sed -n 's/^Server Name: //p' || true)
if [ "$output" = alsa ] && [ -n "$server" ]; then
    echo "tavr: sound goes to the desktop's sound server ($server, sink $(pactl get-default-sink 2>/dev/null || echo default)) through ALSA's default device"
elif [ "$output" = alsa ]; then
    echo "tavr: sound goes to ALSA's default device (no sound server found)"
else
    echo "tavr: no sound device opens: the player plays silently, at the pace of the clock"
fi
exec build/bin/tavr "$@"
