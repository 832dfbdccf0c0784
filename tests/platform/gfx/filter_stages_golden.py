#!/usr/bin/env python3
"""Golden pictures of the device's filter stages, from the formulas written
in platform/gfx/ShadeConfig.h, in plain Python (no numpy needed): each case
draws a quad over a target of the source's size, texture coordinate 0 at the
pixel centres, texture 0 read with clamped addressing.

Writes filter_stages_golden.inc beside this script.

    python3 filter_stages_golden.py
"""
import math
import os


def lcg_image(w, h, seed):
    x = seed
    out = []
    for _ in range(w * h):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((x >> 4) & 0xFFFFFFFF)
    return out


def channels(word):
    # ARGB word as (r, g, b, a) in 0-1
    return [((word >> 16) & 255) / 255.0, ((word >> 8) & 255) / 255.0, (word & 255) / 255.0, (word >> 24) / 255.0]


def texel(img, w, h, i, j):
    i = min(max(i, 0), w - 1)
    j = min(max(j, 0), h - 1)
    return channels(img[j * w + i])


def sample(img, w, h, u, v, linear):
    if not linear:
        return texel(img, w, h, math.floor(u * w), math.floor(v * h))
    x = u * w - 0.5
    y = v * h - 0.5
    x0 = math.floor(x)
    y0 = math.floor(y)
    fx = x - x0
    fy = y - y0
    a = texel(img, w, h, x0, y0)
    b = texel(img, w, h, x0 + 1, y0)
    c = texel(img, w, h, x0, y0 + 1)
    d = texel(img, w, h, x0 + 1, y0 + 1)
    top = [a[k] + (b[k] - a[k]) * fx for k in range(4)]
    bot = [c[k] + (d[k] - c[k]) * fx for k in range(4)]
    return [top[k] + (bot[k] - top[k]) * fy for k in range(4)]


def quant(v):
    if not v > 0:
        return 0
    return int(min(v, 1.0) * 255.0 + 0.5)


def word(c):
    r, g, b, a = (quant(x) for x in c)
    return a << 24 | r << 16 | g << 8 | b


def taps(img, w, h, block, linear):
    n = block[0][0]
    n = 0 if not (n >= 1) else int(min(n, 16))
    out = []
    for y in range(h):
        for x in range(w):
            u = (x + 0.5) / w
            v = (y + 0.5) / h
            c = [0.0] * 4
            for i in range(n):
                du, dv, wt, _ = block[1 + i]
                s = sample(img, w, h, u + du, v + dv, linear)
                for k in range(4):
                    c[k] += wt * s[k]
            out.append(word(c))
    return out


def tap_block(n_word, offsets):
    block = [[n_word, 0.0, 0.0, 0.0]]
    for o in offsets:
        block.append(list(o) + [0.0])
    while len(block) < 17:
        block.append([0.0, 0.0, 0.0, 0.0])
    return block


