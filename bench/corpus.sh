# Sourced by the bench scripts: the JPEG files to measure on.
#   jpeg_corpus [DIR]  prints the JPEGs (by content, FF D8 FF) below DIR, or by
#                      default the photos of Debian's mate-backgrounds and
#                      ukui-wallpapers; fails when there is none.
#   bench_corpus [DIR] the set a bench measures: the JPEGs below DIR when it is
#                      given; else, unless BENCH_SET=plain, the photo set with
#                      progressive photos (progressive_corpus); else the plain
#                      photos (jpeg_corpus).
#   progressive_corpus the same photos, every third of them (in sorted order)
#                      progressive, as photo sets from the web and phones are:
#                      made once in build/bench-progressive by
#                      `jpegtran -copy all -progressive` and checked pixel for
#                      pixel (djpeg | md5sum) against its source; prints its files.
#   is_progressive F   whether the JPEG F holds several scans (progressive).
#   measure CMD...     runs CMD with its output in $out/stdout and $out/stderr
#                      and prints "seconds peak_kb"; stops the bench when it fails.
#   median VALUES...   the median of the numbers, given as words or as one
#                      space-separated text.
jpeg_corpus() {
  local f found=0
  while read -r f; do
    if [ -f "$f" ] && head -c 3 "$f" | od -An -tx1 | grep -q 'ff d8 ff'; then
      echo "$f"; found=1
    fi
  done < <(if [ -n "${1:-}" ]; then find "$1" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) | sort
           else dpkg -L mate-backgrounds ukui-wallpapers | grep -iE '\.jpe?g$' | sort -u; fi)
  [ "$found" -eq 1 ] || { echo "no JPEG files" >&2; return 1; }
}

bench_corpus() {
  if [ -n "${1:-}" ]; then jpeg_corpus "$1"
  elif [ "${BENCH_SET:-progressive}" = plain ]; then jpeg_corpus
  else progressive_corpus; fi
}

progressive_corpus() {
  local set=build/bench-progressive f i=0 name stamp
  local -a sources
  mapfile -t sources < <(jpeg_corpus)
  [ ${#sources[@]} -gt 0 ] || return 1
  stamp=$(for f in "${sources[@]}"; do stat -c '%n %s %Y' "$f"; done)
  if [ ! -f "$set/sources" ] || [ "$(cat "$set/sources")" != "$stamp" ]; then
    rm -rf "$set.new"; mkdir -p "$set.new"
    for f in "${sources[@]}"; do
      name="$set.new/${f##*/}"
      [ ! -e "$name" ] || { echo "two photos named ${f##*/}" >&2; return 1; }
      if [ $((i++ % 3)) -eq 0 ]; then jpegtran -copy all -progressive "$f" > "$name"
      else cp "$f" "$name"; fi
      if [ "$(djpeg "$f" | md5sum)" != "$(djpeg "$name" | md5sum)" ]; then
        echo "$name: its pixels are not those of $f" >&2; return 1
      fi
    done
    echo "$stamp" > "$set.new/sources"
    rm -rf "$set"; mv "$set.new" "$set"
  fi
  jpeg_corpus "$set"
}

# Whether the JPEG is progressive (or another multi-scan kind: a SOF2, SOF6,
# SOF10 or SOF14 marker among its headers).
is_progressive() {
  [ "$(djpeg -scale 1/8 -verbose -verbose "$1" 2>&1 >/dev/null | grep -c 'Start Of Frame 0xc[26ae]')" -gt 0 ]
}

measure() {
  /usr/bin/time -f '%e %M' -o "$out/time" "$@" >"$out/stdout" 2>"$out/stderr" || {
    cat "$out/stderr" >&2; exit 1; }
  cat "$out/time"
}

median() {
  # shellcheck disable=SC2048,SC2086  # the values are words to split
  printf '%s\n' $* | sort -g | awk 'NF {a[++n] = $1} END {print a[int((n + 1) / 2)]}'
}
