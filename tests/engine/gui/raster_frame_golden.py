#!/usr/bin/env python3
# The golden picture of the rasterised GUI frame, painted from the drawing
# rules: unorm targets store floor(v * 255 + 0.5); normal blend is
# src * a + dst * (1 - a); the stencil masks keep their inside (test
# "inside") or outside; the final image looks each channel up in the DAC
# table at entry round(c * 1023). The table holds trunc(float32(curve) * 255)
# of DAC curve 1, a monotone cubic (Fritsch-Carlson) through its knots.
# The mask texture keeps alpha where its shape was drawn; pixels drawn under
# it take that alpha. Text: the sample font's 5 x 7 digit rows (bit 4 the
# leftmost column), white and opaque where set, added to what is there;
# glyphs from the text's origin, 6 pixels apart, each texel on one pixel
# (point sampling, texel centres inset by half a texel). A batch of
# immediate primitives: two vertex-coloured quads.
# Writes raster_frame_golden.inc: rectangles painted in order, of the final
# image (kFrameRects), of the picture before the DAC copy (kPictureRects)
# and of the mask texture's alpha (kMaskRects).
import math
import struct

W, H = 1280, 720


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def q(v):
    return math.floor(v * 255.0 + 0.5)


ROWS = [0, 1, 64, 256, 512, 768, 1020, 1023]
VALS = [0.0, 0.00024, 0.02344, 0.18945, 0.45215, 0.72461, 0.99902, 1.0]


def curve():
    x, y = ROWS, [f32(v) for v in VALS]
    n = len(x)
    d = [(y[k + 1] - y[k]) / (x[k + 1] - x[k]) for k in range(n - 1)]
    m = [0.0] * n
    m[0], m[-1] = d[0], d[-1]
    for k in range(1, n - 1):
        m[k] = 0.0 if d[k - 1] * d[k] <= 0 else (d[k - 1] + d[k]) / 2
    for k in range(n - 1):
        if d[k] == 0:
            m[k] = m[k + 1] = 0.0
            continue
        a, b = m[k] / d[k], m[k + 1] / d[k]
        if a * a + b * b > 9:
            t = 3 / math.sqrt(a * a + b * b)
            m[k], m[k + 1] = t * a * d[k], t * b * d[k]
    out = [0.0] * 1024
    for k in range(n - 1):
        h = x[k + 1] - x[k]
        for i in range(x[k], x[k + 1]):
            t = (i - x[k]) / h
            v = ((2 * t**3 - 3 * t**2 + 1) * y[k] + (t**3 - 2 * t**2 + t) * h * m[k] +
                 (-2 * t**3 + 3 * t**2) * y[k + 1] + (t**3 - t**2) * h * m[k + 1])
            out[i] = y[k] if i == x[k] else f32(v)
    out[1023] = y[-1]
    return out


DAC = [int(f32(v * 255.0)) & 0xFF for v in curve()]


def dac(rgb):
    return tuple(DAC[math.floor(c / 255.0 * 1023 + 0.5)] for c in rgb)


def blend(src, a, dst):
    return tuple(q(s / 255.0 * a + d / 255.0 * (1 - a)) for s, d in zip(src, dst))


grey = (q(0.5),) * 3
red = blend((255, 0, 0), 128 / 255.0, grey)
rects = [
    (0, 0, W, H, grey),
    (100, 100, 300, 200, red),
    (400, 100, 600, 300, (0, 0, 255)),        # inside the first mask
    (750, 450, 950, 650, (0, 255, 0)),        # outside the second mask...
    (800, 500, 900, 600, grey),               # ...which its own area keeps
    (100, 500, 300, 600, (255, 255, 0)),      # yellow where the mask texture holds
    # The primitive batch: normal blend, no half-pixel shift (edges on
    # pixel centres keep the top-left ones).
    (1000, 100, 1200, 300, blend((0, 255, 255), 128 / 255.0, grey)),
    (1000, 400, 1200, 500, (255, 0, 255)),
]
DIGITS = {"0": [14, 17, 19, 21, 25, 17, 14], "2": [14, 17, 1, 2, 4, 8, 31], "6": [6, 8, 16, 30, 17, 17, 14]}
for i, ch in enumerate("2026"):
    for y, row in enumerate(DIGITS[ch]):
        for x in range(5):
            if row >> (4 - x) & 1:
                px, py = 40 + 6 * i + x, 420 + y
                rects.append((px, py, px + 1, py + 1, (255, 255, 255)))
with open("raster_frame_golden.inc", "w") as f:
    f.write("// Written by raster_frame_golden.py.\n")
    f.write("constexpr int kFrameWidth = %d, kFrameHeight = %d;\n" % (W, H))
    f.write("const GoldenRect kFrameRects[] = {\n")
    for l, t, r, b, c in rects:
        o = dac(c)
        f.write("    {%d, %d, %d, %d, 0x%02X%02X%02Xu},\n" % (l, t, r, b, o[0], o[1], o[2]))
    f.write("};\n")
    f.write("const GoldenRect kPictureRects[] = {\n")
    for l, t, r, b, c in rects:
        f.write("    {%d, %d, %d, %d, 0x%02X%02X%02Xu},\n" % (l, t, r, b, c[0], c[1], c[2]))
    f.write("};\n")
    f.write("const GoldenRect kMaskRects[] = {{0, 0, %d, %d, 0u}, {100, 450, 300, 650, 0xFFu}};\n" % (W, H))
