#!/usr/bin/env python3
"""Golden values of the grass resource: a setting's blade tables from its
shape and chain settings, and the cluster tree of a few box sets. Written
from the description of the algorithms; prints GrassGolden.inc."""
import math
import random

EPS = 1.1920929e-07
TRI = [(1, 0, 3), (0, 2, 3), (4, 3, 2), (3, 4, 5), (5, 4, 7), (4, 6, 7)]


def length(v):
    return math.sqrt(sum(c * c for c in v))


def normalised(v):
    n = length(v)
    return list(v) if n < EPS else [c / n for c in v]


def curve(keys_t, keys_v, x):
    # The default ramp (0, 1, 1, ...) over (0, 1, 1, ...): linear from 0 to 1
    # on [0, 1]; a hermite between the first two keys with zero tangents is
    # not what the ramp means, so only the linear ramp is used here.
    x = min(max(x, 0.0), 1.0)
    return x


def rebuild(scale, aspect, chains):
    L = max(scale, 0.01)
    W = max(aspect * scale * 0.6666667, 0.01)
    out = []
    for (d, power, theta) in chains:
        F = [d[0] * power, d[1] * power, d[2] * power]
        st, ct = math.sin(theta), math.cos(theta)
        G = [F[0] * ct + F[2] * st, F[1], -F[0] * st + F[2] * ct]
        s, c = math.sin(theta / 2), math.cos(theta / 2)
        P = [L, 0.0, 0.0, 0.0]
        Q = [-L, 0.0, 0.0, 0.0]
        A = [0.0] * 4
        B = [0.0] * 4
        v = [None] * 8
        sides = [None] * 8
        for r in range(4):
            a = [P[i] + A[i] for i in range(4)]
            b = [Q[i] + B[i] for i in range(4)]
            for _ in range(4):
                if r > 0:
                    la, lb = v[2 * r - 2], v[2 * r - 1]
                    da = normalised([a[i] - la[i] for i in range(4)])
                    db = normalised([b[i] - lb[i] for i in range(4)])
                    a = [la[i] + da[i] * W for i in range(4)]
                    b = [lb[i] + db[i] * W for i in range(4)]
                m = [(a[i] + b[i]) / 2 for i in range(4)]
                da = normalised([a[i] - m[i] for i in range(4)])
                db = normalised([b[i] - m[i] for i in range(4)])
                a = [m[i] + da[i] * L for i in range(4)]
                b = [m[i] + db[i] * L for i in range(4)]
            F[1] -= 4.9
            G[1] -= 4.9
            kA = 1.0 / math.sqrt(F[0] ** 2 + F[1] ** 2 + F[2] ** 2 + 1)
            A = [A[0] + F[0] * kA * W, A[1] + F[1] * kA * W, A[2] + F[2] * kA * W, A[3] + kA * W]
            lg = length(G)
            if lg >= EPS:
                B = [B[0] + G[0] / lg * W, B[1] + G[1] / lg * W, B[2] + G[2] / lg * W, B[3]]
            qx, qy, qz, qw = kA * F[0] * s, kA * F[1] * s, kA * F[2] * s, c
            m00 = 1 - 2 * (qy * qy + qz * qz); m01 = 2 * (qx * qy + qw * qz); m02 = 2 * (qx * qz - qw * qy)
            m10 = 2 * (qx * qy - qw * qz); m11 = 1 - 2 * (qx * qx + qz * qz); m12 = 2 * (qy * qz + qw * qx)
            m20 = 2 * (qx * qz + qw * qy); m21 = 2 * (qy * qz - qw * qx); m22 = 1 - 2 * (qx * qx + qy * qy)

            def turn(p):
                x, y, z = p[0], p[1], p[2]
                return [x * m00 + y * m10 + z * m20, x * m01 + y * m11 + z * m21, x * m02 + y * m12 + z * m22, 0.0]
            P, Q = turn(P), turn(Q)
            a[3] = b[3] = 0.0
            v[2 * r], v[2 * r + 1] = a, b
            sd = normalised([b[0] - a[0], b[1] - a[1], b[2] - a[2], 0.0])
            sides[2 * r] = sides[2 * r + 1] = sd
        for r in range(4):
            w = curve(None, None, r * 0.33333334)
            v[2 * r][3] = v[2 * r + 1][3] = w
        n = [[0.0] * 4 for _ in range(8)]
        for (ia, ib, ic) in TRI:
            pa, pb, pc = v[ia][:3], v[ib][:3], v[ic][:3]
            e1 = [pb[i] - pa[i] for i in range(3)]
            e2 = [pc[i] - pa[i] for i in range(3)]
            cr = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0], 0.0]
            f = normalised(cr)
            for k in (ia, ib, ic):
                n[k] = [n[k][i] + f[i] for i in range(4)]
        normals = [normalised([q[0], q[1], q[2], 0.0]) for q in n]
        out.append((v, normals, sides))
    return out


def fmt(x):
    return repr(float(x)) + 'f' if math.isfinite(x) else '0.0f'


