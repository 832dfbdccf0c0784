#!/usr/bin/env python3
"""Golden values of the device's sky stages, from the formulas written in
platform/gfx/ShadeConfig.h, in plain Python (math and struct): each case
draws a quad over its target, texture coordinate 0 at the pixel centres,
the sky textures read bilinearly with clamped addressing. The view
directions come from the camera's own axes, not from inverting a matrix.

Writes sky_stages_golden.inc beside this script.

    python3 sky_stages_golden.py
"""
import math
import os
import struct


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def f16(v):
    return struct.unpack('<e', struct.pack('<e', v))[0]


def rho(h, H, top):
    return math.exp(-max(h, 0.0) / H) if h < top else 0.0


def depth_texel(R, A, H, top, n, u, v):
    n = min(max(n, 1), 1024)
    h = u * A
    mu = min(max(2.0 * v - 1.0, -1.0), 1.0)
    r0 = R + h
    b = 2.0 * r0 * mu
    D = b * b - 4.0 * (r0 * r0 - (R + A) ** 2)
    L = (math.sqrt(max(D, 0.0)) - b) * 0.5
    step = L / n
    dx = math.sqrt(1.0 - mu * mu)
    prev = rho(r0 - R, H, top)
    s = 0.0
    for i in range(1, n + 1):
        px = dx * step * i
        py = r0 + mu * step * i
        r = rho(math.hypot(px, py) - R, H, top)
        s += (prev + r) * 0.5
        prev = r
    return s * step


def bilinear(img, w, h, u, v):
    # img: list of rows of tuples
    def at(i, j):
        return img[min(max(j, 0), h - 1)][min(max(i, 0), w - 1)]
    x = u * w - 0.5
    y = v * h - 0.5
    x0 = math.floor(x)
    y0 = math.floor(y)
    fx = x - x0
    fy = y - y0
    a, b, c, d = at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1)
    top = [a[k] + (b[k] - a[k]) * fx for k in range(len(a))]
    bot = [c[k] + (d[k] - c[k]) * fx for k in range(len(a))]
    return [top[k] + (bot[k] - top[k]) * fy for k in range(len(a))]


class Camera:
    """Looking along +z turned up by `pitch` radians, vertical field `fov`."""
    def __init__(self, pitch, fov, aspect, zn=1.0, zf=1000.0):
        self.pitch, self.ys = pitch, 1.0 / math.tan(fov / 2)
        self.xs = self.ys / aspect
        self.zn, self.zf = zn, zf
        c, s = math.cos(pitch), math.sin(pitch)
        self.right = (1.0, 0.0, 0.0)
        self.up = (0.0, c, -s)
        self.forward = (0.0, s, c)

    def rows(self):
        # row-vector view (world to camera: rows of the transposed axes) x projection
        V = [[self.right[i], self.up[i], self.forward[i], 0.0] for i in range(3)] + [[0.0, 0.0, 0.0, 1.0]]
        q = self.zf / (self.zf - self.zn)
        P = [[self.xs, 0, 0, 0], [0, self.ys, 0, 0], [0, 0, q, 1], [0, 0, -self.zn * q, 0]]
        return [[sum(V[i][k] * P[k][j] for k in range(4)) for j in range(4)] for i in range(4)]

    def direction(self, x, y):
        d = [x / self.xs * self.right[k] + y / self.ys * self.up[k] + self.forward[k] for k in range(3)]
        n = math.sqrt(sum(c * c for c in d))
        return [c / n for c in d]


