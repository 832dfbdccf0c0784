#!/usr/bin/env python3
"""Golden blade vertices of the grass role: a cluster, a blade table, a
directional and a point wind at two phases and one point mark, written
from the role's formulas, and each vertex's colour again under an infinite
light and an ambient term (the lit role's model) by its blade normal, and
with the light's direct part taken away (a shadowed blade); the blade's
root as the point map's points place it; and camera-facing quads, swung
in their own plane or as fixed ones; prints grass_stage_golden.inc."""
import math

ROWS = 131


def clamp01(v):
    return min(max(v, 0.0), 1.0)


def constants(phase):
    C = [[0.0] * 4 for _ in range(ROWS)]
    C[0] = [200.0, 1.0, 200.0, 0.0]      # cluster scale
    C[1] = [-100.0, 0.0, -100.0, 0.0]    # cluster offset
    for i in range(16):                  # blade positions: a lean along x per row
        k = i % 8
        row = k // 2
        side = 1.0 if k % 2 == 0 else -1.0
        C[2 + i] = [side * 2.0 + row * 3.0 * (1 if i < 8 else -1), row * 5.0, row * 1.5, row / 3.0]
        C[18 + i] = [side * 0.3, 1.0, -0.5 + 0.2 * row + 0.4 * (i // 8), 0.0]
        C[50 + i] = [1.0 - (k % 2), 1.0 - row / 3.0, 0.0, 0.0]
    C[66] = [150.0, 1.0, phase, 0.0]     # amplitude A = 150: sway x 1.5
    C[68] = [0.2, 0.5, 0.1, 1.0]
    C[69] = [0.3, 0.3, 0.1, 0.0]
    C[71] = [1.0, 0.0, 0.0, 0.0]         # fade: alpha 1
    C[73] = [1.0, 2.0, 2.0, 0.0]         # one directional, then one point wind
    C[74] = [6.0, 0.05, phase, 0.0]
    C[82] = [1.0, 0.0, 0.0, 0.0]
    C[75] = [8.0, 0.1, 2.0 * phase, 0.0]
    C[83] = [30.0, 0.0, -20.0, 60.0]
    C[98] = [0.0, 1.0, 1.0, 0.0]         # one point mark
    C[99] = [0.5, 0.5, 0.4, 0.0]
    C[107] = [-50.0, 0.0, 50.0, 30.0]
    return C


def marks(C, R, O):
    """The point marks at root R: the pressed offset, the sway's calm
    factor and the colour's tint."""
    calm, tint = 1.0, 1.0
    for m in range(int(C[98][2])):
        S0 = C[107 + m]
        e = [R[c] - S0[c] for c in range(3)]
        f = clamp01(1.0 - math.sqrt(sum(t * t for t in e)) / S0[3])
        W = C[99 + m]
        O = [O[0] * (1 + W[0] * f), O[1] * (1 - W[0] * f), O[2] * (1 + W[0] * f)]
        calm *= 1 - W[1] * f
        tint *= 1 - W[2] * f * 0.5
    return O, calm, tint


def wind(C, R):
    """The winds' summed sway (x, z) at root R: directional ones first,
    then point ones fading out over their radius."""
    sx = sz = 0.0
    for w in range(int(C[73][2])):
        a, kf, t0 = C[74 + w][:3]
        S0 = C[82 + w]
        if w < C[73][0]:
            t = kf * (R[0] * S0[0] + R[1] * S0[1] + R[2] * S0[2]) + t0
            sx += a * math.sin(t)
            sz += a * math.sin(t)
            continue
        e = [R[c] - S0[c] for c in range(3)]
        r = math.sqrt(sum(t * t for t in e))
        n = [c / r for c in e] if r > 0 else [0.0, 0.0, 0.0]
        F = clamp01(1 - r / S0[3]) if S0[3] > 0 else 0.0
        t = kf * r + t0
        sx += a * F * (n[0] + F * F * (math.sin(t) - n[0]))
        sz += a * F * (n[2] + F * F * (math.sin(t) - n[2]))
    return sx, sz


def vertex(C, x, y, z, k, v):
    q = [x / 65535.0, y / 65535.0, z / 65535.0]
    R = [C[1][i] + q[i] * C[0][i] for i in range(3)]
    i = 8 * v + k
    O = C[2 + i][:3]
    s = C[2 + i][3]
    h = (k // 2) / 3.0
    O, calm, tint = marks(C, R, O)
    sx, sz = wind(C, R)
    sway = C[66][0] / 100.0 * s * calm
    P = [R[0] + O[0] + sway * sx, R[1] + O[1], R[2] + O[2] + sway * sz]
    colour = [(C[68][c] + C[69][c] * h) * tint for c in range(3)]
    return P, colour, C[18 + i][:3], R


# The light: an infinite light along LIGHT_DIR of colour LIGHT_COLOUR
# (balance 0, no shadow regions) and the ambient's constant band.
LIGHT_DIR = [0.3, -1.0, 0.5]
LIGHT_COLOUR = [0.6, 0.55, 0.5]
AMBIENT = [0.2, 0.25, 0.3]


def lit(colour, normal, direct=1.0):
    n = math.sqrt(sum(c * c for c in normal))
    N = [c / n for c in normal]
    d = math.sqrt(sum(c * c for c in LIGHT_DIR))
    L = [-c / d for c in LIGHT_DIR]
    lam = clamp01(sum(N[c] * L[c] for c in range(3)))
    return [clamp01(colour[c] * (AMBIENT[c] + LIGHT_COLOUR[c] * lam * direct)) for c in range(3)]


EDGE = [0.8, 0.0, 0.6]


def quad_constants(phase):
    C = constants(phase)
    w, l = 5.0, 20.0
    C[2] = EDGE + [0.0]
    right = [w * e for e in EDGE]
    C[3] = [-right[0], 0.0, -right[2], 0.0]
    C[4] = [right[0], 0.0, right[2], 0.0]
    C[5] = [-right[0], l, -right[2], 1.0]
    C[6] = [right[0], l, right[2], 1.0]
    return C


def quad_vertex(C, x, y, z, k, swing):
    q = [x / 65535.0, y / 65535.0, z / 65535.0]
    R = [C[1][i] + q[i] * C[0][i] for i in range(3)]
    O = C[3 + k][:3]
    s = C[3 + k][3]
    O, calm, _ = marks(C, R, O)
    sx, sz = wind(C, R)
    sway = C[66][0] / 100.0 * s * calm
    if swing:
        E = C[2][:3]
        along = sx * E[0] + sz * E[2]
        return [R[c] + O[c] + sway * along * E[c] for c in range(3)]
    return [R[0] + O[0] + sway * sx, R[1] + O[1], R[2] + O[2] + sway * sz]


def main():
    roots = [(16384, 0, 16384), (32767, 0, 8000), (4000, 0, 30000), (26000, 0, 20000)]
    print('// Generated by grass_stage_golden.py: do not edit.')
    print('struct GrassStageCase {')
    print('    float phase; float in[4]; float world[3]; float colour[3]; float lit[3]; float shaded[3]; float root[3];')
    print('};')
    print('const GrassStageCase kGrassStage[] = {')
    for phase in (0.0, 1.7):
        C = constants(phase)
        for (x, y, z) in roots:
            for (k, v) in ((0, 0), (5, 0), (7, 1)):
                P, col, normal, R = vertex(C, x, y, z, k, v)
                L = lit(col, normal)
                S = lit(col, normal, 0.0)
                print('    {%r, {%d, %d, %d, %d}, {%r, %r, %r}, {%r, %r, %r}, {%r, %r, %r}, {%r, %r, %r}, {%r, %r, %r}},' % (
                    phase, x, y, z, k + 256 * v, P[0], P[1], P[2], col[0], col[1], col[2], L[0], L[1], L[2],
                    S[0], S[1], S[2], R[0], R[1], R[2]))
    print('};')
    print('struct GrassQuadCase { float phase; float in[4]; float fixed[3]; float swung[3]; };')
    print('const GrassQuadCase kGrassQuad[] = {')
    for phase in (0.0, 1.7):
        C = quad_constants(phase)
        for (x, y, z) in roots:
            for k in (0, 1, 2, 3):
                F = quad_vertex(C, x, y, z, k, False)
                S = quad_vertex(C, x, y, z, k, True)
                print('    {%r, {%d, %d, %d, %d}, {%r, %r, %r}, {%r, %r, %r}},' % (
                    phase, x, y, z, k, F[0], F[1], F[2], S[0], S[1], S[2]))
    print('};')


if __name__ == '__main__':
    main()
