#!/usr/bin/env python3
# Independent figures for the mirror volume: from corners, the reflected eye,
# the volume depth and the eye's side, the far points and the six inward
# planes; also the blur weights. Writes mirror_golden.inc.
import math, random

def sub(a, b): return [a[i] - b[i] for i in range(3)]
def cross(a, b): return [a[1]*b[2]-a[2]*b[1], a[2]*b[0]-a[0]*b[2], a[0]*b[1]-a[1]*b[0]]
def dot(a, b): return sum(a[i]*b[i] for i in range(3))

def case(w, h, pos, cam, far):
    # Mirror facing +z at pos: corners, plane z = pos.z, eye reflected across it.
    C = [[pos[0]+w/2, pos[1]+h/2, pos[2]], [pos[0]+w/2, pos[1]-h/2, pos[2]],
         [pos[0]-w/2, pos[1]-h/2, pos[2]], [pos[0]-w/2, pos[1]+h/2, pos[2]]]
    side = cam[2] - pos[2]
    eye = [cam[0], cam[1], pos[2] - side]
    F = [[C[i][k] + (C[i][k] - eye[k]) * far / side for k in range(3)] for i in range(4)]
    pairs = [(sub(C[1], C[2]), sub(C[0], C[2]), C[2]), (sub(C[0], F[0]), sub(C[1], F[0]), F[0]),
             (sub(C[1], F[1]), sub(C[2], F[1]), F[1]), (sub(C[2], F[2]), sub(C[3], F[2]), F[2]),
             (sub(C[3], F[3]), sub(C[0], F[3]), F[3]), (sub(F[1], F[0]), sub(F[2], F[0]), F[0])]
    P = []
    for a, b, p in pairs:
        n = cross(a, b); l = math.sqrt(dot(n, n)); n = [x / l for x in n]
        P.append(n + [-dot(n, p)])
    return C, eye, side, F, P

rnd = random.Random(109)
cases = [(2, 2, [0, 0, 0], [0, 0, 5], 10)]
for s in (1e-3, 1e-1, 1, 10, 1e3):
    cases.append((rnd.uniform(0.5, 2) * s, rnd.uniform(0.5, 2) * s,
                  [rnd.uniform(-1, 1) * s for _ in range(3)], None, rnd.uniform(1, 50) * s))
out = ["// Written by golden_mirror.py.", "struct MirrorCase { float w, h, pos[3], cam[3], far, F[4][3], P[6][4]; };",
       "static const MirrorCase kMirrorCases[] = {"]
for w, h, pos, cam, far in cases:
    if cam is None:
        s = max(w, h)
        cam = [pos[0] + rnd.uniform(-1, 1) * s, pos[1] + rnd.uniform(-1, 1) * s, pos[2] + rnd.uniform(0.5, 3) * s]
    C, eye, side, F, P = case(w, h, pos, cam, far)
    f = lambda v: "{" + ", ".join("%.9g" % x for x in v) + "}"
    out.append("    {%.9g, %.9g, %s, %s, %.9g, {%s}, {%s}}," % (w, h, f(pos), f(cam), far,
               ", ".join(f(x) for x in F), ", ".join(f(x) for x in P)))
out.append("};")
wts = [math.exp(-i * i / 2.0) for i in range(-4, 5)]; t = sum(wts)
out.append("static const float kBlurWeights2[9] = " + "{" + ", ".join("%.9g" % (x / t) for x in wts) + "};")
open(__file__.replace("golden_mirror.py", "mirror_golden.inc"), "w").write("\n".join(out) + "\n")
