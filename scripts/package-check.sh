#!/usr/bin/env bash
# Builds the Debian package and checks it as Debian would: lintian must report
# no error and no warning, the AppStream metainfo must be valid, the manual
# page must be in the package and read without complaint, and the installed
# program must convert from the terminal with no display.
set -euo pipefail
cd "$(dirname "$0")/.."

rm -f build/orvandel_*.deb
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/orvandel_*.deb)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
for f in usr/share/man/man1/orvandel.1.gz usr/share/doc/orvandel/copyright \
         usr/share/doc/orvandel/changelog.gz usr/share/metainfo/org.brightfen.orvandel.metainfo.xml; do
  [ -f "$work/root/$f" ] || { echo "not in the package: $f" >&2; exit 1; }
done

# lintian says what it finds on standard output; any error or warning fails.
lintian --fail-on error,warning --display-level '>=warning' "$deb"
# Built with Debian's hardening and stripped as Debian strips. Control-flow
# protection needs a C library built for it, which Debian 12's is not.
hardened=$(lintian -I --pedantic "$deb" | grep -E 'hardening-|binary-has-unneeded-section' || true)
[ -z "$hardened" ] || { echo "lintian: $hardened" >&2; exit 1; }
hardening-check --nocfprotection "$work/root/usr/lib/orvandel/orvandel"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.brightfen.orvandel.metainfo.xml"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/orvandel.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "the manual page: $warnings" >&2; exit 1; }

# The packaged program converts a sample photo without any display.
mkdir "$work/out"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work" \
  "$work/root/usr/lib/orvandel/orvandel" --convert -q -o "$work/out" \
  "$work/root/usr/lib/orvandel/Samples"
ls "$work/out/"*.tiff >/dev/null
echo "package check passed: $(basename "$deb"), lintian silent, metainfo valid, manual page read"
