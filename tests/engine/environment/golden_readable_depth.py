#!/usr/bin/env python3
"""Golden values of the readable depth test (ReadableDepthTest.cpp).

A 32 x 16 view, the eye at the origin looking down -z, the projection of
near 1 and far 100 (row vectors: z' = z f / (n - f) + n f / (n - f), w' = -z,
x' = x, y' = y). Two quads: the near one at z = -10 over x in [-10, 0], y in
[-10, 5]; the far one at z = -40 over x in [0, 40], y in [-40, 20]. The rows
above y' / w' = 1/2 show the cleared background.

Readable depth: the depth buffer's 24-bit word n = floor(z' / w' x 0xFFFFFF)
in the low 24 bits of the texel, the pre-pass clear (1, 1, 1, 0) giving
0xFFFFFF where nothing was drawn.

Screen fog (linear, start 0, end 50, density 1, colour (1, 1/2, 0)) over
white quads and a black background: the scene point of depth d under the
pixel, its view depth D = -Q.z; a = clamp(D / 50, 0, 1). The view's targets
are sRGB: the fog's colour is encoded on write and mixed with the stored
bytes, so the pixel becomes srgb(colour) a + dst (1 - a). The cleared depth
1 holds no scene point: nothing was drawn there, and the background is left
as it was (a forward fog fogs only what is drawn).

The water's caustics over the same depth (colour and pattern white, centre
(0, 0, -25), range 30, the fades open): the scene point Q of the pixel's
centre at its depth (the near quad's, the far quad's, or the far plane's),
w = clamp(1 - |Q - centre| / 30, 0, 1); the pixel adds (w, w, w) to black,
and where w is not above 0 it is dropped (black).
"""
import math

W, H = 32, 16
NEAR, FAR = 1.0, 100.0


def ndc_depth(z):
    a, b = FAR / (NEAR - FAR), NEAR * FAR / (NEAR - FAR)
    return (z * a + b) / -z


def word(depth):
    return int(math.floor(depth * 0xFFFFFF))


def view_depth(depth):
    # Inverse of ndc_depth along the axis: z' w = z a + b with w = -z.
    a, b = FAR / (NEAR - FAR), NEAR * FAR / (NEAR - FAR)
    z = b / (-depth - a)
    return -z


def srgb(c):
    return 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055


def fogged(dst, d):
    a = min(max(d / 50.0, 0.0), 1.0)
    colour = (1.0, 0.5, 0.0)
    return tuple(int(math.floor((srgb(c) * a + s * (1 - a)) * 255 + 0.5)) for c, s in zip(colour, dst))


def main():
    zn, zf = ndc_depth(-10.0), ndc_depth(-40.0)
    out = ["// Written by golden_readable_depth.py.",
           "constexpr uint32_t kNearWord = 0x%06x;   // depth %.9f at z = -10" % (word(zn), zn),
           "constexpr uint32_t kFarWord = 0x%06x;    // depth %.9f at z = -40" % (word(zf), zf),
           "constexpr uint32_t kClearWord = 0xffffff;"]
    for name, dst, depth in (("kNearFogged", (1, 1, 1), zn), ("kFarFogged", (1, 1, 1), zf)):
        r, g, b = fogged(dst, view_depth(depth))
        out.append("constexpr uint32_t %s = 0x%02x%02x%02x;   // view depth %.4f" % (name, r, g, b, view_depth(depth)))
    out.append("constexpr uint32_t kBackground = 0x000000;   // the cleared depth: no scene point, no fog")
    rows = []
    for py in range(H):
        for px in range(W):
            x = 2 * (px + 0.5) / W - 1
            y = 1 - 2 * (py + 0.5) / H
            d = 100.0 if py < H // 4 else 10.0 if px < W // 2 else 40.0
            q = (x * d, y * d, -d)
            e = math.sqrt(q[0] ** 2 + q[1] ** 2 + (q[2] + 25) ** 2)
            w = min(max(1 - e / 30.0, 0.0), 1.0)
            rows.append(int(math.floor(w * 255 + 0.5)))
    out.append("constexpr uint8_t kCaustics[%d] = {" % len(rows))
    for i in range(0, len(rows), W):
        out.append("    " + ", ".join("%d" % v for v in rows[i:i + W]) + ",")
    out.append("};")
    print("\n".join(out))


if __name__ == "__main__":
    main()
