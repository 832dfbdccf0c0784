#!/usr/bin/env python3
"""Golden alphas of the reel fade, written from its description alone: the
time grows by the frame's length and is held at 20 frames; darkening draws
(int)(t * 0.05 * 180), lightening (int)(180 - t * 0.05 * 180), both in
single precision as the cabinet computes them. Prints fade_golden.inc:

    python3 fade_golden.py > fade_golden.inc
"""
import struct


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def alphas(dt, lighten):
    k = f32(0.05)
    t, out = 0.0, []
    while True:
        t = min(f32(t + dt), 20.0)
        a = f32(f32(t * k) * 180.0)
        out.append(int(f32(180.0 - a) if lighten else a) & 0xFF)
        if t >= 20.0:
            return out


print('// Written by fade_golden.py from the fade\'s rules alone; do not edit.')
print('struct FadeGolden {\n    const char* name;\n    float dt;\n    bool lighten;\n    std::vector<int32_t> alphas;\n};')
print('const FadeGolden kFadeGolden[] = {')
for lighten, dts in ((False, (1.0, 5.0, 3.0, 0.5)), (True, (1.0, 7.0, 0.25))):
    for dt in dts:
        print('    {"%s at %g", %rf, %s, {%s}},' % ('lighten' if lighten else 'darken', dt, dt,
                                               'true' if lighten else 'false', ', '.join(map(str, alphas(dt, lighten)))))
print('};')