def block(s):
    """The 16 registers of a sky stage from a setting dictionary."""
    k = [[0.0] * 4 for _ in range(16)]
    k[0][3] = s['A']
    k[1][3] = s['HR']
    k[2][3] = s['LM']
    k[3][3] = s['HM']
    k[4][3] = s['R']
    k[1][0:3] = s.get('kR', [0, 0, 0])
    k[3][0:3] = s.get('kM', [0, 0, 0])
    k[4][0:3] = s.get('ER', [0, 0, 0])
    k[5][0:3] = s.get('EM', [0, 0, 0])
    k[6][0:3] = s.get('I', [0, 0, 0])
    k[6][3] = s.get('K', 0.0)
    k[7][0:3] = s.get('S', [0, 1, 0])
    k[7][3] = s.get('W', 0.0)
    k[8][0:2] = s.get('grid', [2, 2])
    k[8][2:4] = s.get('phase', [1.0, 0.0])
    k[10][3] = s.get('eye', 0.0)
    k[9][3], k[9][2] = s.get('cloud', (0.0, 0.0))
    k[10][2], k[10][1] = s.get('cloudCoef', (0.0, 0.0))
    k[9][0:2] = s.get('cloudPhase', [1.0, 0.0])
    # c11.x holds the loop count's integer bits: each case gives n and the test writes them.
    cam = s.get('camera')
    if cam:
        k[12:16] = cam.rows()
    return k


DEPTH_SIZE = 16


def depth_map(s, mie):
    H, top = (s['HM'], s['LM']) if mie else (s['HR'], math.inf)
    return [[(f32(depth_texel(s['R'], s['A'], H, top, 64, (i + 0.5) / DEPTH_SIZE, (j + 0.5) / DEPTH_SIZE)),)
             for i in range(DEPTH_SIZE)] for j in range(DEPTH_SIZE)]


def scatter(s, dR, dM, mie, t, cloud=False):
    n = min(max(s['n'], 1), 1024)
    nx, ny = s['grid']
    j = t[0] * nx - 0.5
    i = t[1] * ny - 0.5
    d = s['camera'].direction(2.0 * j / (nx - 1) - 1.0, 1.0 - 2.0 * i / (ny - 1))
    R, A = s['R'], s['A']
    e = R + min(max(s['eye'] * 0.01, 0.0), A)
    b = 2.0 * e * d[1]
    Dg = b * b - 4.0 * (e * e - R * R)
    Dt = b * b - 4.0 * (e * e - (R + A) ** 2)
    L = (math.sqrt(max(Dt, 0.0)) - b) * 0.5
    if Dg >= 0.0 and b < 0.0:
        L = (-b - math.sqrt(Dg)) * 0.5   # the ground ahead, 0 from an eye on it
    ds = L / n
    tR = tM = tC = 0.0
    acc = [0.0, 0.0, 0.0]
    C0, C1 = s.get('cloud', (0.0, 0.0))
    cext, cscat = s.get('cloudCoef', (0.0, 0.0))
    S = s['S']
    for m in range(n):
        st = (m + 0.5) * ds
        q = (d[0] * st, e + d[1] * st, d[2] * st)
        r = math.sqrt(sum(c * c for c in q))
        h = r - R
        mu = min(max(sum(q[k] * S[k] for k in range(3)) / r, -1.0), 1.0)
        rR, rM = rho(h, s['HR'], math.inf), rho(h, s['HM'], s['LM'])
        vR, vM = (tR + rR * 0.5) * ds, (tM + rM * 0.5) * ds
        sR = bilinear(dR, DEPTH_SIZE, DEPTH_SIZE, h / A, (mu + 1) * 0.5)[0]
        sM = bilinear(dM, DEPTH_SIZE, DEPTH_SIZE, h / A, (mu + 1) * 0.5)[0]
        rC = 1.0 if C0 <= h < C1 else 0.0
        if cloud:
            part = math.exp(-cext * tC * ds) * ((1 - math.exp(-cext * ds)) / cext if cext > 0 else ds)
        else:
            part = ds
        w = rC if cloud else rM if mie else rR
        for c in range(3):
            acc[c] += w * math.exp(-(s['ER'][c] * (vR + sR) + s['EM'][c] * (vM + sM))) * part
        tR += rR
        tM += rM
        tC += rC
    k = [cscat] * 3 if cloud else s['kM'] if mie else s['kR']
    return [s['I'][c] * k[c] * acc[c] for c in range(3)]


