// The effect curves, fade and frame helpers and random tables against
// values worked out by the scripts beside this file, plus the cases their
// rules name.
#include "content/EflWriter.h"
#include "engine/core/KxMath.h"
#include "engine/core/cFrameCounter.h"
#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/EffectCurveEval.h"
#include "engine/effect/unit/cEffectCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace {

using namespace effectcurve;

// Selects the evaluator in the switch below. A value the switch does not handle runs no evaluator,
// so its case would compare the initial code of -1 with the expected one.
enum { INT, FLOAT, COLOR, WEIGHT, VEC2, VEC3, ANGLE };

// One row holds a complete curve record (a 4-byte header, then the keys), the time, up to three
// random inputs, the expected components and the expected segment code.
struct CurveCase {
    const char* what;
    int evaluator;
    uint32_t time;
    std::vector<uint8_t> record;
    // Doubles hold every 32-bit integer exactly, so one field type serves floats, integer random
    // words and packed colours. Rows for evaluators that cast these to uint32_t must stay within 0
    // to 4294967295, because a cast from outside that range is undefined.
    double r[3];
    double expect[3];
    int32_t code;
};

const CurveCase kCurveCases[] = {
#include "effect_curve_golden.inc"
};

// Copying the bytes avoids an aliased or misaligned read. The record must hold at least 4 bytes,
// and the word is taken in host byte order.
uint32_t headerOf(const std::vector<uint8_t>& rec) {
    uint32_t h;
    std::memcpy(&h, rec.data(), 4);
    return h;
}

// Floats to within rounding (the script computes in double).
void expectNear(double got, double want, const char* what, int c) {
    // The tolerance is absolute up to magnitude 1 and relative above it: a wanted 0.5 allows
    // 0.0001, a wanted 500 allows 0.05.
    EXPECT_NEAR(got, want, 1e-4 * std::max(1.0, std::fabs(want))) << what << " component " << c;
}

TEST(EffectCurves, EveryEvaluatorMatchesTheIndependentValues) {
    for (const CurveCase& k : kCurveCases) {
        const uint8_t* rec = k.record.data();
        const uint8_t* keys = rec + 4;
        // The low byte is the key count, bits 27 to 29 the kind and bit 30 the loop flag. For
        // example, 0x48000003 means three keys, kind 1, looping.
        const uint32_t h = headerOf(k.record), n = h & 0xFF, kind = (h >> 27) & 7;
        const bool loop = (h >> 30) & 1;
        int32_t code = -1;
        switch (k.evaluator) {
        case INT: {
            const int32_t v = evaluateIntCurve(n, keys, loop, kind, k.time, uint32_t(k.r[0]), &code);
            EXPECT_EQ(v, int32_t(k.expect[0])) << k.what;
            // The record-level call takes the header from the record itself, so agreement here
            // also checks its decoding against the fields unpacked above.
            EXPECT_EQ(cEffectCurve::evalInt(rec, k.time, uint32_t(k.r[0])), v) << k.what;
            break;
        }
        case FLOAT: {
            const float v = evaluateFloatCurve(n, keys, loop, kind, k.time, float(k.r[0]), &code);
            expectNear(v, k.expect[0], k.what, 0);
            // Exact equality, not a tolerance: both routes should do the same arithmetic on the
            // same inputs.
            EXPECT_EQ(cEffectCurve::evalFloat(rec, k.time, float(k.r[0])), v) << k.what;
            break;
        }
        case COLOR: {
            const uint32_t v = evaluateColorCurve(n, keys, loop, kind, k.time, float(k.r[0]), &code);
            EXPECT_EQ(v, uint32_t(k.expect[0])) << k.what << std::hex << " got " << v;
            uint32_t viaRecord = 0;
            cEffectCurve::evalColor(&viaRecord, rec, k.time, float(k.r[0]));
            EXPECT_EQ(viaRecord, v) << k.what;
            break;
        }
        case WEIGHT: {
            const uint32_t v = evaluateColorCurveByWeight(n, keys, loop, kind, k.time, uint32_t(k.r[0]), &code);
            EXPECT_EQ(v, uint32_t(k.expect[0])) << k.what << std::hex << " got " << v;
            break;
        }
        case VEC2: {
            const float r[2] = {float(k.r[0]), float(k.r[1])};
            vector2 v;
            evaluateVector2Curve(v, n, keys, loop, kind, k.time, r, &code);
            expectNear(v.x, k.expect[0], k.what, 0);
            expectNear(v.y, k.expect[1], k.what, 1);
            vector2 w;
            int32_t seg = -1;
            cEffectCurve::evalVector2(&w, rec, k.time, r, &seg);
            // The optional segment output must agree with the direct call too, not just the two
            // components.
            EXPECT_TRUE(w.x == v.x && w.y == v.y && seg == code) << k.what;
            break;
        }
        case VEC3: {
            const float r[3] = {float(k.r[0]), float(k.r[1]), float(k.r[2])};
            vector3 v;
            evaluateVector3Curve(v, n, keys, loop, kind, k.time, r, &code);
            expectNear(v.x, k.expect[0], k.what, 0);
            expectNear(v.y, k.expect[1], k.what, 1);
            expectNear(v.z, k.expect[2], k.what, 2);
            // The evaluator must set the fourth component to exactly zero; the record-level result
            // below is compared on x, y and z only.
            EXPECT_EQ(v.w, 0.0f) << k.what;
            vector3 w;
            cEffectCurve::evalVector3(&w, rec, k.time, r);
            EXPECT_TRUE(w.x == v.x && w.y == v.y && w.z == v.z) << k.what;
            break;
        }
        case ANGLE: {
            // Angle curves take integer random words, unlike the float inputs of the vector
            // curves, yet give float components.
            const uint32_t r[3] = {uint32_t(k.r[0]), uint32_t(k.r[1]), uint32_t(k.r[2])};
            vector3 v;
            evaluateAngleCurve(v, n, keys, loop, kind, k.time, r, &code);
            expectNear(v.x, k.expect[0], k.what, 0);
            expectNear(v.y, k.expect[1], k.what, 1);
            expectNear(v.z, k.expect[2], k.what, 2);
            break;
        }
        }
        EXPECT_EQ(code, k.code) << k.what;
    }
}

