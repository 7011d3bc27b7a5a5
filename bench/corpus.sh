# Sourced by the bench scripts: the JPEG files to measure on.
#   jpeg_corpus [DIR]  prints the JPEGs (by content, FF D8 FF) below DIR, or by
#                      default the photos of Debian's mate-backgrounds and
#                      ukui-wallpapers; fails when there is none.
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

measure() {
  /usr/bin/time -f '%e %M' -o "$out/time" "$@" >"$out/stdout" 2>"$out/stderr" || {
    cat "$out/stderr" >&2; exit 1; }
  cat "$out/time"
}

median() {
  # shellcheck disable=SC2048,SC2086  # the values are words to split
  printf '%s\n' $* | sort -g | awk 'NF {a[++n] = $1} END {print a[int((n + 1) / 2)]}'
}