def ramp(keys, colours, u):
    u = min(max(u, 0.0), 1.0)
    k0, k1 = sorted(keys)

    def mix(i, lo, hi):
        f = (u - lo) / (hi - lo) if hi > lo else 1.0
        return [colours[i][c] + (colours[i + 1][c] - colours[i][c]) * f for c in range(3)]
    if u < k0:
        return mix(0, 0.0, k0)
    if u < k1:
        return mix(1, k0, k1)
    return mix(2, k1, 1.0)


def quant(v):
    if not v > 0:
        return 0
    return int(min(v, 1.0) * 255.0 + 0.5)


def word(rgb):
    r, g, b = (quant(x) for x in rgb)
    return 0xFF000000 | r << 16 | g << 8 | b


def floats(vals):
    return ', '.join(('%.9g' % v) + ('f' if ('.' in '%.9g' % v or 'e' in '%.9g' % v) else '.0f') for v in vals)


def lcg(seed):
    x = seed
    while True:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        yield x / 0x7FFFFFFF


EARTH = dict(R=6360e3, A=80e3, HR=8e3, HM=1.2e3, LM=20e3)
SMALL = dict(R=10e3, A=1e3, HR=100.0, HM=50.0, LM=300.0)
HUGE = dict(R=1e8, A=1e6, HR=1e5, HM=1e4, LM=5e4)


