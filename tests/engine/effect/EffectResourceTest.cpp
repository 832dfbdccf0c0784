// The small effect resources: pattern animations, strips, vertex sets and
// null sets, each written by its writer (checked against bytes laid out by
// effect_formats_golden.py), loaded, looked up and saved back.
#include "content/EffectResourceWriters.h"
#include "content/EflWriter.h"
#include "engine/core/KxMath.h"
#include "engine/core/KxStream.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/resource/rEffectStrip.h"
#include "engine/effect/resource/rVertices.h"
#include "engine/core/cFrameCounter.h"
#include "engine/scenefx/EffectAnimTrack.h"
#include "engine/model/uModel.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

#include "effect_formats_golden.inc"

// The vector is taken by value and the stream reads straight from it, so both are gone when this
// returns. Look-ups made afterwards therefore rest on what load kept for itself, not on the
// caller's bytes.
template <class R>
bool loadInto(R& r, std::vector<uint8_t> bytes) {
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    return r.load(&s);
}

// The stream's position after the save is taken as the length written. A stream that got no bytes
// may have no buffer, which gives an empty vector; pass ok to tell a refused save from an empty
// one.
template <class R>
std::vector<uint8_t> saveBytes(R& r, bool* ok = nullptr) {
    KxMemoryStream s;
    const bool done = r.save(&s);
    if (ok) *ok = done;
    const auto* p = static_cast<const uint8_t*>(s.getBuffer());
    return p ? std::vector<uint8_t>(p, p + s.tell()) : std::vector<uint8_t>();
}

// A stream that takes only its first n bytes.
class ShortStream : public KxMemoryStream {
public:
    explicit ShortStream(uint32_t n) : mLeft(n) {}
    // The count is cut to what is left and the base's count goes back to the caller, so a saver
    // can notice the shortfall only by comparing that count with what it asked for. With 100 left,
    // a write of 240 stores 100 and later writes store 0.
    uint32_t write(const void* b, uint32_t n) override {
        const uint32_t k = n < mLeft ? n : mLeft;
        mLeft -= k;
        return KxMemoryStream::write(b, k);
    }
    uint32_t mLeft;
};

// Works on a copy, so the golden bytes stay intact for the other cases. XOR with a mask other than
// 0 changes the byte whatever it held; at must lie inside b, as nothing checks it here.
std::vector<uint8_t> flipped(std::vector<uint8_t> b, size_t at, uint8_t mask) {
    b[at] ^= mask;
    return b;
}

// ---- ean ----

content::EanWriter goldenAnimWriter() {
    content::EanWriter w;
    w.addPattern({{0, 0, 16, 16}, {16, 0, 16, 16}}, 16, 16);
    w.addPattern({{32, 32, 32, 32}});
    w.setHeaderWord(0x1234);
    return w;
}

TEST(EffectAnim, WriterBytesLoadAndSaveBackUnchanged) {
    // The writer is held to the golden bytes first, and the load below then reads the golden bytes
    // themselves, so reader and writer cannot agree on a shared mistake.
    ASSERT_EQ(goldenAnimWriter().build(), kGoldenEan);
    rEffectAnim a;
    ASSERT_TRUE(loadInto(a, kGoldenEan));
    EXPECT_EQ(a.getExtension(), std::string("ean"));
    EXPECT_EQ(a.getHeaderWord(), 0x1234u);
    EXPECT_EQ(a.getPatternCount(), 2u);
    EXPECT_EQ(a.getCellCount(0), 2u);
    EXPECT_EQ(a.getFrameCount(1), 1u);
    EXPECT_EQ(a.getNominalWidth(0), 16u);
    rEffectAnim::Cell c{};
    ASSERT_TRUE(a.getCell(1, 0, &c));
    // On a 64 x 64 texture the cell (32, 32, 32, 32) is u, v 0.5 to 1.
    EXPECT_EQ(c.x, 32);
    EXPECT_EQ(c.height, 32);
    EXPECT_EQ(saveBytes(a), kGoldenEan);
    // An unloaded animation has nothing to save, and save must say so; ok starts true so that the
    // false can only come from save.
    a.unload();
    bool ok = true;
    saveBytes(a, &ok);
    EXPECT_FALSE(ok);
}

