#!/usr/bin/env python3
# Independent figures for the decal clipper and the point fold, in double
# precision: the decal volume x, y in [-1, 1] after the view-projection,
# edge crossings, covered corners with their depth from the triangle's
# plane, duplicates dropped, the fan order by pair votes around the normal;
# the fold rotates the point about the planes' common line by Rodrigues'
# formula. Writes decal_golden.inc.
import math, random

def sub(a, b): return [a[i] - b[i] for i in range(3)]
def add(a, b): return [a[i] + b[i] for i in range(3)]
def scale(a, s): return [x * s for x in a]
def cross(a, b): return [a[1]*b[2]-a[2]*b[1], a[2]*b[0]-a[0]*b[2], a[0]*b[1]-a[1]*b[0]]
def dot(a, b): return sum(a[i]*b[i] for i in range(3))
def length(a): return math.sqrt(dot(a, a))
def unit(a):
    l = length(a)
    return [x / l for x in a] if l >= 2.0 ** -23 else list(a)
def mul(a, b): return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]
def row(p, m): return [sum(p[k] * m[k][j] for k in range(4)) for j in range(4)]

def inverse(m):
    # Gauss-Jordan with partial pivoting; identity when singular.
    a = [list(m[i]) + [1.0 if i == j else 0.0 for j in range(4)] for i in range(4)]
    for c in range(4):
        p = max(range(c, 4), key=lambda r: abs(a[r][c]))
        if a[p][c] == 0.0:
            return [[1.0 if i == j else 0.0 for j in range(4)] for i in range(4)]
        a[c], a[p] = a[p], a[c]
        piv = a[c][c]
        a[c] = [x / piv for x in a[c]]
        for r in range(4):
            if r != c and a[r][c] != 0.0:
                f = a[r][c]
                a[r] = [a[r][k] - f * a[c][k] for k in range(8)]
    return [r[4:] for r in a]

def look_at(eye, at, up):
    z = unit(sub(eye, at)); x = unit(cross(up, z)); y = cross(z, x)
    return [[x[0], y[0], z[0], 0], [x[1], y[1], z[1], 0], [x[2], y[2], z[2], 0],
            [-dot(x, eye), -dot(y, eye), -dot(z, eye), 1]]

def ortho(w, h, zn, zf):
    return [[2 / w, 0, 0, 0], [0, 2 / h, 0, 0], [0, 0, 1 / (zn - zf), 0], [0, 0, zn / (zn - zf), 1]]

def persp(fovy, aspect, zn, zf):
    ys = 1 / math.tan(fovy / 2); xs = ys / aspect
    return [[xs, 0, 0, 0], [0, ys, 0, 0], [0, 0, zf / (zn - zf), -1], [0, 0, zn * zf / (zn - zf), 0]]

def unproject(inv, x, y, z):
    q = row([x, y, z, 1.0], inv)
    if abs(q[3]) < 2.0 ** -23: return None
    return [q[0] / q[3], q[1] / q[3], q[2] / q[3]]