// The writer's records are what the evaluators read.
TEST(EffectCurves, WrittenRecordsEvaluateAsTheRulesSay) {
    // A lone key holds for all times: value 2.0 plus range 1.0 times the random 0.5 gives 2.5,
    // even at time 1000000.
    const std::vector<uint8_t> one = content::EffectCurveWriter(0).floatKey(0, 2.0f, 1.0f).build();
    for (uint32_t t : {0u, 5u, 1000000u}) EXPECT_FLOAT_EQ(cEffectCurve::evalFloat(one.data(), t, 0.5f), 2.5f);
    const std::vector<uint8_t> ints = content::EffectCurveWriter(0).intKey(0, 0, 0).intKey(20, 10, 0).build();
    // Time 10 is halfway between the keys at 0 and 20, so the value is halfway from 0 to 10.
    EXPECT_EQ(cEffectCurve::evalInt(ints.data(), 10, 0), 5);
    // The constructor's arguments come back below as kind 1, the loop flag and time base 4. The
    // keys span 0 to 16, which makes the loop length 16.
    const std::vector<uint8_t> looped =
        content::EffectCurveWriter(1, true, 4).setBirthOnly().intKey(0, 1, 0).intKey(8, 5, 0).intKey(16, 9, 0).build();
    EXPECT_EQ(cEffectCurve::keyCount(looped.data()), 3u);
    EXPECT_EQ(cEffectCurve::timeBase(looped.data()), 4u);
    EXPECT_EQ(cEffectCurve::kind(looped.data()), 1u);
    EXPECT_TRUE(cEffectCurve::isLoop(looped.data()));
    EXPECT_TRUE(cEffectCurve::isBirthOnly(looped.data()));
    // One loop length on, a key's value comes back; first and last key give key 0.
    EXPECT_EQ(cEffectCurve::evalInt(looped.data(), 8 + 16, 0), 5);
    EXPECT_EQ(cEffectCurve::evalInt(looped.data(), 16, 0), 1);
}

