#!/usr/bin/env python3
"""Golden bytes of the test view's combine over a view whose models the
composite's depth hid: the view's own copy shows only its background
(0x404040), so its luma is the background's; the small view shows the grid
square (one of two colours), so the chroma is the square's. Both are read
as stored. Full-range YCbCr: Y = 0.299 r + 0.587 g + 0.114 b, U = -0.168736
r - 0.331264 g + 0.5 b, V = 0.5 r - 0.418688 g - 0.081312 b; back: r = Y +
1.402 V, g = Y - 0.344136 U - 0.714136 V, b = Y + 1.772 U; each channel
held to 0-1 and written as it is (the combine's pass writes no sRGB
encoding), bytes rounded.

Writes test_view_picture_golden.inc beside this script.

    python3 test_view_picture_golden.py
"""
import os

BACKGROUND = 0x404040
SQUARES = [0xE0A040, 0x40E0A0]


def channels(c):
    return [((c >> s) & 255) / 255.0 for s in (16, 8, 0)]


def combine(view, small):
    r, g, b = channels(view)
    y = 0.299 * r + 0.587 * g + 0.114 * b
    r, g, b = channels(small)
    u = -0.168736 * r - 0.331264 * g + 0.5 * b
    v = 0.5 * r - 0.418688 * g - 0.081312 * b
    out = [y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u]
    out = [min(max(c, 0.0), 1.0) for c in out]
    r, g, b = [int(c * 255.0 + 0.5) for c in out]
    return (r << 16) | (g << 8) | b


def main():
    rows = ["    {0x%06Xu, 0x%06Xu}," % (s, combine(BACKGROUND, s)) for s in SQUARES]
    text = ("// Written by test_view_picture_golden.py: a grid square's colour and the\n"
            "// combine's bytes over it, the view's luma the background's.\n" +
            "\n".join(rows) + "\n")
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_view_picture_golden.inc"), "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
