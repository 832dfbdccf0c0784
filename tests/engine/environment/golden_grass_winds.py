#!/usr/bin/env python3
"""Independent reference for the grass winds' position queries, written from
their rules: the wind of a directional, point and line wind at a position,
and the point wind's direction. Random winds and positions across scales,
and the degenerate ones (attenuation 0, zero-length line, the point itself).

Prints GrassWindGolden.inc."""
import math, random

def clamp(v):
    return 0.0 if v < 0 else 1.0 if v > 1 else v

def sub(a, b): return [a[i] - b[i] for i in range(3)]
def dot(a, b): return sum(a[i] * b[i] for i in range(3))

def wave(A, w, n, t):
    s, c = math.sin(t), math.cos(t)
    return [A * w * (n[0] + w * w * (s - n[0])), A * w * (n[1] + w * w * (c - n[1])), A * w * (n[2] + w * w * (s - n[2]))]

def fade(r, att):
    if not att > 0:
        return 0.0
    return clamp(1 - r / att)

def direction_wind(w, p):
    t = dot(p, w['dir']) * w['f'] + w['e']
    return [w['A'] * math.sin(t), w['A'] * math.cos(t), w['A'] * math.sin(t)]

def point_wind(w, p):
    d = sub(p, w['point']); r = math.sqrt(dot(d, d))
    n = [x / r for x in d] if r > 0 else [0.0, 0.0, 0.0]
    return wave(w['A'], fade(r, w['att']), n, w['f'] * r + w['e'])

def point_dir(w, p):
    d = sub(p, w['point']); r = math.sqrt(dot(d, d))
    return d if r < 1.1920929e-7 else [x / r for x in d]

def line_wind(w, p):
    T, D = w['tail'], sub(w['head'], w['tail'])
    dd = dot(D, D)
    s = clamp(dot(D, sub(p, T)) / dd) if dd > 0 else 0.0
    d = sub(p, [T[i] + D[i] * s for i in range(3)]); r = math.sqrt(dot(d, d))
    a = w['tatt'] + (w['hatt'] - w['tatt']) * s
    return wave(w['A'], fade(r, a), d, w['f'] * r + w['e'])

rng = random.Random(20261220)
def vec(scale): return [rng.uniform(-scale, scale) for _ in range(3)]

rows = []   # kind, A, f, e, a0..a2 (dir or point or tail), b0..b2 (head), att (or tail att), hatt, p, out
def add(kind, w, p):
    if kind == 1:
        out = direction_wind(w, p); a, b, att, hatt = w['dir'], [0, 0, 0], 0, 0
    elif kind == 2:
        out = point_wind(w, p) + point_dir(w, p); a, b, att, hatt = w['point'], [0, 0, 0], w['att'], 0
    else:
        out = line_wind(w, p); a, b, att, hatt = w['tail'], w['head'], w['tatt'], w['hatt']
    out = out + [0.0] * (6 - len(out))
    rows.append((kind, w['A'], w['f'], w['e'], a, b, att, hatt, p, out))

add(1, dict(A=100.0, f=1.0, e=0.0, dir=[1.0, 0.0, 0.0]), [0.0, 0.0, 0.0])
add(1, dict(A=100.0, f=1.0, e=0.0, dir=[1.0, 0.0, 0.0]), [1.0, 0.0, 0.0])
add(2, dict(A=100.0, f=1.0, e=0.0, point=[0.0, 0.0, 0.0], att=100.0), [100.0, 0.0, 0.0])
add(2, dict(A=100.0, f=1.0, e=0.0, point=[0.0, 0.0, 0.0], att=100.0), [0.0, 50.0, 0.0])
add(2, dict(A=100.0, f=1.0, e=0.5, point=[1.0, 2.0, 3.0], att=0.0), [1.0, 2.0, 3.0])
add(2, dict(A=100.0, f=1.0, e=0.5, point=[1.0, 2.0, 3.0], att=10.0), [1.0, 2.0, 3.0])
add(3, dict(A=10.0, f=2.0, e=0.0, tail=[0.0, 0.0, 0.0], head=[10.0, 0.0, 0.0], tatt=5.0, hatt=20.0), [30.0, 4.0, 0.0])
add(3, dict(A=10.0, f=2.0, e=0.0, tail=[3.0, 3.0, 3.0], head=[3.0, 3.0, 3.0], tatt=5.0, hatt=20.0), [4.0, 3.0, 3.0])
add(3, dict(A=10.0, f=2.0, e=0.0, tail=[0.0, 0.0, 0.0], head=[10.0, 0.0, 0.0], tatt=0.0, hatt=0.0), [5.0, 1.0, 0.0])
for scale in (1e-3, 1.0, 1e3):
    for _ in range(6):
        kind = rng.choice([1, 2, 3])
        w = dict(A=rng.uniform(0.1, 200), f=rng.uniform(0.01, 3) / scale, e=rng.uniform(-6, 6), dir=vec(1),
                 point=vec(scale), att=rng.uniform(0.5, 3) * scale, tail=vec(scale), head=vec(scale),
                 tatt=rng.uniform(0.5, 3) * scale, hatt=rng.uniform(0.5, 3) * scale)
        c = w['point'] if kind == 2 else w['tail']
        add(kind, w, [c[i] + rng.uniform(-2, 2) * scale for i in range(3)])

print('// Written by golden_grass_winds.py; do not edit.')
print('struct GrassWindRow { int kind; float A, f, e, a[3], b[3], att, hatt, p[3], out[6]; };')
print('static const GrassWindRow kGrassWindRows[] = {')
def fl(v): return repr(float(v)) + 'f'
for k, A, f, e, a, b, att, hatt, p, out in rows:
    print('    {%d, %s, %s, %s, {%s}, {%s}, %s, %s, {%s}, {%s}},' % (k, fl(A), fl(f), fl(e), ', '.join(map(fl, a)),
          ', '.join(map(fl, b)), fl(att), fl(hatt), ', '.join(map(fl, p)), ', '.join(map(fl, out))))
print('};')
