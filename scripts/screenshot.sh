#!/usr/bin/env bash
# Retakes docs/screenshot.png: the built program under Xvfb with openbox, its
# list holding the sample photos as a user's own, as a new user sees it.
# Run as root, it shows them under /home/ana in a private mount namespace, so
# that neither /root nor a temporary folder's name appears in the picture.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh smoke

if [ "${1:-}" != --inside ]; then
  if [ "$(id -u)" -eq 0 ]; then
    exec unshare -m "$0" --inside
  fi
  exec "$0" --inside
fi

if [ "$(id -u)" -eq 0 ]; then
  mount -t tmpfs none /home
  home=/home/ana
else
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
fi
mkdir -p "$home/Desktop" "$home/Pictures/Lake trip"
cp resources/program/Samples/*.jpg "$home/Pictures/Lake trip/"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/session.sh" <<SESSION
#!/usr/bin/env bash
set -eu
openbox >/dev/null 2>&1 &
sleep 1
HOME="$home" XDG_CONFIG_HOME="$home/.config" "$PWD/build/orvandel" "$home/Pictures/Lake trip/"*.jpg &
program=\$!
client=\$(timeout 30 xdotool search --sync --onlyvisible --name '^Orvandel\$' | head -1)
sleep 2
frame=\$(xwininfo -id "\$client" -tree | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
xwininfo -id "\$frame" > "$work/frame.txt"
xwd -root -silent > "$work/screen.xwd"
kill \$program
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 800x600x24" "$work/session.sh"

# The frame's part of the screen, from X's dump format (3 or 4 bytes a pixel,
# least significant first: blue, green, red) to PNG.
python3 - "$work/screen.xwd" "$work/frame.txt" docs/screenshot.png <<'PY'
import re, struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
header = struct.unpack('>25I', data[:100])
size, width, height, bpl, ncolors = header[0], header[4], header[5], header[12], header[19]
# A DirectColor screen looks each channel up in the colour map.
colormap = [struct.unpack('>IHHHBB', data[size + 12 * i:size + 12 * i + 12]) for i in range(ncolors)]
lookup = [[entry[k] >> 8 for entry in colormap] for k in (1, 2, 3)] if header[13] == 5 \
    else [list(range(256))] * 3
step = header[11] // 8  # bytes a pixel; lines may be padded beyond them
assert step in (3, 4) and header[7] == 0, header
pixels = data[size + 12 * ncolors:]
info = open(sys.argv[2]).read()
get = lambda key: int(re.search(key + r':\s+(-?\d+)', info).group(1))
x0, y0, w, h = get('Absolute upper-left X'), get('Absolute upper-left Y'), get('Width'), get('Height')
rows = b''
for y in range(y0, y0 + h):
    line = pixels[y * bpl + step * x0: y * bpl + step * (x0 + w)]
    rows += b'\0' + bytes(b for i in range(0, len(line), step)
                          for b in (lookup[0][line[i + 2]], lookup[1][line[i + 1]], lookup[2][line[i]]))
chunk = lambda kind, body: struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + \
      chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')
open(sys.argv[3], 'wb').write(png)
PY
echo "docs/screenshot.png retaken"
