#!/usr/bin/env python3
# Expected values of the effect curve evaluators, worked out here on their
# own from the rules of the curve record: the segment search, the per-key
# random variation and the four interpolation kinds. Writes
# effect_curve_golden.inc beside this script:
#   python3 effect_curve_golden.py > effect_curve_golden.inc
import math
import struct

INT, FLOAT, COLOR, WEIGHT, VEC2, VEC3, ANGLE = range(7)
KEY_SIZE = {INT: 8, FLOAT: 12, COLOR: 12, WEIGHT: 12, VEC2: 20, VEC3: 28, ANGLE: 28}
ANGLE_UNIT = 0.0015339808


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def segment(times, loop, t):
    n = len(times)
    if n < 2:
        return 2, 0, 0.0
    t0, tn = times[0], times[-1]
    if loop:
        if t == t0 or t == tn:
            return 2, 0, 0.0
        span = (tn - t0) & 0xFFFFFFFF
        if span == 0:
            # first and last key at one time: the modulo would be by zero
            return 2, 0, 0.0
        if t < t0:
            t = (tn - ((t0 - t) % span)) & 0xFFFFFFFF
        elif t > tn:
            t = (t0 + ((t - tn) % span)) & 0xFFFFFFFF
    else:
        if t <= t0:
            return 2, 0, 0.0
        if t >= tn:
            return 3, n - 1, 0.0
    k = 1
    while k < n:
        if t == times[k]:
            return 1, k, 0.0
        if t < times[k]:
            break
        k += 1
    i = k - 1
    return 0, i, f32(f32(t - times[i]) / f32(times[k] - times[i]))


def lagrange(p, u):
    xs = [0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0]
    total = 0.0
    for a in range(4):
        w = 1.0
        for b in range(4):
            if a != b:
                w *= (u - xs[b]) / (xs[a] - xs[b])
        total += w * p[a]
    return total


def interpolate(values, n, loop, kind, i, x):
    # values: per key a list of components
    if loop:
        j = 0 if i >= n - 2 else i + 1
        l = j + 1 if j < n - 2 else 0
    else:
        j, l = i + 1, i + 2
    vi, vj = values[i], values[j]
    if kind == 3:
        return vi
    if kind == 1 and l < n:
        vl = values[l]
        out = []
        for c in range(len(vi)):
            p0, p1 = vi[c], vj[c]
            m0, m1 = p1 - p0, vl[c] - p1
            out.append(p0 + (2 * p0 - 2 * p1 + m0 + m1) * x ** 3 + (3 * p1 - 3 * p0 - 2 * m0 - m1) * x ** 2 + m0 * x)
        return out
    if kind == 2 and ((not loop and n >= 4) or (loop and n >= 3)):
        if not loop:
            if i == 0:
                ks, o = [0, 1, 2, 3], 0.0
            elif i == n - 2:
                ks, o = [i - 2, i - 1, i, i + 1], 2.0 / 3.0
            else:
                ks, o = [i - 1, i, i + 1, i + 2], 1.0 / 3.0
        else:
            o = 1.0 / 3.0
            if i == 0:
                ks = [n - 2, 0, 1, 2]
            elif i == n - 2:
                ks = [i - 1, i, 0, 1]
            elif i == n - 3:
                ks = [i - 1, i, i + 1, 0]
            else:
                ks = [i - 1, i, i + 1, i + 2]
        u = x / 3.0 + o
        return [lagrange([values[k][c] for k in ks], u) for c in range(len(vi))]
    # linear (also a Hermite segment without an after-next key, and a
    # four-key curve with too few keys)
    return [(1 - x) * vi[c] + x * vj[c] for c in range(len(vi))]


def trunc(v):
    return int(math.trunc(v))


def bytes_of(v):
    return [(v >> (8 * k)) & 0xFF for k in range(4)]


