#!/usr/bin/env bash
# Converts one very large picture with `orvandel --convert` and checks it.
#
#   bench/gigapixel.sh [WORKDIR] [SIZE]
#
# Makes a SIZE x SIZE (default 36,000 x 36,000, 1.3 gigapixels) JPEG of RGB
# noise in WORKDIR (default build/bench-gigapixel, kept for the next run): the
# noise streamed as a PPM into cjpeg, never held whole. Then prints djpeg's
# decode time and peak memory (the floor: decoding alone), the conversion's
# wall time and peak memory, the TIFF's format and size, and checks every
# pixel against djpeg's decode, both streamed strip by strip
# (build/bench/orvandel-tiff-stream-check). Last, a 98-byte JPEG claiming
# 65,500 x 65,500 pixels: its time, its report, and that nothing is left in
# the output folder. Installs cjpeg and djpeg (libjpeg-turbo-progs), GNU time
# and tiffinfo (libtiff-tools) when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-build/bench-gigapixel}
size=${2:-36000}

bash scripts/install-deps.sh bench
mkdir -p "$work"
raw_mb=$((size * size * 3 / 1048576))
# The noise JPEG comes near the decoded size; the TIFF of noise may reach 1.5 x it.
need_mb=$((raw_mb * 3))
free_mb=$(df -Pm "$work" | awk 'NR == 2 {print $4}')
echo "picture: $size x $size RGB, $raw_mb MB decoded; $free_mb MB free in $work, needs up to $need_mb MB"
((free_mb > need_mb)) || { echo "not enough disk space in $work" >&2; exit 1; }

make build >/dev/null

jpeg="$work/noise-$size.jpg"
if [ ! -s "$jpeg" ]; then
  echo "making $jpeg ..."
  { printf 'P6\n%d %d\n255\n' "$size" "$size"; head -c $((size * size * 3)) /dev/urandom; } |
    cjpeg -quality 90 >"$jpeg.part"
  mv "$jpeg.part" "$jpeg"
fi
echo "source: $(stat -c %s "$jpeg") bytes"

# Wall seconds and peak resident kilobytes of a command, from GNU time -v.
timed() {
  /usr/bin/time -v -o "$work/time" "$@" >"$work/stdout" 2>"$work/stderr" || true
  awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0
                for (i = 1; i <= n; i++) s = s * 60 + t[i]; wall = s}
              /Maximum resident set size/ {rss = $2}
              /Exit status/ {status = $2}
              END {printf "%.2f %d %d\n", wall, rss, status}' "$work/time"
}

read -r floor_s floor_kb _ < <(timed djpeg -outfile /dev/null "$jpeg")
echo "djpeg decode (floor): ${floor_s} s, peak $((floor_kb / 1024)) MB"

out="$work/out"
rm -rf "$out" && mkdir -p "$out"
read -r conv_s conv_kb status < <(timed env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
                                    build/orvandel --convert -q -o "$out" "$jpeg")
[ "$status" = 0 ] || { cat "$work/stderr" >&2; exit 1; }
tiff="$out/noise-$size.tiff"
version=$(od -An -tu2 -j2 -N2 "$tiff" | tr -d ' ')
format=$([ "$version" = 43 ] && echo BigTIFF || echo "classic TIFF")
echo "orvandel --convert: ${conv_s} s ($(awk -v c="$conv_s" -v f="$floor_s" \
  'BEGIN {printf "%.2f", c / f}') x the floor), peak $((conv_kb / 1024)) MB"
echo "output: $format (header version $version), $(stat -c %s "$tiff") bytes"
warnings=$(tiffinfo "$tiff" 2>&1 >/dev/null | head -3)
echo "tiffinfo: ${warnings:-silent}"
djpeg "$jpeg" | build/bench/orvandel-tiff-stream-check "$tiff"
rm -f "$tiff"

# A decompression bomb: SOI, a table of ones, a grey frame of 65,500 x 65,500,
# a scan header and four bytes of data; no Huffman tables (libjpeg-turbo
# takes the standard ones) and no end.
bomb="$work/bomb.jpg"
{
  printf '\xff\xd8\xff\xdb\x00\x43\x00'
  head -c 64 /dev/zero | tr '\0' '\1'
  printf '\xff\xc0\x00\x0b\x08\xff\xdc\xff\xdc\x01\x01\x11\x00'
  printf '\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00'
  printf '\x00\x00\x00\x00'
} >"$bomb"
rm -rf "$out" && mkdir -p "$out"
read -r bomb_s bomb_kb status < <(timed env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
                                    build/orvandel --convert -q -o "$out" "$bomb")
echo "bomb ($(stat -c %s "$bomb") bytes, 65500 x 65500 claimed): ${bomb_s} s, peak" \
     "$((bomb_kb / 1024)) MB, exit status $status"
echo "bomb report: $(head -1 "$work/stderr")"
left=$(ls -A "$out")
echo "left in the output folder: ${left:-nothing}"
[ "$status" != 0 ] && [ -z "$left" ]