TEST(EffectCurves, SegmentSearchResultCodes) {
    const std::vector<uint8_t> r = content::EffectCurveWriter(0).intKey(10, 0, 0).intKey(20, 0, 0).intKey(30, 0, 0).build();
    const uint8_t* keys = r.data() + 4;
    struct Case {
        bool loop;
        uint32_t time;
        int32_t code;
        uint32_t index;
        float fraction;
    };
    // The loop period is last key minus first, here 20. Looped time 45 becomes 25, halfway through
    // segment 1; time 5 lies before the first key and wraps forward to 25 as well; time 30 becomes
    // 10, the first key. Without looping, times outside the keys hold the nearest end.
    const Case cases[] = {{false, 5, SEG_FIRST, 0, 0},   {false, 10, SEG_FIRST, 0, 0}, {false, 15, SEG_BETWEEN, 0, 0.5f},
                          {false, 20, SEG_ON_KEY, 1, 0}, {false, 30, SEG_LAST, 2, 0},  {false, 99, SEG_LAST, 2, 0},
                          {true, 30, SEG_FIRST, 0, 0},   {true, 45, SEG_BETWEEN, 1, 0.5f}, {true, 5, SEG_BETWEEN, 1, 0.5f}};
    for (const Case& c : cases) {
        const Segment s = findCurveSegment(3, keys, kIntKey, c.loop, c.time);
        EXPECT_EQ(s.code, c.code) << c.time << (c.loop ? " loop" : "");
        EXPECT_EQ(s.index, c.index) << c.time;
        EXPECT_FLOAT_EQ(s.fraction, c.fraction) << c.time;
    }
    // With one key or none there is no segment to search, so the result is SEG_FIRST even though
    // time 25 is past the key at 10.
    EXPECT_EQ(findCurveSegment(1, keys, kIntKey, false, 25).code, SEG_FIRST);
    EXPECT_EQ(findCurveSegment(0, keys, kIntKey, true, 25).code, SEG_FIRST);
}

// ---- helpers ----

struct FadeCase {
    uint32_t mode, a, b, c;
    double ratio;
};
struct FrameCase {
    uint32_t flags;
    double p, q, t;
    uint32_t frame;
};
// Both tables draw on the same include file. Each macro is defined only around its own include, so
// the rows of one table do not end up in the other.
const FadeCase kFadeCases[] = {
#define FADE_CASES
#include "effect_helpers_golden.inc"
#undef FADE_CASES
};
const FrameCase kFrameCases[] = {
#define FRAME_CASES
#include "effect_helpers_golden.inc"
#undef FRAME_CASES
};

TEST(EffectHelpers, FadeRatioMatchesTheIndependentValues) {
    for (const FadeCase& f : kFadeCases)
        EXPECT_FLOAT_EQ(computeFadeRatio(f.mode, f.a, f.b, f.c), float(f.ratio))
            << "mode " << f.mode << " a " << f.a << " b " << f.b << " c " << f.c;
    // The named cases.
    EXPECT_FLOAT_EQ(computeFadeRatio(2, 4, 8, 2), 0.5f);
    // In mode 2 the ratio climbs as c/a up to a, then falls as (b - c)/(b - a). With a 4 and b 8,
    // c 2 gives 2/4, c 4 is the peak, and c 6 gives (8 - 6)/(8 - 4), or 0.5.
    EXPECT_FLOAT_EQ(computeFadeRatio(2, 4, 8, 4), 1.0f);
    EXPECT_FLOAT_EQ(computeFadeRatio(2, 4, 8, 6), 0.5f);
    EXPECT_FLOAT_EQ(computeFadeRatio(2, 4, 8, 8), 0.0f);
    for (uint32_t c = 1; c < 20; ++c) EXPECT_FLOAT_EQ(computeFadeRatio(7, 3, 9, c), 1.0f);
}

TEST(EffectHelpers, DrawnFrameMatchesTheIndependentValues) {
    for (const FrameCase& f : kFrameCases) {
        cFrameCounter track;
        track.mFlags = uint16_t(f.flags);
        track.mFrameCount = 8;
        track.mLastFrame = 7;
        EXPECT_EQ(interpolatePatternFrame(&track, float(f.p), float(f.q), float(f.t)), f.frame)
            << std::hex << f.flags << std::dec << " p " << f.p << " q " << f.q << " t " << f.t;
    }
    cFrameCounter loop;
    // The 7.5 below is the midpoint of 7 and 8, with frame 0 counted as one past the last. A plain
    // midpoint of 7 and 0 would be 3.5 and would not draw cell 0.
    loop.mFlags = TRACK_INTERPOLATE | TRACK_LOOP;
    loop.mFrameCount = 8;
    loop.mLastFrame = 7;
    EXPECT_EQ(interpolatePatternFrame(&loop, 7.0f, 0.0f, 0.5f), 0u);   // 7.5 rounds up and wraps
    // A frame value that is no number draws cell 0.
    EXPECT_EQ(interpolatePatternFrame(&loop, std::nanf(""), 3.0f, 0.5f), 0u);
}