def main():
    out = []
    # Depth maps of 8 x 8: scales, both layers, loop counts (0 and past 1024 clamped).
    depth_cases = [('earth Rayleigh 50', EARTH, False, 50), ('earth Mie 50', EARTH, True, 50),
                   ('small Rayleigh 1', SMALL, False, 1), ('small Mie 0', SMALL, True, 0),
                   ('huge Rayleigh 5000', HUGE, False, 5000), ('huge Mie 7', HUGE, True, 7)]
    rows = []
    for name, s, mie, n in depth_cases:
        st = dict(s, n=n)
        H, top = (s['HM'], s['LM']) if mie else (s['HR'], math.inf)
        vals = [depth_texel(s['R'], s['A'], H, top, n, (x + 0.5) / 8, (y + 0.5) / 8) for y in range(8) for x in range(8)]
        b = block(st)
        rows.append('    {"%s", %s, %d, {%s}, {%s}},' % (name, 'true' if mie else 'false', n,
                                                        floats(sum(b, [])), floats(vals)))
    out.append('const SkyDepthCase kSkyDepthCases[] = {\n' + '\n'.join(rows) + '\n};')

    # Scatter maps of 6 x 4 from 16 x 16 depth maps given as textures.
    sun_noon = [0.0, math.sin(math.radians(60)), math.cos(math.radians(60))]
    sun_low = [0.0, math.sin(math.radians(-4)), math.cos(math.radians(-4))]
    cam = Camera(math.radians(25), math.radians(70), 6 / 4)
    base = dict(EARTH, ER=[5.8e-6, 13.5e-6, 33.1e-6], EM=[2.2e-5, 2.2e-5, 2.2e-5], I=[14.0, 13.5, 13.0],
                kR=[4.4e-7, 1.0e-6, 2.5e-6], kM=[3.7e-7, 3.7e-7, 3.7e-7],
                grid=[6, 4], camera=cam)
    scatter_cases = [('noon Rayleigh', dict(base, S=sun_noon, n=20, eye=200.0), False),
                     ('noon Mie', dict(base, S=sun_noon, n=20, eye=200.0), True),
                     ('dusk Rayleigh high eye', dict(base, S=sun_low, n=9, eye=5e6), False),
                     ('eye past the top Mie', dict(base, S=sun_noon, n=3000, eye=1e9), True),
                     ('clouds from 1 to 3 km', dict(base, S=sun_noon, n=40, eye=200.0, cloud=(1000.0, 3000.0),
                                                    cloudCoef=(2e-4, 1e-5)), 'cloud')]
    dR = depth_map(EARTH, False)
    dM = depth_map(EARTH, True)
    out.append('const float kSkyDepthR[] = {%s};' % floats(v[0] for row in dR for v in row))
    out.append('const float kSkyDepthM[] = {%s};' % floats(v[0] for row in dM for v in row))
    rows = []
    for name, s, mie in scatter_cases:
        vals = []
        for y in range(4):
            for x in range(6):
                vals += scatter(s, dR, dM, mie is True, ((x + 0.5) / 6, (y + 0.5) / 4), mie == 'cloud')
        rows.append('    {"%s", %s, %d, {%s}, {%s}},' % (name, {True: 'kSkyMie', False: '0u', 'cloud': 'kSkyCloud'}[mie], s['n'],
                                                        floats(sum(block(s), [])), floats(vals)))
    out.append('const SkyScatterCase kSkyScatterCases[] = {\n' + '\n'.join(rows) + '\n};')

    # The dome over 16 x 9 from 6 x 4 scatter maps (halves) and an 8-texel ramp.
    rnd = lcg(7)
    sRmap = [[tuple(f16(0.4 * next(rnd)) for _ in range(3)) + (1.0,) for _ in range(6)] for _ in range(4)]
    sMmap = [[tuple(f16(0.01 * next(rnd)) for _ in range(3)) + (1.0,) for _ in range(6)] for _ in range(4)]
    rampw = [0xFF000000 | int(255 * next(rnd)) << 16 | int(255 * next(rnd)) << 8 | int(255 * next(rnd)) for _ in range(8)]
    rampc = [[((w >> 16) & 255) / 255.0, ((w >> 8) & 255) / 255.0, (w & 255) / 255.0] for w in rampw]
    def halves(img):
        return ', '.join('0x%04x' % struct.unpack('<H', struct.pack('<e', c))[0] for row in img for t in row for c in t)
    out.append('const uint16_t kSkyDomeScatterR[] = {%s};' % halves(sRmap))
    out.append('const uint16_t kSkyDomeScatterM[] = {%s};' % halves(sMmap))
    out.append('const uint32_t kSkyDomeRamp[] = {%s};' % ', '.join('0x%08x' % w for w in rampw))
    dcam = Camera(math.radians(30), math.radians(60), 16 / 9)
    g = 0.76
    dome_cases = [('day', dict(EARTH, kR=[0.2, 0.3, 0.4], kM=[0.02, 0.02, 0.02], K=0.0, W=0.0,
                               S=sun_noon, grid=[6, 4], phase=[1 + g * g, -2 * g], camera=dcam)),
                  ('night', dict(EARTH, kR=[0.01, 0.01, 0.02], kM=[0.0, 0.0, 0.0], K=0.8, W=1.0,
                                 S=sun_low, grid=[6, 4], phase=[1.0, 0.0], camera=dcam))]
    rows = []
    for name, s in dome_cases:
        ws = []
        for y in range(9):
            for x in range(16):
                cx, cy = 2 * (x + 0.5) / 16 - 1, 1 - 2 * (y + 0.5) / 9
                nx, ny = s['grid']
                u = ((cx + 1) * 0.5 * (nx - 1) + 0.5) / nx
                v = ((1 - cy) * 0.5 * (ny - 1) + 0.5) / ny
                d = s['camera'].direction(cx, cy)
                c = sum(d[k] * s['S'][k] for k in range(3))
                a = bilinear(sRmap, 6, 4, u, v)
                m = bilinear(sMmap, 6, 4, u, v)
                rp = bilinear([[tuple(cc) for cc in rampc]], 8, 1, max(d[1], 0.0), 0.5)
                ph = max(s['phase'][0] + s['phase'][1] * c, 1e-6) ** 1.5
                ws.append(word([(1 + c * c) * a[k] + m[k] / ph + s['K'] * s['W'] * rp[k]
                                for k in range(3)]))
        rows.append('    {"%s", {%s}, {%s}},' % (name, floats(sum(block(s), [])), ', '.join('0x%08x' % w for w in ws)))
    out.append('const SkyDomeCase kSkyDomeCases[] = {\n' + '\n'.join(rows) + '\n};')

    # The ramp over 16 x 1: plain keys and the empty spans.
    colours = [[0.05, 0.05, 0.2], [0.2, 0.1, 0.4], [0.9, 0.5, 0.1], [1.0, 1.0, 0.9]]
    rows = []
    for name, keys in [('keys 0.25 0.75', (0.25, 0.75)), ('keys 0 0', (0.0, 0.0)), ('keys 0.5 0.5', (0.5, 0.5)),
                       ('keys 1 1', (1.0, 1.0)), ('keys 0.866 0.5 descending', (0.8660254, 0.5))]:
        k = [[0.0] * 4 for _ in range(5)]
        for i in range(4):
            k[i][0:3] = colours[i]
        k[3][3], k[4][0] = keys
        ws = [word(ramp(keys, colours, (x + 0.5) / 16)) for x in range(16)]
        rows.append('    {"%s", {%s}, {%s}},' % (name, floats(sum(k, [])), ', '.join('0x%08x' % w for w in ws)))
    out.append('const SkyRampCase kSkyRampCases[] = {\n' + '\n'.join(rows) + '\n};')

    emit_sprites(out)
    # The cloud blur over 8 x 4 halves: five taps across, then along.
    rb = lcg(11)
    src = [[tuple(f16(next(rb)) for _ in range(4)) for _ in range(8)] for _ in range(4)]
    wts = [math.exp(-i * i) for i in range(-2, 3)]
    tot = sum(wts)
    wts = [x / tot for x in wts]
    blur_rows = []
    for vertical in (False, True):
        size = 4 if vertical else 8
        offs = [i / size for i in range(-2, 3)]
        vals = []
        for y in range(4):
            for x in range(8):
                u, v = (x + 0.5) / 8, (y + 0.5) / 4
                acc = [0.0] * 4
                for o, wt in zip(offs, wts):
                    c = bilinear(src, 8, 4, u + (0 if vertical else o), v + (o if vertical else 0))
                    acc = [acc[k] + wt * c[k] for k in range(4)]
                vals += acc
        blk = [[0.0] * 4 for _ in range(18)]
        for i in range(5):
            blk[2 + i][0] = offs[i]
            blk[13 + i][0] = wts[i]
        blur_rows.append('    {%s, {%s}, {%s}},' % ('true' if vertical else 'false', floats(sum(blk, [])), floats(vals)))
    out.append('const uint16_t kSkyBlurSrc[] = {%s};' % ', '.join(
        '0x%04x' % struct.unpack('<H', struct.pack('<e', c))[0] for row in src for t in row for c in t))
    out.append('const SkyBlurCase kSkyBlurCases[] = {\n' + '\n'.join(blur_rows) + '\n};')
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'sky_stages_golden.inc')
    with open(path, 'w') as f:
        f.write('// Written by sky_stages_golden.py; do not edit.\n' + '\n'.join(out) + '\n')


