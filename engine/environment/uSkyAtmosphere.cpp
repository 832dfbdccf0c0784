// The sky's atmosphere model: the coefficients of each move, the two
// constant groups, and the light queries answered on the processor.
#include "engine/environment/rSky.h"
#include "engine/environment/uSky.h"
#include "engine/render/cDraw.h"
#include "engine/scene/ShaderObjects.h"

#include <cmath>

namespace {

constexpr float kFourPi = 12.566371f;

// A count above 1024 is cut to 1024. Zero passes through, so integrateOpticalDepth tests for it
// before dividing.
uint32_t loops(uint32_t n) { return n < uSky::kMaxLoopCount ? n : uSky::kMaxLoopCount; }

bool positiveValue(float v) { return std::isfinite(v) && v > 0.0f; }

// Near and far roots of |(0, r0) + s d| = radius, with b = 2 r0 d.y; false
// when the discriminant is negative.
bool roots(float b, float r0, float radius, float* nearRoot, float* farRoot) {
    // d must have unit length, because the factor of s squared is taken as 1. With r0 = 5, radius
    // = 3 and d straight down, b = -10, D = 100 - 64 = 36 and the roots are 2 and 8. A negative
    // root lies behind the start.
    const float D = b * b - 4.0f * (r0 * r0 - radius * radius);
    // A miss leaves both outputs unwritten, so callers supply their own values for it.
    if (D < 0.0f) return false;
    const float q = std::sqrt(D);
    *nearRoot = (-b - q) * 0.5f;
    *farRoot = (q - b) * 0.5f;
    return true;
}

} // namespace

float uSky::sunWeight() const {
    const float y = mSunDirection.y;
    return y >= 0.0f ? float(std::pow(double(1.0f - y), 16.0)) : 1.0f;
}

// Refreshes the coefficient members first, then the sky copy chosen by mBufferIndex, then the fog
// copy derived from it. The light queries read those members, so changed properties reach them
// only after this has run. The sun direction must already be set, because the sun slots and the
// fog's sun colour come from it. Without a usable setting everything keeps its former values.
void uSky::updateConstants() {
    const rSky* s = setting();
    if (!s) return;
    const vector4 R = s->getRayleighInverse();
    mRayleighScatterCoef = {0.001f / (100.0f * R.x), 0.001f / (100.0f * R.y), 0.001f / (100.0f * R.z), 0.0f};
    // A Mie component that is not positive gives its channel no Mie term.
    auto mie = [&](float m) { return positiveValue(m) ? 0.001f / (100.0f * m) * mMieDensity : 0.0f; };
    mMieScatterCoef = {mie(mMieScattering.x), mie(mMieScattering.y), mie(mMieScattering.z), 0.0f};
    mCloudScatterCoef = mCloudiness * mCloudScattering * 0.001f;
    const float* bR = &mRayleighScatterCoef.x;
    const float* bM = &mMieScatterCoef.x;
    const float g = mEccentricity, gc = mCloudEccentricity, bC = mCloudScatterCoef;
    float* c = mSkyConstants[mBufferIndex];
    // 0.75 is 4 pi times the Rayleigh phase factor 3 / (16 pi), and 1 - g * g is the
    // Henyey-Greenstein numerator with its 4 pi cancelled the same way. The terms of that
    // denominator follow in slots 34 and 35: g = 0.4 gives 0.84 here, then 1.16 and -0.8.
    for (int k = 0; k < 3; ++k) {
        c[k] = kFourPi * bR[k];
        c[4 + k] = 0.75f * bR[k];
        c[8 + k] = kFourPi * bM[k];
        c[12 + k] = (1.0f - g * g) * bM[k];
        c[16 + k] = kFourPi * bR[k] * s->mExtinctionScale;
        c[20 + k] = kFourPi * bM[k] * s->mExtinctionScale;
    }
    // The setting's lengths are in kilometres and become metres here, the unit
    // computeTransmittance also works in. They fill the fourth float beside each colour triple.
    c[3] = s->mAtmosphereHeight * 1000.0f;
    c[7] = s->mRayleighScaleHeight * 1000.0f;
    c[11] = s->mMieLayerHeight * 1000.0f;
    c[15] = s->mMieScaleHeight * 1000.0f;
    c[19] = s->mPlanetRadius * 1000.0f;
    c[23] = float(kDepthMapSize);
    c[24] = s->mSunIntensity.x, c[25] = s->mSunIntensity.y, c[26] = s->mSunIntensity.z;
    c[27] = mStarrySkyIntensity * 0.01f;
    c[28] = mSunDirection.x, c[29] = mSunDirection.y, c[30] = mSunDirection.z;
    c[31] = sunWeight();
    c[32] = float(mDivX), c[33] = float(mDivY);
    c[34] = 1.0f + g * g, c[35] = -2.0f * g;
    c[36] = 1.0f + gc * gc, c[37] = -2.0f * gc;
    c[38] = mCloudThickness + mCloudHeight, c[39] = mCloudHeight;
    c[40] = kFourPi * bC;
    c[41] = (1.0f - gc * gc) * bC;
    c[42] = kFourPi * bC * s->mExtinctionScale;
    c[43] = mHeightOffset;
    float* f = mSkyFogConstants[mBufferIndex];
    // The copy must come before the writes below: it brings over the lengths and the map size in
    // the fourth floats, which nothing below replaces.
    for (int i = 0; i < 28; ++i) f[i] = c[i];
    // getSunColor adds mHeightOffset itself, so its negative asks for the sunlight at model height
    // 0.
    const vector4 sun = getSunColor(-mHeightOffset);
    f[0] = mFogSunColorScale.x * sun.x, f[1] = mFogSunColorScale.y * sun.y, f[2] = mFogSunColorScale.z * sun.z;
    for (int k = 0; k < 3; ++k) {
        f[8 + k] = kFourPi * (bR[k] * mFogRayleighScale + bM[k] * mFogMieScale);
        f[12 + k] = f[8 + k] > 0.0f ? 1.0f / f[8 + k] : 0.0f;   // no division by zero
        f[16 + k] = 0.75f * bR[k] * mFogRayleighScale;
        f[20 + k] = (1.0f - g * g) * bM[k] * mFogMieScale;
    }
    f[24] = 1.0f + g * g, f[25] = -2.0f * g;
}

