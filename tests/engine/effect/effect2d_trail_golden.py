#!/usr/bin/env python3
"""Ribbon and line-strip vertices of the screen effects, from the trail
rules in prose: the shape trail's points, trimming to the first distinct
run, widening and four-point subdivision, the head-to-tail colour and width
gradients, the ribbon's texels, side offsets and direction bytes, the
line's spread frame rectangle, and the command's key, state and counts.
Writes effect2d_trail_golden.inc."""

import math
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def trunc(x):
    return int(math.trunc(x))


def fade_ratio(mode, a, b, c):
    if c == 0:
        return 0.0
    if mode == 0:
        return 0.0
    if mode == 1:
        return c / b if c < b else 1.0
    if mode == 2:
        if c == b:
            return 0.0
        if c < a:
            return c / a
        if c > a:
            return (b - c) / (b - a)
        return 1.0
    if mode == 3:
        return 0.0 if c <= a else (c - a) / (b - a)
    if mode == 4:
        return 1.0 if c >= a else c / a
    return 1.0


def lagrange(q, x):
    # Through q[0..3] at parameters 0, 1/3, 2/3, 1.
    t = [0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0]
    out = [0.0, 0.0]
    for i in range(4):
        w = 1.0
        for j in range(4):
            if j != i:
                w *= (x - t[j]) / (t[i] - t[j])
        out[0] += w * q[i][0]
        out[1] += w * q[i][1]
    return out


def distinct_run(pts):
    def near(i):
        dx = pts[i + 1][0] - pts[i][0]
        dy = pts[i + 1][1] - pts[i][1]
        return dx * dx + dy * dy <= 0.1
    n = len(pts)
    first = 0
    while first + 1 < n and near(first):
        first += 1
    if first + 1 >= n:
        return pts[:1]
    last = first
    while last + 1 < n and not near(last):
        last += 1
    return pts[first:last + 1]


def widen(p):
    if len(p) == 2:
        a, b = p
        return [[a[c] + (b[c] - a[c]) * (i / 3.0) for c in range(2)] for i in range(4)]
    if len(p) == 3:
        a, m, b = p
        return [a, [a[c] + (m[c] - a[c]) * 2.0 / 3.0 for c in range(2)],
                [b[c] + (m[c] - b[c]) * 2.0 / 3.0 for c in range(2)], b]
    return p


def subdivide(p, s):
    n = len(p)
    out = []
    for j in range(n - 1):
        out.append(p[j])
        q = []
        for k in (-1, 0, 1, 2):
            i = j + k
            if i < 0:
                q.append([2 * p[0][0] - p[1][0], 2 * p[0][1] - p[1][1]])
            elif i >= n:
                q.append([2 * p[n - 1][0] - p[n - 2][0], 2 * p[n - 1][1] - p[n - 2][1]])
            else:
                q.append(p[i])
        for k in range(1, s + 1):
            out.append(lagrange(q, 1.0 / 3.0 + k * (1.0 / 3.0) / (s + 1)))
    out.append(p[n - 1])
    return out


def scale_alpha(c, a):
    al = ((c >> 24) * a) >> 8
    return (c & 0x00FFFFFF) | min(al, 255) << 24


def gradient(h, t, q):
    out = 0
    for sh in (0, 8, 16, 24):
        a, b = (h >> sh) & 0xFF, (t >> sh) & 0xFF
        out |= ((a + ((q * (b - a)) >> 8)) & 0xFF) << sh
    return out


def pass_state(d):
    st = 0 if d & 1 else 64
    if d & 2:
        st += 1
    if d & 4:
        st += 2
    if d & 8:
        st += 8
    if d & 16:
        st += 0x200001
    return st


