#!/usr/bin/env python3
"""Expected values for the drawing device's tables, from the rules alone:
blending (every factor with every operation) and the block formats'
decoder. Writes tables.inc, included by RasterTableTest.cpp.

    tables_golden.py > tables.inc
"""
import math
import struct

SRC = (0.8, 0.4, 0.2, 0.6)     # source colour (after the pixel stage)
DST = (0x33, 0x66, 0x99, 0xCC)  # destination bytes r g b a
FACTOR = (0x40, 0x80, 0xC0, 0x20)  # the blend factor's bytes r g b a


def q(v):
    return math.floor(min(max(v, 0.0), 1.0) * 255 + 0.5)


def blend(src, dst, op):
    s = [q(v) / 255.0 if False else v for v in SRC]
    d = [v / 255.0 for v in DST]
    k = [v / 255.0 for v in FACTOR]
    out = []
    for ch in range(4):
        fs, fd = src, dst
        if fs == 12:
            fs, fd = 5, 6
        elif fs == 13:
            fs, fd = 6, 5
        def f(code):
            return {1: 0.0, 2: 1.0, 3: s[ch], 4: 1 - s[ch], 5: s[3], 6: 1 - s[3], 7: d[3], 8: 1 - d[3],
                    9: d[ch], 10: 1 - d[ch], 11: 1.0 if ch == 3 else min(s[3], 1 - d[3]),
                    14: k[ch], 15: 1 - k[ch]}[code]
        if op == 4:
            v = min(s[ch], d[ch])
        elif op == 5:
            v = max(s[ch], d[ch])
        else:
            a, b = s[ch] * f(fs), d[ch] * f(fd)
            v = {1: a + b, 2: a - b, 3: b - a}[op]
        out.append(q(v))
    r, g, b, a = out
    return a << 24 | r << 16 | g << 8 | b


def rgb565(c):
    r, g, b = c >> 11, (c >> 5) & 63, c & 31
    return [r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2]


def dxt_colour(blk, dxt1):
    c0, c1, sel = struct.unpack_from("<HHI", blk, 0)
    a, b = rgb565(c0), rgb565(c1)
    if not dxt1 or c0 > c1:
        pal = [a, b, [(2 * x + y) // 3 for x, y in zip(a, b)], [(x + 2 * y) // 3 for x, y in zip(a, b)]]
        alpha = [255] * 4
    else:
        pal = [a, b, [(x + y) // 2 for x, y in zip(a, b)], [0, 0, 0]]
        alpha = [255, 255, 255, 0]
    return [(pal[(sel >> (2 * i)) & 3], alpha[(sel >> (2 * i)) & 3]) for i in range(16)]


def dxt(fmt, blk):
    if fmt == 1:
        cols = dxt_colour(blk, True)
        return [(a, c) for c, a in cols]
    cols = dxt_colour(blk[8:], False)
    if fmt == 3:
        al = [((blk[i // 2] >> (4 * (i & 1))) & 15) * 17 for i in range(16)]
    else:
        a0, a1 = blk[0], blk[1]
        bits = int.from_bytes(blk[2:8], "little")
        al = []
        for i in range(16):
            s = (bits >> (3 * i)) & 7
            if s == 0:
                v = a0
            elif s == 1:
                v = a1
            elif a0 > a1:
                v = ((8 - s) * a0 + (s - 1) * a1) // 7
            elif s == 6:
                v = 0
            elif s == 7:
                v = 255
            else:
                v = ((6 - s) * a0 + (s - 1) * a1) // 5
            al.append(v)
    return [(al[i], cols[i][0]) for i in range(16)]


BLOCKS = {
    1: [bytes([0x1F, 0xF8, 0xE0, 0x07, 0xE4, 0x1B, 0x4E, 0xB1]), bytes([0xE0, 0x07, 0x1F, 0xF8, 0x1B, 0xE4, 0xB1, 0x4E])],
    3: [bytes([0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x00, 0xF8, 0x1F, 0x00, 0x27, 0x72, 0x8D, 0xD8])],
    5: [bytes([0xF0, 0x10, 0x88, 0xC6, 0xFA, 0x05, 0x39, 0x77, 0x1F, 0x00, 0xE0, 0x07, 0x93, 0x39, 0xC6, 0x6C]),
        bytes([0x20, 0xE0, 0x49, 0x92, 0x24, 0xB6, 0x6D, 0xDB, 0xFF, 0xFF, 0x00, 0x00, 0x55, 0xAA, 0x55, 0xAA])],
}

HALVES = [0x3C00, 0x3800, 0x3555, 0x0001, 0x03FF, 0x7BFF, 0xC000, 0xBC00, 0x4248, 0x2E66]


def main():
    print("// Written by tables_golden.py; do not edit.")
    print("static const uint32_t kBlendSrc[4] = {%s};" % ", ".join("0x%08x" % struct.unpack("<I", struct.pack("<f", v))[0] for v in SRC))
    print("static const uint8_t kBlendDst[4] = {%s};" % ", ".join("0x%02x" % v for v in DST))
    print("static const uint8_t kBlendFactor[4] = {%s};" % ", ".join("0x%02x" % v for v in FACTOR))
    print("struct BlendCase { uint32_t src, dst, op, argb; };")
    print("static const BlendCase kBlendCases[] = {")
    for op in range(1, 6):
        for src in (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15):
            for dst in (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15):
                if src in (12, 13) and dst != 1:
                    continue
                print("    {%d, %d, %d, 0x%08x}," % (src, dst, op, blend(src, dst, op)))
    print("};")
    print("struct BlockCase { uint32_t format; uint8_t bytes[16]; uint32_t argb[16]; };")
    print("static const BlockCase kBlockCases[] = {")
    for fmt, blocks in BLOCKS.items():
        for blk in blocks:
            texels = dxt(fmt, blk)
            words = ["0x%08x" % (a << 24 | c[0] << 16 | c[1] << 8 | c[2]) for a, c in texels]
            print("    {%d, {%s}, {%s}}," % (fmt, ", ".join("0x%02x" % b for b in blk.ljust(16, b"\0")), ", ".join(words)))
    print("};")
    print("struct HalfCase { uint16_t half; float value; };")
    print("static const HalfCase kHalfCases[] = {")
    for h in HALVES:
        v = struct.unpack("<e", struct.pack("<H", h))[0]
        print("    {0x%04x, %sf}," % (h, repr(float(v)) if v == v else "0"))
    print("};")


if __name__ == "__main__":
    main()
