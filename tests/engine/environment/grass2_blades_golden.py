#!/usr/bin/env python3
"""Golden blades of painted grass blocks, written from the blade generator's
description alone: the xorshift from its fixed seeds, triangles by area,
points on them, density and channel choice, cells, and the 64-byte instance
of each blade. Writes Grass2BladesGolden.inc beside itself.

Each block's cell slot ranges come from a bounds-only pass of the same
process (counts per cell and channel; starts laid out channel by channel,
cell by cell), then the write pass fills the instances."""
import math, os, random, struct

SEEDS = (123456789, 362436069, 521288629, 88675123)
EPS = 1.1920929e-7
FAR = 3.4028235e38
M32 = 0xFFFFFFFF

def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]

class Rng:
    def __init__(self): self.s = list(SEEDS)
    def next(self):
        x, y, z, w = self.s
        t = (x ^ (x << 15)) & M32
        w = (w ^ (w >> 21) ^ t ^ (t >> 4)) & M32
        self.s = [y, z, self.s[3], w]
        return w
    def unit(self): return self.next() * 2.0 ** -32

def byte(v):
    if not (v > 0.0): return 0
    return 255 if v >= 255.0 else int(v)

def lerp(v0, v1, v2, a, b): return v0 + a * (v1 - v0) + b * (v2 - v0)

def generate(case, cells, ranges, slots, bounds_only):
    rng = Rng()
    counts = [[0, 0, 0] for _ in range(25)]
    out = bytearray(slots * 64)
    boxes = [None] * 25
    n_inst = 0
    tris = case['tris']
    total = tris[-1]['cum'] if tris else 0.0
    cand = case['density'] * total * 0.0001
    cand = int(cand) if 0.0 <= cand <= 16777216.0 else 0
    lo, hi = case['minT'], case['maxT']
    for _ in range(cand):
        r = rng.unit() * total
        tri = next((t for t in tris if t['cum'] >= r), None)
        if tri is None: continue
        while True:
            a = rng.unit(); b = rng.unit()
            if not (a + b > 1.0): break
        V = tri['v']
        at = lambda key: lerp(V[0][key], V[1][key], V[2][key], a, b)
        p = [lerp(V[0]['pos'][k], V[1]['pos'][k], V[2]['pos'][k], a, b) for k in range(3)]
        d2 = 0.0
        for k in range(3):
            mn, mx = case['bmin'][k], case['bmax'][k]
            e = mn - p[k] if p[k] < mn else (p[k] - mx if p[k] > mx else 0.0)
            d2 += e * e
        if d2 > EPS: continue
        d = at('density') / 255.0
        keep = (d - lo) / (hi - lo) if hi != lo else (1.0 if d >= lo else -1.0)
        if rng.unit() > keep: continue
        c = [lerp(V[0]['w'][k], V[1]['w'][k], V[2]['w'][k], a, b) / 255.0 for k in range(3)]
        pick = rng.unit() * (c[0] + c[1] + c[2])
        ch, s = 0, 0.0
        while ch < 3:
            s += c[ch]
            if s > pick: break
            ch += 1
        if ch == 3: ch = 0
        if not (case['mask'] >> ch) & 1: continue
        cell = next((i for i in range(25) if all(cells[i][0][k] <= p[k] <= cells[i][1][k] for k in range(3))), None)
        if cell is None: continue
        if not bounds_only:
            if counts[cell][ch] >= ranges[cell][ch][1]: continue
            slot = ranges[cell][ch][0] + counts[cell][ch]
            if slot >= slots: continue
            mn, mx = cells[cell]
            blade = [0] * 8
            for k in range(3):
                ext = mx[k] - mn[k]
                if ext < EPS: ext = 1.0
                blade[k] = byte((p[k] - mn[k]) * 255.0 / ext)
            bright = at('bright') / 255.0 if tri['bmap'] == M32 else 0.299 + 0.587 + 0.114
            height = at('height') / 255.0 if tri['hmap'] == M32 else 1.0
            e1 = [V[1]['pos'][k] - V[0]['pos'][k] for k in range(3)]
            e2 = [V[2]['pos'][k] - V[0]['pos'][k] for k in range(3)]
            nx = e1[1] * e2[2] - e1[2] * e2[1]
            ny = e1[2] * e2[0] - e1[0] * e2[2]
            nz = e1[0] * e2[1] - e1[1] * e2[0]
            ln = math.sqrt(nx * nx + ny * ny + nz * nz)
            if ln >= EPS: nx /= ln; nz /= ln
            ang = 0.5 if abs(nx) < EPS and abs(nz) < EPS else math.atan2(nx, nz) * 0.15915494 + 0.5
            turn = math.trunc(ang * 255.0 + n_inst * case['axisBlend'] * 31.415926 + case['axisOffset'])
            blade[4] = int(turn) % 256
            blade[5] = byte(bright * 255.0)
            hb = byte(height * 255.0)
            blade[6] = byte((case['minS'] + c[ch] * (case['maxS'] - case['minS'])) * 255.0)
            flip = ((n_inst - 1) & 1) if n_inst else 0
            for k in range(8):
                v = list(blade)
                v[3] = (n_inst & 15) | (k << 4) | (flip << 7)
                v[7] = min(85 * (k // 2), hb)
                out[(slot * 8 + k) * 8:(slot * 8 + k) * 8 + 8] = bytes(v)
        counts[cell][ch] += 1
        n_inst += 1
    return counts, bytes(out[:n_inst * 64]), n_inst, cand

def vertex(rnd, pos):
    return {'pos': [f32(x) for x in pos], 'w': [rnd.randrange(256) for _ in range(3)],
            'density': rnd.randrange(256), 'bright': rnd.randrange(256), 'height': rnd.randrange(256),
            'u': f32(rnd.random()), 'v': f32(rnd.random())}

def area(v):
    e1 = [v[1]['pos'][k] - v[0]['pos'][k] for k in range(3)]
    e2 = [v[2]['pos'][k] - v[0]['pos'][k] for k in range(3)]
    n = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]]
    return 0.5 * math.sqrt(sum(x * x for x in n))

