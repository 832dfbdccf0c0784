#!/usr/bin/env python3
"""Golden pictures of scenes.txt, drawn by the rules of the drawing device
alone: pixel centres at integer coordinates, the top-left fill rule with 8
sub-pixel bits, texel centres at (i + 0.5) / size, clockwise is front,
points one pixel, lines one pixel wide by a DDA walk without the last pixel,
clipping at near (z >= 0), far (z <= w) and a guard band 16384 pixels each
side of the viewport's centre, perspective-correct attributes.

    raster_golden.py scenes.txt > golden.txt
"""
import math
import sys

SUB = 256
GUARD = 16384.0


def texel_pattern(x, y, alpha):
    r = (x * 37 + y * 11) & 255
    g = (x * 5 + y * 71) & 255
    b = ((x * 13) ^ (y * 29)) & 255
    a = (x * 19 + y * 7) & 255 if alpha else 255
    return [r / 255.0, g / 255.0, b / 255.0, a / 255.0]


def unpack(argb):
    return [((argb >> 16) & 255) / 255.0, ((argb >> 8) & 255) / 255.0, (argb & 255) / 255.0, (argb >> 24) / 255.0]


class Scene:
    def __init__(self, name, w, h):
        self.name, self.w, self.h = name, w, h
        self.img = [[[0.0, 0.0, 0.0, 0.0] for _ in range(w)] for _ in range(h)]
        self.half = False
        self.base = "vertex"
        self.tex = None
        self.filter = "point"
        self.address = "wrap"
        self.border = [0, 0, 0, 0]
        self.blend = None
        self.cull = 3
        self.scissor = None

    # ---- textures ----
    def addr(self, i, n):
        m = self.address
        if m == "wrap":
            return i % n
        if m == "mirror":
            k = i % (2 * n)
            return k if k < n else 2 * n - 1 - k
        if m == "clamp":
            return min(max(i, 0), n - 1)
        return i if 0 <= i < n else None   # border

    def fetch(self, x, y):
        if x is None or y is None:
            return list(self.border)
        return self.tex[2][y][x]

    def sample(self, u, v):
        tw, th = self.tex[0], self.tex[1]
        if self.filter == "point":
            return self.fetch(self.addr(math.floor(u * tw), tw), self.addr(math.floor(v * th), th))
        x, y = u * tw - 0.5, v * th - 0.5
        x0, y0 = math.floor(x), math.floor(y)
        fx, fy = x - x0, y - y0
        c = [0.0] * 4
        for (dx, dy, wt) in ((0, 0, (1 - fx) * (1 - fy)), (1, 0, fx * (1 - fy)), (0, 1, (1 - fx) * fy), (1, 1, fx * fy)):
            t = self.fetch(self.addr(x0 + dx, tw), self.addr(y0 + dy, th))
            for i in range(4):
                c[i] += t[i] * wt
        return c

    # ---- pixels ----
    def shade(self, a):
        col = a[0:4]
        if self.base == "vertex":
            return col
        t = self.sample(a[4], a[5])
        if self.base == "tex":
            return t
        return [t[i] * col[i] for i in range(4)]

    def put(self, x, y, a):
        if not (self.clip[0] <= x < self.clip[2] and self.clip[1] <= y < self.clip[3]):
            return
        s = [min(max(v, 0.0), 1.0) for v in self.shade(a)]
        if self.blend:
            d = self.img[y][x]
            src, dst, op = self.blend
            def f(code, ch):
                return {1: 0.0, 2: 1.0, 3: s[ch], 4: 1 - s[ch], 5: s[3], 6: 1 - s[3], 7: d[3], 8: 1 - d[3],
                        9: d[ch], 10: 1 - d[ch]}[code]
            o = []
            for ch in range(4):
                p, q = s[ch] * f(src, ch), d[ch] * f(dst, ch)
                o.append({1: p + q, 2: p - q, 3: q - p, 4: min(s[ch], d[ch]), 5: max(s[ch], d[ch])}[op])
            s = [min(max(v, 0.0), 1.0) for v in o]
        self.img[y][x] = [round_q(v) for v in s]

    # ---- primitives ----
    def project(self, c):
        x, y, z, w = c[0]
        q = 1.0 / w
        return (self.w * 0.5 * (x * q + 1.0), self.h * 0.5 * (1.0 - y * q), z * q, q, [v * q for v in c[1]])

    def planes(self, c):
        x, y, z, w = c[0]
        gx, gy = 2 * GUARD / self.w, 2 * GUARD / self.h
        return [z, w - z, gx * w - x, gx * w + x, gy * w - y, gy * w + y, w - 1e-6]

    def clip_poly(self, poly):
        for k in range(7):
            d = [self.planes(c)[k] for c in poly]
            if all(v >= 0 for v in d):
                continue
            out = []
            for i in range(len(poly)):
                a, b = poly[i], poly[(i + 1) % len(poly)]
                da, db = d[i], d[(i + 1) % len(poly)]
                if da >= 0:
                    out.append(a)
                if (da >= 0) != (db >= 0):
                    t = da / (da - db)
                    out.append(([a[0][j] + (b[0][j] - a[0][j]) * t for j in range(4)],
                                [a[1][j] + (b[1][j] - a[1][j]) * t for j in range(len(a[1]))]))
            poly = out
            if not poly:
                break
        return poly

    def triangle(self, vs):
        poly = self.clip_poly(vs)
        if len(poly) < 3:
            return
        s = [self.project(c) for c in poly]
        area = 0.0
        for i in range(1, len(s) - 1):
            area += (s[i][0] - s[0][0]) * (s[i + 1][1] - s[0][1]) - (s[i][1] - s[0][1]) * (s[i + 1][0] - s[0][0])
        if area == 0:
            return
        ccw = area < 0
        if (self.cull == 2 and not ccw) or (self.cull == 3 and ccw):
            return
        for i in range(1, len(s) - 1):
            self.fill(s[0], s[i], s[i + 1])

    def fill(self, a, b, c):
        P = [(math.floor(v[0] * SUB + 0.5), math.floor(v[1] * SUB + 0.5)) for v in (a, b, c)]
        V = [a, b, c]
        area = (P[1][0] - P[0][0]) * (P[2][1] - P[0][1]) - (P[1][1] - P[0][1]) * (P[2][0] - P[0][0])
        if area == 0:
            return
        if area < 0:
            P[1], P[2] = P[2], P[1]
            V[1], V[2] = V[2], V[1]
            area = -area
        for py in range(self.clip[1], self.clip[3]):
            for px in range(self.clip[0], self.clip[2]):
                X, Y = px * SUB, py * SUB
                e = []
                inside = True
                for k in range(3):
                    (ax, ay), (bx, by) = P[k], P[(k + 1) % 3]
                    dx, dy = bx - ax, by - ay
                    val = dx * (Y - ay) - dy * (X - ax)
                    top_left = (dy == 0 and dx > 0) or dy < 0
                    if val < 0 or (val == 0 and not top_left):
                        inside = False
                    e.append(val)
                if not inside:
                    continue
                lb, lc = e[2] / area, e[0] / area
                la = 1 - lb - lc
                q = la * V[0][3] + lb * V[1][3] + lc * V[2][3]
                attrs = [(la * V[0][4][i] + lb * V[1][4][i] + lc * V[2][4][i]) / q for i in range(len(V[0][4]))]
                self.put(px, py, attrs)

    def line(self, v0, v1):
        p0, p1 = list(v0), list(v1)
        t0, t1 = 0.0, 1.0
        for k in range(7):
            d0, d1 = self.planes(p0)[k], self.planes(p1)[k]
            if d0 < 0 and d1 < 0:
                return
            if d0 < 0:
                t0 = max(t0, d0 / (d0 - d1))
            if d1 < 0:
                t1 = min(t1, d0 / (d0 - d1))
        if t0 >= t1:
            return
        def at(t):
            return ([p0[0][j] + (p1[0][j] - p0[0][j]) * t for j in range(4)],
                    [p0[1][j] + (p1[1][j] - p0[1][j]) * t for j in range(len(p0[1]))])
        a, b = self.project(at(t0)), self.project(at(t1))
        dx, dy = b[0] - a[0], b[1] - a[1]
        steps = math.floor(max(abs(dx), abs(dy)) + 0.5)
        for i in range(steps):
            t = i / steps
            x, y = math.floor(a[0] + dx * t + 0.5), math.floor(a[1] + dy * t + 0.5)
            q = a[3] + (b[3] - a[3]) * t
            self.put(x, y, [(a[4][k] + (b[4][k] - a[4][k]) * t) / q for k in range(len(a[4]))])

    def point(self, v):
        if any(d < 0 for d in self.planes(v)):
            return
        s = self.project(v)
        self.put(math.floor(s[0] + 0.5), math.floor(s[1] + 0.5), [a / s[3] for a in s[4]])

    def draw(self, topo, verts):
        vs = []
        for v in verts:
            x, y, z, w = v[0:4]
            if self.half:
                x -= w / self.w
                y += w / self.h
            vs.append(([x, y, z, w], v[4:10]))
        n = len(vs)
        if topo == "pointlist":
            for v in vs:
                self.point(v)
        elif topo == "linelist":
            for i in range(0, n - 1, 2):
                self.line(vs[i], vs[i + 1])
        elif topo == "linestrip":
            for i in range(n - 1):
                self.line(vs[i], vs[i + 1])
        elif topo == "trilist":
            for i in range(0, n - 2, 3):
                self.triangle(vs[i:i + 3])
        elif topo == "tristrip":
            for i in range(n - 2):
                if i & 1:
                    self.triangle([vs[i + 1], vs[i], vs[i + 2]])
                else:
                    self.triangle(vs[i:i + 3])
        elif topo == "trifan":
            for i in range(1, n - 1):
                self.triangle([vs[0], vs[i], vs[i + 1]])


