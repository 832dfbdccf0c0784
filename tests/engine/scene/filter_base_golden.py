#!/usr/bin/env python3
"""Golden values of the filters' shared weighting functions, from their
description alone: Gaussian weights for counts 0-15, sigmas 0-3 and texture
sizes 0, 1 and 640; screen-edge fades of projected points; angle fades.

Writes filter_base_golden.inc beside this script.

    python3 filter_base_golden.py
"""
import math
import os


def gauss(count, size, spacing, sigma):
    if count == 0:
        return [], []
    if not (sigma > 0) or math.isinf(sigma) or math.isnan(sigma):
        return [0.0] * count, [1.0] + [0.0] * (count - 1)
    k0 = -(count // 2)
    step = spacing / size if size else 0.0
    ks = [k0 + i for i in range(count)]
    w = [math.exp(-k * k / (2 * sigma * sigma)) / math.sqrt(2 * math.pi * sigma * sigma) for k in ks]
    s = sum(w)
    return [k * step for k in ks], [x / s for x in w]


def edge(x, y, w, width, height, floor, distance):
    if w < 0:
        return 0.0

    def one(over):
        if over == 0:
            return 1.0
        return 1 - over / distance if distance > over else 0.0

    dx = -x if x < 0 else (x - width if x > width else 0.0)
    dy = -y if y < 0 else (y - height if y > height else 0.0)
    return floor + (1 - floor) * one(dx) * one(dy)


def angle(floor, start, end, two, use_min, view, axis):
    n = math.sqrt(sum(a * a for a in axis))
    if n >= 1.1920929e-7:
        axis = [a / n for a in axis]
    d = sum(v * a for v, a in zip(view, axis))
    d = max(-1.0, min(1.0, d))

    def weight(a):
        if a <= start:
            return 1.0
        if a >= end:
            return 0.0
        return 1 - (a - start) / (end - start)

    v = weight(math.acos(d))
    if two:
        b = weight(math.acos(-d))
        v = min(v, b) if use_min else max(v, b)
    return floor + (1 - floor) * v


def f(v):
    if v != v:
        return "std::numeric_limits<float>::quiet_NaN()"
    if math.isinf(v):
        return "INF" if v > 0 else "-INF"
    return repr(float(v)) + "f"


def main():
    out = ["// Written by filter_base_golden.py: do not edit.", ""]
    rows = []
    for count in range(16):
        for sigma in (0.0, 0.5, 1.0, 2.0, 3.0, -1.0, float("nan")):
            for size in (0, 1, 640):
                spacing = 1.5
                o, w = gauss(count, size, spacing, sigma)
                o += [0.0] * (16 - len(o))
                w += [0.0] * (16 - len(w))
                rows.append("    {%d, %s, %d, %s, {%s}, {%s}}," % (count, f(sigma), size, f(spacing),
                                                                  ", ".join(f(x) for x in o), ", ".join(f(x) for x in w)))
    out.append("static const GaussRow kGaussRows[] = {")
    out += rows
    out.append("};")
    out.append("")
    # x, y, w, width, height, floor, distance
    edges = [(50, 40, 1, 100, 80, 0, 40), (110, 40, 1, 100, 80, 0, 40), (110, 40, -1, 100, 80, 0.3, 40),
             (-20, -20, 1, 100, 80, 0.25, 40), (140, 40, 1, 100, 80, 0.5, 40), (50, 90, 1, 100, 80, 0, 0),
             (0, 80, 1, 100, 80, 0, 5), (-1e3, 1e-3, 1, 640, 360, 0.1, 2e3), (5, 5, 0, 10, 10, 0, 1)]
    out.append("static const EdgeRow kEdgeRows[] = {")
    for e in edges:
        out.append("    {%s, %s}," % (", ".join(f(v) for v in e), f(edge(*e))))
    out.append("};")
    out.append("")
    angles = []
    for floor in (0.0, 0.25):
        for start, end in ((0.2, 0.4), (0.0, 1.5), (1.0, 1.0)):
            for two, use_min in ((False, False), (True, False), (True, True)):
                for a in (0.1, 0.3, 0.5, 2.9):
                    view = [math.sin(a), 0.0, math.cos(a)]
                    angles.append((floor, start, end, two, use_min, view, [0.0, 0.0, 2.0]))
    angles.append((0.0, 0.2, 0.4, False, False, [1.0, 0.0, 0.0], [0.0, 0.0, 0.0]))
    out.append("static const AngleRow kAngleRows[] = {")
    for floor, start, end, two, use_min, view, axis in angles:
        out.append("    {%s, %s, %s, %s, %s, {%s}, {%s}, %s}," % (f(floor), f(start), f(end), "true" if two else "false",
                                                              "true" if use_min else "false",
                                                              ", ".join(f(v) for v in view),
                                                              ", ".join(f(v) for v in axis),
                                                              f(angle(floor, start, end, two, use_min, view, axis))))
    out.append("};")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "filter_base_golden.inc")
    with open(path, "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
