// The fog units: constants and selector values from the members (against
// sky_golden.py), when a fog applies to a draw, the fog table's channel
// passes, and the scene's choice of the last registered fog.
#include "engine/environment/uFog.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/nDrawScene.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace fogunits {

#include "sky_golden.inc"

using namespace shobj;

// Only the low 12 bits of a slot's word are compared with the selector ids; the bits above them
// are masked off.
uint32_t bound(cDraw& d, uint32_t slot) { return d.entry(slot).mWord & 0xFFF; }

// Draws of one two-vertex line recorded since item `first`.
uint32_t lineDraws(cDraw& d, uint32_t first) {
    // The vertex count of 2 is what marks a line here, so any other two-vertex draw recorded after
    // `first` would be counted as well. Items without a command are skipped.
    uint32_t n = 0;
    for (uint32_t i = first; i < d.mTagNum; ++i) {
        const auto* c = static_cast<const cDraw::DrawCommand*>(d.getCommand(d.mpItems[i]));
        if (c && cDraw::kindOf(c->mHeader) == cDraw::CMD_DRAW && c->mCount == 2) ++n;
    }
    return n;
}

struct Fogs : SceneFixture {
    std::unique_ptr<nDraw::Scene> view;
    nDraw::Texture* depth = nullptr;
    // withView stores the texture in the view without adding a reference, so the view has to let
    // go of it before it is destroyed. The one reference from createEx is then released here,
    // ahead of the base fixture's own TearDown.
    void TearDown() override {
        if (view) view->mpDepthStencil = view->mpDepthStencilCopy = nullptr;
        view.reset();
        if (depth) depth->release();
        SceneFixture::TearDown();
    }
    // The context's current view, with or without a depth texture: every
    // view has a depth-stencil target, only one with readable depth a
    // texture of it.
    void withView(cDraw& d, bool hasDepth) {
        // View and texture are made on the first call and reused, so a test can switch between the
        // two setups as often as it likes.
        if (!view) view = std::make_unique<nDraw::Scene>();
        if (!depth) depth = nDraw::Texture::createEx(4, 4, 1, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
        view->mpDepthStencil = depth;
        view->mpDepthStencilCopy = hasDepth ? depth : nullptr;
        // A plain pointer: the context does not own the view, so a test must clear mpScene before
        // TearDown destroys it.
        d.mpScene = view.get();
    }
};

// moveAfter turns the members into shader constants and selector values. Nothing follows a changed
// member until it runs, which is why each change below is followed by a call.
TEST_F(Fogs, DefaultsAndTheFunctionRowsOfAColourFog) {
    uColorFog fog;
    fog.moveAfter();
    EXPECT_EQ(fog.mForwardFogFunction, kFogForwardFunctionColour);
    EXPECT_EQ(fog.mFogFunction, kFogFunctionNone);   // no distance, no height kind
    EXPECT_EQ(fog.mDistanceFunction, kFogDistanceFunction + 1);
    EXPECT_EQ(fog.mHeightFunction, kFogHeightFunction + 1);
    EXPECT_FLOAT_EQ(fog.mFogConstants[7], 1.0f / 29000.0f);
    EXPECT_EQ(fog.mFogConstants[4], 100.0f);
    EXPECT_EQ(fog.mFogConstants[5], -0.01f);
    EXPECT_EQ(fog.mFogConstants[12], 0.001f);
    // The row adds up from the three settings. Colour type 1 starts at 2, gains 2 for distance
    // type 4 and 1 for a range base, so {1, 4, true} is 2 + 2 + 1 = 5. The other colour types
    // listed have only the range base to add: 0 or 1.
    struct Row {
        int32_t colourType, distanceType;
        bool rangeBase;
        uint32_t row;
    } const rows[] = {{1, 4, true, 5}, {1, 4, false, 4}, {1, 1, true, 3},
                      {1, 2, false, 2}, {0, 4, true, 1}, {3, 6, false, 0}};
    for (const Row& r : rows) {
        fog.mFogColorType = r.colourType, fog.mDistanceType = r.distanceType, fog.mRangeBase = r.rangeBase;
        fog.moveAfter();
        EXPECT_EQ(fog.mFogFunction, kFogFunctionColour + r.row) << r.colourType << r.distanceType << r.rangeBase;
        EXPECT_EQ(fog.mForwardFogFunction, kFogForwardFunctionColour + r.row);
    }
    // Pairs of distance type and selector offset. The offsets are not simply type + 1: type 4
    // takes 7, while 5 and 6 keep their own number. Type 7 falls back to the offset of type 0.
    const uint32_t kinds[8][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 7}, {5, 5}, {6, 6}, {7, 1}};
    for (const auto& k : kinds) {
        fog.mDistanceType = int32_t(k[0]);
        fog.moveAfter();
        EXPECT_EQ(fog.mDistanceFunction, kFogDistanceFunction + k[1]) << k[0];
    }
    for (int32_t h : {0, 1, 2, 3, 4, -1}) {
        fog.mHeightType = h;
        fog.moveAfter();
        // Types 1 to 3 take offsets 2 to 4; anything else, negative values included, takes offset
        // 1, the same as type 0.
        EXPECT_EQ(fog.mHeightFunction, kFogHeightFunction + 1 + uint32_t(h >= 1 && h <= 3 ? h : 0)) << h;
    }
    for (const ColourFogCase& c : kColourFog) {
        fog.mDistanceType = c.type, fog.mStart = c.start, fog.mEnd = c.end, fog.mExponentDensity = c.density;
        fog.moveAfter();
        // Infinity gets its own check because EXPECT_FLOAT_EQ compares by units in the last place
        // and would accept the largest finite float in its stead.
        if (std::isinf(c.c1w)) {
            EXPECT_TRUE(std::isinf(fog.mFogConstants[7])) << c.type;
        } else {
            EXPECT_FLOAT_EQ(fog.mFogConstants[7], c.c1w) << c.type;
        }
    }
}

