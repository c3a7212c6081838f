#!/usr/bin/python3
"""Writes a 65,000 x 10 .xlsx with XlsxWriter: numbers, decimals and texts (shared strings),
over 10 MB (random texts keep it from compressing much). Usage: make_large.py OUT.xlsx [ROWS]"""
import random
import sys

import xlsxwriter

path = sys.argv[1]
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 65000
rnd = random.Random(7)
wb = xlsxwriter.Workbook(path, {"constant_memory": True})
ws = wb.add_worksheet("Chips")
bold = wb.add_format({"bold": True})
ws.write_row(0, 0, ["Nr", "UID", "Typ", "Wert", "Datum", "Los", "Notiz", "Prüfer", "Anzahl", "Summe"], bold)
for r in range(1, rows):
    x = rnd.getrandbits(32)
    ws.write_number(r, 0, x)
    ws.write_string(r, 1, " ".join(f"{(x >> s) & 0xFF:02X}" for s in (0, 8, 16, 24)))
    ws.write_string(r, 2, f"Typ {r % 7}")
    ws.write_number(r, 3, x / 977.0)
    ws.write_number(r, 4, 45000 + r % 365)
    ws.write_string(r, 5, f"Los {rnd.getrandbits(128):032x}")
    ws.write_string(r, 6, f"Notiz {rnd.getrandbits(384):096x}")
    ws.write_string(r, 7, ["Anna", "Jürgen", "Lea", "Tom"][r % 4])
    ws.write_number(r, 8, r % 50)
    ws.write_number(r, 9, rnd.random())
wb.close()
