#!/usr/bin/env bash
# One entry into a generated 65,000 x 10 .xlsx: chipreg-xls (this engine) against openpyxl
# (load + set two cells + save) and LibreOffice headless (load + save as .xlsx, which is less than
# an entry). Prints wall time and peak memory of each, and the first sheet's uncompressed size.
#   bench/xlsx/bench_xlsx.sh [BUILD_DIR]       (default build; needs python3-xlsxwriter,
#                                               python3-openpyxl, libreoffice-calc-nogui, time)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 bench/xlsx/make_large.py "$work/large.xlsx"
sheet=$(/usr/bin/python3 -c "import zipfile,sys; print(zipfile.ZipFile(sys.argv[1]).getinfo('xl/worksheets/sheet1.xml').file_size)" "$work/large.xlsx")
echo "workbook: $(stat -c %s "$work/large.xlsx") bytes, first sheet part $sheet bytes uncompressed"

measure() {  # name, command...
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
  read -r secs kb <"$work/time"
  printf '%-28s %8.2f s  %8d KB peak\n' "$name" "$secs" "$kb"
}

cp "$work/large.xlsx" "$work/ours.xlsx"
measure "chipreg-xls enter" "$build/chipreg-xls" enter "$work/ours.xlsx" 65001 1 3283263748 "AA BB CC DD"
cp "$work/large.xlsx" "$work/ours2.xlsx"
measure "chipreg-xls enter (mid row)" "$build/chipreg-xls" enter "$work/ours2.xlsx" 30000 3 3283263748 "AA BB CC DD"
cp "$work/large.xlsx" "$work/openpyxl.xlsx"
measure "openpyxl load+set+save" /usr/bin/python3 -c "
import openpyxl, sys
wb = openpyxl.load_workbook(sys.argv[1]); ws = wb.worksheets[0]
ws.cell(65001, 1, 3283263748); ws.cell(65001, 2, 'AA BB CC DD'); wb.save(sys.argv[1])" "$work/openpyxl.xlsx"
mkdir -p "$work/lo"
measure "LibreOffice load+save" soffice --headless --norestore "-env:UserInstallation=file://$work/profile" \
  --convert-to xlsx --outdir "$work/lo" "$work/large.xlsx"
