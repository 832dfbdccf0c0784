#!/usr/bin/env python3
"""Two sources blended into a third by a factor, as the texture blend's
pixel stage does: b0 + (b1 - b0) f on every channel (alpha included), the
factor not clamped, the result clamped to [0, 1] and rounded to a byte.

Plain case: two 8 x 8 A8R8G8B8 sources of seeded words, read point-sampled
texel for texel into an 8 x 8 target, at factors 0, 0.5, 1, 0.3 and 1.5.
Cube case: two cube sources (edge 2, one level), each face one word; a
face drawn by its corner directions shows the blend of that face's words.
Writes texture_blend_golden.inc."""

FACTORS = [0.0, 0.5, 1.0, 0.3, 1.5]
state = 20261221


def rnd():
    global state
    state = (state * 1103515245 + 12345) & 0x7FFFFFFF
    return state >> 8


def word():
    return (rnd() & 0xFF) << 24 | (rnd() & 0xFF) << 16 | (rnd() & 0xFF) << 8 | (rnd() & 0xFF)


def blend(w0, w1, f):
    out = 0
    for s in (24, 16, 8, 0):
        a, b = ((w0 >> s) & 255) / 255.0, ((w1 >> s) & 255) / 255.0
        v = min(max(a + (b - a) * f, 0.0), 1.0)
        out |= int(v * 255 + 0.5) << s
    return out


src0 = [word() for _ in range(64)]
src1 = [word() for _ in range(64)]
face0 = [word() for _ in range(6)]
face1 = [word() for _ in range(6)]


def table(name, words, per_line=8):
    lines = ['constexpr uint32_t %s[%d] = {' % (name, len(words))]
    for i in range(0, len(words), per_line):
        lines.append('    ' + ', '.join('0x%08Xu' % w for w in words[i:i + per_line]) + ',')
    lines.append('};')
    return '\n'.join(lines) + '\n'


with open('texture_blend_golden.inc', 'w') as f:
    f.write('// Written by golden_texture_blend.py.\n')
    f.write('constexpr float kBlendFactors[%d] = {%s};\n' % (len(FACTORS), ', '.join('%rf' % v for v in FACTORS)))
    f.write(table('kBlendSource0', src0))
    f.write(table('kBlendSource1', src1))
    f.write(table('kBlendPlain', [blend(src0[i], src1[i], k) for k in FACTORS for i in range(64)]))
    f.write(table('kBlendFace0', face0, 6))
    f.write(table('kBlendFace1', face1, 6))
    f.write(table('kBlendCube', [blend(face0[i], face1[i], k) for k in FACTORS for i in range(6)], 6))
