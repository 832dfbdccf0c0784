#!/usr/bin/env python3
"""The fog's screen passes over a 64 x 36 scene of known depths: the colour
fog (alpha blended) and the two scattering passes (added, then alpha
blended) onto a cleared target, from the device's written formulas.
Prints fog_screen.inc."""
import math, struct

W, H = 64, 36
NEAR, FAR = 100.0, 200000.0

def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]

def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]

def inverse(m):
    n = 4
    a = [list(map(float, m[i])) + [1.0 if i == j else 0.0 for j in range(n)] for i in range(n)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        d = a[c][c]
        a[c] = [x / d for x in a[c]]
        for r in range(n):
            if r != c:
                k = a[r][c]
                a[r] = [x - k * y for x, y in zip(a[r], a[c])]
    return [row[n:] for row in a]

def norm(v):
    l = math.sqrt(sum(x * x for x in v))
    return [x / l for x in v]

def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]

def dot(a, b):
    return sum(x * y for x, y in zip(a, b))

# A camera looking along +z, a little down, row vectors (p x M).
eye = [150.0, 400.0, -600.0]
fwd = norm([0.1, -0.15, 1.0])
right = norm(cross([0, 1, 0], fwd))
up = cross(fwd, right)
V = [[right[0], up[0], fwd[0], 0], [right[1], up[1], fwd[1], 0], [right[2], up[2], fwd[2], 0],
     [-dot(right, eye), -dot(up, eye), -dot(fwd, eye), 1]]
sy = 1.0 / math.tan(math.radians(30)); sx = sy * H / W
q = FAR / (FAR - NEAR)
P = [[sx, 0, 0, 0], [0, sy, 0, 0], [0, 0, q, 1], [0, 0, -NEAR * q, 0]]
V = [[f32(x) for x in r] for r in V]
IV = inverse(V)
VP = mul(V, P)
IVP = inverse(VP)

# Depths: view distances from 150 to 60,000 across, rising down; column 5
# NaN (no scene point), the last rows the cleared depth 1 (nothing drawn: no
# scene point either).
depth = []
for y in range(H):
    for x in range(W):
        if x == 5:
            depth.append(float('nan'))
        elif y >= H - 3:
            depth.append(1.0)
        else:
            dv = 150.0 * math.pow(400.0, (x + 0.5 * y) / (W + 0.5 * H))
            depth.append(f32(q * (1.0 - NEAR / dv)))

BASE = (0x30, 0x60, 0x90, 0xFF)

def clamp(v, a, b):
    return a if v < a else b if v > b else v

def scene_point(x, y, B):
    z = depth[y * W + x]
    if z != z or z >= 1.0:
        return None
    c = [2.0 * (x + 0.5) / W - 1.0, 1.0 - 2.0 * (y + 0.5) / H, z, 1.0]
    qq = [sum(c[i] * B[20 + i][j] for i in range(4)) for j in range(4)]
    if not qq[3] > 0:
        return None
    return [qq[j] / qq[3] for j in range(3)]

def colour_fog(value, B, Q, table):
    F = B
    E = B[11][:3]
    e = [Q[j] - E[j] for j in range(3)]
    if value & 0x800:
        d = math.sqrt(dot(e, e))
    else:
        d = abs(Q[0] * B[4][2] + Q[1] * B[5][2] + Q[2] * B[6][2] + B[7][2])
    kind, height = value & 0xF, (value >> 4) & 0xF
    S, k = F[1][2], F[1][3]
    xx = (d - S) * k; m = max(d - S, 0.0) * k
    f = {1: xx, 2: 1 - math.exp(-d * k), 3: 1 - math.exp(-(d * k) ** 2), 5: 1 - math.exp(-m),
         6: 1 - math.exp(-m * m)}.get(kind, 0.0)
    a = 1.0 if kind == 4 else clamp(f * F[0][3], 0, 1)
    u = clamp(xx, 0, 1)
    h = (Q[1] - F[1][0]) * F[1][1]; hp = max(h, 0.0)
    g = {1: h, 2: 1 - math.exp(-hp), 3: 1 - math.exp(-hp * hp)}.get(height, 0.0)
    g = clamp(g * F[2][3], 0, 1)
    C = F[0][:3]
    if value & 0x300:
        # the 16-texel table, linear, clamped, at (u, 1/2)
        t = u * 16 - 0.5
        i0 = math.floor(t); w = t - i0
        def tex(i):
            i = clamp(i, 0, 15); v = table[i]
            return [((v >> 16) & 255) / 255, ((v >> 8) & 255) / 255, (v & 255) / 255, (v >> 24) / 255]
        t0, t1 = tex(i0), tex(i0 + 1)
        T = [t0[c] * (1 - w) + t1[c] * w for c in range(4)]
        if value & 0x100:
            a *= clamp(T[3] * F[0][3], 0, 1)
        if value & 0x200:
            C = T[:3]
    A = 1 - (1 - a) * (1 - g)
    if not A > 0:
        return [0, 0, 0, 0]
    return [(C[i] * a * (1 - g) + F[2][i] * g) / A for i in range(3)] + [A]

