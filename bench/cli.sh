#!/usr/bin/env bash
# Measures `orvandel --convert` against the window's real run on the same
# photos: the terminal must be no slower than 1.05 x the window.
#
#   bench/cli.sh [ROUNDS]
#
# Installs the corpus (bench/corpus.sh), builds, then runs the window's run
# (orvandel-drive) and the command line in alternation into an empty folder
# each time. Prints the median wall time and peak memory of each, their ratio,
# and checks every pixel of the command line's files.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}

bash scripts/install-deps.sh bench
make build >/dev/null
source bench/corpus.sh
mapfile -t corpus < <(jpeg_corpus)
echo "corpus: ${#corpus[@]} JPEG photos"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
drive_times=(); cli_times=(); drive_mem=(); cli_mem=()

for ((r = 1; r <= rounds; r++)); do
  rm -f "$out"/*.tiff
  read -r t m < <(measure build/bench/orvandel-drive "$out" "${corpus[@]}")
  grep -q $'^Orvandel\tDone\.$' "$out/stdout" || { echo "the run did not end with Done." >&2; exit 1; }
  drive_times+=("$t"); drive_mem+=("$m")
  rm -f "$out"/*.tiff
  read -r t m < <(measure env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
                    build/orvandel --convert -q -o "$out" "${corpus[@]}")
  [ -s "$out/stdout" ] && { echo "the command line wrote to standard output" >&2; exit 1; }
  cli_times+=("$t"); cli_mem+=("$m")
  echo "round $r: window ${drive_times[-1]} s, command line ${cli_times[-1]} s"
done

build/bench/orvandel-pixel-check "$out" "${corpus[@]}" | tail -1

dt=$(median "${drive_times[@]}"); ct=$(median "${cli_times[@]}")
dm=$(median "${drive_mem[@]}"); cm=$(median "${cli_mem[@]}")
printf '%-13s %10s %14s\n' "" "median s" "peak memory MB"
printf '%-13s %10s %14d\n' window "$dt" $((dm / 1024)) "command line" "$ct" $((cm / 1024))
awk -v c="$ct" -v d="$dt" 'BEGIN {printf "command line/window time ratio: %.3f (target <= 1.05)\n", c / d}'
