#!/usr/bin/env bash
# Unpacks the velt package into a throw-away root and runs its programs from there.
#   check-package.sh PACKAGE_DIR VERSION
set -euo pipefail
dir=$1
version=$2
fail() { echo "check-package: $*" >&2; exit 1; }

shopt -s nullglob
debs=("$dir"/velt_"$version"*_*.deb)
((${#debs[@]} == 1)) || fail "expected one velt_${version} package in $dir, found: ${debs[*]:-none}"
deb=${debs[0]}

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

for f in usr/bin/velt usr/bin/velt-sim usr/share/applications/velt.desktop \
         usr/share/icons/hicolor/64x64/apps/velt.png; do
  [ -e "$root/$f" ] || fail "$f is not in the package"
done

[ "$(dpkg-deb -f "$deb" Package)" = velt ] || fail "package name is not velt"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6serialport6 libqt6widgets6 libmodbus5; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

out=$("$root/usr/bin/velt" --version) || fail "velt --version failed"
[[ $out == "velt $version "* ]] || fail "velt --version said: $out"
out=$("$root/usr/bin/velt-sim" --help) || fail "velt-sim --help failed"
[[ $out == *velt-sim* ]] || fail "velt-sim --help said: $out"
if [ -e "$root/usr/bin/velt-cli" ]; then
  "$root/usr/bin/velt-cli" --help >/dev/null || fail "velt-cli --help failed"
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/velt.desktop" || fail "the desktop file is not valid"
fi
echo "check-package: $(basename "$deb") installs velt and velt-sim; Depends: $depends"
