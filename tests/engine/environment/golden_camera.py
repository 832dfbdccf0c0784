#!/usr/bin/env python3
"""Independent reference for the camera effect, written from its rules: the
facing frame of a camera (none, level by the shortest arc from +z, or yaw
and pitch), the world matrix from the effect's own rotation, offset and
scale in that frame, and the wrap of particles across the emission box of
a generator frame. Fixed cases and random ones across scales.

Prints CameraEffectGolden.inc."""
import math, random

def quat_rows(q):
    x, y, z, w = q
    return [[1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y],
            [2 * x * y - 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * w * x],
            [2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * x * x - 2 * y * y]]

def mul3(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]

def wrap(a):
    if a >= math.pi:
        a -= 2 * math.pi
    if a < -math.pi:
        a += 2 * math.pi
    return a

def facing(E, T, pitched):
    if not pitched:
        d = [T[0] - E[0], 0.0, T[2] - E[2]]
        if d[0] == 0 and d[2] == 0:
            d = [0.0, 0.0, 1.0]
        else:
            l = math.hypot(d[0], d[2])
            d = [d[0] / l, 0.0, d[2] / l]
        a = d[2]
        if a < -0.999:
            return quat_rows([0, 1, 0, 0])
        s = math.sqrt(2 * (a + 1))
        # (0, 0, 1) x d
        c = [-d[1], d[0], 0.0]
        return quat_rows([c[0] / s, c[1] / s, c[2] / s, s / 2])
    dx, dy, dz = T[0] - E[0], T[1] - E[1], T[2] - E[2]
    M = wrap(math.atan2(dx, dz))
    h = math.cos(M) * dz + math.sin(M) * dx
    N = wrap(-math.atan2(dy, h))
    sm, cm, sn, cn = math.sin(M), math.cos(M), math.sin(N), math.cos(N)
    return [[cm, 0, -sm], [sn * sm, cn, sn * cm], [sm * cn, -sn, cm * cn]]

def world(cam, ofs, q, scale, pitched):
    if cam is None:
        C, E = [[1, 0, 0], [0, 1, 0], [0, 0, 1]], [0, 0, 0]
    else:
        E, T = cam
        C = facing(E, T, pitched)
    R = mul3(quat_rows(q), C)
    P = [sum(ofs[k] * C[k][j] for k in range(3)) + E[j] for j in range(3)]
    rows = [[R[i][j] * scale[i] for j in range(3)] for i in range(3)]
    return C, rows, P

def unitq(rng):
    v = [rng.gauss(0, 1) for _ in range(4)]
    l = math.sqrt(sum(x * x for x in v))
    return [x / l for x in v]

rng = random.Random(181)
I = [0, 0, 0, 1]
cases = [
    ('no camera', None, [1.0, 2.0, 3.0], [0.0, 0.3826834, 0.0, 0.9238795], [2.0, 1.0, 0.5], False),
    ('looks along +z', ([0, 0, 0], [0, 0, 10]), [0, 0, 5], I, [1, 1, 1], False),
    ('looks along +x', ([0, 0, 0], [10, 0, 0]), [0, 0, 5], I, [1, 1, 1], False),
    ('looks along -z: half turn', ([0, 0, 0], [0, 0, -10]), [1, 0, 5], I, [1, 1, 1], False),
    ('looks down, level', ([0, 10, 0], [0, 0, 0]), [0, 0, 5], I, [1, 1, 1], False),
    ('looks down, pitched', ([0, 10, 0], [0, 0, 0]), [0, 0, 5], I, [1, 1, 1], True),
    ('looks up and along x, pitched', ([1, 2, 3], [11, 12, 3]), [0, 1, 4], I, [1, 1, 1], True),
    ('looks along -z, pitched', ([0, 0, 0], [0, 0, -10]), [1, 0, 5], I, [1, 1, 1], True),
]
for k in range(10):
    sc = 10.0 ** rng.uniform(-3, 3)
    E = [rng.uniform(-1, 1) * sc for _ in range(3)]
    T = [E[i] + rng.uniform(-1, 1) * sc for i in range(3)]
    cases.append(('random %d' % k, (E, T), [rng.uniform(-1, 1) * sc for _ in range(3)], unitq(rng),
                  [rng.uniform(0.2, 3) for _ in range(3)], k % 2 == 1))

def fl(x):
    return repr(float(x)) + 'f'

def v3(v):
    return '{' + ', '.join(fl(x) for x in v) + '}'

print('// Written by golden_camera.py; do not edit.')
print('struct CameraCase { const char* name; bool camera; float eye[3], target[3], ofs[3], quat[4], scale[3]; '
      'bool pitched; float facing[3][3]; float rows[3][3]; float pos[3]; };')
