#!/usr/bin/env python3
"""Draw-candidate ranking of the multi-entry filters, written from the
ranking rules alone: four places, empty places hold index -1; an entry goes
into the first place it ranks before, the rest move down, the fourth drops.

Writes multi_filter_golden.inc: rows of up to six offered entries
(primary, secondary, depth, weight, tie0, tie1, tie2) and the four indices
the list holds afterwards.
"""
import math
import random
import struct

EMPTY = dict(index=-1, p=0, s=0, d=0xFFFF, w=1.0, t=(0, 0, 0))


def before(e, c):
    if c["index"] < 0:
        return True
    if e["p"] != c["p"]:
        return e["p"] > c["p"]
    if e["s"] != c["s"]:
        return e["s"] > c["s"]
    if e["d"] != c["d"]:
        return e["d"] < c["d"]
    ew, cw = e["w"], c["w"]
    if math.isnan(ew) or math.isnan(cw) or ew != cw:
        return (not math.isnan(ew)) and (not math.isnan(cw)) and ew > cw
    for a, b in zip(e["t"], c["t"]):
        if a != b:
            return a > b
    return False


def rank(entries):
    lst = [dict(EMPTY) for _ in range(4)]
    for i, e in enumerate(entries):
        e = dict(e, index=i)
        for p in range(4):
            if before(e, lst[p]):
                lst = lst[:p] + [e] + lst[p:3]
                break
    return [c["index"] for c in lst]


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def cfloat(x):
    if math.isnan(x):
        return "kMultiNaN"
    return repr(f32(x)) + "f"


def main():
    rng = random.Random(102)
    rows = []
    # Hand rows: equal keys, nearest wins; equal depths, heavier wins.
    rows.append([(0, 0, 9, 1.0, 0, 0, 0), (0, 0, 2, 1.0, 0, 0, 0), (0, 0, 5, 1.0, 0, 0, 0)])
    rows.append([(0, 0, 3, 0.25, 0, 0, 0), (0, 0, 3, 0.75, 0, 0, 0), (0, 0, 3, 0.5, 0, 0, 0)])
    rows.append([(1, 0, 0, 1.0, 0, 0, 1), (1, 0, 0, 1.0, 0, 0, 2), (1, 0, 0, 1.0, 0, 0, 2)])
    rows.append([(0, 0, 0, float("nan"), 0, 0, 5), (0, 0, 0, float("nan"), 0, 0, 9)])
    rows.append([(0xFFFFFFFF, 0, 0, 1.0, 0, 0, 0), (0x80000000, 0, 0, 1.0, 0, 0, 0), (1, 0, 0, 1.0, 0, 0, 0),
                 (2, 0, 0, 1.0, 0, 0, 0), (3, 0, 0, 1.0, 0, 0, 0), (0xFFFFFFFE, 0, 0, 1.0, 0, 0, 0)])
    rows.append([(0, 0, -2147483648, 1.0, 0, 0, 0), (0, 0, 2147483647, 1.0, 0, 0, 0), (0, 0, -1, 1.0, 0, 0, 0)])
    for _ in range(60):
        n = rng.randint(1, 6)
        row = []
        for _ in range(n):
            row.append((rng.choice([0, 1, 0xFFFFFFFF]), rng.choice([0, 2, 0x80000000]),
                        rng.choice([-5, 0, 3, 0xFFFF, 2147483647]),
                        rng.choice([0.5, 1.0, 2.0, float("nan"), 1e-3, 1e3]),
                        rng.choice([0, 1, 0x80000000]), rng.choice([0, 7]), rng.choice([0, 1, 0xFFFFFFFF])))
        rows.append(row)
    out = ["// Written by multi_filter_golden.py; do not edit."]
    for row in rows:
        got = rank([dict(p=r[0], s=r[1], d=r[2], w=f32(r[3]), t=r[4:7]) for r in row])
        ents = ", ".join("{%du, %du, %d, %s, {%du, %du, %du}}" % (r[0], r[1], r[2], cfloat(r[3]), r[4], r[5], r[6])
                         for r in row)
        out.append("{%d, {%s}, {%s}}," % (len(row), ents, ", ".join(str(i) for i in got)))
    with open(__file__.replace(".py", ".inc"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
