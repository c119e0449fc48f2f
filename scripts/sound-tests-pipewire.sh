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
ctest --test-dir "$build" -L sound --timeout 120
