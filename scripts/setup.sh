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
    pipewire pipewire-pulse wireplumber
    xvfb xauth xdotool x11-utils
    openbox desktop-file-utils libglib2.0-bin
    dbus dbus-bin playerctl trayer imagemagick
    at-spi2-core python3-pyatspi python3-dbus python3-gi
    clang-format
    clang libclang-rt-14-dev
    dpkg-dev file appstream man-db lintian
    flac whipper
)

# The end-to-end runs under a Wayland compositor: headless sway, its keyboard and screenshot
# tools, Qt's Wayland platform, and what the tests' own virtual pointer is built with.
test_packages+=(
    sway wtype grim qt6-wayland libwayland-dev
)

case "${1:-}" in
"") ;;
--tests) packages+=("${test_packages[@]}") ;;
*)
    echo "usage: setup.sh [--tests]" >&2
    exit 2
    ;;
esac

# PipeWire's own ALSA plugin for the sound tests' second route. Its package, pipewire-alsa,
# conflicts with pulseaudio, and its configuration would make PipeWire the default sound
# device of every program on the machine; so the plugin alone is unpacked into a directory of
# the tests' own (scripts/pipewire-server.sh names it in a private ALSA configuration).
pipewire_alsa_dir=/usr/local/lib/tavr-tests/alsa-lib
install_pipewire_alsa_plugin() {
    [ -f "$pipewire_alsa_dir/libasound_module_pcm_pipewire.so" ] && return
    echo "setup: unpacking PipeWire's ALSA plugin into $pipewire_alsa_dir"
    local work
    work=$(mktemp -d)
    chmod 755 "$work"  # apt downloads as its own user
    # The package lists may not be there yet on a fresh machine.
    (cd "$work" && { apt-get download pipewire-alsa >/dev/null 2>&1 ||
        { $sudo apt-get update -qq && apt-get download pipewire-alsa >/dev/null; }; }) &&
        dpkg-deb -x "$work"/pipewire-alsa_*.deb "$work/root" &&
        $sudo mkdir -p "$pipewire_alsa_dir" &&
        $sudo cp "$work"/root/usr/lib/*/alsa-lib/libasound_module_{pcm,ctl}_pipewire.so \
            "$pipewire_alsa_dir/"
    local rc=$?
    rm -rf "$work"
    return $rc
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
[ "${1:-}" = --tests ] && install_pipewire_alsa_plugin
exit 0
