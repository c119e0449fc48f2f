#!/usr/bin/env bash
# A private PulseAudio server with a null sink, for the sound tests: nothing of the user's own
# sound setup is read or touched, and it runs as root too (CI).
#
#   scripts/sound-server.sh start DIR    starts it in DIR (created), waits until it answers
#   scripts/sound-server.sh env DIR      prints the environment that sends ALSA's default
#                                        device, pactl and parec to it (for eval)
#   scripts/sound-server.sh stop DIR     stops it
#   scripts/sound-server.sh kill DIR     kills it at once (SIGKILL), as a crash would
set -euo pipefail

cmd=${1:?start, env, stop or kill}
dir=${2:?the server directory}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

server_env() {
    echo "export PULSE_SERVER=unix:$dir/run/native"
    echo "export PULSE_CLIENTCONFIG=$dir/client.conf"
    echo "export ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$dir/asound.conf"
}

case $cmd in
start)
    mkdir -p "$dir/run" "$dir/home" "$dir/state"
    chmod 700 "$dir/run"
    # Without rewinds: a sink that rewinds to mix a new stream in sooner overwrites what its
    # monitor has already sent to a capture, which would then miss a stream's first samples.
    cat >"$dir/server.pa" <<PA
load-module module-null-sink sink_name=tavr_null format=s16le rate=44100 channels=2 norewinds=1
set-default-sink tavr_null
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/run/native
PA
    # No client may start a server of its own when this one is gone (the tests kill it).
    echo "autospawn = no" >"$dir/client.conf"
    cat >"$dir/asound.conf" <<ALSA
pcm.!default { type pulse }
ctl.!default { type pulse }
ALSA
    (
        export HOME=$dir/home XDG_RUNTIME_DIR=$dir/run PULSE_RUNTIME_PATH=$dir/run/pulse
        export PULSE_STATE_PATH=$dir/state PULSE_CLIENTCONFIG=$dir/client.conf
        unset PULSE_SERVER DBUS_SESSION_BUS_ADDRESS
        exec pulseaudio --daemonize=no --system=no --exit-idle-time=-1 --disallow-exit \
            --disallow-module-loading=no -n -F "$dir/server.pa" --use-pid-file=no \
            --realtime=no --high-priority=no --log-target=file:"$dir/server.log" \
            </dev/null >/dev/null 2>&1
    ) &
    echo $! >"$dir/pid"
    eval "$(server_env)"
    for _ in $(seq 100); do
        if pactl info >/dev/null 2>&1; then exit 0; fi
        kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
        sleep 0.1
    done
    echo "sound-server: PulseAudio did not start; its log:" >&2
    cat "$dir/server.log" >&2 2>/dev/null || true
    exit 1
    ;;
env)
    server_env
    ;;
stop | kill)
    [ -f "$dir/pid" ] || exit 0
    pid=$(cat "$dir/pid")
    signal=TERM
    [ "$cmd" = kill ] && signal=KILL
    kill -s "$signal" "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -s KILL "$pid" 2>/dev/null || true
    rm -f "$dir/pid" "$dir/run/native"
    ;;
*)
    echo "sound-server: unknown command $cmd" >&2
    exit 2
    ;;
esac
