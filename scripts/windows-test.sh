#!/usr/bin/env bash
# The Windows build's tests under Wine, after `make windows` (build-win):
#   1. the unit tests of the platform-independent layers and of the Win32 backend, each program
#      once under Wine on a virtual display (the PC/SC tests with the simulator's winscard.dll
#      taken over Wine's builtin); the workbooks the entry tests saved, and those
#      chipreg-xls.exe wrote through paths with umlauts and from four copies at once, are read back
#      by xlrd afterwards (a Linux program, which the tests cannot start under Wine);
#   2. the end-to-end run: chipreg-e2e.exe (the tool's program start over the real window) with
#      the simulator's ftd2xx.dll beside it and one card on the reader, as the Windows user
#      "Jürgen" with a workbook in a folder with umlauts; afterwards the workbook is read back by
#      the independent reader (xlrd) and the settings file is looked for under that user's
#      Documents folder;
#   2b. the same program start with the simulator's stand-in winscard.dll and no ftd2xx.dll: a
#      PC/SC reader, cards, the reader and the service gone and back;
#   3. the screenshot of that run, converted to PNG for the documentation (docs/, when asked with
#      --screenshot).
# Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-win}" && pwd)"
screenshot=""
[[ "${2:-}" == "--screenshot" ]] && screenshot="$root/docs/chipreg-windows.png"
cd "$root"
source "$root/scripts/windows-env.sh"

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine_run() { "$root/scripts/windows-wine.sh" "$@"; }
failed=0
report() { echo "windows-test: $*"; }

# One X server for the whole run; Wine keeps one wineserver for it.
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
trap '"$(dirname "$(command -v wine)")/wineserver" -k 2>/dev/null || true' EXIT

# --- 1. Unit tests -------------------------------------------------------------------------------
# The test programs of the layers that build for Windows (scripts/windows-env.sh); a program may
# leave tests to the native run with a gtest filter here.
declare -A filters=()
# A program may need Wine to take a DLL beside it over Wine's builtin of that name: the PC/SC
# tests load the simulator's stand-in winscard.dll (Wine's own has only stubs).
declare -A dll_overrides=([pcsc/pcsc_stand_in_tests]="winscard=n,b")
# The workbook over 7 MB for the compound file's DIFAT tests is written by xlwt, a Linux program:
# made here once, where the test program looks for it.
large="$build/tests/cfb/work/large_difat.xls"
if [[ ! -f "$large" ]]; then
  mkdir -p "$(dirname "$large")"
  /usr/bin/python3 "$root/scripts/fixtures/make_xlwt.py" large "$large.part" 8 && mv "$large.part" "$large"
