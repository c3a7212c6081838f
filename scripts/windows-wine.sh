#!/usr/bin/env bash
# Runs a Windows program under Wine with the build tree's own prefix: quiet, no Mono/Gecko install
# dialog, the prefix made once and kept in the build folder between runs.
#   scripts/windows-wine.sh PROGRAM.exe [ARGS...]
# WINEPREFIX may be set by the caller; the default is build-win/wineprefix beside this script's
# repository. The caller provides the display (xvfb-run) where the program opens windows.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$root/build-win/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH=win64
wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)

if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1 || true
  "${wine%/*}/wineserver" -w 2>/dev/null || wineserver -w 2>/dev/null || true
fi
exec "$wine" "$@"
