#!/usr/bin/env python3
"""Golden tables of the reel symbol objects, written from their description
and not from the code: which models each object makes (in field order, with
their classes), and for each request number what happens to each model:
an action kind, hidden, or untouched. Also the frames of the models' one-shot
and frame-end actions over the sample motion lengths, and the hammers' arcs.

Run: python3 golden_objects.py > objects_golden.inc
"""

# The objects in the order the station's sub-area makes them, each with its
# models in field order (field name, count, class).
OBJECTS = [
    ("Bolter", [("b", 5, "cQdUnitModelReelBolter")]),
    ("MagnumBolter", [("b", 2, "cQdUnitModelReelMagnumBolter")]),
    ("Brick", [("brick", 1, "cQdUnitModelReelBrick")]),
    ("RedPelkwit", [("model", 1, "cQdUnitModelReelRedPelkwit")]),
    ("Grumb", [("g", 4, "cQdUnitModelReelGrumb"), ("b", 2, "cQdUnitModelReelGrumbBig"),
               ("m", 1, "cQdUnitModelReelGrumbMax")]),
    ("Tarpo", [("t", 5, "cQdUnitModelReelTarpo"), ("w", 5, "cQdUnitModelReelPlotto")]),
    ("Vellu", [("plant", 1, "cQdUnitModelReelVellu")]),
    ("Dulkes", [("thrower", 1, "cQdUnitModelReelDulkes"), ("h", 3, "cQdUnitModelReelHammer")]),
    ("DraxuJr", [("jr", 1, "cQdUnitModelReelDraxuJr"), ("car", 1, "cQdUnitModelReelDraxuClown"),
                 ("e", 3, "cQdUnitEffectReelDraxuJr")]),
    ("QBlock", [("qb", 1, "cQdUnitModelReelQBlock"), ("step", 1, "cQdUnitModelReelQBlockStep"),
                ("vine", 1, "cQdUnitModelReelQBlockTsuta")]),
    ("Coin", [("coin", 3, "cQdUnitModelReelCoin")]),
    ("Egg", [("egg", 2, "cQdUnitModelReelEgg")]),
    ("Zorpa", [("model", 1, "cQdUnitModelReelZorpa")]),
    ("ChancePanel", [("panel", 1, "cQdUnitModelReelChancePanel")]),
    ("Key", [("key", 1, "cQdUnitModelReelKey")]),
    ("Cappel", [("model", 1, "cQdUnitModelReelCappel")]),
    ("RBlock", [("rb", 1, "cQdUnitModelReelRBlock"), ("fire", 1, "cQdUnitModelReelRBlockBlazeBloom"),
                ("star", 1, "cQdUnitModelReelRBlockStar"), ("prop", 1, "cQdUnitModelReelRBlockPropeller"),
                ("peng", 1, "cQdUnitModelReelRBlockPenguin")]),
    ("TBox", [("box", 2, "cQdUnitModelReelTBox"), ("medal", 2, "cQdUnitModelReelJpMedal")]),
]

# The request rows as the description writes them: "name kind" starts an
# action, "hide: a, b" hides models, "name single" is a model's one action.
ROWS = {
    "Brick": {1: "brick 0", 2: "brick 1", 3: "brick 2", 4: "brick 3"},
    "ChancePanel": {k: "panel %d" % (k - 1) for k in range(1, 10)},
    "Key": {k: "key %d" % (k - 1) for k in range(1, 5)},
    "Vellu": {k: "plant %d" % (k - 1) for k in range(1, 5)},
    "RedPelkwit": {k: "model %d" % (k - 1) for k in range(1, 7)},
    "Zorpa": {k: "model %d" % (k - 1) for k in range(1, 10)},
    "QBlock": {1: "qb 0", 2: "qb 1; step 0", 3: "qb 1; step 1", 4: "qb 1; step 3", 5: "qb 1; step 2",
               6: "qb 2", 7: "qb 3; vine single"},
    "RBlock": {1: "rb 0", 2: "rb 1", 3: "rb 2; fire 0", 4: "rb 3; star single", 5: "rb 4",
               6: "rb 5; prop single", 7: "rb 6; peng single", 8: "rb 7; fire 1"},
    "TBox": {1: "box0 0; box1 1", 2: "box0 2; medal0 0", 3: "box1 3; medal1 1", 4: "box0 2; medal0 2",
             5: "box1 3; medal1 3", 6: "box0 4; box1 5", 7: "box0 6; medal0 4", 8: "box1 7; medal1 5",
             9: "box0 6; medal0 6", 10: "box1 7; medal1 7", 11: "box0 8; box1 9"},
    "Grumb": dict([(1, "hide: m, b0, b1; g0 0; hide: g1, g2, g3"),
                   (2, "b0 0; hide: b1; g0 1; g1 2; hide: g2, g3"),
                   (3, "m single; b0 1; b1 2; g0 3; g1 4; g2 5; g3 6")] +
                  [(k, "hide: m, b0, b1; g0 %d; hide: g1, g2, g3" % (k + 3)) for k in range(4, 11)]),
    "Tarpo": {1: "t0 0; hide: t1, t2, t3, w0, w1, w2, w3",
              2: "t0 1; t1 2; t2 3; t3 4; hide: w0, w1, w2, w3",
              3: "t0 1; t1 2; t2 3; t3 4; w0 0; hide: w1, w2, w3",
              4: "t0 1; t1 2; t2 3; t3 4; w0 1; w1 2; w2 3; w3 4"},
    "Dulkes": {1: "thrower 0", 2: "thrower 1", 3: "thrower 2; h0 0; h1 1", 4: "thrower 3; h0 2; h1 3; h2 4",
               5: "thrower 4", 6: "thrower 5; h0 6; h1 7", 7: "thrower 6; h0 8; h1 9; h2 10"},
    "DraxuJr": {1: "jr 0; car 0", 2: "jr 1; car 1", 3: "jr 2; car 2; e0 0", 4: "jr 3; car 3; e0 1; e1 2; e2 3",
                5: "jr 4; car 4; e0 4", 6: "jr 5; car 5; e0 5", 7: "jr 6; car 6; e0 6; e1 7; e2 8"},
    "Bolter": {1: "b0 0", 2: "b0 1; b1 2; b2 3; b3 4; b4 5"},
    "MagnumBolter": {1: "b0 0", 2: "b0 1; b1 2"},
}

