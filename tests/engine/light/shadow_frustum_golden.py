#!/usr/bin/env python3
"""Golden planes of the shadows' culling frusta, from their geometry.

Range frustum: the camera's frustum with its far plane at view depth
-range: four side planes through the eye, the near plane, and a far plane
facing the eye at distance range along the view axis.
Crop: an orthographic light camera whose x and y extents are tightened to
the corner points' extents where those are narrower; its six planes are the
box faces. Planes (a, b, c, d), unit normals into the volume, in the order
x = 1, x = -1, y = 1, y = -1, far, near. Matrices are row-vector (p' = p M).
Writes shadow_frustum_golden.inc beside this script.
"""
import math, os, random

def norm(v):
    l = math.sqrt(sum(x * x for x in v))
    return [x / l for x in v]

def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]

def dot(a, b):
    return sum(x * y for x, y in zip(a, b))

def look_at(eye, target, up):
    z = norm([e - t for e, t in zip(eye, target)])   # right-handed: the view looks down -z
    x = norm(cross(up, z))
    y = cross(z, x)
    m = [[x[0], y[0], z[0], 0], [x[1], y[1], z[1], 0], [x[2], y[2], z[2], 0],
         [-dot(x, eye), -dot(y, eye), -dot(z, eye), 1]]
    return m

def to_world(view, plane):
    # view-space plane n.p_v + d >= 0 with p_v = p_w V: n_w = V3 n, d_w = d + t.n
    n, d = plane[:3], plane[3]
    nw = [sum(view[i][j] * n[j] for j in range(3)) for i in range(3)]
    t = view[3][:3]
    return nw + [d + dot(t, n)]

def f32(x):
    import struct
    return struct.unpack('f', struct.pack('f', x))[0]

rows_range, rows_crop = [], []
rnd = random.Random(99)
cases = [((0, 50, 300), (0, 50, 200), 60, 4 / 3, 10, 10000, 8192),
         ((0, 50, 300), (0, 50, 200), 60, 4 / 3, 10, 10000, 500),
         ((120, 80, -40), (0, 0, 0), 45, 16 / 9, 1, 3000, 12192),
         ((0.3, 0.2, 0.1), (0, 0, 0), 30, 1, 0.1, 50, 2)]
for _ in range(6):
    s = 10 ** rnd.uniform(-2, 3)
    eye = tuple(rnd.uniform(-1, 1) * s for _ in range(3))
    tgt = tuple(e + rnd.uniform(-1, 1) * s for e in eye)
    near = s * rnd.uniform(0.01, 0.1)
    far = near * rnd.uniform(50, 5000)
    rows_range.append((eye, tgt, rnd.uniform(20, 90), rnd.uniform(0.5, 2.5), near, far, rnd.uniform(near * 2, far * 1.5)))
rows_range = cases + rows_range
out_range = []
for eye, tgt, fovy, aspect, near, far, rng in rows_range:
    v = look_at(eye, tgt, (0, 1, 0))
    ys = 1 / math.tan(math.radians(fovy) / 2)
    p = [[ys / aspect, 0, 0, 0], [0, ys, 0, 0], [0, 0, far / (near - far), -1], [0, 0, near * far / (near - far), 0]]
    v = [[f32(x) for x in r] for r in v]
    p = [[f32(x) for x in r] for r in p]
    tx, ty = 1 / p[0][0], 1 / p[1][1]
    near_d = p[3][2] / p[2][2]   # view depth of clip z 0
    planes = [norm([-1, 0, -tx]) + [0], norm([1, 0, -tx]) + [0], norm([0, -1, -ty]) + [0], norm([0, 1, -ty]) + [0],
              [0, 0, 1, rng], [0, 0, -1, -near_d]]
    out_range.append((v, p, rng, [to_world(v, q) for q in planes]))

out_crop = []
crop_cases = [((0.3, 0.9, 0.3), 1000, 1000, 12192, 0.4), ((0, 1, 0), 500, 800, 5000, 2.0),
              ((0.6, 0.2, -0.7), 10, 10, 100, 0.01)]
for _ in range(5):
    d = norm([rnd.uniform(-1, 1), rnd.uniform(0.1, 1), rnd.uniform(-1, 1)])
    s = 10 ** rnd.uniform(-1, 3)
    crop_cases.append((tuple(d), s, s * rnd.uniform(0.5, 2), s * 10, rnd.uniform(0.2, 1.6)))