# type, base points, x/y scale, rotation, particle scale, extra points,
# trim, head colour, tail colour, tail colour mode and parameter, head and
# tail width, width mode and parameter, intensity, depth, position, effect
# scale, alpha rate, cell x/y/w/h, texture flags, texture w/h, pass word,
# draw word
CASES = [
    (1, [(0, 0), (10, 0), (20, 5), (30, 15), (40, 30)], 1.0, 1.0, 0.0, 1.0, 0, False,
     0xFFFF8040, 0x8000FF00, 1, 0, 4.0, 1.0, 1, 0, 1.0, 0.5, (100.0, 80.0), 1.0, 1.0,
     (0, 0, 16, 32), 0x000, 64, 64, 0x21, 1),
    (1, [(0, 0), (0, 0), (12, 3), (25, -4), (25, -4), (25, -4)], 1.5, 0.5, 0.6, 1.0, 0, True,
     0xC0202020, 0xFFE0C0A0, 2, 4, 3.0, 6.0, 2, 3, 2.5, 0.25, (60.5, 40.25), 2.0, 0.5,
     (16, 8, 8, 16), 0x100, 64, 64, 0x7FF, 0x1F),
    (1, [(0, 0), (8, 8), (16, 0), (24, 8)], 1.0, 1.0, -0.4, 2.0, 2, False,
     0xFF102030, 0xFF102030, 0, 0, 2.0, 2.0, 0, 0, 1.0, 0.0, (200.0, 120.0), 1.0, 1.0,
     (4, 4, 24, 24), 0x1200, 64, 64, 3, 2),
    (1, [(0, 0), (30, 10), (30, 10)], 1.0, 1.0, 0.0, 1.0, 3, True,
     0xFFFFFFFF, 0x00FFFFFF, 1, 0, 5.0, 0.0, 1, 0, 1.0, 0.0, (50.0, 50.0), 1.0, 1.0,
     (0, 0, 32, 32), 0x200, 32, 32, 1, 8),
    (2, [(0, 0), (10, 0), (20, 0), (30, 0), (40, 0), (50, 0)], 1.0, 1.0, 0.3, 1.0, 0, False,
     0xFFFF0000, 0xFF0000FF, 2, 3, 0.0, 0.0, 0, 0, 1.0, 0.75, (30.0, 30.0), 1.0, 1.0,
     (8, 16, 32, 16), 0x000, 64, 128, 0x10, 1),
    (2, [(0, 0), (5, 5), (10, 0), (15, 5)], 2.0, 1.0, 0.0, 1.0, 1, False,
     0xFF00FF00, 0x4000FF00, 1, 0, 0.0, 0.0, 0, 0, 0.5, 0.0, (120.0, 20.0), 1.0, 1.0,
     (0, 0, 64, 64), 0x1100, 128, 128, 5, 4),
    (3, [(0, 0), (7, 1), (14, -2), (21, 3), (28, 0)], 1.0, 2.0, 1.2, 1.0, 0, False,
     0xFF808080, 0xFFFFFFFF, 4, 2, 0.0, 0.0, 0, 0, 3.0, 0.1, (10.0, 200.0), 1.0, 1.0,
     (0, 0, 0, 0), 0x000, 0, 0, 0x155, 16),
]


def run(c):
    (t, base, xs, ys, rot, ps, extra, trim, head, tail, cmode, cparam, hw, tw, wmode, wparam,
     inten, depth, pos, escale, arate, cell, tex, texw, texh, passw, draw) = c
    n = len(base)
    co, si = math.cos(f32(rot)), math.sin(f32(rot))
    pts = []
    for (bx, by) in base:
        x, y = bx * (xs * ps), by * (ys * ps)
        pts.append([(x * co - y * si) * escale, (x * si + y * co) * escale])
    if trim:
        pts = distinct_run(pts)
    if len(pts) < 2:
        return None
    if extra:
        pts = subdivide(widen(pts), extra)
    count = len(pts)
    sub = extra or trim
    cp = cparam * (count - 1) // (n - 1) if sub else cparam
    wp = wparam * (count - 1) // (n - 1) if sub else wparam
    alpha = trunc(arate * 256.0)
    h = scale_alpha(head, alpha)
    tl = scale_alpha(tail if cmode else head, alpha)
    iw = trunc(min(max(inten, 0.0), 127.0) * 256.0)
    P = (pos[0] * escale, pos[1] * escale)
    verts = []
    cx, cy, cw, ch = cell
    bits = (passw & 0x7FF) << 5
    if tex & 0x100:
        bits |= 1 << 26
    if tex & 0x200:
        bits |= 1 << 27
    if tex & 0x1000:
        bits |= 1 << 28
    uL, uR, vT, vB = cx, cx + cw, cy, cy + ch
    if bits & (1 << 26):
        uL, uR = cx + cw - 1, cx - 1
    if bits & (1 << 27):
        vT, vB = cy + ch - 1, cy - 1
    hwd, twd = hw * ps * escale, tw * ps * escale
    for j in range(count):
        q = trunc(fade_ratio(cmode, cp, count - 1, j) * 256.0) if cmode else 0
        colour = gradient(h, tl, q) if cmode else h
        x, y = pts[j][0] + P[0], pts[j][1] + P[1]
        if t == 1:
            width = hwd + (twd - hwd) * fade_ratio(wmode, wp, count - 1, j) if wmode else hwd
            a = 0 if j == 0 else j - 1
            b = 1 if j == 0 else (j if j + 1 == count else j + 1)
            dx, dy = pts[b][0] - pts[a][0], pts[b][1] - pts[a][1]
            ln = math.sqrt(dx * dx + dy * dy)
            if ln >= 1.1920929e-7:
                dx, dy = dx / ln, dy / ln
            k = j / (count - 1)
            for side in (0, 1):
                if not bits & (1 << 28):
                    u, v = (uR if side else uL), vT + (vB - vT) * k
                elif side == 0:
                    v, u = vT, (uR - 1) + (uL - (uR - 1)) * k
                else:
                    v, u = vB, uR + (uL + 1 - uR) * k
                verts.append((x, y, colour, trunc(u), trunc(v), trunc((16.0 if side else -16.0) * width),
                              trunc((dx + 1) * 127.5), trunc((dy + 1) * 127.5)))
        elif t == 2:
            k = j / (count - 1)
            iu, iv = 1.0 / texw, 1.0 / texh
            if tex & 0x1000:
                a, b = cx * iu, (cx + cw) * iu
                if tex & 0x100:
                    a, b = b, a
                u, v = a + (b - a) * k, cy * iv
            else:
                a, b = cy * iv, (cy + ch) * iv
                if tex & 0x200:
                    a, b = b, a
                u, v = cx * iu, a + (b - a) * k
            verts.append((x, y, colour, trunc(u * 4096.0), trunc(v * 4096.0), 0, 0, 0))
        else:
            verts.append((x, y, colour, 0, 0, 0, 0, 0))
    kind = 10 if t == 1 else 9
    key = (bits & ~0xC0000000 & ~0x1F) | kind
    state = pass_state(draw) | (0x400000 if t == 1 else 0)
    vc = count * (2 if t == 1 else 1)
    ic = 2 * count + 2 if t == 1 else count + 2
    return dict(count=count, key=key, state=state, vc=vc, ic=ic, iw=(iw - 32768) & 0xFFFF, verts=verts)


