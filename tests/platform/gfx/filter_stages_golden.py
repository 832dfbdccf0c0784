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
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "filter_stages_golden.inc")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
