// The simple effect in pictures: the sample pack's dot list drawn through
// the unit manager, the primitive system and the rasterising device into a
// 320 x 240 target (tests/support/EffectFrame.h).
#include "content/EflWriter.h"
#include "content/ModWriter.h"
#include "content/SampleFigureWriter.h"
#include "content/SampleEffects.h"
#include "content/TexWriter.h"
#include "engine/app/uFreeCamera.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/environment/uSynchro.h"
#include "engine/effect/particle/cParticleNode.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/effect/unit/uSimpleEffect.h"
#include "engine/model/rModel.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/rMaterial.h"
#include "platform/gfx/Trace.h"
#include "tests/support/EffectFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

using efxframe::Picture;
using efxframe::Region;

// The sample dot is 32 texels of 0.25 units: 8 units across, about 17
// pixels at the rig's camera (100 units away, 60 degrees over 240 pixels).
constexpr int32_t kDotHalf = 9;
constexpr uint32_t kDark = 8;   // a pixel brighter than this is lit

struct EffectPicture : efxframe::EffectFrame {
    rTexture* dot = nullptr;
    rEffectAnim* dotAnim = nullptr;

    void onEnter() override {
        efxframe::EffectFrame::onEnter();
        dot = load<rTexture>(content::softDotTexture(content::kSampleDotSize));
        dotAnim = load<rEffectAnim>(content::sampleDotAnim());
        ASSERT_NE(dot, nullptr);
        ASSERT_NE(dotAnim, nullptr);
    }
    // The sample list: its blend mode (0 normal, 1 additive) and colour.
    rEffectList* dotList(uint8_t blend = 0, uint32_t colour = 0xFFFFFFFFu) {
        return effectList(content::sampleSimpleList(blend, colour), dot, dotAnim);
    }
    // A simple effect at `pos` on these points, handed to the unit manager.
    uSimpleEffect* place(rEffectList* list, const std::vector<vector3>& points, const vector3& pos = {0, 0, 0, 0}) {
        auto* e = new uSimpleEffect;
        e->setEffectList(list);
        e->setVertices(vertexSet(points));
        e->mPos = pos;
        EXPECT_TRUE(e->hasControl(uBaseEffect::CTRL_BUILT));
        EXPECT_TRUE(addEffect(e));
        return e;
    }
    static std::vector<vector3> samplePoints() {
        std::vector<vector3> out;
        for (const auto& p : content::kSampleSimplePoints) out.push_back({p[0], p[1], p[2], 0});
        return out;
    }
    // Two grey additive dots at `left` outshine the one at `right`.
    void expectTwoOutshineOne(const Picture& p, const vector3& left, const vector3& right) {
        float lx = 0, ly = 0, rx = 0, ry = 0;
        ASSERT_TRUE(project(left, &lx, &ly));
        ASSERT_TRUE(project(right, &rx, &ry));
        const uint32_t two = p.brightness(uint32_t(lx), uint32_t(ly)), one = p.brightness(uint32_t(rx), uint32_t(ry));
        EXPECT_GT(one, 60u);
        EXPECT_GT(two, one + 50) << "two " << two << ", one " << one;
    }
    static uint32_t indexedDraws() {
        uint32_t n = 0;
        for (uint32_t i = 0; i < plat::gfx::traceCount(); ++i)
            n += std::strncmp(plat::gfx::traceLine(i), "DrawIndexedPrimitive", 20) == 0;
        return n;
    }
};

TEST_F(EffectPicture, FiveVerticesLightTheirDotsAndNothingElse) {
    const std::vector<vector3> points = samplePoints();
    place(dotList(), points);
    const Picture p = frame();
    ASSERT_EQ(p.width, efxframe::kWidth);
    std::vector<Region> dots;
    for (const vector3& v : points) {
        SCOPED_TRACE(testing::Message() << "vertex " << v.x << "," << v.y);
        float x = 0, y = 0;
        ASSERT_TRUE(project(v, &x, &y));
        // The dot's middle is white at full alpha; its rim fades out.
        EXPECT_GT(p.brightness(uint32_t(x), uint32_t(y)), 200u);
        const Region r = around(v, kDotHalf);
        EXPECT_GT(p.litInside(r, kDark), 150u);
        EXPECT_LT(p.meanBrightness(r), 200.0);
        dots.push_back(r);
    }
    EXPECT_EQ(p.litOutside(dots, kDark), 0u);
    // The next frame draws the same picture.
    EXPECT_EQ(frame().pixels, p.pixels);
}

// Particle block byte 3 chooses the blend (1 adds); a grey dot on two
// coincident vertices is brighter than on one.
TEST_F(EffectPicture, TwoOverlappingAdditiveSpritesAreBrighterThanOne) {
    rEffectList* list = dotList(1, 0xFF606060u);
    const vector3 left = {-30, 0, 0, 0}, right = {30, 0, 0, 0};
    place(list, {left, left});
    place(list, {right});
    const Picture p = frame();
    ASSERT_NO_FATAL_FAILURE(expectTwoOutshineOne(p, left, right));
    EXPECT_GT(p.meanBrightness(around(left, kDotHalf)), p.meanBrightness(around(right, kDotHalf)) + 10.0);
}

// The simple effect draws from mPos (its world matrix does not apply): a
// scene moving it 10 units a frame moves the dot 10 units' worth of
// pixels a frame.
TEST_F(EffectPicture, TheLitRegionFollowsTheEffectsPositionFrameByFrame) {
    uSimpleEffect* e = place(dotList(), {{0, 0, 0, 0}}, {-20, 0, 0, 0});
    float last = -1;
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        const Picture p = frame();
        float x = 0, y = 0, want = 0, wantY = 0;
        ASSERT_TRUE(p.litCentre(kDark, &x, &y));
        ASSERT_TRUE(project(e->mPos, &want, &wantY));
        EXPECT_NEAR(x, want - 0.5f, 1.0f);
        EXPECT_NEAR(y, wantY - 0.5f, 1.0f);
        if (f) {
            EXPECT_GT(x - last, 15.0f);
        }
        last = x;
        e->mPos.x += 10.0f;
    }
}