TEST(EffectHelpers, PatternFrameWrapsOrClampsByTheTracksFlags) {
    struct Case {
        uint16_t flags;
        float x;
        float frame;
        bool running;
    };
    // Looping wraps by the frame count of 8: -1 becomes 7 and 9 becomes 1. Otherwise the frame is
    // clamped between 0 and just under 8, so its whole part never exceeds 7. Only TRACK_STOP
    // reports false when clamped; with no flags the same clamp still returns true.
    const Case cases[] = {{TRACK_LOOP, -1.0f, 7.0f, true},       {TRACK_LOOP, 9.0f, 1.0f, true},
                          {TRACK_STOP, 8.0f, 7.999999f, false},  {TRACK_STOP, -0.5f, 0.0f, false},
                          {TRACK_STOP, 3.5f, 3.5f, true},        {0, 8.0f, 7.999999f, true},
                          {0, -2.0f, 0.0f, true}};
    for (const Case& c : cases) {
        cFrameCounter t;
        t.mFlags = c.flags;
        t.mFrameCount = 8;
        t.mLastFrame = 7;
        // The call both returns the running state and stores the adjusted frame, so it must come
        // before the check of mFrame.
        EXPECT_EQ(setPatternFrame(&t, c.x), c.running) << c.flags << " " << c.x;
        EXPECT_FLOAT_EQ(t.mFrame, c.frame) << c.flags << " " << c.x;
    }
}

TEST(EffectHelpers, RandomRangeAndPairInterpolation) {
    for (uint32_t w : {0u, 10u, 0xFFFFFFFFu}) EXPECT_EQ(pickRandomInRange({5, 0}, w), 5u);
    // The range is inclusive: the word is reduced modulo range + 1, so 10 % 4 gives 2, and a base
    // of 5 gives 7. A range of 0 reduces modulo 1 and always yields the base.
    EXPECT_EQ(pickRandomInRange({0, 3}, 10), 2u);
    EXPECT_EQ(pickRandomInRange({5, 3}, 10), 7u);
    // Here range + 1 is 0x10000, which must not be cut to 16 bits or the divisor would be zero.
    // The word reduces to 0, leaving the base 1.
    EXPECT_EQ(pickRandomInRange({1, 0xFFFF}, 0x10000), 1u);
    const vector2 pair[2] = {{1.0f, 2.0f}, {5.0f, -2.0f}};
    vector2 out;
    lerpVector2Pair(pair, &out, 1, 0.0f);
    EXPECT_TRUE(out.x == 1.0f && out.y == 2.0f);
    lerpVector2Pair(pair, &out, 1, 1.0f);
    EXPECT_TRUE(out.x == 5.0f && out.y == -2.0f);
    // A third argument of 0 runs the pair backwards, from the second entry to the first: x is 5 +
    // 0.25 * (1 - 5) = 4 and y is -2 + 0.25 * 4 = -1.
    lerpVector2Pair(pair, &out, 0, 0.25f);
    EXPECT_TRUE(out.x == 4.0f && out.y == -1.0f);
}

