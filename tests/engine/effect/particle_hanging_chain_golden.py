#!/usr/bin/env python3
"""Hanging chains: the settle layout and passes of a birth, then steps in
which the anchor travels, for single chains with constant and blended
forces, weighted by a force vector with a taper, across scales 1e-3..1e3,
and degenerate chains (one point, two points, zero force, coincident
points). Written from the chain solver's description alone.
Writes particle_hanging_chain_golden.inc."""
import math
import random


def sub(a, b):
    return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]


def add(a, b):
    return [a[0] + b[0], a[1] + b[1], a[2] + b[2]]


def mul(a, k):
    return [a[0] * k, a[1] * k, a[2] * k]


def norm(a):
    return math.sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2])


def unit_or_same(a):
    l = norm(a)
    return a if l < 1.1920929e-7 else mul(a, 1.0 / l)


def fraction(bias, i, last):
    d = i / last if last else 0.0
    if bias < 0.5:
        return 2 * bias * d
    if bias > 0.5:
        return d + (2 * bias - 1) * (1 - d)
    return d


def one_pass(c, P, V, Fs, Fe, x, G):
    n = len(P)
    total = 0.0
    for i in range(1, n):
        if Fe is None:
            F = Fs
        else:
            f = fraction(c["bias"], i, n - 1)
            F = add(mul(Fs, 1 - f), mul(Fe, f))
        V[i] = add(mul(V[i], c["damping"]), F)
        D = sub(P[i - 1], P[i])
        g = norm(D)
        if g > x:
            V[i] = add(V[i], mul(D, c["stiffness"] * (g - x) / g))
        T = [0.0, 0.0, 0.0]
        if G is not None:
            T = mul(G, c["weight"] * (1 - c["taper"] * (n - 1 - i)))
        P[i] = add(P[i], add(V[i], T))
        D2 = sub(P[i - 1], P[i])
        u = norm(D2)
        if u > 1e-8:
            q = (u - x) / u
            P[i] = add(P[i], mul(D2, q))
            V[i] = add(V[i], mul(D2, q * c["stiffness"]))
        total += norm(sub(P[i - 1], P[i]))
    return total if n >= 2 else 0.0


def run(c):
    n, x = c["n"], c["x"]
    D, E = c["D"], c["E"]
    Fs = mul(D, c["strength"])
    Fe = None if E is None else mul(E, c["strength"])
    G = c["G"]
    us = unit_or_same(D)
    P = [[0.0, 0.0, 0.0] for _ in range(n)]
    V = [[0.0, 0.0, 0.0] for _ in range(n)]
    if E is None:
        for i in range(n):
            P[i] = mul(us, i * x)
    else:
        ue = unit_or_same(E)
        for i in range(n - 1):
            f = fraction(c["bias"], i, n - 1)
            P[i + 1] = add(P[i], mul(add(mul(us, 1 - f), mul(ue, f)), x))
    measured = 0.0
    for _ in range(c["settle"]):
        measured = one_pass(c, P, V, Fs, Fe, x, G)
    settled = [p[:] for p in P]
    settled_len = measured
    for delta in c["steps"]:
        P[0] = delta[:]
        measured = one_pass(c, P, V, Fs, Fe, x, G)
        o = P[0][:]
        P = [sub(p, o) for p in P]
    return settled, settled_len, P, measured


def wrap(v):
    if v < 0:
        return 1 - (-v - math.floor(-v))
    if v > 1:
        return v - math.floor(v)
    return v


def advance(ph, base, amp, seq):
    for i in range(len(ph) - 1, 0, -1):
        ph[i] = ph[i - 1]
    seq[0] = seq[1] * seq[0] * (1 - seq[0])
    ph[0] = wrap(base + amp * seq[0] + ph[0])


def strand_run(c):
    S, n, x = c["S"], c["n"], c["x"]
    D, E, G = c["D"], c["E"], c["G"]
    Fs = mul(D, c["strength"])
    Fe = None if E is None else mul(E, c["strength"])
    us = unit_or_same(D)
    step = 1.0 / (S - 1) if S > 1 else 0.0
    sph = [0.0] * S
    pph = [0.0] * n
    sseq = [c["seq0"], 3.96]
    pseq = [c["seq1"], 3.96]
    strands = []
    for a in range(S):
        P = [[0.0, 0.0, 0.0] for _ in range(n)]
        if E is None:
            for i in range(n):
                P[i] = mul(us, i * x)
        else:
            ue = unit_or_same(E)
            for i in range(n - 1):
                f = fraction(c["bias"], i, n - 1)
                P[i + 1] = add(P[i], mul(add(mul(us, 1 - f), mul(ue, f)), x))
        strands.append((P, [[0.0, 0.0, 0.0] for _ in range(n)]))

    def solve_all():
        if c["flags"] & 1:
            advance(sph, 0.1, 0.3, sseq)
        if c["flags"] & 2:
            advance(pph, -0.2, 0.5, pseq)
        for a, (P, V) in enumerate(strands):
            extra = [0.0, 0.0, 0.0]
            if c["flags"]:
                idx = int(math.floor(2048 * a * step + 0.5)) % 4096
                extra = mul(G, 1 - c["depth"] * math.sin(idx * 2 * math.pi / 4096))
            one_strand(c, P, V, Fs, Fe, x, G, extra)

    for _ in range(c["settle"]):
        solve_all()
    for k in range(c["steps"]):
        for a, (P, V) in enumerate(strands):
            P[0] = [0.1 * (a + 1) * (k + 1) * c["scale"], 0.0, -0.05 * a * c["scale"]]
        solve_all()
        for a in range(S):
            P, V = strands[a]
            o = P[0][:]
            strands[a] = ([sub(p, o) for p in P], V)
    return [P for P, V in strands], sph, pph


