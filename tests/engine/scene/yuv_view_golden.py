#!/usr/bin/env python3
"""Golden bytes of the test view's composite as an engine frame shows it:
the small view's depth, cleared to one value in its left half and another
in its right, copied into the four fragments and recombined as luma (the
first), chroma (the second and third, less one half) and alpha (the
fourth), full-range YCbCr to RGB, each channel held to 0-1, bytes rounded;
as a plain target stores them and as an sRGB target encodes them (alpha
as it is).

Also the composite's bytes over the view's own depth, around the
test view's composite: the view's clear of depth and stencil (depth 1)
leaves 1; the composite, through the clear's depth-and-stencil state
(which always passes and writes depth and stencil), leaves the screen
quad's depth, 0 (its corners carry x, y and the texture coordinates only).

Writes yuv_view_golden.inc and yuv_view_stencil_golden.inc beside this
script.

    python3 yuv_view_golden.py
"""
import os

# The depths the test's unit clears the small view's halves to.
DEPTHS = [0.25, 0.6]


def stored(z):
    # A D24S8 word holds floor(z * (2^24 - 1)) in its top 24 bits.
    return int(z * 0xFFFFFF) / float(0xFFFFFF)


def encode(c):
    return c * 12.92 if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055


def composite(z, srgb):
    y = u = v = a = stored(z)
    cb, cr = u - 0.5, v - 0.5
    rgb = [y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb]
    held = [min(max(c, 0.0), 1.0) for c in rgb + [a]]
    if srgb:
        held = [encode(c) for c in held[:3]] + held[3:]
    return [int(c * 255.0 + 0.5) for c in held]


def main():
    rows = []
    for z in DEPTHS:
        words = []
        for srgb in (False, True):
            r, g, b, a = composite(z, srgb)
            words.append("0x%02X%02X%02X%02Xu" % (a, r, g, b))
        rows.append("    {%.9gf, %s, %s}," % (z, words[0], words[1]))
    text = ("// Written by yuv_view_golden.py: a depth of the small view and the\n"
            "// composite's ARGB bytes over it, plain and sRGB-encoded.\n" + "\n".join(rows) + "\n")
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "yuv_view_golden.inc")
    with open(out, "w") as f:
        f.write(text)
    rows = []
    for z in (0.0, 1.0):
        words = ["0x%02X%02X%02X%02Xu" % (a, r, g, b) for r, g, b, a in (composite(z, s) for s in (False, True))]
        rows.append("    {%.1ff, %s, %s}," % (z, words[0], words[1]))
    text = ("// Written by yuv_view_golden.py: the composite's ARGB bytes, plain and\n"
            "// sRGB-encoded, over the view's depth after the composite (0) and the clear (1).\n" + "\n".join(rows) + "\n")
    with open(os.path.join(os.path.dirname(out), "yuv_view_stencil_golden.inc"), "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
