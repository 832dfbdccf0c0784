// The planar reflection map: its resource setter and targets, the mirrored
// camera and the blur taps against golden_reflection.py, and what a draw
// records (its tag, the clear, the units of mask 2, the two blur quads).
#include "content/RtexWriter.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxStream.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/scenefx/uReflectionMap.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace reflectionmap {
#include "reflection_golden.inc"

// Writes a render-target resource into memory and loads it back through the engine's own loader,
// so no file on disk is needed. The caller owns the one reference returned. A failed load releases
// the object and gives null, which callers have to check.
rRenderTargetTexture* loadTarget(uint32_t w, uint32_t h, uint32_t format = 39) {
    content::RtexTarget t;
    t.width = w, t.height = h, t.format = format;
    std::vector<uint8_t> f = content::writeRtex(t);
    KxMemoryStream s(f.data(), uint32_t(f.size()), KxMemoryStream::FLAG_READ);
    auto* r = new rRenderTargetTexture;
    if (!r->load(&s)) {
        r->release();
        return nullptr;
    }
    return r;
}

TEST(ReflectionMap, MirroredCamerasAgainstTheScript) {
    for (const ReflectionCase& c : kReflectionCases) {
        matrix44 iv;
        iv.setIdentity();
        // The inverse view is put together from the case's right axis, third axis and eye. Row 1
        // keeps the identity's (0, 1, 0), so the result has to match the script without the case
        // supplying an up axis.
        for (int j = 0; j < 3; ++j) iv.m[0][j] = c.r[j], iv.m[2][j] = c.f[j], iv.m[3][j] = c.e[j];
        const vector3 e = {c.e[0], c.e[1], c.e[2], 0}, n = {c.n[0], c.n[1], c.n[2], 0}, p = {c.p0[0], c.p0[1], c.p0[2], 0};
        const matrix44 v = uReflectionMap::mirroredView(iv, e, n, p);
        // Row 3 is built from products with the eye and the plane's point, so its rounding grows
        // with their size. An eye at height 5 over a plane through the origin gives a scale of 6
        // and a tolerance of 6e-5, against 1e-5 for the axis rows.
        const float scale = 1.0f + std::fabs(c.e[0]) + std::fabs(c.e[1]) + std::fabs(c.e[2]) + std::fabs(c.p0[0]) +
                            std::fabs(c.p0[1]) + std::fabs(c.p0[2]);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(v.m[i][j], c.view[i][j], (i == 3 ? 1e-5f * scale : 1e-5f)) << i << j;
    }
    // Straight down at y = 0 from y = 5: below the plane, looking up, the right axis kept.
    const ReflectionCase& down = kReflectionCases[0];
    // These three checks read the golden table, not the unit: they tie the script's numbers to a
    // case that can be worked out by hand.
    EXPECT_FLOAT_EQ(down.view[0][0], 1.0f);
    EXPECT_FLOAT_EQ(down.view[1][2], -1.0f);   // forward turned to -y: looking along +y
    // The translation is minus the eye dotted with the axis: the eye (0, -5, 0) times the axis (0,
    // -1, 0) is 5, hence -5.
    EXPECT_FLOAT_EQ(down.view[3][2], -5.0f);   // the eye at y = -5
}

TEST(ReflectionMap, BlurTapsAgainstTheScript) {
    for (const TapCase& c : kTapCases) {
        // Seven entries, the largest tap count for which the map is blurred.
        float o[7] = {}, w[7] = {};
        uReflectionMap::blurTaps(c.n, c.s, c.width, o, w);
        float sum = 0.0f;
        for (uint32_t k = 0; k < c.n; ++k) {
            EXPECT_NEAR(o[k], c.offsets[k], 1e-7f) << c.n << " " << c.s << " tap " << k;
            EXPECT_NEAR(w[k], c.weights[k], 2e-6f) << c.n << " " << c.s << " tap " << k;
            sum += w[k];
        }
        // Weights adding up to 1 keep the blurred map as bright as the sharp one.
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
    }
}