fi
# The entry tests and the chipreg-xls tests leave each workbook they saved in these folders, with
# the cells that must have changed; xlrd checks them natively once the programs have run.
left_folders=("$build/tests/entry/left-for-xlrd" "$build/tests/windows/left-for-xlrd")
rm -rf "${left_folders[@]}"
for test in "${CHIPREG_WINDOWS_TESTS[@]}"; do
  exe="$build/tests/$test.exe"
  if [[ ! -f "$exe" ]]; then
    report "MISSING $test"; failed=1; continue
  fi
  args=(--gtest_brief=1)
  [[ -n "${filters[$test]:-}" ]] && args+=("--gtest_filter=${filters[$test]}")
  start=$(date +%s)
  overrides="$WINEDLLOVERRIDES${dll_overrides[$test]:+;${dll_overrides[$test]}}"
  if (cd "$(dirname "$exe")" && WINEDLLOVERRIDES="$overrides" timeout 600 "$root/scripts/windows-wine.sh" "$(basename "$exe")" "${args[@]}") \
      > "$build/tests/$test.wine.log" 2>&1; then
    log="$build/tests/$test.wine.log"
    passed=$(tr -d '\r' < "$log" | sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p')
    skipped=$(tr -d '\r' < "$log" | sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?[.,].*/\1/p' | head -1)
    report "ok   $test (${passed:-0} passed${skipped:+, $skipped left to the native run}, $(( $(date +%s) - start )) s)"
  else
    report "FAIL $test"; cat "$build/tests/$test.wine.log"; failed=1
  fi
done

for left in "${left_folders[@]}"; do
  saved_by="$(basename "$(dirname "$left")")"
  if /usr/bin/python3 "$root/tests/entry/check_left_workbooks.py" "$left" > "$left.log" 2>&1; then
    report "ok   workbooks saved by the $saved_by tests read back by xlrd ($(grep -c '^ok' "$left.log"))"
  else
    report "FAIL workbooks saved by the $saved_by tests read back by xlrd"; cat "$left.log"; failed=1
  fi
done

# The tests point the shell's Documents folder elsewhere and back; a program that died halfway
# must not leave the end-to-end run a stale folder.
"$root/scripts/windows-wine.sh" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
  /v Personal /t REG_EXPAND_SZ /d '%USERPROFILE%\Documents' /f >/dev/null 2>&1 || true

# --- 2. End-to-end -------------------------------------------------------------------------------
run="$build/e2e"
rm -rf "$run"
mkdir -p "$run"
cp "$build/tests/windows/chipreg-e2e.exe" "$build/sim/ftd2xx.dll" "$run/"
# A German user's names: the workbook in a folder with umlauts, chosen through the file dialog.
workbook="$run/Büro Ärger/Chipliste ü.xls"
mkdir -p "$(dirname "$workbook")"
cp "$root/tests/data/xls/xlwt_small.xls" "$workbook"
printf '# one card on the reader from the start\n0 card 04A1B2C3\n' > "$run/card.script"
# The run's Windows user is "Jürgen": Wine names the profile after USER, so the settings land in
# C:\users\Jürgen\Documents\chipreg-e2e. Wine fixes the profile when its server starts, so the
# server of the unit tests ends first. Wine gives a new profile nothing but AppData, and its file
# dialog cannot browse without a Desktop: the folders every Windows profile has are made here,
# plain folders in the prefix (never links into the Linux home, as Wine makes for the prefix's
# first user), so the run writes nothing outside the build folder.
e2e_user="Jürgen"
profile="$WINEPREFIX/drive_c/users/$e2e_user"
user_docs="$profile/Documents"
"$(dirname "$(command -v wine)")/wineserver" -k 2>/dev/null || true
"$(dirname "$(command -v wine)")/wineserver" -w 2>/dev/null || true
for folder in Desktop Documents; do
  if [[ -L "$profile/$folder" ]]; then rm "$profile/$folder"; fi
  mkdir -p "$profile/$folder"
done
rm -rf "$user_docs/chipreg-e2e"

winpath() { echo "Z:${1//\//\\}"; }
shots=()
[[ -n "$screenshot" ]] && shots=("$(winpath "$run/window.bmp")" "$(winpath "$run/info.bmp")")
start=$(date +%s)
set +e
(cd "$run" && USER="$e2e_user" PN532SIM_SCRIPT="$(winpath "$run/card.script")" timeout 300 \
   "$root/scripts/windows-wine.sh" chipreg-e2e.exe "$(winpath "$workbook")" "${shots[@]}") \
   > "$run/e2e.log" 2>&1
status=$?
set -e
cat "$run/e2e.log"
if [[ $status -ne 0 ]]; then
  report "FAIL end-to-end run (status $status)"; failed=1
else
  report "ok   end-to-end run ($(( $(date +%s) - start )) s)"
fi

# The entry in row 2 (index 1) of the first sheet: the number in column A, the UID text in B.
if /usr/bin/python3 "$root/scripts/fixtures/xls_dump.py" "$workbook" > "$run/dump.json" &&
   /usr/bin/python3 - "$run/dump.json" <<'PY'
import json, sys
cells = {(c["row"], c["col"]): c for c in json.load(open(sys.argv[1]))["sheets"][0]["cells"]}
number, uid = cells.get((1, 0)), cells.get((1, 1))
ok = (number and number["type"] == "number" and number["value"] == 3283263748 and
      uid and uid["type"] == "text" and uid["value"] == "04 A1 B2 C3" and
      cells.get((0, 0), {}).get("value") == "Nummer")
print("workbook row 2:", number, uid)
sys.exit(0 if ok else 1)
PY
then
  report "ok   workbook entry read back by xlrd"
else
  report "FAIL workbook entry read back by xlrd"; failed=1
fi

# The profile folder is named exactly "Jürgen" (UTF-8 on the Linux side), and it is the only
# profile folder holding the settings (no "J?rgen" or mis-encoded twin).
settings="$user_docs/chipreg-e2e/config.ini"
written=$(cd "$WINEPREFIX/drive_c/users" && find . -path '*/chipreg-e2e/config.ini' | sort)
if [[ -f "$settings" ]] && grep -q '^Left=' "$settings" && grep -q '^Automatisch=1' "$settings" &&
   [[ "$written" == "./$e2e_user/Documents/chipreg-e2e/config.ini" ]]; then
  report "ok   settings file written on close: ${settings#$WINEPREFIX/}"
else
  report "FAIL no settings file at $settings (found: ${written:-none})"; failed=1
fi

# --- 2b. End-to-end with a PC/SC reader ----------------------------------------------------------
# The program start with the simulator's stand-in winscard.dll beside it (taken over Wine's builtin)
# and no ftd2xx.dll; the script lists the reader, the program plays cards, the reader and the
# service through the stand-in and prints the idle CPU share and the card-to-clipboard times.
pcsc_run="$build/e2e-pcsc"
rm -rf "$pcsc_run"
mkdir -p "$pcsc_run"
cp "$build/tests/windows/chipreg-pcsc-e2e.exe" "$build/sim/winscard.dll" "$pcsc_run/"
printf '# the reader from the start; the cards come from the program\n0 reader 0 Virtual PCD 00 00\n' > "$pcsc_run/readers.script"
start=$(date +%s)
set +e
(cd "$pcsc_run" && PCSCSIM_SCRIPT="$(winpath "$pcsc_run/readers.script")" \
   WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winscard=n,b" timeout 300 \
   "$root/scripts/windows-wine.sh" chipreg-pcsc-e2e.exe) > "$pcsc_run/e2e.log" 2>&1
status=$?
set -e
cat "$pcsc_run/e2e.log"
if [[ $status -ne 0 ]]; then
  report "FAIL end-to-end run with a PC/SC reader (status $status)"; failed=1
else
  report "ok   end-to-end run with a PC/SC reader ($(( $(date +%s) - start )) s)"
fi

# --- 3. Screenshot -------------------------------------------------------------------------------
if [[ -n "$screenshot" && -f "$run/window.bmp" ]]; then
  for pair in "window.bmp:$screenshot" "info.bmp:${screenshot%.png}-info.png"; do
    /usr/bin/python3 - "$run/${pair%%:*}" "${pair#*:}" <<'PY'
# 24-bit bottom-up BMP to PNG with the standard library only.
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
offset, = struct.unpack_from("<I", data, 10)
width, height = struct.unpack_from("<ii", data, 18)
stride = (width * 3 + 3) & ~3
rows = []
for y in range(height - 1, -1, -1):
    row = data[offset + y * stride: offset + y * stride + width * 3]
    rows.append(b"\0" + bytes(b for i in range(0, len(row), 3) for b in (row[i + 2], row[i + 1], row[i])))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
PY
    report "screenshot: ${pair#*:}"
  done
fi

exit $failed
