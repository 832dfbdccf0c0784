// Key codecs and track sampling. Golden values from motion_track_golden.py.
#include "engine/model/motion/MotionTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

template <class T> void putAt(std::vector<uint8_t>& b, size_t at, T v) {
    if (b.size() < at + sizeof v) b.resize(at + sizeof v, 0);
    std::memcpy(b.data() + at, &v, sizeof v);
}

void expectQuat(const quaternion& q, float x, float y, float z, float w, float tol = 2e-6f) {
    EXPECT_NEAR(q.x, x, tol);
    EXPECT_NEAR(q.y, y, tol);
    EXPECT_NEAR(q.z, z, tol);
    EXPECT_NEAR(q.w, w, tol);
}

void expectVec3(const vector3& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
    EXPECT_EQ(v.w, 0.0f);
}

uint64_t s14(int v) { return uint64_t(v) & 0x3FFF; }

// A block holding one track record at 0, bounds at 64 and keys at 96.
struct TrackBlock {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(96, 0);
    MotionTrack track{};
    KeyCursor cursor;

    TrackBlock(uint8_t codec, const float ref[4]) {
        track.mCodec = codec;
        track.mWeight = 0.5f;
        std::memcpy(track.mReference, ref, 16);
        track.mKeyOffset = 96;
    }
    void bounds(const float b[8]) {
        for (int i = 0; i < 8; ++i) putAt(bytes, 64 + 4 * i, b[i]);
        track.mBoundsOffset = 64;
    }
    template <class T> void key(T v) { putAt(bytes, bytes.size(), v); }
    void bind(uint32_t entries = 0) {
        ASSERT_TRUE(validateMotionTrack(track, bytes.data(), uint32_t(bytes.size()), entries));
        cursor.bind(&track, bytes.data(), entries);
    }
};

TEST(MotionCodec, DecodeTable) {
    const float b4[8] = {65520, 0, 0, 0, -4, 0, 0, 0};
    uint8_t k[8] = {};
    auto set16 = [&](uint16_t x) { std::memcpy(k, &x, 2); };
    set16(8);
    EXPECT_EQ(decodeVectorKey(4, k, b4).x, -4.0f);
    set16(65528);
    EXPECT_EQ(decodeVectorKey(4, k, b4).x, 65516.0f);
    // Without bounds every quantised component is 0.
    EXPECT_EQ(decodeVectorKey(4, k, nullptr).x, 0.0f);

    const float b5[8] = {2, 2, 2, 0, -1, -1, -1, 0};
    const uint8_t k5[4] = {248, 128, 8, 3};
    expectVec3(decodeVectorKey(5, k5, b5), 1.0f, 0.0f, -1.0f);
    EXPECT_EQ(motionKeyLength(5, k5), 3u);

    // Codec 6: the 14-bit minimum and maximum, then a full word.
    uint64_t w = s14(0x2000) << 42;
    std::memcpy(k, &w, 8);
    EXPECT_EQ(decodeQuatKey(6, k, nullptr).x, -2.0f);
    w = s14(0x1FFF) << 42;
    std::memcpy(k, &w, 8);
    EXPECT_NEAR(decodeQuatKey(6, k, nullptr).x, 1.999756f, 1e-6f);
    w = s14(0x0800) << 42 | s14(0x3800) << 28 | s14(0x0400) << 14 | s14(0x1000) | uint64_t(7) << 56;
    std::memcpy(k, &w, 8);
    expectQuat(decodeQuatKey(6, k, nullptr), 0.5f, -0.5f, 0.25f, 1.0f);
    EXPECT_EQ(motionKeyLength(6, k), 7u);

    // Codec 7: fields 120, 0, 64, 8; all 8 gives the base; below 8 negative.
    const float b7[8] = {2.0f, 1.0f, 0.5f, 0.25f, -1.0f, 0.0f, 0.5f, 0.75f};
    uint32_t w7 = 120u << 21 | 0u << 14 | 64u << 7 | 8u | 5u << 28;
    std::memcpy(k, &w7, 4);
    expectQuat(decodeQuatKey(7, k, b7), 1.0f, -0.07142857f, 0.75f, 0.75f);
    EXPECT_EQ(motionKeyLength(7, k), 5u);
    w7 = 8u << 21 | 8u << 14 | 8u << 7 | 8u;
    std::memcpy(k, &w7, 4);
    expectQuat(decodeQuatKey(7, k, b7), -1.0f, 0.0f, 0.5f, 0.75f);

    // Codec 9 rebuilds w; codec 10 from its polar fields.
    const float e9[3] = {0.6f, 0.0f, 0.0f};
    std::memcpy(k, e9, 8);
    uint8_t k9[12];
    std::memcpy(k9, e9, 12);
    expectQuat(decodeQuatKey(9, k9, nullptr), 0.6f, 0.0f, 0.0f, 0.8f);
    struct Polar {
        uint32_t word;
        float x, y, z, w;
    };
    const Polar polar[] = {{0u, 0, 0, 0, 1},
                           {2047u << 18, 0, 0, 1, 0},
                           {200u | 100u << 9 | 700u << 18 | 1u << 30, 0.2579761f, -0.1419875f, 0.3653651f, 0.8830607f}};
    for (const Polar& p : polar) {
        std::memcpy(k, &p.word, 4);
        SCOPED_TRACE(p.word);
        expectQuat(decodeQuatKey(10, k, nullptr), p.x, p.y, p.z, p.w, 2e-6f);
    }
    // The other channel's codecs, and codecs outside 1-10, decode to zero.
    expectQuat(decodeQuatKey(3, k9, nullptr), 0, 0, 0, 0, 0);
    expectVec3(decodeVectorKey(6, k, nullptr), 0, 0, 0, 0);
    EXPECT_EQ(motionKeySize(0), 0u);
    EXPECT_EQ(motionKeySize(11), 0u);
}