def gauss_row(count, w, sigma):
    k0 = -(count // 2)
    ws = [math.exp(-(k0 + i) ** 2 / (2 * sigma * sigma)) for i in range(count)]
    s = sum(ws)
    return [((k0 + i) / w, 0.0, ws[i] / s) for i in range(count)]


def spread(count, w, h, seed):
    x = seed
    out = []
    for i in range(count):
        x = (x * 69069 + 1) & 0xFFFFFFFF
        du = ((x >> 8) % 9 - 4 + 0.25) / w
        x = (x * 69069 + 1) & 0xFFFFFFFF
        dv = ((x >> 8) % 7 - 3 + 0.25) / h
        out.append((du, dv, 1.0 / count))
    return out


def radial(img, w, h, block, sum_mode, mask, rect, linear=True):
    (cu, cv, start, width), tint, (threshold, _, _, _), (nf, _, _, _) = block
    n = 0 if not (nf >= 1) else int(min(nf, 15))
    out = []
    for y in range(h):
        for x in range(w):
            u = (x + 0.5) / w
            v = (y + 0.5) / h
            b = [0.0, 0.0, 0.0]
            for i in range(n):
                f = start + width * i / n
                sm = sample(img, w, h, cu + (u - cu) * f, cv + (v - cv) * f, linear)
                for k in range(3):
                    b[k] += max(0.0, sm[k] - threshold)
            div = 1.0 if sum_mode else float(max(n, 1))
            c = [b[k] / div * tint[k] for k in range(3)] + [tint[3]]
            if mask is not None:
                mw, mh, mimg = mask
                s0, t0, s1, t1 = rect
                ms = s0 + (s1 - s0) * u
                mt = t0 + (t1 - t0) * v
                m = sample(mimg, mw, mh, ms, mt, True)[3]
                o = sample(img, w, h, u, v, linear)
                for k in range(3):
                    c[k] = o[k] + (c[k] - o[k]) * m
            out.append(word(c))
    return out


def log_lum(img, w, h):
    out = []
    for y in range(h):
        for x in range(w):
            r, g, b, _ = texel(img, w, h, x, y)
            out.append(math.log(1e-4 + 0.299 * r + 0.587 * g + 0.114 * b))
    return out


def floats(name, values):
    return "static const float %s[] = {%s};" % (name, ", ".join(repr(float(v)) + "f" for v in values))


def main():
    cases = []
    # name, w, h, seed, linear, block
    cases.append(("one_texel", 1, 1, 7, True, tap_block(3.0, [(0.0, 0.0, 0.5), (0.3, 0.0, 0.25), (0.0, -2.0, 0.25)])))
    cases.append(("gauss_row", 7, 5, 11, True, tap_block(5.0, gauss_row(5, 7, 1.0))))
    cases.append(("spread_point", 7, 5, 13, False, tap_block(16.0, spread(16, 7, 5, 3))))
    cases.append(("count_clamped", 64, 36, 17, True, tap_block(20.0, spread(16, 64, 36, 5))))
    cases.append(("count_nan", 7, 5, 19, True, tap_block(float("nan"), spread(16, 7, 5, 9))))
    cases.append(("count_zero", 7, 5, 23, True, tap_block(0.0, spread(16, 7, 5, 2))))
    lines = ["// Written by filter_stages_golden.py: do not edit.", ""]
    names = []
    for name, w, h, seed, linear, block in cases:
        img = lcg_image(w, h, seed)
        out = taps(img, w, h, block, linear)
        lines.append("static const uint32_t kTapsSrc_%s[] = {%s};" % (name, ", ".join("0x%08Xu" % p for p in img)))
        lines.append("static const uint32_t kTapsOut_%s[] = {%s};" % (name, ", ".join("0x%08Xu" % p for p in out)))
        rows = []
        for r in block:
            rows.append("{%s}" % ", ".join("std::nanf(\"\")" if v != v else repr(float(v)) + "f" for v in r))
        lines.append("static const float kTapsBlock_%s[17][4] = {%s};" % (name, ", ".join(rows)))
        names.append((name, w, h, linear))
    lines.append("")
    lines.append("static const TapsCase kTapsCases[] = {")
    for name, w, h, linear in names:
        lines.append('    {"%s", %d, %d, %s, kTapsSrc_%s, kTapsOut_%s, kTapsBlock_%s},' %
                     (name, w, h, "true" if linear else "false", name, name, name))
    lines.append("};")
    # Radial blur: (name, w, h, seed, block, sum, masked)
    rcases = [
        ("plain", 7, 5, 29, [[0.5, 0.5, 1.0, -0.1], [1.0, 1.0, 1.0, 1.0], [0.0, 0, 0, 0], [15.0, 0, 0, 0]], False, False),
        ("threshold_tint", 64, 36, 31, [[0.25, 0.75, 1.0, -0.5], [0.8, 0.5, 1.2, 0.7], [0.2, 0, 0, 0], [40.0, 0, 0, 0]],
         False, False),
        ("sum_masked", 64, 36, 37, [[0.9, 0.1, 0.9, 0.3], [0.1, 0.1, 0.1, 1.0], [0.0, 0, 0, 0], [10.0, 0, 0, 0]], True, True),
        ("one_texel_masked", 1, 1, 41, [[0.5, 0.5, 1.0, -0.1], [1.0, 0.5, 0.25, 1.0], [0.0, 0, 0, 0], [3.0, 0, 0, 0]],
         False, True),
        ("no_samples", 7, 5, 43, [[0.5, 0.5, 1.0, -0.1], [1.0, 1.0, 1.0, 1.0], [0.0, 0, 0, 0], [0.0, 0, 0, 0]], True, False),
    ]
    rect = (0.1, 0.2, 0.9, 0.8)
    lines.append("static const float kRadialRect[4] = {%s};" % ", ".join(repr(v) + "f" for v in rect))
    lines.append("static const uint32_t kMaskSize[2] = {9, 7};")
    mimg = lcg_image(9, 7, 47)
    lines.append("static const uint32_t kMaskTexels[] = {%s};" % ", ".join("0x%08Xu" % p for p in mimg))
    for name, w, h, seed, block, sum_mode, masked in rcases:
        img = lcg_image(w, h, seed)
        out = radial(img, w, h, block, sum_mode, (9, 7, mimg) if masked else None, rect)
        lines.append("static const uint32_t kRadialSrc_%s[] = {%s};" % (name, ", ".join("0x%08Xu" % p for p in img)))
        lines.append("static const uint32_t kRadialOut_%s[] = {%s};" % (name, ", ".join("0x%08Xu" % p for p in out)))
        lines.append("static const float kRadialBlock_%s[4][4] = {%s};" %
                     (name, ", ".join("{%s}" % ", ".join(repr(float(v)) + "f" for v in r) for r in block)))
    lines.append("static const RadialCase kRadialCases[] = {")
    for name, w, h, seed, block, sum_mode, masked in rcases:
        lines.append('    {"%s", %d, %d, %s, %s, kRadialSrc_%s, kRadialOut_%s, kRadialBlock_%s},' %
                     (name, w, h, "true" if sum_mode else "false", "true" if masked else "false", name, name, name))
    lines.append("};")
    # The log-luminance chain over 64 x 36: the picture, its mean, then the
    # mix of a whole and a centre average; and the threshold stage.
    img = lcg_image(64, 36, 53)
    ll = log_lum(img, 64, 36)
    lines.append("static const uint32_t kLumSrc[] = {%s};" % ", ".join("0x%08Xu" % p for p in img))
    lines.append(floats("kLumOut", ll))
    lines.append("static const float kLumMean = %rf;" % (sum(ll) / len(ll)))
    small = lcg_image(7, 5, 59)
    lines.append("static const uint32_t kLumSmallSrc[] = {%s};" % ", ".join("0x%08Xu" % p for p in small))
    lines.append(floats("kLumSmallOut", log_lum(small, 7, 5)))
    mix = []
    for whole, centre, k, scale in [(-1.5, -0.5, 0.25, 0.18), (-3.0, 0.0, 0.0, 1.0), (0.5, -2.0, 1.0, 2.5)]:
        mix.append((whole, centre, k, scale, math.exp((1 - k) * whole + k * centre) * scale))
    lines.append("static const float kMixCases[][5] = {%s};" %
                 ", ".join("{%s}" % ", ".join(repr(v) + "f" for v in m) for m in mix))
    thr = lcg_image(7, 5, 61)
    clear = 0x12345678
    lines.append("static const uint32_t kThresholdSrc[] = {%s};" % ", ".join("0x%08Xu" % p for p in thr))
    lines.append("static const uint32_t kThresholdOut[] = {%s};" %
                 ", ".join("0x%08Xu" % (p if channels(p)[0] > 0.5 else clear) for p in thr))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "filter_stages_golden.inc")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
