#!/bin/sh
# velt-cli read end to end (process start to exit) against velt-sim on a pseudo-terminal at
# 9600 baud: RUNS runs after one warm-up, each timed as a whole process; prints every run's
# wall time and the median. Usage: bench/cli/readtime.sh [BUILD_DIR] [RUNS]
set -eu
build=${1:-build}
runs=${2:-11}
cli="$build/cli/velt-cli"
sim="$build/sim/velt-sim"
dir=$(mktemp -d)
trap 'kill "$simpid" 2>/dev/null; wait "$simpid" 2>/dev/null; rm -rf "$dir"' EXIT INT TERM
"$sim" --pty --quiet >"$dir/sim.out" 2>&1 &
simpid=$!
# The device line comes first; wait for it (no fixed sleep).
device=
while [ -z "$device" ]; do
    kill -0 "$simpid" || { cat "$dir/sim.out"; exit 1; }
    device=$(awk '/^PTY /{print $2}' "$dir/sim.out")
done
"$cli" --port "$device" read >/dev/null # warm-up
i=0
while [ "$i" -lt "$runs" ]; do
    start=$(date +%s%N)
    "$cli" --port "$device" read >/dev/null
    end=$(date +%s%N)
    echo $(( (end - start) / 1000000 ))
    i=$((i + 1))
done >"$dir/times"
sort -n "$dir/times" | tr '\n' ' '
echo
echo "median: $(sort -n "$dir/times" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}') ms"