TEST(EffectAnim, RefusesBadHeadersAndShortData) {
    // A 16-byte header alone: its length agrees with the data size of 0 at byte 8, yet it is
    // refused, because an animation without data is no valid file. Null sets differ and do load
    // when empty.
    std::vector<uint8_t> empty = {0x45, 0x41, 0x4E, 0, 0x01, 0x05, 0x06, 0x20, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        empty,                               // data size 0
        flipped(kGoldenEan, 3, 0x01),        // fourth magic byte
        flipped(kGoldenEan, 4, 0x01),        // version bits
        flipped(kGoldenEan, 7, 0x80),
        flipped(kGoldenEan, 8, 0x01),        // one byte more than the file holds
        std::vector<uint8_t>(kGoldenEan.begin(), kGoldenEan.end() - 1),
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        // A new object for each case, so the null data pointer checked below is the outcome of
        // this load and not left from an earlier one.
        rEffectAnim a;
        EXPECT_FALSE(loadInto(a, bad[i])) << i;
        EXPECT_EQ(a.getData(), nullptr) << i;
    }
}

// Look-ups answer null for a pattern or frame outside the data; a pattern
// of 0 cells runs over one frame.
TEST(EffectAnim, LookupsStayInsideTheData) {
    content::EanWriter w;
    std::vector<content::EanWriter::Cell> eight;
    // i * 8 is an int, which the braces would refuse to narrow without the cast.
    for (int16_t i = 0; i < 8; ++i) eight.push_back({int16_t(i * 8), 0, 8, 8});
    w.addPattern(eight);
    w.addPattern({});
    std::vector<uint8_t> file = w.build();
    rEffectAnim a;
    ASSERT_TRUE(loadInto(a, file));
    EXPECT_EQ(a.getFrameCount(0), 8u);
    EXPECT_NE(a.getCell(0, 7), nullptr);
    EXPECT_EQ(a.getCell(0, 8), nullptr);
    EXPECT_EQ(a.getFrameCount(1), 1u);
    // One frame does not promise one cell: frame 0 of an empty pattern answers null, so code that
    // walks getFrameCount frames must still test each result.
    EXPECT_EQ(a.getCell(1, 0), nullptr);
    EXPECT_EQ(a.getPatternCount(), 4u);   // the table is not counted: cells read as patterns
    EXPECT_EQ(a.getPattern(4), nullptr);
    EXPECT_EQ(a.getPattern(0xFFFF), nullptr);
    // A pattern whose cell array leaves the data is absent.
    file[16 + 0] = 0xF0;
    rEffectAnim b;
    // The load still succeeds, because a pattern's cell array is judged at look-up and not at
    // load. A strip with a bad part offset is, by contrast, refused by load itself.
    ASSERT_TRUE(loadInto(b, file));
    EXPECT_EQ(b.getPattern(0), nullptr);
    EXPECT_EQ(b.getCellCount(0), 0u);
    EXPECT_FALSE(b.getCell(0, 0, nullptr));
}

