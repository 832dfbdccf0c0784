#!/usr/bin/env python3
"""Writes sky_golden.inc: sun directions of the sky unit's celestial frame,
the default scattering coefficients, transmittance, sunlight and sky light
for fixed and seeded random settings, colour temperatures, the moon's phase
brightness, and the fog units' constants, each computed here from the sky
and fog model's own formulas. Single-precision steps are emulated by
rounding through struct where the model computes in floats."""
import math
import random
import struct


def f(x):
    """Rounds to single precision (inf and nan pass)."""
    if math.isinf(x) or math.isnan(x):
        return x
    try:
        return struct.unpack('<f', struct.pack('<f', x))[0]
    except OverflowError:
        return math.inf if x > 0 else -math.inf


FOUR_PI = f(12.566371)
DEG = f(0.017453292)


# ---- celestial frame ----

def rot(axis, a):
    c, s = math.cos(a), math.sin(a)
    m = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
    i, j = {0: (1, 2), 1: (2, 0), 2: (0, 1)}[axis]
    m[i][i], m[i][j], m[j][i], m[j][j] = c, s, -s, c
    return m


def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def vm(v, m):
    return [sum(v[k] * m[k][j] for k in range(3)) for j in range(3)]


def norm(v):
    l = math.sqrt(sum(x * x for x in v))
    return [x / l for x in v] if l >= 1.1920929e-7 else v


def sky_matrix(time, season, lat, tilt, north, reverse=False):
    t = f(time) * 7.272205e-8
    if reverse:
        t = -t
    A = season * DEG
    eps = tilt * DEG
    phi = lat * DEG
    Q = mul(rot(1, t + A), rot(2, -eps))
    u = [0.0, math.sin(phi), -math.cos(phi)]
    v = norm([0.0, -math.cos(phi), -math.sin(phi)])
    if north == 1:
        X, V = [-1.0, 0.0, 0.0], v
    elif north == 2:
        X, V = [-x for x in v], [-1.0, 0.0, 0.0]
    else:  # 0, and 3 and above as 0
        X, V = [1.0, 0.0, 0.0], [-x for x in v]
    cols = [norm(vm(X, Q)), norm(vm(u, Q)), norm(vm(V, Q))]
    return [[cols[j][i] for j in range(3)] for i in range(3)]


def sun_direction(time, season, lat, tilt, north):
    M = sky_matrix(time, season, lat, tilt, north)
    S = mul(rot(1, season * DEG), M)
    return S[2]


def star_direction(ra, dec, time):
    p = [math.sin(ra) * math.cos(dec), math.sin(dec), math.cos(ra) * math.cos(dec)]
    p = vm(p, rot(2, -0.408407062292099))
    return vm(p, sky_matrix(time, 0, 34.6, 23.4, 0))


# ---- atmosphere ----

def default_rayleigh():
    e = f(math.exp(-0.04))
    column = f(f(f(e ** 100) - 1) / f(math.log(e)))
    return f(f(-math.log(0.75)) / f(FOUR_PI * column))


def default_mie():
    e = f(math.exp(-0.4))
    k = f(f(-math.log(0.96)) / f(f(FOUR_PI * f(f(e ** 10) - 1)) / f(math.log(e))))
    return f(0.01 / k)


class Setting:
    def __init__(self, R=6367.0, A=100.0, HR=25.0, LM=10.0, HM=2.5, coef=None,
                 wl=(650.0, 570.0, 475.0), sun=(14.0, 14.0, 14.0), twilight=(0.0, 0.0, 0.0)):
        self.R, self.A, self.HR, self.LM, self.HM = f(R), f(A), f(HR), f(LM), f(HM)
        self.coef = f(coef) if coef is not None else default_rayleigh()
        self.wl = [f(w) for w in wl]
        self.sun = [f(s) for s in sun]
        self.twilight = [f(t) for t in twilight]

    def usable(self):
        vals = [self.R, self.A, self.HR, self.LM, self.HM, self.coef] + self.wl
        return all(math.isfinite(v) and v > 0 for v in vals)

    def beta_r(self):
        out = []
        for w in self.wl:
            inv = f(0.01 / f(self.coef * f((w / self.wl[2]) ** -4)))
            out.append(f(0.001 / f(100.0 * inv)))
        return out


def beta_m(mie=None, density=1.0):
    m = default_mie() if mie is None else f(mie)
    return [f(f(0.001 / f(100.0 * m)) * density)] * 3


