#!/usr/bin/python3
"""Checks an entry into an .xlsx workbook independently of the engine, with openpyxl and zipfile.

  xlsx_check.py BEFORE AFTER SHEET CELL=VALUE... [--changed PART...] [--dropped PART...]

SHEET counts from 1. CELL=VALUE: "C7=n:3283263748" a number, "D7=s:AA BB" a text. Checks that
  - each target cell holds its value with its type (an int or float, or a str);
  - every other cell of every sheet has the same value and the same style as before, and the
    target cells kept their style when they existed;
  - the archive lists the same entries in the same order, except the --dropped ones, and every
    entry but the --changed ones has the same uncompressed bytes.
Prints what differs and exits 1, else exits 0.
"""
import sys
import zipfile

import openpyxl

args = sys.argv[1:]
before, after, sheet = args[0], args[1], int(args[2])
targets, changed, dropped, mode = {}, set(), set(), None
for a in args[3:]:
    if a in ("--changed", "--dropped"):
        mode = a
    elif mode == "--changed":
        changed.add(a)
    elif mode == "--dropped":
        dropped.add(a)
    else:
        cell, value = a.split("=", 1)
        kind, text = value.split(":", 1)
        targets[cell] = int(text) if kind == "n" else text
errors = []

zb, za = zipfile.ZipFile(before), zipfile.ZipFile(after)
names_b = [n for n in zb.namelist() if n not in dropped]
if names_b != za.namelist():
    errors.append(f"entries differ: {names_b} != {za.namelist()}")
for n in names_b:
    if n not in changed and n in za.namelist() and zb.read(n) != za.read(n):
        errors.append(f"entry {n} changed")

wb_b, wb_a = openpyxl.load_workbook(before), openpyxl.load_workbook(after)
for index, (wsb, wsa) in enumerate(zip(wb_b.worksheets, wb_a.worksheets), start=1):
    cells_b = {c.coordinate: c for row in wsb.iter_rows() for c in row if c.value is not None or c.has_style}
    cells_a = {c.coordinate: c for row in wsa.iter_rows() for c in row if c.value is not None or c.has_style}
    for coord in set(cells_b) | set(cells_a):
        b, a = cells_b.get(coord), cells_a.get(coord)
        if index == sheet and coord in targets:
            want = targets[coord]
            got = a.value if a is not None else None
            if type(got) is not type(want) and not (isinstance(want, int) and isinstance(got, float) and got == want):
                errors.append(f"{coord}: {got!r} ({type(got).__name__}), wanted {want!r}")
            elif got != want:
                errors.append(f"{coord}: {got!r}, wanted {want!r}")
            if b is not None and a is not None and b.style_id != a.style_id:
                errors.append(f"{coord}: style {b.style_id} became {a.style_id}")
            continue
        vb = b.value if b is not None else None
        va = a.value if a is not None else None
        sb = b.style_id if b is not None else 0
        sa = a.style_id if a is not None else 0
        if vb != va or sb != sa:
            errors.append(f"sheet {index} {coord}: {vb!r}/style {sb} became {va!r}/style {sa}")
    if index == sheet:
        for coord in targets:
            if coord not in cells_a:
                errors.append(f"{coord}: missing")

for e in errors:
    print(e)
sys.exit(1 if errors else 0)
