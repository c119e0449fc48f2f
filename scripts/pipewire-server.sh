#!/usr/bin/env bash
# A private PipeWire server with its PulseAudio protocol (pipewire-pulse) and a session manager
# (wireplumber), one null sink at 44,100 Hz as its only output: the sound tests' second server.
# ALSA's default device reaches it through ALSA's pulse plugin exactly as with
# scripts/sound-server.sh; PipeWire's own ALSA plugin is not used (it would take over ALSA's
# default device for the whole machine). Nothing of the user's own sound setup is read or
# touched, and it runs as root too, without a login session (a private D-Bus session bus
# serves the session manager).
#
#   scripts/pipewire-server.sh start DIR    starts it in DIR (created), waits until it answers
#   scripts/pipewire-server.sh env DIR      prints the environment for ALSA, pactl and parec
#   scripts/pipewire-server.sh stop DIR     stops it
#   scripts/pipewire-server.sh kill DIR     kills it at once (SIGKILL), as a crash would
#
# The same commands as scripts/sound-server.sh, so the sound tests run on it unchanged:
#   scripts/sound-tests-pipewire.sh [BUILD_DIR]
set -euo pipefail

cmd=${1:?start, env, stop or kill}
dir=${2:?the server directory}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

server_env() {
    echo "export PULSE_SERVER=unix:$dir/run/pulse/native"
    echo "export PULSE_CLIENTCONFIG=$dir/client.conf"
    echo "export ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$dir/asound.conf"
}

# Runs one of the server's programs in the private directories, its output to DIR/NAME.log.
run_private() {
    local name=$1
    shift
    (
        export HOME=$dir/home XDG_RUNTIME_DIR=$dir/run PIPEWIRE_RUNTIME_DIR=$dir/run
        export XDG_CONFIG_HOME=$dir/config XDG_STATE_HOME=$dir/state XDG_DATA_HOME=$dir/data
        export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/run/bus
        unset PULSE_SERVER PIPEWIRE_REMOTE
        exec "$@" </dev/null >"$dir/$name.log" 2>&1
    ) &
    echo $! >"$dir/$name.pid"
}

# Whether a process runs; a killed one that nobody has reaped yet (a zombie) does not.
running() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [[ $state != Z* ]]
}

stop_all() {
    local signal=$1 pids=()
    for name in pipewire-pulse wireplumber pipewire dbus; do
        [ -f "$dir/$name.pid" ] || continue
        pids+=("$(cat "$dir/$name.pid")")
        kill -s "$signal" "${pids[-1]}" 2>/dev/null || true
        rm -f "$dir/$name.pid"
    done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do
            running "$pid" || break
            sleep 0.1
        done
        running "$pid" && kill -s KILL "$pid" 2>/dev/null || true
    done
    rm -f "$dir/run/pulse/native" "$dir/run/pipewire-0" "$dir/run/pipewire-0.lock" "$dir/run/bus"
}

case $cmd in
start)
    mkdir -p "$dir/run/pulse" "$dir/home" "$dir/state" "$dir/data" \
        "$dir/config/pipewire/pipewire.conf.d" "$dir/config/pipewire/pipewire-pulse.conf.d"
    chmod 700 "$dir/run"
    # The graph runs at the disc's rate, so nothing is resampled and the tests can compare the
    # captured samples bit for bit.
    cat >"$dir/config/pipewire/pipewire.conf.d/tavr.conf" <<PW
context.properties = {
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
}
context.objects = [
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = tavr_null
            node.description = "Tavrine test sink"
            media.class = Audio/Sink
            audio.rate = 44100
            audio.position = [ FL FR ]
            object.linger = true
        }
    }
]
PW
    cat >"$dir/config/pipewire/pipewire-pulse.conf.d/tavr.conf" <<PW
pulse.properties = {
    server.address = [ "unix:$dir/run/pulse/native" ]
}
PW
    echo "autospawn = no" >"$dir/client.conf"
    cat >"$dir/asound.conf" <<ALSA
pcm.!default { type pulse }
ctl.!default { type pulse }
ALSA
    # The session manager wants a session bus; a private one serves it.
    run_private dbus dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/run/bus"
    for _ in $(seq 50); do
        [ -S "$dir/run/bus" ] && break
        sleep 0.1
    done
    run_private pipewire pipewire
    for _ in $(seq 50); do
        [ -S "$dir/run/pipewire-0" ] && break
        sleep 0.1
    done
    run_private wireplumber wireplumber
    run_private pipewire-pulse pipewire-pulse
    eval "$(server_env)"
    # Up when the pulse protocol answers and the session manager has made the null sink the
    # default one.
    for _ in $(seq 100); do
        if [ "$(pactl get-default-sink 2>/dev/null)" = tavr_null ]; then exit 0; fi
        sleep 0.1
    done
    echo "pipewire-server: PipeWire did not start; its logs:" >&2
    tail -n 20 "$dir"/*.log >&2 || true
    stop_all TERM
    exit 1
    ;;
env)
    server_env
    ;;
stop)
    stop_all TERM
    ;;
kill)
    stop_all KILL
    ;;
*)
    echo "pipewire-server: unknown command $cmd" >&2
    exit 2
    ;;
esac
