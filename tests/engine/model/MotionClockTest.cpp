// The motion layer's clock, end bits, sequence bits and key-frame values.
// Golden rows come from motion_clock_golden.py.
#include "engine/model/uModelMotion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Checks how a motion layer steps its clock, signals its end, gathers sequence bits and evaluates
// key-frame value tracks. Most clock tests fill the layer's fields through bind, then call advance
// once per update and compare mNextFrame, mState and isEnd, so no motion resource has to be
// loaded. Bytes packs 32-bit words into a buffer for sequence channels and key tracks. The layer
// is handed b.data(), so a Bytes object must outlive the calls that read it and must not grow once
// it is bound.
struct Bytes {
    std::vector<uint8_t> b;
    void u32(uint32_t v) {
        uint8_t t[4];
        std::memcpy(t, &v, 4);
        b.insert(b.end(), t, t + 4);
    }
    void f32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        u32(u);
    }
};

// A playing layer bound by hand, as a bind would leave it.
void bind(uModelMotion& m, float frameMax, float loop, bool noLoop, float speed, float start) {
    m.mMotionNo = 0x0001;
    m.mFrameMax = frameMax;
    m.mLoopFrame = loop;
    m.mAttr = noLoop ? uint32_t(uModelMotion::ATTR_NO_LOOP) : 0u;
    m.mSpeed = speed;
    m.mNextFrame = m.mFrame = start;
    m.mState = m.mPrevState = 0;
}

// What one update must leave behind. In the one-shot rows state 0x1 appears when one more step
// would reach frameMax, and 0x4 replaces it once frameMax is reached, which is also when isEnd
// turns true. At speed 1 with frameMax 9 that is frame 8, then frame 9.
struct ClockRow {
    int update;
    uint16_t state;
    float next;
    bool end;
};

void expectRows(uModelMotion& m, const std::vector<ClockRow>& rows) {
    for (const ClockRow& r : rows) {
        // The layer is not reset between rows, so each row depends on all the updates before it
        // and the rows must stay in order.
        m.advance(1.0f, 4);
        EXPECT_EQ(m.mState, r.state) << "update " << r.update;
        EXPECT_FLOAT_EQ(m.mNextFrame, r.next) << "update " << r.update;
        EXPECT_EQ(m.isEnd(), r.end) << "update " << r.update;
    }
}

TEST(MotionClock, OneShotEndsOnTheScriptsUpdate) {
    uModelMotion m;
    bind(m, 9.0f, 0.0f, true, 1.0f, 0.0f);
    expectRows(m, {{0, 0x0, 1.0f, false}, {1, 0x0, 2.0f, false}, {2, 0x0, 3.0f, false}, {3, 0x0, 4.0f, false},
                   {4, 0x0, 5.0f, false}, {5, 0x0, 6.0f, false}, {6, 0x0, 7.0f, false}, {7, 0x1, 8.0f, false},
                   {8, 0x4, 9.0f, true}, {9, 0x4, 9.0f, true}, {10, 0x4, 9.0f, true}});
}

TEST(MotionClock, OneShotAtHalfSpeed) {
    uModelMotion m;
    bind(m, 9.0f, 0.0f, true, 0.5f, 0.0f);
    std::vector<ClockRow> rows;
    // Sixteen half steps reach 8.0, and one more gives 8.5, still short of 9, so 0x1 has to wait
    // for row 16.
    for (int i = 0; i < 16; ++i) rows.push_back({i, 0x0, 0.5f * float(i + 1), false});
    rows.push_back({16, 0x1, 8.5f, false});
    rows.push_back({17, 0x4, 9.0f, true});
    rows.push_back({18, 0x4, 9.0f, true});
    expectRows(m, rows);
}

// One entry per frame, bit = frame number: the ranges show in the bits.
Bytes perFrameChannel(int frames) {
    Bytes c;
    for (int i = 0; i < frames; ++i) {
        // The modulo keeps the shift below 32, since shifting a 32-bit value by 32 or more is
        // undefined.
        c.u32(1u << (i % 32));
        c.u32(1);
    }
    return c;
}