UNTOUCHED, HIDDEN = -1, -2


def model_names(models):
    names = []
    for field, count, _ in models:
        if count == 1:
            names.append(field)
        else:
            names += ["%s%d" % (field, i) for i in range(count)]
    return names


def outcome(name, models, row):
    names = model_names(models)
    out = [UNTOUCHED] * len(names)
    for entry in (e.strip() for e in row.split(";") if e.strip()):
        if entry.startswith("hide:"):
            for n in entry[5:].split(","):
                out[names.index(n.strip())] = HIDDEN
        else:
            n, kind = entry.split()
            out[names.index(n)] = 0 if kind == "single" else int(kind)
    return out


def main():
    print("// Generated by golden_objects.py; do not edit.")
    print("struct GoldenObject { const char* name; int models; const char* classes[10]; };")
    print("constexpr GoldenObject kGoldenObjects[] = {")
    for name, models in OBJECTS:
        classes = []
        for _, count, cls in models:
            classes += [cls] * count
        print('    {"cQdUnitMobReel%s", %d, {%s}},' % (name, len(classes), ", ".join('"%s"' % c for c in classes)))
    print("};")
    print("// Per object and request 0-12: each model's action kind, -2 hidden, -1 untouched.")
    print("struct GoldenRequest { int object; int request; int outcome[10]; };")
    print("constexpr GoldenRequest kGoldenRequests[] = {")
    for i, (name, models) in enumerate(OBJECTS):
        rows = ROWS.get(name, {})
        for k in range(0, 13):
            o = outcome(name, models, rows.get(k, ""))
            print("    {%d, %d, {%s}}," % (i, k, ", ".join(str(v) for v in o)))
    print("};")
    hammers()


# The hammers' throw table, from its description: side 0 and side 1, kinds 0-10.
THROWS = {
    0: [(-83, 57, 51, 90), (-78, 18, 90, 136), (-67, 79, 20, 57), (-116, 24, 68, 101), (-104, 25, 116, 149),
        (-69, 25, 49, 81), (-83, 57, 51, 90), (-78, 18, 90, 136), (-63, 79, 20, 57), (-116, 24, 68, 101),
        (-122, 83, 124, 165)],
    1: [(85, 57, 54, 90), (78, 18, 91, 136), (71, 71, 22, 57), (121, 22, 70, 101), (109, 22, 118, 149),
        (72, 23, 51, 81), (85, 57, 54, 90), (78, 18, 91, 136), (71, 71, 22, 57), (119, 21, 70, 101),
        (128, 81, 126, 165)],
}


def hammers():
    """Each kind's flight at 1 frame a move: the position at every move from
    the release to the landing. setAction sets the time 0, the first move
    keeps it (reset), each later move adds 1."""
    print("struct GoldenHammer { int side, kind, release, land; float x[3], y[3], z; };")
    print("// x, y at the release, at the release + 5 moves and at the landing move - 1.")
    print("constexpr GoldenHammer kGoldenHammers[] = {")
    for side in (0, 1):
        vx, vy, z = (-3.1, 8.5, -50) if side == 0 else (3.1, 8.5, -33)
        for kind, (x0, y0, t0, t1) in enumerate(THROWS[side]):
            pause = (94, 106) if kind in (1, 7) else (0, 0)

            def at(t):
                if pause[1] and t >= pause[1]:
                    u = t - t0 - (pause[1] - pause[0])
                elif pause[1] and t >= pause[0]:
                    u = pause[0] - t0
                else:
                    u = t - t0
                return x0 + vx * u, y0 + vy * u - 0.65 * u * u * 0.5

            # Time at move n (n = 0 is setAction's own run): 0, 0, 1, 2, ...
            def move_of(t):
                return 0 if t == 0 else t + 1
            pts = [at(t0), at(t0 + 5), at(t1 - 1)]
            print("    {%d, %d, %d, %d, {%s}, {%s}, %g}," % (
                side, kind, move_of(t0), move_of(t1), ", ".join("%.4ff" % p[0] for p in pts),
                ", ".join("%.4ff" % p[1] for p in pts), z))
    print("};")


if __name__ == "__main__":
    main()
