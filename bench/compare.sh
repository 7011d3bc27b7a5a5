#!/usr/bin/env bash
# Orvandel against the other converters, side by side on the same JPEGs.
#
#   bench/compare.sh [DIR] [ROUNDS]
#
# Three sets, each measured ROUNDS times (default 3), the converters of every
# set in alternation within each round; all figures are medians of the rounds.
#
# big: the JPEGs below DIR, by default the photos of Debian's mate-backgrounds
#   and ukui-wallpapers (installed here), every third of them made progressive
#   without changing a pixel (bench/corpus.sh, build/bench-progressive), as in
#   photo sets from the web and phones; BENCH_SET=plain takes the photos as
#   the packages have them (6 of 21 progressive). Each converter writes LZW TIFFs with
#   the horizontal predictor, file by file: Orvandel's real run
#   (build/bench/orvandel-drive), libvips, ImageMagick and GraphicsMagick.
#   Prints the median wall time, the peak memory, the total output size and the
#   ratio to Orvandel; checks every Orvandel output against the source's decode
#   pixel by pixel; then Orvandel's peak memory against its 400 MB target.
#   "orvandel-replacing" is Orvandel's run again over its own outputs, and
#   sync_cost is what replacing adds to the run (every file, new or replacing,
#   is synced before it takes its name; bench/sync_cost.sh measures that).
# small: COMPARE_SMALL_COUNT (default 3000) JPEGs of 230 x 150, cut by
#   build/bench/orvandel-small-set from the set's photo with the most pixels,
#   at several scales and positions. Orvandel's real run over the whole set
#   against ImageMagick's and GraphicsMagick's mogrify, each one process over
#   the whole set with the same LZW and predictor. The same table and pixel
#   check.
# panorama: the same photo enlarged with vips to 20,000 x 11,260 (225
#   megapixels, baseline), converted by Orvandel's real run alone: its time and
#   peak memory against the 150 MB target, and its pixel check.
#
# COMPARE_SETS names the sets to run (default "big small panorama"). The small
# set and the panorama are made once per run in the run's work folder.
#
# cores_busy is Orvandel's user + system time over its wall time, the cores it
# kept busy on average. The last lines: the longest wait of the window's event
# loop in each set, cores_busy=C (the big set), ratio_small_vs_fastest=R and
# last ratio_vs_fastest=R: Orvandel's median time over the fastest other
# converter's, on the small set and on the big one. A set that is not run
# prints no ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-}
rounds=${2:-3}
sets=" ${COMPARE_SETS:-big small panorama} "
small_count=${COMPARE_SMALL_COUNT:-3000}
panorama_width=20000
panorama_height=11260
runs() { [[ $sets == *" $1 "* ]]; }
for set in $sets; do
  case $set in big | small | panorama) ;; *) echo "COMPARE_SETS: no set \"$set\" (big, small, panorama)" >&2; exit 2 ;; esac
done

