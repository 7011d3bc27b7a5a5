#!/usr/bin/env bash
# Installs the Debian packages Orvandel needs to build, run and test.
# The package list lives here and nowhere else. Does nothing when all is present.
set -euo pipefail

packages=(
  cmake
  ninja-build
  g++
  pkg-config
  qt6-base-dev
  libjpeg62-turbo-dev
  libtiff-dev
  libexiv2-dev
  fonts-liberation
  libgl-dev
  checkit-tiff  # the TIFF conformance test's checker
  qt6-translations-l10n  # Qt's own texts in the user's language, and their test
  exfatprogs exfat-fuse  # the test on a file system that ignores letter case
)

case "${1:-}" in
  fuzz) packages+=(clang libclang-rt-14-dev) ;;  # the libFuzzer target is built with clang
  # the Wayland run: a nested weston on Xvfb and Qt's Wayland platform plugin
  smoke) packages+=(xvfb xauth xdotool wmctrl openbox x11-apps desktop-file-utils dpkg-dev
                    weston qt6-wayland) ;;
  # the Debian package's checks: lintian, the metainfo validator, man
  package) packages+=(dpkg-dev lintian appstream man-db devscripts) ;;
  # bench/: the photo corpus, time, tiffinfo, cjpeg and djpeg
  bench) packages+=(mate-backgrounds ukui-wallpapers time libtiff-tools libjpeg-turbo-progs) ;;
  # bench/compare.sh alone: besides those, the other converters it runs
  compare) packages+=(mate-backgrounds ukui-wallpapers time libtiff-tools libjpeg-turbo-progs
                      libvips-tools imagemagick graphicsmagick) ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
