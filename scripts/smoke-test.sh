#!/usr/bin/env bash
# Installs Orvandel into a temporary prefix, starts the installed program under
# Xvfb with a window manager, waits for its window, takes a screenshot, closes
# it through the window manager's close request, and checks that it exited and
# wrote its settings. Fails when the window never maps.
# Then the same under Wayland, where the machine can run weston nested on Xvfb:
# the program as a Wayland client, its toplevel read from weston's scene graph,
# closed from its title bar's close button. Without weston or Qt's Wayland
# plugin, or when weston cannot start, that part says "skipped: ..." and the
# test goes on.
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
echo "X11: installed, window mapped, closed on request, settings written"

# Weston, not the window manager, places the window and Qt draws its title bar
# itself (weston offers no server-side decorations). The scene graph that
# weston's debug protocol lists gives the window's place; the click on the
# title bar's close button reaches the program as the compositor's close
# request does, as a close event. Exit 77: weston could not start here.
cat > "$work/wayland-session.sh" <<'SESSION'
#!/usr/bin/env bash
set -u
export XDG_RUNTIME_DIR="$work/runtime"
socket=orvandel-smoke
weston --backend=x11-backend.so --use-pixman --no-config --debug --socket="$socket" \
  --width=800 --height=600 --log="$work/weston.log" 2>/dev/null &
compositor=$!
trap 'kill $compositor 2>/dev/null; wait $compositor 2>/dev/null' EXIT
for _ in $(seq 1 50); do
  [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
  kill -0 $compositor 2>/dev/null || break
  sleep 0.2
done
if [ ! -S "$XDG_RUNTIME_DIR/$socket" ]; then
  echo "weston could not start on Xvfb: $(tail -n 1 "$work/weston.log" 2>/dev/null)"
  exit 77
fi
export WAYLAND_DISPLAY=$socket
env -u DISPLAY QT_QPA_PLATFORM=wayland XDG_CONFIG_HOME="$work/config-wayland" \
  "$prefix/bin/orvandel" 2>"$work/orvandel-wayland.log" &
program=$!

# The corners of the program's own toplevel once it is shown on an output.
toplevel() {
  timeout 5 weston-debug scene-graph 2>/dev/null | awk -v pid=$program '
    /^\tView / { mine = index($0, "role xdg_toplevel, PID " pid ",") &&
                        index($0, "top-level window \047Orvandel\047") }
    mine && /position:/ { gsub(/[(),]/, " "); corners = $2 " " $3 " " $5 " " $6 }
    mine && /outputs: [0-9]/ { shown = 1 }
    END { if (shown) print corners }'
}
corners=
for _ in $(seq 1 60); do
  corners=$(toplevel)
  [ -n "$corners" ] && break
  kill -0 $program 2>/dev/null || break
  sleep 0.5
done
if [ -z "$corners" ]; then
  echo "the window never appeared on weston's output" >&2
  tail -n 5 "$work/orvandel-wayland.log" >&2
  kill $program 2>/dev/null
  exit 1
fi
echo "toplevel 'Orvandel' of the program shown at $corners" > "$work/wayland-toplevel.txt"
sleep 1
xwd -root -silent > "$work/screen-wayland.xwd"

# Qt's title bar is 30 pixels high; its close button, 18 wide, ends 8 to 10
# pixels from the window's right edge.
read -r _ top right _ <<< "$corners"
xdotool mousemove --window "$(xdotool search --classname '^weston' | head -n 1)" \
  $((right - 17)) $((top + 15)) click 1
for _ in $(seq 1 50); do kill -0 $program 2>/dev/null || break; sleep 0.2; done
if kill -0 $program 2>/dev/null; then
  echo "still running after the close click" >&2
  kill $program
  exit 1
fi
wait $program || {
  echo "exit code $? after the close click" >&2
  tail -n 5 "$work/orvandel-wayland.log" >&2
  exit 1
}
SESSION
chmod +x "$work/wayland-session.sh"

wayland_plugin="$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null)/platforms/libqwayland-generic.so"
if ! command -v weston >/dev/null; then
  echo "Wayland: skipped: weston is not installed"
elif [ ! -e "$wayland_plugin" ]; then
  echo "Wayland: skipped: Qt's Wayland platform plugin is not installed (qt6-wayland)"
else
  mkdir -m 700 "$work/runtime"
  export work prefix
  status=0
  reason=$(xvfb-run -a -s "-screen 0 800x600x24" "$work/wayland-session.sh") || status=$?
  if [ $status -eq 77 ]; then
    echo "Wayland: skipped: $reason"
  elif [ $status -ne 0 ]; then
    echo "Wayland: failed" >&2; exit 1
  else
    [ -s "$work/screen-wayland.xwd" ] || { echo "no Wayland screenshot" >&2; exit 1; }
    grep -q '^Text1=' "$work/config-wayland/Brightfen.ini" ||
      { echo "no settings written under Wayland" >&2; exit 1; }
    echo "Wayland: $(cat "$work/wayland-toplevel.txt"), closed from its title bar, exit code 0," \
         "settings written"
  fi
fi
echo "smoke test passed"
