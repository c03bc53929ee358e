#!/usr/bin/env bash
# Starts velt under a virtual X server and saves PNGs into screenshots/ (kept out of git): the main
# window stopped, the settings window with the values it read, the main window sampling, and the
# trend and traffic windows.
#
#   scripts/screenshot.sh [DEVICE | --silent]
#
# COM1 is mapped to DEVICE (a real adapter); without one, to a velt-sim started here on a
# pseudo-terminal; with --silent, to a pseudo-terminal nobody answers, so the pictures show time-outs.
# VELT_BUILD_DIR picks the build (default: build/); SAMPLING_SECONDS how long to sample (default 3).
# SCREENSHOT_LANG=en takes the same pictures of the English windows, into screenshots/en/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VELT_BUILD_DIR:-$here/build}
velt=$build/app/velt
out=$here/screenshots
sampling_seconds=${SAMPLING_SECONDS:-3}
title='NTC温度 & 模拟量采集与报警模块配置程序 V2026.3'
# velt follows the locale: the plain C locale gives the Chinese windows, an English one the English.
velt_locale=C.UTF-8
start_text=开始采样 settings_text=设置参数 back_text='返  回'
if [ "${SCREENSHOT_LANG:-zh}" = en ]; then
  title='NTC Temperature & Analog Input Alarm Module Configurator V2026.3'
  velt_locale=en_US.UTF-8
  start_text='Start sampling' settings_text=Settings back_text=Back
  out=$out/en
fi

