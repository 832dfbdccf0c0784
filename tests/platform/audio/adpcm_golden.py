#!/usr/bin/env python3
"""Independent decoder of mono 4-bit ADPCM blocks (70 bytes, 128 samples,
the 7 standard coefficient pairs), written from the format's description.
Writes AdpcmGolden.h: three blocks of pseudo-random codes and what they
decode to. Run: python3 adpcm_golden.py > AdpcmGolden.h"""

COEF = [(256, 0), (512, -256), (0, 0), (192, 64), (240, 0), (460, -208), (392, -232)]
# The step is held at INT32_MAX // 768 (bad data grows it without bound).
MAX_DELTA = 2147483647 // 768
ADAPT = [230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230]


def s16(lo, hi):
    v = lo | (hi << 8)
    return v - 65536 if v >= 32768 else v


def decode(block):
    pred = block[0]
    c1, c2 = COEF[pred]
    delta = s16(block[1], block[2])
    s1 = s16(block[3], block[4])
    s2 = s16(block[5], block[6])
    out = [s2, s1]
    for b in block[7:]:
        for code in (b >> 4, b & 15):
            signed = code - 16 if code >= 8 else code
            p = (s1 * c1 + s2 * c2) // 256          # floor, as an arithmetic shift
            v = max(-32768, min(32767, p + signed * delta))
            out.append(v)
            s2, s1 = s1, v
            delta = min(MAX_DELTA, max(16, (ADAPT[code] * delta) // 256))
    return out


def blocks():
    x = 12345
    result = []
    for pred, delta, s1, s2 in ((0, 300, 1000, -500), (4, 40, -20000, 31000), (6, 2000, 32000, 32000)):
        b = [pred, delta & 255, (delta >> 8) & 255, s1 & 255, (s1 >> 8) & 255, s2 & 255, (s2 >> 8) & 255]
        for _ in range(63):
            x = (x * 1103515245 + 12345) & 0x7FFFFFFF
            b.append((x >> 16) & 255)
        result.append(b)
    return result


bs = blocks()
print("// Written by adpcm_golden.py; do not edit.")
print("#pragma once")
print("#include <cstdint>")
print("static const uint8_t kAdpcmBlocks[%d] = {" % (70 * len(bs)))
for b in bs:
    print("    " + ", ".join(str(v) for v in b) + ",")
print("};")
print("static const int16_t kAdpcmDecoded[%d] = {" % (128 * len(bs)))
for b in bs:
    d = decode(b)
    for i in range(0, 128, 16):
        print("    " + ", ".join(str(v) for v in d[i:i + 16]) + ",")
print("};")