def rebuild_cases():
    default = ((0.32, 0.95, 0.08), 24.0, 0.1)
    cases = [(100.0, 1.0, [default, default])]
    rnd = random.Random(111)
    for scale in (1e-3, 0.5, 30.0, 1e3):
        chains = []
        for _ in range(2):
            d = (rnd.uniform(-1, 1), rnd.uniform(0, 1), rnd.uniform(-1, 1))
            chains.append((d, rnd.uniform(0.5, 40.0), rnd.uniform(-1.5, 1.5)))
        cases.append((scale, rnd.uniform(0.2, 3.0), chains))
    # Zero power, and a zero scale (both lengths raised to 0.01).
    cases.append((50.0, 1.5, [((0.0, 1.0, 0.0), 0.0, 0.3), ((0.5, 0.5, 0.0), 0.0, 0.0)]))
    cases.append((0.0, 1.0, [default, ((0.0, 0.0, 0.0), 10.0, 0.2)]))
    return cases


# ---- cluster tree ----

def centre2(b, axis):
    mn, mx = b
    i = {0: 0, 1: 2, 2: 1}[axis]
    return mn[i] + mx[i]


def partition(items, axis):
    count = len(items)
    lo, hi = 1e9, -1e9
    for b in items:
        c = centre2(b[1], axis)
        lo, hi = min(lo, c), max(hi, c)
    g, f = (lo + hi) / 2, (hi - lo) / 2
    k = 0
    for _ in range(16):
        k = sum(1 for b in items if centre2(b[1], axis) < g)
        g = g - f if k > count - k else g + f
        f /= 2
    j = k
    for i in range(k):
        if centre2(items[i][1], axis) < g:
            continue
        while j < count and not centre2(items[j][1], axis) < g:
            j += 1
        if j >= count:
            break
        items[i], items[j] = items[j], items[i]
        j += 1
    return (count + 1) // 2 if k in (0, count) else k


def build(items, axis, excluded):
    """Returns a nested description: leaf id, or (first, second)."""
    if len(items) == 1:
        return items[0][0]
    split = (len(items) + 1) // 2
    if len(items) > 2:
        split = partition(items, axis)
    nxt = (axis + 1) % 3
    if nxt == excluded:
        nxt = (axis + 2) % 3
    first = build(items[:split], nxt, excluded)
    second = build(items[split:], nxt, excluded) if len(items) > split else None
    return (first, second)


def build_root(items, excluded=128):
    if len(items) == 1:
        return items[0][0]
    split = (len(items) + 1) // 2 if len(items) < 3 else partition(items, 0)
    axis = 2 if excluded == 1 else 1
    first = build(items[:split], axis, excluded)
    second = build(items[split:], axis, excluded) if len(items) > split else None
    return (first, second)


def flat(t):
    # Leaves in walk order with their depths, "first" child before "second".
    if isinstance(t, int):
        return [t]
    out = flat(t[0])
    if t[1] is not None:
        out += flat(t[1])
    return out


def shape(t):
    if isinstance(t, int):
        return str(t)
    return '(' + shape(t[0]) + ' ' + (shape(t[1]) if t[1] is not None else '-') + ')'


def tree_cases():
    rnd = random.Random(7)
    sets = []
    sets.append([((0, 0, 0), (10, 2, 10))])
    sets.append([((0, 0, 0), (10, 2, 10)), ((50, 0, 0), (60, 2, 10))])
    sets.append([((5, 0, 5), (15, 2, 15))] * 5)
    sets.append([((x * 10, 0, z * 10), (x * 10 + 10, 5, z * 10 + 10)) for x in range(3) for z in range(3)])
    sets.append([((rnd.uniform(-1e3, 1e3), 0, rnd.uniform(-1e3, 1e3)),) for _ in range(11)])
    out = []
    for s in sets:
        boxes = []
        for b in s:
            if len(b) == 1:
                mn = b[0]
                ext = rnd.uniform(1e-3, 50)
                boxes.append((mn, (mn[0] + ext, mn[1] + 1, mn[2] + ext)))
            else:
                boxes.append(b)
        items = list(enumerate(boxes))
        t = build_root(items)
        out.append((boxes, shape(t)))
    return out


def main():
    print('// Generated by golden_grass.py: do not edit.')
    print('struct GrassRebuildCase { float scale, aspect; float chain[2][5]; float pos[16][4], nrm[16][4], side[16][4]; };')
    print('const GrassRebuildCase kGrassRebuild[] = {')
    for scale, aspect, chains in rebuild_cases():
        res = rebuild(scale, aspect, chains)
        ch = ', '.join('{' + ', '.join(fmt(x) for x in (c[0][0], c[0][1], c[0][2], c[1], c[2])) + '}' for c in chains)
        tabs = []
        for t in range(3):
            rows = []
            for k in range(2):
                for i in range(8):
                    rows.append('{' + ', '.join(fmt(x) for x in res[k][t][i]) + '}')
            tabs.append('{' + ', '.join(rows) + '}')
        print('    {%s, %s, {%s}, %s},' % (fmt(scale), fmt(aspect), ch, ', '.join(tabs)))
    print('};')
    print('struct GrassTreeCase { int count; float box[11][6]; const char* shape; };')
    print('const GrassTreeCase kGrassTree[] = {')
    for boxes, sh in tree_cases():
        bs = ', '.join('{' + ', '.join(fmt(x) for x in (b[0][0], b[0][1], b[0][2], b[1][0], b[1][1], b[1][2])) + '}' for b in boxes)
        print('    {%d, {%s}, "%s"},' % (len(boxes), bs, sh))
    print('};')


if __name__ == '__main__':
    main()