TEST(MotionClock, LoopWrapsWithBothSequenceRanges) {
    uModelMotion m;
    // 28.5 + 1 = 29.5 passes frameMax 29, so the loop length 29 - 10 = 19 is taken off and the
    // clock lands on 10.5.
    bind(m, 29.0f, 10.0f, false, 1.0f, 28.5f);
    Bytes ch = perFrameChannel(30);
    m.mpSequence[2] = {ch.b.data(), 30, nullptr};
    // A marker that must turn up in mPrevSequence, showing that advance saves the old bits before
    // gathering new ones.
    m.mSequence[2] = 0x55;
    m.advance(1.0f, 4);
    EXPECT_FLOAT_EQ(m.mNextFrame, 10.5f);
    EXPECT_EQ(m.mState, 0x4);
    EXPECT_EQ(m.mSequence[2], (1u << 28) | (1u << 10));   // [28, 28] and [10, 10]
    EXPECT_EQ(m.mPrevSequence[2], 0x55u);
    EXPECT_EQ(m.mSequence[0], 0u);   // no channel
    m.advance(1.0f, 4);
    EXPECT_EQ(m.mState, 0x0);   // 0x4 only on the update that wrapped
    EXPECT_FLOAT_EQ(m.mNextFrame, 11.5f);
}

TEST(MotionClock, SnapsWithinHalfAThousandthOfAFrame) {
    struct Case {
        float start, next;
    } cases[] = {{4.9996f, 5.0f}, {4.9990f, 4.9990f}};
    for (const Case& c : cases) {
        uModelMotion m;
        // Speed 0 keeps the step out of the result, so only the snap can move the frame: 4.9996 is
        // 0.0004 from 5 and snaps, 4.9990 is 0.001 away and stays.
        bind(m, 29.0f, 0.0f, true, 0.0f, c.start);
        m.advance(1.0f, 4);
        EXPECT_FLOAT_EQ(m.mNextFrame, c.next) << c.start;
    }
}

TEST(MotionClock, StoppedAndTwoFrameLayers) {
    uModelMotion stopped;
    // This layer is never bound, yet its interpolation count must still run down from 10 to 9.
    stopped.mInterFrame = 10.0f;
    stopped.mInterCount = 10.0f;
    stopped.advance(1.0f, 4);
    EXPECT_EQ(stopped.mState & 0x5, 0x5);
    EXPECT_TRUE(stopped.isEnd());
    EXPECT_FLOAT_EQ(stopped.mInterCount, 9.0f);
    EXPECT_NEAR(stopped.mInterRate, 0.729f, 1e-6f);   // (9/10)^3 with the default curve

    uModelMotion two;
    // With frameMax 1 and speed 0 the frame stands still, and 0x1 must be set on each update all
    // the same.
    bind(two, 1.0f, 0.0f, false, 0.0f, 0.0f);
    for (int i = 0; i < 3; ++i) {
        two.advance(1.0f, 4);
        EXPECT_TRUE(two.mState & 0x1);
    }
}

TEST(MotionClock, BackwardWrapEnds) {
    // A loop length of 0 or less stops on frame 0.
    uModelMotion flat;
    bind(flat, 9.0f, 9.0f, false, -1.0f, 0.5f);
    flat.advance(1.0f, 4);
    EXPECT_FLOAT_EQ(flat.mNextFrame, 0.0f);
    EXPECT_TRUE(flat.isEnd());

    uModelMotion loop;
    // 0.5 - 1 = -0.5, and adding the loop length 19 gives 18.5. Unlike a forward wrap, the test
    // expects isEnd as well as the new frame.
    bind(loop, 29.0f, 10.0f, false, -1.0f, 0.5f);
    loop.mBaseTrans = {1.0f, 0.0f, 0.0f, 0.0f};
    loop.advance(1.0f, 4);
    EXPECT_FLOAT_EQ(loop.mNextFrame, 18.5f);
    EXPECT_TRUE(loop.isEnd());
    EXPECT_FLOAT_EQ(loop.mPrevTrans.x, 1.0f);   // rebased backward

    uModelMotion once;
    bind(once, 9.0f, 0.0f, true, -2.0f, 1.0f);
    // -1.0 truncates to 0 in the snap: the end comes with the next update.
    once.advance(1.0f, 4);
    EXPECT_FLOAT_EQ(once.mNextFrame, 0.0f);
    EXPECT_EQ(once.mState, 0x1);
    // Another step of -2 from frame 0 falls below the start, so the frame is held at 0 and 0x4
    // joins 0x1.
    once.advance(1.0f, 4);
    EXPECT_FLOAT_EQ(once.mNextFrame, 0.0f);
    EXPECT_EQ(once.mState, 0x5);
}

