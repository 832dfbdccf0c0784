#!/usr/bin/env python3
# Filter particle colours: the block colour after the particle's own colour
# word and intensity, then faded by kind (blur, colour correction, god
# rays). Written from the rules alone; writes filter_colour_golden.inc.
import random, struct

def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]

def own(c, bits, word, alpha, four):
    if bits & 3 == 0:
        base = [c[0], c[1], c[2]]
        e = 1.0
    else:
        d = max(1.0, c[0], c[1], c[2])
        e = alpha if bits & 2 else d
        if bits & 1:
            base = [(word & 0xFF) / 255.0, ((word >> 8) & 0xFF) / 255.0, ((word >> 16) & 0xFF) / 255.0]
        elif d > 1:
            base = [v / d for v in c[:3]]
        else:
            base = list(c[:3])
    out = [v * e for v in base]
    if four:
        out.append((word >> 24) / 255.0 if bits & 1 else c[3])
    return out

def blur(c, bits, word, alpha, fw, t):
    c = own(c, bits, word, alpha, True)
    d = max(1.0, c[0], c[1], c[2])
    if d > 1:
        c = [c[0] / d, c[1] / d, c[2] / d, c[3]]
    if not fw & 0x1000000:
        r = [v * d for v in c[:3]]
    else:
        k = (d - 1) * t + 1
        r = [((1 - (1 - v) * t) if (fw & 0xFF) == 0 else v * t) * k for v in c[:3]]
    r.append(c[3] * t if fw & 0x2000000 else c[3])
    return r

def correction(c, bits, word, alpha, mode, t):
    if mode == 0:
        return [0.5, 0.5, 0.5, 0.0]
    c = own(c, bits, word, alpha, False)
    d = max(1.0, c[0], c[1], c[2])
    if d > 1:
        c = [v / d for v in c]
    if 2 <= mode <= 5:
        c = [0.5 + (v - 0.5) * t for v in c]
    elif mode in (8, 9):
        c = [1 + (v - 1) * t for v in c]
    else:
        c = [v * t for v in c]
    k = (d - 1) * t + 1
    return [v * k for v in c] + [0.0]

def godrays(c, bits, word, alpha, t):
    c = own(c, bits, word, alpha, True)
    d = max(1.0, c[0], c[1], c[2])
    k = (d - 1) * t + 1
    return [(v / d if d > 1 else v) * t * k for v in c[:3]] + [c[3] * t]

rnd = random.Random(174)
cases = []
fixed = [
    # kind, colour, bits, word, alpha, fade word or mode, t
    (0, [0.2, 0.5, 0.9, 0.75], 0, 0, 1.0, 0x1000000, 0.0),   # fade 0 from white
    (0, [0.2, 0.5, 0.9, 0.75], 0, 0, 1.0, 0x1000001, 0.0),   # fade 0 from black
    (0, [4.0, 2.0, 1.0, 0.5], 0, 0, 1.0, 0x3000000, 1.0),    # fade 1: full intensity
    (0, [4.0, 2.0, 1.0, 0.5], 0, 0, 1.0, 0x0000000, 0.3),    # no fade bit: unchanged
    (0, [2.0, 0.5, 0.25, 1.0], 1, 0x80FF4020, 1.0, 0x3000001, 0.5),
    (0, [2.0, 0.5, 0.25, 1.0], 2, 0, 3.0, 0x1000000, 0.5),
    (1, [0.2, 0.5, 0.9, 0.0], 0, 0, 1.0, 0, 0.4),            # neutral
    (1, [0.2, 0.5, 0.9, 0.0], 0, 0, 1.0, 3, 0.0),
    (1, [3.0, 1.5, 0.3, 0.0], 0, 0, 1.0, 8, 1.0),
    (1, [3.0, 1.5, 0.3, 0.0], 3, 0x00FF8000, 2.0, 1, 0.5),
    (2, [5.0, 1.0, 0.5, 0.8], 0, 0, 1.0, 0, 1.0),
    (2, [5.0, 1.0, 0.5, 0.8], 0, 0, 1.0, 0, 0.0),
    (2, [0.4, 0.3, 0.2, 1.0], 1, 0x40102030, 1.0, 0, 0.6),
]
cases += fixed
for n in range(18):
    kind = n % 3
    scale = 10 ** rnd.uniform(-3, 3)
    c = [f32(rnd.uniform(0, 1) * scale) for _ in range(3)] + [f32(rnd.uniform(0, 1))]
    bits = rnd.randrange(4)
    word = rnd.getrandbits(32)
    alpha = f32(10 ** rnd.uniform(-3, 3))
    extra = (rnd.choice([0, 0x1000000, 0x2000000, 0x3000000]) | rnd.choice([0, 1])) if kind == 0 else rnd.choice([0, 1, 2, 5, 7, 8, 9, 12])
    t = f32(rnd.uniform(0, 1))
    cases.append((kind, c, bits, word, alpha, extra, t))

def lit(v):
    s = "%.9g" % v
    if "." not in s and "e" not in s and "n" not in s:
        s += ".0"
    return s + "f"

with open("filter_colour_golden.inc", "w") as f:
    f.write("// Written by filter_colour_golden.py.\n")
    f.write("struct FilterColourGolden {\n    uint32_t kind;\n    float colour[4];\n    uint32_t bits, word;\n"
            "    float alpha;\n    uint32_t extra;   // the blur's fade word, the correction mode\n    float t;\n"
            "    float expect[4];\n};\n")
    f.write("const FilterColourGolden kFilterColourGolden[] = {\n")
    for kind, c, bits, word, alpha, extra, t in cases:
        r = blur(c, bits, word, alpha, extra, t) if kind == 0 else correction(c, bits, word, alpha, extra, t) if kind == 1 else godrays(c, bits, word, alpha, t)
        f.write("    {%d, {%s}, %d, 0x%08Xu, %s, 0x%Xu, %s, {%s}},\n" % (
            kind, ", ".join(lit(v) for v in c), bits, word, lit(alpha), extra, lit(t), ", ".join(lit(v) for v in r)))
    f.write("};\n")