def scatter(second, B, Q):
    E = B[11][:3]
    e = [Q[j] - E[j] for j in range(3)]
    d = math.sqrt(dot(e, e))
    S0, S1, S2, S4 = B[24], B[25], B[26], B[28]
    c = dot(e, S4[:3]) / d if d > 0 else 0.0
    hg = (S1[3] + S0[3] * c) ** -1.5
    out, mean = [0, 0, 0, 0], 0.0
    for k in range(3):
        Fk = clamp(math.exp(S0[k] * d), 0, 1)
        out[k] = (S1[k] * (1 + c * c) + S2[k] * hg) * (1 - Fk)
        mean += Fk
    if second:
        out[3] = 1 - mean / 3
    return out

def blend(dst, src, additive):
    s = [clamp(v, 0, 1) for v in src]
    o = []
    for i in range(4):
        dv = dst[i] / 255
        v = s[i] + dv if additive else s[i] * s[3] + dv * (1 - s[3])
        o.append(int(math.floor(clamp(v, 0, 1) * 255 + 0.5)))
    return tuple(o)

def block(fog, scat):
    B = [list(r) for r in fog] + [list(r) for r in V] + [list(r) for r in IV] + [list(r) for r in P] + \
        [[0.0] * 4] * 4 + [list(r) for r in IVP] + [list(r) for r in scat]
    return [[f32(x) for x in r] for r in B]

def scattering_block(R, M, S, g, D, sun):
    s = [[0.0] * 4 for _ in range(5)]
    for k in range(3):
        bR = 1 / R[k] ** 4
        bM = 0.00001 / math.pow(M[k], 0.8399999737739563)
        ext = -(bR + bM); sk = S[k] / (bR + bM)
        s[0][k] = ext; s[1][k] = D * sk * 0.059683103 / R[k] ** 4
        s[2][k] = D * sk * (1 - g) ** 2 * bM * 0.07957747; s[3][k] = sk
    s[0][3] = -2 * g; s[1][3] = 1 + g * g; s[2][3] = (1 - g) ** 2
    n = norm(sun); s[4] = n + [0.0]
    return s

NOSCAT = [[0.0] * 4 for _ in range(5)]
TABLE = [0xFF000000 | (255 - 12 * i) << 16 | (100 + 8 * i) << 8 | (40 + 10 * i) if i % 2 == 0 else
         (0x80 + 7 * i) << 24 | (200 - 5 * i) << 16 | (60 + 9 * i) << 8 | (30 + 12 * i) for i in range(16)]

def fogblock(colour, dens, h0, h1, start, k, hcol, hdens):
    return [colour + [dens], [h0, 1.0 / (h1 - h0), start, k], hcol + [hdens], [0.001, 0, 0, 0]]

