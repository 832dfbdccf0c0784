#!/usr/bin/env python3
# The unit manager's line-name check value: the engine's CRC-32 (zlib's
# table, start 0xFFFFFFFF, no final inversion) run over "Line0".."Line<n-1>"
# in line order.
import zlib

for n in (32, 64, 1):
    text = "".join("Line%d" % i for i in range(n)).encode("ascii")
    print(n, "0x%08X" % (zlib.crc32(text) ^ 0xFFFFFFFF))
