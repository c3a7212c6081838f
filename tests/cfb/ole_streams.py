#!/usr/bin/python3
"""Reads a compound file with python3-olefile (independent of our engine) and prints one line per
stream: "<path> <size> <fnv1a-64 hex>", paths joined with "/", then "version <major> <sector size>".
Exit status 2 when olefile rejects the file."""
import sys

import olefile


def fnv1a(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def main():
    try:
        ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
        for entry in sorted(ole.listdir()):
            data = ole.openstream(entry).read()
            print("%s %d %016x" % ("/".join(entry), len(data), fnv1a(data)))
        print("version %d %d" % (ole.dll_version, ole.sector_size))
    except Exception as e:
        print("olefile: %s: %s" % (type(e).__name__, e), file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