def integrate(p, d, length, radius, H, n):
    if n == 0:
        return 0.0
    step = f(length / n)
    dx, dy = f(d[0] * step), f(d[1] * step)
    px, py = p
    prev = f(math.exp(-f(f(math.sqrt(f(f(px * px) + f(py * py)))) - radius) / H))
    s = 0.0
    for _ in range(n):
        px, py = f(px + dx), f(py + dy)
        h = f(f(math.sqrt(f(f(px * px) + f(py * py)))) - radius)
        rho = f(math.exp(f(-h / H))) if h > 0 else 1.0
        s = f(s + f(f(rho + prev) * 0.5))
        prev = rho
    return f(s * step)


def roots(b, r0, radius):
    D = f(f(b * b) - f(4.0 * f(f(r0 * r0) - f(radius * radius))))
    if D < 0:
        return None
    q = f(math.sqrt(D))
    return f(f(-b - q) * 0.5), f(f(q - b) * 0.5)


def transmittance(st, bR, bM, h, d, n=50):
    if not st.usable():
        return [0.0, 0.0, 0.0]
    R, A = f(st.R * 1000), f(st.A * 1000)
    HR, LM, HM = f(st.HR * 1000), f(st.LM * 1000), f(st.HM * 1000)
    a = f(h * 0.01)
    r0 = f(R + a)
    dy = max(-1.0, min(1.0, d[1]))
    direction = (f(math.sqrt(f(1 - f(dy * dy)))), dy)
    b = f(f(2 * r0) * dy)
    rr = roots(b, r0, f(R + A))
    if rr is None or not rr[1] > 0:
        return [0.0, 0.0, 0.0]
    tauR = integrate((0.0, r0), direction, rr[1], R, HR, n)
    mr = roots(b, r0, f(R + LM))
    mn, mf = mr if mr else (-1.0, -1.0)
    tauM = 0.0
    if mf > 0:
        if mn > 0:
            P = [f(d[0] * mn), f(r0 + f(dy * mn)), f(d[2] * mn)]
            l = f(math.sqrt(f(f(f(P[0] * P[0]) + f(P[1] * P[1])) + f(P[2] * P[2]))))
            Pn = [f(x / l) for x in P] if l >= 1.1920929e-7 else P
            c = f(f(f(d[0] * Pn[0]) + f(dy * Pn[1])) + f(d[2] * Pn[2]))
            c = max(-1.0, min(1.0, c))
            tauM = integrate((0.0, l), (f(math.sqrt(f(1 - f(c * c)))), c), f(mf - mn), R, HM, n)
        else:
            tauM = integrate((0.0, r0), direction, mf, R, HM, n)
    return [f(math.exp(f(-FOUR_PI * f(f(bR[k] * tauR) + f(bM[k] * tauM))))) for k in range(3)]


def sun_weight(sy):
    return f((1 - sy) ** 16) if sy >= 0 else 1.0


def sky_light(st, bR, bM, h, k, sundir, n=50):
    if not st.usable():
        return [0.0, 0.0, 0.0]
    rhoR = f(math.exp(f(f(-h * 1e-5) / st.HR)))
    rhoM = f(math.exp(f(f(-h * 1e-5) / st.HM)))
    t = transmittance(st, bR, bM, h, sundir, n)
    q = [f(st.sun[c] * t[c]) for c in range(3)]
    w = sun_weight(sundir[1])
    return [f(f(f(f(q[c] * f(f(bR[c] * rhoR) + f(bM[c] * rhoM))) * FOUR_PI) * k) + f(st.twilight[c] * w))
            for c in range(3)]


def colour_temperature(T, Y):
    if T < 7000:
        x = -4.607e9 / T ** 3 + 2.9678e6 / T ** 2 + 99.11 / T + 0.244063
    else:
        x = -2.0064e9 / T ** 3 + 1.9018e6 / T ** 2 + 247.48 / T + 0.23704
    y = -3 * x * x + 2.87 * x - 0.275
    X, Z = f(x / y) * Y, f((1 - x - y) / y) * Y
    return [3.240479 * X - 1.53715 * Y - 0.498535 * Z, -0.969256 * X + 1.875991 * Y + 0.041556 * Z,
            0.055648 * X - 0.204043 * Y + 1.057311 * Z]


