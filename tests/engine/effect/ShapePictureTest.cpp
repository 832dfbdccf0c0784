// Shape particles in pixels: a ring band head-on and edge-on, a sphere, and
// a distance-faded sphere near and far, drawn by the rasteriser through the
// rig's camera (100 units away on +z, 60 degrees over 240 pixels: about two
// pixels a unit at the origin).
#include "content/EflWriter.h"
#include "engine/effect/unit/uEffect.h"
#include "tests/support/EffectFrame.h"

#include <gtest/gtest.h>

namespace shapepicture {

using efxframe::Picture;
using efxframe::Region;

constexpr uint32_t kDark = 8;

struct ShapeLook {
    content::EflWriter::ShapeWord word;
    content::EflWriter::ShapeGrid grid;
    float shape[4] = {20.0f, 30.0f, 0.0f, 0.0f};
    uint32_t colourA = 0xFFFFFFFFu, colourB = 0xFFFFFFFFu;
    uint8_t blend = 0;
    bool second = false;
    float fade[4] = {0.0f, 1.0f, 50.0f, 350.0f};   // near start, near full, far full, far end
    float view[4] = {0.6f, 1.5f, 0.3f, 0.7f};      // full angle, zero angle, ease
};

std::vector<uint8_t> shapeList(const ShapeLook& s) {
    content::EflWriter w(1, 1, 60.0f);
    const uint32_t joint = w.addJointBlock(content::EflWriter::kJointFullSize);
    w.setJointOffset(0, joint);
    w.setJointScale(joint, 1.0f);
    w.setJoint(joint, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    const uint32_t common = w.addCommonBlock(), particle = w.addShapeBlock(), channel = w.addChannelBlock(),
                   emitter = w.addEmitterBlock();
    w.setParticleCount(common, 1);
    w.setSeeds(common, 1, {5});
    w.setEmission(common, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setPassMask(particle, 1);
    w.setU8(particle + 3, s.blend);
    w.setAlpha(particle, {255.0f, 0.0f});
    w.setSize(particle, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    w.setShape(particle, s.word);
    w.setShapeGrid(particle, s.grid);
    w.setShapeColours(particle, 0, {s.colourA, 0}, {s.colourB, 0});
    w.setShapeParameters(particle, {{s.shape[0], 0}, {s.shape[1], 0}, {s.shape[2], 0}, {s.shape[3], 0}},
                         {{0, 0}, {0, 0}, {0, 0}, {0, 0}});
    w.setShapeAxisScale(particle, {{1, 0}, {1, 0}, {1, 0}}, {{0, 0}, {0, 0}, {0, 0}});
    w.setShapeViewFade(particle, s.view[0], s.view[1], s.view[2], s.view[3]);
    if (s.second) {
        w.setBlockFlags(particle, 1);
        w.setU16(particle + 62, 320);
        w.setU32(particle + 320, 0x20000000u);   // distance fade, one factor a draw
        for (uint32_t i = 0; i < 4; ++i) w.setF32(particle + 336 + 4 * i, s.fade[i]);
        w.setF32(particle + 352, 0.0f), w.setF32(particle + 356, 3.2f);
    }
    w.setEnvelope(channel, {0, 0}, {2000, 0}, {0, 0});
    w.setEntry(0, common, 0, particle, 6, channel, 1, emitter, 0);
    return w.build();
}

struct ShapePicture : efxframe::EffectFrame {
    uEffect* place(const ShapeLook& look, const vector3& pos, rTexture* texture = nullptr) {
        rEffectList* list = effectList(shapeList(look), texture, nullptr);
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
    Picture settled() {
        frame();
        frame();
        return frame();
    }
};

// Head-on (the band's axis along the view), a ring with a dark centre;
// edge-on (the axis across it), a thin band as wide as the ring.
TEST_F(ShapePicture, ARingBandHeadOnAndEdgeOn) {
    ShapeLook head;
    head.word.ringAxis = 2;
    head.grid = {32, 0, 0, 31, 1, 0, 0, 0};
    place(head, {0, 0, 0, 0});
    const Picture p = settled();
    float cx = 0, cy = 0;
    ASSERT_TRUE(project({0, 0, 0, 0}, &cx, &cy));
    EXPECT_LE(p.brightness(uint32_t(cx), uint32_t(cy)), kDark);
    EXPECT_EQ(p.litInside(around({0, 0, 0, 0}, 25), kDark), 0u);   // 20 units of hole, about 40 pixels
    for (const vector3& at : {vector3{25, 0, 0, 0}, vector3{-25, 0, 0, 0}, vector3{0, 25, 0, 0}, vector3{0, -25, 0, 0}})
        EXPECT_GT(p.litInside(around(at, 3), kDark), 30u);
    EXPECT_EQ(p.litOutside({around({0, 0, 0, 0}, 70)}, kDark), 0u);
}

TEST_F(ShapePicture, ARingBandEdgeOnLightsAThinBand) {
    ShapeLook edge;
    edge.word.ringAxis = 1;   // the band's axis is y: a cone section from -1 to +1
    edge.shape[2] = -1.0f, edge.shape[3] = 1.0f;
    edge.grid = {32, 0, 0, 31, 1, 0, 0, 0};
    place(edge, {0, 0, 0, 0});
    const Picture p = settled();
    float cx = 0, cy = 0;
    ASSERT_TRUE(project({0, 0, 0, 0}, &cx, &cy));
    const Region band = {int32_t(cx) - 70, int32_t(cy) - 4, int32_t(cx) + 70, int32_t(cy) + 5};
    EXPECT_GT(p.litInside(band, kDark), 300u);
    EXPECT_EQ(p.litOutside({band}, kDark), 0u);
    EXPECT_GT(p.brightness(uint32_t(cx) + 50, uint32_t(cy)), kDark);
}

// A sphere lights a disc: its centre and every side, nothing past its rim.
TEST_F(ShapePicture, ASphereLightsADisc) {
    ShapeLook sphere;
    sphere.word.subtype = 2;
    sphere.grid = {24, 0, 0, 23, 12, 0, 0, 11};
    sphere.shape[0] = 20.0f, sphere.shape[2] = 20.0f;
    place(sphere, {0, 0, 0, 0});
    const Picture p = settled();
    float cx = 0, cy = 0;
    ASSERT_TRUE(project({0, 0, 0, 0}, &cx, &cy));
    EXPECT_GT(p.brightness(uint32_t(cx), uint32_t(cy)), 200u);
    for (const vector3& at : {vector3{15, 0, 0, 0}, vector3{-15, 0, 0, 0}, vector3{0, 15, 0, 0}, vector3{0, -15, 0, 0}})
        EXPECT_EQ(p.litInside(around(at, 2), 200), 25u);
    EXPECT_EQ(p.litOutside({around({0, 0, 0, 0}, 50)}, kDark), 0u);
    // A disc, not a square: the corners of its box stay dark.
    EXPECT_EQ(p.litInside(around({19, 19, 0, 0}, 2), kDark), 0u);
}

// Two spheres 100 and 200 units from the eye, with the second form's
// distance fade or without it: the brightness of their centres.
void nearAndFar(ShapePicture& t, bool second, uint32_t* nearB, uint32_t* farB) {
    ShapeLook sphere;
    sphere.word.subtype = 2;
    sphere.second = second;
    sphere.grid = {16, 0, 0, 15, 8, 0, 0, 7};
    sphere.shape[0] = 10.0f, sphere.shape[2] = 10.0f;
    t.place(sphere, {-30, 0, 0, 0});
    t.place(sphere, {30, 0, -100, 0});
    const Picture p = t.settled();
    float nx = 0, ny = 0, fx = 0, fy = 0;
    ASSERT_TRUE(t.project({-30, 0, 0, 0}, &nx, &ny));
    ASSERT_TRUE(t.project({30, 0, -100, 0}, &fx, &fy));
    *nearB = p.brightness(uint32_t(nx), uint32_t(ny)), *farB = p.brightness(uint32_t(fx), uint32_t(fy));
}

// A faded sphere moved twice as far away is darker.
TEST_F(ShapePicture, AFadedSphereFartherAwayIsDarker) {
    uint32_t nearB = 0, farB = 0;
    nearAndFar(*this, true, &nearB, &farB);
    EXPECT_LT(double(farB), 0.85 * nearB) << nearB << " " << farB;
    // The eye is 104.4 and 202.2 units away: fades 0.819 and 0.493 (far full
    // 50, far end 350), and both hemispheres blend over each other, so the
    // centres show 255 (1 - (1 - f)^2).
    EXPECT_NEAR(double(nearB), 246.6, 3.0);
    EXPECT_NEAR(double(farB), 189.3, 3.0);
}

TEST_F(ShapePicture, UnfadedSpheresNearAndFarAreAlike) {
    uint32_t nearB = 0, farB = 0;
    nearAndFar(*this, false, &nearB, &farB);
    EXPECT_GT(nearB, 240u);
    EXPECT_EQ(farB, nearB);
}

// Every shape draw in one picture: the seven of draw type 6 in the top row
// (ring, textured ring, sphere, tiled sphere, projected sphere, band,
// textured band) and the seven of draw type 29 under them, with a view
// fade on the round ones and a distance fade on all. Each cell lights
// pixels inside its own square and none outside every square.
TEST_F(ShapePicture, EveryShapeDrawInOnePicture) {
    rTexture* ring = load<rTexture>(content::ringBandTexture(32, 8));
    rTexture* tiles = load<rTexture>(content::tiledSphereTexture(32));
    ASSERT_NE(ring, nullptr);
    ASSERT_NE(tiles, nullptr);
    struct Cell {
        uint8_t sub, projected;
        float shape[4];
        rTexture* texture;
        uint16_t n, m;
    };
    const Cell cells[7] = {{0, 0, {3, 7, 0, 0}, nullptr, 24, 2},  {1, 0, {3, 7, 0, 0}, ring, 24, 2},
                           {2, 0, {7, 0, 7, 0}, nullptr, 16, 8},  {3, 0, {7, 0, 7, 0}, tiles, 16, 8},
                           {3, 1, {7, 0, 7, 0}, tiles, 16, 8},    {4, 0, {14, 10, -6, 6}, nullptr, 4, 3},
                           {5, 0, {14, 10, -6, 6}, ring, 4, 3}};
    std::vector<Region> squares;
    std::vector<vector3> centres;
    for (uint32_t form = 0; form < 2; ++form)
        for (uint32_t i = 0; i < 7; ++i) {
            const Cell& c = cells[i];
            ShapeLook look;
            look.word.subtype = c.sub, look.word.projected = c.projected;
            look.word.ringAxis = c.sub == 4 || c.sub == 5 ? 1 : 2;
            look.word.fadeMode = 1;
            look.colourA = 0xFFFFE080u, look.colourB = 0xFF4080FFu;
            look.grid = {c.n, 0, 0, uint16_t(c.n - 1), c.m, 0, 0, uint16_t(c.m - 1)};
            if (c.sub == 3 && !c.projected) look.grid.spanU = 3;
            for (int k = 0; k < 4; ++k) look.shape[k] = c.shape[k];
            if (form) {
                look.second = true;
                look.fade[2] = 150.0f, look.fade[3] = 400.0f;
                if (c.sub <= 3) look.word.viewFade = 1;
            }
            const vector3 at = {-60.0f + 20.0f * float(i), form ? -18.0f : 18.0f, 0.0f, 0.0f};
            place(look, at, c.texture);
            squares.push_back(around(at, 20));
            centres.push_back(at);
        }
    const Picture p = settled();
    for (size_t k = 0; k < squares.size(); ++k)
        EXPECT_GT(p.litInside(squares[k], kDark), 60u) << "cell " << k;
    EXPECT_EQ(p.litOutside(squares, kDark), 0u);
    // The view fade darkens the spheres toward their rims; a flat ring seen
    // head-on keeps its weight, and the band has no view fade.
    for (uint32_t i : {2u, 3u, 4u})
        EXPECT_LT(p.meanBrightness(squares[7 + i]), 0.93 * p.meanBrightness(squares[i])) << "cell " << i;
    for (uint32_t i : {0u, 5u}) EXPECT_NEAR(p.meanBrightness(squares[7 + i]), p.meanBrightness(squares[i]), 3.0) << i;
}

} // namespace shapepicture
