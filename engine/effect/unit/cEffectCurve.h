// The small helpers every effect and particle shares: the curve record of
// parameter blocks with one entry point per value kind, the random-range
// pick, the fade ratio of trails, the frame handling of texture animation
// tracks, the pair interpolation of double-buffered values and the two
// fixed random tables with their streams.
#pragma once
#include "engine/core/cFrameCounter.h"
#include "engine/effect/EffectMath.h"

#include <cstdint>

struct vector2;
struct vector3;

// A curve as parameter blocks embed it: a u32 header (key count 0-7, time
// base 24-26, interpolation kind 27-29, loop 30, birth only 31), then the
// keys. The entry points read the record in place.
class cEffectCurve {
public:
    static constexpr uint32_t kHeaderSize = 4;

    static uint32_t header(const void* curve);
    static uint32_t keyCount(const void* curve) { return header(curve) & 0xFF; }
    static uint32_t timeBase(const void* curve) { return (header(curve) >> 24) & 7; }
    static uint32_t kind(const void* curve) { return (header(curve) >> 27) & 7; }
    static bool isLoop(const void* curve) { return (header(curve) >> 30) & 1; }
    static bool isBirthOnly(const void* curve) { return (header(curve) >> 31) & 1; }
    // Bytes of a record of n keys of keySize.
    static uint32_t recordSize(uint32_t keyCount, uint32_t keySize) { return kHeaderSize + keyCount * keySize; }
    // Whether a record of keySize keys lies whole in the bytes from its start.
    static bool fitsIn(const void* curve, uint32_t bytes, uint32_t keySize) {
        return bytes >= kHeaderSize && recordSize(keyCount(curve), keySize) <= bytes;
    }

    static int32_t evalInt(const void* curve, uint32_t time, uint32_t random);
    static float evalFloat(const void* curve, uint32_t time, float random);
    static void evalColor(uint32_t* out, const void* curve, uint32_t time, float random);
    static vector2* evalVector2(vector2* out, const void* curve, uint32_t time, const float* random,
                                int32_t* segment = nullptr);
    static vector3* evalVector3(vector3* out, const void* curve, uint32_t time, const float* random,
                                int32_t* segment = nullptr);
};

// base + word mod (range + 1); base when the range is 0.
uint32_t pickRandomInRange(const uint16_t (&pair)[2], uint32_t word);

// The fade along a trail: c the point index, b the last index, a the mode's
// parameter (see the modes in the source).
float computeFadeRatio(uint32_t mode, uint32_t a, uint32_t b, uint32_t c);

// Animation tracks (cFrameCounter: flags, pattern number, frame count, last
// index, frame, speed). Flags the helpers read.
enum : uint16_t {
    TRACK_INTERPOLATE = 0x1,
    TRACK_LOOP = 0x2,
    TRACK_BACKWARDS = 0x4,
    TRACK_STOP = 0x8,
    TRACK_NO_INTERPOLATE = 0x2000,
    TRACK_NO_WRAP = 0x8000,
};
// The frame becomes x, wrapped once or clamped; false when a track that
// stops at its end has run past it.
bool setPatternFrame(cFrameCounter* track, float x);
// The cell to draw between frame values p and q at fraction t (inline:
// the draws ask once per particle).
inline uint32_t interpolatePatternFrame(const cFrameCounter* track, float p, float q, float t) {
    if (!track) return 0;
    const uint16_t f = track->mFlags;
    const auto whole = [](float v) { return effectTruncate(v); };
    // A frame value below 0 (or not a number) draws cell 0.
    const auto cell = [](int32_t n) { return uint32_t(n < 0 ? 0 : n); };
    if (!(f & TRACK_INTERPOLATE) || (f & TRACK_NO_INTERPOLATE) || p == q) return cell(whole(p));
    const float count = float(track->mFrameCount);
    float v = p * (1.0f - t) + q * t;
    if (!(f & TRACK_NO_WRAP)) {
        if (!(f & TRACK_BACKWARDS) && q < p) {
            v = p * (1.0f - t) + (q + count) * t;   // wrapped forwards
            if (v >= count) v -= count;
        } else if ((f & TRACK_BACKWARDS) && q > p) {
            v = p * (1.0f - t) + (q - count) * t;   // wrapped backwards
            if (v < 0.0f) v += count;
        }
    }
    const int32_t last = track->mLastFrame;
    int32_t n = whole(v);
    if (n > last) n = last;
    const int32_t next = n < last ? n + 1 : (f & TRACK_LOOP) ? 0 : last;
    if (n < 0) return 0;
    return cell(v - float(n) < 0.5f ? n : next);
}

// copy[i ^ 1] + (copy[i] - copy[i ^ 1]) x t.
vector2* lerpVector2Pair(const vector2* pair, vector2* out, uint32_t i, float t);

// The fixed tables: 4096 distinct words and 4096 floats in [0, 1).
constexpr uint32_t kEffectRandomTableSize = 4096;
extern const uint32_t effectRandomIntTable[kEffectRandomTableSize];
extern const float effectRandomFloatTable[kEffectRandomTableSize];

// A random stream is a counter: each draw steps it first, then reads its
// table at the counter's low 12 bits, so one start always repeats.
inline uint32_t effectRandomInt(uint32_t& counter) { return effectRandomIntTable[++counter & 0xFFF]; }
inline float effectRandomFloat(uint32_t& counter) { return effectRandomFloatTable[++counter & 0xFFF]; }

// The 4096-entry sine table: entry k = sin(2 pi k / 4096). Angle indices
// wrap; the cosine is the entry a quarter turn on.
float effectSin(uint32_t index);
inline float effectCos(uint32_t index) { return effectSin(index + 1024); }
