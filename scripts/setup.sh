#!/usr/bin/env bash
# Installs the Debian packages Tavrine needs to build, test and run. Safe to run again:
# when everything is present it only checks and returns.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    libsndfile1-dev libflac-dev
    qt6-base-dev qt6-base-dev-tools libqt6dbus6 libgl-dev
    libcdio-dev libcdio-paranoia-dev libcdio-cdda-dev
    libdiscid-dev
    libasound2-dev
    pulseaudio pulseaudio-utils libasound2-plugins alsa-utils
    nlohmann-json3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xdotool x11-utils
    openbox desktop-file-utils libglib2.0-bin
    dbus dbus-bin playerctl trayer imagemagick
    at-spi2-core python3-pyatspi
    fonts-dejavu-core fonts-liberation
    clang-format
    clang libclang-rt-14-dev
    dpkg-dev file appstream man-db
)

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
