#!/usr/bin/env python3
"""Golden pictures of the occlusion's indirect-bounce stages (the gather over
the scene colour and the composite of the two scales), written from the
stage's formulas in platform/gfx/ShadeConfig.h with the kernel of the
occlusion filter. Writes ao_bounce_golden.inc (stdlib only)."""
import math
import struct

FAR = 3.4e38


def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def lcg_bytes(seed, n):
    x, out = seed, []
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((x >> 16) & 255)
    return out


def kernel(n):
    k = []
    for i in range(n):
        t = f32(i / n)
        e = (60.0 * t + 30.0) * 0.017453292
        a = 15.707964 * t
        k.append((math.cos(a) * math.cos(e), math.sin(e), math.sin(a) * math.cos(e), 1.0))
    return k


def depth_picture(w, h, kind):
    """Linear depths: a slanted ground, a nearer box, a sky column."""
    d = []
    for y in range(h):
        for x in range(w):
            if kind == 1 and x == w - 1:
                d.append(FAR)
            elif kind == 1 and 2 <= x < 2 + max(1, w // 3) and 1 <= y < h - 1:
                d.append(60.0)
            else:
                d.append(100.0 + 4.0 * y + 0.5 * x)
    return d


def gather(w, h, L, C, n, rd, decay, inv_fall, reach, ex):
    k = kernel(n)
    rect = ((0 + 1) / w, (0 + 1) / h, (w - 1) / w, (h - 1) / h)
    if w == 1 or h == 1:
        rect = (f32(rect[0]), f32(rect[1]), f32(rect[2]), f32(rect[3]))
    inv_n = 1.0 / n if n else 0.0

    def texel(i, j):
        i = min(max(i, 0), w - 1)
        j = min(max(j, 0), h - 1)
        return L[j * w + i]

    def inside(i, j):
        return 0 <= i < w and 0 <= j < h

    out = []
    for y in range(h):
        for x in range(w):
            tu, tv = (x + 0.5) / w, (y + 0.5) / h
            ti, tj = int(math.floor(tu * w)), int(math.floor(tv * h))
            l = texel(ti, tj)
            if not l < FAR:
                out.append((0.0, 0.0, 0.0, 0.0))
                continue

            def slope(di, dj):
                a, b = texel(ti - di, tj - dj), texel(ti + di, tj + dj)
                na = a < FAR and inside(ti - di, tj - dj)
                nb = b < FAR and inside(ti + di, tj + dj)
                if na and nb:
                    return (b - a) * 0.5
                if nb:
                    return b - l
                if na:
                    return l - a
                return 0.0

            gx, gy = slope(1, 0), slope(0, 1)
            R = min(rd / abs(ex * l), abs(reach))
            s_occ, e = 0.0, [0.0, 0.0, 0.0]
            for i in range(n):
                ox, oy = k[i][0] * R, k[i][2] * R
                qu = min(max(f32(tu + f32(ox) / w), rect[0]), rect[2])
                qv = min(max(f32(tv + f32(oy) / h), rect[1]), rect[3])
                qi, qj = int(math.floor(f32(qu * w))), int(math.floor(f32(qv * h)))
                p = l + gx * (qi - ti) + gy * (qj - tj)
                hh = (p - texel(qi, qj)) / rd
                if not hh > 0.0:
                    continue
                a = min(max(hh * inv_fall, 0.0), 1.0)
                if hh > 1.0:
                    a *= max(0.0, 1.0 - (hh - 1.0) * decay)
                s_occ += a
                c = C[qj * w + qi]
                for ch in range(3):
                    e[ch] += a * c[ch]
            rgb = [min(max(v * inv_n, 0.0), 1.0) for v in e]
            out.append((rgb[0], rgb[1], rgb[2], min(max(s_occ * inv_n, 0.0), 1.0)))
    return out


def composite(w, h, A, B, strength):
    out = []
    for p in range(w * h):
        rgb = [min(max((A[p][ch] + B[p][ch]) * 0.5 * strength, 0.0), 1.0) for ch in range(3)]
        out.append((rgb[0], rgb[1], rgb[2], 0.0))
    return out


def argb(c):
    b = [int(math.floor(v * 255.0 + 0.5)) for v in c]
    return b[3] << 24 | b[0] << 16 | b[1] << 8 | b[2]


def colours(seed, w, h):
    raw = lcg_bytes(seed, 4 * w * h)
    return [tuple(raw[4 * p + ch] / 255.0 for ch in range(4)) for p in range(w * h)]


def main():
    # (name, w, h, depth kind, count, radius, decay, 1/fall-off, reach, ex)
    cases = [
        ("box and sky", 16, 12, 1, 8, 30.0, 2.0, 1.0, 2.9, 0.01),
        ("eight far", 7, 5, 1, 8, 25.0, 0.5, 2.0, 1.9, 0.01),
        ("one texel", 1, 1, 0, 8, 30.0, 2.0, 1.0, 3.0, 0.01),
        ("no occluders", 16, 12, 1, 0, 30.0, 2.0, 1.0, 3.0, 0.01),
        ("all 32 tight", 16, 12, 1, 32, 50.0, 1.0, 0.5, 2.45, 0.02),
    ]
    lines = ["// Written by ao_bounce_golden.py; do not edit.", "struct AoBounceCase {",
             "    const char* name;", "    uint32_t w, h, count;",
             "    float radius, decay, invFall, reach, ex;", "    const float* depth;",
             "    const uint32_t* colour;", "    const uint32_t* gather;", "};"]
    rows = []
    for idx, (name, w, h, kind, n, rd, decay, inv_fall, reach, ex) in enumerate(cases):
        L = [f32(v) if v < FAR else FAR for v in depth_picture(w, h, kind)]
        C = colours(103 + idx, w, h)
        G = gather(w, h, L, C, n, rd, decay, inv_fall, reach, ex)
        lines.append("const float kAoBounceDepth%d[] = {%s};" % (idx, ", ".join(
            ("3.4e38f" if v >= FAR else repr(float(v)) + "f") for v in L)))
        lines.append("const uint32_t kAoBounceColour%d[] = {%s};" % (idx, ", ".join(
            "0x%08Xu" % argb(c) for c in C)))
        lines.append("const uint32_t kAoBounceGather%d[] = {%s};" % (idx, ", ".join(
            "0x%08Xu" % argb(c) for c in G)))
        rows.append('    {"%s", %du, %du, %du, %rf, %rf, %rf, %rf, %rf, kAoBounceDepth%d, kAoBounceColour%d, '
                    'kAoBounceGather%d},' % (name, w, h, n, rd, decay, inv_fall, reach, ex, idx, idx, idx))
    lines.append("const AoBounceCase kAoBounceCases[] = {")
    lines += rows
    lines.append("};")
    # The composite: two 8 x 6 maps of LCG colours at three strengths.
    cw, ch = 8, 6
    A, B = colours(7, cw, ch), colours(8, cw, ch)
    lines.append("constexpr uint32_t kAoBounceMapW = %du, kAoBounceMapH = %du;" % (cw, ch))
    lines.append("const uint32_t kAoBounceLocal[] = {%s};" % ", ".join("0x%08Xu" % argb(c) for c in A))
    lines.append("const uint32_t kAoBounceGlobal[] = {%s};" % ", ".join("0x%08Xu" % argb(c) for c in B))
    lines.append("struct AoBounceComposite { float strength; const uint32_t* pixels; };")
    comps = []
    for j, s in enumerate((0.0, 1.0, 1.7)):
        # The maps as the device holds them: 8-bit.
        A8 = [tuple(round(v * 255) / 255.0 for v in c) for c in A]
        B8 = [tuple(round(v * 255) / 255.0 for v in c) for c in B]
        P = composite(cw, ch, A8, B8, s)
        lines.append("const uint32_t kAoBounceComposite%d[] = {%s};" % (j, ", ".join("0x%08Xu" % argb(c) for c in P)))
        comps.append("    {%rf, kAoBounceComposite%d}," % (s, j))
    lines.append("const AoBounceComposite kAoBounceComposites[] = {")
    lines += comps
    lines.append("};")
    with open(__file__.replace("ao_bounce_golden.py", "ao_bounce_golden.inc"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
