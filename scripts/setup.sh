#!/usr/bin/env bash
# Installs the Debian packages Tavrine needs: `setup.sh` what building and running the player
# needs (scripts/run.sh), `setup.sh --tests` also what the tests, benchmarks and checks need
# (scripts/test.sh). Safe to run again: when everything is present it only checks and returns.
set -euo pipefail

# Building and running the player, its device service and its tools.
packages=(
    cmake ninja-build g++ pkg-config
    libsndfile1-dev libflac-dev
    qt6-base-dev qt6-base-dev-tools libqt6dbus6 libgl-dev
    libcdio-dev libcdio-paranoia-dev libcdio-cdda-dev
    libdiscid-dev
    libasound2-dev libasound2-plugins
    nlohmann-json3-dev
    fonts-dejavu-core fonts-liberation
)

# The tests beyond that: test frameworks, a virtual display with a window manager and the
# tools that drive it, a sound server of their own, a session bus, the fuzzing compiler, the
# package build and its checker.
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev
    pulseaudio pulseaudio-utils alsa-utils
    xvfb xauth xdotool x11-utils
    openbox desktop-file-utils libglib2.0-bin
    dbus dbus-bin playerctl trayer imagemagick
    at-spi2-core python3-pyatspi
    clang-format
    clang libclang-rt-14-dev
    dpkg-dev file appstream man-db lintian
    flac whipper
)

case "${1:-}" in
"") ;;
--tests) packages+=("${test_packages[@]}") ;;
*)
    echo "usage: setup.sh [--tests]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
