#!/usr/bin/env bash
# Sets up the machine, builds Tavrine and starts the player on the demo disc.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
# Only what the player needs: the program, its device service, the demo disc and tavr.ini.
cmake --build build -j "$(nproc)" --target tavr tavr-cdaudio demo_disc tavr_ini
exec build/bin/tavr "$@"
