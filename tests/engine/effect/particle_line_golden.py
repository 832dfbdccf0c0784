#!/usr/bin/env python3
"""Golden values for the line particles, written from the descriptions of
the point builders, the rope and arc rows, the tether step, the grid
normals and the line and ribbon vertex tables. Prints the .inc file."""
import math
import struct

f32 = lambda x: struct.unpack('<f', struct.pack('<f', x))[0]


def trunc(x):
    return int(x)  # toward zero


def sub(a, b): return [a[i] - b[i] for i in range(3)]
def add(a, b): return [a[i] + b[i] for i in range(3)]
def mul(a, k): return [a[i] * k for i in range(3)]
def dot(a, b): return sum(a[i] * b[i] for i in range(3))
def length(a): return math.sqrt(dot(a, a))
def cross(a, b): return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
def unit(a):
    l = length(a)
    return a if l < 1.1920929e-7 else mul(a, 1 / l)


# ---- subdivision: Lagrange through four points at 0, 1/3, 2/3, 1 ----
def lagrange(q, x):
    t = [0, 1 / 3, 2 / 3, 1]
    out = [0, 0, 0]
    for k in range(4):
        w = 1.0
        for j in range(4):
            if j != k:
                w *= (x - t[j]) / (t[k] - t[j])
        out = add(out, mul(q[k], w))
    return out


def subdivide(cp, s):
    c = len(cp)
    if c < 2 or s == 0:
        return [list(p) for p in cp]
    step = 1 / (s + 1)
    out = []
    for j in range(c - 1):
        a = sub(mul(cp[0], 2), cp[1]) if j == 0 else cp[j - 1]
        d = sub(mul(cp[j + 1], 2), cp[j]) if j + 2 == c else cp[j + 2]
        q = [a, cp[j], cp[j + 1], d]
        out.append(list(cp[j]))
        for i in range(1, s + 1):
            out.append(lagrange(q, 1 / 3 + i * step / 3))
    out.append(list(cp[c - 1]))
    return out


def visible_run(p, T):
    m = len(p) - 1
    col = lambda i: dot(sub(p[i + 1], p[i]), sub(p[i + 1], p[i])) <= T
    i = 0
    while i < m and col(i):
        i += 1
    if i == m:
        return (m, 0, False)
    j = i + 1
    while j < m and not col(j):
        j += 1
    return (i, j, True)


# ---- sine table, arcs, lines, ropes ----
def sine(k):
    return f32(math.sin(k * f32(2 * math.pi / 4096)))


def arc(P, Q, b, amount, n, profile, relative, c):
    a = amount * length(sub(Q, P)) if relative else amount * c
    M = add(mul(add(P, Q), 0.5), mul(b, a))
    PQ = sub(Q, P)

    def herm(p0, m0, p1, m1, s):
        s2, s3 = s * s, s * s * s
        return add(add(mul(p0, 2 * s3 - 3 * s2 + 1), mul(m0, s3 - 2 * s2 + s)), add(mul(p1, 3 * s2 - 2 * s3), mul(m1, s3 - s2)))
    out = [list(P)]
    for i in range(1, n - 1):
        u = i / (n - 1)
        if profile:
            out.append(add(add(P, mul(PQ, u)), mul(b, a * sine(int(round(u * 2048)) & 0xFFF))))
        elif u < 0.5:
            out.append(herm(P, sub(M, P), M, mul(PQ, 0.5), 2 * u))
        else:
            out.append(herm(M, mul(PQ, 0.5), Q, sub(Q, M), 2 * u - 1))
    out.append(list(Q))
    return out


def rope_point(pos, vel, i, m, F, k, d, g, s):
    vel[i] = add(vel[i], mul(F, k * d))
    e = sub(pos[m], pos[i])
    l = length(e)
    if l > g:
        vel[i] = add(vel[i], mul(e, (l - g) / l * s))
    pos[i] = add(pos[i], vel[i])
    e = sub(pos[m], pos[i])
    l = length(e)
    if l > 1e-8:
        r = (l - g) / l
        pos[i] = add(pos[i], mul(e, r))
        vel[i] = add(vel[i], mul(e, r * s))


