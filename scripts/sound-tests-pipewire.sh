#!/usr/bin/env bash
# The sound tests on a private PipeWire server (scripts/pipewire-server.sh) instead of
# PulseAudio, by one route of ALSA's (pulse: ALSA's pulse plugin, pipewire: PipeWire's own ALSA
# plugin); scripts/test.sh runs both. Needs what scripts/setup.sh --tests installs and a built
# tree.
#
#   scripts/sound-tests-pipewire.sh [BUILD_DIR [ROUTE]]   (default: build pulse)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
route=${2:-pulse}
for program in pipewire pipewire-pulse wireplumber dbus-daemon; do
    command -v "$program" >/dev/null ||
        { echo "sound-tests-pipewire: $program is not installed" >&2; exit 1; }
done
server_dir=$(mktemp -d "${TMPDIR:-/tmp}/tavr-pipewire.XXXXXX")
trap 'scripts/pipewire-server.sh stop "$server_dir"; rm -rf "$server_dir"' EXIT
scripts/pipewire-server.sh start "$server_dir" "$route"
eval "$(scripts/pipewire-server.sh env "$server_dir")"
export TAVR_SOUND_TESTS=required CTEST_OUTPUT_ON_FAILURE=1 QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export TAVR_SOUND_SERVER_SCRIPT=$PWD/scripts/pipewire-server.sh TAVR_SOUND_SERVER_DIR=$server_dir
# A test that fails runs once more, and only here: when the server or a client is held up (a
# busy machine, a virtual one whose host takes its cores away), PipeWire's graph leaves whole
# cycles, multiples of 512 sample pairs, out of the stream it plays. Holding the server still
# for 100 ms (SIGSTOP) cuts 1,024 pairs out of what the capture hears, as CI once saw. That loss
# is the server's and does not come back in a second run; a fault of the player's would. On
# PulseAudio (scripts/test.sh) a held-up stream is late, never cut, and every test runs once.
ctest --test-dir "$build" -L sound --timeout 120 --repeat until-pass:2

# The plays again at the graph's longest cycle, 2,048 samples: what a desktop's graph runs when
# the player is its only stream, since the player's long period asks for more. The server tells
# the end of a play heard up to a cycle early there, so a drop for the next play would cut it.
# (The position and pause tests need the capture's short cycles and stay at the one above.)
echo "== the plays at a cycle of 2,048 samples"
pw-metadata -n settings 0 clock.force-quantum 2048 >/dev/null
ctest --test-dir "$build" -L sound --timeout 120 --repeat until-pass:2 \
    -R 'PlaysEverySample|ConsecutivePlays|ShortPlays'