def one_strand(c, P, V, Fs, Fe, x, G, extra):
    n = len(P)
    for i in range(1, n):
        if Fe is None:
            F = Fs
        else:
            f = fraction(c["bias"], i, n - 1)
            F = add(mul(Fs, 1 - f), mul(Fe, f))
        V[i] = add(mul(V[i], c["damping"]), F)
        Dd = sub(P[i - 1], P[i])
        g = norm(Dd)
        if g > x:
            V[i] = add(V[i], mul(Dd, c["stiffness"] * (g - x) / g))
        T = extra[:]
        if c["weighted"]:
            T = add(T, mul(G, c["weight"] * (1 - c["taper"] * (n - 1 - i))))
        P[i] = add(P[i], add(V[i], T))
        D2 = sub(P[i - 1], P[i])
        u = norm(D2)
        if u > 1e-8:
            q = (u - x) / u
            P[i] = add(P[i], mul(D2, q))
            V[i] = add(V[i], mul(D2, q * c["stiffness"]))


def strand_cases():
    out = []
    for scale in (1e-3, 1.0, 1e3):
        for name, S, n, flags, E, weighted in (("tuft", 3, 5, 1, None, False), ("waves", 4, 4, 3, [1.0, 0.0, 0.0], True),
                                               ("plain", 3, 3, 0, None, False), ("single", 1, 4, 2, None, True),
                                               ("stub", 2, 1, 1, None, False)):
            out.append({"name": name, "scale": scale, "S": S, "n": n, "flags": flags, "x": 0.4 * scale,
                        "strength": 0.05 * scale, "damping": 0.7, "stiffness": 0.5, "bias": 0.3 if E else 0.0,
                        "D": [0.0, 1.0, 0.0], "E": E, "G": [0.02 * scale, 0.0, 0.01 * scale], "depth": 0.6,
                        "weighted": weighted, "weight": 0.5, "taper": 0.1, "settle": 2, "steps": 3,
                        "seq0": 0.3, "seq1": 0.7})
    return out


def cases():
    rnd = random.Random(72)
    out = []
    base = [
        # name, n, bias, end, weighted, settle, steps
        ("straight", 5, 0.0, None, False, 0, 0),
        ("settled", 6, 0.0, None, False, 4, 0),
        ("swung", 8, 0.0, None, False, 3, 5),
        ("linear_blend", 7, 0.5, [1.0, 0.0, 0.0], False, 2, 4),
        ("low_bias", 6, 0.25, [0.0, 0.0, 1.0], False, 2, 4),
        ("high_bias", 6, 0.8, [1.0, 1.0, 0.0], False, 2, 4),
        ("weighted", 9, 0.0, None, True, 2, 5),
        ("blended_weighted", 9, 0.3, [0.0, 1.0, 0.0], True, 3, 5),
        ("one_point", 1, 0.0, None, False, 3, 3),
        ("two_points", 2, 0.6, [0.0, 0.0, -1.0], True, 2, 3),
        ("zero_force", 4, 0.0, None, False, 2, 3),
        ("long", 32, 0.4, [1.0, 0.0, 0.5], True, 2, 3),
    ]
    for scale in (1e-3, 1.0, 37.5, 1e3):
        for name, n, bias, E, weighted, settle, nsteps in base:
            D = [0.0, -1.0, 0.0] if name != "zero_force" else [0.0, 0.0, 0.0]
            c = {
                "name": name,
                "scale": scale,
                "n": n,
                "x": 0.5 * scale,
                "strength": 0.05 * scale,
                "damping": 0.8,
                "stiffness": 0.4,
                "bias": bias,
                "D": D,
                "E": E,
                "weight": 0.02 * scale if weighted else 0.0,
                "taper": 0.1 / max(n - 1, 1) if weighted else 0.0,
                "G": [1.0, 0.0, 0.5] if weighted else None,
                "settle": settle,
                "steps": [[rnd.uniform(-0.3, 0.3) * scale, rnd.uniform(-0.3, 0.3) * scale,
                           rnd.uniform(-0.3, 0.3) * scale] for _ in range(nsteps)],
            }
            out.append(c)
    # The emitter source of a list: six points, length 2 at a joint of
    # scale (1, 1, 1) (x = |scale| L / 5), hanging down, blended halfway
    # to +X, standing still or carried along.
    for name, steps in (("source_still", [[0.0, 0.0, 0.0]] * 4),
                        ("source_moving", [[0.5, 0.0, 0.0], [0.5, 0.0, 0.0], [0.0, 0.25, 0.0], [0.0, 0.0, 0.0]])):
        out.append({"name": name, "scale": 1.0, "n": 6, "x": math.sqrt(3.0) * 2.0 / 5.0, "strength": 0.05,
                    "damping": 0.8, "stiffness": 0.4, "bias": 0.5, "D": [0.0, -1.0, 0.0], "E": [1.0, 0.0, 0.0],
                    "weight": 0.0, "taper": 0.0, "G": None, "settle": 3, "steps": steps})
    return out


