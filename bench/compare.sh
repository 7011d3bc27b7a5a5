#!/usr/bin/env bash
# Orvandel against the other converters, side by side on the same JPEGs.
#
#   bench/compare.sh [DIR] [ROUNDS]
#
# DIR defaults to the JPEG photos of Debian's mate-backgrounds and
# ukui-wallpapers (installed here). Each converter writes LZW TIFFs with the
# horizontal predictor, file by file, in alternation, ROUNDS times (default 3):
# Orvandel's real run (build/bench/orvandel-drive), libvips, ImageMagick and
# GraphicsMagick. Prints the median wall time, the peak memory, the total
# output size and the ratio to Orvandel; checks every Orvandel output against
# the source's decode pixel by pixel. The last line is ratio_vs_fastest=R:
# Orvandel's median time over the fastest other converter's. Before it: Orvandel's
# peak memory against its budget and the longest wait of the window's event
# loop over all rounds. "orvandel-replacing" is Orvandel's run again over its own
# outputs: each replaced file is synced before it takes the old one's place,
# and sync_cost is what that adds to the run.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-}
rounds=${2:-3}

bash scripts/install-deps.sh bench
make build >/dev/null
source bench/corpus.sh
mapfile -t files < <(jpeg_corpus "$dir")
[ ${#files[@]} -gt 0 ] || exit 1
echo "corpus: ${#files[@]} JPEG files"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' "${files[@]}" > "$work/list"

# Each converter as a command over the list, writing into $1.
run_orvandel() { mapfile -t l < "$work/list"; build/bench/orvandel-drive "$1" "${l[@]}" > "$work/drive.out"; }
run_vips() { while read -r f; do b=$(basename "${f%.*}"); vips copy "$f" "$1/$b.tiff[compression=lzw,predictor=horizontal]"; done < "$work/list"; }
run_imagemagick() { while read -r f; do b=$(basename "${f%.*}"); /usr/bin/convert "$f" -compress lzw -define tiff:predictor=2 "$1/$b.tiff"; done < "$work/list"; }
run_graphicsmagick() { while read -r f; do b=$(basename "${f%.*}"); gm convert "$f" -compress lzw -define tiff:predictor=2 "$1/$b.tiff"; done < "$work/list"; }
run_orvandel-replacing() { run_orvandel "$@"; }
export -f run_orvandel run_orvandel-replacing run_vips run_imagemagick run_graphicsmagick
export work

converters=(orvandel orvandel-replacing vips imagemagick graphicsmagick)
declare -A times mems sizes
gaps=""
for ((r = 1; r <= rounds; r++)); do
  for c in "${converters[@]}"; do
    out="$work/out-$c"
    if [ "$c" = orvandel-replacing ]; then out="$work/out-orvandel"; else rm -rf "$out"; mkdir -p "$out"; fi
    /usr/bin/time -f '%e %M' -o "$work/time" bash -c "run_$c '$out'"
    read -r t m < "$work/time"
    times[$c]+="$t "; mems[$c]+="$m "
    if [ "$c" = orvandel ]; then gaps+="$(sed -n 's/^event_loop_max_gap_ms=//p' "$work/drive.out") "; fi
    sizes[$c]=$(du -cb "$out"/*.tiff | tail -1 | cut -f1)
  done
  echo "round $r done"
done

grep -q $'^Orvandel\tDone\.$' "$work/drive.out" || { echo "Orvandel's run did not end with Done." >&2; exit 1; }
build/bench/orvandel-pixel-check "$work/out-orvandel" "${files[@]}" > "$work/check.out" || {
  grep -v '^exact' "$work/check.out" >&2; exit 1; }
tail -1 "$work/check.out"

median() { printf '%s\n' $1 | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ours=$(median "${times[orvandel]}")
printf '%-15s %10s %12s %14s %8s\n' converter "median s" "peak MB" "output MB" ratio
fastest=""
for c in "${converters[@]}"; do
  t=$(median "${times[$c]}"); m=$(median "${mems[$c]}")
  printf '%-15s %10s %12d %14d %8.2f\n' "$c" "$t" $((m / 1024)) $((sizes[$c] / 1048576)) \
    "$(awk -v a="$t" -v b="$ours" 'BEGIN {print a / b}')"
  if [ "${c%%-*}" != orvandel ] && { [ -z "$fastest" ] || awk -v a="$t" -v b="$fastest" 'BEGIN {exit !(a < b)}'; }; then
    fastest=$t
  fi
done
largest=$(sed -n 's/^largest_picture_bytes=//p' "$work/check.out")
budget=$(awk -v b="$largest" 'BEGIN {printf "%d", (1.3 * b + 80 * 1048576) / 1048576}')
echo "Orvandel's peak memory $(( $(median "${mems[orvandel]}") / 1024 )) MB; budget $budget MB" \
  "(1.3 x the largest decoded picture, $((largest / 1048576)) MB, + 80 MB)"
echo "the window's event loop waited at most $(printf '%s\n' $gaps | sort -g | tail -1) ms (target <= 100)"
echo "sync_cost=$(awk -v a="$(median "${times[orvandel-replacing]}")" -v b="$ours" 'BEGIN {printf "%.3f", a / b - 1}')"
echo "ratio_vs_fastest=$(awk -v a="$ours" -v b="$fastest" 'BEGIN {printf "%.3f", a / b}')"
