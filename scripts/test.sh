#!/usr/bin/env bash
# Sets up (packages, build) and runs every test: unit, widget, pseudo-terminal loopback,
# end-to-end against the virtual module, and a bounded fuzzing run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
build=${VELT_BUILD_DIR:-$here/build}
export QT_QPA_PLATFORM=offscreen
cd "$build"
# Two tests at a time: each end-to-end test starts its own velt-sim, pseudo-terminals and Xvfb,
# and every timed check allows for a busy 2-core machine. VELT_TEST_JOBS=1 runs them one by one.
ctest --output-on-failure --timeout 600 -j "${VELT_TEST_JOBS:-2}" "$@"
