#!/usr/bin/env bash
# How the real run scales with the cores it may use: Orvandel's run
# (build/bench/orvandel-drive) on one core (taskset -c 0) and on every core
# this process may use, in alternation, ROUNDS times (default 3). The program
# sizes its threads by its CPU affinity, so the one-core run also has one
# decoding thread and no compressing helper. Prints, for each, the median wall
# time, cores_busy (user + system time over wall time) and peak memory, then
# speedup=S: the one-core median over the all-cores median. The photos are
# those of compare.sh: the JPEGs below DIR, else the packages' photos with
# every third one progressive, or as they are with BENCH_SET=plain.
#
#   bench/scaling.sh [DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-}
rounds=${2:-3}

bash scripts/install-deps.sh bench
make build >/dev/null
source bench/corpus.sh
mapfile -t files < <(bench_corpus "$dir")
cores=$(nproc)
[ ${#files[@]} -gt 0 ] || exit 1
echo "corpus: ${#files[@]} JPEG files; this process may use $cores cores"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A times busy mems
for ((r = 1; r <= rounds; r++)); do
  for run in one all; do
    rm -rf "$work/out"; mkdir -p "$work/out"
    pin=(); [ "$run" = one ] && pin=(taskset -c "$(taskset -cp $$ | sed 's/.*: *//; s/[,-].*//')")
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "${pin[@]}" build/bench/orvandel-drive \
      "$work/out" "${files[@]}" > "$work/drive.out"
    grep -q $'^Orvandel\tDone\.$' "$work/drive.out" || { echo "the run did not end with Done." >&2; exit 1; }
    read -r t u s m < "$work/time"
    times[$run]+="$t "; mems[$run]+="$m "
    busy[$run]+="$(awk -v t="$t" -v u="$u" -v s="$s" 'BEGIN {printf "%.2f", (u + s) / t}') "
  done
done
printf '%-10s %10s %11s %9s\n' cores "median s" cores_busy "peak MB"
for run in one all; do
  label=$([ "$run" = one ] && echo 1 || echo "$cores")
  printf '%-10s %10s %11s %9d\n' "$label" "$(median "${times[$run]}")" "$(median "${busy[$run]}")" \
    $(( $(median "${mems[$run]}") / 1024 ))
done
echo "speedup=$(awk -v a="$(median "${times[one]}")" -v b="$(median "${times[all]}")" 'BEGIN {printf "%.2f", a / b}')"