def hexc(v):
    return '0x%08X' % v


def main():
    lines = ['// Written by effect2d_trail_golden.py; do not edit.', '',
             'struct E2dTrailVertex { float x, y; uint32_t colour; int16_t u, v, side; uint8_t dx, dy; };',
             'struct E2dTrailCase {',
             '    uint32_t type; uint32_t n; float base[8][2]; float xs, ys, rotation, scale; uint32_t extra; bool trim;',
             '    uint32_t head, tail; uint8_t colourMode, colourParam; float headWidth, tailWidth;',
             '    uint8_t widthMode, widthParam; float intensity, depth, x, y, effectScale, alphaRate;',
             '    int16_t cx, cy, cw, ch; uint16_t tex; uint32_t texW, texH, pass, draw;',
             '    uint32_t key, state, vertexCount, indexCount; uint16_t intensityWord; uint32_t points;',
             '    E2dTrailVertex v[40];',
             '};', '', 'const E2dTrailCase kE2dTrailCases[] = {']
    for c in CASES:
        r = run(c)
        (t, base, xs, ys, rot, ps, extra, trim, head, tail, cmode, cparam, hw, tw, wmode, wparam,
         inten, depth, pos, escale, arate, cell, tex, texw, texh, passw, draw) = c
        assert len(r['verts']) <= 40 and len(base) <= 8
        b = ', '.join('{%r, %r}' % (float(x), float(y)) for (x, y) in base)
        vs = ', '.join('{%.6ff, %.6ff, %s, %d, %d, %d, %d, %d}' % (x, y, hexc(col), u, v, sd, dx, dy)
                       for (x, y, col, u, v, sd, dx, dy) in r['verts'])
        lines.append('    {%d, %d, {%s}, %rf, %rf, %rf, %rf, %d, %s,' % (
            t, len(base), b, xs, ys, rot, ps, extra, 'true' if trim else 'false'))
        lines.append('     %s, %s, %d, %d, %rf, %rf, %d, %d, %rf, %rf, %rf, %rf, %rf, %rf,' % (
            hexc(head), hexc(tail), cmode, cparam, hw, tw, wmode, wparam, inten, depth, pos[0], pos[1],
            escale, arate))
        lines.append('     %d, %d, %d, %d, 0x%X, %d, %d, 0x%X, 0x%X,' % (cell + (tex, texw, texh, passw, draw)))
        lines.append('     0x%X, 0x%X, %d, %d, 0x%04X, %d,' % (r['key'], r['state'], r['vc'], r['ic'], r['iw'],
                                                             r['count']))
        lines.append('     {%s}},' % vs)
    lines.append('};')
    with open(__file__.replace('.py', '.inc'), 'w') as f:
        f.write('\n'.join(lines).replace('.0f', '.0f') + '\n')


main()
