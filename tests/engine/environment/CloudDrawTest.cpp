// Cloud quads as the primitive batch receives them: billboard offsets
// against golden_cloud_draw.py, the vertex words of both quad forms, the
// lighting block, the fade at the far limit and the frustum test.
#include "engine/environment/rCloud.h"
#include "engine/environment/uCloud.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sPrimitive.h"
#include "tests/engine/render/RenderFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace clouddraw {

#include "CloudDrawGolden.inc"

// Draws uCloud through the real primitive system and reads back the commands, vertices and
// lighting block it produced. The CloudDraw fixture holds one cloud resource with three elements;
// start places a cloud, builds its elements from that resource and moves it a given number of
// times, and draw records one frame and copies the result into a Drawn. Tests then work out the
// expected vertex words from the cloud's own elements. packOffset is first checked against golden
// values, since the billboard test uses it to form its expectations.
TEST(CloudOffsets, PackAsTheScriptSays) {
    int row = 0;
    for (const CloudOffsetCase& c : kCloudOffsets) {
        int16_t w[4];
        uCloud::packOffset(c.o, w);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(w[i], c.w[i]) << "row " << row << " word " << i;
        ++row;
    }
    // With a NaN among the components just the fourth word is checked, and it must be 256.
    const float bad[3] = {NAN, 1.0f, 2.0f};
    int16_t w[4];
    uCloud::packOffset(bad, w);
    EXPECT_EQ(w[3], 256);
}

// Holds copies, so a test can examine them after the frame and its tag are gone.
struct Drawn {
    std::vector<PrimCommand> commands;
    std::vector<PrimBufferVertex> vertices;   // four a command
    // Stays all zero when no command brings a block; otherwise it holds the block of the last
    // command that had one.
    uint32_t block[20] = {};
};

struct CloudDraw : RenderFixture {
    std::unique_ptr<sPrimitive> primitives;
    rCloud* kind = nullptr;
    // The base fixture is set up first and the primitive system after it; TearDown goes the other
    // way round.
    void onEnter() override {
        RenderFixture::onEnter();
        make();
        primitives = std::make_unique<sPrimitive>(0x100000, 0x40000);
        kind = new rCloud;
        kind->mSeed = 7;
        kind->mElementNum = 3;
        kind->mFadeRate = 0.25f;
        kind->mLifeTime = 1000;
        kind->mLightRange0 = 0.5f, kind->mLightRange1 = 2.0f;
        kind->mSunWeight0 = 1.0f, kind->mSunWeight1 = 0.5f, kind->mSunWeight2 = 0.25f;
        kind->mColor0 = {200, 100, 50, 255};
        kind->mColor1 = {10, 20, 30, 128};
        const float sizes[3] = {4.0f, 8.0f, 2.0f};
        for (int i = 0; i < 3; ++i) {
            kind->mElementPos[i] = {float(i) * 10.0f - 10.0f, float(i), 0.0f, 0.0f};
            kind->mElementSize[i] = sizes[i];
            kind->mElementScale[i] = 1.5f;
            // Starts of 0, 2 and 4 stagger the elements, so after three moves the last one is
            // still waiting.
            kind->mElementStart[i] = uint16_t(i * 2);
            // The rectangle is x, y, width, height; x moves on by 16 for each element, so their
            // texture coordinates differ.
            const uint16_t rect[4] = {uint16_t(16 * i), 8, 16, 24};
            std::memcpy(kind->mElementRect[i], rect, sizeof rect);
        }
    }
    void TearDown() override {
        if (kind) kind->release();
        primitives.reset();
        RenderFixture::TearDown();
    }
    // With the identity view the camera sits at the origin and looks along -z, which is why the
    // clouds are placed at negative z.
    static void camera(cDraw& d) {
        matrix44 view = kIdentityMatrix, proj;
        proj.setPerspectiveFovRH(1.0f, 100000.0f, 1.0f, 16.0f / 9.0f);
        d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 1280, 720}, 1.0f);
    }
    Drawn draw(uCloud& cloud) {
        Drawn out;
        recordFrame([&](cDraw& d) {
            d.setViewport({0, 0, 1280, 720});
            camera(d);
            // A frame and a tag must be open before the cloud draws, because its commands are
            // recorded under the tag on top.
            primitives->beginFrame();
            EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
            cloud.draw(&d);
            const cPrim* r = primitives->getRecorder(0);
            if (r && r->mpTagList && r->mDepth) {
                const PrimTag& tag = r->mpTagList->top();
                for (uint32_t i = 0; i < tag.mCount; ++i) {
                    const PrimCommand& c = tag.mpCommands[i];
                    out.commands.push_back(c);
                    // Copies at most four vertices a command, so with full quads those of command
                    // i start at 4 * i.
                    for (uint32_t v = 0; v < c.mVertexCount && v < 4; ++v) out.vertices.push_back(c.mpVertices[v]);
                    const auto* data = static_cast<const PrimBatchData*>(c.mpConstants);
                    if (data && data->mpRecord17) std::memcpy(out.block, data->mpRecord17, sizeof out.block);
                }
            }
            // Popped after the copying, as the loop above reads through the tag.
            primitives->getRecorder(0)->popTag();
        });
        return out;
    }
    // A started cloud at p whose elements have moved n times.
    void start(uCloud& cloud, vector3 p, int moves) {
        cloud.mPos = p;
        cloud.setResource(kind);
        cloud.buildElements();
        cloud.mStandBy = false;
        for (int i = 0; i < moves; ++i) cloud.move();
    }
};

