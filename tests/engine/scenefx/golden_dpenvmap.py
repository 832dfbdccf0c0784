#!/usr/bin/env python3
# Independent values of the dual-paraboloid capture, written from its
# description: the depth terms (block 578) and the hemisphere's six planes
# (block 318) for a table of centres, directions and slabs; and pictures of
# the paraboloid-to-cube conversion: the face quad's direction at each pixel
# centre, turned into the upper image's view (a left-handed look along +y,
# up +z), looked up in "PB0" (r.z >= 0) or "PB1" (the view along -y) on the
# paraboloid (x / (1 + z), y / (1 + z)), bilinear within one level, clamped.
# Images are an LCG's bytes (the test makes the same). Writes
# dpenvmap_golden.inc.
import math, random, struct

def f32(v): return struct.unpack('f', struct.pack('f', v))[0]

def depth_terms(n, f):
    if f == n: return (0.0, 0.0)
    a = f / (f - n)
    return (a, -a * n)

def planes(c, d, n, f):
    pn = [c[i] + d[i] * n for i in range(3)]
    pf = [c[i] + d[i] * f for i in range(3)]
    p0 = list(d) + [-sum(d[i] * pn[i] for i in range(3))]
    md = [-x for x in d]
    p1 = md + [-sum(md[i] * pf[i] for i in range(3))]
    return p0 + p1 + [0, 0, 0, 1] * 4

rnd = random.Random(121)
cases = [((0, 0, 0), 1, 1.0, 500000.0), ((3, -2, 7), -1, 2.0, 2.0), ((0, 0, 0), 1, 0.0, 1.0)]
for k in range(9):
    s = 10 ** rnd.uniform(-3, 3)
    c = tuple(rnd.uniform(-1, 1) * s for _ in range(3))
    n = 10 ** rnd.uniform(-3, 2)
    f = n + 10 ** rnd.uniform(-3, 3)
    # The test holds them as floats: the terms are taken from those.
    cases.append((tuple(f32(x) for x in c), 1 if k % 2 else -1, f32(n), f32(f)))

def lcg_image(seed, size, levels):
    x = seed
    img = []
    for l in range(levels):
        s = max(1, size >> l)
        lv = []
        for yy in range(s):
            row = []
            for xx in range(s):
                ch = []
                for _ in range(4):
                    x = (x * 1103515245 + 12345) & 0x7FFFFFFF
                    ch.append(((x >> 16) & 255) / 255.0)
                row.append(ch)
            lv.append(row)
        img.append(lv)
    return img

def bilinear(lv, u, v):
    s = len(lv)
    px, py = u * s - 0.5, v * s - 0.5
    x0, y0 = math.floor(px), math.floor(py)
    fx, fy = px - x0, py - y0
    cl = lambda i: min(max(i, 0), s - 1)
    t = lambda i, j: lv[cl(j)][cl(i)]
    out = []
    for c in range(4):
        a = t(x0, y0)[c] * (1 - fx) + t(x0 + 1, y0)[c] * fx
        b = t(x0, y0 + 1)[c] * (1 - fx) + t(x0 + 1, y0 + 1)[c] * fx
        out.append(a * (1 - fy) + b * fy)
    return out

def cross(a, b): return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
def norm(v):
    l = math.sqrt(sum(c * c for c in v)); return [c / l for c in v]
def dot(a, b): return sum(x * y for x, y in zip(a, b))

def view_axes(forward):
    z = norm(forward); x = norm(cross([0, 0, 1], z)); y = cross(z, x)
    return x, y, z

def lookup(pb0, pb1, D, level):
    up = view_axes([0, 1, 0])
    down = view_axes([0, -1, 0])
    r = [dot(D, a) for a in up]
    img, axes = (pb0, up) if r[2] >= 0 else (pb1, down)
    q = [dot(D, a) for a in axes]
    L = min(max(int(math.floor(level + 0.5)), 0), len(img) - 1)
    u = 0.5 * (1 + q[0] / (1 + q[2]))
    v = 0.5 * (1 - q[1] / (1 + q[2]))
    return bilinear(img[L], u, v)

QUAD = [  # per face: top-left, top-right, bottom-left directions
    [(1, 1, 1), (1, 1, -1), (1, -1, 1)], [(-1, 1, -1), (-1, 1, 1), (-1, -1, -1)],
    [(-1, 1, -1), (1, 1, -1), (-1, 1, 1)], [(-1, -1, 1), (1, -1, 1), (-1, -1, -1)],
    [(-1, 1, 1), (1, 1, 1), (-1, -1, 1)], [(1, 1, -1), (-1, 1, -1), (1, -1, -1)]]

def picture(face, W, pb0, pb1, level):
    tl, tr, bl = QUAD[face]
    out = []
    for y in range(W):
        for x in range(W):
            s, t = (x + 0.5) / W, (y + 0.5) / W
            d = norm([tl[i] + s * (tr[i] - tl[i]) + t * (bl[i] - tl[i]) for i in range(3)])
            r, g, b, a = [min(max(int(round(c * 255)), 0), 255) for c in lookup(pb0, pb1, d, level)]
            out.append(a << 24 | r << 16 | g << 8 | b)
    return out

out = ["// Written by golden_dpenvmap.py.",
       "struct SlabCase { float c[3]; float dir, nearZ, farZ; float depth[2]; float planes[24]; };",
       "const SlabCase kSlabCases[] = {"]
g = lambda v: "%.9g" % v
for c, sgn, n, f in cases:
    d = (0, sgn, 0)
    out.append("    {{%s}, %s, %s, %s, {%s}, {%s}}," % (", ".join(g(x) for x in c), g(sgn), g(n), g(f),
               ", ".join(g(x) for x in depth_terms(n, f)), ", ".join(g(x) for x in planes(c, d, n, f))))
out.append("};")
out.append("struct ConvertCase { uint32_t face, size, levels, target; float level; uint32_t pixels[64]; };")
out.append("const ConvertCase kConvertCases[] = {")
for face, size, levels, W, L in [(0, 8, 2, 8, 0), (2, 8, 2, 8, 0), (3, 8, 2, 4, 1), (5, 8, 2, 8, 0), (4, 1, 1, 1, 0)]:
    pb0, pb1 = lcg_image(4321 + size, size, levels), lcg_image(8765 + size, size, levels)
    px = picture(face, W, pb0, pb1, L) + [0] * (64 - W * W)
    out.append("    {%d, %d, %d, %d, %s, {%s}}," % (face, size, levels, W, g(L), ", ".join("0x%08X" % p for p in px)))
out.append("};")
open(__file__.replace("golden_dpenvmap.py", "dpenvmap_golden.inc"), "w").write("\n".join(out) + "\n")