// A track on a pattern runs over its cells (one frame without an animation
// or cells), and its step is kept below the frame count, sign and all:
// step - trunc(step / count) x count.
TEST(EffectAnim, TracksRunOverTheirPatternsCells) {
    content::EanWriter w;
    w.addPattern({{0, 0, 8, 8}, {8, 0, 8, 8}, {16, 0, 8, 8}, {24, 0, 8, 8}});
    w.addPattern({});
    rEffectAnim a;
    ASSERT_TRUE(loadInto(a, w.build()));
    struct Case {
        const rEffectAnim* anim;
        uint16_t pattern;
        float step;
        uint16_t count;
        float kept;
    };
    // 9.5 over 4 frames: 9.5 / 4 is 2.375, cut to 2, and 9.5 - 8 keeps 1.5. For -9.5 the cut gives
    // -2 and keeps -1.5, where rounding down would give 2.5 and turn the direction round. With a
    // count of 1 just the fraction is left: 2.75 keeps 0.75 and 2.0 keeps 0.
    const Case cases[] = {
        {&a, 0, 9.5f, 4, 1.5f},  {&a, 0, -9.5f, 4, -1.5f}, {&a, 0, 3.0f, 4, 3.0f}, {&a, 0, 0.25f, 4, 0.25f},
        {&a, 1, 2.75f, 1, 0.75f}, {&a, 9, 2.0f, 1, 0.0f},   {nullptr, 0, 1.5f, 1, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        cFrameCounter t;
        initEffectAnimTrack(&t, c.anim, c.pattern, 2.5f, 0x12, c.step);
        EXPECT_EQ(t.mFlags, 0x12);
        EXPECT_EQ(t.mUser, c.pattern);
        EXPECT_EQ(t.mFrameCount, c.count);
        EXPECT_EQ(t.mLastFrame, c.count - 1);
        // The start frame is stored as given, even 2.5 on a track of one frame; of the two, only
        // the step is wrapped.
        EXPECT_EQ(t.mFrame, 2.5f);
        EXPECT_FLOAT_EQ(t.mStep, c.kept);
    }
    initEffectAnimTrack(nullptr, &a, 0, 0.0f, 0, 1.0f);   // no track: nothing happens
}

// ---- efs ----

content::EfsWriter goldenStripWriter() {
    content::EfsWriter w(2);
    // Each vertex lists its position, four joint numbers, its normal and three weights in 255ths;
    // the second list holds the triangle's vertex numbers within this part.
    w.addPart({{{0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1}, {0, 0, 0}},
               {{1, 0, 0}, {1, 0, 0, 0}, {0, 1, 0}, {128, 0, 0}},
               {{0, 2, 0}, {0, 1, 1, 1}, {1, 0, 0}, {85, 85, 85}}},
              {{0, 1, 2}});
    return w;
}

// Also asks for w to be exactly 0, which the strip operations give for points as well as normals.
// A NaN fails each comparison, so it never passes as near.
bool near3(const vector4& v, float x, float y, float z, float eps = 1e-5f) {
    return std::fabs(v.x - x) < eps && std::fabs(v.y - y) < eps && std::fabs(v.z - z) < eps && v.w == 0.0f;
}

TEST(EffectStrip, WriterBytesLoadAndSaveBackUnchanged) {
    ASSERT_EQ(goldenStripWriter().build(), kGoldenEfs);
    rEffectStrip s;
    ASSERT_TRUE(loadInto(s, kGoldenEfs));
    EXPECT_EQ(s.getPartCount(), 1u);
    EXPECT_EQ(s.getJointCount(), 2u);
    EXPECT_EQ(s.getPartVertexCount(0), 3u);
    EXPECT_EQ(s.getPartTriangleCount(0), 1u);
    // Part 1 is past the single part, and a count asked of it is 0 instead of an error.
    EXPECT_EQ(s.getPartVertexCount(1), 0u);
    EXPECT_EQ(saveBytes(s), kGoldenEfs);
}

TEST(EffectStrip, PointOperationsInStripSpace) {
    content::EfsWriter w;
    // Four points on the x axis 0, 1, 2, 3 and a bent normal pair.
    w.addPart({{{0, 0, 0}, {}, {0, 0, 1}, {}},
               {{1, 0, 0}, {}, {0, 1, 0}, {}},
               {{2, 0, 0}, {}, {0, 0, -1}, {}},
               {{3, 0, 0}, {}, {1, 0, 0}, {}}},
              {{0, 1, 3}});
    rEffectStrip s;
    ASSERT_TRUE(loadInto(s, w.build()));
    const vector3 one = {1, 1, 1, 0}, two = {2, 1, 1, 0};
    vector4 p, n;
    // The scale applies per axis in strip space: vertex 1 at x = 1 comes back at 2.
    ASSERT_TRUE(s.getVertex(0, 1, two, &p, &n));
    EXPECT_TRUE(near3(p, 2, 0, 0));
    EXPECT_TRUE(near3(n, 0, 1, 0));
    ASSERT_TRUE(s.getInterpolatedPoint(0, 0, 1, 0.0f, one, &p, &n));
    EXPECT_TRUE(near3(p, 0, 0, 0) && near3(n, 0, 0, 1));
    ASSERT_TRUE(s.getInterpolatedPoint(0, 0, 1, 1.0f, one, &p, &n));
    EXPECT_TRUE(near3(p, 1, 0, 0) && near3(n, 0, 1, 0));
    // The curve runs between the first two numbers, with the third only shaping it: for points at
    // 0, 1 and 2, t = 0.5 gives 0.5 and not 1.
    ASSERT_TRUE(s.getHermitePoint(0, 0, 1, 2, 0.5f, one, &p, &n));
    EXPECT_TRUE(near3(p, 0.5f, 0, 0));
    const uint32_t four[4] = {0, 1, 2, 3};
    // k picks one of the three spans between the four points and t runs from 0 to 1 inside it.
    // With the points evenly spaced on a line the result is k + t: span 1 at 0.4 gives x = 1.4.
    for (uint32_t k = 0; k < 3; ++k)
        for (float t : {0.0f, 0.4f, 1.0f}) {
            ASSERT_TRUE(s.getLagrangePoint(0, four, k, t, one, &p, &n));
            EXPECT_TRUE(near3(p, 3.0f * (k * 0.33333334f + t * 0.33333334f), 0, 0, 1e-4f)) << k << " " << t;
        }
    ASSERT_TRUE(s.getLagrangePoint(0, four, 1, 0.0f, one, &p, &n));
    EXPECT_TRUE(near3(p, 1, 0, 0, 1e-5f));
    // Opposite normals blended half way stay (0, 0, 0).
    ASSERT_TRUE(s.getInterpolatedPoint(0, 0, 2, 0.5f, one, &p, &n));
    // Dividing by the blend's length of 0 would give NaN here, which near3 rejects.
    EXPECT_TRUE(near3(n, 0, 0, 0));
    // The weights go to the triangle's corners in order, vertices 0, 1 and 3: 0.25 x 0 + 0.25 x 1
    // + 0.5 x 3 = 1.75.
    ASSERT_TRUE(s.getTrianglePoint(0, 0, 0.25f, 0.25f, 0.5f, one, &p, &n));
    EXPECT_TRUE(near3(p, 1.75f, 0, 0));
    // The model forms without a model: false, the strip-space point moved by o.
    const vector3 o = {10, 20, 30, 0};
    // A false result does not mean untouched outputs: p and n are still filled, here 3 + 10 = 13
    // in x. The position-only form takes no offset, so it gives just 3 x 2 = 6.
    EXPECT_FALSE(s.getVertexOnModel(0, 3, o, one, nullptr, 255, &p, &n));
    EXPECT_TRUE(near3(p, 13, 20, 30) && near3(n, 1, 0, 0));
    EXPECT_FALSE(s.getVertexPositionOnModel(0, 3, two, nullptr, 255, &p));
    EXPECT_TRUE(near3(p, 6, 0, 0));
}

// Numbers outside the part give false and zero results.
// Strip points on a skinned model: the blend of each vertex's joints, and a
// joint number the model lacks following the model's own matrix.
struct EffectStripSkin : SceneFixture {};

TEST_F(EffectStripSkin, JointsBlendAndAnUnknownJointFollowsTheModel) {
    auto* m = new rModel;   // two joints at rest; joint 0's inverse bind moves 10 further along x
    m->mJointNum = 2;
    m->mpJoints = new (std::nothrow) ModelJointRecord[2];
    m->mpRestMatrices = new (std::nothrow) matrix44[2];
    m->mpInvBindMatrices = new (std::nothrow) matrix44[2];
    for (uint32_t i = 0; i < 2; ++i) {
        m->mpJoints[i] = {};
        m->mpJoints[i].mNo = uint8_t(i);
        m->mpJoints[i].mParent = i ? 0 : 0xFF;
        m->mpJoints[i].mSymmetry = 0xFF;
        m->mpRestMatrices[i] = m->mpInvBindMatrices[i] = kIdentityMatrix;
        // Only numbers 0 and 1 are entered, so number 7, used by the strip below, finds no joint.
        m->mJointNoTable[i] = uint8_t(i);
    }
    // Translation sits in row 3 of the matrix, so this is a move along x.
    m->mpInvBindMatrices[0].m[3][0] = 10.0f;
    uModel u;
    u.setModel(m);
    // The model lives on through u, which holds it from setModel on; this drops the test's own
    // reference, and setModel(nullptr) at the end drops u's.
    m->release();
    u.mPos = {2, 0, 0, 0};
    // The position must be set before these calls, and the local matrix brought up to date before
    // the world matrix that builds on it; otherwise the 2 in x would be absent from the expected
    // values.
    u.updateLocalMatrix();
    u.updateWorldMatrix();

    content::EfsWriter w(2);
    // The three weights belong to joints two to four of the list, and the first joint takes what
    // they leave. In the last vertex 102 / 255 = 0.4 goes to joint 0 and 0.6 stays with the
    // unknown joint 7, so x is 0.4 x 13 + 0.6 x 3 = 7.
    w.addPart({{{1, 0, 0}, {0, 0, 0, 0}, {0, 0, 1}, {0, 0, 0}},       // joint 0 alone
               {{1, 0, 0}, {7, 0, 0, 0}, {0, 0, 1}, {0, 0, 0}},       // joint 7: none
               {{1, 0, 0}, {7, 0, 0, 0}, {0, 0, 1}, {102, 0, 0}}});   // 0.4 of joint 0
    rEffectStrip st;
    ASSERT_TRUE(loadInto(st, w.build()));
    const vector3 one = {1, 1, 1, 0}, o = {0, 0, 0, 0};
    // Joint 0: 1 + 10 + 2; the model: 1 + 2; the blend: 3 + 0.4 x 10.
    const float expectX[3] = {13.0f, 3.0f, 7.0f};
    for (uint32_t i = 0; i < 3; ++i) {
        vector4 p, n;
        ASSERT_TRUE(st.getVertexOnModel(0, i, o, one, &u, 255, &p, &n)) << i;
        EXPECT_NEAR(p.x, expectX[i], 1e-4f) << i;
        EXPECT_NEAR(p.y, 0.0f, 1e-5f) << i;
        EXPECT_NEAR(n.z, 1.0f, 1e-5f) << i;   // translations leave the normal
        matrix44 skin;
        ASSERT_TRUE(st.computeSkinMatrix(&u, 0, i, one, &skin));
        // With translations alone the skin matrix carries the whole shift, so the vertex's own x
        // of 1 is taken off: 12, 2 and 6.
        EXPECT_NEAR(skin.m[3][0], expectX[i] - 1.0f, 1e-4f) << i;
    }
    matrix44 skin;
    EXPECT_FALSE(st.computeSkinMatrix(&u, 0, 3, one, &skin));
    EXPECT_FALSE(st.computeSkinMatrix(nullptr, 0, 0, one, &skin));
    u.setModel(nullptr);
}

TEST(EffectStrip, OperationsCheckTheirNumbers) {
    rEffectStrip s;
    ASSERT_TRUE(loadInto(s, kGoldenEfs));
    const vector3 one = {1, 1, 1, 0};
    // Filled with 9 beforehand, so that zeros afterwards prove the failed call wrote them.
    vector4 p = {9, 9, 9, 9}, n = {9, 9, 9, 9};
    EXPECT_FALSE(s.getVertex(1, 0, one, &p, &n));
    EXPECT_TRUE(near3(p, 0, 0, 0));
    EXPECT_FALSE(s.getVertex(0, 3, one, &p, &n));
    EXPECT_FALSE(s.getInterpolatedPoint(0, 0, 7, 0.5f, one, &p, &n));
    EXPECT_FALSE(s.getTrianglePoint(0, 1, 0.3f, 0.3f, 0.4f, one, &p, &n));
    // One number outside the part fails the whole batch: 0 and 2 exist among the 3 vertices, 5
    // does not.
    const uint32_t idx[3] = {0, 2, 5};
    vector4 out[3];
    EXPECT_FALSE(s.gatherPoints(0, idx, 3, one, out, nullptr));
}

TEST(EffectStrip, RefusesPartsOutsideTheData) {
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Most values are the first one too large: the part has 3 vertices, so index 3 is already out.
    // The index's place adds up as 32 for the table, 4 for its one offset, 8 for the two counts
    // and 96 for three vertices of 32 bytes.
    const Case cases[] = {{"part offset past the data", 32, 200},
                          {"vertex count past the data", 36, 4},
                          {"triangle count past the data", 40, 2},
                          {"triangle index past the part", 32 + 4 + 8 + 96, 3},
                          {"part count past the table", 16, 40},
                          {"data size past the file", 8, 117}};
    for (const Case& c : cases) {
        std::vector<uint8_t> b = kGoldenEfs;
        // The other fields are 32-bit words and are replaced whole; the index case changes a
        // single byte and leaves the ones after it as they were.
        if (std::string(c.what).find("triangle index") != std::string::npos) {
            b[c.at] = uint8_t(c.value);
        } else {
            std::memcpy(&b[c.at], &c.value, 4);
        }
        rEffectStrip s;
        EXPECT_FALSE(loadInto(s, b)) << c.what;
        EXPECT_EQ(s.getData(), nullptr) << c.what;
    }
}

// ---- vts and nls ----

TEST(EffectVertices, WriterBytesLoadAndSaveBackUnchanged) {
    content::VtsWriter w;
    w.addVertex(1, 2, 3);
    w.addVertex(-4, 5.5f, 0);
    w.addVertex(0, 0, -8);
    ASSERT_EQ(w.build(), kGoldenVts);
    rVertices v;
    ASSERT_TRUE(loadInto(v, kGoldenVts));
    EXPECT_EQ(v.getVertexCount(), 3u);
    // 48 / 3 is 16 bytes a vertex, four more than its three floats take.
    EXPECT_EQ(v.getDataSize(), 48u);
    vector3 p;
    ASSERT_TRUE(v.getVertex(1, &p));
    // Exact comparison holds because -4, 5.5 and 0 have exact float forms and are only stored and
    // read back.
    EXPECT_TRUE(p.x == -4.0f && p.y == 5.5f && p.z == 0.0f);
    EXPECT_FALSE(v.getVertex(3, &p));
    EXPECT_EQ(saveBytes(v), kGoldenVts);
    // A vertex count the data cannot hold is refused.
    std::vector<uint8_t> more = kGoldenVts;
    // The count's low byte goes from 3 to 4, which would need 64 bytes where the data has 48.
    more[12] = 4;
    rVertices bad;
    EXPECT_FALSE(loadInto(bad, more));
    EXPECT_FALSE(loadInto(bad, flipped(kGoldenVts, 5, 0x10)));
}

TEST(EffectNulls, WriterBytesLoadAndSaveBackUnchanged) {
    content::NlsWriter w(7);
    w.addRecord({1, 2, 3, 4});
    w.addRecord(std::vector<uint8_t>(240, 0xAA));
    ASSERT_EQ(w.build(), kGoldenNls);
    rNulls n;
    ASSERT_TRUE(loadInto(n, kGoldenNls));
    EXPECT_EQ(n.mRecordNum, 2u);
    EXPECT_EQ(n.mType, 7u);
    ASSERT_NE(n.getRecord(1), nullptr);
    // 239 is the last byte given for the second record, so this shows that it came through at full
    // length.
    EXPECT_EQ(n.getRecord(1)[239], 0xAA);
    EXPECT_EQ(n.getRecord(2), nullptr);
    EXPECT_EQ(saveBytes(n), kGoldenNls);
    // A short write is reported; after unload nothing is written.
    ShortStream shortStream(100);
    EXPECT_FALSE(n.save(&shortStream));
    n.unload();
    bool ok = true;
    EXPECT_TRUE(saveBytes(n, &ok).empty());
    EXPECT_FALSE(ok);
}

TEST(EffectNulls, EmptySetsAndBadVersions) {
    rNulls n;
    ASSERT_TRUE(loadInto(n, content::NlsWriter(3).build()));
    EXPECT_EQ(n.mRecordNum, 0u);
    EXPECT_EQ(n.getRecord(0), nullptr);
    EXPECT_EQ(saveBytes(n), content::NlsWriter(3).build());
    // The header alone is 12 bytes, and that is the whole file of an empty set.
    EXPECT_EQ(saveBytes(n).size(), 12u);
    n.unload();   // an empty set unloaded writes nothing either
    bool ok = true;
    // Loaded and unloaded sets both hold 0 records here, so save cannot go by the record count to
    // know whether there is something to write.
    EXPECT_TRUE(saveBytes(n, &ok).empty());
    EXPECT_FALSE(ok);
    std::vector<uint8_t> six = kGoldenNls;
    six[4] = 6;
    rNulls m;
    EXPECT_FALSE(loadInto(m, six));
    // One object takes both refused loads in turn, and its look-ups still answer null afterwards.
    EXPECT_FALSE(loadInto(m, std::vector<uint8_t>(kGoldenNls.begin(), kGoldenNls.end() - 1)));
    EXPECT_EQ(m.getRecord(0), nullptr);
}

TEST(EffectCurveRecords, WriterBytesMatchTheLayout) {
    // Only the writer is checked here, as no curve is loaded. floatKey can be chained, and the
    // keys are given in rising order, 0 and then 30.
    const std::vector<uint8_t> c = content::EffectCurveWriter(1, true, 2).floatKey(0, 1.0f, 0.5f).floatKey(30, -2.0f, 0.0f).build();
    EXPECT_EQ(c, kGoldenCurve);
}

} // namespace