// A particle outside the depth range records nothing, so the frame issues
// no draw for it (the device would have clipped it all the same).
TEST_F(EffectPicture, ADepthOutsideTheRangeDrawsNothing) {
    uSimpleEffect* e = place(dotList(), {{0, 0, 0, 0}});
    frame();   // the programs
    plat::gfx::clearTrace();
    Picture p = frame();
    const uint32_t inRange = indexedDraws();
    EXPECT_GT(p.litInside({0, 0, int32_t(efxframe::kWidth), int32_t(efxframe::kHeight)}, kDark), 0u);
    EXPECT_GE(inRange, 1u);
    struct Case {
        const char* name;
        float z;
    } const cases[] = {{"beyond the far plane", -1200.0f}, {"inside the near plane", 99.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e->mPos = {0, 0, c.z, 0};
        plat::gfx::clearTrace();
        p = frame();
        EXPECT_EQ(indexedDraws(), inRange - 1);
        EXPECT_EQ(p.litInside({0, 0, int32_t(efxframe::kWidth), int32_t(efxframe::kHeight)}, kDark), 0u);
    }
}

// ---- the particle generators' sprites ----

// One sprite of move type 0 on an attached emitter at the joint: a
// one-shot generator of one particle that lives on, its pattern stepping
// `step` frames a step.
std::vector<uint8_t> stillSpriteList(uint8_t blend, uint32_t colour, float step, uint8_t gpu = 0) {
    content::EflWriter w(1, 1, 60.0f);
    const uint32_t joint = w.addJointBlock(content::EflWriter::kJointFullSize);
    w.setJointOffset(0, joint);
    w.setJointScale(joint, 1.0f);
    w.setJoint(joint, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    const uint32_t common = w.addCommonBlock(), particle = w.addSpriteBlock(), channel = w.addChannelBlock(),
                   emitter = w.addEmitterBlock();
    w.setParticleCount(common, 1);
    w.setSeeds(common, 1, {5});
    w.setEmission(common, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setPassMask(particle, 1);
    w.setU8(particle + 3, blend);
    w.setU32(particle + 72, colour);
    w.setAlpha(particle, {255.0f, 0.0f});
    w.setSize(particle, {0.25f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    w.setPattern(particle, 0x3, 0, 0, {0, 0}, step);
    if (gpu) w.setParticleKinds(particle, 0, gpu);
    w.setEntry(0, common, 0, particle, 0, channel, 1, emitter, 0);
    return w.build();
}

struct GeneratorPicture : EffectPicture {
    uEffect* placeEffect(rEffectList* list, const vector3& pos) {
        // The rig hands the set its texture and animation: nothing is missing.
        if (rEffectList::cResourceSet* set = list ? list->getResourceSet(0) : nullptr) set->mMissing = 0;
        auto* e = new uEffect;
        e->setBeFlag(cUnit::BE_ACTIVE);
        e->setParticleVolume(2);
        e->mPos = pos;
        e->setEffectList(list);
        EXPECT_NE(e->getGenerators(), nullptr);
        EXPECT_TRUE(addEffect(e));
        return e;
    }
};

// Additive sprites of two effects at one place are brighter than one alone.
TEST_F(GeneratorPicture, AdditiveSpritesWhereTheyOverlapAreBrighter) {
    rEffectList* list = effectList(stillSpriteList(1, 0xFF606060u, 0.0f), dot, dotAnim);
    const vector3 left = {-30, 0, 0, 0}, right = {30, 0, 0, 0};
    placeEffect(list, left);
    placeEffect(list, left);
    placeEffect(list, right);
    frame();
    const Picture p = frame();
    ASSERT_NO_FATAL_FAILURE(expectTwoOutshineOne(p, left, right));
    EXPECT_EQ(p.litOutside({around(left, kDotHalf), around(right, kDotHalf)}, kDark), 0u);
}

// On the cell sheet, a pattern a cell a step shows the next tint each
// frame and the same one eight frames on.
TEST_F(GeneratorPicture, TheCellColourFollowsThePatternFrame) {
    rTexture* cells = load<rTexture>(content::cellSheetTexture(content::kSampleCellSize));
    rEffectAnim* anim = load<rEffectAnim>(content::sampleCellsAnim());
    ASSERT_NE(cells, nullptr);
    ASSERT_NE(anim, nullptr);
    placeEffect(effectList(stillSpriteList(0, 0xFFFFFFFFu, 1.0f), cells, anim), {0, 0, 0, 0});
    std::vector<uint32_t> centre;
    float x = 0, y = 0;
    ASSERT_TRUE(project({0, 0, 0, 0}, &x, &y));
    for (int f = 0; f < 11; ++f) centre.push_back(frame().at(uint32_t(x), uint32_t(y)));
    for (size_t f = 2; f < centre.size(); ++f) {
        EXPECT_NE(centre[f], centre[f - 1]) << f;
        EXPECT_GT(Picture::brightnessOf(centre[f]), 40u) << f;
    }
    EXPECT_EQ(centre[10], centre[2]);
}

// A view whose culling distance the effect lies beyond draws nothing.
TEST_F(GeneratorPicture, ACulledViewDrawsNothing) {
    uEffect* e = placeEffect(effectList(stillSpriteList(0, 0xFFFFFFFFu, 0.0f), dot, dotAnim), {0, 0, 0, 0});
    frame();
    const Region all = {0, 0, int32_t(efxframe::kWidth), int32_t(efxframe::kHeight)};
    EXPECT_GT(frame().litInside(all, kDark), 50u);
    e->setCullingGroup(3);
    effects->mCullDist[3].mDistSq = 10.0f;   // the camera is 100 units away
    EXPECT_EQ(frame().litInside(all, kDark), 0u);
    effects->mCullDist[3].mDistSq = 1e6f;
    EXPECT_GT(frame().litInside(all, kDark), 50u);
}

// The coin sparkle: over ten frames its sprites light only pixels inside
// the projected cone they are thrown into (widened by a sprite's size), and
// the lit region rises and spreads.
TEST_F(GeneratorPicture, AFountainOfSpritesRisesAndSpreadsInsideItsCone) {
    rTexture* tex = load<rTexture>(content::sampleEffectTexture());
    rEffectAnim* anim = load<rEffectAnim>(content::sampleEffectAnim());
    ASSERT_NE(tex, nullptr);
    ASSERT_NE(anim, nullptr);
    placeEffect(effectList(content::sampleSparkleList(), tex, anim), {0, 0, 0, 0});
    float ox = 0, oy = 0;
    ASSERT_TRUE(project({0, 0, 0, 0}, &ox, &oy));
    // Pixels a world unit at the origin's depth.
    float ux = 0, uy = 0;
    ASSERT_TRUE(project({1, 0, 0, 0}, &ux, &uy));
    const float unit = ux - ox;
    ASSERT_GT(unit, 0.5f);
    // Thrown within 0.35 radians of up from a volume 1.5 units wide; a sprite
    // is at most 32 x 0.2 units across.
    const float slope = std::tan(0.36f), margin = (1.5f + 3.2f + 1.0f) * unit;
    float firstY = 0, lastY = 0;
    int32_t firstWidth = 0, lastWidth = 0;
    for (int f = 0; f < 10; ++f) {
        SCOPED_TRACE(f);
        const Picture p = frame();
        uint32_t outside = 0, lit = 0;
        int32_t left = 1 << 20, right = -1;
        p.forEach({0, 0, int32_t(p.width), int32_t(p.height)}, [&](uint32_t x, uint32_t y) {
            if (p.brightness(x, y) <= kDark) return;
            ++lit;
            left = std::min(left, int32_t(x)), right = std::max(right, int32_t(x));
            const float up = oy - float(y) + margin;
            if (up < 0.0f || std::fabs(float(x) - ox) > up * slope + margin) ++outside;
        });
        EXPECT_EQ(outside, 0u);
        float cx = 0, cy = 0;
        if (f < 2 || !p.litCentre(kDark, &cx, &cy)) continue;
        ASSERT_GT(lit, 0u);
        if (f == 2) firstY = cy, firstWidth = right - left;
        lastY = cy, lastWidth = right - left;
    }
    EXPECT_LT(lastY, firstY - 2.0f);
    EXPECT_GT(lastWidth, firstWidth);
}

// A node cloud of six dots on a straight curve (evenly spaced control
// points: the point at t is A + (B - A) t), no spread: each shown
// instance lights a dot at its projected place and nothing else is lit;
// over five frames every dot moves along the line.
TEST_F(GeneratorPicture, ANodeCloudLightsEachInstanceAndFollowsItsCurve) {
    const vector3 a = {-40, -20, 0, 0}, b = {40, 20, 0, 0};
    content::EflWriter w(1, 1, 60.0f);
    const uint32_t joint = w.addJointBlock(content::EflWriter::kJointFullSize);
    w.setJointOffset(0, joint);
    w.setJointScale(joint, 1.0f);
    w.setJoint(joint, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    const uint32_t common = w.addCommonBlock(), node = w.addNodeBlock();
    w.setParticleCount(common, 6);
    w.setSeeds(common, 1, {97});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setPassMask(node, 1);
    w.setNodeLook(node, 1, 0, 0, 0, {0.0f, 0.0f});
    w.setNodeCycle(node, 0, 40, 0);   // a twentieth of the line a frame
    float pos[4][4], colour[4][4], size[4][4];
    for (int i = 0; i < 4; ++i) {
        const float k = float(i) / 3.0f;
        const float at[4] = {a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, 0, 0};
        const float c[4] = {200, 200, 200, 255}, z[4] = {6.0f, 0, 0, 0};
        std::memcpy(pos[i], at, sizeof at), std::memcpy(colour[i], c, sizeof c), std::memcpy(size[i], z, sizeof z);
    }
    w.setNodeCurve(node, 0, pos);
    w.setNodeCurve(node, 2, colour);
    w.setNodeCurve(node, 3, size);
    w.setEntry(0, common, 0, node, 25, 0, 0, 0, 0);
    uEffect* e = placeEffect(effectList(w.build(), dot, nullptr), {0, 0, 0, 0});
    auto* n = kxCast<cParticleNode>(e->getGenerators());
    ASSERT_NE(n, nullptr);
    // The phase starts at -1: the instances come in as it passes 0 (and the
    // first frame drawn learns the programs of what it draws).
    for (int f = 0; f < 20; ++f) stage->step();
    frame();
    std::vector<std::pair<float, float>> before(7, {-1.0f, -1.0f});
    uint32_t moved = 0;
    for (int f = 0; f < 5; ++f) {
        SCOPED_TRACE(f);
        const Picture p = frame();
        std::vector<Region> dots;
        for (uint32_t i = 1; i <= n->mActiveNum; ++i) {
            float t = 0, x = 0, y = 0;
            if (!n->getInstanceTime(i, t)) continue;
            ASSERT_TRUE(project({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, 0, 0}, &x, &y));
            // The dot is 6 units (about 12 pixels) across: its middle is lit.
            EXPECT_GT(p.brightness(uint32_t(x), uint32_t(y)), 40u) << "instance " << i << " at " << x << ", " << y;
            dots.push_back(around({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, 0, 0}, kDotHalf));
            if (before[i].first >= 0.0f && std::fabs(x - before[i].first) + std::fabs(y - before[i].second) > 0.5f)
                ++moved;
            before[i] = {x, y};
        }
        EXPECT_FALSE(dots.empty());
        EXPECT_EQ(p.litOutside(dots, kDark), 0u);
    }
    EXPECT_GT(moved, 8u);
}

// A burst of `count` particles, one a frame, that stand where they are
// born for 60 frames at one size.
static content::SpriteBurstLook stillLook(uint32_t count, float size) {
    content::SpriteBurstLook k;
    k.count = count;
    k.perFrame = {1, 0};
    k.repeat = {1, 0};
    k.volumeKind = 0;
    for (auto& a : k.angles) a = {0.0f, 0.0f};
    k.speed = {0.0f, 0.0f};
    k.gravity = {0.0f, 0.0f};
    k.hold = {60, 0};
    k.size = {size, 0.0f};
    k.sizeSpeed = {0.0f, 0.0f};
    return k;
}

// One streak thrown along +X, long along its own Y: upright it lights a
// tall region; with its Y turned to the flight a wide one.
TEST_F(GeneratorPicture, AStreakTurnedToItsFlightLiesAlongIt) {
    rTexture* tex = load<rTexture>(content::sampleEffectTexture());
    rEffectAnim* anim = load<rEffectAnim>(content::sampleEffectAnim());
    ASSERT_NE(tex, nullptr);
    ASSERT_NE(anim, nullptr);
    for (const uint8_t axis : {uint8_t(6), uint8_t(2)}) {
        SCOPED_TRACE(int(axis));
        content::SpriteBurstLook k = stillLook(4, 8.0f);
        k.emitterAxis = 0;   // +X
        k.speed = {0.4f, 0.0f};
        k.streaks = true;
        k.streakAxis = axis;
        uEffect* e = placeEffect(effectList(content::spriteBurstList(k), tex, anim), {0, 0, 0, 0});
        int32_t left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
        for (int f = 0; f < 4; ++f) frame();
        const Picture p = frame();
        p.forEach({0, 0, int32_t(p.width), int32_t(p.height)}, [&](uint32_t x, uint32_t y) {
            if (p.brightness(x, y) <= kDark) return;
            left = std::min(left, int32_t(x)), right = std::max(right, int32_t(x));
            top = std::min(top, int32_t(y)), bottom = std::max(bottom, int32_t(y));
        });
        ASSERT_GE(right, left);
        const int32_t wide = right - left + 1, tall = bottom - top + 1;
        if (axis == 6) {
            EXPECT_GT(tall, 2 * wide) << wide << " x " << tall;
        } else {
            EXPECT_GT(wide, 2 * tall) << wide << " x " << tall;
        }
        e->setBeFlag(cUnit::BE_KILL);
        frame();
    }
}

// A streak cut into 3 x 3 cells draws the picture of the uncut quad, each
// pixel within one level: the cells meet exactly on their edges.
TEST_F(GeneratorPicture, AStreakCutIntoCellsLooksLikeOneQuad) {
    rTexture* tex = load<rTexture>(content::sampleEffectTexture());
    rEffectAnim* anim = load<rEffectAnim>(content::sampleEffectAnim());
    ASSERT_NE(tex, nullptr);
    ASSERT_NE(anim, nullptr);
    std::vector<Picture> pictures;
    for (const uint8_t cuts : {uint8_t(0), uint8_t(2)}) {
        content::SpriteBurstLook k = stillLook(4, 40.0f);   // a large quad: many pixels along each cell edge
        k.streaks = true;
        k.streakCuts = cuts;
        uEffect* e = placeEffect(effectList(content::spriteBurstList(k), tex, anim), {0, 0, 0, 0});
        for (int f = 0; f < 3; ++f) frame();
        pictures.push_back(frame());
        e->setBeFlag(cUnit::BE_KILL);
        frame();
    }
    const Picture &one = pictures[0], &cells = pictures[1];
    uint32_t lit = 0, off = 0;
    one.forEach({0, 0, int32_t(one.width), int32_t(one.height)}, [&](uint32_t x, uint32_t y) {
        const uint32_t a = one.at(x, y), b = cells.at(x, y);
        lit += Picture::brightnessOf(a) > kDark;
        for (uint32_t s = 0; s < 24; s += 8) {
            const int32_t d = int32_t((a >> s) & 0xFF) - int32_t((b >> s) & 0xFF);
            if (d > 1 || d < -1) ++off;
        }
    });
    EXPECT_GT(lit, 400u);
    EXPECT_EQ(off, 0u);
}

// Seen from the side (the camera on +X), a streak upright in the world's
// XY plane is edge-on and lights next to nothing; locked to the camera it
// turns with the camera's basis and shows its tall face.
TEST_F(GeneratorPicture, AStreakLockedToTheCameraFacesIt) {
    rTexture* tex = load<rTexture>(content::sampleEffectTexture());
    rEffectAnim* anim = load<rEffectAnim>(content::sampleEffectAnim());
    ASSERT_NE(tex, nullptr);
    ASSERT_NE(anim, nullptr);
    auto* camera = kxCast<uFreeCamera>(stage->cameras->getViewport(0).mpCamera);
    ASSERT_NE(camera, nullptr);
    camera->mCameraPos = {100, 0, 0, 0};
    uint32_t lit[2] = {};
    int32_t wide = 0, tall = 0;
    for (const uint8_t lock : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(lock));
        content::SpriteBurstLook k = stillLook(4, 40.0f);
        k.streaks = true;
        k.streakLock = lock;
        uEffect* e = placeEffect(effectList(content::spriteBurstList(k), tex, anim), {0, 0, 0, 0});
        for (int f = 0; f < 3; ++f) frame();
        const Picture p = frame();
        int32_t left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
        p.forEach({0, 0, int32_t(p.width), int32_t(p.height)}, [&](uint32_t x, uint32_t y) {
            if (p.brightness(x, y) <= kDark) return;
            ++lit[lock];
            left = std::min(left, int32_t(x)), right = std::max(right, int32_t(x));
            top = std::min(top, int32_t(y)), bottom = std::max(bottom, int32_t(y));
        });
        if (lock) wide = right - left + 1, tall = bottom - top + 1;
        e->setBeFlag(cUnit::BE_KILL);
        frame();
    }
    EXPECT_GT(lit[1], 200u);
    EXPECT_GT(lit[1], 5 * lit[0]) << lit[0];
    EXPECT_GT(tall, 2 * wide) << wide << " x " << tall;
}

} // namespace

namespace {

// Sampled points of the coin-and-star model's pieces: inside the star's
// arms and the coin, and between the star's arms (where the coin is).
struct PieceSample {
    float along, angle;   // radius fraction and angle from +x in the model
    bool coin, star;
};
constexpr float kArmAngle = 1.5707964f, kBetweenArms = 1.5707964f + 0.62831855f;
constexpr PieceSample kPieceSamples[] = {
    {0.0f, 0.0f, true, true},          {0.8f, kArmAngle, true, true},   {0.7f, kBetweenArms, true, false},
    {0.75f, kBetweenArms + 2.5132742f, true, false}, {1.3f, 0.0f, false, false}, {1.3f, kArmAngle, false, false},
};

} // namespace

// Pieces of the coin-and-star model (move type 5), face on: each effect's
// particle shows its piece's silhouette at its place, the coin a disc, the
// star its points with dark gaps between them, in the model's gold times
// the particle's colour (bytes R, G, B, A) and alpha: a white particle
// shows the gold, a red one only the gold's red, a half-alpha one a
// blend of the gold into the black.
TEST_F(GeneratorPicture, AModelParticleShowsItsPiecesSilhouette) {
    rModel* model = load<rModel>(content::writeMod(content::coinAndStarModel(shobj::kQuadFormat)));
    ASSERT_NE(model, nullptr);
    // Its materials, as the resource manager hands them over in a pack.
    rMaterial* materials = load<rMaterial>(content::plainBodyMaterial());
    ASSERT_NE(materials, nullptr);
    ASSERT_TRUE(materials->onLoaded());
    materials->addRef();
    model->mpMaterialResource = materials;
    ASSERT_TRUE(model->onLoaded());
    constexpr float kRadius = 12.0f;   // about 25 pixels at the rig's camera
    enum Look { GOLD, RED, HALF };
    struct Placed {
        uint16_t id;
        vector3 at;
        uint32_t colour;
        Look look;
    } const placed[] = {{content::kCoinPrimitiveId, {-30, 0, 0, 0}, 0xFFFFFFFFu, GOLD},
                        {content::kStarPrimitiveId, {30, 5, 0, 0}, 0xFFFFFFFFu, GOLD},
                        {content::kCoinPrimitiveId, {0, -22, 0, 0}, 0xFF0000FFu, RED},
                        {content::kCoinPrimitiveId, {0, 24, 0, 0}, 0x80FFFFFFu, HALF}};
    for (const Placed& q : placed) {
        content::SpriteBurstLook k = stillLook(2, kRadius);
        k.coins = true;
        k.tumble = false;
        k.coinIds = {q.id, 0};
        k.colour = q.colour;
        rEffectList* list = effectList(content::spriteBurstList(k), nullptr, nullptr);
        // The set holds the model where sprites keep their animation.
        rEffectList::cResourceSet* set = list ? list->getResourceSet(0) : nullptr;
        ASSERT_NE(set, nullptr);
        model->addRef();
        set->mpAnim = model;
        placeEffect(list, q.at);
    }
    for (int f = 0; f < 3; ++f) frame();
    const Picture p = frame();
    std::vector<Region> pieces;
    for (const Placed& q : placed) {
        SCOPED_TRACE(q.colour);
        const bool coin = q.id == content::kCoinPrimitiveId;
        for (const PieceSample& s : kPieceSamples) {
            float x = 0, y = 0;
            const vector3 at = {q.at.x + kRadius * s.along * std::cos(s.angle),
                                q.at.y + kRadius * s.along * std::sin(s.angle), 0, 0};
            ASSERT_TRUE(project(at, &x, &y));
            const uint32_t argb = p.at(uint32_t(x), uint32_t(y));
            const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
            if (!(coin ? s.coin : s.star)) {
                EXPECT_LE(Picture::brightnessOf(argb), kDark) << s.along << " at " << s.angle;
            } else if (q.look == GOLD) {
                // The face's gold: red full, green high, blue low.
                EXPECT_GT(r, 200u) << s.along << " at " << s.angle;
                EXPECT_GT(g, 150u) << s.along << " at " << s.angle;
                EXPECT_LT(b, g) << s.along << " at " << s.angle;
            } else if (q.look == RED) {
                EXPECT_GT(r, 200u) << s.along << " at " << s.angle;
                EXPECT_LT(g + b, 20u) << s.along << " at " << s.angle;
            } else {
                // The burst's two particles lie on each other, each at alpha
                // 128 of 255 over black: 1 - (1 - 128 / 255)^2 = 0.752 of
                // the gold (255, 200, 40), about (192, 150, 30).
                EXPECT_NEAR(double(r), 192.0, 6.0) << s.along << " at " << s.angle;
                EXPECT_NEAR(double(g), 150.0, 6.0) << s.along << " at " << s.angle;
                EXPECT_LT(b, g) << s.along << " at " << s.angle;
            }
        }
        pieces.push_back(around(q.at, int32_t(kRadius * 2.6f)));
    }
    EXPECT_EQ(p.litOutside(pieces, kDark), 0u);
}

// The same coin as a synchro model: each particle drives a model unit of
// its own on line 30 that shows the coin's one part at the particle's
// place (in the colour the particle gives its material: white), and the
// shapes go where the particles are moved.
TEST_F(GeneratorPicture, SynchroModelsShowTheCoinWhereTheirParticlesAre) {
    rModel* model = load<rModel>(content::writeMod(content::coinAndStarModel(shobj::kQuadFormat)));
    ASSERT_NE(model, nullptr);
    rMaterial* materials = load<rMaterial>(content::plainBodyMaterial());
    ASSERT_NE(materials, nullptr);
    ASSERT_TRUE(materials->onLoaded());
    materials->addRef();
    model->mpMaterialResource = materials;
    ASSERT_TRUE(model->onLoaded());
    constexpr float kRadius = 12.0f;
    content::SpriteBurstLook k = stillLook(2, kRadius);
    k.coins = true;
    k.tumble = false;
    k.synchro = true;
    k.coinIds = {content::kCoinPrimitiveId, 0};
    rEffectList* list = effectList(content::spriteBurstList(k), nullptr, nullptr);
    rEffectList::cResourceSet* set = list ? list->getResourceSet(0) : nullptr;
    ASSERT_NE(set, nullptr);
    model->addRef();
    set->mpAnim = model;
    const vector3 start = {-30, 0, 0, 0};
    uEffect* e = placeEffect(list, start);
    auto* g = kxCast<cParticleGenerator>(e->getGenerators());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mDrawType, uint32_t(cParticleManager::kNoDraw));
    for (int f = 0; f < 3; ++f) frame();
    Picture p = frame();
    uint32_t live = 0, driven = 0;
    for (ParticleHeader* q = g->mpActiveHead; q; q = q->mpNext, ++live)
        driven += kxCast<uSynchroModel>(q->mpUnit) != nullptr;
    EXPECT_GE(live, 1u);
    EXPECT_EQ(driven, live);
    auto discAt = [&](const Picture& pic, const vector3& at) {
        uint32_t lit = 0;
        for (const float a : {0.0f, 0.5f}) {
            for (int q = 0; q < 4; ++q) {
                float x = 0, y = 0;
                const float ang = float(q) * 1.5707964f + 0.3f;
                const vector3 s = {at.x + kRadius * a * std::cos(ang), at.y + kRadius * a * std::sin(ang), 0, 0};
                if (project(s, &x, &y)) lit += Picture::brightnessOf(pic.at(uint32_t(x), uint32_t(y))) > 150;
            }
        }
        return lit;
    };
    EXPECT_EQ(discAt(p, start), 8u);
    EXPECT_EQ(p.litOutside({around(start, int32_t(kRadius * 2.6f))}, kDark), 0u);
    // Frozen clock: the particles are moved by hand, the units follow.
    ASSERT_TRUE(e->setDeltaTimeCoef(0.0f));
    const vector3 moved = {25, 10, 0, 0};
    uint32_t n = 0;
    for (ParticleHeader* q = g->mpActiveHead; q; q = q->mpNext, ++n)
        q->mPos[0] = q->mPos[1] = {moved.x, moved.y, moved.z, 0.0f};
    ASSERT_EQ(n, live);
    frame();
    p = frame();
    EXPECT_EQ(discAt(p, moved), 8u);
    EXPECT_EQ(discAt(p, start), 0u);
    EXPECT_EQ(p.litOutside({around(moved, int32_t(kRadius * 2.6f))}, kDark), 0u);
}

// A two-colour particle through a GPU line context lights a thin path
// between its two points and nothing else. No move type makes such
// particles yet: one is laid out by hand in place of a line-context
// generator's live list, with the effect's clock stopped so that nothing
// steps it, and the effect given the draw work its two points need.
TEST_F(GeneratorPicture, AGpuLineLightsThePathBetweenItsPoints) {
    uEffect* e = placeEffect(effectList(stillSpriteList(0, 0xFFFFFFFFu, 0.0f, 3), dot, dotAnim), {0, 0, 0, 0});
    auto* g = kxCast<cParticleGenerator>(e->getGenerators());
    ASSERT_NE(g, nullptr);
    frame();
    ASSERT_NE(g->mpGpuContext, nullptr);
    ASSERT_NE(g->mpActiveHead, nullptr);
    ASSERT_TRUE(e->setDeltaTimeCoef(0.0f));
    const vector3 a = {-30, -12, 0, 0}, b = {30, 15, 0, 0};
    std::vector<vector4> memory((sizeof(PlainSubtypedParticle) + 4 * sizeof(vector4)) / sizeof(vector4), vector4{});
    auto* r = reinterpret_cast<PlainSubtypedParticle*>(memory.data());
    r->mFlags = ParticleHeader::FLAG_ALIVE | ParticleHeader::FLAG_OLDER;
    r->mSubtype = 2 << 8;
    auto* points = reinterpret_cast<vector4*>(r + 1);
    for (uint32_t k = 0; k < 2; ++k) {
        r->mColor[k][0] = r->mColor[k][1] = 0xFFFFFFFFu;
        points[2 * k] = {a.x, a.y, a.z, 0.0f};
        points[2 * k + 1] = {b.x, b.y, b.z, 0.0f};
    }
    ParticleHeader* head = g->mpActiveHead;
    const uint16_t recordSize = g->mRecordSize;
    const uint32_t drawType = g->mDrawType, work = e->mDrawWorkSize;
    g->mpActiveHead = r;
    g->mRecordSize = uint16_t(sizeof(PlainSubtypedParticle));
    g->mDrawType = 20;
    e->mDrawWorkSize = 2 * sizeof(vector4);
    frame();
    const Picture p = frame();
    const Picture none = (e->mDrawWorkSize = 0, frame());
    g->mpActiveHead = head, g->mRecordSize = recordSize, g->mDrawType = drawType, e->mDrawWorkSize = work;
    float ax = 0, ay = 0, bx = 0, by = 0;
    ASSERT_TRUE(project(a, &ax, &ay));
    ASSERT_TRUE(project(b, &bx, &by));
    const float dx = bx - ax, dy = by - ay, length = std::sqrt(dx * dx + dy * dy);
    ASSERT_GT(length, 60.0f);
    // Every lit pixel lies within two pixels of the segment, and the
    // segment is lit all along, a pixel or so wide.
    uint32_t lit = 0, off = 0;
    p.forEach({0, 0, int32_t(p.width), int32_t(p.height)}, [&](uint32_t x, uint32_t y) {
        if (p.brightness(x, y) <= kDark) return;
        ++lit;
        const float px = float(x) + 0.5f - ax, py = float(y) + 0.5f - ay;
        const float along = std::clamp((px * dx + py * dy) / (length * length), 0.0f, 1.0f);
        const float ex = px - along * dx, ey = py - along * dy;
        if (ex * ex + ey * ey > 4.0f) ++off;
    });
    EXPECT_EQ(off, 0u);
    EXPECT_GT(lit, uint32_t(length * 0.8f));
    EXPECT_LT(lit, uint32_t(length * 3.0f));
    for (int i = 1; i < 10; ++i) {
        const float k = float(i) / 10.0f;
        const Region near = {int32_t(ax + dx * k) - 1, int32_t(ay + dy * k) - 1, int32_t(ax + dx * k) + 2,
                             int32_t(ay + dy * k) + 2};
        EXPECT_GT(p.litInside(near, kDark), 0u) << "at " << k;
    }
    // Without a work area the line is not drawn.
    EXPECT_EQ(none.litInside({0, 0, int32_t(none.width), int32_t(none.height)}, kDark), 0u);
}

// ---- flares, trails, axis-scaled billboards and glints ----

namespace {

// One still particle of a move type that lives on, on the joint, additive,
// set up by `more` on its particle block.
std::vector<uint8_t> stillLightList(uint32_t moveType, uint32_t block,
                                    const std::function<void(content::EflWriter&, uint32_t)>& more) {
    content::EflWriter w(1, 1, 60.0f);
    const uint32_t joint = w.addJointBlock(content::EflWriter::kJointFullSize);
    w.setJointOffset(0, joint);
    w.setJointScale(joint, 1.0f);
    w.setJoint(joint, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    const uint32_t common = w.addCommonBlock(), particle = w.addBlock(block), channel = w.addChannelBlock(),
                   emitter = w.addEmitterBlock();
    w.setParticleCount(common, 1);
    w.setSeeds(common, 1, {5});
    w.setEmission(common, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setPassMask(particle, 1);
    w.setU8(particle + 3, 1);
    w.setAlpha(particle, {255.0f, 0.0f});
    w.setSize(particle, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    more(w, particle);
    w.setEntry(0, common, 0, particle, moveType, channel, 1, emitter, 0);
    return w.build();
}

// Four white dot elements a fifth of a cell across at f = 0, 0.5, 1 and
// 1.5 of the flare line, an edge fade of 60 pixels.
std::vector<uint8_t> flareList() {
    return stillLightList(7, 288 + 32 * 4, [](content::EflWriter& w, uint32_t p) {
        w.setMultiColor(p, 0, std::vector<uint32_t>(4, 0xFFFFFFFFu), 0, 2, {{0, 0}, {0, 0}, {0, 0}});
        w.setFlare(p, 60, {0, 0, 0, 0});
        for (uint32_t i = 0; i < 4; ++i)
            w.setFlareElement(p, i, {0, 0, 0, 16, 16, 0, 0.2f, 0.5f * float(i), 0.0f, 0.0f});
    });
}

} // namespace

// A flare whose light moves from the centre to the edge keeps its elements
// on the line through the screen centre, and they fade as the light leaves
// the picture: the element at f = 0.5 always sits at the centre.
TEST_F(GeneratorPicture, AFlareKeepsItsElementsOnTheLineThroughTheCentre) {
    uEffect* e = placeEffect(effectList(flareList(), dot, dotAnim), {0, 0, 0, 0});
    float ux = 0, uy = 0, ox = 0, oy = 0;
    ASSERT_TRUE(project({0, 0, 0, 0}, &ox, &oy));
    ASSERT_TRUE(project({1, 0, 0, 0}, &ux, &uy));
    const float unit = ux - ox;   // pixels a world unit
    ASSERT_GT(unit, 0.5f);
    const float cx = float(efxframe::kWidth) / 2, cy = float(efxframe::kHeight) / 2;
    const Region centre = {int32_t(cx) - 2, int32_t(cy) - 2, int32_t(cx) + 3, int32_t(cy) + 3};
    struct Step {
        float sx;   // the light's pixel column
        bool faded;
    } const steps[] = {{cx, false}, {cx + 60, false}, {cx + 140, false}, {float(efxframe::kWidth) + 30, true}};
    double inside = 0;
    frame();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.sx);
        e->mPos = {(s.sx - ox) / unit, 20.0f, 0.0f, 0.0f};
        frame();
        const Picture p = frame();
        float lx = 0, ly = 0;
        ASSERT_TRUE(project(e->mPos, &lx, &ly));
        const float dx = cx - lx, dy = cy - ly, length = std::sqrt(dx * dx + dy * dy);
        uint32_t lit = 0, off = 0;
        p.forEach({0, 0, int32_t(p.width), int32_t(p.height)}, [&](uint32_t x, uint32_t y) {
            if (p.brightness(x, y) <= kDark) return;
            ++lit;
            const float px = float(x) + 0.5f - lx, py = float(y) + 0.5f - ly;
            // Distance from the line through the light and the centre.
            const float d = length > 0 ? std::fabs(px * dy - py * dx) / length : std::sqrt(px * px + py * py);
            if (d > 6.0f) ++off;
        });
        EXPECT_GT(lit, 10u);
        EXPECT_EQ(off, 0u);
        const double atCentre = p.meanBrightness(centre);
        EXPECT_GT(atCentre, 10.0);
        if (!s.faded) inside = std::max(inside, atCentre);
        else EXPECT_LT(atCentre, inside * 0.75) << "the light outside the picture fades its flare";
    }
}

// A sprite trail lights a connected band from its start to its end
// distance, its sprites smaller and fainter toward the end.
TEST_F(GeneratorPicture, ASpriteTrailLightsAConnectedBand) {
    placeEffect(effectList(stillLightList(21, content::EflWriter::kDirectedSize,
                                          [](content::EflWriter& w, uint32_t p) {
                                              w.setU32(p + 72, 0xFFFFFFFFu);
                                              w.setPattern(p, 0x3, 0, 0, {0, 0}, 0.0f);
                                              w.setOrientation(p, 0, 4, 6);   // the row along +X
                                              w.setSpriteTrail(p, 20, -30.0f, 30.0f, 12.0f, 6.0f, 0.3f, 0.33333334f, 0.6666667f);
                                          }),
                           dot, dotAnim),
                {0, 0, 0, 0});
    frame();
    const Picture p = frame();
    float ax = 0, ay = 0, bx = 0, by = 0;
    ASSERT_TRUE(project({-30, 0, 0, 0}, &ax, &ay));
    ASSERT_TRUE(project({30, 0, 0, 0}, &bx, &by));
    ASSERT_GT(bx - ax, 60.0f);
    // Every column from A to B is lit on the row; nothing lights far off it.
    for (int32_t x = int32_t(ax) + 1; x < int32_t(bx); ++x) EXPECT_GT(p.brightness(uint32_t(x), uint32_t(ay)), kDark) << x;
    const Region band = {int32_t(ax) - 12, int32_t(ay) - 12, int32_t(bx) + 13, int32_t(ay) + 13};
    EXPECT_EQ(p.litOutside({band}, kDark), 0u);
    // The start is taller and brighter than the end.
    auto height = [&](int32_t x) {
        uint32_t n = 0;
        for (uint32_t y = 0; y < p.height; ++y) n += p.brightness(uint32_t(x), y) > kDark;
        return n;
    };
    EXPECT_GT(height(int32_t(ax) + 2), height(int32_t(bx) - 2));
    EXPECT_GT(p.brightness(uint32_t(ax) + 2, uint32_t(ay)), p.brightness(uint32_t(bx) - 2, uint32_t(ay)));
}

// An axis-scaled billboard is longer along its scaled axis: scaled (3, 1)
// its width to height is far more than scaled (1, 3).
TEST_F(GeneratorPicture, AnAxisScaledBillboardIsLongerAlongItsScaledAxis) {
    double aspect[2] = {};
    struct Case {
        float sx, sy;
        bool wide;
    } const cases[] = {{3.0f, 1.0f, true}, {1.0f, 3.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wide);
        uEffect* e = placeEffect(effectList(stillLightList(23, content::EflWriter::kAxisScaledSize,
                                                           [&](content::EflWriter& w, uint32_t p) {
                                                               w.setU32(p + 72, 0xFFFFFFFFu);
                                                               w.setPattern(p, 0x3, 0, 0, {0, 0}, 0.0f);
                                                               w.setBillboard(p, 0, 0, 0, false, 0);
                                                               w.setOrientation(p, 4, 4, 6);   // the x-y plane
                                                               w.setExtents(p, {4, 0}, {4, 0}, {0, 0}, {0, 0});
                                                               w.setParticleAxisScale(p, {{c.sx, 0}, {c.sy, 0}, {1, 0}},
                                                                                      {{0, 0}, {0, 0}, {0, 0}});
                                                           }),
                                                dot, dotAnim),
                                     {0, 0, 0, 0});
        frame();
        const Picture p = frame();
        int32_t left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
        p.forEach({0, 0, int32_t(p.width), int32_t(p.height)}, [&](uint32_t x, uint32_t y) {
            if (p.brightness(x, y) <= kDark) return;
            left = std::min(left, int32_t(x)), right = std::max(right, int32_t(x));
            top = std::min(top, int32_t(y)), bottom = std::max(bottom, int32_t(y));
        });
        ASSERT_GE(right, left);
        const int32_t w = right - left + 1, h = bottom - top + 1;
        aspect[c.wide ? 0 : 1] = double(w) / double(h);
        e->setBeFlag(cUnit::BE_KILL);
        frame();
    }
    // Three times along x against three times along y: nine times the aspect, less the soft rim.
    EXPECT_GT(aspect[0], 5.0 * aspect[1]) << aspect[0] << " against " << aspect[1];
}

// A glint (move type 20 on the tinted cell sheet) runs through the sheet's
// tints over frames, a tint every four steps, and back to the first.
TEST_F(GeneratorPicture, AGlintsColourRunsThroughTheTints) {
    rTexture* cells = load<rTexture>(content::cellSheetTexture(content::kSampleCellSize));
    rEffectAnim* anim = load<rEffectAnim>(content::sampleCellsAnim());
    ASSERT_NE(cells, nullptr);
    ASSERT_NE(anim, nullptr);
    placeEffect(effectList(stillLightList(20, content::EflWriter::kRectSize,
                                          [](content::EflWriter& w, uint32_t p) {
                                              w.setU8(p + 3, 0);
                                              w.setU32(p + 72, 0xFFFFFFFFu);
                                              w.setPattern(p, 0x3, 0, 0, {0, 0}, 0.25f);
                                              w.setRect(p, {0, 0}, {0, 0}, {30, 0}, {0, 0}, {30, 0}, {0, 0}, 0.5f, 0.5f,
                                                        1.0f, false);
                                          }),
                           cells, anim),
                {0, 0, 0, 0});
    float x = 0, y = 0;
    ASSERT_TRUE(project({0, 0, 0, 0}, &x, &y));
    std::vector<uint32_t> seen;
    for (int f = 0; f < 40; ++f) seen.push_back(frame().at(uint32_t(x), uint32_t(y)) & 0xFFFFFF);
    // Eight tints, each held four frames: 32 frames a cycle.
    std::vector<uint32_t> distinct;
    for (size_t f = 4; f < seen.size(); ++f)
        if (std::find(distinct.begin(), distinct.end(), seen[f]) == distinct.end()) distinct.push_back(seen[f]);
    EXPECT_GE(distinct.size(), 8u);
    EXPECT_EQ(seen[36], seen[4]);
}

// ---- line particles ----

// One line of move type 4 (a colour line) or 1 (a textured ribbon `width`
// units to each side), line kind 4: `points` points along the particle's z
// axis, `length` x size long, white and opaque.
std::vector<uint8_t> lineList(uint32_t moveType, float length, uint8_t points, float width = 0.0f, uint8_t gpu = 0) {
    content::EflWriter w(1, 1, 60.0f);
    const uint32_t joint = w.addJointBlock(content::EflWriter::kJointFullSize);
    w.setJointOffset(0, joint);
    w.setJointScale(joint, 1.0f);
    w.setJoint(joint, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    const uint32_t common = w.addCommonBlock(), particle = w.addLineBlock(), channel = w.addChannelBlock(),
                   emitter = w.addEmitterBlock();
    w.setParticleCount(common, 1);
    w.setSeeds(common, 1, {5});
    w.setEmission(common, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setPassMask(particle, 1);
    w.setAlpha(particle, {255.0f, 0.0f});
    w.setSize(particle, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    w.setLineKind(particle, moveType, 4, points);
    w.setLineAxes(particle, moveType, 4, 6, 4, 6);   // along z
    w.setLineColours(particle, moveType, 0, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0});
    w.setLinePair(particle, moveType, 56, {length, 0.0f});
    if (moveType == 1) w.setLineWidths(particle, {width, 0}, {0, 0}, {width, 0}, {0, 0});
    if (gpu) w.setParticleKinds(particle, 0, gpu);
    w.setEntry(0, common, 0, particle, moveType, channel, 0, emitter, 0);
    return w.build();
}

// A colour line turned onto the x axis lights a thin path between its
// projected ends and nothing off it.
TEST_F(GeneratorPicture, AColourLineLightsAPathBetweenItsEnds) {
    uEffect* e = placeEffect(effectList(lineList(4, 40.0f, 5), nullptr, nullptr), {-20, 0, 0, 0});
    e->mQuat = {0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)};   // z onto x
    frame();
    const Picture p = frame();
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_TRUE(project({-20, 0, 0, 0}, &x0, &y0));
    ASSERT_TRUE(project({20, 0, 0, 0}, &x1, &y1));
    const Region band = {int32_t(x0) - 1, int32_t(y0) - 1, int32_t(x1) + 2, int32_t(y0) + 2};
    EXPECT_EQ(p.litOutside({band}, kDark), 0u);
    // Every column between the ends has a lit pixel in the band.
    uint32_t columns = 0;
    for (int32_t x = int32_t(x0) + 1; x < int32_t(x1); ++x)
        columns += p.litInside({x, band.top, x + 1, band.bottom}, kDark) > 0;
    EXPECT_EQ(columns, uint32_t(int32_t(x1) - int32_t(x0) - 1)) << x0 << " .. " << x1;
}

// A textured ribbon (a plain white texture) turned onto the x axis lights a
// band of its width about the path, across its whole length, and nothing
// off it.
TEST_F(GeneratorPicture, ATexturedRibbonLightsABandOfItsWidth) {
    content::TexWriter t(2, content::kEffectArgbFormat, 16, 16);
    t.setStoredLevels(1);
    t.setLevel(0, 0, std::vector<uint8_t>(16 * 16 * 4, 0xFF));
    rTexture* white = load<rTexture>(t.build());
    ASSERT_NE(white, nullptr);
    constexpr float kSide = 4.0f;
    uEffect* e = placeEffect(effectList(lineList(1, 40.0f, 5, kSide), white, nullptr), {-20, 0, 0, 0});
    e->mQuat = {0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)};   // z onto x
    frame();
    const Picture p = frame();
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, xs = 0, ys = 0;
    ASSERT_TRUE(project({-20, 0, 0, 0}, &x0, &y0));
    ASSERT_TRUE(project({20, 0, 0, 0}, &x1, &y1));
    ASSERT_TRUE(project({0, kSide, 0, 0}, &xs, &ys));
    const int32_t half = int32_t(std::lround(y0 - ys));   // the side's pixels
    ASSERT_GE(half, 4);
    const Region band = {int32_t(x0) - 1, int32_t(y0) - half - 1, int32_t(x1) + 2, int32_t(y0) + half + 2};
    EXPECT_EQ(p.litOutside({band}, kDark), 0u);
    // Each column inside the ends is lit over the band's height, within a pixel or so.
    for (int32_t x = int32_t(x0) + 2; x < int32_t(x1) - 1; ++x) {
        const uint32_t lit = p.litInside({x, band.top, x + 1, band.bottom}, kDark);
        EXPECT_GE(lit, uint32_t(2 * half - 2)) << x;
        if (lit < uint32_t(2 * half - 2)) break;
    }
    // From a camera 45 degrees above, the ribbon still faces the view: the
    // band at the middle is as tall (a ribbon fixed in its plane would show
    // cos 45 of it).
    auto* camera = kxCast<uFreeCamera>(stage->cameras->getViewport(0).mpCamera);
    ASSERT_NE(camera, nullptr);
    const uint32_t level = p.litInside({int32_t(xs), 0, int32_t(xs) + 1, int32_t(p.height)}, kDark);
    camera->mCameraPos = {0, 100 * std::sqrt(0.5f), 100 * std::sqrt(0.5f), 0};
    frame();
    const Picture q = frame();
    float xm = 0, ym = 0;
    ASSERT_TRUE(project({0, 0, 0, 0}, &xm, &ym));
    const uint32_t above = q.litInside({int32_t(xm), 0, int32_t(xm) + 1, int32_t(q.height)}, kDark);
    EXPECT_NEAR(double(above), double(level), 2.0) << level;
}

// The same textured line drawn as a ribbon above the centre and as a GPU
// strip (GPU mode 2) below it, mirror images of each other: every pixel of
// the ribbon's band is its mirror pixel of the strip's within one level
// (pixels sample at whole coordinates, so row y mirrors to row height - y),
// and the band is lit over its width.
TEST_F(GeneratorPicture, AGpuStripLightsTheRibbonsBand) {
    content::TexWriter t(2, content::kEffectArgbFormat, 16, 16);
    t.setStoredLevels(1);
    t.setLevel(0, 0, std::vector<uint8_t>(16 * 16 * 4, 0xFF));
    rTexture* white = load<rTexture>(t.build());
    ASSERT_NE(white, nullptr);
    constexpr float kSide = 4.0f, kApart = 15.0f;
    uEffect* ribbon = placeEffect(effectList(lineList(1, 40.0f, 5, kSide), white, nullptr), {-20, kApart, 0, 0});
    uEffect* strip = placeEffect(effectList(lineList(1, 40.0f, 5, kSide, 2), white, nullptr), {-20, -kApart, 0, 0});
    ribbon->mQuat = {0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)};   // z onto x
    strip->mQuat = ribbon->mQuat;
    auto* g = kxCast<cParticleGenerator>(strip->getGenerators());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mDrawType, 22u);
    frame();
    const Picture p = frame();
    ASSERT_NE(g->mpGpuContext, nullptr);
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, xs = 0, ys = 0;
    ASSERT_TRUE(project({-20, kApart, 0, 0}, &x0, &y0));
    ASSERT_TRUE(project({20, kApart, 0, 0}, &x1, &y1));
    ASSERT_TRUE(project({0, kApart + kSide, 0, 0}, &xs, &ys));
    const int32_t half = int32_t(std::lround(y0 - ys));
    ASSERT_GE(half, 4);
    const Region upper = {int32_t(x0) - 1, int32_t(y0) - half - 1, int32_t(x1) + 2, int32_t(y0) + half + 2};
    const Region lower = {upper.left, int32_t(p.height) - upper.bottom + 1, upper.right,
                          int32_t(p.height) - upper.top + 1};
    EXPECT_EQ(p.litOutside({upper, lower}, kDark), 0u);
    const uint32_t ribbonLit = p.litInside(upper, kDark), stripLit = p.litInside(lower, kDark);
    EXPECT_GE(ribbonLit, uint32_t(2 * half - 2) * uint32_t(x1 - x0 - 3));
    uint32_t apart = 0, worst = 0;
    p.forEach(upper, [&](uint32_t x, uint32_t y) {
        const uint32_t a = p.brightness(x, y), b = p.brightness(x, p.height - y);
        const uint32_t d = a > b ? a - b : b - a;
        worst = std::max(worst, d);
        apart += d > 1;
    });
    EXPECT_EQ(apart, 0u) << "worst " << worst << ", lit " << ribbonLit << " and " << stripLit;
    EXPECT_EQ(stripLit, ribbonLit);
}

// A GPU strip takes its texture: texel rows from dark to light (v) run
// along the line from its first point to its last, and texel columns (u)
// across it, so its band brightens steadily from end to end and a little
// from one edge to the other.
TEST_F(GeneratorPicture, AGpuStripRunsItsTextureAlongItsLine) {
    content::TexWriter t(2, content::kEffectArgbFormat, 16, 16);
    t.setStoredLevels(1);
    std::vector<uint8_t> texels(16 * 16 * 4, 0xFF);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            for (uint32_t c = 0; c < 3; ++c) texels[(y * 16 + x) * 4 + c] = uint8_t(40 + 12 * y + 2 * x);
    t.setLevel(0, 0, texels);
    rTexture* rows = load<rTexture>(t.build());
    ASSERT_NE(rows, nullptr);
    constexpr float kSide = 4.0f;
    uEffect* e = placeEffect(effectList(lineList(1, 40.0f, 5, kSide, 2), rows, nullptr), {-20, 0, 0, 0});
    e->mQuat = {0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)};   // z onto x: the first point on the left
    frame();
    const Picture p = frame();
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, xs = 0, ys = 0;
    ASSERT_TRUE(project({-20, 0, 0, 0}, &x0, &y0));
    ASSERT_TRUE(project({20, 0, 0, 0}, &x1, &y1));
    ASSERT_TRUE(project({0, kSide, 0, 0}, &xs, &ys));
    const int32_t half = int32_t(std::lround(y0 - ys));
    ASSERT_GE(half, 4);
    const int32_t cy = int32_t(y0);
    // Along the middle row: no darker step from left to right, and from
    // about the first row's grey to about the last's.
    uint32_t last = 0, drops = 0;
    for (int32_t x = int32_t(x0) + 1; x < int32_t(x1); ++x) {
        const uint32_t b = p.brightness(uint32_t(x), uint32_t(cy));
        drops += b + 1 < last;
        last = b;
    }
    EXPECT_EQ(drops, 0u);
    EXPECT_LT(p.brightness(uint32_t(x0) + 1, uint32_t(cy)), 90u);
    EXPECT_GT(p.brightness(uint32_t(x1) - 1, uint32_t(cy)), 200u);
    // Across, at the middle column: the two edges differ by about 15 x 2 levels.
    const uint32_t xm = uint32_t((x0 + x1) / 2);
    const uint32_t top = p.brightness(xm, uint32_t(cy - half + 1)), bottom = p.brightness(xm, uint32_t(cy + half - 1));
    const uint32_t across = top > bottom ? top - bottom : bottom - top;
    EXPECT_GE(across, 15u) << top << " " << bottom;
    EXPECT_LE(across, 32u) << top << " " << bottom;
}

// ---- line particles in small frames ----

#include "tests/engine/effect/line_picture_golden.inc"

struct LinePicture : GeneratorPicture {
    LinePicture() { width = height = 64; }

    // A plain texture of 16 x 16 texels, each column white or black by `white`.
    rTexture* columnsTexture(const std::function<bool(uint32_t)>& white) {
        content::TexWriter t(2, content::kEffectArgbFormat, 16, 16);
        t.setStoredLevels(1);
        std::vector<uint8_t> texels(16 * 16 * 4);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                for (uint32_t c = 0; c < 4; ++c) texels[(y * 16 + x) * 4 + c] = (c == 3 || white(x)) ? 0xFF : 0x00;
        t.setLevel(0, 0, texels);
        return load<rTexture>(t.build());
    }
    // The lit pixels that stray from a centre line of half widths (pixels),
    // and the pixels well inside it that are dark. Pixels whose nearest
    // point lies within `in` + 1 of an end (the flat ends' corners) are
    // not required to be lit.
    struct Band {
        uint32_t strayed = 0, missing = 0, inside = 0;
    };
    static Band compareBand(const Picture& p, const float (*line)[3], uint32_t n, float out, float in) {
        Band b;
        float total = 0.0f;
        for (uint32_t i = 0; i + 1 < n; ++i) total += std::hypot(line[i + 1][0] - line[i][0], line[i + 1][1] - line[i][1]);
        p.forEach({0, 0, int32_t(p.width), int32_t(p.height)}, [&](uint32_t x, uint32_t y) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            float best = 1e9f, half = 0.0f, along = 0.0f, start = 0.0f;
            for (uint32_t i = 0; i + 1 < n; ++i) {
                const float ax = line[i][0], ay = line[i][1], dx = line[i + 1][0] - ax, dy = line[i + 1][1] - ay;
                const float l2 = dx * dx + dy * dy;
                float t = l2 > 0.0f ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0.0f;
                t = std::clamp(t, 0.0f, 1.0f);
                const float d = std::hypot(px - ax - t * dx, py - ay - t * dy);
                if (d < best) {
                    best = d;
                    half = line[i][2] + (line[i + 1][2] - line[i][2]) * t;
                    along = start + t * std::sqrt(l2);
                }
                start += std::sqrt(l2);
            }
            const bool end = along < in + 1.0f || along > total - in - 1.0f;
            const bool lit = p.brightness(x, y) > kDark;
            if (lit && best > half + out) ++b.strayed;
            if (!end && best < half - in) {
                ++b.inside;
                if (!lit) ++b.missing;
            }
        });
        return b;
    }
};

