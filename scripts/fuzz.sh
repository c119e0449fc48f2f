#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan, and runs each for a while:
#   scripts/fuzz.sh [SECONDS [TARGET...]]     (default 600 seconds each, every target)
# Each target starts from generated seeds, its checked-in findings (fuzz/regressions/TARGET)
# and what earlier runs kept (build-fuzz/corpus/TARGET). A crash or a broken check leaves its
# input in build-fuzz/findings/TARGET; once the fault is fixed, copy the input into
# fuzz/regressions/TARGET so CTest replays it. Runs on request, not in CI.
# JOBS=2 runs two targets at a time.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(record database settings load request sheet instance lookup)
jobs=${JOBS:-1}
build="$root/build-fuzz"

launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTAVR_FUZZ=ON \
    -DTAVR_BUILD_TESTS=OFF -DTAVR_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "${launcher[@]}" > /dev/null
nice -n 10 cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

python3 "$root/fuzz/make_seeds.py" "$build/seeds"
# The database target's writes are synchronous; a tmpfs makes them cheap.
scratch=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm

run() {
    local target=$1
    local corpus="$build/corpus/$target" findings="$build/findings/$target"
    mkdir -p "$corpus" "$findings"
    local inputs=("$corpus" "$build/seeds/$target")
    [ -d "$root/fuzz/regressions/$target" ] && inputs+=("$root/fuzz/regressions/$target")
    local max_len=4096
    [ "$target" = database ] && max_len=16384
    echo "fuzz: $target for ${seconds}s"
    # Only the first folder grows; the others are read. On a shared machine the CPU time
    # says more than the wall time.
    local TIMEFORMAT="cpu: user %U s, system %S s, wall %R s"
    { time TMPDIR=$scratch nice -n 10 "$build/bin/fuzz_$target" "${inputs[@]}" \
        -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/" \
        > "$build/$target.log" 2>&1; } 2>> "$build/$target.log" || true
    grep -E '^(#[0-9]+.*(DONE|INITED)|stat::number_of_executed_units|stat::peak_rss_mb|cpu:)' \
        "$build/$target.log" | sed "s/^/fuzz: $target: /"
    # A slow unit is measured in wall time, which a loaded machine stretches: shown, but
    # only a crash, a leak, a time-out or running out of memory is a finding.
    compgen -G "$findings/slow-unit-*" > /dev/null &&
        echo "fuzz: $target: slow inputs (wall time) kept in $findings"
    if compgen -G "$findings/[clot]*-*" > /dev/null; then
        echo "fuzz: $target: FINDINGS in $findings (log $build/$target.log)"
        return 1
    fi
}

status=0
pids=()
for target in "${targets[@]}"; do
    if [ "$jobs" -gt 1 ]; then
        run "$target" &
        pids+=($!)
        if [ ${#pids[@]} -ge "$jobs" ]; then
            wait "${pids[0]}" || status=1
            pids=("${pids[@]:1}")
        fi
    else
        run "$target" || status=1
    fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
