#!/usr/bin/env bash
# Sets up the machine, builds Tavrine and starts the player on the demo disc.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
if [ ! -x build/bin/tavr ]; then
    echo "run: the player is not built yet; only the libraries and tests exist so far." >&2
    exit 1
fi
exec build/bin/tavr "$@"