// Binds the copy that updateConstants last filled, as long as mBufferIndex has not changed in
// between.
void uSky::bindFogConstants(cDraw* d) const {
    if (d) d->setEntry(shobj::kSkyFogConstants, mSkyFogConstants[mBufferIndex], 0);
}

// Trapezoid rule over the density exp(-h / H), in a plane with the planet's centre at the origin.
// The result is a length in metres: densities 1, 0.5 and 0.25 at steps of 1 m give 0.75 + 0.375 =
// 1.125. Zero steps give 0, which means no extinction.
float uSky::integrateOpticalDepth(const float* p0, const float* d, float length, float radius, float H) const {
    const uint32_t n = loops(mPreComputeLoopCount);
    if (!n) return 0.0f;
    const float step = length / float(n);
    const float dx = d[0] * step, dy = d[1] * step;
    float px = p0[0], py = p0[1];
    float prev = std::exp(-(std::sqrt(px * px + py * py) - radius) / H);
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        px += dx, py += dy;
        const float h = std::sqrt(px * px + py * py) - radius;
        // Below the surface the density is held at 1. Otherwise a ray through the planet would
        // raise exp without limit, and 100 scale heights down it would pass the range of float.
        const float rho = h > 0.0f ? std::exp(-h / H) : 1.0f;
        sum += (rho + prev) * 0.5f;
        prev = rho;
    }
    return sum * step;
}

