#!/usr/bin/env bash
# Sets up (packages, build), starts the virtual module velt-sim on a pseudo-terminal and runs velt
# with COM1 mapped to it. The virtual module stops when velt closes.
# Extra arguments go to velt-sim (for example: --address 5 --baud 19200 --parity even).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
build=${VELT_BUILD_DIR:-$here/build}

work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$build/sim/velt-sim" --pty "$@" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!

device=
for _ in $(seq 1 200); do
  device=$(sed -n 's/^PTY //p' "$work/sim.out" | head -n 1)
  [ -n "$device" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$device" ]; then
  echo "run: the virtual module did not start:" >&2
  cat "$work/sim.err" >&2
  exit 1
fi

echo "run: virtual module on $device (COM1); press 开始采样 in velt to see live values."
echo "run: to use a real module instead, plug in the USB-RS485 adapter and run: $build/app/velt --port COM1=/dev/ttyUSB0"

velt=("$build/app/velt" --port "COM1=$device")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; running velt under Xvfb (invisible). Set DISPLAY to see the window." >&2
  xvfb-run -a "${velt[@]}"
else
  "${velt[@]}"
fi
