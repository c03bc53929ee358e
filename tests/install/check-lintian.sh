#!/usr/bin/env bash
# Runs lintian on the velt package and fails on any error (warnings and notes are printed).
#   check-lintian.sh PACKAGE_DIR VERSION
set -euo pipefail
dir=$1
version=$2
fail() { echo "check-lintian: $*" >&2; exit 1; }

command -v lintian >/dev/null || fail "lintian is missing (scripts/setup.sh installs it)"
shopt -s nullglob
debs=("$dir"/velt_"$version"*_*.deb)
((${#debs[@]} == 1)) || fail "expected one velt_${version} package in $dir, found: ${debs[*]:-none}"

# --fail-on error: the exit status says whether any error tag was raised. The tags themselves go
# to the log, errors and warnings first.
status=0
report=$(lintian --fail-on error --no-tag-display-limit "${debs[0]}" 2>&1) || status=$?
echo "$report" | grep -v '^running with root privileges' || true
if ((status != 0)); then
  grep -q '^E: ' <<<"$report" || fail "lintian failed ($status) without naming an error"
  fail "lintian found errors in $(basename "${debs[0]}")"
fi
echo "check-lintian: no errors in $(basename "${debs[0]}")"
