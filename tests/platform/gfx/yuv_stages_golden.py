#!/usr/bin/env python3
"""Golden pictures of the device's test-view stages (the composite of four
depth fragments and the combine of a small picture's chroma with a copy's
luma), from their formulas in platform/gfx/ShadeConfig.h, in plain Python:
each case draws a quad over a target, texture coordinate 0 at the pixel
centres. The fragments are D24S8 words read at the texel under the
coordinate; the combine's two pictures are read bilinearly, clamped.

Writes yuv_stages_golden.inc beside this script.

    python3 yuv_stages_golden.py
"""
import math
import os

from filter_stages_golden import lcg_image, sample, word


def to_rgb(y, u, v, a):
    c = [y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u]
    return [min(max(x, 0.0), 1.0) for x in c] + [a]


def depth(wd):
    return (wd >> 8) / float(0xFFFFFF)


def composite(frags, fw, fh, w, h):
    """frags: four lists of D24S8 words (None: no texture) of fw x fh."""
    out = []
    for y in range(h):
        for x in range(w):
            u, v = (x + 0.5) / w, (y + 0.5) / h
            i = min(max(math.floor(u * fw), 0), fw - 1)
            j = min(max(math.floor(v * fh), 0), fh - 1)
            f = [depth(fr[j * fw + i]) if fr is not None else 0.0 for fr in frags]
            out.append(word(to_rgb(f[0], f[1] - 0.5, f[2] - 0.5, f[3])))
    return out


def combine(small, sw, sh, copy, w, h):
    out = []
    for y in range(h):
        for x in range(w):
            u, v = (x + 0.5) / w, (y + 0.5) / h
            p = sample(small, sw, sh, u, v, True)
            q = sample(copy, w, h, u, v, True)
            Y = 0.299 * q[0] + 0.587 * q[1] + 0.114 * q[2]
            U = -0.168736 * p[0] - 0.331264 * p[1] + 0.5 * p[2]
            V = 0.5 * p[0] - 0.418688 * p[1] - 0.081312 * p[2]
            out.append(word(to_rgb(Y, U, V, q[3])))
    return out


def words(name, values):
    return "static const uint32_t %s[] = {%s};" % (name, ", ".join("0x%08Xu" % v for v in values))


def main():
    lines = ["// Written by yuv_stages_golden.py; do not edit."]
    # Target sizes and the fragments' (or the small picture's) own size.
    sizes = [(1, 1, 1, 1), (7, 5, 7, 5), (64, 36, 32, 18)]
    comp = []
    for i, (w, h, fw, fh) in enumerate(sizes):
        for tag, missing in [("four", None), ("no_alpha", 3)]:
            if w > 8 and tag != "four":
                continue
            name = "%s_%dx%d" % (tag, w, h)
            frags = [lcg_image(fw, fh, 211 + 7 * i + k) for k in range(4)]
            # A depth of 1 and of 0 among the texels: the chroma's ends.
            frags[1][0] = 0xFFFFFF00 | (frags[1][0] & 0xFF)
            frags[2][0] = frags[2][0] & 0xFF
            given = [None if k == missing else frags[k] for k in range(4)]
            for k in range(4):
                lines.append(words("kFrag%d_%s" % (k, name), frags[k]))
            lines.append(words("kCompOut_" + name, composite(given, fw, fh, w, h)))
            comp.append((name, w, h, fw, fh, 4 if missing is None else missing))
    lines.append("static const CompositeCase kCompositeCases[] = {")
    for name, w, h, fw, fh, n in comp:
        lines.append('    {"%s", %d, %d, %d, %d, %d, {kFrag0_%s, kFrag1_%s, kFrag2_%s, kFrag3_%s}, kCompOut_%s},' %
                     (name, w, h, fw, fh, n, name, name, name, name, name))
    lines.append("};")
    comb = []
    for i, (w, h, sw, sh) in enumerate(sizes):
        name = "combine_%dx%d" % (w, h)
        small = lcg_image(sw, sh, 307 + i)
        copy = lcg_image(w, h, 401 + i)
        lines.append(words("kSmall_" + name, small))
        lines.append(words("kCopy_" + name, copy))
        lines.append(words("kCombOut_" + name, combine(small, sw, sh, copy, w, h)))
        comb.append((name, w, h, sw, sh))
    lines.append("static const CombineCase kCombineCases[] = {")
    for name, w, h, sw, sh in comb:
        lines.append('    {"%s", %d, %d, %d, %d, kSmall_%s, kCopy_%s, kCombOut_%s},' % (name, w, h, sw, sh, name, name, name))
    lines.append("};")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "yuv_stages_golden.inc")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