def finish(case, lo, hi):
    cum = 0.0
    for t in case['tris']:
        cum += area(t['v']); t['cum'] = cum
    case['bmin'] = [f32(x) for x in lo]; case['bmax'] = [f32(x) for x in hi]
    cells = []
    for row in range(5):
        for col in range(5):
            mn = [f32(lo[0] + (hi[0] - lo[0]) * col / 5), f32(lo[1]), f32(lo[2] + (hi[2] - lo[2]) * row / 5)]
            mx = [f32(lo[0] + (hi[0] - lo[0]) * (col + 1) / 5), f32(hi[1]), f32(lo[2] + (hi[2] - lo[2]) * (row + 1) / 5)]
            cells.append((mn, mx))
    counts, _, _, _ = generate(case, cells, None, 0, True)
    ranges, start = [[[0, 0] for _ in range(3)] for _ in range(25)], 0
    for ch in range(3):
        for i in range(25):
            ranges[i][ch] = [start, counts[i][ch]]; start += counts[i][ch]
    totals = [sum(counts[i][ch] for i in range(25)) for ch in range(3)]
    _, blades, n, cand = generate(case, cells, ranges, start, False)
    case.update(cells=cells, ranges=ranges, totals=totals, blades=blades, n=n, cand=cand)
    return case