// A line list of one particle of move type `moveType` and line kind
// `kind` (its variant), white, at the joint; `edit` sets the rest.
std::vector<uint8_t> lineListOf(uint32_t moveType, uint8_t kind, uint8_t points, uint8_t variant,
                                const std::function<void(content::EflWriter&, uint32_t particle, uint32_t emitter)>& edit,
                                bool thrown = false) {
    content::EflWriter w(1, 1, 60.0f);
    const uint32_t joint = w.addJointBlock(content::EflWriter::kJointFullSize);
    w.setJointOffset(0, joint);
    w.setJointScale(joint, 1.0f);
    w.setJoint(joint, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    w.setJointSecond(joint, {0, 0, 0}, -1, {0, 0, 0, 1});   // the rows' anchors go with the effect
    const uint32_t common = w.addCommonBlock(), particle = w.addLineBlock(), channel = w.addChannelBlock(),
                   emitter = w.addEmitterBlock();
    w.setParticleCount(common, 1);
    w.setSeeds(common, 1, {5});
    w.setEmission(common, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setPassMask(particle, 1);
    w.setAlpha(particle, {255.0f, 0.0f});
    w.setSize(particle, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    w.setLineKind(particle, moveType, kind, points, 0, 0, variant);
    w.setLineColours(particle, moveType, 0, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0});
    edit(w, particle, emitter);
    // A thrown particle lives out its envelope.
    if (thrown) w.setEnvelope(channel, {0, 0}, {200, 0}, {0, 0});
    w.setEntry(0, common, 0, particle, moveType, channel, thrown ? 1u << 4 : 0, emitter, thrown ? 1 : 0);
    return w.build();
}

// A sine arc row (move type 12, variant 1) drawn as a subdivided ribbon:
// the lit band follows the script's centre line and width, from the front
// and from 45 degrees above (the ribbon faces the view), and the straight
// line between its ends stays dark.
TEST_F(LinePicture, ARibbonAlongAnArcFollowsTheCurveAndKeepsItsWidth) {
    rTexture* white = columnsTexture([](uint32_t) { return true; });
    ASSERT_NE(white, nullptr);
    const auto list = lineListOf(12, 5, 7, 1, [](content::EflWriter& w, uint32_t p, uint32_t) {
        w.setLineSubdivision(p, 12, 2);
        w.setLineWidths(p, {8.0f, 0}, {0, 0}, {8.0f, 0}, {0, 0});
        w.setLineAnchor(p, 12, 1, 80.0f);
        w.setLineArc(p, 12, 2, true, {45.0f, 0.0f});   // bent along +y
    });
    placeEffect(effectList(list, white, nullptr), {-40, -20, 0, 0});
    auto* camera = kxCast<uFreeCamera>(stage->cameras->getViewport(0).mpCamera);
    ASSERT_NE(camera, nullptr);
    for (uint32_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        if (c == 1) camera->mCameraPos = {0, 100 * std::sqrt(0.5f), 100 * std::sqrt(0.5f), 0};
        frame();
        const Picture p = frame();
        const Band b = compareBand(p, kArcRibbonGolden[c], kArcRibbonPoints, 1.5f, 1.0f);
        EXPECT_GT(b.inside, 200u);
        EXPECT_EQ(b.strayed, 0u);
        EXPECT_EQ(b.missing, 0u);
        float x = 0, y = 0;
        ASSERT_TRUE(project({0, -20, 0, 0}, &x, &y));
        EXPECT_LE(p.brightness(uint32_t(x), uint32_t(y)), kDark) << "the chord's middle";
    }
}

// A straight ribbon textured by distance (no animation: draw type 12) on
// a texture white in its left half: the stripes repeat along the ribbon,
// one repeat per width, as the script's columns say.
TEST_F(LinePicture, ADistanceRibbonRepeatsItsTextureAlongItsLength) {
    rTexture* halves = columnsTexture([](uint32_t x) { return x < 8; });
    ASSERT_NE(halves, nullptr);
    uEffect* e = placeEffect(effectList(lineList(1, 100.0f, 5, 10.0f), halves, nullptr), {-50, 0, 0, 0});
    e->mQuat = {0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)};   // z onto x
    frame();
    const Picture p = frame();
    float x = 0, y = 0;
    ASSERT_TRUE(project({0, 0, 0, 0}, &x, &y));
    uint32_t lit = 0, dark = 0;
    for (const auto& c : kDistanceStripes) {
        SCOPED_TRACE(c[0]);
        const bool on = p.brightness(uint32_t(c[0]), uint32_t(y)) > 128;
        EXPECT_EQ(on, c[1] != 0);
        (c[1] ? lit : dark) += 1;
    }
    EXPECT_GE(lit, 8u);
    EXPECT_GE(dark, 8u);
}

// A tether (line kind 2 of a colour line) from a particle thrown along +x
// back to its emitter point: while tethered its line reaches the emitter;
// in the frame after the particle passes the snap distance that part of
// the line is gone (only the trail of its last positions is left), and it
// does not come back. A snap distance of 0 never snaps.
TEST_F(LinePicture, ATetherLetsGoOfItsEmitterOnceItSnaps) {
    constexpr float kSpeed = 3.0f, kSnap = 30.0f;
    for (const float snap : {kSnap, 0.0f}) {
        SCOPED_TRACE(snap);
        const auto list = lineListOf(4, 2, 6, 0, [&](content::EflWriter& w, uint32_t p, uint32_t emitter) {
            w.setLinePair(p, 4, 0, {snap, 0.0f});
            w.setEmitterAxes(emitter, 0, 0);   // thrown along +x
            w.setFlight(emitter, {{0, 0}, {0, 0}, {0, 0}}, {kSpeed, 0}, {0, 0}, {0, 0});
        }, true);
        uEffect* e = placeEffect(effectList(list, nullptr, nullptr), {-45, 0, 0, 0});
        float tx = 0, ty = 0, ux = 0, uy = 0;
        ASSERT_TRUE(project({-45, 0, 0, 0}, &tx, &ty));
        ASSERT_TRUE(project({-44, 0, 0, 0}, &ux, &uy));
        const float unit = ux - tx;   // pixels a unit
        const uint32_t row = uint32_t(ty), nearT = uint32_t(tx + 2.0f);
        uint32_t tethered = 0, snapped = 0, lost = 0;
        bool gone = false;
        for (int f = 0; f < 22; ++f) {
            SCOPED_TRACE(f);
            const Picture p = frame();
            int32_t head = -1;
            for (uint32_t x = 0; x < p.width; ++x)
                if (p.litInside({int32_t(x), int32_t(row) - 1, int32_t(x) + 1, int32_t(row) + 2}, kDark)) head = int32_t(x);
            if (head < 0) continue;
            const float reach = (float(head) - tx) / unit;   // units from the emitter point
            const bool atEmitter = p.litInside({int32_t(nearT), int32_t(row) - 1, int32_t(nearT) + 1, int32_t(row) + 2}, kDark) > 0;
            if (reach < kSnap - 2.0f * kSpeed) {
                EXPECT_TRUE(atEmitter) << reach;
                tethered += atEmitter;
            } else if (reach > kSnap + 2.0f * kSpeed) {
                EXPECT_EQ(atEmitter, snap <= 0.0f) << reach;
                snapped += !atEmitter;
            }
            if (gone && atEmitter) ++lost;
            gone = gone || !atEmitter;
        }
        EXPECT_GE(tethered, 4u);
        EXPECT_EQ(lost, 0u);
        if (snap > 0.0f) {
            EXPECT_GE(snapped, 3u);
        }
        e->setBeFlag(cUnit::BE_KILL);
        frame();
    }
}

// A rope (move type 14's row, variant 0) pinned at the particle and at its
// anchor 80 units along x, 110 units long and pulled along -y, drawn as a
// colour line: it sags below the straight line between its ends, lowest
// near the middle, and lights nothing above it.
TEST_F(LinePicture, ARopeSagsBelowTheLineBetweenItsEnds) {
    const auto list = lineListOf(14, 5, 9, 0, [](content::EflWriter& w, uint32_t p, uint32_t) {
        w.setLineAnchor(p, 14, 0, 80.0f);
        w.setLineRope(p, 14, 3, {110.0f, 0.0f}, 0.3f, 0.8f, 0.5f, 60);
    });
    placeEffect(effectList(list, nullptr, nullptr), {-40, 15, 0, 0});
    frame();
    frame();
    const Picture p = frame();
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, xm = 0, ym = 0;
    ASSERT_TRUE(project({-40, 15, 0, 0}, &x0, &y0));
    ASSERT_TRUE(project({40, 15, 0, 0}, &x1, &y1));
    ASSERT_TRUE(project({0, 15, 0, 0}, &xm, &ym));
    // Both ends are held.
    EXPECT_GT(p.litInside({int32_t(x0) - 1, int32_t(y0) - 1, int32_t(x0) + 2, int32_t(y0) + 2}, kDark), 0u);
    EXPECT_GT(p.litInside({int32_t(x1) - 2, int32_t(y1) - 1, int32_t(x1) + 1, int32_t(y1) + 3}, kDark), 0u);
    // Nothing above the chord; the chord's middle is dark.
    EXPECT_EQ(p.litInside({0, 0, int32_t(p.width), int32_t(y0) - 1}, kDark), 0u);
    EXPECT_LE(p.brightness(uint32_t(xm), uint32_t(ym)), kDark);
    // The middle column is lit well below the chord, and lower than a column near an end.
    auto lowest = [&](uint32_t x) {
        int32_t y = -1;
        for (uint32_t r = 0; r < p.height; ++r)
            if (p.brightness(x, r) > kDark) y = int32_t(r);
        return y;
    };
    const int32_t middle = lowest(uint32_t(xm)), side = lowest(uint32_t(x0 + 0.2f * (x1 - x0)));
    EXPECT_GT(float(middle), ym + 8.0f);
    EXPECT_GT(middle, side);
    EXPECT_GT(side, int32_t(y0));
}