def clip(M, tri, N):
    inv = inverse(M)
    pts = []
    def put(p):
        if len(pts) >= 16: return
        for q in pts:
            if all(abs(q[i] - p[i]) <= 1e-6 for i in range(3)): return
        pts.append(p)
    proj = []
    inside = 0
    for v in tri:
        q = row(v + [1.0], M)
        if abs(q[3]) < 2.0 ** -23:
            proj.append(None); continue
        x, y, z = q[0] / q[3], q[1] / q[3], q[2] / q[3]
        if abs(x) <= 1 and abs(y) <= 1:
            put(v); inside += 1
            x = min(max(x, -0.9999), 0.9999); y = min(max(y, -0.9999), 0.9999)
        proj.append([x, y, z])
    if inside < 3:
        for i in range(3):
            j = (i + 1) % 3
            if proj[i] is None or proj[j] is None: continue
            xi, yi = proj[i][0], proj[i][1]
            dx, dy = proj[j][0] - xi, proj[j][1] - yi
            e = sub(tri[j], tri[i])
            if abs(dx) > 0.0001:
                for line in (1.0, -1.0):
                    t = (line - xi) / dx
                    if 0 <= t <= 1 and abs(yi + t * dy) <= 1: put(add(tri[i], scale(e, t)))
            if abs(dy) > 0.0001:
                for line in (1.0, -1.0):
                    t = (line - yi) / dy
                    if 0 <= t <= 1 and abs(xi + t * dx) <= 1: put(add(tri[i], scale(e, t)))
        if None not in proj:
            a, b, c = proj
            n = cross(sub(b, a), sub(c, a)); d = -dot(n, a)
            def side(i, x, y):
                p, q = proj[i], proj[(i + 1) % 3]
                return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
            for cx, cy in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
                s0 = side(0, cx, cy)
                if s0 * side(1, cx, cy) > 0 and s0 * side(2, cx, cy) > 0 and n[2] != 0:
                    z = -(n[0] * cx + n[1] * cy + d) / n[2]
                    w = unproject(inv, cx, cy, z)
                    if w is not None: put(w)
    t1 = unproject(inv, 1, 0, 0.5); t0 = unproject(inv, 0, 0, 0.5)
    T = unit(sub(t1, t0)) if t1 and t0 else [0, 0, 0]
    n = len(pts)
    if n >= 3:
        votes = [0] * n
        for k in range(1, n):
            for j in range(k + 1, n):
                if dot(N, cross(sub(pts[k], pts[0]), sub(pts[j], pts[0]))) <= 0: votes[j] += 1
                else: votes[k] += 1
        rest = sorted(range(1, n), key=lambda i: votes[i])   # stable
        pts = [pts[0]] + [pts[i] for i in rest]
    return pts, T

def fold(plane, nB, P):
    nA = unit(plane[:3]); nB = unit(nB)
    c = dot(nA, nB)
    if c > 0.9999 or c < -0.9999: return list(P)
    K = cross(nB, nA); D = cross(nB, K)
    t = -(dot(P, nA) + plane[3]) / dot(D, nA)
    Q = add(P, scale(D, t))
    k = unit(K); th = math.acos(c); v = sub(P, Q)
    r = add(add(scale(v, math.cos(th)), scale(cross(k, v), math.sin(th))), scale(k, dot(k, v) * (1 - math.cos(th))))
    return add(Q, r)

def decal(s, centre, normal, up):
    eye = add(centre, scale(normal, 5 * s))
    return mul(look_at(eye, centre, up), ortho(2 * s, 2 * s, 1 * s, 10 * s))

