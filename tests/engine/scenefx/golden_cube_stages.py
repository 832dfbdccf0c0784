#!/usr/bin/env python3
# Independent pictures of the device's cube stages (the glossy blur along
# one axis and the blend of two cubes), written from their formulas: the
# face quad's direction at each pixel centre, the cube read bilinearly
# within one face and one level (the major axis choosing the face), the
# seven weighted taps. Input cubes are an LCG's bytes (the test makes the
# same). Writes cube_stages_golden.inc.
import math

QUAD = [  # per face: top-left, top-right, bottom-left directions (the strip's first three)
    [(1, 1, 1), (1, 1, -1), (1, -1, 1)], [(-1, 1, -1), (-1, 1, 1), (-1, -1, -1)],
    [(-1, 1, -1), (1, 1, -1), (-1, 1, 1)], [(-1, -1, 1), (1, -1, 1), (-1, -1, -1)],
    [(-1, 1, 1), (1, 1, 1), (-1, -1, 1)], [(1, 1, -1), (-1, 1, -1), (1, -1, -1)]]

def lcg_cube(seed, size, levels):
    x = seed
    cube = []  # cube[face][level] = rows of (r, g, b, a) in 0..1
    for f in range(6):
        faces = []
        for l in range(levels):
            s = max(1, size >> l)
            img = []
            for yy in range(s):
                row = []
                for xx in range(s):
                    ch = []
                    for _ in range(4):
                        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
                        ch.append(((x >> 16) & 255) / 255.0)
                    row.append(ch)
                img.append(row)
            faces.append(img)
        cube.append(faces)
    return cube

def face_of(d):
    x, y, z = d
    ax, ay, az = abs(x), abs(y), abs(z)
    if ax >= ay and ax >= az:
        return (0 if x >= 0 else 1), (-z if x >= 0 else z), -y, ax
    if ay >= az:
        return (2 if y >= 0 else 3), x, (z if y >= 0 else -z), ay
    return (4 if z >= 0 else 5), (x if z >= 0 else -x), -y, az

def read(cube, d, level):
    level = min(max(int(math.floor(level + 0.5)), 0), len(cube[0]) - 1)
    f, sc, tc, ma = face_of(d)
    img = cube[f][level]
    s = len(img)
    u, v = 0.5 * (sc / ma + 1), 0.5 * (tc / ma + 1)
    px, py = u * s - 0.5, v * s - 0.5
    x0, y0 = math.floor(px), math.floor(py)
    fx, fy = px - x0, py - y0
    cl = lambda i: min(max(i, 0), s - 1)
    def t(i, j): return img[cl(j)][cl(i)]
    out = []
    for c in range(4):
        a = t(x0, y0)[c] * (1 - fx) + t(x0 + 1, y0)[c] * fx
        b = t(x0, y0 + 1)[c] * (1 - fx) + t(x0 + 1, y0 + 1)[c] * fx
        out.append(a * (1 - fy) + b * fy)
    return out

def norm(v):
    l = math.sqrt(sum(c * c for c in v)); return [c / l for c in v]

def blur(cube, D, a, k, B, L):
    ad = sum(a[i] * D[i] for i in range(3))
    T = [a[i] - ad * D[i] for i in range(3)]
    tl = math.sqrt(sum(c * c for c in T))
    if tl < 2 ** -23: return read(cube, D, L)
    T = [c / tl for c in T]
    B = max(B, 1.0)
    acc, ws = [0, 0, 0, 0], 0.0
    for j in range(-3, 4):
        s = j / 3 * k
        Dj = [D[i] + s * T[i] for i in range(3)]
        c = sum(D[i] * Dj[i] for i in range(3)) / math.sqrt(sum(q * q for q in Dj))
        w = max(c, 0.0) ** B
        if w <= 0: continue
        t = read(cube, Dj, L)
        acc = [acc[i] + w * t[i] for i in range(4)]
        ws += w
    if ws <= 0: return read(cube, D, L)
    return [c / ws for c in acc]

def picture(face, W, fn):
    tl, tr, bl = QUAD[face]
    out = []
    for y in range(W):
        for x in range(W):
            cx, cy = 2 * (x + 0.5) / W - 1, 1 - 2 * (y + 0.5) / W
            s, t = (cx + 1) / 2, (1 - cy) / 2
            d = [tl[i] + s * (tr[i] - tl[i]) + t * (bl[i] - tl[i]) for i in range(3)]
            c = fn(norm(d))
            r, g, b, a = [min(max(int(round(v * 255)), 0), 255) for v in c]
            out.append(a << 24 | r << 16 | g << 8 | b)
    return out

# (stage, face, cube size, levels, target size, a, k, B, level, t)
cases = [("blur", 0, 8, 2, 8, (0, 1, 0), 0.35, 3.0, 0, 0),
         ("blur", 2, 8, 2, 4, (0.7, 0, -0.7), 0.5, 1.0, 1, 0),
         ("blur", 4, 8, 2, 8, (0, 0, 1), 0.35, 3.0, 0, 0),
         ("blend", 5, 8, 2, 8, None, 0, 0, 0, 0.3),
         ("blend", 1, 8, 2, 4, None, 0, 0, 1, 0.75),
         ("blend", 3, 1, 1, 1, None, 0, 0, 0, 0.5)]
out = ["// Written by golden_cube_stages.py.",
       "struct CubeStageCase { bool blur; uint32_t face, size, levels, target; float a[3], k, power, level, t; uint32_t pixels[64]; };",
       "const CubeStageCase kCubeStageCases[] = {"]
for stage, face, size, levels, W, a, k, B, L, t in cases:
    A = lcg_cube(1234 + size, size, levels)
    Bc = lcg_cube(987 + size, size, levels)
    if stage == "blur":
        px = picture(face, W, lambda D: blur(A, D, a, k, B, L))
    else:
        px = picture(face, W, lambda D: [x + (y - x) * t for x, y in zip(read(A, D, L), read(Bc, D, L))])
    px += [0] * (64 - len(px))
    av = a or (0, 0, 0)
    out.append("    {%s, %d, %d, %d, %d, {%g, %g, %g}, %g, %g, %g, %g, {%s}}," % (
        "true" if stage == "blur" else "false", face, size, levels, W, av[0], av[1], av[2], k, B, L, t,
        ", ".join("0x%08X" % p for p in px)))
out.append("};")
open(__file__.replace("golden_cube_stages.py", "cube_stages_golden.inc"), "w").write("\n".join(out) + "\n")