// Returns the share of light left per channel along the ray from height h to the edge of the
// atmosphere. A ray into the planet is not cut off; it is darkened by the full density it meets
// there. No setting, or no atmosphere ahead, gives black.
vector4 uSky::computeTransmittance(float h, const vector3& d) const {
    const rSky* s = setting();
    if (!s) return {0.0f, 0.0f, 0.0f, 0.0f};
    const float R = s->mPlanetRadius * 1000.0f, A = s->mAtmosphereHeight * 1000.0f;
    const float HR = s->mRayleighScaleHeight * 1000.0f, LM = s->mMieLayerHeight * 1000.0f;
    const float HM = s->mMieScaleHeight * 1000.0f;
    const float a = h * 0.01f, r0 = R + a;
    // Rounding can leave a unit vector's y just beyond 1.
    const float dy = d.y > 1.0f ? 1.0f : d.y < -1.0f ? -1.0f : d.y;
    // The planet is symmetric about the vertical, so the two horizontal components fold into one.
    const float dir[2] = {std::sqrt(1.0f - dy * dy), dy};
    const float b = 2.0f * r0 * dy;
    float n0, s0;
    if (!roots(b, r0, R + A, &n0, &s0) || !(s0 > 0.0f)) return {0.0f, 0.0f, 0.0f, 0.0f};
    const float start[2] = {0.0f, r0};
    const float tauR = integrateOpticalDepth(start, dir, s0, R, HR);
    float tauM = 0.0f, mn = -1.0f, mf = -1.0f;
    if (!roots(b, r0, R + LM, &mn, &mf)) mn = mf = -1.0f;
    // A positive far root means the Mie layer lies ahead. A positive near root as well means the
    // start is above it, so only the stretch between the roots counts; otherwise the path runs
    // from the start to the far root.
    if (mf > 0.0f) {
        if (mn > 0.0f) {
            vector3 P = {d.x * mn, r0 + dy * mn, d.z * mn, 0.0f};
            const float len = std::sqrt(P.x * P.x + P.y * P.y + P.z * P.z);
            const vector3 Pn = len >= kNormaliseEpsilon ? vector3{P.x / len, P.y / len, P.z / len, 0.0f} : P;
            // The vertical at the entry point differs from that at the start, so the ray's angle
            // is taken anew before the march restarts there.
            float cy = d.x * Pn.x + dy * Pn.y + d.z * Pn.z;
            cy = cy > 1.0f ? 1.0f : cy < -1.0f ? -1.0f : cy;
            const float enter[2] = {0.0f, len}, cdir[2] = {std::sqrt(1.0f - cy * cy), cy};
            tauM = integrateOpticalDepth(enter, cdir, mf - mn, R, HM);
        } else {
            tauM = integrateOpticalDepth(start, dir, mf, R, HM);
        }
    }
    float E = 0.0f;
    if (mCloudiness > 0.0f) {
        const float top = mCloudHeight + mCloudThickness;
        float tn = -1.0f, tf = -1.0f, bn, bf;
        if (!roots(b, r0, R + top, &tn, &tf)) tn = tf = -1.0f;
        // Where the ray misses the cloud base, or the base's near crossing lies behind, the
        // stretch ends at the far crossing of the cloud top.
        if (!roots(b, r0, R + mCloudHeight, &bn, &bf)) bf = -1.0f, bn = tf;
        else if (bn < 0.0f) bn = tf;
        float s1 = 0.0f, s2 = 0.0f;
        if (a > top) {
            if (tn >= 0.0f) s1 = tn, s2 = bn;
        } else {
            s1 = 0.0f, s2 = bn;
        }
        // From below, the stretch runs from the base's far crossing to the top's. Straight up from
        // height 0 with a base at 1000 and a thickness of 200, that is 1200 - 1000 = 200 m.
        if (mCloudHeight > a) s1 = bf, s2 = tf;
        const float l = s2 - s1;
        E = l > 0.0f ? mCloudScatterCoef * l : 0.0f;
    }
    const float* bR = &mRayleighScatterCoef.x;
    const float* bM = &mMieScatterCoef.x;
    vector4 out;
    float* o = &out.x;
    for (int k = 0; k < 3; ++k) o[k] = std::exp(-kFourPi * (bR[k] * tauR + bM[k] * tauM + E));
    out.w = 0.0f;
    return out;
}

vector4 uSky::getSunColor(float h) const {
    const rSky* s = setting();
    if (!s) return {0.0f, 0.0f, 0.0f, 0.0f};
    const vector4 t = computeTransmittance(mHeightOffset + h, {mSunDirection.x, mSunDirection.y, mSunDirection.z, 0.0f});
    return {s->mSunIntensity.x * t.x, s->mSunIntensity.y * t.y, s->mSunIntensity.z * t.z, 0.0f};
}

