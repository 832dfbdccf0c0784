#!/usr/bin/env python3
"""The radial blur filter drawn over a small scene view: the picture of
filled rectangles, blurred toward the screen centre (screen mode, the
default fades and colour, 15 samples; also through a mask whose alpha
rises from left to right, which mixes the blur with the picture; and
drawn as blend type 1 with a half-transparent tint), as the radial stage's formula in
tests/platform/gfx/filter_stages_golden.py gives it. The scene's targets
are sRGB: the pass reads decoded colours and encodes what it writes.

Writes radial_picture_golden.inc beside this script.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "platform", "gfx"))
import filter_stages_golden as stages  # noqa: E402

W, H = 32, 18
BACKGROUND = 0xFF000000
# (left, top, right, bottom, ARGB), painted in order; the grey and the tan
# are stored encoded and read decoded.
RECTS = [(8, 4, 12, 14, 0xFFFFFFFF), (20, 2, 28, 8, 0xFFFF0000), (14, 12, 30, 16, 0xFF00FF00),
         (0, 0, 6, 18, 0xFF505050), (2, 10, 10, 16, 0xFFE8C890)]


def picture():
    img = [BACKGROUND] * (W * H)
    for l, t, r, b, c in RECTS:
        for y in range(t, b):
            for x in range(l, r):
                img[y * W + x] = c
    return img


def to_linear(c):
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def to_srgb(c):
    return c * 12.92 if c <= 0.0031308 else 1.055 * c ** (1.0 / 2.4) - 0.055


# The mask: 8 x 8 white texels whose alpha rises along x, drawn over the
# whole view (the fixed mask rectangle 0-1).
MASK_W = MASK_H = 8
MASK = [(min(255, 36 * x) << 24) | 0xFFFFFF for y in range(MASK_H) for x in range(MASK_W)]


def srgb_radial(img, block, sum_mode, mask=None):
    # The stage reads the picture's colours decoded (a mask's alpha as it
    # is) and its result is encoded before it is stored.
    plain, stored = stages.word, stages.channels
    stages.word = lambda c: plain([to_srgb(min(max(x, 0.0), 1.0)) for x in c[:3]] + [c[3]])
    try:
        # The mask is white, which decodes to itself; its alpha is kept.
        stages.channels = lambda w: [to_linear(x) for x in stored(w)[:3]] + [stored(w)[3]]
        return stages.radial(img, W, H, block, sum_mode, mask, (0.0, 0.0, 1.0, 1.0) if mask else None)
    finally:
        stages.word, stages.channels = plain, stored


def main():
    img = picture()
    # Screen mode with the centre in the middle: no fade, width as given.
    # Mode 3 accumulates: the tint is divided by the samples, the sum kept.
    centre, start, width, n = (0.5, 0.5), 1.0, -0.1, 15
    mean = srgb_radial(img, [[centre[0], centre[1], start, width], [1, 1, 1, 1], [0, 0, 0, 0], [n, 0, 0, 0]], False)
    summed = srgb_radial(img, [[centre[0], centre[1], start, width], [1.0 / n, 1.0 / n, 1.0 / n, 1], [0, 0, 0, 0],
                               [n, 0, 0, 0]], True)
    masked = srgb_radial(img, [[centre[0], centre[1], start, width], [1, 1, 1, 1], [0, 0, 0, 0], [n, 0, 0, 0]], False,
                         (MASK_W, MASK_H, MASK))
    # Blend type 1 with a half-transparent tint, the centre at x 0.7 and the
    # horizontal fade from 0.1 to 0.5: c = 0.2 gives the fade (0.5 - c) /
    # 0.4, which the blending pass puts on the alpha only (the colour is the
    # tint's own). The package's object 340 is the alpha-over blend: each
    # stored byte, alpha included, becomes s a + d (1 - a) with a the
    # pass's alpha.
    tint = (1.0, 0.5, 1.0, 0.5)
    cx, start_w, end_w = 0.7, 0.1, 0.5
    fade = (end_w - abs(0.5 - cx)) / (end_w - start_w)
    drawn = srgb_radial(img, [[cx, centre[1], start, width], list(tint[:3]) + [tint[3] * fade], [0, 0, 0, 0],
                              [n, 0, 0, 0]], False)

    def alpha_over(s, d):
        a = (s >> 24 & 0xFF) / 255.0
        return sum(int(round((s >> k & 0xFF) * a + (d >> k & 0xFF) * (1.0 - a))) << k for k in (0, 8, 16, 24))

    over = [alpha_over(s, d) for s, d in zip(drawn, img)]
    out = ["// Written by radial_picture_golden.py; do not edit."]
    out.append("constexpr uint32_t kRadialPicW = %d, kRadialPicH = %d;" % (W, H))
    out.append("constexpr uint32_t kRadialPicBackground = 0x%08Xu;" % BACKGROUND)
    out.append("const uint32_t kRadialPicRects[][5] = {%s};" % ", ".join(
        "{%d, %d, %d, %d, 0x%08Xu}" % r for r in RECTS))
    out.append("constexpr uint32_t kRadialPicMaskW = %d, kRadialPicMaskH = %d;" % (MASK_W, MASK_H))
    out.append("const uint32_t kRadialPicMask[] = {%s};" % ", ".join("0x%08Xu" % m for m in MASK))
    for name, px in (("kRadialPicMean", mean), ("kRadialPicSum", summed), ("kRadialPicMasked", masked),
                     ("kRadialPicOver", over)):
        out.append("const uint32_t %s[] = {" % name)
        for y in range(H):
            out.append("    " + ", ".join("0x%08Xu" % px[y * W + x] for x in range(W)) + ",")
        out.append("};")
    with open(os.path.join(HERE, "radial_picture_golden.inc"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