TEST_F(Fogs, AHeightMapSetsTheSlopeTerm) {
    uColorFog fog;
    auto* map = new rTexture;
    map->setTexture(nDraw::Texture::createEx(512, 256, 1, 1, 39, nDraw::Buffer::USAGE_DEFAULT, 0, nullptr, nullptr));
    fog.setHeightMap(map);
    // The test gives up its reference at once, so from here on the map lives by the reference the
    // fog holds.
    map->release();
    fog.mHeightType = 2;
    fog.moveAfter();
    EXPECT_EQ(fog.mFogConstants[13], 64.0f);
    EXPECT_EQ(fog.mHeightFunction, kFogHeightFunction + 3);
    fog.setHeightMap(nullptr);
    fog.moveAfter();
    // With the map gone the slope term returns to 0 although mHeightType is still 2.
    EXPECT_EQ(fog.mFogConstants[13], 0.0f);
}

TEST_F(Fogs, TheScatteringVectorsFollowTheScript) {
    for (size_t i = 0; i < std::size(kScatter); ++i) {
        const ScatterCase& c = kScatter[i];
        uLightScatteringFog fog;
        fog.mRaylieghScattering = {c.R[0], c.R[1], c.R[2], 0.0f};
        fog.mMeiScattering = {c.M[0], c.M[1], c.M[2], 0.0f};
        fog.mSunColor = {c.S[0], c.S[1], c.S[2], 0.0f};
        fog.mMeiDirective = c.g, fog.mDensity = c.D;
        fog.mSunDir = {c.sun[0], c.sun[1], c.sun[2], 0.0f};
        fog.moveAfter();
        for (int k = 0; k < 19; ++k) {
            // The error allowed is relative; the 1e-30 only keeps an expected 0 from demanding a
            // tolerance of zero. A larger floor would hide errors in very small coefficients.
            EXPECT_NEAR(fog.mScatteringConstants[k], c.out[k], std::fabs(c.out[k]) * 2e-6f + 1e-30f)
                << "case " << i << " [" << k << "]";
        }
        for (float v : fog.mScatteringConstants) EXPECT_TRUE(std::isfinite(v)) << i;
        EXPECT_EQ(fog.mFogConstants[3], c.D);
    }
}