// The moon's phase is not included; drawOnScreen applies moonPhaseBrightness separately.
vector4 uSky::getMoonColor(float h) const {
    const rSky* s = setting();
    if (!s) return {0.0f, 0.0f, 0.0f, 0.0f};
    const vector4 t =
        computeTransmittance(mHeightOffset + h, {mMoonDirection.x, mMoonDirection.y, mMoonDirection.z, 0.0f});
    return {s->mMoonColor.x * t.x, s->mMoonColor.y * t.y, s->mMoonColor.z * t.z, 0.0f};
}

vector4 uSky::getSkyLight(float h, float k) const {
    const rSky* s = setting();
    if (!s) return {0.0f, 0.0f, 0.0f, 0.0f};
    const float hh = mHeightOffset + h;
    // 1e-5 turns centimetres into kilometres, the unit of the scale heights: 800000 cm over a
    // scale height of 8 gives exp(-1), about 0.37.
    const float rhoR = std::exp(-hh * 1e-5f / s->mRayleighScaleHeight);
    const float rhoM = std::exp(-hh * 1e-5f / s->mMieScaleHeight);
    // Takes h and not hh, since getSunColor adds the offset itself.
    const vector4 q = getSunColor(h);
    const float w = sunWeight();
    const float* bR = &mRayleighScatterCoef.x;
    const float* bM = &mMieScatterCoef.x;
    const float* qc = &q.x;
    const float* tw = &s->mTwilightColor.x;
    vector4 out;
    float* o = &out.x;
    // k scales only the scattered sunlight; the twilight colour depends on the sun's height alone.
    for (int c = 0; c < 3; ++c) o[c] = qc[c] * (bR[c] * rhoR + bM[c] * rhoM) * kFourPi * k + tw[c] * w;
    out.w = 0.0f;
    return out;
}

// Follows the CIE daylight locus to a chromaticity, scales it to the given luminance and converts
// XYZ to linear RGB. 6500 K gives x = 0.3128 and y = 0.3292, close to neutral white. Nothing is
// clamped, and a temperature of 0 yields no finite colour, which rebuildStars turns to black.
vector3 uSky::colorTemperatureToRGB(float temperature, float luminance) {
    const double T = temperature;
    const double x = T < 7000.0 ? -4.607e9 / (T * T * T) + 2.9678e6 / (T * T) + 99.11 / T + 0.244063
                                : -2.0064e9 / (T * T * T) + 1.9018e6 / (T * T) + 247.48 / T + 0.23704;
    const double y = -3.0 * x * x + 2.87 * x - 0.275;
    const float Y = luminance;
    const float X = float(x / y) * Y, Z = float((1.0 - x - y) / y) * Y;
    return {3.240479f * X - 1.53715f * Y - 0.498535f * Z, -0.969256f * X + 1.875991f * Y + 0.041556f * Z,
            0.055648f * X - 0.204043f * Y + 1.057311f * Z, 0.0f};
}

float uSky::moonPhaseBrightness() const {
    const rSky* s = setting();
    if (!s) return 0.0f;
    const long double days = (long double)(float(mTime) * 1.1574074e-8f);
    // The day's fraction less a thirtieth of the moon's age, as an angle. Noon with age 15 gives
    // about 0 and full brightness; noon with age 0 gives pi/2 and none. An angle of pi/3 gives 1 -
    // 1.5 * 0.549, about 0.18.
    const long double psi = fabsl(days - (long double)(s->mMoonAge * 0.033333335f)) * 3.14159265358979323846L;
    long double law;
    // The law is 0 times infinity at 0 and at pi/2: there it takes its limits, 1 and 0.
    if (psi < 1e-9L) law = 1.0L;
    else if (fabsl(psi - 1.57079632679489661923L) < 1e-9L) law = 0.0L;
    else law = 1.0L - sinl(psi) * tanl(psi) * logl(1.0L / tanl(psi * 0.5L));
    return float(law * (long double)s->mMoonPhaseScale);
}