// Copies the bits instead of converting the number, for words that carry a float.
float asFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

TEST_F(CloudDraw, BillboardsCarryTheirElements) {
    uCloudControl owner;
    // The owner's scale multiplies both the element offsets and their sizes in the expectations
    // below.
    owner.mScale = 3.0f;
    // Far beyond the cloud's distance of about 400, so the far limit does not dim the alpha.
    owner.mFar = 1.0e6f;
    uCloud cloud(&owner);
    start(cloud, {5.0f, 2.0f, -400.0f, 1.0f}, 3);
    const Drawn d = draw(cloud);
    // Fading in: each element at its own alpha, those still waiting absent.
    uint32_t shown = 0;
    for (uint32_t i = 0; i < cloud.getElementCount(); ++i) {
        const uCloud::Element& e = cloud.getElements()[i];
        // The same choice the draw is expected to make. Commands are counted apart from elements,
        // so one that is skipped does not shift the pairing.
        if (e.mState < uCloud::FADE_IN || e.mState > uCloud::FADE_OUT || !(e.mAlpha > 0.0f)) continue;
        ASSERT_LT(shown, d.commands.size());
        const PrimCommand& c = d.commands[shown];
        // The low five bits of the material tell the quad forms apart: 18 for billboards, 17 for
        // the turned quads tested below.
        EXPECT_EQ(c.mMaterial & 31, 18u);
        EXPECT_EQ(c.mVertexCount, 4u);
        EXPECT_EQ(c.mIndexCount, 6u);
        const PrimBufferVertex* v = &d.vertices[4 * shown];
        const float o[3] = {e.mPos.x * 3.0f, e.mPos.y * 3.0f, e.mPos.z * 3.0f};
        int16_t w[4];
        uCloud::packOffset(o, w);
        // The signs of the four corners in vertex order: the upper two first, and within each pair
        // the positive side first.
        const float sy[4] = {1, 1, -1, -1}, sx[4] = {1, -1, 1, -1};
        for (int k = 0; k < 4; ++k) {
            // All four vertices carry the same cloud position; what sets the corners apart is in
            // the words checked next.
            EXPECT_EQ(v[k].mX, 5.0f);
            EXPECT_EQ(v[k].mY, 2.0f);
            EXPECT_EQ(v[k].mZ, -400.0f);
            // The colour word carries a float here: the scaled size, negative for the lower two
            // corners.
            EXPECT_FLOAT_EQ(asFloat(v[k].mColor), e.mSize * 3.0f * sy[k]);
            EXPECT_EQ(v[k].mU, w[0]);
            EXPECT_EQ(v[k].mV, w[1]);
            EXPECT_EQ(int16_t(v[k].mWord0), w[2]);
            EXPECT_EQ(int16_t(v[k].mWord1), w[3]);
            // The first element's rectangle 0, 8, 16, 24 gives corner 0 the texel (16, 8) and
            // corner 3 the texel (0, 32), with u in the low half and t in the high half.
            const uint32_t u = e.mRect[0] + (sx[k] > 0 ? e.mRect[2] : 0), t = e.mRect[1] + (sy[k] < 0 ? e.mRect[3] : 0);
            EXPECT_EQ(v[k].mExtra[0], u | t << 16) << k;
            // The low half holds the width in 1/256 steps with the sign of the corner; a width of
            // 1.5 would be stored as 384.
            EXPECT_EQ(int16_t(v[k].mExtra[1]), int16_t(sx[k] * sy[k] * int32_t(e.mWidth * 256.0f)));
            // The high half holds the alpha as a signed 16 bit fraction, where 32767 is 1.
            EXPECT_EQ(int16_t(v[k].mExtra[1] >> 16), int16_t(e.mAlpha * 32767.0f));
        }
        ++shown;
    }
    EXPECT_GE(shown, 1u);
    EXPECT_LT(shown, cloud.getElementCount());   // the last still waits
    EXPECT_EQ(d.commands.size(), shown);
    // The block as the batch reads it: colours as ARGB words, sun weights
    // times the owner's (here black) sun.
    EXPECT_EQ(asFloat(d.block[1]), 1.0f);
    EXPECT_EQ(asFloat(d.block[3]), 0.5f);
    EXPECT_EQ(asFloat(d.block[4]), 2.0f);
    EXPECT_EQ(d.block[5], 0xFF000000u);   // ambient 0 darkens the colours, alpha kept
    EXPECT_EQ(d.block[6], 0x80000000u);
    // The fourth word of the group keeps the weight 0.25 even though the sun is black.
    EXPECT_EQ(asFloat(d.block[11]), 0.25f);
    EXPECT_EQ(asFloat(d.block[19]), 1.0f);
}

