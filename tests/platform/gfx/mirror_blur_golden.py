#!/usr/bin/env python3
# Golden pixels of the mirror's blur: nine taps at i / size for i = -4 .. 4,
# weights exp(-i^2 / strength) over their sum, across into an 8-bit target,
# then down from that picture, point-sampled and clamped, in float32, as
# WATER_BLUR in platform/gfx/ShadeConfig.h sums them. The source is a
# bright spot and a ring, symmetric left to right and top to bottom, on a
# 17 x 13 picture; a lopsided blur would show as an unequal pair.
# Writes mirror_blur_golden.inc beside itself.
import math
import os
import struct


def F(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


W, H = 17, 13
STRENGTHS = [2.0, 8.0]


def source_texel(x, y):   # (a, r, g, b)
    dx, dy = abs(x - W // 2), abs(y - H // 2)
    if dx == 0 and dy == 0:
        return (255, 255, 255, 255)
    if dx + dy == 4:
        return (255, 40, 200, 90)
    return (255, 0, 0, 0)


def words(pic):
    return [(t[0] << 24) | (t[1] << 16) | (t[2] << 8) | t[3] for row in pic for t in row]


def q8(v):
    v = 0.0 if not math.isfinite(v) else min(max(v, 0.0), 1.0)
    return int(v * 255.0 + 0.5)


def block(strength, step):
    w = [math.exp(-float(i * i) / strength) for i in range(-4, 5)]
    # In float32 as the unit sums them.
    w = [F(v) for v in w]
    s = F(0)
    for v in w:
        s = F(s + v)
    w = [F(v / s) for v in w]
    offsets = [F(F(i) * F(step)) for i in range(-4, 5)]
    return offsets, w


def blur(pic, strength, vertical):
    offsets, weights = block(strength, 1.0 / (H if vertical else W))
    out = []
    for y in range(H):
        row = []
        for x in range(W):
            t = [F((x + 0.5) / W), F((y + 0.5) / H)]
            c = [F(0)] * 4
            for o, wt in zip(offsets, weights):
                u, v = (t[0], F(t[1] + o)) if vertical else (F(t[0] + o), t[1])
                i = min(max(math.floor(u * W), 0), W - 1)
                j = min(max(math.floor(v * H), 0), H - 1)
                a, r, g, b = (F(ch / 255.0) for ch in pic[j][i])
                s = [r, g, b, a]
                c = [F(c[k] + F(wt * s[k])) for k in range(4)]
            row.append((q8(c[3]), q8(c[0]), q8(c[1]), q8(c[2])))
        out.append(row)
    return out


def rows(strength, step):   # the block's c0-c22: (0, 0, 1, 1), offsets from c1, weights from c12
    offsets, weights = block(strength, step)
    b = [[0.0] * 4 for _ in range(23)]
    b[0] = [0.0, 0.0, 1.0, 1.0]
    for k in range(9):
        b[1 + k][0] = offsets[k]
        b[12 + k][0] = weights[k]
    return ["%.9ef" % v for row in b for v in row]


def farr(name, values, per=8):
    lines = [f"const float {name}[] = {{"]
    for i in range(0, len(values), per):
        lines.append("    " + ", ".join(values[i:i + per]) + ",")
    lines.append("};")
    return "\n".join(lines)


def arr(name, values, per=8):
    lines = [f"const uint32_t {name}[] = {{"]
    for i in range(0, len(values), per):
        lines.append("    " + ", ".join("0x%08Xu" % v for v in values[i:i + per]) + ",")
    lines.append("};")
    return "\n".join(lines)


source = [[source_texel(x, y) for x in range(W)] for y in range(H)]
parts = ["// Written by mirror_blur_golden.py; do not edit.",
         f"constexpr uint32_t kMirrorBlurW = {W}, kMirrorBlurH = {H};",
         arr("kMirrorBlurSource", words(source))]
for n, strength in enumerate(STRENGTHS):
    across = blur(source, strength, False)
    down = blur(across, strength, True)
    parts.append(farr(f"kMirrorBlurBlockAcross{n}", rows(strength, 1.0 / W)))
    parts.append(farr(f"kMirrorBlurBlockDown{n}", rows(strength, 1.0 / H)))
    parts.append(arr(f"kMirrorBlurAcross{n}", words(across)))
    parts.append(arr(f"kMirrorBlurDown{n}", words(down)))
parts.append("const float kMirrorBlurStrengths[] = {" + ", ".join("%.1ff" % s for s in STRENGTHS) + "};")
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "mirror_blur_golden.inc"), "w") as f:
    f.write("\n".join(parts) + "\n")
