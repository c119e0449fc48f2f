#!/usr/bin/env bash
# The sound tests on a private PipeWire server (scripts/pipewire-server.sh) instead of
# PulseAudio, on request; scripts/test.sh runs them on PulseAudio only. Needs the packages
# pipewire, pipewire-pulse and wireplumber (not pipewire-alsa), and a built tree.
#
#   scripts/sound-tests-pipewire.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
for program in pipewire pipewire-pulse wireplumber dbus-daemon; do
    command -v "$program" >/dev/null ||
        { echo "sound-tests-pipewire: $program is not installed" >&2; exit 1; }
done
server_dir=$(mktemp -d "${TMPDIR:-/tmp}/tavr-pipewire.XXXXXX")
trap 'scripts/pipewire-server.sh stop "$server_dir"; rm -rf "$server_dir"' EXIT
scripts/pipewire-server.sh start "$server_dir"
eval "$(scripts/pipewire-server.sh env "$server_dir")"
export TAVR_SOUND_TESTS=required CTEST_OUTPUT_ON_FAILURE=1
export TAVR_SOUND_SERVER_SCRIPT=$PWD/scripts/pipewire-server.sh TAVR_SOUND_SERVER_DIR=$server_dir
ctest --test-dir "$build" -L sound --timeout 120