def moon_brightness(time, age, scale):
    D = f(f(time) * 1.1574074e-8)
    psi = abs(D - f(age * f(0.033333335))) * math.pi
    if psi < 1e-9:
        law = 1.0
    elif abs(psi - math.pi / 2) < 1e-9:
        law = 0.0
    else:
        law = 1 - math.sin(psi) * math.tan(psi) * math.log(1 / math.tan(psi / 2))
    return law * scale


# ---- fog constants ----

def recip(x):
    return 1.0 / x if x else math.inf


def colour_fog_c1w(dtype, start, end, density):
    if dtype in (2, 3, 5, 6):
        return recip(f(f(density * density) ** 2))
    return recip(f(end - start))


def scattering(R, M, S, g, D, sun):
    out = [0.0] * 20
    for k in range(3):
        r4 = f(f(R[k] * R[k]) ** 2)
        bR = f(1 / r4) if r4 else math.inf
        p = f(M[k] ** 0.8399999737739563) if M[k] > 0 else 0.0
        bM = f(0.00001 / p) if p else math.inf
        e = -(bR + bM)
        sunk = S[k] / (bR + bM) if math.isfinite(e) else 0.0
        v = [e, D * sunk * 0.059683103 / r4 if r4 else math.inf,
             D * sunk * (1 - g) ** 2 * bM * 0.07957747, sunk]
        if not all(math.isfinite(x) for x in v):
            v = [0.0] * 4
        for i in range(4):
            out[4 * i + k] = v[i]
    out[3], out[7], out[11], out[15] = -2 * g, 1 + g * g, (1 - g) ** 2, 0.0
    l = math.sqrt(sum(x * x for x in sun))
    n = [x / l for x in sun] if l >= 1.1920929e-7 else sun
    out[16:19] = n
    return out


def fmt(v):
    if math.isinf(v):
        return 'INFINITY' if v > 0 else '-INFINITY'
    t = '%.9g' % v
    if not any(c in t for c in '.en'):
        t += '.0'
    return t + 'f'


def row(vals):
    return '{' + ', '.join(fmt(v) for v in vals) + '}'


