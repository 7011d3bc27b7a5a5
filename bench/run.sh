#!/usr/bin/env bash
# Measures the conversion run against its floor on Debian's photo wallpapers.
#
#   bench/run.sh [ROUNDS]
#
# Installs mate-backgrounds and ukui-wallpapers (their JPEG photos are the
# corpus), builds, then runs the floor (the same load and write calls, no window) and the real
# window's run (orvandel-drive) in alternation. Prints the median wall time and
# peak memory of each, the ratio of the run to the floor, and the run's peak
# against its 400 MB target.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}

bash scripts/install-deps.sh bench
make build >/dev/null
source bench/corpus.sh
mapfile -t corpus < <(jpeg_corpus)
[ ${#corpus[@]} -gt 0 ] || exit 1
echo "corpus: ${#corpus[@]} JPEG photos"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
floor_times=(); drive_times=(); floor_mem=(); drive_mem=(); largest=0

for ((r = 1; r <= rounds; r++)); do
  rm -f "$out"/*.tiff
  read -r t m < <(measure build/bench/orvandel-floor "$out" "${corpus[@]}")
  floor_times+=("$t"); floor_mem+=("$m")
  largest=$(sed -n 's/^largest_picture_bytes=//p' "$out/stdout")
  rm -f "$out"/*.tiff
  read -r t m < <(measure build/bench/orvandel-drive "$out" "${corpus[@]}")
  grep -q $'^Orvandel\tDone\.$' "$out/stdout" || { echo "the run did not end with Done." >&2; exit 1; }
  if grep -q 'Application Error' "$out/stdout"; then cat "$out/stdout" >&2; exit 1; fi
  drive_times+=("$t"); drive_mem+=("$m")
  echo "round $r: floor ${floor_times[-1]} s, run ${drive_times[-1]} s"
done

# The last run's files: tiffinfo must read each without complaint, and every
# pixel must equal the source's decode.
for f in "$out"/*.tiff; do
  if tiffinfo "$f" 2>&1 >/dev/null | grep -q .; then echo "tiffinfo complains about $f" >&2; exit 1; fi
done
build/bench/orvandel-pixel-check "$out" "${corpus[@]}" | tail -1

ft=$(median "${floor_times[@]}"); dt=$(median "${drive_times[@]}")
fm=$(median "${floor_mem[@]}"); dm=$(median "${drive_mem[@]}")
printf '%-8s %10s %14s\n' "" "median s" "peak memory MB"
printf '%-8s %10s %14d\n' floor "$ft" $((fm / 1024)) run "$dt" $((dm / 1024))
awk -v d="$dt" -v f="$ft" 'BEGIN {printf "run/floor time ratio: %.3f (target <= 1.10)\n", d / f}'
echo "largest decoded picture: $((largest / 1048576)) MB; run peak $((dm / 1024)) MB (target <= 400; the loads ahead may hold 320 MB)"
