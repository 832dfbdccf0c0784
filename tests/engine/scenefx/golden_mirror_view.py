#!/usr/bin/env python3
# The mirrored camera's view for a mirror facing +z: the world reflected in
# the mirror's plane, then the scene's right-handed look-at view (row
# vectors). Also where a point before the mirror lands in that view.
# And the blur passes' constant block: vector 0 = (0, 0, 1, 1), vectors 1-9
# the offsets i x step, vectors 12-20 the weights exp(-i^2 / blur) over
# their sum, i = -4 .. 4. Writes mirror_view_golden.inc.
import math

def sub(a, b): return [a[i] - b[i] for i in range(3)]
def cross(a, b): return [a[1]*b[2]-a[2]*b[1], a[2]*b[0]-a[0]*b[2], a[0]*b[1]-a[1]*b[0]]
def dot(a, b): return sum(a[i]*b[i] for i in range(3))
def norm(a):
    l = math.sqrt(dot(a, a)); return [x / l for x in a]

def look_at(eye, at, up):
    z = norm(sub(eye, at)); x = norm(cross(up, z)); y = cross(z, x)
    return [[x[0], y[0], z[0], 0], [x[1], y[1], z[1], 0], [x[2], y[2], z[2], 0],
            [-dot(x, eye), -dot(y, eye), -dot(z, eye), 1]]

def mul(a, b):
    return [[sum(a[r][k] * b[k][c] for k in range(4)) for c in range(4)] for r in range(4)]

def reflect_z(z0):
    # Plane z = z0: a point (x, y, z) goes to (x, y, 2 z0 - z).
    return [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, -1, 0], [0, 0, 2 * z0, 1]]

mirror = [0.25, -0.5, 1.0]
eye, at = [1.0, 2.0, 6.0], [0.0, 0.0, 1.0]
V = mul(reflect_z(mirror[2]), look_at(eye, at, [0, 1, 0]))
p = [0.5, 0.25, 2.0, 1.0]
q = [sum(p[k] * V[k][c] for k in range(4)) for c in range(3)]
with open(__file__.replace('golden_mirror_view.py', 'mirror_view_golden.inc'), 'w') as f:
    f.write('// Written by golden_mirror_view.py.\n')
    f.write('constexpr float kMirrorPos[3] = {%r, %r, %r};\n' % tuple(mirror))
    f.write('constexpr float kEye[3] = {%r, %r, %r};\n' % tuple(eye))
    f.write('constexpr float kAt[3] = {%r, %r, %r};\n' % tuple(at))
    f.write('constexpr float kMirroredView[16] = {%s};\n' % ', '.join('%.9g' % V[r][c] for r in range(4) for c in range(4)))
    f.write('constexpr float kPoint[3] = {%r, %r, %r};\n' % tuple(p[:3]))
    f.write('constexpr float kPointInView[3] = {%s};\n' % ', '.join('%.9g' % x for x in q))

def blur_block(blur, step):
    w = [math.exp(-i * i / blur) for i in range(-4, 5)]
    t = sum(w); w = [x / t for x in w]
    b = [0.0] * 84
    b[2] = b[3] = 1.0
    for k, i in enumerate(range(-4, 5)):
        b[4 * (1 + k)] = i * step
        b[4 * (12 + k)] = w[k]
    return b

with open(__file__.replace('golden_mirror_view.py', 'mirror_view_golden.inc'), 'a') as f:
    for name, blur, step in (('kBlurBlock2', 2.0, 1.0 / 64), ('kBlurBlockHalf', 0.5, 1.0 / 512), ('kBlurBlockWide', 1000.0, 1.0 / 3)):
        f.write('constexpr float %s[84] = {%s};\n' % (name, ', '.join('%.9g' % x for x in blur_block(blur, step))))