def main():
    out = ['// Written by sky_golden.py; do not edit.']
    # Sun directions: time, season, latitude, tilt, north axis -> direction.
    cases = [(43200000, 0, 0.0, 0.0, 0), (0, 0, 0.0, 0.0, 0), (21600000, 0, 0.0, 0.0, 0),
             (43200000, 0, 34.6, 23.4, 0), (43200000, 90, 34.6, 23.4, 0), (43200000, 270, 34.6, 23.4, 0),
             (43200000, 0, 34.6, 23.4, 1), (43200000, 0, 34.6, 23.4, 2), (43200000, 0, 34.6, 23.4, 3),
             (30000000, 45, -33.9, 23.4, 0), (64800000, 180, 60.0, 10.0, 2), (1234567, 359, 89.0, 45.0, 1),
             (86399999, 120, -89.0, 0.0, 7)]
    out.append('struct SunCase { uint32_t time, season; float lat, tilt; uint32_t north; float dir[3]; };')
    out.append('const SunCase kSunCases[] = {')
    for c in cases:
        d = sun_direction(*c)
        out.append('    {%du, %du, %sf, %sf, %du, %s},' % (c[0], c[1], repr(c[2]), repr(c[3]), c[4], row(d)))
    out.append('};')
    noon = [math.degrees(math.asin(sun_direction(43200000, s, 34.6, 23.4, 0)[1])) for s in (0, 90, 270)]
    out.append('const float kNoonHeights[3] = %s;' % row(noon))
    out.append('const float kPoleStar[3] = %s;' % row(star_direction(0.0, math.pi / 2, 0)))
    st = Setting()
    bR, bM = st.beta_r(), beta_m()
    out.append('const float kDefaultRayleigh[3] = %s;' % row(bR))
    out.append('const float kDefaultMie = %s;' % fmt(bM[0]))
    out.append('const float kDefaultRayleighCoefficient = %s;' % fmt(default_rayleigh()))
    out.append('const float kDefaultMieScattering = %s;' % fmt(default_mie()))
    out.append('const float kUp[3] = %s;' % row(transmittance(st, bR, bM, 0.0, (0.0, 1.0, 0.0))))
    out.append('const float kHorizon[3] = %s;' % row(transmittance(st, bR, bM, 0.0, (1.0, 0.0, 0.0))))
    # Random settings across scales, and degenerate ones.
    rnd = random.Random(107)
    out.append('struct AtmosphereCase { float R, A, HR, LM, HM, elevation, height; float trans[3], light[3]; };')
    out.append('const AtmosphereCase kAtmosphere[] = {')
    table = []
    for _ in range(14):
        R = 10 ** rnd.uniform(1, 5)
        A = 10 ** rnd.uniform(0, 2.3)
        HR = 10 ** rnd.uniform(-1, 2)
        HM = 10 ** rnd.uniform(-1, 2)
        LM = 10 ** rnd.uniform(-0.5, 1.5)
        el = rnd.uniform(-90, 90)
        h = rnd.choice([0.0, 100.0, 150000.0, 1e6])
        table.append((R, A, HR, LM, HM, el, h))
    table += [(6367, 100, 25, 10, 2.5, 90.0, 0.0), (6367, 100, 25, 10, 2.5, 0.0, 0.0),
              (6367, 100, 25, 10, 2.5, -5.0, 0.0), (6367, 100, 25, 10, 2.5, 30.0, 2e7),
              (6367, 100, 0.0, 10, 2.5, 45.0, 0.0), (6367, -1.0, 25, 10, 2.5, 45.0, 0.0)]
    for R, A, HR, LM, HM, el, h in table:
        s2 = Setting(R, A, HR, LM, HM, twilight=(0.01, 0.02, 0.04))
        b2 = s2.beta_r() if s2.usable() else [0.0] * 3
        e = math.radians(el)
        d = (f(math.cos(e)), f(math.sin(e)), 0.0)
        t = transmittance(s2, b2, bM, h, d)
        l = sky_light(s2, b2, bM, h, 1.0, d)
        out.append('    {%s, %s, %s, %s, %s, %s, %s, %s, %s},' % tuple(
            [fmt(f(x)) for x in (R, A, HR, LM, HM, el, h)] + [row(t), row(l)]))
    out.append('};')
    out.append('struct ColourCase { float T, Y, rgb[3]; };')
    out.append('const ColourCase kColours[] = {')
    for T, Y in [(1000, 1), (2500, 0.5), (4000, 1), (6500, 1), (6999, 1), (7000, 1), (10000, 2), (27500, 0.25)]:
        out.append('    {%sf, %sf, %s},' % (repr(float(T)), repr(float(Y)), row(colour_temperature(T, Y))))
    out.append('};')
    out.append('struct MoonCase { uint32_t time; float age, brightness; };')
    out.append('const MoonCase kMoon[] = {')
    for t, age in [(21600000, 0.0), (0, 0.0), (43200000, 0.0), (10000000, 3.0), (80000000, 12.5)]:
        out.append('    {%du, %sf, %s},' % (t, repr(age), fmt(moon_brightness(t, age, 0.01))))
    out.append('};')
    out.append('struct ColourFogCase { int32_t type; float start, end, density, c1w; };')
    out.append('const ColourFogCase kColourFog[] = {')
    for ty, s, e, dn in [(0, 1000, 30000, 15), (2, 1000, 30000, 15), (1, 0, 1e-3, 15), (5, 10, 20, 0.1),
                         (6, 10, 20, 1000), (4, 500, 500, 15), (3, 0, 0, 0)]:
        out.append('    {%d, %sf, %sf, %sf, %s},' % (ty, repr(float(s)), repr(float(e)), repr(float(dn)),
                                                      fmt(colour_fog_c1w(ty, f(s), f(e), f(dn)))))
    out.append('};')
    out.append('struct ScatterCase { float R[3], M[3], S[3], g, D, sun[3], out[20]; };')
    out.append('const ScatterCase kScatter[] = {')
    for R, M, S, g, D, sun in [((24, 20, 14), (100, 100, 100), (15, 15, 15), 0.0, 1.0, (0, 1, 0)),
                               ((0.5, 3, 1000), (0.001, 1, 1000), (1, 2, 3), 0.7, 0.25, (3, 4, 0)),
                               ((0, 20, 14), (100, 0, 100), (15, 15, 15), -0.3, 2.0, (0, 0, 0))]:
        o = scattering(R, M, S, g, D, sun)
        out.append('    {%s, %s, %s, %sf, %sf, %s, %s},' % (row(R), row(M), row(S), repr(g), repr(D), row(sun), row(o)))
    out.append('};')
    open(__file__.replace('.py', '.inc'), 'w').write('\n'.join(out) + '\n')


main()
