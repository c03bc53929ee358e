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
         usr/share/icons/hicolor/scalable/apps/velt.svg \
         usr/share/doc/velt/copyright usr/share/doc/velt/changelog.gz usr/share/doc/velt/README.Debian \
         usr/lib/systemd/system/velt-monitor@.service usr/lib/sysusers.d/velt.conf \
         usr/share/doc/velt/examples/velt-monitor.conf; do
  [ -e "$root/$f" ] || fail "$f is not in the package"
done

# The icon in every size desktops look for, each PNG as large as its folder says.
for size in 16 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/velt.png
  [ -e "$png" ] || fail "the ${size}x${size} icon is not in the package"
  dims=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$png")
  [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
done

# A manual page for each program, compressed, which man reads without a warning.
for page in velt velt-cli velt-sim; do
  gz=$root/usr/share/man/man1/$page.1.gz
  [ -e "$gz" ] || fail "the manual page $page(1) is not in the package"
  zcat "$gz" | grep -q "^\.TH .* 1 .*velt $version" || fail "$page(1) has no title line naming velt $version"
  if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$gz" 2>&1 >/dev/null) || fail "man cannot show $page(1)"
    [ -z "$warnings" ] || fail "$page(1): $warnings"
  fi
done

# Documentation as Debian has it: the changelog in its own format, the copyright file machine-readable,
# README.Debian telling how to reach the serial ports.
zcat "$root/usr/share/doc/velt/changelog.gz" | head -1 | grep -q "^velt ($version) " ||
  fail "changelog.gz does not begin with version $version"
head -1 "$root/usr/share/doc/velt/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -q 'usermod -aG dialout' "$root/usr/share/doc/velt/README.Debian" || fail "README.Debian does not say how to join dialout"

# The service's user is made at installation.
dpkg-deb -I "$deb" postinst | grep -q 'systemd-sysusers velt.conf' || fail "the postinst does not make the user velt"
if [ -e "$root/usr/bin/velt-cli" ] && command -v systemd-analyze >/dev/null; then
  unitdir=$(mktemp -d)
  sed "s#/usr/bin/velt-cli#$root/usr/bin/velt-cli#" "$root/usr/lib/systemd/system/velt-monitor@.service" > "$unitdir/velt-monitor@.service"
  out=$(systemd-analyze verify --man=no "$unitdir/velt-monitor@ttyUSB0.service" 2>&1) || fail "systemd-analyze verify: $out"
  rm -rf "$unitdir"
  [ -z "$out" ] || fail "systemd-analyze verify says: $out"
fi

maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer =~ ^[^@\<]+\ \<[^@\>]+@[^@\>]+\>$ && $maintainer != *localhost* ]] || fail "Maintainer is no real address: $maintainer"

[ "$(dpkg-deb -f "$deb" Package)" = velt ] || fail "package name is not velt"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6serialport6 libqt6widgets6 libmodbus5 libmosquitto1; do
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
