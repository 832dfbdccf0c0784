#!/usr/bin/env python3
"""The television look's move, from its description, over the filter's own
generator: 128-bit xorshift (15, 4, 21) with its seeding, rnd() = one step
times 2^-32 rounded to a float.

Per move: with the random offset on, rnd() gives the offset's y, then its x.
The band position falls by the speed. While a shock runs (count above 0):
H = amplitude_h rnd(); V = (rnd() 0.1 + 1) amplitude_v; count -= 1; detail =
(rnd() 0.1 + 1) reduction; the move ends. Otherwise when freq > rnd() a shock
starts: count = next() & 15, amplitude_h = h (2 rnd() - 1), amplitude_v =
(2 rnd() - 1) v, shock random = rnd(); then H, V and detail are 0.

Writes tv_noise_golden.inc beside this script.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
M = 0xFFFFFFFF


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


class Random:
    def __init__(self, seed):
        self.s = [123456789, 362436069, 521288629, 88675123]
        s = (seed ^ 0x00AC9365) & M
        for _ in range(100):
            s ^= 0x65AC9365 >> (s & 3)
            s = (s ^ ((s ^ (s >> 1)) >> 3) ^ (((s ^ ((s << 1) & M)) << 3) & M)) & M
            self.push((s ^ ((s << 15) & M)) & M)
        self.draws = 0

    def push(self, t):
        x, y, z, w = self.s
        self.s = [y, z, w, (w ^ t ^ ((t ^ (w >> 17)) >> 4)) & M]

    def next(self):
        x = self.s[0]
        self.push((x ^ ((x << 15) & M)) & M)
        self.draws += 1
        return self.s[3]

    def rnd(self):
        return f32(self.next() * 2.0 ** -32)


def moves(seed, n, freq, h, v, red, speed=144.0, random_offset=True):
    # The filter's settings are floats.
    freq, h, v, red = f32(freq), f32(h), f32(v), f32(red)
    r = Random(seed)
    st = dict(ox=0.0, oy=0.0, pos=0.0, count=0, ah=0.0, av=0.0, H=0.0, V=0.0, D=0.0, sr=0.0)
    out = []
    for _ in range(n):
        r.draws = 0
        if random_offset:
            st['oy'] = r.rnd()
            st['ox'] = r.rnd()
        st['pos'] = f32(st['pos'] - speed)
        if st['count'] > 0:
            st['H'] = f32(st['ah'] * r.rnd())
            st['V'] = f32(f32(f32(r.rnd() * f32(0.1)) + 1.0) * st['av'])
            st['count'] -= 1
            st['D'] = f32(f32(f32(r.rnd() * f32(0.1)) + 1.0) * red)
        else:
            if freq > r.rnd():
                st['count'] = r.next() & 15
                st['ah'] = f32(h * f32(f32(2.0 * r.rnd()) - 1.0))
                st['av'] = f32(f32(f32(2.0 * r.rnd()) - 1.0) * v)
                st['sr'] = r.rnd()
            st['H'] = st['V'] = st['D'] = 0.0
        out.append((st['ox'], st['oy'], st['pos'], st['count'], st['ah'], st['av'], st['H'], st['V'], st['D'],
                    st['sr'], r.draws))
    return out


def first_shock_count(seed, offset):
    r = Random(seed)
    for _ in range(3 if offset else 1):
        r.rnd()
    return r.next() & 15


def seed_with(count, offset=True):
    s = 1
    while first_shock_count(s, offset) != count:
        s += 1
    return s


def cfloat(v):
    t = '%.9g' % v
    if not any(c in t for c in '.en'):
        t += '.0'
    return t + 'f'


CASES = [
    # name, seed, moves, freq, h amplitude, v amplitude, detail reduction, random offset
    ("often", 20261221, 40, 0.3, 0.05, 0.02, 1.0, True),
    ("never", 7, 12, 0.0, 0.05, 0.02, 1.0, True),
    ("every move, count 0", seed_with(0), 6, 1.0, 0.5, 0.25, 2.0, True),
    ("every move, count 15", seed_with(15, False), 20, 1.0, 0.5, 0.25, 2.0, False),
    ("large amplitudes", 99, 30, 0.5, 1000.0, 0.001, 0.001, True),
]


def main():
    out = ["// Written by tv_noise_golden.py; do not edit."]
    out.append("struct TvMove { float ox, oy, pos; int32_t count; float ah, av, h, v, detail, shockRandom; uint32_t draws; };")
    out.append("struct TvCase { const char* name; uint32_t seed, moves; float freq, h, v, reduction; bool randomOffset;")
    out.append("    const TvMove* expect; };")
    names = []
    for i, (name, seed, n, freq, h, v, red, ro) in enumerate(CASES):
        rows = moves(seed, n, freq, h, v, red, random_offset=ro)
        out.append("const TvMove kTvMoves%d[] = {" % i)
        for r in rows:
            out.append("    {%s, %s, %s, %d, %s, %s, %s, %s, %s, %s, %du}," % (
                cfloat(r[0]), cfloat(r[1]), cfloat(r[2]), r[3], cfloat(r[4]), cfloat(r[5]), cfloat(r[6]), cfloat(r[7]),
                cfloat(r[8]), cfloat(r[9]), r[10]))
        out.append("};")
        names.append('    {"%s", %du, %d, %s, %s, %s, %s, %s, kTvMoves%d},' % (
            name, seed, n, cfloat(freq), cfloat(h), cfloat(v), cfloat(red), "true" if ro else "false", i))
    out.append("const TvCase kTvCases[] = {")
    out.extend(names)
    out.append("};")
    with open(os.path.join(HERE, "tv_noise_golden.inc"), "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
