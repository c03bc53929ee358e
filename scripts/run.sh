#!/usr/bin/env bash
# Sets up (packages, build), starts the virtual module velt-sim on a pseudo-terminal and runs velt
# with COM1 mapped to it; without a display, velt-cli monitor shows the live samples in the terminal
# instead. The virtual module stops when velt (or velt-cli) ends.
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

# velt remembers the last port settings; here it must speak the virtual module's, whatever an
# earlier run left behind, so they are given: velt-sim's defaults or what was passed to it.
address=1 baud=9600 parity=none
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --address) address=${args[i + 1]:-$address} ;;
    --address=*) address=${args[i]#*=} ;;
    --baud) baud=${args[i + 1]:-$baud} ;;
    --baud=*) baud=${args[i]#*=} ;;
    --parity) parity=${args[i + 1]:-$parity} ;;
    --parity=*) parity=${args[i]#*=} ;;
  esac
done
line=(--baud "$baud" --parity "$parity" --address "$address")
velt=("$build/app/velt" --port "COM1=$device" --com 1 "${line[@]}")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Without a display a window would stay invisible: show the live samples in the terminal.
  echo "run: virtual module on $device; no display found, so here are its live samples through velt-cli monitor (Ctrl+C stops)." >&2
  echo "run: to see velt's window, run scripts/run.sh in a desktop session (or over ssh -X) where DISPLAY is set; scripts/screenshot.sh saves pictures of it." >&2
  echo "run: for a real module: $build/cli/velt-cli --port /dev/ttyUSB0 monitor" >&2
  "$build/cli/velt-cli" --port "$device" "${line[@]}" monitor
else
  echo "run: virtual module on $device (COM1); press 开始采样 in velt to see live values."
  echo "run: to use a real module instead, plug in the USB-RS485 adapter and run: $build/app/velt --port COM1=/dev/ttyUSB0"
  "${velt[@]}"
fi
