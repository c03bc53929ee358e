#!/usr/bin/env bash
# Sets up (packages, build) and runs every test: unit, widget, pseudo-terminal loopback,
# end-to-end against the virtual module, and a bounded fuzzing run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
build=${VELT_BUILD_DIR:-$here/build}
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure --timeout 600 "$@"
