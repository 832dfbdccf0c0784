#!/usr/bin/env python3
# Which pixels of a lit quad standing in the water reach the reflection and
# refraction images: the water's depth pass draws the plane y = 0 from the
# image's camera into a packed-depth texture (cleared to 1), and the clip
# drops a pixel whose depth z is below the water depth d under it.
# Written from the clip's description, by rays, not by rasterising.
# Prints water_clip_golden.inc: per case H rows of W characters, '#' drawn,
# '.' not drawn, '?' too close to an edge or to the surface to call.
import math

W, H = 64, 48
NEAR, FAR, FOVY = 1.0, 500.0, math.radians(60.0)
QUAD_Z, HALF = 40.0, 10.0                     # the quad: x, y in [-10, 10] at z = 40
PLANE_X, PLANE_Z = (-200.0, 200.0), (1.0, 400.0)


def sub(a, b): return [a[i] - b[i] for i in range(3)]
def dot(a, b): return sum(a[i] * b[i] for i in range(3))
def cross(a, b): return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
def norm(a):
    l = math.sqrt(dot(a, a))
    return [v / l for v in a]


def camera(eye, target):
    z = norm(sub(target, eye))
    x = norm(cross([0.0, 1.0, 0.0], z))
    y = cross(z, x)
    ys = 1.0 / math.tan(FOVY / 2)
    return eye, x, y, z, ys / (W / H), ys


def ray(cam, sx, sy, w, h):
    # The direction through the screen place (sx, sy) of a w x h target
    # (pixel centres at whole coordinates).
    eye, x, y, z, xs, ys = cam
    nx, ny = 2.0 * sx / w - 1.0, 1.0 - 2.0 * sy / h
    return [z[i] + x[i] * nx / xs + y[i] * ny / ys for i in range(3)]


def depth(cam, p):
    # z / w of a world point (the view depth through the projection).
    v = dot(sub(p, cam[0]), cam[3])
    return (FAR / (FAR - NEAR)) * (1.0 - NEAR / v)


def water_depth(cam, tx, ty, w, h):
    eye = cam[0]
    r = ray(cam, tx, ty, w, h)
    if abs(r[1]) < 1e-12: return 1.0, False
    t = -eye[1] / r[1]
    if t <= 0: return 1.0, False
    p = [eye[i] + t * r[i] for i in range(3)]
    edge = min(abs(p[0] - PLANE_X[0]), abs(p[0] - PLANE_X[1]), abs(p[2] - PLANE_Z[0]), abs(p[2] - PLANE_Z[1]))
    if not (PLANE_X[0] <= p[0] <= PLANE_X[1] and PLANE_Z[0] <= p[2] <= PLANE_Z[1]): return 1.0, edge < 0.05
    z = depth(cam, p)
    if not (0.0 <= z <= 1.0): return 1.0, False
    n = int(z * 0xFFFFFF)                      # the packed depth the pass writes
    return n / 0xFFFFFF, edge < 0.05


def case(eye, dw, dh, clip):
    cam = camera(eye, [0.0, 0.0, QUAD_Z])
    rows = []
    for py in range(H):
        row = ''
        for px in range(W):
            r = ray(cam, px, py, W, H)
            t = (QUAD_Z - eye[2]) / r[2]
            p = [eye[i] + t * r[i] for i in range(3)]
            m = max(abs(p[0]), abs(p[1]))
            if m > HALF + 0.01:
                row += '.'
                continue
            if m > HALF - 0.01:
                row += '?'
                continue
            if not clip:
                row += '#'
                continue
            z = depth(cam, p)
            tx = min(int((px + 0.5) * dw / W), dw - 1)
            ty = min(int((py + 0.5) * dh / H), dh - 1)
            d, unsure = water_depth(cam, tx, ty, dw, dh)
            if unsure or abs(z - d) < 2e-5: row += '?'
            else: row += '.' if z < d else '#'
        rows.append(row)
    return rows


CASES = [
    ('reflection: the mirrored camera keeps the upper part', [0.0, -25.0, 0.0], 64, 48, True),
    ('refraction: the camera keeps the part under the water, the depth half size', [0.0, 25.0, 0.0], 32, 24, True),
    ('no clip: the whole quad from the mirrored camera', [0.0, -25.0, 0.0], 64, 48, False),
    ('no clip: the whole quad from the camera', [0.0, 25.0, 0.0], 32, 24, False),
]

with open(__file__.replace('.py', '.inc'), 'w') as f:
    f.write('// Written by water_clip_golden.py.\n')
    f.write('constexpr int kClipW = %d, kClipH = %d;\n' % (W, H))
    f.write('const char* const kClipRows[%d][%d] = {\n' % (len(CASES), H))
    for what, eye, dw, dh, clip in CASES:
        f.write('    {  // %s\n' % what)
        for r in case(eye, dw, dh, clip): f.write('        "%s",\n' % r)
        f.write('    },\n')
    f.write('};\n')
