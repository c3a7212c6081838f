#!/usr/bin/python3
"""Checks many entries in one run of an independent reader (python3-xlrd 1.2 with
formatting_info=True, which also reads blank cells, and python3-olefile): for each case, the
workbook after the entry must differ from the one before in exactly the expected cells, each with
the expected type and value; a cell that existed keeps its XF; the sheets (names and types) and
every stream but "Workbook" stay as they were. A number written into a cell with a date format
reads as a date of the same value. Cases whose BEFORE workbook xlrd itself cannot read (xlrd 1.2
misreads version 4 compound files) are skipped with a note.

Input (the file named as the only argument): one case per line,
  BEFORE<TAB>AFTER<TAB>CHANGES
CHANGES is a JSON list of [sheet, row, col, type, value] (counted from 0; type as below).
Output: one line per failing case, "AFTER: problem; problem"; exit status 1 when a case fails.
"""
import json
import sys

import olefile
import xlrd

TYPES = {xlrd.XL_CELL_NUMBER: "number", xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_BOOLEAN: "bool",
         xlrd.XL_CELL_ERROR: "error", xlrd.XL_CELL_DATE: "date", xlrd.XL_CELL_BLANK: "blank"}


def view(path):
    """(cells, sheets, streams): cells maps (sheet, row, col) to (type, value, xf)."""
    book = xlrd.open_workbook(path, formatting_info=True, ragged_rows=True)
    cells = {}
    for index, sheet in enumerate(book.sheets()):
        for r in range(sheet.nrows):
            for c in range(sheet.row_len(r)):
                cell = sheet.cell(r, c)
                if cell.ctype != xlrd.XL_CELL_EMPTY:
                    cells[(index, r, c)] = (TYPES[cell.ctype], cell.value, cell.xf_index)
    sheets = [(s.name, s.visibility) for s in book.sheets()]
    ole = olefile.OleFileIO(path)
    streams = {"/".join(e): ole.get_size(e) for e in ole.listdir() if "/".join(e).lower() != "workbook"}
    ole.close()
    return cells, sheets, streams


def check(before, after, changes):
    cells0, sheets0, streams0 = before
    cells1, sheets1, streams1 = after
    expected = {(s, r, c): (t, v) for s, r, c, t, v in changes}
    problems = []
    changed = {k for k in set(cells0) | set(cells1) if cells0.get(k) != cells1.get(k)}
    if changed != set(expected):
        problems.append("changed cells %s, expected %s" % (sorted(changed)[:8], sorted(expected)))
    for key, (t, v) in expected.items():
        got = cells1.get(key)
        if got is None or got[0] not in ((t, "date") if t == "number" else (t,)) or got[1] != v:
            problems.append("cell %s is %s, expected %s %r" % (key, got, t, v))
        elif key in cells0 and cells0[key][2] != got[2]:
            problems.append("cell %s: XF %d became %d" % (key, cells0[key][2], got[2]))
    if sheets0 != sheets1:
        problems.append("sheets %s became %s" % (sheets0, sheets1))
    if streams0 != streams1:
        problems.append("streams %s became %s" % (streams0, streams1))
    return problems


def main():
    views = {}
    failed = 0
    with open(sys.argv[1], encoding="utf-8") as lines:
        for line in lines:
            before, after, changes = line.rstrip("\n").split("\t")
            if before not in views:
                try:
                    views[before] = view(before)
                except Exception as e:  # xlrd and olefile raise many kinds
                    views[before] = None
                    print("skipped, xlrd cannot read %s: %s: %s" % (before, type(e).__name__, e))
            if views[before] is None:
                continue
            try:
                problems = check(views[before], view(after), json.loads(changes))
            except Exception as e:  # xlrd and olefile raise many kinds; all mean "unreadable"
                problems = ["%s: %s" % (type(e).__name__, e)]
            if problems:
                failed += 1
                print("%s: %s" % (after, "; ".join(problems)))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
