#!/usr/bin/env bash
# What replacing costs: Orvandel's real run (build/bench/orvandel-drive) into an
# empty folder, then again over its own outputs, in alternation, ROUNDS times
# (default 5). A replaced file's data are synced before it takes the old one's
# place; a new file needs no sync. Prints the median of each and, last,
# sync_cost=C: the replacing run's median over the fresh run's, less one.
#
#   bench/replace.sh [DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-}
rounds=${2:-5}

bash scripts/install-deps.sh bench
make build >/dev/null
source bench/corpus.sh
mapfile -t files < <(jpeg_corpus "$dir")
echo "corpus: ${#files[@]} JPEG files"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fresh="" replacing=""
for ((r = 1; r <= rounds; r++)); do
  rm -rf "$work/out"; mkdir -p "$work/out"
  /usr/bin/time -f '%e' -o "$work/time" build/bench/orvandel-drive "$work/out" "${files[@]}" > "$work/drive.out"
  fresh+="$(cat "$work/time") "
  /usr/bin/time -f '%e' -o "$work/time" build/bench/orvandel-drive "$work/out" "${files[@]}" > "$work/drive.out"
  replacing+="$(cat "$work/time") "
  grep -q $'^Orvandel\tDone\.$' "$work/drive.out" || { echo "the run did not end with Done." >&2; exit 1; }
  if grep -q $'^Application Error' "$work/drive.out"; then echo "the run reported an error" >&2; exit 1; fi
done
f=$(median "$fresh"); p=$(median "$replacing")
echo "fresh: $fresh-> median $f s"
echo "replacing: $replacing-> median $p s"
echo "sync_cost=$(awk -v a="$p" -v b="$f" 'BEGIN {printf "%.3f", a / b - 1}')"