for tool in Xvfb xdotool import compare socat; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done
[ -x "$velt" ] || { echo "screenshot: $velt is not built" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    if kill -0 "${pids[i]}" 2>/dev/null; then
      kill -TERM "${pids[i]}" 2>/dev/null || true
      wait "${pids[i]}" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Polls a condition (a shell command) every 50 ms for up to $1 seconds.
wait_for() {
  local seconds=$1
  shift
  local tries=$((seconds * 20))
  while ((tries-- > 0)); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  return 1
}

device=${1:-}
if [ -z "$device" ]; then
  "$build/sim/velt-sim" --pty --quiet >"$work/sim.out" 2>"$work/sim.err" &
  pids+=($!)
  sim_device() { device=$(sed -n 's/^PTY //p' "$work/sim.out" | head -n 1); [ -n "$device" ]; }
  wait_for 10 sim_device || { echo "screenshot: velt-sim did not start" >&2; cat "$work/sim.err" >&2; exit 1; }
elif [ "$device" = "--silent" ]; then
  socat pty,raw,echo=0,link="$work/com1" pty,raw,echo=0,link="$work/silent" 2>"$work/socat.err" &
  pids+=($!)
  wait_for 10 test -e "$work/com1" || { echo "screenshot: socat did not start" >&2; cat "$work/socat.err" >&2; exit 1; }
  device=$work/com1
fi

# Xvfb picks a free display itself and reports its number.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
pids+=($!)
wait_for 10 test -s "$work/display" || { echo "screenshot: Xvfb did not start" >&2; cat "$work/xvfb.err" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")

LC_ALL=$velt_locale QT_QPA_PLATFORM=xcb VELT_WIDGET_MAP="$work/map.json" "$velt" --port "COM1=$device" >"$work/velt.out" 2>"$work/velt.err" &
velt_pid=$!
pids+=("$velt_pid")

find_window() { window=$(xdotool search --pid "$velt_pid" --onlyvisible --name "$title" 2>/dev/null | head -n 1); [ -n "$window" ]; }
window=
wait_for 20 find_window || { echo "screenshot: the velt window did not appear" >&2; cat "$work/velt.err" >&2; exit 1; }

# Two captures a moment apart that agree: the window has finished painting.
capture_stable() {
  local target=$1 tries=60
  import -window "$window" "$work/a.png"
  while ((tries-- > 0)); do
    sleep 0.1
    import -window "$window" "$work/b.png"
    if compare -metric AE "$work/a.png" "$work/b.png" null: 2>/dev/null; then
      mv "$work/b.png" "$target"
      return 0
    fi
    mv "$work/b.png" "$work/a.png"
  done
  mv "$work/a.png" "$target"
}

# Clicks the visible button whose text is $1, at the place velt's widget map (VELT_WIDGET_MAP,
# rewritten a few times a second) gives for it in screen coordinates; false while it is not there.
button_at() {
  python3 - "$work/map.json" "$1" <<'PY'
import json, sys
try:
    m = json.load(open(sys.argv[1], encoding="utf-8"))
except (OSError, ValueError):
    sys.exit(1)
for w in m["windows"]:
    for b in w["widgets"]:
        if b.get("text") == sys.argv[2] and b["class"] == "QPushButton":
            r = b["rect"]
            print(r["x"] + r["w"] // 2, r["y"] + r["h"] // 2)
            sys.exit(0)
sys.exit(1)
PY
}
click_button() {
  local point
  found_button() { point=$(button_at "$1"); }
  wait_for 10 found_button "$1" || { echo "screenshot: no button \"$1\" on the screen" >&2; return 1; }
  # shellcheck disable=SC2086
  xdotool mousemove $point click 1
}

mkdir -p "$out"
capture_stable "$out/main-stopped.png"

eval "$(xdotool getwindowgeometry --shell "$window")"
main_window=$window

# Click "设置参数", let the settings window read the module, capture it, close it.
click_button "$settings_text"
# xdotool's name patterns do not cope with Chinese text: the settings window is velt's other visible window.
visible_windows() { xdotool search --pid "$velt_pid" --onlyvisible --name '.' 2>/dev/null || true; }
find_settings() { window=$(visible_windows | grep -v -x "$main_window" | tail -n 1); [ -n "$window" ]; }
if wait_for 10 find_settings; then
  # The read sequence takes four ticks of 350 ms, or four time-outs on a silent line.
  sleep 5
  capture_stable "$out/settings.png"
  # Close it with "返  回": no window manager runs here to hand Escape to it.
  click_button "$back_text"
  settings_window=$window
  closed() { ! visible_windows | grep -q -x "$settings_window"; }
  wait_for 10 closed || { echo "screenshot: the settings window did not close" >&2; exit 1; }
  saved_settings=" $out/settings.png"
else
  echo "screenshot: the settings window did not appear (port could not be opened?)" >&2
  saved_settings=
fi
window=$main_window
eval "$(xdotool getwindowgeometry --shell "$window")"

# Click "开始采样".
click_button "$start_text"

differs() { import -window "$window" "$work/now.png"; ! compare -metric AE "$out/main-stopped.png" "$work/now.png" null: 2>/dev/null; }
wait_for 10 differs || { echo "screenshot: the click on 开始采样 changed nothing" >&2; exit 1; }
# Let a few ticks fill the lists.
sleep "$sampling_seconds"
import -window "$window" "$out/main-sampling.png"

# The trend window and the traffic monitor, filled with an hour of a made-up run by a small program
# of bench/trend (the same window classes velt opens from its main window), then the trend chart's
# own PNG export.
shots=$build/bench/trend/velt-view-shots
if [ -x "$shots" ]; then
  saved_views=
  for view in trend traffic; do
    extra=()
    [ "$view" = trend ] && extra=(--export "$out/trend-export.png")
    [ "${SCREENSHOT_LANG:-zh}" = en ] && extra+=(--lang en)
    QT_QPA_PLATFORM=xcb "$shots" "$view" "${extra[@]}" >"$work/$view.out" 2>"$work/$view.err" &
    view_pid=$!
    pids+=("$view_pid")
    view_ready() { window=$(sed -n 's/^READY //p' "$work/$view.out"); [ -n "$window" ]; }
    wait_for 20 view_ready || { echo "screenshot: the $view window did not appear" >&2; cat "$work/$view.err" >&2; exit 1; }
    capture_stable "$out/$view.png"
    kill -TERM "$view_pid" 2>/dev/null || true
    wait "$view_pid" 2>/dev/null || true
    saved_views+=" $out/$view.png"
  done
  echo "screenshot: saved$saved_views $out/trend-export.png"
else
  echo "screenshot: $shots is not built (VELT_BENCH=OFF?): no pictures of the trend and traffic windows" >&2
fi

echo "screenshot: saved $out/main-stopped.png$saved_settings $out/main-sampling.png"