def round_q(v):
    return math.floor(v * 255.0 + 0.5) / 255.0


def main():
    scenes = []
    cur = None
    lines = open(sys.argv[1]).read().splitlines()
    i = 0
    while i < len(lines):
        t = lines[i].split("#")[0].split()
        i += 1
        if not t:
            continue
        k = t[0]
        if k == "scene":
            cur = Scene(t[1], int(t[2]), int(t[3]))
            cur.clip = (0, 0, cur.w, cur.h)
            scenes.append(cur)
        elif k == "clear":
            c = [round_q(v) for v in unpack(int(t[1], 16))]
            cur.img = [[list(c) for _ in range(cur.w)] for _ in range(cur.h)]
        elif k == "half":
            cur.half = t[1] == "1"
        elif k == "base":
            cur.base = t[1]
        elif k == "tex":
            tw, th = int(t[1]), int(t[2])
            cur.tex = (tw, th, [[texel_pattern(x, y, t[3] == "alpha") for x in range(tw)] for y in range(th)])
        elif k == "filter":
            cur.filter = t[1]
        elif k == "address":
            cur.address = t[1]
        elif k == "border":
            cur.border = unpack(int(t[1], 16))
        elif k == "blend":
            cur.blend = tuple(int(v) for v in t[1:4])
        elif k == "cull":
            cur.cull = int(t[1])
        elif k == "scissor":
            l, tp, r, b = (int(v) for v in t[1:5])
            cur.clip = (max(l, 0), max(tp, 0), min(r, cur.w), min(b, cur.h))
        elif k == "draw":
            verts = []
            while lines[i].split()[0] != "end":
                verts.append([float(v) for v in lines[i].split()[1:]])
                i += 1
            i += 1
            cur.draw(t[1], verts)
    for s in scenes:
        print("image %s %d %d" % (s.name, s.w, s.h))
        for row in s.img:
            words = []
            for c in row:
                r, g, b, a = (int(round(v * 255)) for v in c)
                words.append("%02x%02x%02x%02x" % (a, r, g, b))
            print(" ".join(words))


if __name__ == "__main__":
    main()
