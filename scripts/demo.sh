#!/usr/bin/env bash
# Runs the tool against the simulated reader. Until the window exists this runs the simulator
# demo through the device layer.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
if [[ -x "$build/chipreg" ]]; then
  exec "$build/chipreg"
fi
echo "demo: the window is not built yet; nothing to show" >&2
exit 1
