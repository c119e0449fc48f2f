#!/usr/bin/env bash
# Sets up the machine, builds Tavrine twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --tests

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

# The sound tests run on a PulseAudio server of their own with a null sink (see
# scripts/sound-server.sh), one at a time; everything else runs without a sound server, so
# that nothing else plays into the sink they capture.
sound_dir=$(mktemp -d "${TMPDIR:-/tmp}/tavr-sound.XXXXXX")
trap 'scripts/sound-server.sh stop "$sound_dir"; rm -rf "$sound_dir"' EXIT

run_sound_tests() {
    local dir=$1
    scripts/sound-server.sh start "$sound_dir"
    (
        eval "$(scripts/sound-server.sh env "$sound_dir")"
        export TAVR_SOUND_TESTS=required
        export TAVR_SOUND_SERVER_SCRIPT=$PWD/scripts/sound-server.sh TAVR_SOUND_SERVER_DIR=$sound_dir
        ctest --test-dir "$dir" -L sound --timeout 120
    )
    scripts/sound-server.sh stop "$sound_dir"
}

# The same sound tests on a private PipeWire server (scripts/pipewire-server.sh), by both of
# ALSA's routes to it: ALSA's pulse plugin to pipewire-pulse, and PipeWire's own ALSA plugin.
run_pipewire_sound_tests() {
    local dir=$1 route
    for route in pulse pipewire; do
        echo "== sound tests on PipeWire, route $route"
        scripts/sound-tests-pipewire.sh "$dir" "$route"
    done
}

run_suite() {
    local dir=$1; shift
    # Tests and benchmarks on, also in a tree that scripts/run.sh configured without them.
    cmake -S . -B "$dir" -G Ninja -DTAVR_WERROR=ON -DTAVR_BUILD_TESTS=ON -DTAVR_BUILD_BENCH=ON \
        "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" -j "$jobs" --timeout 600 -LE sound
    run_sound_tests "$dir"
}

echo "== plain build"
run_suite build
# On PipeWire in the plain build only, for the test command's time: each run takes a minute or
# two.
run_pipewire_sound_tests build

echo "== sanitizer build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-asan -DTAVR_SANITIZE=ON -DTAVR_BUILD_BENCH=OFF
