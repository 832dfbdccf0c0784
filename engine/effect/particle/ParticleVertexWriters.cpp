// The parts of a particle's vertices every writer shares: texture
// rectangles, colour gradients and width tapers along a line, line and
// length coordinates, and the texture-offset list.
#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/ParticleVertices.h"
#include "engine/effect/unit/cEffectCurve.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

uint32_t gradientWeight(uint32_t mode, uint32_t bound, uint32_t k, uint32_t j) {
    return uint32_t(effectTruncate(computeFadeRatio(mode, bound, k - 1, j) * 256.0f));
}

// Per channel c0 + (((c1 - c0) x g) >> 8), as the colour blends.
template <class V, class Alpha>
void writeGradient(V* v, uint32_t k, uint32_t c0, uint32_t c1, uint32_t mode, uint32_t bound, Alpha alpha) {
    for (uint32_t j = 0; j < k; ++j) {
        v[j].mColor = mode ? lerpPackedColor(c0, c1, gradientWeight(mode, bound, k, j)) : c0;
        v[j].mAlpha = alpha;
    }
}

template <class V>
void writeTaper(V* v, uint32_t k, float a, float b, uint32_t mode, uint32_t bound) {
    // Widths take the ratio as a float, without the 256 steps of the colours: a 2, b 6 and a ratio
    // of 0.25 give 3.
    for (uint32_t j = 0; j < k; ++j) v[j].mWidth = mode ? a + computeFadeRatio(mode, bound, k - 1, j) * (b - a) : a;
}

} // namespace

bool patternRectUvs(const int16_t rect[4], float iw, float ih, uint32_t flags, bool turn, float uv[4][2]) {
    float l = float(rect[0]) * iw, t = float(rect[1]) * ih;
    float r = float(int32_t(rect[0]) + rect[2]) * iw, b = float(int32_t(rect[1]) + rect[3]) * ih;
    // Flips swap the edges before the corners are laid out, so a turned rectangle is flipped in
    // its own unturned axes. With x 64, w 32 and iw 1/256, l and r are 0.25 and 0.375, and bit 8
    // exchanges them.
    if (flags & 0x100) std::swap(l, r);
    if (flags & 0x200) std::swap(t, b);
    const bool turned = turn && (flags & 0x1000);
    const float plain[4][2] = {{l, t}, {r, t}, {l, b}, {r, b}};
    const float quarter[4][2] = {{r, t}, {r, b}, {l, t}, {l, b}};
    std::copy(&(turned ? quarter : plain)[0][0], &(turned ? quarter : plain)[0][0] + 8, &uv[0][0]);
    return turned;
}

uint32_t scaleLineBound(uint32_t bound, uint32_t k, uint32_t n) {
    // Fewer than two points would divide by zero and k 0 would wrap, so both keep the bound.
    // Otherwise bound 100 with 5 of 9 points gives 100 x 4 / 8 = 50; the product is 64-bit so that
    // it cannot overflow.
    if (n < 2 || k == 0) return bound;
    return uint32_t(uint64_t(bound) * (k - 1) / (n - 1));
}

void writeLineColours(ParticleVertex* v, uint32_t k, uint32_t c0, uint32_t c1, uint32_t mode, uint32_t bound,
                      uint16_t alpha) {
    writeGradient(v, k, c0, c1, mode, bound, alpha);
}

void writeRibbonColours(RibbonPoint* v, uint32_t k, uint32_t c0, uint32_t c1, uint32_t mode, uint32_t bound,
                        uint16_t alpha) {
    // The sum is cut back to 16 bits: alpha 256 is stored as 0x8100.
    writeGradient(v, k, c0, c1, mode, bound, uint16_t(alpha + 0x8000u));
}

void writeLineWidths(ParticleVertex* v, uint32_t k, float a, float b, uint32_t mode, uint32_t bound) {
    writeTaper(v, k, a, b, mode, bound);
}

void writeRibbonWidths(RibbonPoint* v, uint32_t k, float a, float b, uint32_t mode, uint32_t bound) {
    writeTaper(v, k, a, b, mode, bound);
}

void fillLineUvRange(ParticleVertex* v, uint32_t k, const int16_t rect[4], float iw, float ih, uint32_t flags) {
    if (k == 0) return;
    float l = float(rect[0]) * iw, t = float(rect[1]) * ih;
    float r = float(int32_t(rect[0]) + rect[2]) * iw, b = float(int32_t(rect[1]) + rect[3]) * ih;
    const bool across = (flags & 0x1000) != 0;
    // Only the flip along the running axis counts; the other flip bit is ignored.
    if (across && (flags & 0x100)) std::swap(l, r);
    if (!across && (flags & 0x200)) std::swap(t, b);
    const float start = across ? l : t, end = across ? r : b;
    for (uint32_t i = 0; i < k; ++i) {
        // The first and last points take the exact edge values, free of rounding. A single point
        // is also the last one, so it gets the end edge, and the division by k - 1 is not reached
        // with k 1.
        float run = start;
        if (i == k - 1) run = end;
        else if (i) run = start + (end - start) * float(i) / float(k - 1);
        v[i].mU = across ? run : l;
        v[i].mV = across ? t : run;
    }
}

void writeLengthUvs(ParticleVertex* v, uint32_t k, uint32_t aspect, float width) {
    if (k == 0) return;
    // Texture repeats per unit of length: aspect 512 is a ratio of 2, so at width 4 a step of
    // length 10 adds 5 to u.
    const float q = (float(aspect) / 256.0f) / width;
    v[0].mU = 0.0f;
    v[0].mV = 1.0f;
    for (uint32_t i = 0; i + 1 < k; ++i) {
        const float dx = v[i + 1].mPos[0] - v[i].mPos[0], dy = v[i + 1].mPos[1] - v[i].mPos[1],
                    dz = v[i + 1].mPos[2] - v[i].mPos[2];
        // Each u builds on the one before, so positions must be final before this runs, and once u
        // reaches 255 every later point stays there.
        v[i + 1].mU = std::min(v[i].mU + std::sqrt(dx * dx + dy * dy + dz * dz) * q, 255.0f);
        v[i + 1].mV = 1.0f;
    }
}

void appendParticleUv(ParticleUvList& list, float u, float v) {
    // The list holds the main offset and three layers.
    if (list.mCount >= 4) return;
    list.mPair[list.mCount][0] = u;
    list.mPair[list.mCount][1] = v;
    ++list.mCount;
}

float wrapParticleUv(float c) {
    // Worked values: -1.25 becomes -1.25 + 1 + 1 = 0.75, and 2.25 becomes 2.25 - 3 = -0.75.
    if (c < -1.0f) return c + 1.0f - float(effectTruncate(c));
    if (c > 1.0f) return c - (float(effectTruncate(c)) + 1.0f);
    return c;
}
