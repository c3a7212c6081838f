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
# Wine converts file names, arguments and the environment between Windows' UTF-16 and the Linux
# locale's character set; under a C or ASCII locale every name with an umlaut breaks. A UTF-8
# locale of its own makes the runs independent of the machine's.
export LC_ALL=C.UTF-8
wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)

if [[ ! -f "$WINEPREFIX/.chipreg-ready" ]]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1 || true
  # The window's design font: Wine's own Tahoma (fonts-wine) is not found by name unless it sits
  # in the prefix's font folder; the log's Consolas is stood in for by a monospaced font.
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Consolas /d 'DejaVu Sans Mono' /f >/dev/null 2>&1 || true
  # No window manager on the virtual display: Wine draws the frames and title bars itself.
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
  touch "$WINEPREFIX/.chipreg-ready"
fi
exec "$wine" "$@"