bash scripts/install-deps.sh compare
make build >/dev/null
source bench/corpus.sh
mapfile -t files < <(bench_corpus "$dir")
[ ${#files[@]} -gt 0 ] || exit 1
progressive=0
for f in "${files[@]}"; do if is_progressive "$f"; then progressive=$((progressive + 1)); fi; done
echo "corpus: ${#files[@]} JPEG files, $progressive of them progressive"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export work

# The photo with the most pixels: the small pictures are cut from it and the
# panorama is made of it.
largest_photo() {
  local f best="" most=0 n
  for f in "${files[@]}"; do
    n=$(( $(vipsheader -f width "$f") * $(vipsheader -f height "$f") ))
    if [ "$n" -gt "$most" ]; then best=$f; most=$n; fi
  done
  echo "$best"
}

# Every path of a set goes to one command line; refuse the set before the
# rounds rather than have exec refuse it in the middle of them.
check_command_line() {
  local bytes limit
  bytes=$(LC_ALL=C awk '{n += length($0) + 1 + 8} END {print n + 0}' "$1")
  limit=$(getconf ARG_MAX)
  if [ $((bytes + $(env | wc -c) + 65536)) -ge "$limit" ]; then
    echo "$1: $bytes bytes of paths do not fit one command line (ARG_MAX $limit)" >&2; exit 1
  fi
}

if runs big; then
  printf '%s\n' "${files[@]}" > "$work/list-big"
  check_command_line "$work/list-big"
fi
if runs small || runs panorama; then
  photo=$(largest_photo)
  echo "photo for the small set and the panorama: $photo"
fi
if runs small; then
  mkdir "$work/small"
  start=$(date +%s.%N)
  build/bench/orvandel-small-set "$photo" "$work/small" "$small_count" >/dev/null
  find "$work/small" -name 'small-*.jpg' | sort > "$work/list-small"
  check_command_line "$work/list-small"
  echo "small set: $small_count JPEGs of 230 x 150 made in" \
    "$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}') s"
fi
if runs panorama; then
  start=$(date +%s.%N)
  w=$(vipsheader -f width "$photo"); h=$(vipsheader -f height "$photo")
  vips resize "$photo" "$work/panorama.jpg[Q=90]" \
    "$(awk -v a="$panorama_width" -v b="$w" 'BEGIN {printf "%.6f", a / b}')" \
    --vscale "$(awk -v a="$panorama_height" -v b="$h" 'BEGIN {printf "%.6f", a / b}')"
  echo "$work/panorama.jpg" > "$work/list-panorama"
  panorama_size="$(vipsheader -f width "$work/panorama.jpg") x $(vipsheader -f height "$work/panorama.jpg")"
  echo "panorama: $panorama_size baseline JPEG made in" \
    "$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}') s"
fi

# Each converter as a command over a set's list ($2), writing into $1.
run_orvandel() {
  mapfile -t l < "$work/list-$2"
  build/bench/orvandel-drive "$1" "${l[@]}" > "$work/drive-$2.out"
}
run_orvandel-replacing() { run_orvandel "$@"; }
run_vips() { while read -r f; do b=$(basename "${f%.*}"); vips copy "$f" "$1/$b.tiff[compression=lzw,predictor=horizontal]"; done < "$work/list-$2"; }
run_imagemagick() { while read -r f; do b=$(basename "${f%.*}"); /usr/bin/convert "$f" -compress lzw -define tiff:predictor=2 "$1/$b.tiff"; done < "$work/list-$2"; }
run_graphicsmagick() { while read -r f; do b=$(basename "${f%.*}"); gm convert "$f" -compress lzw -define tiff:predictor=2 "$1/$b.tiff"; done < "$work/list-$2"; }
# Both mogrify keep the input's path below the output folder, so they are
# given the names alone, from the set's folder.
run_mogrify() {
  mapfile -t l < "$work/list-$2"; l=("${l[@]##*/}")
  (cd "$work/$2" && /usr/bin/mogrify -path "$1" -format tiff -compress LZW -define tiff:predictor=2 "${l[@]}")
}
run_gm-mogrify() {
  mapfile -t l < "$work/list-$2"; l=("${l[@]##*/}")
  (cd "$work/$2" && gm mogrify -output-directory "$1" -format tiff -compress LZW -define tiff:predictor=2 "${l[@]}")
}
export -f run_orvandel run_orvandel-replacing run_vips run_imagemagick run_graphicsmagick \
  run_mogrify run_gm-mogrify

declare -A converters=(
  [big]="orvandel orvandel-replacing vips imagemagick graphicsmagick"
  [small]="orvandel mogrify gm-mogrify"
  [panorama]="orvandel"
)
declare -A times mems cores sizes gaps

# Runs converter $2 over set $1 once and keeps its wall time, peak memory and
# cores kept busy. Orvandel's run must show "Done." and no other message.
measure_once() {
  local set=$1 c=$2 out="$work/out-$1-$2" t m u s
  if [ "$c" = orvandel-replacing ]; then out="$work/out-$set-orvandel"; else rm -rf "$out"; mkdir -p "$out"; fi
  /usr/bin/time -f '%e %M %U %S' -o "$work/time" bash -c "run_$c '$out' '$set'" || {
    echo "$c failed on the $set set" >&2
    if [ "${c%%-*}" = orvandel ]; then cat "$work/drive-$set.out" >&2; fi
    exit 1; }
  read -r t m u s < "$work/time"
  times[$set/$c]+="$t "; mems[$set/$c]+="$m "
  cores[$set/$c]+="$(awk -v t="$t" -v u="$u" -v s="$s" 'BEGIN {printf "%.3f", (u + s) / (t > 0.01 ? t : 0.01)}') "
  sizes[$set/$c]=$(find "$out" -name '*.tiff' -printf '%s\n' | awk '{n += $1} END {print n + 0}')
  if [ "${c%%-*}" = orvandel ]; then
    if [ "$(grep -v '^event_loop_max_gap_ms=' "$work/drive-$set.out")" != $'Orvandel\tDone.' ]; then
      echo "Orvandel's run over the $set set showed other messages than Done.:" >&2
      cat "$work/drive-$set.out" >&2; exit 1
    fi
    gaps[$set]+="$(sed -n 's/^event_loop_max_gap_ms=//p' "$work/drive-$set.out") "
  fi
}

for ((r = 1; r <= rounds; r++)); do
  for set in big small panorama; do
    if runs "$set"; then
      for c in ${converters[$set]}; do measure_once "$set" "$c"; done
    fi
  done
  echo "round $r done"
done

largest_of() { tr -s ' ' '\n' <<< "$1" | sort -g | tail -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }

# Every pixel of Orvandel's last outputs of the set against the source's decode.
pixel_check() {
  mapfile -t l < "$work/list-$1"
  build/bench/orvandel-pixel-check "$work/out-$1-orvandel" "${l[@]}" > "$work/check-$1.out" || {
    grep -v '^exact' "$work/check-$1.out" >&2; exit 1; }
  echo "$1 set: $(tail -1 "$work/check-$1.out")"
}

# The set's table; leaves the fastest other converter's median time in $fastest.
print_table() {
  local set=$1 c t m ours
  ours=$(median "${times[$set/orvandel]}")
  printf '%-22s %10s %12s %14s %8s\n' "$set set" "median s" "peak MB" "output MB" ratio
  fastest=""
  for c in ${converters[$set]}; do
    t=$(median "${times[$set/$c]}"); m=$(median "${mems[$set/$c]}")
    printf '%-22s %10s %12d %14d %8.2f\n' "$c" "$t" $((m / 1024)) $((sizes[$set/$c] / 1048576)) "$(ratio "$t" "$ours")"
    if [ "${c%%-*}" != orvandel ] && { [ -z "$fastest" ] || awk -v a="$t" -v b="$fastest" 'BEGIN {exit !(a < b)}'; }; then
      fastest=$t
    fi
  done
}

gap_line=""
if runs big; then
  print_table big; big_fastest=$fastest
  pixel_check big
  largest=$(sed -n 's/^largest_picture_bytes=//p' "$work/check-big.out")
  echo "Orvandel's peak memory (largest of the rounds) $(( $(largest_of "${mems[big/orvandel]}") / 1024 )) MB" \
    "(target <= 400; the loads ahead may hold 320 MB; largest decoded picture $((largest / 1048576)) MB)"
  echo "sync_cost=$(awk -v a="$(median "${times[big/orvandel-replacing]}")" -v b="$(median "${times[big/orvandel]}")" 'BEGIN {printf "%.3f", a / b - 1}')"
fi
if runs small; then
  print_table small; small_fastest=$fastest
  pixel_check small
  echo "cores_busy_small=$(median "${cores[small/orvandel]}")"
fi
if runs panorama; then
  pixel_check panorama
  echo "panorama: $panorama_size, Orvandel $(median "${times[panorama/orvandel]}") s," \
    "$(( $(largest_of "${mems[panorama/orvandel]}") / 1024 )) MB at most (target <= 150)," \
    "cores busy $(median "${cores[panorama/orvandel]}")"
fi
for set in big small panorama; do
  if runs "$set"; then gap_line+=" $set $(largest_of "${gaps[$set]}") ms,"; fi
done
echo "the window's event loop waited at most:${gap_line%,} (target <= 100)"
if runs big; then echo "cores_busy=$(median "${cores[big/orvandel]}")"; fi
if runs small; then echo "ratio_small_vs_fastest=$(ratio "$(median "${times[small/orvandel]}")" "$small_fastest")"; fi
if runs big; then echo "ratio_vs_fastest=$(ratio "$(median "${times[big/orvandel]}")" "$big_fastest")"; fi
