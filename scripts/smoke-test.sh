#!/usr/bin/env bash
# Installs Orvandel into a temporary prefix, starts the installed program under
# Xvfb with a window manager, waits for its window, takes a screenshot, closes
# it through the window manager's close request, and checks that it exited and
# wrote its settings. Fails when the window never maps.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install build --prefix "$prefix" >/dev/null
desktop-file-validate "$prefix/share/applications/orvandel.desktop"
for f in bin/orvandel lib/orvandel/orvandel lib/orvandel/HAND-M.CUR lib/orvandel/drag.ico \
         share/icons/hicolor/256x256/apps/orvandel.png; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
ls "$prefix/lib/orvandel/Samples/"*.jpg >/dev/null

cat > "$work/session.sh" <<SESSION
#!/usr/bin/env bash
set -u
openbox >/dev/null 2>&1 &
sleep 1
XDG_CONFIG_HOME="$work/config" "$prefix/bin/orvandel" &
program=\$!
if ! timeout 30 xdotool search --sync --name '^Orvandel\$' >/dev/null; then
  echo "the window never mapped" >&2; kill \$program; exit 1
fi
sleep 1
xwd -root -silent > "$work/screen.xwd"
wmctrl -c Orvandel
for _ in \$(seq 1 50); do kill -0 \$program 2>/dev/null || break; sleep 0.2; done
if kill -0 \$program 2>/dev/null; then echo "still running after the close request" >&2; kill \$program; exit 1; fi
wait \$program
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 800x600x24" "$work/session.sh"

[ -s "$work/screen.xwd" ] || { echo "no screenshot" >&2; exit 1; }
grep -q '^Text1=' "$work/config/Brightfen.ini" || { echo "no settings written" >&2; exit 1; }
echo "smoke test passed: installed, window mapped, closed on request, settings written"
