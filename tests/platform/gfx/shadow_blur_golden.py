#!/usr/bin/env python3
"""The variance blur, worked out from its description: taps and weights of
each blur type, then one direction of the blur over a 16 x 16 map holding
one texel, read bilinearly at the taps (clamped to the clamp rectangle and
to the map's edge texels). Prints shadow_blur_golden.inc."""
import math

N = 16


def taps(kind, dispersion):
    if 0 <= kind <= 3:
        n = 5 + 2 * kind
        offs = [float(i) for i in range(-(n - 1) // 2, (n - 1) // 2 + 1)]
        if dispersion <= 0:   # no deviation: the middle tap alone
            return [0.0], [1.0]
        w = [math.exp(-o * o / (2 * dispersion * dispersion)) for o in offs]
        s = sum(w)
        return offs, [x / s for x in w]
    if 4 <= kind <= 6:
        half = {4: [1.5], 5: [1.5, 2.5], 6: [1.5, 2.5, 3.5]}[kind]
        offs = sorted([-h for h in half] + [0.0] + half)
        middle = {4: 0.2, 5: 1 / 9, 6: 1 / 13}[kind]
        return offs, [middle if o == 0 else 2 * middle for o in offs]
    return [], []


def sample(img, s, t):
    fx, fy = s * N - 0.5, t * N - 0.5
    x0, y0 = math.floor(fx), math.floor(fy)
    wx, wy = fx - x0, fy - y0
    def at(x, y):
        return img[min(max(y, 0), N - 1)][min(max(x, 0), N - 1)]
    return ((at(x0, y0) * (1 - wx) + at(x0 + 1, y0) * wx) * (1 - wy) +
            (at(x0, y0 + 1) * (1 - wx) + at(x0 + 1, y0 + 1) * wx) * wy)


def blur(img, offs, w, vertical, clamp):
    out = [[0.0] * N for _ in range(N)]
    for y in range(N):
        for x in range(N):
            v = 0.0
            for o, k in zip(offs, w):
                s = (x + 0.5) / N + (0 if vertical else o / N)
                t = (y + 0.5) / N + (o / N if vertical else 0)
                s = min(max(s, clamp[0]), clamp[2])
                t = min(max(t, clamp[1]), clamp[3])
                v += k * sample(img, s, t)
            out[y][x] = v
    return out


# kind, dispersion, vertical, the lit texel, clamp rectangle
CASES = [
    (1, 1.0, False, (8, 5), (0, 0, 1, 1)),
    (1, 1.0, True, (8, 5), (0, 0, 1, 1)),
    (0, 0.5, False, (3, 9), (0, 0, 1, 1)),
    (3, 3.0, True, (6, 2), (0, 0, 1, 1)),
    (2, 2.0, False, (1, 7), (1.5 / N, 0, 14.5 / N, 1)),
    (4, 1.0, False, (8, 8), (0, 0, 1, 1)),
    (6, 1.0, True, (4, 12), (0, 0, 1, 1)),
    (1, 0.0, False, (8, 5), (0, 0, 1, 1)),
]

print("// Written by shadow_blur_golden.py; do not edit.")
print("const ShadowBlurCase kShadowBlurGolden[] = {")
for kind, disp, vertical, (lx, ly), clamp in CASES:
    offs, w = taps(kind, disp)
    img = [[0.0] * N for _ in range(N)]
    img[ly][lx] = 1.0
    out = blur(img, offs, w, vertical, clamp)
    o = ", ".join("%.9g" % v for v in offs + [0] * (11 - len(offs)))
    k = ", ".join("%.9g" % v for v in w + [0] * (11 - len(w)))
    px = ", ".join("%.6f" % out[y][x] for y in range(N) for x in range(N))
    print("    {%d, %.9g, %s, %d, %d, %d, {%s}, {%s}, {%s},\n     {%s}}," %
          (kind, disp, "true" if vertical else "false", lx, ly, len(offs),
           ", ".join("%.9g" % c for c in clamp), o, k, px))
print("};")
