#!/usr/bin/python3
"""Turns the JSON of scripts/fixtures/xls_dump.py (read on stdin) into one line per fact, so that a
C++ test can compare two workbooks without a JSON parser:
  cell SHEET ROW COL TYPE XF VALUE     (VALUE as JSON: 4294967295.0, "04 A1 B2 C3")
  sheet NAME_AS_JSON TYPE              (every BOUNDSHEET, charts included, in workbook order)
  stream NAME_AS_JSON SIZE             (every stream of the compound file)
Rows and columns count from 0, sheets from 0 in xlrd's order (worksheets only)."""
import json
import sys

data = json.load(sys.stdin)
for index, sheet in enumerate(data["sheets"]):
    for c in sheet["cells"]:
        print("cell", index, c["row"], c["col"], c["type"], c["xf"], json.dumps(c["value"]))
for b in data["boundsheets"]:
    print("sheet", json.dumps(b["name"]), b["type"])
for name, size in sorted(data["streams"].items()):
    print("stream", json.dumps(name), size)
