#!/usr/bin/env python3
"""Golden bytes of the five fixed constraint files, written from their
layout tables alone: magic (three letters and a zero byte), u32 version 0,
u32 id, u32 priority, then the kind's block, all little-endian.
Prints constraint_files_golden.inc."""
import struct

def head(kind, ident, pri):
    return kind.encode() + b"\0" + struct.pack("<III", 0, ident, pri)

files = [
    # name, bytes
    ("lim", head("LIM", 7, 500) + struct.pack("<BBBB3f3f", 4, 2, 5, 0,
                                              3.14159265, 0.0, 1.5707963, -0.5, -1.25, 0.001)),
    ("lat", head("LAT", 0, 1000) + struct.pack("<BBBB3f", 0, 2, 9, 255, 1000.0, -0.001, 12.5)),
    ("par", head("PAR", 3, 1200) + struct.pack("<HBB", 7, 21, 33)),
    ("scl", head("SCL", 1, 999) + struct.pack("<I", 6)),
    ("pan", head("PAN", 2, 1001) + struct.pack("<II", 3, 5) + bytes([1, 2, 3, 10, 20, 30])),
    ("pan0", head("PAN", 0, 1000) + struct.pack("<II", 0, 1)),
]

print("// Written by golden_constraint_files.py; do not edit.")
for name, b in files:
    print("const uint8_t kGolden_%s[] = {%s};" % (name, ", ".join("0x%02x" % x for x in b)))
