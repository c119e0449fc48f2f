#!/usr/bin/env bash
# A private PipeWire server with its PulseAudio protocol (pipewire-pulse) and a session manager
# (wireplumber), one null sink at 44,100 Hz as its only output: the sound tests' second server.
# ALSA's default device reaches it by one of two routes, chosen at the first start:
#   pulse     ALSA's pulse plugin to pipewire-pulse, exactly as with scripts/sound-server.sh
#   pipewire  PipeWire's own ALSA plugin, straight to the server (what most PipeWire desktops use)
# Both through a private ALSA configuration (ALSA_CONFIG_PATH), so nothing of the machine's or
# the user's sound setup is read or touched. It runs as root too, without a login session (a
# private D-Bus session bus serves the session manager).
#
#   scripts/pipewire-server.sh start DIR [ROUTE]  starts it in DIR (created), waits until it
#                                                 answers; ROUTE as above, else the one DIR had
#   scripts/pipewire-server.sh env DIR      prints the environment for ALSA, pactl, parec and
#                                           pw-record
#   scripts/pipewire-server.sh stop DIR     stops it
#   scripts/pipewire-server.sh kill DIR     kills it at once (SIGKILL), as a crash would
#
# The same commands as scripts/sound-server.sh, so the sound tests run on it unchanged:
#   scripts/sound-tests-pipewire.sh [BUILD_DIR] [ROUTE]
#
# PipeWire's ALSA plugin: Debian's pipewire-alsa conflicts with pulseaudio, which the other
# sound tests need, so scripts/setup.sh --tests unpacks the plugin alone into $plugin_dir
# (TAVR_PIPEWIRE_ALSA_DIR overrides); an installed pipewire-alsa serves as well.
set -euo pipefail

cmd=${1:?start, env, stop or kill}
dir=${2:?the server directory}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
plugin_dir=/usr/local/lib/tavr-tests/alsa-lib

# The route ALSA takes: the one asked for, else the one this directory was started with.
route() {
    if [ -n "${3:-}" ]; then
        echo "$3"
    elif [ -f "$dir/route" ]; then
        cat "$dir/route"
    else
        echo pulse
    fi
}

# Where PipeWire's ALSA plugin is, or nothing.
pipewire_plugins() {
    local d
    for d in ${TAVR_PIPEWIRE_ALSA_DIR:-} "$plugin_dir" /usr/lib/x86_64-linux-gnu/alsa-lib \
        "/usr/lib/$(gcc -dumpmachine 2>/dev/null)/alsa-lib"; do
        [ -f "$d/libasound_module_pcm_pipewire.so" ] && { echo "$d"; return; }
    done
}

server_env() {
    echo "export PULSE_SERVER=unix:$dir/run/pulse/native"
    echo "export PULSE_CLIENTCONFIG=$dir/client.conf"
    echo "export ALSA_CONFIG_PATH=$dir/alsa.conf:$dir/asound.conf"
    # PipeWire's own clients (pw-record, which the sound tests capture with as well).
    echo "export PIPEWIRE_REMOTE=$dir/run/pipewire-0"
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
    # captured samples bit for bit. Its cycle is at least 512 samples (12 ms): the capture's
    # short latency would otherwise drag it down to 256, and on a busy machine a cycle that
    # short now and then runs late, and the graph loses its 256 samples for every client at
    # once (playback and capture alike), which the tests take for sound lost. Not longer
    # either: at 1,024 and more the service's pause is told off by up to a cycle on PipeWire's
    # own ALSA route (the graph plays out what it holds), and parec's short fragments, which
    # the position tests need, are not kept. scripts/sound-tests-pipewire.sh runs the plays
    # alone at 2,048 as well.
    cat >"$dir/config/pipewire/pipewire.conf.d/tavr.conf" <<PW
context.properties = {
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
    default.clock.min-quantum = 512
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
    # ALSA's own configuration without the files it loads first (the machine's and the user's
    # ones, and the hooks of installed plugins: pulse's makes itself the default device whenever
    # a PulseAudio server answers, which pipewire-pulse does), so the route is the one below.
    awk '/^@hooks \[/ { skip = 1 } !skip { print } skip && /^\]/ { skip = 0 }' \
        /usr/share/alsa/alsa.conf >"$dir/alsa.conf"
    chosen=$(route "$@")
    case $chosen in
    pulse)
        cat >"$dir/asound.conf" <<ALSA
pcm.!default { type pulse }
ctl.!default { type pulse }
ALSA
        ;;
    pipewire)
        plugins=$(pipewire_plugins)
        if [ -z "$plugins" ]; then
            echo "pipewire-server: PipeWire's ALSA plugin is not there (scripts/setup.sh --tests)" >&2
            exit 1
        fi
        # The plugin's types named here rather than through its package's configuration, which
        # would make PipeWire the default device of every program on the machine.
        cat >"$dir/asound.conf" <<ALSA
pcm_type.pipewire { lib "$plugins/libasound_module_pcm_pipewire.so" }
ctl_type.pipewire { lib "$plugins/libasound_module_ctl_pipewire.so" }
pcm.!default { type pipewire server "$dir/run/pipewire-0" playback_node "-1" capture_node "-1" }
ctl.!default { type pipewire server "$dir/run/pipewire-0" }
ALSA
        ;;
    *)
        echo "pipewire-server: unknown route $chosen (pulse or pipewire)" >&2
        exit 2
        ;;
    esac
    echo "$chosen" >"$dir/route"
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