cases = [
    ("linear view depth", 1, fogblock([0.9, 0.85, 0.8], 1.0, 100, 0, 1000, 1 / 29000, [1, 1, 1], 1.0), NOSCAT, 0),
    ("exponent range, height kind 2", 2 | 2 << 4 | 0x800, fogblock([0.7, 0.75, 0.9], 0.8, 300, -200, 0, 1 / 50625, [0.2, 0.9, 0.3], 0.6), NOSCAT, 0),
    ("squared from start, height kind 1", 6 | 1 << 4, fogblock([1.0, 0.5, 0.2], 1.0, 400, 0, 2000, 1 / 20000, [0.1, 0.1, 0.6], 0.5), NOSCAT, 0),
    ("curve and colours, range", 4 | 0x100 | 0x200 | 0x800, fogblock([0, 0, 0], 0.9, 100, 0, 500, 1 / 40000, [1, 1, 1], 0.0), NOSCAT, 0),
    ("scattering, two passes", 0x1000, fogblock([0, 0, 0], 1.0, 100, 0, 0, 0, [1, 1, 1], 0.0),
     scattering_block([8, 6, 4], [0.002, 0.003, 0.004], [1.5, 1.4, 1.2], 0.6, 1.0, [0.3, 0.5, 1.0]), 0),
    ("scattering, low sun, far", 0x1000, fogblock([0, 0, 0], 1.0, 100, 0, 0, 0, [1, 1, 1], 0.0),
     scattering_block([14, 11, 9], [0.01, 0.01, 0.01], [3.0, 2.5, 2.0], -0.3, 0.7, [-1.0, 0.05, 0.2]), 0),
]

print("// Written by fog_screen.py; do not edit.")
print("constexpr uint32_t kFogScreenW = %d, kFogScreenH = %d, kFogScreenBase = 0x%08Xu;" %
      (W, H, BASE[3] << 24 | BASE[0] << 16 | BASE[1] << 8 | BASE[2]))
print("constexpr uint32_t kFogScreenTable[16] = {%s};" % ", ".join("0x%08Xu" % t for t in TABLE))
def fl(x):
    if x != x:
        return "kNaN"
    return repr(float(f32(x))) + "f"
print("constexpr float kNaN = __builtin_nanf(\"\");")
print("constexpr float kFogScreenDepth[%d] = {%s};" % (W * H, ", ".join(fl(z) for z in depth)))
print("const FogScreenCase kFogScreenCases[] = {")
for name, value, fog, scat, _ in cases:
    B = block(fog, scat)
    px = []
    for y in range(0, H, 3):
        for x in range(1, W, 4):
            dst = BASE
            Q = scene_point(x, y, B)
            if value & 0x1000:
                for second in (False, True):
                    src = scatter(second, B, Q) if Q else [0, 0, 0, 0]
                    dst = blend(dst, src, not second)
            else:
                src = colour_fog(value, B, Q, TABLE) if Q else [0, 0, 0, 0]
                dst = blend(dst, src, False)
            px.append("{%d, %d, 0x%08Xu}" % (x, y, dst[3] << 24 | dst[0] << 16 | dst[1] << 8 | dst[2]))
    print('    {"%s", 0x%X, {%s},\n     {%s}},' % (name, value, ", ".join(fl(x) for r in B for x in r), ", ".join(px)))
print("};")

# The scattering fog on a mesh: a square whose corners lie at one distance
# r from the eye, so each corner's amounts are the same and the whole quad
# is one colour: base + (C - base) a per channel.
MESH_BASE = (0.2, 0.45, 0.7, 1.0)
print("const FogScatterMeshCase kFogScatterMeshCases[] = {")
params = [([8, 6, 4], [0.002, 0.003, 0.004], [1.5, 1.4, 1.2], 0.6, 1.0, [0.3, 0.5, 1.0]),
          ([14, 11, 9], [0.01, 0.01, 0.01], [3.0, 2.5, 2.0], -0.3, 0.7, [-1.0, 0.05, 0.2]),
          ([3, 2.5, 2], [0.5, 0.2, 0.1], [0.2, 0.3, 0.4], 0.9, 2.0, [0, 1, 0])]
for pi, prm in enumerate(params):
    sc = [[f32(x) for x in r] for r in scattering_block(*prm)]
    for r in (0.5, 60.0, 700.0, 9000.0):
        out = []
        for k in range(3):
            a = clamp(1 - math.exp(sc[0][k] * f32(r)), 0, 1)
            C = sc[1][k] * 4 / 3 + sc[2][k] / (2 - sc[1][3])
            v = MESH_BASE[k] + (C - MESH_BASE[k]) * a
            out.append(int(math.floor(clamp(v, 0, 1) * 255 + 0.5)))
        word = 0xFF000000 | out[0] << 16 | out[1] << 8 | out[2]
        blockrows = sc[:4] + [list(r_) for r_ in V] + [list(r_) for r_ in IV]
        print('    {"set %d at %g", %s, {%s}, 0x%08Xu},' % (pi, r, fl(r), ", ".join(fl(x) for row in blockrows for x in row), word))
print("};")