// Codec 3 keys at 0 (0, 0, 0) and 10 (10, 20, -10), reference (20, 0, 0).
TEST(MotionSampling, KeyedVectorWalksForwardAndTowardTheReference) {
    const float ref[4] = {20, 0, 0, 0};
    TrackBlock t(3, ref);
    t.key(0.0f), t.key(0.0f), t.key(0.0f), t.key(uint32_t(10));
    t.key(10.0f), t.key(20.0f), t.key(-10.0f), t.key(uint32_t(0));
    t.bind();
    EXPECT_EQ(t.cursor.mWeight, 0.5f);
    const vector3 def{9, 9, 9, 0};
    expectVec3(sampleVectorTrack(t.cursor, 2.5f, 0, def), 2.5f, 5.0f, -2.5f);
    // A whole frame on a key: its value, no interpolation.
    expectVec3(sampleVectorTrack(t.cursor, 10.0f, 0, def), 10.0f, 20.0f, -10.0f, 0.0f);
    EXPECT_EQ(t.cursor.mPos, 10.0f);
    expectVec3(sampleVectorTrack(t.cursor, 10.5f, 0, def), 15.0f, 10.0f, -5.0f);
    // Walking back to the first key.
    expectVec3(sampleVectorTrack(t.cursor, 7.5f, 0, def), 7.5f, 15.0f, -7.5f);
    EXPECT_EQ(t.cursor.mPos, 0.0f);
    // No track: the caller's default.
    KeyCursor empty;
    expectVec3(sampleVectorTrack(empty, 3.0f, 0, def), 9, 9, 9, 0);
}

// Keys every 10 frames up to 100: from the key at 90, frame 60 walks back
// key by key (90 - 60 <= 60), frame 20 restarts at the first key.
TEST(MotionSampling, RewindOrWalkBack) {
    const float ref[4] = {0, 0, 0, 0};
    TrackBlock t(5, ref);
    const float b[8] = {240, 0, 0, 0, 0, 0, 0, 0};
    t.bounds(b);
    for (int i = 0; i <= 10; ++i) {
        const uint8_t key[4] = {uint8_t(8 + 10 * i), 8, 8, uint8_t(i < 10 ? 10 : 0)};
        for (uint8_t c : key) t.key(c);
    }
    t.bind();
    const vector3 def{0, 0, 0, 0};
    EXPECT_EQ(sampleVectorTrack(t.cursor, 95.0f, 0, def).x, 95.0f);
    EXPECT_EQ(t.cursor.mPos, 90.0f);
    const uint8_t* at90 = t.cursor.mpKey;
    EXPECT_EQ(sampleVectorTrack(t.cursor, 60.0f, 0, def).x, 60.0f);
    EXPECT_EQ(t.cursor.mPos, 60.0f);
    EXPECT_EQ(t.cursor.mpKey, at90 - 3 * 4);
    EXPECT_EQ(sampleVectorTrack(t.cursor, 95.0f, 0, def).x, 95.0f);
    EXPECT_EQ(sampleVectorTrack(t.cursor, 20.0f, 0, def).x, 20.0f);
    EXPECT_EQ(t.cursor.mPos, 20.0f);
    // Past the end: the last key blends toward the reference (0) by the fraction.
    EXPECT_NEAR(sampleVectorTrack(t.cursor, 130.25f, 0, def).x, 75.0f, 1e-4f);
}