rnd = random.Random(130)
cases = []   # name, M, tri, N
Mg = decal(1.0, [0, 0, 0], [0, 1, 0], [0, 0, 1])   # a 2 x 2 decal looking down at the ground
cases.append(("inside", Mg, [[-0.5, 0, -0.5], [0.5, 0, -0.2], [0, 0, 0.6]]))
cases.append(("outside", Mg, [[3, 0, 3], [4, 0, 3], [3, 0, 4]]))
cases.append(("covering", Mg, [[-10, 0, -10], [10, 0, -10], [0, 0, 20]]))
cases.append(("edge_on", Mg, [[-0.5, -0.5, 0], [0.5, 0.5, 0], [0, 0.2, 0]]))
cases.append(("through_corners", Mg, [[-1, 0, -1], [1, 0, 1], [1, 0, -1]]))
# Edges through two corners: each corner is met by an x and a y line.
cases.append(("diagonal_corners", Mg, [[-2, 0, -2], [2, 0, 2], [2, 0, -2]]))
cases.append(("on_x_one", Mg, [[1, 0, 0], [0, 0, 0.5], [0, 0, -0.5]]))
cases.append(("crossing", Mg, [[-3, 0, 0], [3, 0, 0.5], [0, 0, 3]]))
cases.append(("corner_cut", Mg, [[0.5, 0, 0.5], [3, 0, 0.5], [0.5, 0, 3]]))
# Depth dropped: the inverse is the identity, so the corners come back as
# clip-space points.
Ms = [[Mg[r][c] if c != 2 else 0.0 for c in range(4)] for r in range(4)]
cases.append(("singular", Ms, [[-10, 0, -10], [10, 0, -10], [0, 0, 20]]))
Mp = mul(look_at([0, 5, 0], [0, 0, 0], [0, 0, 1]), persp(math.radians(60), 1.0, 1, 10))
cases.append(("perspective", Mp, [[-8, 0, -8], [8, 0, -8], [0, 0, 8]]))
cases.append(("slope", Mg, [[-2, -1, -2], [2, 1, -2], [0, 0.5, 2]]))
for i in range(14):
    s = 10.0 ** rnd.uniform(-3, 3)
    c = [rnd.uniform(-2, 2) * s for _ in range(3)]
    n = unit([rnd.uniform(-1, 1), rnd.uniform(0.2, 1), rnd.uniform(-1, 1)])
    up = unit(cross(n, [0.3, 0.1, 1.0]))
    M = decal(s, c, n, up)
    tri = [[c[k] + rnd.uniform(-2.5, 2.5) * s for k in range(3)] for _ in range(3)]
    cases.append(("random%d" % i, M, tri))

folds = []   # plane A (n, d), normal B, P
folds.append(("right_angle", [0, 1, 0, 0], [1, 0, 0], [0, 2, 0]))
folds.append(("right_angle_offset", [0, 1, 0, -1], [0, 0, -1], [3, 4, 0]))
folds.append(("parallel", [0, 1, 0, 0], [0, 1, 0], [1, 2, 3]))
folds.append(("opposite", [0, 1, 0, 0], [0, -1, 0.00001], [1, 2, 3]))
folds.append(("near_parallel", [0, 1, 0, 0], [0.02, 1, 0], [5, 0.1, 1]))
folds.append(("unnormalised", [0, 3, 0, 0], [0, 0, 7], [1, 0, 2]))
for i in range(8):
    s = 10.0 ** rnd.uniform(-3, 3)
    nA = unit([rnd.uniform(-1, 1) for _ in range(3)]); nB = unit([rnd.uniform(-1, 1) for _ in range(3)])
    folds.append(("random%d" % i, nA + [rnd.uniform(-1, 1) * s], nB, [rnd.uniform(-1, 1) * s for _ in range(3)]))

def fl(v): return "%.9g" % v
with open(__file__.rsplit('/', 1)[0] + '/decal_golden.inc' if '/' in __file__ else 'decal_golden.inc', 'w') as f:
    f.write("// Written by golden_decal.py; do not edit.\n")
    f.write("static const DecalClipCase kDecalClipCases[] = {\n")
    for name, M, tri in cases:
        N = unit(cross(sub(tri[1], tri[0]), sub(tri[2], tri[0])))
        pts, T = clip(M, tri, N)
        m = ", ".join(fl(M[r][c]) for r in range(4) for c in range(4))
        t = ", ".join(fl(x) for v in tri for x in v)
        p = ", ".join(fl(x) for v in pts for x in v)
        f.write('    {"%s", {%s},\n     {%s}, {%s}, {%s}, %d, {%s}},\n' %
                (name, m, t, ", ".join(fl(x) for x in N), ", ".join(fl(x) for x in T), len(pts), p if p else "0"))
    f.write("};\n")
    f.write("static const DecalFoldCase kDecalFoldCases[] = {\n")
    for name, pa, nb, P in folds:
        r = fold(pa, nb, P)
        f.write('    {"%s", {%s}, {%s}, {%s}, {%s}},\n' % (name, ", ".join(fl(x) for x in pa), ", ".join(fl(x) for x in nb),
                                                       ", ".join(fl(x) for x in P), ", ".join(fl(x) for x in r)))
    f.write("};\n")
