#!/usr/bin/env bash
# Builds the Windows x64 tree with the mingw-w64 toolchain into build-win (or $1): chipreg.exe,
# the simulator as sim/ftd2xx.dll, the test programs that run under Wine, and the zip for users
# (build-win/chipreg-windows-x64.zip: the executable, README, licence texts).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-win}"
jobs="${JOBS:-$(nproc)}"
source "$root/scripts/windows-env.sh"

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCHIPREG_BENCH=OFF -DCHIPREG_QT=OFF >/dev/null
targets=(chipreg ftd2xx winscard chipreg-e2e chipreg-pcsc-e2e)
for test in "${CHIPREG_WINDOWS_TESTS[@]}"; do targets+=("$(basename "$test")"); done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# --- The zip ---------------------------------------------------------------------------------------
stage="$build/package/chipreg"
rm -rf "$build/package"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/chipreg.exe" "$build/chipreg.exe"
cp "$root/docs/windows.md" "$stage/README.md"
for licence in LICENSE LICENSE.txt LICENSE.md COPYING; do
  [[ -f "$root/$licence" ]] && cp "$root/$licence" "$stage/LICENSE.txt"
done
# The runtime linked into the executable (libstdc++, libgcc, winpthreads, the mingw-w64 CRT) comes
# with its own licence terms; they travel with the program.
{
  echo "chipreg.exe contains the GCC runtime libraries (libstdc++, libgcc: GPL 3 with the GCC"
  echo "Runtime Library Exception) and the mingw-w64 runtime (winpthreads and CRT: MIT/ZPL-style"
  echo "licences), linked statically by the Debian mingw-w64 cross compiler. Their terms follow."
  for doc in /usr/share/doc/gcc-mingw-w64-base/copyright /usr/share/doc/mingw-w64-common/copyright; do
    if [[ -f "$doc" ]]; then
      printf '\n==== %s ====\n\n' "$doc"
      cat "$doc"
    fi
  done
} > "$stage/THIRD-PARTY-LICENSES.txt"
/usr/bin/python3 - "$build/package" "$build/chipreg-windows-x64.zip" <<'PY'
import os, sys, zipfile
base, target = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
    for folder, _, files in os.walk(base):
        for name in sorted(files):
            path = os.path.join(folder, name)
            archive.write(path, os.path.relpath(path, base))
PY
echo "windows-build: $build/chipreg.exe, $build/sim/ftd2xx.dll, $build/chipreg-windows-x64.zip"