def rope_steps(n, P, Q, L, FA, FB, k, h, s, pin, steps, c=1.0, d=1.0):
    # lay-out, then the steps
    TA, TB = mul(FA, k), mul(FB, k)
    pos = [None] * n
    vel = [None] * n
    if not (pin & 0x80):
        pos[0], vel[0] = P, [0, 0, 0]
        pos[n - 1], vel[n - 1] = add(P, mul(unit(TA), L * c)), TA
        T0 = T1 = TA
    elif not (pin & 0x40):
        pos[n - 1], vel[n - 1] = Q, [0, 0, 0]
        pos[0], vel[0] = add(Q, mul(unit(TB), L * c)), TB
        T0 = T1 = TB
    else:
        pos[0], pos[n - 1], vel[0], vel[n - 1] = P, Q, [0, 0, 0], [0, 0, 0]
        T0, T1 = TA, TB
    for i in range(1, n - 1):
        u = i / (n - 1)
        pos[i] = add(pos[0], mul(sub(pos[n - 1], pos[0]), u))
        vel[i] = add(T0, mul(sub(T1, T0), u))
    g = L * c / (n - 1)
    for _ in range(steps):
        vel = [mul(v, h) for v in vel]
        if not (pin & 0x80):
            pos[0] = P
            for i in range(1, n):
                rope_point(pos, vel, i, i - 1, FA, k, d, g, s)
        elif not (pin & 0x40):
            pos[n - 1] = Q
            for i in range(n - 2, -1, -1):
                rope_point(pos, vel, i, i + 1, FB, k, d, g, s)
        else:
            pos[0], pos[n - 1] = P, Q
            for i in range(n - 2, 0, -1):
                rope_point(pos, vel, i, i + 1, FB, k, d, g, s)
            if n > 2:
                for i in range(1, n - 1):
                    rope_point(pos, vel, i, i - 1, FA, k, d, g, s)
    return pos


# ---- tether step ----
def tether(H, P, T, n, state, snap):
    H = [list(P)] + [list(h) for h in H[:n - 1]]
    if state == 2:
        return [sub(h, P) for h in H], H, 2
    out = [[0, 0, 0]]
    for i in range(1, n - 1):
        w = (i / (n - 1)) ** 2
        out.append(sub(add(H[i], mul(sub(T, H[i]), w)), P))
    if n > 1:
        out.append(sub(T, P))
    if state == 1 and snap < length(sub(T, P)):
        for i in range(n - 1, 0, -1):
            H[i] = add(out[i], P)
        state = 2
    return out, H, state


# ---- grid normals ----
def grid_normals(g, R, C):
    N = [[0, 0, 0] for _ in range(R * C)]
    at = lambda r, c: g[r * C + c]
    for r in range(R - 1):
        for c in range(C - 1):
            a, b, d, e = at(r, c), at(r, c + 1), at(r + 1, c), at(r + 1, c + 1)
            f1 = unit(cross(sub(b, d), sub(d, a)))
            f2 = unit(cross(sub(d, b), sub(b, e)))
            both = unit(add(f1, f2))
            N[r * C + c] = add(N[r * C + c], f1)
            N[(r + 1) * C + c + 1] = add(N[(r + 1) * C + c + 1], f2)
            N[r * C + c + 1] = add(N[r * C + c + 1], both)
            N[(r + 1) * C + c] = add(N[(r + 1) * C + c], both)
    return [unit(v) for v in N]


# ---- vertex tables ----
def u16(x): return x & 0xFFFF
def dirbyte(c): return trunc(127.5 * (c + 1)) & 0xFF


def ribbon_dirs(p):
    n = len(p)
    out = []
    for i in range(n):
        a = 0 if i == 0 else i - 1
        b = n - 1 if i == n - 1 else i + 1
        d = sub(p[b], p[a])
        l = length(d)
        if l >= 1.1920929e-7:
            d = mul(d, 1 / l)
        out.append([dirbyte(x) for x in d])
    return out


def f32bits(x): return struct.unpack('<I', struct.pack('<f', x))[0]


def line_vertex(p, colour, word, value, tag, uv=None):
    """Eight words of a kind-1 vertex; None for bytes not written."""
    w = [f32bits(p[0]), f32bits(p[1]), f32bits(p[2]), colour]
    w.append(None if uv is None else u16(trunc(uv[0] * 4096)) | u16(trunc(uv[1] * 4096)) << 16)
    w.append(u16(word) | u16(value - 32768) << 16)
    w.append(None)
    w.append(('tag', tag))
    return w


