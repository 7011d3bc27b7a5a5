#!/usr/bin/env bash
# What making every output durable costs: the terminal run
# (`orvandel --convert -q -o DIR`) into an empty folder on the disk, with its
# syncs (each file's data before its name, the folders before the summary)
# against the same run with every sync made a no-op (build/bench/orvandel-no-sync.so
# preloaded), in alternation, ROUNDS times (default 7). The output folder is
# made below OUTROOT (default the build folder, which is on a real disk, not
# tmpfs). Prints the median of each and, last, sync_cost=C: the syncing run's
# median over the other's, less one.
#
#   bench/sync_cost.sh [DIR] [ROUNDS] [OUTROOT]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-}
rounds=${2:-7}

make build >/dev/null
outroot=${3:-$PWD/build}
source bench/corpus.sh
dpkg -s mate-backgrounds ukui-wallpapers >/dev/null 2>&1 || [ -n "$dir" ] || apt-get install -y mate-backgrounds ukui-wallpapers >/dev/null
mapfile -t files < <(jpeg_corpus "$dir")
echo "corpus: ${#files[@]} JPEG files; output below $outroot ($(findmnt -n -o FSTYPE --target "$outroot"))"

work=$(mktemp -d "$outroot/sync-cost.XXXXXX")
trap 'rm -rf "$work"' EXIT
run() {
  rm -rf "$work/out"; mkdir -p "$work/out"; sync
  local start end
  start=$(date +%s.%N)
  env "$@" build/orvandel --convert -q -o "$work/out" "${files[@]}"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.2f", b - a}'
}
synced="" unsynced=""
for ((r = 1; r <= rounds; r++)); do
  synced+="$(run) "
  unsynced+="$(run LD_PRELOAD="$PWD/build/bench/orvandel-no-sync.so") "
done
s=$(median "$synced"); u=$(median "$unsynced")
echo "synced: $synced-> median $s s"
echo "without syncing: $unsynced-> median $u s"
echo "sync_cost=$(awk -v a="$s" -v b="$u" 'BEGIN {printf "%.3f", a / b - 1}')"