struct ReflectionScene : SceneFixture {
    std::unique_ptr<sUnit> units;
    void onEnter() override {
        SceneFixture::onEnter();
        units = std::make_unique<sUnit>(8, 8);
    }
    void TearDown() override {
        units.reset();
        SceneFixture::TearDown();
    }
};

TEST_F(ReflectionScene, TheSetterKeepsTheHeldMapAndMakesTargetsOfItsSize) {
    rRenderTargetTexture* a = loadTarget(64, 32);
    rRenderTargetTexture* b = loadTarget(16, 8, 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    auto* plain = new rTexture;
    {
        // The inner scope destroys the unit, and with it any reference it still holds, before the
        // test gives up its own below.
        uReflectionMap u;
        u.setReflectionMap(a);
        const int32_t refs = a->getRefCount();
        a->release();   // the unit's is the only reference now
        u.setReflectionMap(a);   // under the sanitizers a release first would free it here
        ASSERT_EQ(u.getReflectionMap(), a);
        // Only the test's release may show in the count: setting the held map again must leave the
        // number of references as it was.
        EXPECT_EQ(a->getRefCount(), refs - 1);
        // Takes the test's reference back. Without it, switching to b would drop the last one, and
        // the release at the end would touch a freed object.
        a->addRef();
        ASSERT_NE(u.mpDepthStencil, nullptr);
        ASSERT_NE(u.mTempTexture, nullptr);
        EXPECT_EQ(u.mpDepthStencil->getWidth(), 64u);
        EXPECT_EQ(u.mpDepthStencil->getHeight(), 32u);
        EXPECT_EQ(u.mpDepthStencil->Format, 15u);
        EXPECT_EQ(u.mTempTexture->Format, 39u);
        u.setReflectionMap(plain);   // not a render target: ignored
        EXPECT_EQ(u.getReflectionMap(), a);
        // A map of another size and format must replace the targets made for the first: 64 x 32 in
        // format 39 gives way to 16 x 8 in format 2.
        u.setReflectionMap(b);
        EXPECT_EQ(u.mTempTexture->getWidth(), 16u);
        EXPECT_EQ(u.mTempTexture->Format, 2u);   // the map's own format
        u.setReflectionMap(nullptr);
        EXPECT_EQ(u.mpDepthStencil, nullptr);
        EXPECT_EQ(u.mTempTexture, nullptr);
    }
    a->release();
    b->release();
    plain->release();
}

// A unit that counts its draws and the draw-mode value it saw.
struct Probe : cUnit {
    uint32_t draws = 0;
    uint16_t lastMask = 0;
    void draw(cDraw* d) override {
        ++draws;
        // Noted during the draw because the mask is put back once the reflection's tag closes.
        lastMask = d->mGroupMask;
    }
};

// Sets everything else a unit needs to be drawn (active, both flags, view bit 0), so that drawMode
// alone decides whether a pass takes it.
void activate(cUnit* u, uint32_t drawMode) {
    u->setBeFlag(cUnit::BE_ACTIVE);
    u->mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
    u->setDrawView(1);
    u->mDrawMode = drawMode;
}

// Tags with what they hold, clears with their colour, draws as "d".
void traceItems(cDraw& d, const cDraw::CommandItem* items, uint32_t n, std::string& out) {
    // Walks the items in recorded order and goes down into branches, so a named tag with a clear
    // and two draws reads "name{c0 d d }". Commands of other kinds leave no mark, which keeps
    // state changes from breaking the expected strings.
    for (uint32_t i = 0; i < n; ++i) {
        const void* c = d.getCommand(items[i]);
        if (!c) continue;
        const uint32_t kind = cDraw::kindOf(*static_cast<const uint32_t*>(c));
        if (kind == cDraw::CMD_BRANCH) {
            const auto* b = static_cast<const cDraw::BranchCommand*>(c);
            out += std::string(b->mpName ? b->mpName : "") + "{";
            traceItems(d, b->mpItems, b->mCount, out);
            out += "}";
        } else if (kind == cDraw::CMD_CLEAR) {
            const auto* k = static_cast<const cDraw::ClearCommand*>(c);
            char t[32];
            // Only the clear's alpha is printed, scaled to 0..255: "c0 " is a clear to alpha 0.
            std::snprintf(t, sizeof t, "c%.0f ", double(k->mColor[3] * 255.0f));
            out += t;
        } else if (kind <= cDraw::CMD_DRAW_INDEXED_INSTANCED) {
            out += "d ";
        }
    }
}

TEST_F(ReflectionScene, ADrawRecordsItsPassAndBlursOnlyForTwoToSevenTaps) {
    rRenderTargetTexture* map = loadTarget(32, 16);
    ASSERT_NE(map, nullptr);
    auto* mirrored = new Probe;
    auto* other = new Probe;
    // The reflection draws with mask 2: 3 & 2 is set, 17 & 2 is not. Both units also carry bit 0,
    // so that bit cannot be what separates them.
    activate(mirrored, 2 | 1);
    activate(other, 16 | 1);
    ASSERT_TRUE(units->addUnit(0, mirrored, nullptr));
    ASSERT_TRUE(units->addUnit(0, other, nullptr));
    // The pass value is 0 when nothing is drawn, 2 for the reflection alone and 3 when the blur
    // follows. Tap counts of 0, 1 and 8 lie just outside the blurred range, and the row with seven
    // taps shows that a dispersion of 0 does not turn the blur off.
    struct Case {
        bool map;
        uint32_t taps;
        float dispersion;
        uint32_t pass;
        const char* want;
    } table[] = {
        {false, 3, 2.0f, 0, ""},
        {true, 1, 2.0f, 2, "uReflectionMap{c0 }"},
        {true, 3, 2.0f, 3, "uReflectionMap{c0 d d }"},
        {true, 7, 0.0f, 3, "uReflectionMap{c0 d d }"},
        {true, 8, 2.0f, 2, "uReflectionMap{c0 }"},
        {true, 0, 2.0f, 2, "uReflectionMap{c0 }"},
    };
    for (const Case& c : table) {
        uReflectionMap u;
        if (c.map) u.setReflectionMap(map);
        u.mBlurTap = c.taps;
        u.mBlurDispersion = c.dispersion;
        mirrored->draws = other->draws = 0;
        auto frame = [&](cDraw& d) {
            matrix44 view, proj;
            view.setLookAtRH({0.0f, 5.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
            proj.setPerspectiveFovRH(0.1f, 1000.0f, 0.8f, 16.0f / 9.0f);
            d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 160, 90}, 100.0f);
            d.mpScene = nullptr;
            u.draw(&d);
        };
        learnPrograms(frame);
        // Learning the programs runs the same frame and so draws the probes too; the counts have
        // to start again for the frame that is measured.
        mirrored->draws = other->draws = 0;
        cDraw& d = draw();
        // Items recorded before this index belong to others: the trace starts here and covers just
        // what the frame added.
        const uint32_t first = d.mTagNum;
        frame(d);
        std::string got;
        traceItems(d, d.mpItems + first, d.mTagNum - first, got);
        EXPECT_EQ(d.mGroupMask, 1u);   // the tag closed again
        endDraw();
        EXPECT_EQ(got, c.want) << c.taps;
        EXPECT_EQ(u.mLastPass, c.pass) << c.taps;
        EXPECT_EQ(mirrored->draws, c.map ? 1u : 0u) << c.taps;
        if (c.map) {
            EXPECT_EQ(mirrored->lastMask, 2u);
        }
        EXPECT_EQ(other->draws, 0u) << c.taps;   // bit 1 clear: never in the reflection
    }
    // The manager holds plain pointers to the probes, so they are taken out before they are
    // deleted.
    units->removeUnit(mirrored);
    units->removeUnit(other);
    delete mirrored;
    delete other;
    map->release();
}

} // namespace reflectionmap
