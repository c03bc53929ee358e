#!/usr/bin/env bash
# The service files as the package ships them: velt-monitor@.service passes systemd-analyze verify
# for an instance (with ExecStart pointing at the velt-cli just built), the sysusers file makes the
# user velt in group dialout, and the example configuration is one velt-cli takes.
#   check-unit.sh SOURCE_DIR VELT_CLI
set -euo pipefail
src=$1
cli=$2
fail() { echo "check-unit: $*" >&2; exit 1; }
command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing (scripts/setup.sh installs systemd)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unit=$src/packaging/systemd/velt-monitor@.service
grep -q '^ExecStart=/usr/bin/velt-cli ' "$unit" || fail "ExecStart does not run /usr/bin/velt-cli"
for key in Type=notify WatchdogSec= NoNewPrivileges=yes ProtectSystem=strict ReadWritePaths= PrivateTmp=yes ProtectHome=yes \
           User=velt SupplementaryGroups=dialout StateDirectory=velt; do
  grep -q "^$key" "$unit" || fail "the unit lacks $key"
done
sed "s#/usr/bin/velt-cli#$cli#" "$unit" > "$work/velt-monitor@.service"
# --man=no: the manual page is installed only with the package.
out=$(systemd-analyze verify --man=no "$work/velt-monitor@ttyUSB0.service" 2>&1) || fail "systemd-analyze verify failed: $out"
[ -z "$out" ] || fail "systemd-analyze verify says: $out"

mkdir -p "$work/root"
users=$(systemd-sysusers --dry-run --root="$work/root" "$src/packaging/systemd/velt.sysusers" 2>&1) ||
  fail "systemd-sysusers refuses the sysusers file: $users"
grep -q "Creating user 'velt'" <<<"$users" || fail "the sysusers file makes no user velt: $users"
grep -q '^m velt dialout' "$src/packaging/systemd/velt.sysusers" || fail "velt is not put into dialout"

# The example, with the instance's --port as the unit gives it, is a command line velt-cli takes.
help=$("$cli" --port /dev/ttyUSB0 --config "$src/packaging/systemd/velt-monitor.conf" monitor --alarms --help) ||
  fail "velt-cli refuses the example configuration"
[[ $help == *--record-dir* ]] || fail "velt-cli monitor --help does not name --record-dir"
echo "check-unit: velt-monitor@.service verifies; sysusers makes velt; the example configuration is taken"
