#!/usr/bin/env python3
"""Writes point_post_golden.inc: which pixels of the 160 x 120 viewer frame
of the point post scene show the ground in the post's shadow, by casting
rays through the geometry alone. The viewer's camera looks from
(0, 200, -700) towards (0, 200, 0), 40 degrees high, at the frame's
aspect. The post is a box standing on the ground (y = 0, 900 from its
middle to each side), centre (0, 200, 0), half sizes (20, 200, 20); the
point light stands beside it at (-130, 160, -110), below the post's top,
so the shadow runs away from the light to the end of the ground and
crosses several faces of the light's six-face map (the one below the
light near the post's foot, then the +x and +z ones). A pixel's ray
through its centre meets the post or the ground; a ground point is in
shadow when the segment from it to the light meets the post. Only ground
within 650 of the light is classed (its full light reaches 1200,
but farther ground, lit at a grazing angle, takes too little of it to
tell the shadow by).
Rows of characters: '.' lit ground, '#' shadowed ground, 'o' ground not
classed, 'b' the post, ' ' anything else."""
import math

W, H = 160, 120
EYE = (0.0, 200.0, -700.0)
TARGET = (0.0, 200.0, 0.0)
UP = (0.0, 1.0, 0.0)
FOV = math.radians(40.0)
GROUND = 900.0
POST_C = (0.0, 200.0, 0.0)
POST_H = (20.0, 200.0, 20.0)
LIGHT = (-130.0, 160.0, -110.0)
REACH = 650.0


def sub(a, b):
    return tuple(a[i] - b[i] for i in range(3))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(a):
    n = math.sqrt(sum(x * x for x in a))
    return tuple(x / n for x in a)


def slab(o, d):
    """Entry and exit parameters of the ray o + t d through the post, or None."""
    t0, t1 = -math.inf, math.inf
    for k in range(3):
        lo, hi = POST_C[k] - POST_H[k], POST_C[k] + POST_H[k]
        if d[k] == 0.0:
            if not lo <= o[k] <= hi:
                return None
            continue
        a, b = (lo - o[k]) / d[k], (hi - o[k]) / d[k]
        t0, t1 = max(t0, min(a, b)), min(t1, max(a, b))
    return (t0, t1) if t0 <= t1 else None


def main():
    z = unit(sub(EYE, TARGET))
    x = unit(cross(UP, z))
    y = cross(z, x)
    h = 1.0 / math.tan(FOV / 2)
    aspect = W / H
    rows, faces = [], set()
    counts = {c: 0 for c in '.#ob '}
    for py in range(H):
        row = ''
        for px in range(W):
            nx = 2.0 * (px + 0.5) / W - 1.0
            ny = 1.0 - 2.0 * (py + 0.5) / H
            dc = (nx * aspect / h, ny / h, -1.0)
            d = tuple(dc[0] * x[k] + dc[1] * y[k] + dc[2] * z[k] for k in range(3))
            span = slab(EYE, d)
            tb = span[0] if span and span[1] >= 0.0 else None
            tg = -EYE[1] / d[1] if d[1] < 0.0 else None
            if tg is not None:
                p = tuple(EYE[k] + tg * d[k] for k in range(3))
                if abs(p[0]) > GROUND or abs(p[2]) > GROUND:
                    tg = None
            if tb is not None and (tg is None or tb < tg):
                c = 'b'
            elif tg is not None:
                to_light = sub(LIGHT, p)
                if math.sqrt(sum(v * v for v in to_light)) > REACH:
                    c = 'o'
                else:
                    s = slab(p, to_light)
                    c = '#' if s and s[1] >= 0.0 and s[0] <= 1.0 else '.'
                    if c == '#':
                        v = sub(p, LIGHT)
                        k = max(range(3), key=lambda i: abs(v[i]))
                        faces.add('%s%s' % ('+' if v[k] > 0 else '-', 'xyz'[k]))
            else:
                c = ' '
            counts[c] += 1
            row += c
        rows.append(row)
    lines = ['// Written by point_post_golden.py; do not edit.',
             '// lit ground %d, shadowed %d, not classed %d, post %d, other %d; shadow on faces %s' %
             (counts['.'], counts['#'], counts['o'], counts['b'], counts[' '], ' '.join(sorted(faces))),
             'const char* const kPointPostRows[%d] = {' % H]
    lines += ['    "%s",' % r for r in rows]
    lines.append('};')
    with open(__file__.replace('.py', '.inc'), 'w') as out:
        out.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
