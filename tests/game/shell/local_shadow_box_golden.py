#!/usr/bin/env python3
"""Writes local_shadow_box_golden.inc: which pixels of the 160 x 120 viewer
frames of the spot and point shadow box scenes show the ground in the
box's shadow, from the geometry alone: the viewer's camera (from (0, 200,
-700) towards (0, 200, 0), 40 degrees high, the frame's aspect), the box
held above the ground and the light. A pixel's ray through its centre
meets the box or the ground (y = 0, 900 from its middle to each side); a
ground point is in shadow when the segment from it to the light meets the
box.
Spot: the light at (100, 500, 100) aimed at (-40, 0, -40) with a cone of
100 degrees and a soft edge of 10; only ground well inside the full-light
cone (3 degrees inside its (100 - 10) / 2 = 45 degree half angle) is
classed.
Point: the light at (60, 320, 60); only ground within 1000 of it (its
full light reaches 1200) is classed.
Rows of characters: '.' lit ground, '#' shadowed ground, 'o' ground
not classed, 'b' the box, ' ' anything else."""
import math

W, H = 160, 120
EYE = (0.0, 200.0, -700.0)
TARGET = (0.0, 200.0, 0.0)
UP = (0.0, 1.0, 0.0)
FOV = math.radians(40.0)
GROUND = 900.0
BOX_C = (0.0, 140.0, 0.0)
BOX_H = (80.0, 40.0, 50.0)
SPOT = (100.0, 500.0, 100.0)
AIM = (-140.0, -500.0, -140.0)
CONE, SPREAD, MARGIN = 100.0, 10.0, 3.0
POINT = (60.0, 320.0, 60.0)
POINT_REACH = 1000.0


def sub(a, b):
    return tuple(a[i] - b[i] for i in range(3))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(a):
    n = math.sqrt(sum(x * x for x in a))
    return tuple(x / n for x in a)


def dot(a, b):
    return sum(a[i] * b[i] for i in range(3))


def box_span(o, d):
    """The ray's entry and exit parameters through the box, or None."""
    t0, t1 = -math.inf, math.inf
    for k in range(3):
        lo, hi = BOX_C[k] - BOX_H[k], BOX_C[k] + BOX_H[k]
        if d[k] == 0.0:
            if not lo <= o[k] <= hi:
                return None
            continue
        a, b = (lo - o[k]) / d[k], (hi - o[k]) / d[k]
        t0, t1 = max(t0, min(a, b)), min(t1, max(a, b))
    if t0 > t1:
        return None
    return t0, t1


def table(name, light, classed):
    z = unit(sub(EYE, TARGET))
    x = unit(cross(UP, z))
    y = cross(z, x)
    h = 1.0 / math.tan(FOV / 2)
    aspect = W / H
    rows = []
    counts = {'.': 0, '#': 0, 'o': 0, 'b': 0, ' ': 0}
    for py in range(H):
        row = ''
        for px in range(W):
            nx = 2.0 * (px + 0.5) / W - 1.0
            ny = 1.0 - 2.0 * (py + 0.5) / H
            dc = (nx / (h / aspect), ny / h, -1.0)
            d = tuple(dc[0] * x[k] + dc[1] * y[k] + dc[2] * z[k] for k in range(3))
            span = box_span(EYE, d)
            tb = span[0] if span and span[1] >= 0.0 else None
            tg = -EYE[1] / d[1] if d[1] < 0.0 else None
            p = None
            if tg is not None:
                p = tuple(EYE[k] + tg * d[k] for k in range(3))
                if abs(p[0]) > GROUND or abs(p[2]) > GROUND:
                    tg = None
            if tb is not None and (tg is None or tb < tg):
                c = 'b'
            elif tg is not None:
                to_light = sub(light, p)
                if not classed(p, to_light):
                    c = 'o'
                else:
                    s = box_span(p, to_light)
                    c = '#' if s and s[1] >= 0.0 and s[0] <= 1.0 else '.'
            else:
                c = ' '
            counts[c] += 1
            row += c
        rows.append(row)
    lines = ['// %s: lit ground %d, shadowed %d, not classed %d, box %d, other %d' %
             (name, counts['.'], counts['#'], counts['o'], counts['b'], counts[' '])]
    lines.append('const char* const %s[%d] = {' % (name, H))
    for r in rows:
        lines.append('    "%s",' % r)
    lines.append('};')
    return lines


def main():
    aim = unit(AIM)
    inner = math.cos(math.radians((CONE - SPREAD) / 2 - MARGIN))

    def in_cone(p, to_light):
        return dot(unit(tuple(-v for v in to_light)), aim) >= inner

    def near_point(p, to_light):
        return math.sqrt(dot(to_light, to_light)) <= POINT_REACH

    lines = ['// Written by local_shadow_box_golden.py; do not edit.']
    lines += table('kSpotShadowBoxRows', SPOT, in_cone)
    lines += table('kPointShadowBoxRows', POINT, near_point)
    with open(__file__.replace('.py', '.inc'), 'w') as out:
        out.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