TEST(EffectHelpers, TruncationGivesTheProcessorsValueOutsideTheRange) {
    // INT32_MIN is both the true result for -2147483648.0 and the answer for anything out of
    // range, infinite or not a number, so a caller cannot tell them apart. A plain C++ cast would
    // be undefined for those inputs.
    const struct {
        double v;
        int32_t want;
    } cases[] = {{2.9, 2},          {-2.9, -2},        {2147483647.0, 2147483647}, {-2147483648.0, INT32_MIN},
                 {2147483648.0, INT32_MIN}, {-2147483649.5, INT32_MIN}, {1e30, INT32_MIN}, {NAN, INT32_MIN},
                 {INFINITY, INT32_MIN}, {-INFINITY, INT32_MIN}};
    for (const auto& c : cases) EXPECT_EQ(effectTruncate(c.v), c.want) << c.v;
    EXPECT_EQ(effectTruncate(3.99f), 3);
    // Single precision takes the same bounds: the floats next to them.
    const struct {
        float v;
        int32_t want;
    } floats[] = {{-2.9f, -2},
                  {2147483520.0f, 2147483520},   // the largest float below 2^31
                  {2147483648.0f, INT32_MIN},
                  {-2147483648.0f, INT32_MIN},
                  {-2147483904.0f, INT32_MIN},   // the next float below -2^31
                  {-2147483520.0f, -2147483520},
                  {NAN, INT32_MIN},
                  {-INFINITY, INT32_MIN},
                  {1e-30f, 0}};
    for (const auto& c : floats) {
        EXPECT_EQ(effectTruncate(c.v), c.want) << c.v;
        // Widening a float to double is exact, so both overloads must agree on every row.
        EXPECT_EQ(effectTruncate(c.v), effectTruncate(double(c.v))) << c.v;
    }
}

// ---- the random tables ----

TEST(EffectRandomTables, HoldTheStatedValues) {
    EXPECT_NEAR(effectRandomFloatTable[0], 0.120002f, 1e-6f);
    EXPECT_NEAR(effectRandomFloatTable[1], 0.98657f, 1e-5f);
    EXPECT_NEAR(effectRandomFloatTable[2], 0.722385f, 1e-6f);
    // The starting values are the opposite ends of the expected range, so entries between 0 and 1
    // pull both inwards.
    float lo = 1.0f, hi = 0.0f;
    for (float f : effectRandomFloatTable) lo = std::min(lo, f), hi = std::max(hi, f);
    EXPECT_NEAR(lo, 0.000114f, 1e-6f);
    EXPECT_NEAR(hi, 0.999874f, 1e-6f);
    EXPECT_LT(hi, 1.0f);
    // A set drops duplicates, so a size equal to the table's proves that every word is distinct.
    std::set<uint32_t> words(std::begin(effectRandomIntTable), std::end(effectRandomIntTable));
    EXPECT_EQ(words.size(), kEffectRandomTableSize);
    // Not the words scaled: the tables are independent.
    uint32_t scaled = 0;
    for (uint32_t k = 0; k < kEffectRandomTableSize; ++k)
        scaled += std::fabs(float(effectRandomIntTable[k]) / 4294967296.0f - effectRandomFloatTable[k]) < 1e-3f;
    // Unrelated values land within 0.001 of each other roughly once in 500 tries, so some chance
    // matches are allowed; a scaled copy would match almost everywhere.
    EXPECT_LT(scaled, 64u);
}

// A stream steps its counter before each read: two streams from one start
// repeat, an int and a float draw read neighbouring indices, and any
// counter (the whole 32-bit range) stays inside the tables.
TEST(EffectRandomTables, StreamsRepeatAndStayInsideForEveryCounter) {
    uint32_t a = 41, b = 41;
    for (int i = 0; i < 100; ++i) EXPECT_EQ(effectRandomInt(a), effectRandomInt(b));
    // Stepping to 0x1000 reads index 0 and then 0x1001 reads index 1. The counter itself is not
    // reduced to the table size, only the index is.
    uint32_t c = 0xFFF;
    EXPECT_EQ(effectRandomInt(c), effectRandomIntTable[0]);
    EXPECT_EQ(effectRandomFloat(c), effectRandomFloatTable[1]);
    EXPECT_EQ(c, 0x1001u);
    // The seed must not be zero, since this xorshift would then stay at zero. A fixed seed gives
    // the same spread of counters on every run.
    uint32_t x = 0x9E3779B9u;
    for (int i = 0; i < 4096; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        // The draw advances its argument, so a copy is passed to keep the generator's own sequence
        // undisturbed.
        uint32_t counter = x;
        const float f = effectRandomFloat(counter);
        EXPECT_TRUE(f >= 0.0f && f < 1.0f);
        // The largest counter wraps to 0 when stepped, which is defined for unsigned integers, and
        // so reads index 0.
        counter = 0xFFFFFFFFu;
        EXPECT_EQ(effectRandomInt(counter), effectRandomIntTable[0]);
    }
}

} // namespace