TEST(MotionClock, ReflectedFramesFromSceneFilesStayBounded) {
    uModelMotion m;
    bind(m, 29.0f, 10.0f, false, 1.0f, 0.0f);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // The setters must leave the bound values standing when given NaN or an infinity. A NaN that
    // got into the clock would make its range comparisons false, so no wrap or end test could
    // catch it.
    for (float v : bad) {
        m.setFrame(v);
        m.setFloatField(&m.mFrameMax, v);
        m.setFloatField(&m.mSpeed, v);
        m.setFloatField(&m.mLoopFrame, v);
    }
    EXPECT_FLOAT_EQ(m.mFrame, 0.0f);
    EXPECT_FLOAT_EQ(m.mFrameMax, 29.0f);
    EXPECT_FLOAT_EQ(m.mSpeed, 1.0f);
    EXPECT_FLOAT_EQ(m.mLoopFrame, 10.0f);

    // At 1e10 subtracting the loop length changes nothing: the wrap lands on the loop frame.
    m.setFrame(1e10f);
    // The channel makes the wrap gather bits from a start frame far beyond its 30 entries.
    Bytes ch = perFrameChannel(30);
    m.mpSequence[0] = {ch.b.data(), 30, nullptr};
    m.advance(1.0f, 4);
    EXPECT_FLOAT_EQ(m.mNextFrame, 10.0f);
    EXPECT_TRUE(m.isEnd());

    uModelMotion big;
    bind(big, 3e9f, 0.0f, true, 1.0f, 0.0f);   // past the int range
    big.advance(1.0f, 4);
    EXPECT_FLOAT_EQ(big.mNextFrame, 1.0f);
    // Converting a float outside the int range, or NaN, is undefined in C++, so the helper has to
    // saturate at the limits and map NaN to 0.
    EXPECT_EQ(motionFrameToInt(3e9f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(motionFrameToInt(-3e9f), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(motionFrameToInt(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(MotionClock, PauseKeepsFrameSequenceAndValues) {
    uModelMotion m;
    bind(m, 29.0f, 0.0f, true, 1.0f, 5.0f);
    // bind overwrites mAttr, so the flag is added after it. Without the pause this update would
    // move 5.0 to 6.0.
    m.mAttr |= uModelMotion::ATTR_PAUSE;
    m.mSequence[1] = 7;
    m.advance(1.0f, 4);
    EXPECT_FLOAT_EQ(m.mNextFrame, 5.0f);
    EXPECT_EQ(m.mSequence[1], 7u);
}

TEST(MotionClock, MotionNoSetterRequestsReload) {
    uModelMotion m;
    m.mState = 0x4;
    m.mInterFrame = 6.0f;
    m.mNextFrame = 3.0f;
    // The setter adds 0x2 to the state without clearing 0x4 and reloads mInterCount from
    // mInterFrame, while the current frame stays where it was.
    m.setMotionNo(0x0312);
    EXPECT_EQ(m.mMotionNo, 0x0312);
    EXPECT_EQ(m.mState, 0x6);
    EXPECT_FLOAT_EQ(m.mInterCount, 6.0f);
    EXPECT_FLOAT_EQ(m.mNextFrame, 3.0f);
}

TEST(MotionSequence, BitsOverARange) {
    uModelMotion m;
    Bytes ch;   // bits 1 for frames 0-4, 2 for 5-5, 4 for 6-9
    ch.u32(1), ch.u32(5), ch.u32(2), ch.u32(1), ch.u32(4), ch.u32(4);
    m.mpSequence[3] = {ch.b.data(), 3, nullptr};
    struct Case {
        // Both ends are inclusive: 4 to 5 touches the first two entries and gives 1 | 2 = 3. A
        // range whose end lies before its start still yields the bits at lo, and a frame past the
        // ten covered yields 0.
        int64_t lo, hi;
        uint32_t bits;
    } cases[] = {{0, 0, 1}, {4, 4, 1}, {4, 5, 3}, {5, 5, 2}, {5, 9, 6}, {0, 9, 7}, {0, -3, 1}, {12, 12, 0}};
    for (const Case& c : cases) EXPECT_EQ(m.sequenceBits(3, c.lo, c.hi), c.bits) << c.lo << ".." << c.hi;
}

// Keys: {interp | frame << 8, value, out tangent, in tangent}.
struct Key {
    uint32_t interp, frame;
    uint32_t value;
    float s, t;
};
Bytes keys(std::initializer_list<Key> list) {
    Bytes k;
    for (const Key& e : list) {
        k.u32(e.interp | (e.frame << 8));
        k.u32(e.value);
        k.f32(e.s);
        k.f32(e.t);
    }
    return k;
}
uint32_t fbits(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}
float asFloat(uint32_t u) {
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

TEST(MotionKeyFrames, ValuesAtFrames) {
    uModelMotion m;
    MotionKeyFrameState states[4] = {};
    m.mpKeyFrameState = states;
    Bytes lin = keys({{1, 0, fbits(0.0f), 0, 0}, {1, 10, fbits(10.0f), 0, 0}, {0, 20, fbits(4.0f), 0, 0}});
    Bytes herm = keys({{2, 0, 100, 0.0f, 0.0f}, {2, 10, 90, 0.0f, 0.0f}});
    Bytes same = keys({{1, 0, 1, 0, 0}, {1, 5, 7, 0, 0}, {1, 5, 9, 0, 0}, {1, 8, 20, 0, 0}});
    Bytes one = keys({{1, 3, 42, 0, 0}});
    // The fields are type, work value, key count and keys. Track 0 has type 1 and holds float
    // bits, the others have type 0 and hold integers.
    m.mpKeyFrameTrack[0] = {1, 0x10, 3, lin.b.data()};
    m.mpKeyFrameTrack[1] = {0, 0x11, 2, herm.b.data()};
    m.mpKeyFrameTrack[2] = {0, 0x12, 4, same.b.data()};
    m.mpKeyFrameTrack[3] = {0, 0x13, 1, one.b.data()};
    m.KeyFrameNum = 4;

    m.evaluateKeyFrames(5.0f);
    EXPECT_FLOAT_EQ(asFloat(m.getKeyFrame(0)), 5.0f);
    // Hermite, flat tangents, t = 0.5: polynomial part -10 * 0.5 = -5.
    EXPECT_EQ(int32_t(m.getKeyFrame(1)), 95);
    // Keys 1 and 2 share frame 5: key 1's value, never 0 / 0.
    EXPECT_EQ(int32_t(m.getKeyFrame(2)), 7);
    EXPECT_EQ(int32_t(m.getKeyFrame(3)), 42);

    m.evaluateKeyFrames(3.3f);
    // -10 * (3 * 0.33^2 - 2 * 0.33^3) = -2.55..., truncated toward zero: 100 - 2.
    EXPECT_EQ(int32_t(m.getKeyFrame(1)), 98);

    // Past the last key: the last value, and the tracks after it still evaluate.
    m.evaluateKeyFrames(25.0f);
    EXPECT_FLOAT_EQ(asFloat(m.getKeyFrame(0)), 4.0f);
    EXPECT_EQ(int32_t(m.getKeyFrame(1)), 90);
    EXPECT_EQ(int32_t(m.getKeyFrame(2)), 20);

    // Back before the cursor's key.
    m.evaluateKeyFrames(2.0f);
    EXPECT_FLOAT_EQ(asFloat(m.getKeyFrame(0)), 2.0f);

    EXPECT_EQ(m.getKeyFrameWork(1), 0x11u);
    // Lowering the count must hide tracks 2 and 3 from the getters, although their track and state
    // entries are still filled.
    m.KeyFrameNum = 2;
    EXPECT_EQ(m.getKeyFrame(3), 0u);
    EXPECT_EQ(m.getPrevKeyFrame(3), 0u);
    EXPECT_EQ(m.getKeyFrameWork(2), 0u);
}

TEST(MotionKeyFrames, ClockStepKeepsThePreviousValue) {
    uModelMotion m;
    MotionKeyFrameState states[4] = {};
    m.mpKeyFrameState = states;
    Bytes lin = keys({{1, 0, 0, 0, 0}, {1, 10, 100, 0, 0}});
    m.mpKeyFrameTrack[0] = {0, 0, 2, lin.b.data()};
    m.KeyFrameNum = 1;
    // The value climbs 10 per frame, so the updates to frames 1 and 2 give 10 and 20, and the
    // second must move 10 into the previous value.
    bind(m, 10.0f, 0.0f, true, 1.0f, 0.0f);
    m.advance(1.0f, 4);
    EXPECT_EQ(int32_t(m.getKeyFrame(0)), 10);
    m.advance(1.0f, 4);
    EXPECT_EQ(int32_t(m.getKeyFrame(0)), 20);
    EXPECT_EQ(int32_t(m.getPrevKeyFrame(0)), 10);
}

} // namespace
