#!/usr/bin/env python3
# Rotation rows (row vectors: v' = v M) and their quaternion, from the axis
# and angle directly: q = (axis sin(a/2), cos(a/2)), its sign chosen so that
# w > 0 when the trace is positive, else the component of the largest
# diagonal element is positive. Writes synchro_quat_golden.inc.
import math, random

def rows(axis, a):
    x, y, z = axis
    c, s, t = math.cos(a), math.sin(a), 1 - math.cos(a)
    # column-vector rotation R; the rows are its transpose
    R = [[t*x*x + c,   t*x*y - s*z, t*x*z + s*y],
         [t*x*y + s*z, t*y*y + c,   t*y*z - s*x],
         [t*x*z - s*y, t*y*z + s*x, t*z*z + c]]
    return [[R[j][i] for j in range(3)] for i in range(3)]

def quat(axis, a, m):
    h = math.sin(a / 2)
    q = [axis[0]*h, axis[1]*h, axis[2]*h, math.cos(a / 2)]
    if m[0][0] + m[1][1] + m[2][2] > 0:
        sign = 1 if q[3] > 0 else -1
    else:
        i = 0
        if m[1][1] > m[0][0]: i = 1
        if m[2][2] > m[i][i]: i = 2
        sign = 1 if q[i] > 0 else -1
    return [sign * v for v in q]

def lit(v):
    s = "%.9g" % v
    if "." not in s and "e" not in s:
        s += ".0"
    return s + "f"

def norm(v):
    l = math.sqrt(sum(c*c for c in v))
    return [c / l for c in v]

cases = [("identity", [1, 0, 0], 0.0),
         ("x 90", [1, 0, 0], math.pi / 2),
         ("y 180", [0, 1, 0], math.pi),
         ("z 180", [0, 0, 1], math.pi),
         ("x 180", [1, 0, 0], math.pi),
         ("diag 120", norm([1, 1, 1]), 2 * math.pi / 3),
         ("y -170", [0, 1, 0], -170 * math.pi / 180),
         ("tilted 200", norm([0.3, -0.8, 0.5]), 200 * math.pi / 180),
         ("small", norm([1, 2, 3]), 1e-3)]
rnd = random.Random(73)
for k in range(8):
    cases.append(("random %d" % k, norm([rnd.uniform(-1, 1) for _ in range(3)]), rnd.uniform(-math.pi, math.pi)))

with open("synchro_quat_golden.inc", "w") as f:
    f.write("// Written by synchro_quat_golden.py.\n")
    f.write("struct SynchroQuatGolden {\n    const char* name;\n    float m[3][3];\n    float q[4];\n};\n")
    f.write("const SynchroQuatGolden kSynchroQuatGolden[] = {\n")
    for name, axis, a in cases:
        m = rows(axis, a)
        q = quat(axis, a, m)
        ms = ", ".join("{" + ", ".join(lit(v) for v in r) + "}" for r in m)
        f.write('    {"%s", {%s}, {%s}},\n' % (name, ms, ", ".join(lit(v) for v in q)))
    f.write("};\n")