print('static const CameraCase kCameraCases[] = {')
for name, cam, ofs, q, scale, pitched in cases:
    C, rows, P = world(cam, ofs, q, scale, pitched)
    E, T = cam if cam else ([0, 0, 0], [0, 0, 0])
    print('    {"%s", %s, %s, %s, %s, {%s}, %s, %s, {%s}, {%s}, %s},' % (
        name, 'true' if cam else 'false', v3(E), v3(T), v3(ofs), ', '.join(fl(x) for x in q), v3(scale),
        'true' if pitched else 'false', ', '.join(v3(r) for r in C), ', '.join(v3(r) for r in rows), v3(P)))
print('};')

# Particle wrap: generator frame G (rotation about y by an angle, scale,
# translation), half sizes h, a current and a second position; the result.
def gframe(angle, scale, t):
    c, s = math.cos(angle), math.sin(angle)
    R = [[c, 0, -s], [0, 1, 0], [s, 0, c]]
    return [[R[i][j] * scale[i] for j in range(3)] for i in range(3)], t

def to_local(G, p):
    rows, t = G
    # p = l x rows + t, rows = diag(scale) R: l = (p - t) R^T / scale
    q = [p[i] - t[i] for i in range(3)]
    R = [[rows[i][j] for j in range(3)] for i in range(3)]
    # Solve l R = q for l with R invertible (3x3).
    a = R
    det = (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))
    inv = [[(a[(j + 1) % 3][(i + 1) % 3] * a[(j + 2) % 3][(i + 2) % 3] -
             a[(j + 1) % 3][(i + 2) % 3] * a[(j + 2) % 3][(i + 1) % 3]) / det for j in range(3)] for i in range(3)]
    return [sum(q[k] * inv[k][j] for k in range(3)) for j in range(3)]

def to_world(G, l):
    rows, t = G
    return [sum(l[k] * rows[k][j] for k in range(3)) + t[j] for j in range(3)]

def wrap_particle(G, h, cur, second):
    l = to_local(G, cur)
    s = [0.0, 0.0, 0.0]
    for a in range(3):
        if l[a] < -h[a]:
            s[a] += 2 * h[a]
        if l[a] > h[a]:
            s[a] -= 2 * h[a]
    if s == [0.0, 0.0, 0.0]:
        return cur, second
    l2 = to_local(G, second)
    return to_world(G, [l[i] + s[i] for i in range(3)]), to_world(G, [l2[i] + s[i] for i in range(3)])

wraps = []
G0 = gframe(0.0, [1, 1, 1], [0, 0, 0])
h0 = [10.0, 10.0, 10.0]
wraps.append(('leaves at hx + 1', 0.0, [1, 1, 1], [0, 0, 0], h0, [11, 0, 0], [10.5, 0, 0]))
wraps.append(('exactly on the face', 0.0, [1, 1, 1], [0, 0, 0], h0, [10, 0, 0], [9, 0, 0]))
wraps.append(('below on two axes', 0.0, [1, 1, 1], [0, 0, 0], h0, [-10.5, -25, 3], [-10, -24, 3]))
wraps.append(('turned, scaled and moved', 0.7, [2, 1, 0.5], [100, -5, 30], [4.0, 3.0, 6.0], [130, 0, 25],
              [129, 0, 25]))
for k in range(8):
    sc = 10.0 ** rng.uniform(-3, 3)
    h = [rng.uniform(0.5, 2) * sc for _ in range(3)]
    t = [rng.uniform(-5, 5) * sc for _ in range(3)]
    cur = [t[i] + rng.uniform(-3, 3) * sc for i in range(3)]
    second = [cur[i] + rng.uniform(-0.1, 0.1) * sc for i in range(3)]
    wraps.append(('random %d' % k, rng.uniform(-3, 3), [rng.uniform(0.5, 2) for _ in range(3)], t, h, cur, second))
print('struct WrapCase { const char* name; float angle, scale[3], move[3], half[3], cur[3], second[3], '
      'frame[4][3], outCur[3], outSecond[3]; };')
print('static const WrapCase kWrapCases[] = {')
for name, ang, scale, t, h, cur, second in wraps:
    G = gframe(ang, scale, t)
    oc, os_ = wrap_particle(G, h, cur, second)
    c, sn = math.cos(ang), math.sin(ang)
    frame = [[c, 0, -sn], [0, 1, 0], [sn, 0, c], t]   # unscaled rows; the scale is the record's own
    print('    {"%s", %s, %s, %s, %s, %s, %s, {%s}, %s, %s},' % (
        name, fl(ang), v3(scale), v3(t), v3(h), v3(cur), v3(second), ', '.join(v3(r) for r in frame), v3(oc),
        v3(os_)))
print('};')
