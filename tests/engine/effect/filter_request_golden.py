#!/usr/bin/env python3
# Screen-filter requests of filter particles: every two-copy quantity taken
# at the display time (older + (newest - older) x t), then per kind: the
# blur's place, range, third value, colour and size; the colour
# correction's two correctors (with and without the blend byte), gamma and
# depth range; the god rays' third value and intensity by the fade, range
# and size held to 0..1. Written from the rules alone; writes
# filter_request_golden.inc.
import random, struct

def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]

def lerp(a, b, t):
    return f32(a + f32(f32(b - a) * t))

def scale_pick(rng):
    return rng.choice([1e-3, 1e-2, 1.0, 10.0, 1e3])

def rnd(rng, s):
    return f32(rng.uniform(-s, s))

def case(rng, kind, name, t=None, blend=None, fade=None, size=None, third_by_fade=1):
    s = scale_pick(rng)
    c = {"name": name, "kind": kind}
    c["t"] = f32(rng.random()) if t is None else f32(t)
    c["newest"] = rng.randrange(2)
    c["pos"] = [[rnd(rng, s) for _ in range(3)] for _ in range(2)]
    c["values"] = [[f32(abs(rnd(rng, s))) for _ in range(3)] for _ in range(2)]
    c["colour"] = [[f32(rng.uniform(0, 2)) for _ in range(4)] for _ in range(2)]
    c["size"] = [f32(rng.uniform(-0.5, 1.5) * (1 if kind == 2 else s)) for _ in range(2)] if size is None else size
    c["fade"] = [f32(rng.random()) for _ in range(2)] if fade is None else fade
    c["blend"] = rng.choice([0, 1, 128, 255]) if blend is None else blend
    c["type"] = rng.randrange(1, 10)
    c["gamma"] = [f32(rng.uniform(0.2, 3.0)) for _ in range(3)]
    c["third"] = rnd(rng, s)
    c["intensity"] = rnd(rng, s)
    c["thirdByFade"] = third_by_fade
    n, o, tt = c["newest"], 1 - c["newest"], c["t"]
    L = lambda pair: lerp(pair[o], pair[n], tt)
    at = [lerp(c["pos"][o][k], c["pos"][n][k], tt) for k in range(3)]
    v = [lerp(c["values"][o][k], c["values"][n][k], tt) for k in range(3)]
    col = [lerp(c["colour"][o][k], c["colour"][n][k], tt) for k in range(4)]
    F = L(c["fade"])
    z = L(c["size"])
    e = {"at": at, "range": v[:2], "width": 0.0, "colour": col, "scale": z, "f0": [0.0] * 3, "f1": [0.0] * 3,
         "t0": 0, "t1": 0, "gamma": [1.0] * 3, "atten": 0, "decay": 0.0, "shadow": 0.0}
    if kind == 0:
        e["width"] = v[2]
    elif kind == 1:
        m = c["blend"]
        if m:
            w = f32(f32(F * m) * f32(0.003921569))
            e["t0"], e["f0"] = 8, [f32(1 - w)] * 3
            e["t1"], e["f1"] = c["type"], [f32(col[k] * w) for k in range(3)]
        else:
            e["t0"], e["f0"] = c["type"], col[:3]
            e["t1"], e["f1"] = 0, [0.5, 0.5, 0.5]
        e["gamma"] = [f32(1 + f32(f32(c["gamma"][k] - 1) * F)) for k in range(3)]
        bits = lambda x: struct.unpack("I", struct.pack("f", x))[0]
        e["atten"] = 1 if (bits(v[0]) | bits(v[1])) else 0
    else:
        e["decay"] = f32(c["third"] * F) if third_by_fade else c["third"]
        e["shadow"] = f32(c["intensity"] * F)
        e["scale"] = min(1.0, max(0.0, z))
    c["expect"] = e
    return c

def fl(v):
    return repr(float(v)) + "f" if v == v else "NAN"

def arr(a):
    return "{" + ", ".join(fl(x) for x in a) + "}"

def main():
    rng = random.Random(155)
    cases = []
    for k in range(8):
        cases.append(case(rng, 0, "blur %d" % k))
    cases.append(case(rng, 0, "blur at t 0", t=0.0))
    cases.append(case(rng, 0, "blur at t 1", t=1.0))
    for k in range(8):
        cases.append(case(rng, 1, "grade %d" % k))
    cases.append(case(rng, 1, "grade blend 255 fade 1", blend=255, fade=[1.0, 1.0]))
    cases.append(case(rng, 1, "grade blend 255 fade 0", blend=255, fade=[0.0, 0.0]))
    cases.append(case(rng, 1, "grade no blend fade 1", blend=0, fade=[1.0, 1.0]))
    cases.append(case(rng, 1, "grade no blend fade 0", blend=0, fade=[0.0, 0.0]))
    for k in range(6):
        cases.append(case(rng, 2, "rays %d" % k))
    cases.append(case(rng, 2, "rays size above 1", size=[f32(3.0), f32(5.0)]))
    cases.append(case(rng, 2, "rays size below 0", size=[f32(-2.0), f32(-1.0)]))
    cases.append(case(rng, 2, "rays third as it is", third_by_fade=0))
    out = ["// Written by filter_request_golden.py; do not edit.",
           "struct FilterRequestGolden {",
           "    const char* name;",
           "    uint32_t kind, newest;",
           "    float t, pos[2][3], values[2][3], colour[2][4], size[2], fade[2];",
           "    uint32_t blend, type;",
           "    float gamma[3], third, intensity;",
           "    uint32_t thirdByFade;",
           "    float at[3], range[2], width, colourOut[4], scale, f0[3], f1[3];",
           "    uint32_t t0, t1;",
           "    float gammaOut[3];",
           "    uint32_t atten;",
           "    float decay, shadow;",
           "};",
           "const FilterRequestGolden kFilterRequestGolden[] = {"]
    for c in cases:
        e = c["expect"]
        out.append("    {\"%s\", %d, %d, %s, {%s}, {%s}, {%s}, %s, %s, %d, %d, %s, %s, %s, %d," % (
            c["name"], c["kind"], c["newest"], fl(c["t"]), ", ".join(arr(p) for p in c["pos"]),
            ", ".join(arr(p) for p in c["values"]), ", ".join(arr(p) for p in c["colour"]), arr(c["size"]),
            arr(c["fade"]), c["blend"], c["type"], arr(c["gamma"]), fl(c["third"]), fl(c["intensity"]),
            c["thirdByFade"]))
        out.append("     %s, %s, %s, %s, %s, %s, %s, %d, %d, %s, %d, %s, %s}," % (
            arr(e["at"]), arr(e["range"]), fl(e["width"]), arr(e["colour"]), fl(e["scale"]), arr(e["f0"]),
            arr(e["f1"]), e["t0"], e["t1"], arr(e["gamma"]), e["atten"], fl(e["decay"]), fl(e["shadow"])))
    out.append("};")
    open(__file__.replace(".py", ".inc"), "w").write("\n".join(out) + "\n")

main()