def ribbon_pair(p, colour, word, value, tag, half, d, uva, uvb):
    out = []
    for side, uv in ((0, uva), (1, uvb)):
        w = [f32bits(p[0]), f32bits(p[1]), f32bits(p[2]), colour]
        w.append(u16(uv[0]) | u16(uv[1]) << 16)
        w.append(u16(word) | u16(value - 32768) << 16)
        w.append(('low16', u16(trunc(half * (16 if side else -16)))))
        w.append(('dirtag', d[0] | d[1] << 8 | d[2] << 16 | tag << 24))
        out.append(w)
    return out


def textured_ribbon(pts, colour, word, value, tag, half, cell, state):
    n = len(pts)
    U, V, W, Hh = cell
    left, right, top, bottom = U, U + W, V, V + Hh
    if state & (1 << 26):
        left, right = U + W - 1, U - 1
    if state & (1 << 27):
        top, bottom = V + Hh - 1, V - 1
    dn = f32(1.0 / (n - 1))
    if not state & (1 << 28):
        a, b = [left, top], [right, top]
        da = db = [0, f32((bottom - top) * dn)]
    else:
        a, b = [right - 1, top], [right, bottom]
        da, db = [f32((left - (right - 1)) * dn), 0], [f32((left + 1 - right) * dn), 0]
    a = [f32(x) for x in a]
    b = [f32(x) for x in b]
    dirs = ribbon_dirs(pts)
    out = []
    for i in range(n):
        out += ribbon_pair(pts[i], colour, word, value, tag, half, dirs[i], [trunc(a[0]), trunc(a[1])], [trunc(b[0]), trunc(b[1])])
        a = [f32(a[0] + da[0]), f32(a[1] + da[1])]
        b = [f32(b[0] + db[0]), f32(b[1] + db[1])]
    return out


def distance_ribbon(pts, colour, word, value, tag, half, aspect, state):
    n = len(pts)
    q = f32(f32(aspect / 256) / half)
    u = [0.0]
    for i in range(n - 1):
        u.append(f32(min(f32(u[-1] + f32(length(sub(pts[i + 1], pts[i]))) * q), 255.0)))
    dirs = ribbon_dirs(pts)
    out = []
    for i in range(n):
        along = u[n - 1 - i] if state & (1 << 27) else u[i]
        uu = trunc(256 * along) - 32767
        across = [trunc(256 * 1.0) - 32767, -32767]
        if state & (1 << 26):
            across.reverse()
        if state & (1 << 28):
            uva, uvb = [across[1], uu], [across[0], uu]
        else:
            uva, uvb = [uu, across[0]], [uu, across[1]]
        out += ribbon_pair(pts[i], colour, word, value, tag, half, dirs[i], uva, uvb)
    return out


def fmt(x):
    return '%.9g' % x + ('' if 'e' in ('%.9g' % x) or '.' in ('%.9g' % x) else '.0') + 'f'


def vec(v): return '{' + ', '.join(fmt(x) for x in v) + '}'


def words(vs):
    out = []
    for w in vs:
        for x in w:
            if x is None:
                out.append('{0, 0}')
            elif isinstance(x, tuple):
                out.append('{%d, 0x%X}' % ({'tag': 3, 'low16': 1, 'dirtag': 2}[x[0]], x[1]))
            else:
                out.append('{4, 0x%X}' % x)
    return '{' + ', '.join(out) + '}'


