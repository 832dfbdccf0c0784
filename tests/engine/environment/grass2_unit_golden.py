#!/usr/bin/env python3
# Painted grass field: fade constants and the visible cell list's fraction
# and sort key, in single precision, from the field's rules as written:
#   scale = end / (end - begin) + 0.5, slope = -1 / (end - begin)
#   f = 1 - (D - begin) / (end - begin); listed while f >= 2^-23
#   fraction = popping ? clamp(visible * f, 0, 1) : visible
#   key = 16 + trunc(max(D, 0) / cacheBegin * 4096)
# Prints the C++ table the test includes (Grass2UnitGolden.inc).
import struct

def lit(x):
    t = "%.9g" % x
    return (t if ("." in t or "e" in t) else t + ".0") + "f"

def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]

def fade(b, e):
    b, e = f32(b), f32(e)
    r = f32(e - b)
    return f32(f32(e / r) + 0.5), f32(-1.0 / r)

def cell(D, visible, popping, b=1000.0, e=40000.0, cache=400000.0):
    D, b, e = f32(D), f32(b), f32(e)
    f = f32(1.0 - f32(f32(D - b) / f32(e - b)))
    if not f >= f32(1.1920929e-7):
        return None
    frac = min(max(f32(visible * f), 0.0), 1.0) if popping else f32(visible)
    key = 16 + int(f32(f32(f32(max(D, 0.0)) / f32(cache)) * 4096.0))
    return frac, key

print("// Written by grass2_unit_golden.py.")
s, k = fade(1000.0, 40000.0)
print("constexpr float kDefaultFade[2] = {%s, %s};" % (lit(s), lit(k)))
s, k = fade(300.0, 900.0)
print("constexpr float kForcedFade[2] = {%s, %s};" % (lit(s), lit(k)))
print("struct GoldenCellCase { float distance, visible; bool popping, listed; float fraction; int32_t key; };")
print("constexpr GoldenCellCase kGoldenCells[] = {")
cases = [(20000.0, 0.5, False), (1000.0, 0.5, True), (20500.0, 0.5, True), (500.0, 0.5, True),
         (40000.0, 0.5, True), (39999.0, 1.0, True), (0.0, 1.0, True), (20000.0, 1.0, False),
         (3.0e5, 1.0, False), (7.5, 2.0, True), (12345.678, 0.001, True)]
for D, v, p in cases:
    r = cell(D, v, p)
    if r is None:
        print("    {%s, %s, %s, false, 0.0f, 0}," % (lit(D), lit(v), "true" if p else "false"))
    else:
        print("    {%s, %s, %s, true, %s, %d}," % (lit(D), lit(v), "true" if p else "false", lit(r[0]), r[1]))
print("};")