for light, wx, wy, r, frac in crop_cases:
    focus = (1.5, -2.0, 3.0)
    eye = [f + l * r * 0.3 for f, l in zip(focus, light)]
    up = (0, 0, 1) if abs(light[1]) > 0.9999 else (0, 1, 0)
    v = [[f32(x) for x in row] for row in look_at(eye, focus, up)]
    a = 1 / (1 - r)
    p = [[f32(1 / wx), 0, 0, 0], [0, f32(1 / wy), 0, 0], [0, 0, f32(a), 0], [0, 0, f32(a), 1]]
    # Corners of a box inside the light's view: frac of each half extent, off centre.
    cx, cy = 0.1 * wx, -0.2 * wy
    hx, hy = frac * wx * 0.5, frac * wy * 0.7
    corners = [[f32(cx + sx * hx), f32(cy + sy * hy), f32(-r * 0.5 + sz * 10)] for sx in (-1, 1) for sy in (-1, 1) for sz in (-1, 1)]
    x0, x1 = min(c[0] for c in corners), max(c[0] for c in corners)
    y0, y1 = min(c[1] for c in corners), max(c[1] for c in corners)
    X0, X1 = (x0, x1) if 2 / (x1 - x0) > p[0][0] else (-1 / p[0][0], 1 / p[0][0])
    Y0, Y1 = (y0, y1) if 2 / (y1 - y0) > p[1][1] else (-1 / p[1][1], 1 / p[1][1])
    zn, zf = -p[3][2] / p[2][2], (1 - p[3][2]) / p[2][2]
    planes = [[-1, 0, 0, X1], [1, 0, 0, -X0], [0, -1, 0, Y1], [0, 1, 0, -Y0], [0, 0, 1, -zf], [0, 0, -1, zn]]
    out_crop.append((v, p, corners, [to_world(v, q) for q in planes]))

# The light-space shadow's occluder camera: orthographic along the light,
# eye back from the point 100 units ahead of the camera; V x O.
out_occ = []
occ_cases = [((0, 50, 300), (0, 50, 200), (0.3, 0.9, 0.3), 4000, 1000, 1000, 8192),
             ((10, 5, 3), (0, 0, 0), (0, 1, 0), 400, 50, 80, 900),
             ((-300, 20, 40), (0, 0, 0), (0.8, 0.1, -0.59), 40, 5, 5, 100)]
for eye, tgt, light, back, sx, sy, dist in occ_cases:
    v = [[f32(x) for x in r] for r in look_at(eye, tgt, (0, 1, 0))]
    fwd = [-v[0][2], -v[1][2], -v[2][2]]
    cam = [-(v[3][0] * v[j][0] + v[3][1] * v[j][1] + v[3][2] * v[j][2]) for j in range(3)]
    p0 = [c + f * 100 for c, f in zip(cam, fwd)]
    e = [p + l * back for p, l in zip(p0, light)]
    up = (0, 0, 1) if abs(light[1]) > 0.9999 else (0, 1, 0)
    lv = look_at(e, p0, up)
    o = [1 / sx, 1 / sy, 1 / (1 - (dist + back)), 1]
    vo = [[lv[i][j] * o[j] for j in range(4)] for i in range(4)]
    out_occ.append((v, light, back, (sx, sy), dist, vo))

def fl(xs):
    return ', '.join(repr(float(x)) for x in xs)

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, 'shadow_frustum_golden.inc'), 'w') as f:
    f.write('// Written by shadow_frustum_golden.py.\n')
    f.write('struct RangeFrustumGolden { double view[16], proj[16], range, planes[24]; };\n')
    f.write('const RangeFrustumGolden kRangeFrustumGolden[] = {\n')
    for v, p, rng, pl in out_range:
        f.write('    {{%s},\n     {%s},\n     %r,\n     {%s}},\n' % (fl(sum(v, [])), fl(sum(p, [])), float(f32(rng)), fl(sum(pl, []))))
    f.write('};\n')
    f.write('struct OccluderCameraGolden { double view[16], light[3], back, size[2], distance, viewProj[16]; };\n')
    f.write('const OccluderCameraGolden kOccluderCameraGolden[] = {\n')
    for v, l, b, sz, dist, vo in out_occ:
        f.write('    {{%s},\n     {%s}, %r, {%s}, %r,\n     {%s}},\n' % (fl(sum(v, [])), fl(l), float(b), fl(sz), float(dist), fl(sum(vo, []))))
    f.write('};\n')
    f.write('struct CropFrustumGolden { double view[16], proj[16], corners[24], planes[24]; };\n')
    f.write('const CropFrustumGolden kCropFrustumGolden[] = {\n')
    for v, p, c, pl in out_crop:
        f.write('    {{%s},\n     {%s},\n     {%s},\n     {%s}},\n' % (fl(sum(v, [])), fl(sum(p, [])), fl(sum(c, [])), fl(sum(pl, []))))
    f.write('};\n')