def sprites():
    """One star and one sun disc over a 32 x 18 target: the pixels whose
    centres the sprite covers and the colour it gives them (a white texture)."""
    W, H = 32, 18
    out = []
    cam = Camera(0.0, math.radians(60), W / H)
    M = cam.rows()
    # The star: a direction, its colour and the block's size, strength,
    # twinkle amplitude and number.
    p = [0.2, 0.1, 1.0]
    n = math.sqrt(sum(c * c for c in p))
    p = [c / n for c in p]
    colour = [0.5, 0.8, 1.0]
    size = [0.15, 0.25]
    strength, amp, rnd = 0.9, 0.5, 0.3
    clip = [sum(p[i] * M[i][j] for i in range(3)) for j in range(4)]
    f0 = rnd + 7 * (p[0] + 2 * p[1] + 3 * p[2])
    f = f0 - math.floor(f0)
    k = strength * (1 - amp * f)
    cx, cy = clip[0] / clip[3], clip[1] / clip[3]
    box = (cx - size[0], cx + size[0], cy - size[1], cy + size[1])
    block = [[0.0] * 4 for _ in range(9)]
    block[0:4] = [row[:] for row in M]
    block[4] = [size[0], size[1], strength, amp]
    block[5][0] = rnd
    star = dict(pos=p, colour=colour, block=block, box=box, rgb=[c * k for c in colour])
    # The sun: centre at eye + P, P 1000 along a direction; its right and up.
    d = [-0.15, 0.12, 1.0]
    n = math.sqrt(sum(c * c for c in d))
    d = [c / n for c in d]
    P = [1000 * c for c in d]
    right, up = [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]
    ang = 0.1
    c = [sum(([P[0], P[1], P[2], 1.0])[i] * M[i][j] for i in range(4)) for j in range(4)]
    R = [sum(([right[0], right[1], right[2], 0.0])[i] * M[i][j] for i in range(4)) for j in range(4)]
    U = [sum(([up[0], up[1], up[2], 0.0])[i] * M[i][j] for i in range(4)) for j in range(4)]
    corners = []
    for (u, v) in [(0, 0), (0, 1), (1, 0), (1, 1)]:
        x, y = 2 * u - 1, 1 - 2 * v
        q = [c[j] + ang * c[3] * (x * R[j] + y * U[j]) for j in range(4)]
        corners.append((q[0] / q[3], q[1] / q[3]))
    xs = [q[0] for q in corners]
    ys = [q[1] for q in corners]
    dblock = [[0.0] * 4 for _ in range(9)]
    dblock[4][0:3] = [0.9, 0.7, 0.2]
    dblock[5][0:3] = right
    dblock[6][0:3] = up
    dblock[8] = [ang, 0.1, 0.2, 0.3]
    sun = dict(pos=P, block=dblock, box=(min(xs), max(xs), min(ys), max(ys)), rgb=[0.9, 0.7, 0.2])
    return W, H, M, star, sun