// Render type 0 applies at any depth and pass tried. Type 1 applies at passes 16 and 31 but not at
// 15, and there the colour fog also needs a readable depth while the scattering fog does not.
// Types 2 and 3 apply nowhere.
TEST_F(Fogs, WhenAFogAppliesByRenderTypeDepthAndPass) {
    struct Case {
        int32_t renderType;
        bool depth;
        uint32_t pass;
        bool colour, scattering;   // whether each fog applies
    } const cases[] = {
        {0, false, 3, true, true},   {0, true, 20, true, true},    {1, true, 16, true, true},
        {1, false, 16, false, true}, {1, true, 15, false, false},  {1, true, 31, true, true},
        {2, true, 16, false, false}, {3, true, 20, false, false},
    };
    cDraw& d = draw();
    for (const Case& k : cases) {
        withView(d, k.depth);
        d.setPass(k.pass);
        uColorFog colour;
        uLightScatteringFog scatter;
        colour.mRenderType = scatter.mRenderType = k.renderType;
        // With the default distance and height types the colour fog's function is
        // kFogFunctionNone, so a distance type is needed to tell an applied fog from a refused
        // one.
        colour.mDistanceType = 1;
        colour.moveAfter();
        scatter.moveAfter();
        colour.apply(&d);
        EXPECT_EQ(bound(d, kFogSwitch), k.colour ? kFogSwitchOn : kFogSwitchOff) << k.renderType << k.depth << k.pass;
        EXPECT_EQ(bound(d, kFogFunction), k.colour ? kFogFunctionColour : kFogFunctionNone);
        if (k.colour) {
            EXPECT_EQ(bound(d, kFogDistanceFunction), kFogDistanceFunction + 2);
            EXPECT_EQ(static_cast<const float*>(d.entry(kFogConstants).mpValue)[7], colour.mFogConstants[7]);
        }
        // Applied to the same context right after the colour fog, so it must overwrite the slots
        // the first one bound. Likewise a refused fog must switch off what the case before it left
        // on.
        scatter.apply(&d);
        EXPECT_EQ(bound(d, kFogSwitch), k.scattering ? kFogSwitchOn : kFogSwitchOff) << k.renderType << k.pass;
        EXPECT_EQ(bound(d, kFogForwardFunction), k.scattering ? kFogFunctionScattering : kFogFunctionNone);
    }
    // The context would otherwise keep pointing at the view that TearDown destroys.
    d.mpScene = nullptr;
}

