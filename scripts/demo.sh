#!/usr/bin/env bash
# Runs the tool against the simulated reader: the copy of chipreg beside the simulator's
# libftd2xx.so binds it like the vendor's library, and the simulator's demo puts a chip on the
# reader every few seconds.
#   With a display: opens the window.
#   Without one: runs chipreg-demo under Xvfb, which waits for a chip, saves a picture of each of
#   the three pages into <build>/demo/ and closes the window.
# Usage: scripts/demo.sh [build-dir]
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."

tool="$build/sim/chipreg"
shots="$build/sim/chipreg-demo"
if [[ ! -x "$tool" || ! -x "$shots" ]]; then
  echo "demo: $tool is not built (the window needs Qt 6: qt6-base-dev)" >&2
  exit 1
fi

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  echo "demo: opening the window; a simulated chip comes every few seconds"
  exec "$tool"
fi

command -v xvfb-run >/dev/null || { echo "demo: no display and no xvfb-run (packages xvfb xauth)" >&2; exit 1; }
out="$build/demo"
mkdir -p "$out"
out=$(cd "$out" && pwd)
# A throw-away home: the run starts from the default settings and leaves the real ones alone.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
echo "demo: no display; running under Xvfb until the simulated reader delivers a chip"
env -u XDG_DOCUMENTS_DIR HOME="$home" XDG_CONFIG_HOME="$home/.config" \
  CHIPREG_SCREENSHOT_DIR="$out" CHIPREG_DEMO_TIMEOUT_S="${CHIPREG_DEMO_TIMEOUT_S:-30}" \
  xvfb-run -a -s "-screen 0 1024x768x24" "$shots"
echo "demo: pictures of the three pages are in $out/"
