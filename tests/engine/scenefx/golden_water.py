#!/usr/bin/env python3
"""Golden values of the water surface unit, written from its description
alone (not from the code):

- world matrix = Scale x RotZ(z) x RotX(x) x RotY(y) x Translation, row
  vectors; RotZ rows (c, s, 0) (-s, c, 0) (0, 0, 1); RotX rows (1, 0, 0)
  (0, c, s) (0, -s, c); RotY rows (c, 0, -s) (0, 1, 0) (s, 0, c);
- world box: the eight corners of the local box through the matrix; the
  local box is the model's, or without one centred on 0 with half extents
  (1000 sx, h0 + h1 + 2 h2, 1000 sz);
- grid: (X+2)(Z+2) vertices of 16 bytes (x = j 1000/(X+1) - 500, y = 0,
  z = i 1000/(Z+1) - 500, u = j 0x7FFF div (X+1), v = i 0x7FFF div (Z+1))
  and 2 (X+3)(Z+1) strip indices with two joining indices per row;
- phases: += speed dt, then fmod(phase, 2 pi); an origin shift o adds
  (cos d o.x + sin d o.z) / (scale 0.15915494), d = dir 0.017453292; a wave
  of scale 0 keeps its phase;
- block 653: cos a, sin a, cos(a + pi/2), sin(a + pi/2), heights, phases,
  2 pi / scale (0 for scale 0), cell size (1000 sx/(X+1), 1000 sz/(Z+1));
- 655 detail, 656 fog, 657 caustics, 658 bubbles with reciprocals 0 when
  the member is not above 0 and fades over no distance 0;
- the mirrored camera in the plane y = h;
- blur weights exp(-j^2 / (2 s^2)) normalised, one centre tap for s <= 0;
- a track's step: fmod(value, count), count 1 for a pattern without cells,
  0 for a value that is not finite.
Prints water_golden.inc."""
import math
import struct

PI2 = 6.2831853