def emit_sprites(out):
    W, H, M, star, sun = sprites()

    def covered(box):
        x0, x1, y0, y1 = box
        mask = []
        for y in range(H):
            for x in range(W):
                # Without the half-pixel option pixel (x, y) samples at x, y, as
                # the platform's devices do.
                cx, cy = 2 * x / W - 1, 1 - 2 * y / H
                inside = x0 < cx < x1 and y0 < cy < y1
                # Centres within a hundredth of a pixel of an edge: either way.
                near = min(abs(cx - x0), abs(cx - x1), abs(cy - y0), abs(cy - y1)) < 0.02 / W
                mask.append(2 if near else int(inside))
        return mask
    out.append('const float kSpriteViewProj[] = {%s};' % floats(sum(M, [])))
    for name, s in (('Star', star), ('Sun', sun)):
        out.append('const float kSky%sPos[] = {%s};' % (name, floats(s['pos'])))
        out.append('const float kSky%sBlock[] = {%s};' % (name, floats(sum(s['block'], []))))
        out.append('const float kSky%sRgb[] = {%s};' % (name, floats(s['rgb'])))
        out.append('const uint8_t kSky%sCovered[] = {%s};' % (name, ', '.join(str(v) for v in covered(s['box']))))
    out.append('const float kSkyStarColour[] = {%s};' % floats(star['colour']))


if __name__ == '__main__':
    main()
