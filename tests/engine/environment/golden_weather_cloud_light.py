#!/usr/bin/env python3
"""Writes weather_cloud_light_golden.inc: what a weather unit's sky (the
default setting) gives a cloud of each layer at a time of day, and the
lighting block that cloud then records (default cloud kind: colours white
and grey, sun weights 0.25, 0.125, 0.0625). From the weather's rules: the
layer's sun colour is the sky's sunlight at the layer's height times the
sun scale, its ambient word the sky light at that height with the ambient
scale, each channel x 255 truncated and clamped to 0..255; the block's two
colours are the kind's bytes times the ambient byte / 255 (integer), its
sun rows the weights times the sun colour."""
import sky_golden as g

SUN_SCALE, AMBIENT_SCALE = 0.15, 2500.0
COLOR0, COLOR1 = (255, 255, 255), (128, 128, 128)
WEIGHTS = (0.0625, 0.125, 0.25)   # the block's order: w2, w1, w0


def byte(v):
    s = v * 255.0
    if not s > 0:
        return 0
    return 255 if s >= 255 else int(s)


def case(time, height):
    st = g.Setting()
    bR, bM = st.beta_r(), g.beta_m()
    d = g.sun_direction(time, 0, 34.6, 23.4, 0)
    t = g.transmittance(st, bR, bM, height, d)
    sun = [g.f(g.f(st.sun[c] * t[c]) * g.f(SUN_SCALE)) for c in range(3)]
    amb = [byte(v) for v in g.sky_light(st, bR, bM, height, g.f(AMBIENT_SCALE), d)]
    c0 = [COLOR0[c] * amb[c] // 255 for c in range(3)]
    c1 = [COLOR1[c] * amb[c] // 255 for c in range(3)]
    rows = [[g.f(w * s) for s in sun] for w in WEIGHTS]
    return d, sun, amb, c0, c1, rows


def main():
    out = ['// Written by golden_weather_cloud_light.py; do not edit.',
           'struct WeatherCloudLight { uint32_t time; float height; float dir[3], sun[3]; int ambient[3], color0[3], '
           'color1[3]; float rows[3][3]; };',
           'constexpr float kWeatherCloudSunScale = %s, kWeatherCloudAmbientScale = %s;' % (
               g.fmt(SUN_SCALE), g.fmt(AMBIENT_SCALE)),
           'const WeatherCloudLight kWeatherCloudLight[] = {']
    # Dawn, morning, noon, evening, the sun just set, midnight; the two
    # heights of the sky scene's layers and a high one.
    for time in (25200000, 32400000, 43200000, 59400000, 65100000, 0):
        for height in (1400.0, 1100.0, 150000.0):
            d, sun, amb, c0, c1, rows = case(time, height)
            ints = lambda v: '{' + ', '.join(str(x) for x in v) + '}'
            out.append('    {%du, %s, %s, %s, %s, %s, %s, {%s}},' % (
                time, g.fmt(height), g.row(d), g.row(sun), ints(amb), ints(c0), ints(c1),
                ', '.join(g.row(r) for r in rows)))
    out.append('};')
    open('weather_cloud_light_golden.inc', 'w').write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