// Each curve in use is one line draw: three for colour type 1, one for distance type 4, so {1, 4}
// gives 3 + 1 = 4 and {0, 1} none. The distance curve comes last, with mask 8.
TEST_F(Fogs, TheTablePassDrawsOnlyTheChannelsItsKindsName) {
    struct Case {
        int32_t colourType, distanceType;
        uint32_t lines, lastMask;
    } const cases[] = {{0, 4, 1, 8}, {1, 1, 3, 4}, {1, 4, 4, 8}, {0, 1, 0, 0}};
    learnPrograms([](cDraw& d) {
        uColorFog fog;
        fog.mFogColorType = 1, fog.mDistanceType = 4;
        fog.moveAfter();
        fog.draw(&d);
    });
    cDraw& d = draw();
    for (const Case& k : cases) {
        uColorFog fog;
        fog.mFogColorType = k.colourType, fog.mDistanceType = k.distanceType;
        // Only the distance curve gets 0.25 as its fourth value; the colour curves keep their 1.
        // The keys left bound after the draw thus tell which curve was drawn last.
        fog.mCurve.v[3] = 0.25f;
        fog.moveAfter();
        // The context keeps the items of earlier cases, so the count starts from this mark.
        const uint32_t first = d.mTagNum;
        fog.draw(&d);
        EXPECT_EQ(lineDraws(d, first), k.lines) << k.colourType << " " << k.distanceType;
        if (k.lines) {
            const float* keys = static_cast<const float*>(d.entry(kFogCurveKeys).mpValue);
            ASSERT_NE(keys, nullptr);
            EXPECT_EQ(keys[13], k.lastMask == 8 ? 0.25f : 1.0f);   // the last curve's fourth value
        }
        // Without a fog table the pass is skipped.
        fog.mpFogTable->release();
        // Cleared along with the release, so that neither the draw below nor the fog's destructor
        // can reach a texture the fog no longer holds a reference to.
        fog.mpFogTable = nullptr;
        const uint32_t again = d.mTagNum;
        fog.draw(&d);
        EXPECT_EQ(lineDraws(d, again), 0u);
    }
}

TEST_F(Fogs, TheSceneTakesTheLastFogOfItsRegistry) {
    auto a = std::make_unique<uColorFog>();
    auto b = std::make_unique<uColorFog>();
    a->mColor = {1, 0, 0, 0}, b->mColor = {0, 0, 1, 0};
    for (uColorFog* f : {a.get(), b.get()}) f->setBeFlag(cUnit::BE_ACTIVE), f->mDistanceType = 1, f->moveAfter();
    scene->update();
    const auto& run = scene->getKind(sScene::kFog);
    ASSERT_EQ(run.mCount, 2u);
    // The test reads which fog ended up last instead of assuming that registration follows
    // construction. The two colours differ in x and z, which is what the constants are checked by.
    auto* last = static_cast<uColorFog*>(scene->getUnit(run.mFirst + 1));
    cDraw& d = draw();
    scene->applyFog(&d, 1);
    const float* c = static_cast<const float*>(d.entry(kFogConstants).mpValue);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[0], last->mColor.x);
    EXPECT_EQ(c[2], last->mColor.z);
    // The other one once the last is gone, then no fog at all.
    uColorFog* other = last == a.get() ? b.get() : a.get();
    (last == a.get() ? a : b).reset();
    // The update rebuilds the registry after the fog is destroyed; applying before it could reach
    // the dead unit.
    scene->update();
    scene->applyFog(&d, 1);
    EXPECT_EQ(static_cast<const float*>(d.entry(kFogConstants).mpValue)[0], other->mColor.x);
    a.reset();
    b.reset();
    scene->update();
    scene->applyFog(&d, 1);
    EXPECT_EQ(bound(d, kFogSwitch), kFogSwitchOff);
}

TEST_F(Fogs, ADrawTheSceneGivesNoFogKeepsNoFogKindsOfAnEarlierDraw) {
    uColorFog fog;
    fog.setBeFlag(cUnit::BE_ACTIVE);
    fog.mDistanceType = 2;
    fog.mHeightType = 1;
    fog.moveAfter();
    scene->update();
    cDraw& d = draw();
    scene->applyFog(&d, 1);
    EXPECT_EQ(bound(d, kFogDistanceFunction), kFogDistanceFunction + 3);
    EXPECT_EQ(bound(d, kFogHeightFunction), kFogHeightFunction + 2);
    // A draw whose fog mask meets no fog: no fog, and the kinds' slots hold
    // themselves again, as before any fog, so its program is the same
    // whatever was drawn before it.
    scene->applyFog(&d, 0);
    EXPECT_EQ(bound(d, kFogSwitch), kFogSwitchOff);
    EXPECT_EQ(bound(d, kFogDistanceFunction), kFogDistanceFunction);
    EXPECT_EQ(bound(d, kFogHeightFunction), kFogHeightFunction);
}

} // namespace fogunits