def f(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def matmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def ident():
    return [[1.0 if i == j else 0.0 for j in range(4)] for i in range(4)]


def rot(axis, a):
    m = ident()
    c, s = math.cos(a), math.sin(a)
    if axis == "z":
        m[0][0], m[0][1], m[1][0], m[1][1] = c, s, -s, c
    elif axis == "x":
        m[1][1], m[1][2], m[2][1], m[2][2] = c, s, -s, c
    else:
        m[0][0], m[0][2], m[2][0], m[2][2] = c, -s, s, c
    return m


def world(pos, ang, scl):
    s = ident()
    s[0][0], s[1][1], s[2][2] = scl
    m = matmul(matmul(matmul(s, rot("z", ang[2])), rot("x", ang[0])), rot("y", ang[1]))
    t = ident()
    t[3][0], t[3][1], t[3][2] = pos
    return matmul(m, t)


def bounds(m, lo, hi):
    pts = []
    for k in range(8):
        c = [hi[0] if k & 1 else lo[0], hi[1] if k & 2 else lo[1], hi[2] if k & 4 else lo[2], 1.0]
        pts.append([sum(c[i] * m[i][j] for i in range(4)) for j in range(3)])
    return [min(p[j] for p in pts) for j in range(3)], [max(p[j] for p in pts) for j in range(3)]


def fmt(v):
    if math.isnan(v):
        return "NAN"
    if math.isinf(v):
        return "INFINITY" if v > 0 else "-INFINITY"
    return repr(float(v)) + "f" if abs(v) < 3.4e38 else repr(float(v))


def floats(vs):
    return "{" + ", ".join(fmt(v) for v in vs) + "}"


out = ["// Written by golden_water.py; do not edit.", ""]

# ---- world matrices and boxes ----
cases = [
    # pos, angle, scale, model box (None: grid), wave heights
    ((0, 0, 0), (0, 0, 0), (1, 1, 1), None, (20, 0, 0, 0)),
    ((0, 0, 0), (0, 0, 0), (1, 1, 1), None, (50, 20, 7, 3)),
    ((100, -20, 5), (0.3, 1.2, -0.7), (2, 1, 0.5), None, (20, 0, 0, 0)),
    ((1e3, 1e3, -1e3), (math.pi, -math.pi / 2, 0.01), (1e-3, 1e3, 1), None, (1, 2, 3, 4)),
    ((-5, 0.001, 7), (0, 0, 0), (0, 0, 0), None, (0, 0, 0, 0)),
    ((3, 4, 5), (0.5, 0, 0), (1, 1, 1), ((-10, -1, -20), (30, 2, 40)), (20, 0, 0, 0)),
    ((0, 10, 0), (-1.0, 2.5, 3.0), (3, 0.25, 7), ((0, 0, 0), (0, 0, 0)), (20, 0, 0, 0)),
]
out.append("struct WaterWorldCase { float pos[3], angle[3], scale[3]; bool model; float lo[3], hi[3]; float waves[4]; float world[16]; float min[3], max[3]; };")
out.append("const WaterWorldCase kWaterWorld[] = {")
for pos, ang, scl, box, waves in cases:
    pos, ang, scl, waves = [list(map(f, v)) for v in (pos, ang, scl, waves)]
    m = world(pos, ang, scl)
    if box:
        lo, hi = [list(map(f, v)) for v in box]
    else:
        hy = waves[0] + waves[1] + 2 * waves[2]
        lo, hi = [-1000 * scl[0], -hy, -1000 * scl[2]], [1000 * scl[0], hy, 1000 * scl[2]]
    mn, mx = bounds(m, lo, hi)
    out.append("    {%s, %s, %s, %s, %s, %s, %s, %s, %s, %s}," % (
        floats(pos), floats(ang), floats(scl), "true" if box else "false", floats(lo), floats(hi), floats(waves),
        floats(sum(m, [])), floats(mn), floats(mx)))
out.append("};")
out.append("")

# ---- grid ----
def fnv(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def grid(X, Z):
    v = bytearray()
    for i in range(Z + 2):
        for j in range(X + 2):
            x = f(f(f(j) * 1000.0) / f(X + 1)) - 500.0
            z = f(f(f(i) * 1000.0) / f(Z + 1)) - 500.0
            v += struct.pack("<fffHH", f(x), 0.0, f(z), j * 0x7FFF // (X + 1), i * 0x7FFF // (Z + 1))
    idx = []
    for i in range(Z + 1):
        for j in range(X + 2):
            idx += [i * (X + 2) + j, (i + 1) * (X + 2) + j]
        idx += [(i + 2) * (X + 2) - 1, (i + 1) * (X + 2)]
    return bytes(v), struct.pack("<%dH" % len(idx), *idx), len(idx)


out.append("struct WaterGridCase { uint32_t x, z, vertices, indices; uint64_t vertexHash, indexHash; };")
out.append("const WaterGridCase kWaterGrid[] = {")
small = {}
for X, Z in [(0, 0), (1, 2), (10, 10), (254, 254), (0, 32766)]:
    vb, ib, n = grid(X, Z)
    if (X, Z) in [(0, 0), (1, 2)]:
        small[(X, Z)] = (vb, ib)
    out.append("    {%d, %d, %d, %d, 0x%016XULL, 0x%016XULL}," % (X, Z, len(vb) // 16, n, fnv(vb), fnv(ib)))
out.append("};")
for (X, Z), (vb, ib) in small.items():
    out.append("const uint8_t kWaterGridVertices_%d_%d[] = {%s};" % (X, Z, ", ".join("0x%02X" % b for b in vb)))
    out.append("const uint8_t kWaterGridIndices_%d_%d[] = {%s};" % (X, Z, ", ".join("0x%02X" % b for b in ib)))
out.append("")

# ---- phases ----
def shift(phase, dirs, scales, o):
    r = list(phase)
    for i in range(4):
        if scales[i] == 0:
            continue
        d = f(f(dirs[i]) * f(0.017453292))
        add = f(f(f(f(math.cos(d)) * o[0]) + f(f(math.sin(d)) * o[2])) / f(scales[i] * f(0.15915494)))
        r[i] = f(r[i] + add)
    return r


def move(phase, speeds, dt):
    return [f(math.fmod(f(phase[i] + f(speeds[i] * dt)), f(PI2))) for i in range(4)]


dirs = list(map(f, (0, 60, 120, 270)))
speeds = list(map(f, (0.01, 0.017, -0.04, 0.1)))
scales = list(map(f, (1000, 700, 0, 1e-3)))
steps = [("move", 1.0), ("shift", (100, 0, 0)), ("move", 2.5), ("shift", (-250.5, 3, 1e3)), ("move", 62.0),
         ("move", 0.001), ("shift", (1e-3, 0, -1e-3)), ("move", 1000.0)]
out.append("struct WaterPhaseStep { bool shift; float dt; float o[3]; float phase[4]; };")
out.append("const float kWaterPhaseDirs[4] = %s, kWaterPhaseSpeeds[4] = %s, kWaterPhaseScales[4] = %s;" % (
    floats(dirs), floats(speeds), floats(scales)))
out.append("const WaterPhaseStep kWaterPhases[] = {")
ph = [0.0] * 4
for kind, arg in steps:
    if kind == "move":
        ph = move(ph, speeds, f(arg))
        out.append("    {false, %s, {0, 0, 0}, %s}," % (fmt(f(arg)), floats(ph)))
    else:
        o = list(map(f, arg))
        ph = shift(ph, dirs, scales, o)
        out.append("    {true, 0, %s, %s}," % (floats(o), floats(ph)))
out.append("};")
out.append("")

# ---- blocks ----
def recip(v):
    return 1.0 / v if v > 0 and math.isfinite(v) else 0.0


def block653(dirs, heights, phases, scales, scl, divx, divz, model):
    b = []
    a = [d * 0.017453292 for d in dirs]
    b += [math.cos(x) for x in a] + [math.sin(x) for x in a]
    b += [math.cos(x + 1.5707963) for x in a] + [math.sin(x + 1.5707963) for x in a]
    b += list(heights) + list(phases)
    b += [PI2 / s if s != 0 else 0.0 for s in scales]
    b += [100.0, 100.0] if model else [1000 * scl[0] / (divx + 1), 1000 * scl[2] / (divz + 1)]
    return b


wave_cases = [
    ((0, 60, 120, 270), (50, 20, 7, 3), (0.1, -0.2, 3.0, 6.2), (2000, 700, 270, 110), (1, 1, 1), 10, 10, False),
    ((0, 0, 0, 0), (20, 0, 0, 0), (0, 0, 0, 0), (1000, 1, 1, 1), (1, 1, 1), 10, 10, False),
    ((45, -30, 359, 1e3), (1e-3, 1e3, 0, 1), (0, 0, 0, 0), (0, -5, 1e-3, 1e3), (2, 1, 0.5), 0, 3, False),
    ((10, 20, 30, 40), (1, 1, 1, 1), (1, 2, 3, 4), (1, 1, 1, 1), (5, 5, 5), 254, 254, True),
]
out.append("struct WaterWaveCase { float dir[4], height[4], phase[4], scale[4], mscale[3]; uint32_t divx, divz; bool model; float block[30]; };")
out.append("const WaterWaveCase kWaterWaves[] = {")
for d, h, p, s, scl, dx, dz, model in wave_cases:
    d, h, p, s, scl = [list(map(f, v)) for v in (d, h, p, s, scl)]
    out.append("    {%s, %s, %s, %s, %s, %d, %d, %s, %s}," % (
        floats(d), floats(h), floats(p), floats(s), floats(scl), dx, dz, "true" if model else "false",
        floats(block653(d, h, p, s, scl, dx, dz, model))))
out.append("};")

# detail, bubbles, fog: (offset, height, scale) x2; bubble scale, phase, start, end; fog colour bytes, start, end
detail_cases = [((0.25, -0.5), 0.5, 200, (0.1, 0.2), 0.33, 77), ((0, 0), 1, 0, (0, 0), 0, -3),
                ((0.999, 0.001), 1e3, 1e-3, (-0.5, 0.5), 2, 1e3)]
out.append("struct WaterDetailCase { float off[2], height, scale, off2[2], height2, scale2; float block[8]; };")
out.append("const WaterDetailCase kWaterDetail[] = {")
for o, hh, sc, o2, hh2, sc2 in detail_cases:
    vals = [f(o[0]), f(o[1]), f(hh), f(sc), f(o2[0]), f(o2[1]), f(hh2), f(sc2)]
    blk = [vals[0], vals[1], vals[2], recip(vals[3]), vals[4], vals[5], vals[6], recip(vals[7])]
    out.append("    {{%s, %s}, %s, %s, {%s, %s}, %s, %s, %s}," % (tuple(fmt(v) for v in vals) + (floats(blk),)))
out.append("};")

bubble_cases = [((100, 500), (100, 100), 0, 50), ((0, -1), (1e-3, 1e3), 7, 7), ((1e3, 2), (0, 5), 50, 10)]
out.append("struct WaterBubbleCase { float scale[2], phase[2], start, end; float block[6]; };")
out.append("const WaterBubbleCase kWaterBubble[] = {")
for sc, phs, st, en in bubble_cases:
    sc, phs = list(map(f, sc)), list(map(f, phs))
    st, en = f(st), f(en)
    a = 1.0 / (en - st) if en != st else 0.0
    b = -st * a if en != st else 0.0
    out.append("    {%s, %s, %s, %s, %s}," % (floats(sc), floats(phs), fmt(st), fmt(en),
                                            floats([recip(sc[0]), recip(sc[1]), recip(phs[0]), recip(phs[1]), a, b])))
out.append("};")

fog_cases = [((154, 245, 255, 255), 0, 1000), ((128, 128, 128, 0), 100000, 150000), ((1, 2, 3, 4), 5, 5),
             ((255, 0, 0, 255), 10, -10)]
out.append("struct WaterFogCase { uint8_t rgba[4]; float start, end; float block[6]; };")
out.append("const WaterFogCase kWaterFog[] = {")
for c, st, en in fog_cases:
    st, en = f(st), f(en)
    blk = [x / 255.0 for x in c] + ([st, 1.0 / (en - st)] if en > st else [0.0, 0.0])
    out.append("    {{%d, %d, %d, %d}, %s, %s, %s}," % (c + (fmt(st), fmt(en), floats(blk))))
out.append("};")

# caustics: colour, dir, range, scale, inc start/end, dec start/end, box centre
caus_cases = [
    ((1, 1, 1, 1), (0, 1, 0), 1000, 100, 0, 50, 1000, 1500),
    ((0.5, 0.25, 1, 0.1), (0.3, -0.8, 0.2), 0, -1, 10, 10, 5, 5),
    ((1, 0, 0, 1), (1e-9, 0, 1), 1e-3, 1e3, 50, 0, 100, 200),
]
out.append("struct WaterCausticsCase { float colour[4], dir[3], range, scale, incStart, incEnd, decStart, decEnd; float block[30]; };")
out.append("const WaterCausticsCase kWaterCaustics[] = {")
centre = (f(3.0), f(-2.0), f(8.0))  # the box (-1, -4, 6) .. (7, 0, 10)
for col, d, rng, sc, i0, i1, d0, d1 in caus_cases:
    col, d = list(map(f, col)), list(map(f, d))
    rng, sc, i0, i1, d0, d1 = map(f, (rng, sc, i0, i1, d0, d1))
    b = [0.0] * 30
    b[0:4] = col
    b[4:7] = centre
    b[7], b[8] = recip(rng), recip(sc)
    # a = 1 / (IncEnd - IncStart), b = 1 / (DecStart - DecEnd); a fade over no distance writes 0
    if i1 != i0:
        b[12] = 1.0 / (i1 - i0)
        b[13] = -i0 * b[12]
    if d0 != d1:
        b[14] = 1.0 / (d0 - d1)
        b[15] = -d1 * b[14]
    b[16:19] = d
    t = [-d[1], d[0], 0.0]
    ln = math.sqrt(t[0] ** 2 + t[1] ** 2)
    if ln >= 2.0 ** -23:
        t = [t[0] / ln, t[1] / ln, 0.0]
    b[20:23] = t
    b[24:27] = [t[1] * d[2] - t[2] * d[1], t[2] * d[0] - t[0] * d[2], t[0] * d[1] - t[1] * d[0]]
    b[28], b[29] = -0.0001, 3.0
    out.append("    {%s, %s, %s, %s, %s, %s, %s, %s, %s}," % (floats(col), floats(d), fmt(rng), fmt(sc), fmt(i0), fmt(i1),
                                                          fmt(d0), fmt(d1), floats(b)))
out.append("};")
out.append("")

# ---- block 661 ----
# (reflection scale x 5, refraction scale x 5, fluctuation a, b or (0, 1)
# when end is not above start, viewport / target size, reflection colour /
# 255, exponent, factor, bias of the camera's side, -base)
surf_cases = [
    (0.2, 0.1, 0, 20, (0, 0, 160, 90), (160, 90), (191, 223, 241, 255), 0, 16),
    (0, 0, 5, 5, (10, 20, 80, 60), (320, 180), (255, 255, 255, 255), 1, 0),
    (1e3, -1e-3, 100, 50, (0, 0, 1, 1), (1, 1), (0, 0, 0, 0), 1, -3),
]
fres = {0: (0.87, 1.0, 0.0), 1: (2.5, 0.75, 0.125)}  # above, below: exp, factor, bias
out.append("struct WaterSurfaceCase { float refl, refr, fstart, fend; int32_t vp[4]; uint16_t tw, th; uint8_t rgba[4]; uint32_t place; float base; float block[15]; };")
out.append("const float kWaterFresnel[2][3] = {%s, %s};" % (floats(list(map(f, fres[0]))), floats(list(map(f, fres[1])))))
out.append("const WaterSurfaceCase kWaterSurface[] = {")
for refl, refr, fs, fe, vp, ts, rgba, place, base in surf_cases:
    refl, refr, fs, fe, base = map(f, (refl, refr, fs, fe, base))
    b = [refl * 5, refr * 5]
    b += [1.0 / (fe - fs), -fs / (fe - fs)] if fe > fs else [0.0, 1.0]
    b += [vp[0] / ts[0], vp[1] / ts[1], vp[2] / ts[0], vp[3] / ts[1]]
    b += [c / 255.0 for c in rgba[:3]]
    b += list(map(f, fres[place]))
    b += [-base]
    out.append("    {%s, %s, %s, %s, {%d, %d, %d, %d}, %d, %d, {%d, %d, %d, %d}, %d, %s, %s}," % (
        fmt(refl), fmt(refr), fmt(fs), fmt(fe), vp[0], vp[1], vp[2], vp[3], ts[0], ts[1], rgba[0], rgba[1], rgba[2],
        rgba[3], place, fmt(base), floats(b)))
out.append("};")
out.append("")

# ---- mirrored view ----
def look(eye, fwd_point_dir):
    # An inverse view: rows right, up, forward, position (the camera's frame).
    fx, fy, fz = fwd_point_dir
    ln = math.sqrt(fx * fx + fy * fy + fz * fz)
    F = [fx / ln, fy / ln, fz / ln]
    up = [0.0, 1.0, 0.0]
    R = [up[1] * F[2] - up[2] * F[1], up[2] * F[0] - up[0] * F[2], up[0] * F[1] - up[1] * F[0]]
    lr = math.sqrt(sum(x * x for x in R))
    R = [x / lr for x in R]
    U = [F[1] * R[2] - F[2] * R[1], F[2] * R[0] - F[0] * R[2], F[0] * R[1] - F[1] * R[0]]
    return [R + [0.0], U + [0.0], F + [0.0], list(eye) + [1.0]]


def mirror(iv, h):
    rt = [iv[0][0], -iv[0][1], iv[0][2]]
    F = [iv[2][0], -iv[2][1], iv[2][2]]
    P = [iv[3][0], 2 * h - iv[3][1], iv[3][2]]
    up = [F[1] * rt[2] - F[2] * rt[1], F[2] * rt[0] - F[0] * rt[2], F[0] * rt[1] - F[1] * rt[0]]
    dot = lambda a: sum(P[i] * a[i] for i in range(3))
    return [[rt[0], up[0], F[0], 0.0], [rt[1], up[1], F[1], 0.0], [rt[2], up[2], F[2], 0.0],
            [-dot(rt), -dot(up), -dot(F), 1.0]]


mir_cases = [((0, 25, 0), (0, -0.3, 1), 10), ((100, 5, -40), (1, 0.5, 0.2), 0), ((1e3, -1e3, 1e-3), (-0.2, 0.9, -0.4), -500),
             ((0, 10, 0), (0, 0, -1), 10)]
out.append("struct WaterMirrorCase { float invView[16]; float h; float view[16]; };")
out.append("const WaterMirrorCase kWaterMirror[] = {")
for eye, fwd, h in mir_cases:
    iv = [[f(x) for x in row] for row in look(eye, fwd)]
    out.append("    {%s, %s, %s}," % (floats(sum(iv, [])), fmt(f(h)), floats(sum(mirror(iv, f(h)), []))))
out.append("};")

# ---- blur weights ----
out.append("struct WaterBlurCase { float s; float w[5]; };")
out.append("const WaterBlurCase kWaterBlur[] = {")
for s in (5.0, 2.0, 0.0, -1.0, 1e-3, 1e3):
    if s <= 0:
        w = [0, 0, 1, 0, 0]
    else:
        w = [math.exp(-j * j / (2 * s * s)) for j in range(-2, 3)]
        t = sum(w)
        w = [x / t for x in w]
    out.append("    {%s, %s}," % (fmt(s), floats(w)))
out.append("};")

# ---- tracks ----
out.append("struct WaterTrackCase { uint16_t cells; float value; uint16_t count; float step; };")
out.append("const WaterTrackCase kWaterTrack[] = {")
for cells in (0, 1, 4, 8):
    for v in (5.5, -5.5, 7.0, 8.0, 9.0, 1e30, float("nan")):
        cnt = cells if cells else 1
        fv = f(v) if not math.isnan(v) else v
        st = math.fmod(fv, cnt) if math.isfinite(fv) else 0.0
        out.append("    {%d, %s, %d, %s}," % (cells, fmt(fv) if abs(fv) < 1e20 or math.isnan(fv) else "1e30f", cnt, fmt(st)))
out.append("};")

print("\n".join(out))