TEST_F(CloudDraw, AlphaGrowsOverMoves) {
    std::vector<int16_t> first;
    // A new cloud for each count, always from the same resource, so the number of moves is the one
    // thing that changes.
    for (int moves : {1, 2, 4, 8, 12}) {
        uCloud cloud;
        start(cloud, {0.0f, 0.0f, -300.0f, 1.0f}, moves);
        const Drawn d = draw(cloud);
        ASSERT_FALSE(d.commands.empty()) << moves;
        first.push_back(int16_t(d.vertices[0].mExtra[1] >> 16));
        // No owner: colours as stored, white sun.
        EXPECT_EQ(d.block[5], 0xFFC86432u);
        EXPECT_EQ(asFloat(d.block[8]), 0.25f);
    }
    for (size_t i = 1; i < first.size(); ++i) EXPECT_GE(first[i], first[i - 1]);
    EXPECT_GT(first.back(), first.front());
    // After 12 moves the first element has faded in completely, and alpha 1 is stored as 32767.
    EXPECT_EQ(first.back(), 32767);
}

// The far limit: h the horizontal distance, R the radius, F the owner's far.
TEST_F(CloudDraw, FarLimitAndStandBy) {
    struct Row {
        float beyond;   // h - F - R in units of R
        float x;        // sideways
        bool standBy;
        size_t want;    // quads of the one element shown after 3 moves
        float alpha;    // its alpha x fade
    } rows[] = {
        {-2.0f, 0.0f, false, 1, 1.0f},
        {-0.5f, 0.0f, false, 1, 1.0f},
        {0.5f, 0.0f, false, 0, 0.0f},     // fade below 0: not drawn
        {0.0f, 0.0f, false, 0, 0.0f},     // at the limit: fade 0, no quad
        {-2.0f, 0.0f, true, 0, 0.0f},
    };
    for (const Row& r : rows) {
        uCloudControl owner;
        owner.mFar = 1000.0f;
        uCloud cloud(&owner);
        start(cloud, {0.0f, 0.0f, -500.0f, 1.0f}, 3);
        const float R = cloud.getRadius();
        // The distances below are multiples of R, so the rows would mean nothing with a radius
        // near zero.
        ASSERT_GT(R, 1.0f);
        // Moved after the elements were built. With x at 0 the horizontal distance is 1000 + R +
        // beyond * R, so -0.5 gives 1000 + 0.5 R, half a radius inside the limit.
        cloud.mPos = {r.x, 0.0f, -(1000.0f + R + r.beyond * R), 1.0f};
        cloud.mStandBy = r.standBy;
        // Taken after the moves, so the expected word follows the alpha the element really has.
        const float a = cloud.getElements()[0].mAlpha;
        const Drawn d = draw(cloud);
        ASSERT_EQ(d.commands.size(), r.want) << r.beyond << " " << r.x;
        if (r.want) {
            EXPECT_EQ(int16_t(d.vertices[0].mExtra[1] >> 16), int16_t(std::fmin(a * r.alpha, 1.0f) * 32767.0f));
        }
    }
}

TEST_F(CloudDraw, TurnedElementsAreWorldQuads) {
    // Set on the resource before start, because the elements are built from it there.
    kind->mRotate = 1;
    for (int i = 0; i < 3; ++i) kind->mElementAngle[i] = {0.0f, 0.0f, 90.0f, 0.0f};
    uCloud cloud;
    start(cloud, {0.0f, 0.0f, -300.0f, 1.0f}, 6);
    const Drawn d = draw(cloud);
    ASSERT_FALSE(d.commands.empty());
    const uCloud::Element& e = cloud.getElements()[0];
    const PrimBufferVertex* v = d.vertices.data();
    EXPECT_EQ(d.commands[0].mMaterial & 31, 17u);
    float mid[3] = {};
    // The average of the four corners must be the element's world position, whichever way the quad
    // is turned.
    for (int k = 0; k < 4; ++k) mid[0] += v[k].mX / 4, mid[1] += v[k].mY / 4, mid[2] += v[k].mZ / 4;
    EXPECT_NEAR(mid[0], e.mWorld.x, 1e-3f);
    EXPECT_NEAR(mid[1], e.mWorld.y, 1e-3f);
    EXPECT_NEAR(mid[2], e.mWorld.z, 1e-3f);
    // Turned a quarter about z: the size runs along -x, the width along y.
    const float s = e.mSize, w = e.mWidth * s;
    // An unturned first corner lies at (w, s). A quarter turn about z sends (x, y) to (-y, x),
    // which gives (-s, w).
    EXPECT_NEAR(v[0].mX - e.mWorld.x, -s, 1e-3f);
    EXPECT_NEAR(v[0].mY - e.mWorld.y, w, 1e-3f);
    // This form keeps alpha as an unsigned 16 bit fraction in its own word, with 65535 for 1,
    // unlike the signed one of the billboards.
    EXPECT_EQ(v[0].mWord0, uint16_t(std::fmin(e.mAlpha, 1.0f) * 65535.0f));
}

} // namespace clouddraw