def f(v):
    t = "%.9g" % v
    if "." not in t and "e" not in t and "inf" not in t:
        t += ".0"
    return t + "f"


def vec(v):
    return "{%s, %s, %s}" % (f(v[0]), f(v[1]), f(v[2]))


def main():
    lines = ["// Written by particle_hanging_chain_golden.py; do not edit.",
             "struct HangingChainGolden {",
             "    const char* name;",
             "    float scale;",
             "    uint32_t n;",
             "    float x, strength, damping, stiffness, bias;",
             "    float D[3];",
             "    bool blended;",
             "    float E[3];",
             "    bool weighted;",
             "    float weight, taper;",
             "    float G[3];",
             "    uint32_t settle;",
             "    uint32_t steps;",
             "    float travel[5][3];",
             "    float settled[32][3];",
             "    float settledLength;",
             "    float final[32][3];",
             "    float finalLength;",
             "};",
             "const HangingChainGolden kHangingChainGolden[] = {"]
    for c in cases():
        settled, sl, final, fl = run(c)
        E = c["E"] or [0.0, 0.0, 0.0]
        G = c["G"] or [0.0, 0.0, 0.0]
        steps = c["steps"] + [[0.0, 0.0, 0.0]] * (5 - len(c["steps"]))
        lines.append("    {\"%s\", %s, %d, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %d, %d," % (
            c["name"], f(c["scale"]), c["n"], f(c["x"]), f(c["strength"]), f(c["damping"]), f(c["stiffness"]),
            f(c["bias"]), vec(c["D"]), "true" if c["E"] else "false", vec(E), "true" if c["G"] else "false",
            f(c["weight"]), f(c["taper"]), vec(G), c["settle"], len(c["steps"])))
        lines.append("     {%s}," % ", ".join(vec(s) for s in steps))
        lines.append("     {%s}, %s," % (", ".join(vec(p) for p in settled), f(sl)))
        lines.append("     {%s}, %s}," % (", ".join(vec(p) for p in final), f(fl)))
    lines.append("};")
    lines += ["struct StrandSetGolden {",
              "    const char* name;",
              "    float scale;",
              "    uint32_t S, n, flags;",
              "    float x, strength, damping, stiffness, bias;",
              "    float D[3];",
              "    bool blended;",
              "    float E[3];",
              "    float G[3];",
              "    float depth;",
              "    bool weighted;",
              "    float weight, taper;",
              "    uint32_t settle, steps;",
              "    float seq0, seq1;",
              "    float final[4][5][3];",
              "    float strandPhases[4];",
              "    float pointPhases[5];",
              "};",
              "const StrandSetGolden kStrandSetGolden[] = {"]
    for c in strand_cases():
        final, sph, pph = strand_run(c)
        E = c["E"] or [0.0, 0.0, 0.0]
        pts = []
        for a in range(4):
            row = final[a] if a < len(final) else []
            row = row + [[0.0, 0.0, 0.0]] * (5 - len(row))
            pts.append("{%s}" % ", ".join(vec(p) for p in row))
        lines.append("    {\"%s\", %s, %d, %d, %d, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %d, %d, %s, %s," % (
            c["name"], f(c["scale"]), c["S"], c["n"], c["flags"], f(c["x"]), f(c["strength"]), f(c["damping"]),
            f(c["stiffness"]), f(c["bias"]), vec(c["D"]), "true" if c["E"] else "false", vec(E), vec(c["G"]),
            f(c["depth"]), "true" if c["weighted"] else "false", f(c["weight"]), f(c["taper"]), c["settle"],
            c["steps"], f(c["seq0"]), f(c["seq1"])))
        lines.append("     {%s}," % ", ".join(pts))
        sp = sph + [0.0] * (4 - len(sph))
        pp = pph + [0.0] * (5 - len(pph))
        lines.append("     {%s}, {%s}}," % (", ".join(f(v) for v in sp), ", ".join(f(v) for v in pp)))
    lines.append("};")
    with open(__file__.replace(".py", ".inc"), "w") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