def blend(a, b, w):
    out = 0
    for k in range(4):
        ca, cb = (a >> (8 * k)) & 0xFF, (b >> (8 * k)) & 0xFF
        out |= ((ca + ((cb - ca) * w) // 256) & 0xFF) << (8 * k)
    return out


def evaluate(ev, keys, loop, kind, t, r):
    """keys: list of (time, payload); r: random inputs. Returns (values, code)."""
    n = len(keys)
    times = [k[0] for k in keys]
    code, i, x = segment(times, loop, t)
    if kind > 3:
        default = {INT: [0], FLOAT: [0.0], COLOR: [0x00FFFFFF], WEIGHT: [0x00FFFFFF],
                   VEC2: [0.0, 0.0], VEC3: [0.0, 0.0, 0.0], ANGLE: [0.0, 0.0, 0.0]}[ev]
        return default, code
    if ev == INT:
        vals = [[base + (r[0] % (rng + 1)) if rng else base] for (_, (base, rng)) in keys]
    elif ev == FLOAT:
        vals = [[f32(base + f32(r[0] * rng))] for (_, (base, rng)) in keys]
    elif ev in (COLOR, WEIGHT):
        w = r[0] if ev == WEIGHT else trunc(256 * r[0])
        w = max(0, min(256, w))
        vals = [blend(a, b, w) for (_, (a, b)) in keys]
    elif ev in (VEC2, VEC3):
        vals = [[f32(pb + f32(r[c] * pr)) for c, (pb, pr) in enumerate(pairs)] for (_, pairs) in keys]
    else:
        def angle(base, rng, rv):
            return base + (rv % (rng + 1))  # range + 1 in 64 bits
        vals = [[angle(b, g, r[c]) for c, (b, g) in enumerate(pairs)] for (_, pairs) in keys]

    if ev in (COLOR, WEIGHT):
        if code != 0 or kind == 3:
            return [vals[i]], code
        if kind == 0:
            j = (0 if i >= n - 2 else i + 1) if loop else i + 1
            h = trunc(256 * x)
            return [blend(vals[i], vals[j], h)], code
        fl = [[float(c) for c in bytes_of(v)] for v in vals]
        res = interpolate(fl, n, loop, kind, i, x)
        out = 0
        for k in range(4):
            out |= max(0, min(255, trunc(res[k]))) << (8 * k)
        return [out], code

    if code != 0:
        v = vals[i]
    else:
        v = interpolate([[float(c) for c in vv] for vv in vals], n, loop, kind, i, x)
    if ev == INT:
        return [trunc(v[0])], code
    if ev == ANGLE:
        return [c * ANGLE_UNIT for c in v], code
    return list(v), code


def record(ev, keys, loop, kind, angles=False):
    header = (len(keys) & 0xFF) | (kind & 7) << 27 | (1 << 30 if loop else 0) | (1 << 8 if angles else 0)
    out = struct.pack('<I', header)
    for t, payload in keys:
        out += struct.pack('<I', t)
        if ev == INT:
            out += struct.pack('<HH', *payload)
        elif ev == FLOAT:
            out += struct.pack('<ff', *payload)
        elif ev in (COLOR, WEIGHT):
            out += struct.pack('<II', *payload)
        elif ev in (VEC2, VEC3):
            for b, g in payload:
                out += struct.pack('<ff', b, g)
        else:
            for b, g in payload:
                out += struct.pack('<iI', b, g)
    return out


cases = []


def case(what, ev, keys, loop, kind, t, r):
    values, code = evaluate(ev, keys, loop, kind, t, r)
    # Interpolated integers too near a whole number depend on float rounding.
    if ev == INT and code == 0 and kind in (1, 2):
        pass
    rec = record(ev, keys, loop, kind, ev == ANGLE)
    cases.append((what, ev, kind, loop, rec, t, r, values, code))


ints = [(0, (0, 0)), (20, (10, 0))]
for kind in (0, 1, 2, 3, 5):
    case('int two keys kind %d' % kind, INT, ints, False, kind, 10, [0])
case('int before the first key', INT, [(5, (3, 0)), (9, (7, 0))], False, 0, 1, [0])
case('int after the last key', INT, ints, False, 0, 99, [0])
case('int on a key', INT, [(0, (1, 0)), (10, (2, 0)), (20, (40, 0))], False, 0, 10, [0])
case('int one key with range', INT, [(7, (5, 3))], False, 0, 1000, [10])
case('int random range per key', INT, [(0, (0, 4)), (10, (100, 4))], False, 0, 5, [7])
case('int loop first key', INT, [(0, (1, 0)), (10, (2, 0)), (20, (3, 0))], True, 0, 0, [0])
case('int loop last key', INT, [(0, (1, 0)), (10, (2, 0)), (20, (3, 0))], True, 0, 20, [0])
case('int loop past the end', INT, [(0, (0, 0)), (10, (10, 0)), (20, (30, 0))], True, 0, 25, [0])
case('int loop one span on', INT, [(0, (0, 0)), (10, (10, 0)), (20, (30, 0))], True, 0, 30, [0])
case('int loop before the start', INT, [(10, (0, 0)), (20, (10, 0)), (30, (30, 0))], True, 0, 5, [0])
case('int loop span zero', INT, [(4, (9, 0)), (4, (11, 0))], True, 0, 100, [0])

floats = [(0, (0.0, 1.0)), (10, (4.0, 1.0)), (20, (2.0, 1.0)), (30, (8.0, 1.0)), (40, (1.0, 1.0))]
for kind in range(4):
    for t in (3, 15, 25, 33):
        case('float kind %d at %d' % (kind, t), FLOAT, floats, False, kind, t, [0.25])
        case('float loop kind %d at %d' % (kind, t), FLOAT, floats, True, kind, t, [0.25])
case('float kind 2 with three keys', FLOAT, floats[:3], False, 2, 12, [0.0])
case('float loop kind 2 with three keys', FLOAT, floats[:3], True, 2, 12, [0.0])
case('float kind 1 last segment', FLOAT, floats[:3], False, 1, 15, [0.0])
case('float one key', FLOAT, [(0, (2.0, 1.0))], False, 0, 77, [0.5])
case('float kind 6', FLOAT, floats, False, 6, 15, [0.0])

colours = [(0, (0x10204080, 0x302060A0)), (16, (0xF0E0C0FF, 0x10101010)), (32, (0x00000000, 0xFFFFFFFF)),
           (48, (0x80808080, 0x80808080))]
for kind in range(4):
    for t in (5, 20, 40):
        case('colour kind %d at %d' % (kind, t), COLOR, colours, False, kind, t, [0.5])
        case('colour loop kind %d at %d' % (kind, t), COLOR, colours, True, kind, t, [0.3])
case('colour kind 7', COLOR, colours, False, 7, 5, [0.5])
for w in (0, 64, 256, 300):
    case('colour weight %d' % w, WEIGHT, colours, False, 0, 8, [w])

v2 = [(0, ((1.0, 2.0), (-1.0, 0.5))), (10, ((5.0, 0.0), (3.0, 1.0))), (20, ((2.0, 1.0), (0.0, 0.0))),
      (30, ((9.0, 0.0), (4.0, 2.0)))]
for kind in range(4):
    case('vector2 kind %d' % kind, VEC2, v2, False, kind, 14, [0.5, 0.25])
    case('vector2 loop kind %d' % kind, VEC2, v2, True, kind, 26, [0.5, 0.25])
v3 = [(0, ((1.0, 0.0), (2.0, 0.0), (3.0, 0.0))), (8, ((4.0, 2.0), (1.0, 0.0), (0.0, 1.0))),
      (16, ((0.0, 0.0), (-4.0, 0.0), (2.0, 2.0))), (24, ((2.0, 0.0), (0.0, 0.0), (8.0, 0.0))),
      (32, ((5.0, 1.0), (5.0, 1.0), (5.0, 1.0)))]
for kind in range(4):
    for t in (4, 13, 30):
        case('vector3 kind %d at %d' % (kind, t), VEC3, v3, False, kind, t, [0.1, 0.2, 0.3])
        case('vector3 loop kind %d at %d' % (kind, t), VEC3, v3, True, kind, t, [0.1, 0.2, 0.3])
angles = [(0, ((0, 0), (-1024, 0), (2048, 0xFFFFFFFF))), (10, ((1024, 8), (1024, 0), (0, 0xFFFFFFFF))),
          (20, ((4096, 0), (0, 16), (-2048, 0)))]
for kind in range(4):
    case('angle kind %d' % kind, ANGLE, angles, False, kind, 5, [5, 0, 0xFFFFFFFE])
    case('angle loop kind %d' % kind, ANGLE, angles, True, kind, 15, [13, 21, 7])
case('angle full range on a key', ANGLE, angles, False, 0, 10, [0, 0, 0xFFFFFFFF])


def cfloat(v):
    if isinstance(v, int):
        return '%d.0' % v
    return repr(float(v))


print('// Generated by effect_curve_golden.py; do not edit.')
for what, ev, kind, loop, rec, t, r, values, code in cases:
    hexes = ', '.join('0x%02X' % b for b in rec)
    rs = ', '.join(cfloat(x) for x in (r + [0, 0, 0])[:3])
    vs = ', '.join(cfloat(x) for x in (values + [0, 0, 0])[:3])
    print('{"%s", %d, %u, {%s}, {%s}, {%s}, %d},' % (what, ev, t, hexes, rs, vs, code))
