/*
 * Evaluates effect curves stored as a header followed by packed keys, and supplies small numeric
 * helpers for effects. Each curve method unpacks the header, hands the keys to the matching
 * evaluator and substitutes a default when the curve is null. The remaining functions stand apart
 * from the curves: a random pick, a fade ratio, frame stepping, a blend of two vectors and a table
 * sine.
 */
#include "engine/effect/unit/cEffectCurve.h"

#include "engine/core/KxEndian.h"
#include "engine/core/KxMath.h"
#include "engine/core/cFrameCounter.h"
#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/EffectCurveEval.h"

#include <cmath>

namespace {

const uint8_t* keysOf(const void* curve) { return static_cast<const uint8_t*>(curve) + cEffectCurve::kHeaderSize; }

} // namespace

uint32_t cEffectCurve::header(const void* curve) { return curve ? loadLE<uint32_t>(curve) : 0; }

int32_t cEffectCurve::evalInt(const void* curve, uint32_t time, uint32_t random) {
    if (!curve) return 0;
    return effectcurve::evaluateIntCurve(keyCount(curve), keysOf(curve), isLoop(curve), kind(curve), time, random);
}

float cEffectCurve::evalFloat(const void* curve, uint32_t time, float random) {
    if (!curve) return 0.0f;
    return effectcurve::evaluateFloatCurve(keyCount(curve), keysOf(curve), isLoop(curve), kind(curve), time, random);
}

void cEffectCurve::evalColor(uint32_t* out, const void* curve, uint32_t time, float random) {
    if (!out) return;
    *out = curve ? effectcurve::evaluateColorCurve(keyCount(curve), keysOf(curve), isLoop(curve), kind(curve), time,
                                                   random)
                 : effectcurve::kDefaultColor;
}

vector2* cEffectCurve::evalVector2(vector2* out, const void* curve, uint32_t time, const float* random,
                                   int32_t* segment) {
    if (!out) return out;
    // Copied so that the evaluator gets a full array even when the caller passes no random values;
    // null counts as zeros.
    const float r[2] = {random ? random[0] : 0.0f, random ? random[1] : 0.0f};
    // A null curve leaves the segment output untouched.
    if (!curve) {
        *out = {0.0f, 0.0f};
        return out;
    }
    effectcurve::evaluateVector2Curve(*out, keyCount(curve), keysOf(curve), isLoop(curve), kind(curve), time, r,
                                      segment);
    return out;
}

vector3* cEffectCurve::evalVector3(vector3* out, const void* curve, uint32_t time, const float* random,
                                   int32_t* segment) {
    if (!out) return out;
    const float r[3] = {random ? random[0] : 0.0f, random ? random[1] : 0.0f, random ? random[2] : 0.0f};
    if (!curve) {
        *out = {0.0f, 0.0f, 0.0f, 0.0f};
        return out;
    }
    effectcurve::evaluateVector3Curve(*out, keyCount(curve), keysOf(curve), isLoop(curve), kind(curve), time, r,
                                      segment);
    return out;
}

uint32_t pickRandomInRange(const uint16_t (&pair)[2], uint32_t word) {
    // The second value is a span above the first, not an upper end, and is inclusive: {10, 4} with
    // word 7 gives 10 + 7 % 5 = 12, within 10 to 14.
    return pair[1] ? pair[0] + word % (uint32_t(pair[1]) + 1) : pair[0];
}

float computeFadeRatio(uint32_t mode, uint32_t a, uint32_t b, uint32_t c) {
    // Zero wins in every mode, even those that otherwise return 1.
    if (c == 0) return 0.0f;
    switch (mode) {
    case 0: return 0.0f;
    case 1: return c < b ? float(c) / float(b) : 1.0f;   // ramp up over the whole length
    case 2:                                              // up to a, then down to 0 at b
        // Tested before the peak, so when a equals b the end value 0 is returned there, not 1. On
        // the falling side, a = 4, b = 12, c = 10 gives 2 / 8 = 0.25.
        if (c == b) return 0.0f;
        if (c < a) return float(c) / float(a);
        if (c > a) return b == a ? 0.0f : float(b - c) / float(b - a);   // an empty falling side is passed
        return 1.0f;
    case 3: return c <= a ? 0.0f : b == a ? 1.0f : float(c - a) / float(b - a);   // zero until a, then 1 from b
    case 4: return c >= a ? 1.0f : float(c) / float(a);           // up to a, then 1
    default: return 1.0f;
    }
}

bool setPatternFrame(cFrameCounter* track, float x) {
    if (!track) return false;
    const float count = float(track->mFrameCount);
    track->mFrame = x;
    // Wraps by one length only, so x may lie at most one length outside the range: with 8 frames,
    // 9.25 becomes 1.25.
    if (track->mFlags & TRACK_LOOP) {
        if (x < 0.0f) track->mFrame = x + count;
        else if (x >= count) track->mFrame = x - count;
        return true;
    }
    const bool stops = (track->mFlags & TRACK_STOP) != 0;
    if (x < 0.0f) {
        track->mFrame = 0.0f;
        return !stops;
    }
    if (x >= count) {
        // Holds late within the last frame: for last frame 7 the value is about 7.999999, whose
        // whole part is still 7.
        track->mFrame = float(track->mLastFrame) + 0.999999f;
        return !stops;
    }
    return true;
}

vector2* lerpVector2Pair(const vector2* pair, vector2* out, uint32_t i, float t) {
    if (!pair || !out) return out;
    // The low bit of i picks the current entry and the other serves as previous; t runs from
    // previous at 0 to current at 1.
    const vector2& cur = pair[i & 1];
    const vector2& prev = pair[(i & 1) ^ 1];
    *out = {prev.x + (cur.x - prev.x) * t, prev.y + (cur.y - prev.y) * t};
    return out;
}

namespace {
struct EffectSineTable {
    float v[4096];
    EffectSineTable() {
        for (uint32_t k = 0; k < 4096; ++k) v[k] = float(std::sin(6.283185307179586 * double(k) / 4096.0));
    }
};
const EffectSineTable gEffectSine;
} // namespace

// The mask wraps whole turns of 4096 steps: 5120 becomes 1024, a quarter turn, giving 1.
float effectSin(uint32_t index) { return gEffectSine.v[index & 0xFFF]; }