def cases():
    out = []
    rnd = random.Random(0x67723221)
    # Two triangles of a flat square (a vertical normal), one naming a brightness map.
    q = [vertex(rnd, p) for p in ((0, 0, 0), (100, 0, 0), (100, 0, 100), (0, 0, 100))]
    for v in q: v['density'] = max(v['density'], 120)
    c = dict(name='two triangles', density=f32(40.0), minT=f32(0.1), maxT=f32(1.0), minS=f32(0.2), maxS=f32(1.0),
             axisBlend=f32(1.0), axisOffset=f32(0.0), mask=M32,
             tris=[dict(bmap=M32, hmap=M32, v=[q[0], q[1], q[2]]), dict(bmap=3, hmap=M32, v=[q[0], q[2], q[3]])])
    out.append(finish(c, (0, -1, 0), (100, 10, 100)))
    # Seeded painted blocks across scales: tilted triangles, masks, offsets.
    for k, (scale, mask, blend, offset, lo_t, hi_t) in enumerate(
            [(1e-3, M32, 1.0, 0.0, 0.1, 1.0), (1.0, 0b101, 0.5, -40.0, 0.2, 0.9),
             (1e3, M32, 2.0, 300.0, 0.5, 0.5), (30.0, 0b011, 0.0, 0.0, 0.0, 0.6)]):
        tris = []
        for _ in range(1 + rnd.randrange(5)):
            pts = [(rnd.random() * scale, rnd.random() * scale * 0.3, rnd.random() * scale) for _ in range(3)]
            tris.append(dict(bmap=M32 if rnd.random() < 0.7 else 1, hmap=M32 if rnd.random() < 0.7 else 2,
                             v=[vertex(rnd, p) for p in pts]))
        c = dict(name='random %d' % k, density=0.0, minT=f32(lo_t), maxT=f32(hi_t), minS=f32(0.3), maxS=f32(0.9),
                 axisBlend=f32(blend), axisOffset=f32(offset), mask=mask, tris=tris)
        total = sum(area(t['v']) for t in tris)
        c['density'] = f32(120.0 / (total * 0.0001))
        out.append(finish(c, (0, 0, 0), (scale, scale * 0.3, scale)))
    return out

def fl(v): return repr(float(v)) + 'f' if v == v else 'NAN'

def main():
    lines = ['// Written by grass2_blades_golden.py; do not edit.']
    tri_rows, case_rows, blade_rows, first_tri, first_blade = [], [], [], 0, 0
    for c in cases():
        for t in c['tris']:
            vs = ', '.join('{{%s, %s, %s}, {%d, %d, %d}, %d, %d, %d, %s, %s}' % (
                fl(v['pos'][0]), fl(v['pos'][1]), fl(v['pos'][2]), v['w'][0], v['w'][1], v['w'][2],
                v['density'], v['bright'], v['height'], fl(v['u']), fl(v['v'])) for v in t['v'])
            tri_rows.append('    {%r, %du, %du, {%s}},' % (t['cum'], t['bmap'], t['hmap'], vs))
        cells = ', '.join('{{%s}, {%s}, {%s}}' % (', '.join(fl(x) for x in mn), ', '.join(fl(x) for x in mx),
                                                   ', '.join('{%d, %d}' % tuple(r) for r in c['ranges'][i]))
                          for i, (mn, mx) in enumerate(c['cells']))
        case_rows.append('    {"%s", %s, %s, %s, %s, %s, %s, %s, %du, {%s}, {%s}, %d, %d, {%s}, {%d, %d, %d}, %d, %d, %d},' % (
            c['name'], fl(c['density']), fl(c['minT']), fl(c['maxT']), fl(c['minS']), fl(c['maxS']),
            fl(c['axisBlend']), fl(c['axisOffset']), c['mask'], ', '.join(fl(x) for x in c['bmin']),
            ', '.join(fl(x) for x in c['bmax']), first_tri, len(c['tris']), cells, *c['totals'],
            first_blade, c['n'], c['cand']))
        first_tri += len(c['tris'])
        blade_rows.append('    ' + ', '.join(str(b) for b in c['blades']) + ',')
        first_blade += len(c['blades'])
    lines += ['const GoldenTriangle kGoldenTriangles[] = {'] + tri_rows + ['};']
    lines += ['const GoldenBlock kGoldenBlocks[] = {'] + case_rows + ['};']
    lines += ['const uint8_t kGoldenBlades[] = {'] + blade_rows + ['};', '']
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, 'Grass2BladesGolden.inc'), 'w') as f: f.write('\n'.join(lines))

if __name__ == '__main__':
    main()
