#!/usr/bin/env python3
"""Reference for the occlusion volumes: rays from the eye.

The eye sits at the origin looking down -z. Each scene holds one or two
occluder quads and test spheres. A sphere counts as blocked when every one
of 2,000 rays from the eye to points on its surface (and to its centre)
crosses a quad before reaching the point; it counts as clearly blocked
when the sphere grown by a margin is blocked too. Prints the C table.
"""
import math
import random
import struct

def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]

def sub(a, b): return [a[i] - b[i] for i in range(3)]
def dot(a, b): return sum(a[i] * b[i] for i in range(3))
def cross(a, b): return [a[1]*b[2]-a[2]*b[1], a[2]*b[0]-a[0]*b[2], a[0]*b[1]-a[1]*b[0]]

def ray_hits_quad(p, quad):
    """Segment eye(0) -> p crosses the convex planar quad before p."""
    n = cross(sub(quad[1], quad[0]), sub(quad[2], quad[0]))
    den = dot(n, p)
    if abs(den) < 1e-12:
        return False
    t = dot(n, quad[0]) / den
    if not (0.0 < t < 1.0):
        return False
    x = [p[i] * t for i in range(3)]
    sign = 0
    for i in range(4):
        e = sub(quad[(i + 1) % 4], quad[i])
        s = dot(cross(e, sub(x, quad[i])), n)
        if s == 0:
            continue
        if sign == 0:
            sign = 1 if s > 0 else -1
        elif (s > 0) != (sign > 0):
            return False
    return True

def fib_points(c, r, n=2000):
    pts = [c]
    g = math.pi * (3 - math.sqrt(5))
    for k in range(n - 1):
        y = 1 - 2 * (k + 0.5) / (n - 1)
        rad = math.sqrt(max(0.0, 1 - y * y))
        a = g * k
        pts.append([c[0] + r * rad * math.cos(a), c[1] + r * y, c[2] + r * rad * math.sin(a)])
    return pts

def blocked(c, r, quads):
    return all(any(ray_hits_quad(p, q) for q in quads) for p in fib_points(c, r))

rng = random.Random(161)
scenes = []
for s in range(12):
    z = rng.uniform(-300, -40)
    w = rng.uniform(15, 80); h = rng.uniform(15, 80)
    cx = rng.uniform(-0.3, 0.3) * -z; cy = rng.uniform(-0.3, 0.3) * -z
    tilt = rng.uniform(-0.5, 0.5)
    ct, st = math.cos(tilt), math.sin(tilt)
    corners = [(w, h), (-w, h), (-w, -h), (w, -h)]
    quad = [[f32(cx + x * ct), f32(cy + y), f32(z + x * st)] for x, y in corners]
    if rng.random() < 0.5:
        quad.reverse()   # either winding
    scenes.append(([quad], False))
# The coplanar pair of the inflation example: two quads at z = -100
# overlapping in x in [-5, 5], the second a trapezoid (a side plane along
# the first's edges would stop the inflation); with inflation the first
# grows towards the second's far side plane.
pair = [[[f32(5), f32(20), f32(-100)], [f32(-40), f32(20), f32(-100)], [f32(-40), f32(-20), f32(-100)], [f32(5), f32(-20), f32(-100)]],
        [[f32(40), f32(25), f32(-100)], [f32(-5), f32(22), f32(-100)], [f32(-5), f32(-22), f32(-100)], [f32(40), f32(-25), f32(-100)]]]
scenes.append((pair, True))

spheres = []
for si, (quads, inflate) in enumerate(scenes):
    for k in range(24):
        q = quads[rng.randrange(len(quads))]
        # a point behind a random spot of a quad (or beside it)
        u, v = rng.uniform(-0.3, 1.3), rng.uniform(-0.3, 1.3)
        p = [q[0][i] + u * (q[1][i] - q[0][i]) + v * (q[3][i] - q[0][i]) for i in range(3)]
        depth = rng.uniform(1.2, 3.0)
        c = [f32(p[i] * depth) for i in range(3)]
        r = f32(rng.uniform(0.5, 0.15 * -c[2] * 0.3))
        b = blocked(c, r, quads)
        margin = r * 1.5 + 1.0
        clear = b and blocked(c, margin, quads)
        spheres.append((si, c, r, b, clear))

def ff(x): return repr(float(x)) + 'f'
print('// Written by occlusion_rays_golden.py; do not edit.')
print('struct RayScene { int quads; bool inflate; float quad[2][4][3]; };')
print('constexpr RayScene kRayScenes[] = {')
for quads, inflate in scenes:
    qs = quads + [quads[0]] * (2 - len(quads))
    print('    {%d, %s, {%s}},' % (len(quads), 'true' if inflate else 'false',
          ', '.join('{' + ', '.join('{' + ', '.join(ff(v) for v in c) + '}' for c in q) + '}' for q in qs)))
print('};')
print('struct RaySphere { int scene; float c[3]; float r; bool blocked; bool clear; };')
print('constexpr RaySphere kRaySpheres[] = {')
for si, c, r, b, clear in spheres:
    print('    {%d, {%s}, %s, %s, %s},' % (si, ', '.join(ff(v) for v in c), ff(r), 'true' if b else 'false', 'true' if clear else 'false'))
print('};')
