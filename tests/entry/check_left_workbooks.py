#!/usr/bin/python3
"""Checks the workbooks that the entry tests of the Windows build leave behind (they cannot run
xlrd under Wine): for each NAME.expect beside NAME.before.xls and NAME.after.xls, xlrd
(scripts/fixtures/xls_dump.py) must read both, and the cells that differ must be exactly the
expected ones, with the expected type and value; a cell that was there keeps its format, every
BOUNDSHEET and every stream but "Workbook" stays as it was.
  NAME.expect: one line per changed cell, "SHEET ROW COL TYPE VALUE" (VALUE as JSON)
Usage: check_left_workbooks.py FOLDER     Exit status 1 when a case fails, 2 when there is none."""
import glob
import json
import os
import subprocess
import sys

DUMP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "fixtures", "xls_dump.py")


def read(path):
    result = subprocess.run([sys.executable, DUMP, path], capture_output=True, text=True)
    if result.returncode != 0:
        raise ValueError("xlrd rejects %s: %s" % (os.path.basename(path), result.stderr.strip()))
    data = json.loads(result.stdout)
    cells = {}
    for index, sheet in enumerate(data["sheets"]):
        for c in sheet["cells"]:
            cells[(index, c["row"], c["col"])] = (c["type"] + " " + json.dumps(c["value"]), c["xf"])
    return cells, data["boundsheets"], data["streams"]


def check(base):
    expected = {}
    with open(base + ".expect", encoding="utf-8") as lines:
        for line in lines:
            sheet, row, col, value = line.rstrip("\n").split(" ", 3)
            expected[(int(sheet), int(row), int(col))] = value
    before, sheets_before, streams_before = read(base + ".before.xls")
    after, sheets_after, streams_after = read(base + ".after.xls")
    problems = []
    changed = {key for key in set(before) | set(after) if before.get(key) != after.get(key)}
    if changed != set(expected):
        problems.append("changed cells %s, expected %s" % (sorted(changed), sorted(expected)))
    for key, value in expected.items():
        if key in after and after[key][0] != value:
            problems.append("cell %s is %s, expected %s" % (key, after[key][0], value))
        if key in before and key in after and before[key][1] != after[key][1]:
            problems.append("cell %s lost its format" % (key,))
    if [(s["name"], s["type"]) for s in sheets_before] != [(s["name"], s["type"]) for s in sheets_after]:
        problems.append("sheets differ")
    streams_before.pop("Workbook", None)
    streams_after.pop("Workbook", None)
    if streams_before != streams_after:
        problems.append("other streams differ")
    return problems


def main():
    cases = sorted(glob.glob(os.path.join(sys.argv[1], "*.expect")))
    if not cases:
        print("no workbooks left to check in", sys.argv[1])
        return 2
    failed = 0
    for case in cases:
        base = case[: -len(".expect")]
        try:
            problems = check(base)
        except ValueError as error:
            problems = [str(error)]
        print("%s %s%s" % ("ok  " if not problems else "FAIL", os.path.basename(base),
                           "".join("\n     " + p for p in problems)))
        failed |= bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