def main():
    print('// Generated by particle_line_golden.py; do not edit.')
    # subdivision
    sets = [
        ('curve', [[0, 0, 0], [1, 2, 0], [3, 2, 1], [4, 0, 1], [6, -1, 2]], 2),
        ('straight', [[0, 0, 0], [1, 1, 1], [2, 2, 2], [3, 3, 3]], 3),
        ('two points', [[0, 0, 0], [3, 0, 6]], 2),
        ('three points', [[0, 0, 0], [1, 1, 0], [2, 0, 0]], 1),
        ('small', [[x * 1e-3 for x in p] for p in [[0, 0, 0], [1, 2, 0], [3, 2, 1], [4, 0, 1]]], 1),
        ('large', [[x * 1e3 for x in p] for p in [[0, 0, 0], [1, 2, 0], [3, 2, 1], [4, 0, 1], [2, 5, 3]]], 3),
    ]
    print('struct SubdivGolden { const char* name; uint32_t c, s; float cp[5][3]; uint32_t n; float out[32][3]; };')
    print('constexpr SubdivGolden kSubdivGolden[] = {')
    for name, cp, s in sets:
        cpf = [[f32(x) for x in p] for p in cp]
        out = subdivide(cpf, s)
        print('    {"%s", %d, %d, {%s}, %d, {%s}},' % (name, len(cp), s, ', '.join(vec(p) for p in cpf), len(out),
                                                   ', '.join(vec(p) for p in out)))
    print('};')
    # visible runs
    runs = [
        ('all collapsed', [[0, 0, 0], [0.1, 0, 0], [0.1, 0.1, 0], [0.2, 0.1, 0]], 1.0),
        ('one long head', [[0, 0, 0], [2, 0, 0], [2, 0.1, 0], [2.1, 0.1, 0]], 1.0),
        ('collapsed tail', [[0, 0, 0], [0.1, 0, 0], [2, 0, 0], [4, 0, 0], [4, 0, 0.1]], 1.0),
        ('all long', [[0, 0, 0], [2, 0, 0], [4, 0, 0]], 1.0),
        ('scaled threshold', [[0, 0, 0], [0.5, 0, 0], [1.0, 0, 0]], 0.1),
    ]
    print('struct RunGolden { const char* name; uint32_t n; float p[5][3]; float T; uint32_t first, last; bool ok; };')
    print('constexpr RunGolden kRunGolden[] = {')
    for name, p, T in runs:
        i, j, ok = visible_run(p, T)
        print('    {"%s", %d, {%s}, %s, %d, %d, %s},' % (name, len(p), ', '.join(vec(x) for x in p), fmt(T), i, j,
                                                     'true' if ok else 'false'))
    print('};')
    # arcs
    arcs = [
        ('sine', [0, 0, 0], [4, 0, 0], [0, 1, 0], 0.5, 5, 1, 0, 2.0),
        ('sine amount 0', [1, 2, 3], [5, -2, 3], [0, 0, 1], 0.0, 6, 1, 0, 1.0),
        ('sine relative', [0, 0, 0], [0, 0, 8], [1, 0, 0], 0.25, 7, 1, 1, 3.0),
        ('hermite', [0, 0, 0], [6, 0, 0], [0, 1, 0], 1.0, 7, 0, 0, 1.0),
        ('hermite small', [0, 0, 0], [6e-3, 0, 0], [0, 1, 0], 1e-3, 5, 0, 0, 1.0),
        ('sine large', [0, 0, 0], [3e3, 4e3, 0], [0, 0, 1], 0.1, 9, 1, 1, 1.0),
    ]
    print('struct ArcGolden { const char* name; float P[3], Q[3], b[3]; float amount; uint32_t n, profile; bool relative; float c; float out[9][3]; };')
    print('constexpr ArcGolden kArcGolden[] = {')
    for name, P, Q, b, amount, n, profile, rel, c in arcs:
        out = arc(P, Q, b, amount, n, profile, rel, c)
        print('    {"%s", %s, %s, %s, %s, %d, %d, %s, %s, {%s}},' % (name, vec(P), vec(Q), vec(b), fmt(amount), n, profile,
                                                              'true' if rel else 'false', fmt(c), ', '.join(vec(p) for p in out)))
    print('};')
    # ropes
    ropes = [
        ('both pinned two points', 2, [0, 0, 0], [2, 0, 0], 3.0, [0, -1, 0], [0, -1, 0], 1.0, 0.9, 0.5, 0xC0, 5),
        ('both pinned sags', 5, [0, 0, 0], [4, 0, 0], 4.4, [0, -1, 0], [0, -1, 0], 0.2, 0.8, 0.5, 0xC0, 30),
        ('from the particle', 4, [0, 0, 0], [9, 9, 9], 3.0, [0, -1, 0], [1, 0, 0], 0.1, 0.5, 0.5, 0x00, 3),
        ('from the anchor', 4, [9, 9, 9], [1, 2, 3], 1.5, [1, 0, 0], [0, 0, -1], 0.3, 0.7, 0.2, 0x80, 4),
    ]
    print('struct RopeGolden { const char* name; uint32_t n; float P[3], Q[3]; float length; float FA[3], FB[3]; float k, h, s; uint16_t pin, steps; float out[5][3]; };')
    print('constexpr RopeGolden kRopeGolden[] = {')
    for name, n, P, Q, L, FA, FB, k, h, s, pin, steps in ropes:
        out = rope_steps(n, P, Q, L, FA, FB, k, h, s, pin, steps)
        print('    {"%s", %d, %s, %s, %s, %s, %s, %s, %s, %s, 0x%X, %d, {%s}},' % (
            name, n, vec(P), vec(Q), fmt(L), vec(FA), vec(FB), fmt(k), fmt(h), fmt(s), pin, steps,
            ', '.join(vec(p) for p in out)))
    print('};')
    # tether
    tethers = [
        ('bends toward the emitter', 4, [[1, 1, 0], [1, 0.5, 0], [0.5, 0, 0], [0, 0, 0]], [1.5, 1.5, 0], [0, 0, 0], 1, 10.0),
        ('snaps past its distance', 4, [[1, 1, 0], [1, 0.5, 0], [0.5, 0, 0], [0, 0, 0]], [3, 3, 0], [0, 0, 0], 1, 2.0),
        ('never snaps at 0', 3, [[1, 0, 0], [0.5, 0, 0], [0, 0, 0]], [30, 0, 0], [0, 0, 0], 0, 0.0),
        ('two points', 2, [[1, 0, 0], [0, 0, 0]], [2, 0, 0], [0, 0, 1], 1, 100.0),
    ]
    print('struct TetherGolden { const char* name; uint32_t n; float H[4][3]; float P[3], T[3]; uint8_t state; float snap; float out[4][3]; float H2[4][3]; uint8_t state2; };')
    print('constexpr TetherGolden kTetherGolden[] = {')
    for name, n, H, P, T, st, snap in tethers:
        out, H2, st2 = tether(H, P, T, n, st, snap)
        print('    {"%s", %d, {%s}, %s, %s, %d, %s, {%s}, {%s}, %d},' % (name, n, ', '.join(vec(h) for h in H), vec(P), vec(T),
                                                                  st, fmt(snap), ', '.join(vec(p) for p in out),
                                                                  ', '.join(vec(p) for p in H2), st2))
    print('};')
    # grid normals
    R, C = 3, 4
    g = [[c * 1.0, r * 1.0, 0.3 * math.sin(c + 2 * r) + 0.1 * r * c] for r in range(R) for c in range(C)]
    gf = [[f32(x) for x in p] for p in g]
    N = grid_normals(gf, R, C)
    print('constexpr float kGridPoints[%d][3] = {%s};' % (R * C, ', '.join(vec(p) for p in gf)))
    print('constexpr float kGridNormals[%d][3] = {%s};' % (R * C, ', '.join(vec(p) for p in N)))
    # draws: kind-1 colour and textured lines, textured and distance ribbons
    pts = [[1.0, 2.0, -3.0], [2.0, 2.0, -3.0], [2.0, 4.0, -3.5]]
    pts = [[f32(x) for x in p] for p in pts]
    print('constexpr float kDrawPoints[3][3] = {%s};' % ', '.join(vec(p) for p in pts))
    colour, word, value, tag = 0x80C04020, 0x1234, 200, 0x5A
    print('constexpr uint32_t kDrawColour = 0x%X, kDrawWord = 0x%X, kDrawValue = %d, kDrawTag = 0x%X;' % (colour, word, value, tag))
    print('// Each vertex word as (how, value): 4 whole word, 3 top byte, 2 bytes 28-31, 1 low half, 0 not written.')
    print('struct DrawGolden { const char* name; uint32_t drawType, state, vertices, indices, kind; uint32_t words[6 * 8][2]; };')
    print('constexpr DrawGolden kDrawGolden[] = {')
    cv = [line_vertex(p, colour, word, value, tag) for p in pts]
    print('    {"colour line", 4, 0, 3, 5, 1, %s},' % words(cv))
    # textured line without pattern: whole texture (64 x 32), u = left, v top to bottom
    uvs = [[0.0, 0.0], [0.0, 0.5], [0.0, 1.0]]
    tv = [line_vertex(p, colour, word, value, tag, uv) for p, uv in zip(pts, uvs)]
    print('    {"textured line", 3, 0, 3, 5, 1, %s},' % words(tv))
    cell = (16, 8, 32, 16)
    for name, state in (('textured ribbon', 0), ('textured ribbon mirror u', 1 << 26), ('textured ribbon turned', 1 << 28)):
        rv = textured_ribbon(pts, colour, word, value, tag, 1.5, cell, state)
        print('    {"%s", 1, 0x%X, 6, 8, 2, %s},' % (name, state, words(rv)))
    for name, state in (('distance ribbon', 0), ('distance ribbon swapped', 1 << 26), ('distance ribbon reversed', 1 << 27),
                        ('distance ribbon turned', 1 << 28)):
        rv = distance_ribbon(pts, colour, word, value, tag, 1.5, 192, state)
        print('    {"%s", 12, 0x%X, 6, 8, 2, %s},' % (name, state, words(rv)))
    print('};')


main()
