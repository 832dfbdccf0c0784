#!/usr/bin/env python3
"""Writes shadow_box_golden.inc: which pixels of the 160 x 120 viewer frame
of the shadow box scene show the ground in the box's shadow, worked out
from the geometry alone: the viewer's camera (from (0, 200, -700) towards
(0, 200, 0), 40 degrees high, the frame's aspect), the box held above the
ground and the infinite light's travel. A pixel's ray through its centre
meets the box or the ground (y = 0, 900 from its middle to each side); a
ground point is in shadow when the ray from it towards the light meets the
box. Rows of characters: '.' lit ground, '#' shadowed ground, 'b' the
box, ' ' anything else. The camera's matrices come along, so that the test
can see the engine's camera is the one assumed here."""
import math

W, H = 160, 120
EYE = (0.0, 200.0, -700.0)
TARGET = (0.0, 200.0, 0.0)
UP = (0.0, 1.0, 0.0)
FOV = math.radians(40.0)
NEAR, FAR = 16.0, 4000000.0
GROUND = 900.0
BOX_C = (0.0, 140.0, 0.0)
BOX_H = (80.0, 40.0, 50.0)
TRAVEL = (0.3, -1.0, -0.8)


def sub(a, b):
    return tuple(a[i] - b[i] for i in range(3))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(a):
    n = math.sqrt(sum(x * x for x in a))
    return tuple(x / n for x in a)


def dot(a, b):
    return sum(a[i] * b[i] for i in range(3))


def box_hit(o, d):
    """The ray's entry distance into the box, or None."""
    t0, t1 = -math.inf, math.inf
    for k in range(3):
        lo, hi = BOX_C[k] - BOX_H[k], BOX_C[k] + BOX_H[k]
        if d[k] == 0.0:
            if not lo <= o[k] <= hi:
                return None
            continue
        a, b = (lo - o[k]) / d[k], (hi - o[k]) / d[k]
        t0, t1 = max(t0, min(a, b)), min(t1, max(a, b))
    if t0 > t1 or t1 < 0.0:
        return None
    return max(t0, 0.0)


def main():
    z = unit(sub(EYE, TARGET))
    x = unit(cross(UP, z))
    y = cross(z, x)
    view = [[x[0], y[0], z[0], 0.0], [x[1], y[1], z[1], 0.0], [x[2], y[2], z[2], 0.0],
            [-dot(x, EYE), -dot(y, EYE), -dot(z, EYE), 1.0]]
    aspect = W / H
    h = 1.0 / math.tan(FOV / 2)
    proj = [[h / aspect, 0, 0, 0], [0, h, 0, 0], [0, 0, -FAR / (FAR - NEAR), -1.0], [0, 0, -NEAR * FAR / (FAR - NEAR), 0]]
    light = unit(tuple(-c for c in TRAVEL))
    rows = []
    counts = {'.': 0, '#': 0, 'b': 0, ' ': 0}
    for py in range(H):
        row = ''
        for px in range(W):
            nx = 2.0 * (px + 0.5) / W - 1.0
            ny = 1.0 - 2.0 * (py + 0.5) / H
            dc = (nx / (h / aspect), ny / h, -1.0)
            d = tuple(dc[0] * x[k] + dc[1] * y[k] + dc[2] * z[k] for k in range(3))
            tb = box_hit(EYE, d)
            tg = -EYE[1] / d[1] if d[1] < 0.0 else None
            if tg is not None:
                p = tuple(EYE[k] + tg * d[k] for k in range(3))
                if abs(p[0]) > GROUND or abs(p[2]) > GROUND:
                    tg = None
            if tb is not None and (tg is None or tb < tg):
                c = 'b'
            elif tg is not None:
                c = '#' if box_hit(p, light) is not None else '.'
            else:
                c = ' '
            counts[c] += 1
            row += c
        rows.append(row)
    lines = ['// Written by shadow_box_golden.py; do not edit.',
             '// lit ground %d, shadowed %d, box %d, other %d' % (counts['.'], counts['#'], counts['b'], counts[' '])]
    lines.append('const double kShadowBoxView[16] = {%s};' % ', '.join(repr(v) for r in view for v in r))
    lines.append('const double kShadowBoxProj[16] = {%s};' % ', '.join(repr(float(v)) for r in proj for v in r))
    lines.append('const char* const kShadowBoxRows[%d] = {' % H)
    for r in rows:
        lines.append('    "%s",' % r)
    lines.append('};')
    with open(__file__.replace('.py', '.inc'), 'w') as out:
        out.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
