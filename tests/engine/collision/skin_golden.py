#!/usr/bin/env python3
"""Golden skinned positions and boxes for SkinnedBodyTest, from the rules
of the skinned static body: skin matrix c = (bind matrix c) x (world
matrix of the joint whose number maps to c), row vectors, kept as its
first three columns; a vertex adds weight/255 of each skin matrix while the
weights before it are non-zero; a triangle's box is its corners' min - 1
and max + 1."""

def mul(a, b):
    return [[sum(a[r][k] * b[k][c] for k in range(4)) for c in range(4)] for r in range(4)]

bind = [
    [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [-1, -2, -3, 1]],
    [[0, 1, 0, 0], [-1, 0, 0, 0], [0, 0, 1, 0], [0.5, 0, 0, 1]],
]
world = [  # joint numbers 0 and 1
    [[0, 0, -1, 0], [0, 1, 0, 0], [1, 0, 0, 0], [10, 0, 0, 1]],
    [[2, 0, 0, 0], [0, 2, 0, 0], [0, 0, 2, 0], [0, 5, 0, 1]],
]
vertices = [  # position, weights, matrices
    ((1, 2, 3), (255, 0, 0, 0), (0, 0, 0, 0)),
    ((0, 1, 0), (128, 127, 0, 0), (0, 1, 0, 0)),
    ((2, 0, 1), (255, 0, 255, 0), (0, 1, 1, 0)),
    ((4, 4, 4), (100, 100, 55, 0), (1, 0, 1, 0)),
    ((-3, 1, 2), (0, 255, 0, 0), (0, 1, 0, 0)),
]
triangles = [(0, 1, 2), (1, 2, 3), (2, 3, 4), (4, 4, 4)]
W = 0.003921569

skin = []
for c in range(2):
    p = mul(bind[c], world[c])
    skin.append([[p[e][k] for e in range(4)] for k in range(3)])  # row k: column k

out = []
for pos, w, m in vertices:
    M = [[w[0] * W * skin[m[0]][k][e] for e in range(4)] for k in range(3)]
    for i in range(1, 4):
        if not w[i]:
            break
        for k in range(3):
            for e in range(4):
                M[k][e] += w[i] * W * skin[m[i]][k][e]
    p = (pos[0], pos[1], pos[2], 1.0)
    out.append([sum(p[e] * M[k][e] for e in range(4)) for k in range(3)])

print("// skin_golden.py")
print("const float kSkinned[5][3] = {")
for v in out:
    print("    {%.7g, %.7g, %.7g}," % tuple(v))
print("};")
print("const float kTriangleBoxes[4][6] = {")
for t in triangles:
    lo = [min(out[i][a] for i in t) - 1 for a in range(3)]
    hi = [max(out[i][a] for i in t) + 1 for a in range(3)]
    print("    {%.7g, %.7g, %.7g, %.7g, %.7g, %.7g}," % tuple(lo + hi))
print("};")