// Codec 6 rotations about Y: 0 rad at frame 0, 0.8 rad at frame 4, the
// reference 1.2 rad.
TEST(MotionSampling, KeyedRotationNlerpSlerpAndExactReads) {
    auto roty = [](float a) { return quaternion{0, std::sin(a / 2), 0, std::cos(a / 2)}; };
    const quaternion r = roty(1.2f);
    const float ref[4] = {r.x, r.y, r.z, r.w};
    TrackBlock t(6, ref);
    auto key = [&](float a, uint32_t len) {
        const quaternion q = roty(a);
        t.key(s14(int(std::lround(q.y * 4096))) << 28 | s14(int(std::lround(q.w * 4096))) | uint64_t(len) << 56);
    };
    key(0.0f, 4);
    key(0.8f, 0);
    t.bind();
    const quaternion id{0, 0, 0, 1};
    expectQuat(sampleQuatTrack(t.cursor, 1.0f, 0, id), 0, 0.09882277f, 0, 0.995105f);
    expectQuat(sampleQuatTrack(t.cursor, 4.25f, 0, id), 0, 0.4349326f, 0, 0.900463f);
    // The last key at a whole frame: the decoded key unchanged (not normalised).
    const quaternion k = roty(0.8f);
    const float y = std::lround(k.y * 4096) / 4096.0f, w = std::lround(k.w * 4096) / 4096.0f;
    const quaternion last = sampleQuatTrack(t.cursor, 6.0f, 0, id);
    EXPECT_EQ(last.y, y);
    EXPECT_EQ(last.w, w);
    // Constant rotation: the reference; an unknown codec: zero.
    TrackBlock c(2, ref);
    c.bind();
    expectQuat(sampleQuatTrack(c.cursor, 3.0f, 0, id), r.x, r.y, r.z, r.w, 0);
    TrackBlock u(12, ref);
    u.track.mKeyOffset = 0;
    u.bind();
    expectQuat(sampleQuatTrack(u.cursor, 3.0f, 0, id), 0, 0, 0, 0, 0);
}

// Per-frame codec 9 with 30 entries y = 0.1 i / 30, reference y = 0.9.
TEST(MotionSampling, PerFrameBlendsWithTheNextEntryOrTheReference) {
    const float ref[4] = {0, 0.9f, 0, 0};
    TrackBlock t(9, ref);
    for (int i = 0; i < 30; ++i) t.key(0.0f), t.key(0.1f * float(i) / 30.0f), t.key(0.0f);
    t.bind(30);
    const quaternion id{0, 0, 0, 1};
    expectQuat(sampleQuatTrack(t.cursor, 29.5f, 30, id), 0, 0.571468f, 0, 0.8206243f, 2e-6f);
    // lastFrame 31: entries 28 and 29.
    const quaternion q = sampleQuatTrack(t.cursor, 28.5f, 31, id);
    const float y = (0.1f * 28 / 30 + 0.1f * 29 / 30) / 2;
    EXPECT_NEAR(q.y / q.w, y / std::sqrt(1 - y * y), 2e-4f);
    // At the frame count (no entry there): the reference value, w rebuilt.
    expectQuat(sampleQuatTrack(t.cursor, 30.0f, 31, id), 0, 0.9f, 0, std::sqrt(1 - 0.81f), 1e-6f);
    expectQuat(sampleQuatTrack(t.cursor, 1e9f, 31, id), 0, 0.9f, 0, std::sqrt(1 - 0.81f), 1e-6f);
    // Per-frame vectors likewise.
    const float vref[4] = {7, 8, 9, 0};
    TrackBlock v(8, vref);
    v.key(1.0f), v.key(2.0f), v.key(3.0f);
    v.key(3.0f), v.key(4.0f), v.key(5.0f);
    v.bind(2);
    const vector3 def{0, 0, 0, 0};
    expectVec3(sampleVectorTrack(v.cursor, 0.5f, 5, def), 2, 3, 4);
    expectVec3(sampleVectorTrack(v.cursor, 1.5f, 5, def), 5, 6, 7);
    expectVec3(sampleVectorTrack(v.cursor, 2.0f, 5, def), 7, 8, 9, 0);
}

// The key-data checks: keyed walks end inside, per-frame entries fit,
// bounds take 32 bytes.
TEST(MotionTrackValidation, KeyDataMustLieInside) {
    const float ref[4] = {0, 0, 0, 0};
    TrackBlock t(5, ref);
    const float b[8] = {1, 1, 1, 0, 0, 0, 0, 0};
    t.bounds(b);
    t.key(uint32_t(0x05080808u));   // length 5: no zero-length key follows
    const uint32_t size = uint32_t(t.bytes.size());
    EXPECT_FALSE(validateMotionTrack(t.track, t.bytes.data(), size, 0));
    t.key(uint32_t(0x00080808u));
    EXPECT_TRUE(validateMotionTrack(t.track, t.bytes.data(), size + 4, 0));
    EXPECT_FALSE(validateMotionTrack(t.track, t.bytes.data(), size + 3, 0));
    t.track.mBoundsOffset = size + 4 - 31;
    EXPECT_FALSE(validateMotionTrack(t.track, t.bytes.data(), size + 4, 0));
    t.track.mBoundsOffset = 64;
    t.track.mKeyOffset = 0;
    EXPECT_FALSE(validateMotionTrack(t.track, t.bytes.data(), size + 4, 0));
    // Codecs without key data pass whatever their offsets say.
    t.track.mCodec = 1;
    t.track.mKeyOffset = 0xFFFFFFF0u;
    EXPECT_TRUE(validateMotionTrack(t.track, t.bytes.data(), size + 4, 0));
    // Per-frame: frameNum entries.
    TrackBlock p(10, ref);
    p.key(uint32_t(0)), p.key(uint32_t(0));
    EXPECT_TRUE(validateMotionTrack(p.track, p.bytes.data(), uint32_t(p.bytes.size()), 2));
    EXPECT_FALSE(validateMotionTrack(p.track, p.bytes.data(), uint32_t(p.bytes.size()), 3));
}

} // namespace
