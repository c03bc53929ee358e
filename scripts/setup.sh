#!/usr/bin/env bash
# Installs every Debian package velt needs to build, test and run, then configures and builds.
# Idempotent: packages already there are not installed again, and the build is incremental.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VELT_BUILD_DIR:-$here/build}

packages=(
  g++ clang libclang-rt-14-dev cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libmodbus-dev libmosquitto-dev mosquitto libbenchmark-dev dbus-daemon
  ccache dpkg-dev lintian librsvg2-bin python3 python3-xlib
  socat xvfb xauth xdotool imagemagick fonts-wqy-microhei fonts-dejavu-core
  mbpoll python3-pymodbus python3-serial python3-serial-asyncio
  faketime python3-prometheus-client systemd
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# ccache keeps compiled files between builds; with paths taken relative to the checkout, a fresh
# clone of the same tree on a machine that built it before compiles only what changed.
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
# clang builds everything so that the libFuzzer target lives in the same build.
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
cmake --build "$build"
