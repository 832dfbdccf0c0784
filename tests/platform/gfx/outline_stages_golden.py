#!/usr/bin/env python3
"""Golden pictures of the outline's three stages, written from their
description: the detection from an identifier picture (red = id / 255)
and a depth picture over the camera rows (identity rows, the eye at the
origin), the mask's filters (widest value over 3 x 3, mean over 5 x 5),
and the composite (one colour, one per detector, with the fade). Bytes as
stored, 1 x 1, 7 x 5 and 16 x 9. Writes outline_stages_golden.inc."""
import math

SIZES = [(1, 1), (7, 5), (16, 9)]
FAR = 3.4e38


def f32(x):
    import struct
    return struct.unpack('<f', struct.pack('<f', x))[0]


def scene(w, h):
    # Background: id 0, depth 1 (nothing drawn). A block of id 3 at depth
    # 0.3 and one of id 7 at depth 0.5 that overlaps its right side.
    ids = [[0] * w for _ in range(h)]
    dep = [[1.0] * w for _ in range(h)]
    for y in range(h // 5, h - h // 5):
        for x in range(w // 7, w // 2 + 1):
            ids[y][x], dep[y][x] = 3, 0.3
    for y in range(h // 3, h):
        for x in range(w // 2, w - w // 7):
            ids[y][x], dep[y][x] = 7, 0.5
    if w == 1:
        ids[0][0], dep[0][0] = 3, 0.3
    return ids, dep


# Block rows c0-c10 (553), c11-c12 (554); the camera from c13: E = c20, rows c29-c32.
def block(modes_enable):
    k = [[0.0] * 4 for _ in range(33)]
    k[0] = [1 / 255, 1.0, 0.0, 1 / 300]        # mode 1: every id but 0
    k[1] = [0.0, 1.0, 0.0, 1 / 300]            # mode 2: all ids, depth edges
    k[2] = [7 / 255, 7 / 255, 0.5, 0.0]        # mode 3: id 7 only, z from 0.5 on
    k[3] = [0.0, 1.0, 0.0, 1 / 300]            # mode 1 but disabled
    k[4] = [0.0, 0.3, 0.2, 0.0]
    k[5] = [1.0, 0.0, 0.0, 1.0]
    k[6] = [0.0, 1.0, 0.0, 0.5]
    k[7] = [0.0, 0.0, 1.0, 1.0]
    k[8] = [1.0, 1.0, 0.0, 1.0]
    k[9] = [0.2, 2.0, 0.25, 0.0]
    k[11] = list(modes_enable)
    for r in range(4):
        k[29 + r][r] = 1.0
    return [[f32(v) for v in row] for row in k]


MODES = [1, 2, 3, 1]
ENABLE = [1.0, 1.0, 1.0, 0.0]
K = block(ENABLE)


def distance(w, h, dep, i, j):
    d = dep[j][i]
    if not d < 1.0:
        return FAR
    u, v = (i + 0.5) / w, (j + 0.5) / h
    P = [2 * u - 1, 1 - 2 * v, d, 1.0]
    q = [sum(P[n] * K[29 + n][c] for n in range(4)) for c in range(4)]
    if not q[3] > 0:
        return FAR
    e = K[20]
    return f32(math.sqrt(sum((q[c] / q[3] - e[c]) ** 2 for c in range(3))))


def in_band(d, idv, z):
    f = idv / 255.0
    if not (K[d][0] <= f32(f) <= K[d][1]) and not (K[d][0] <= f <= K[d][1]):
        return False
    if K[d][3] == 0.0:
        return z >= K[d][2]
    s = (z - K[d][2]) * K[d][3]
    return 0.0 <= s <= 1.0


def detect(w, h, direct=False):
    ids, dep = scene(w, h)
    out = []
    for j in range(h):
        for i in range(w):
            places = []
            for di, dj in ((0, 0), (1, 0), (-1, 0), (0, -1), (0, 1)):
                a, b = min(max(i + di, 0), w - 1), min(max(j + dj, 0), h - 1)
                places.append((ids[b][a], distance(w, h, dep, a, b)))
            e = [0.0] * 4
            for d in range(4):
                m = MODES[d]
                if not m or K[11][d] == 0.0 or not in_band(d, *places[0]):
                    continue
                edge = False
                for q in places[1:]:
                    if (m & 1) and (not in_band(d, *q) or q[0] != places[0][0]):
                        edge = True
                    if (m & 2) and q[1] - places[0][1] > K[4][d] * places[0][1]:
                        edge = True
                e[d] = 1.0 if edge else 0.0
            if direct:
                c = [0.0] * 4
                for d in range(4):
                    if e[d] > 0:
                        a = K[5 + d][3]
                        c = [K[5 + d][0] * a, K[5 + d][1] * a, K[5 + d][2] * a, a]
                        break
                e = c
            out.append(e)
    return out


def byte(x):
    return int(math.floor(min(max(x, 0.0), 1.0) * 255 + 0.5))


def word(c):
    return byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2])


def unword(x):
    return [(x >> 16 & 255) / 255, (x >> 8 & 255) / 255, (x & 255) / 255, (x >> 24) / 255]


def filt(w, h, src, wide, mean):
    r = 2 if wide else 1
    out = []
    for j in range(h):
        for i in range(w):
            vals = [unword(src[min(max(j + b, 0), h - 1) * w + min(max(i + a, 0), w - 1)])
                    for b in range(-r, r + 1) for a in range(-r, r + 1)]
            if mean:
                out.append([sum(v[c] for v in vals) / len(vals) for c in range(4)])
            else:
                out.append([max(v[c] for v in vals) for c in range(4)])
    return [word(c) for c in out]


def composite(w, h, src, multi, fade):
    ids, dep = scene(w, h)
    out = []
    for j in range(h):
        for i in range(w):
            m = unword(src[j * w + i])
            jj, best = 0, m[0]
            for c in range(1, 4):
                if m[c] > best:
                    best = m[c]
                    jj = c if multi else 0
            g = 1.0
            if fade:
                z = distance(w, h, dep, i, j)
                g = max(K[9][2], min(max(1 - (z - K[9][0]) * K[9][1], 0.0), 1.0))
            col = K[5 + jj]
            a = min(max(best * col[3] * g, 0.0), 1.0)
            out.append(word([col[0] * a, col[1] * a, col[2] * a, a]))
    return out


def arr(t, name, vals):
    body = ', '.join(('0x%08Xu' % v) if t == 'uint32_t' else repr(float(v)) + 'f' for v in vals)
    return 'constexpr %s %s[] = {%s};\n' % (t, name, body)


def main():
    o = ['// Written by outline_stages_golden.py.\n']
    o.append(arr('float', 'kOutlineBlock', [v for row in K for v in row]))
    o.append('constexpr uint32_t kOutlineModeWord = %du;\n' % sum(m << (16 + 2 * d) for d, m in enumerate(MODES)))
    for w, h in SIZES:
        ids, dep = scene(w, h)
        s = '%dx%d' % (w, h)
        o.append(arr('uint32_t', 'kIds' + s, [ids[j][i] * 0x10000 | 0xFF000000 for j in range(h) for i in range(w)]))
        o.append(arr('float', 'kDepth' + s, [dep[j][i] for j in range(h) for i in range(w)]))
        mask = [word(c) for c in detect(w, h)]
        o.append(arr('uint32_t', 'kDetect' + s, mask))
        o.append(arr('uint32_t', 'kDirect' + s, [word(c) for c in detect(w, h, True)]))
        wide = filt(w, h, mask, False, False)
        o.append(arr('uint32_t', 'kDilate' + s, wide))
        o.append(arr('uint32_t', 'kMean5' + s, filt(w, h, mask, True, True)))
        o.append(arr('uint32_t', 'kOne' + s, composite(w, h, wide, False, False)))
        o.append(arr('uint32_t', 'kMultiFade' + s, composite(w, h, wide, True, True)))
    open(__file__.replace('.py', '.inc'), 'w').write(''.join(o))


main()
