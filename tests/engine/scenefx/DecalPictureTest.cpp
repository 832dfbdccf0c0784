// Decals in pixels: a decal unit cut out of a floor's two triangles, drawn
// by the unit manager through the primitive system, the mapped programs and
// the rasterising device, against golden_decal_picture.py within 2/255.
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scenefx/uAdhesion.h"
#include "tests/support/EffectFrame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace decalpicture {
#include "decal_picture.inc"

struct DecalPicture : efxframe::EffectFrame {
    DecalPicture() { width = kDecalW, height = kDecalH; }
    rTexture* image = nullptr;
    void onEnter() override {
        EffectFrame::onEnter();
        stage->clearColour = kDecalBackground;
        // The camera above the floor's near edge, looking at its middle.
        auto* camera = static_cast<uCamera*>(stage->cameras->getViewport(0).mpCamera);
        ASSERT_NE(camera, nullptr);
        camera->mCameraPos = {kDecalEye[0], kDecalEye[1], kDecalEye[2], 0.0f};
        camera->mTargetPos = {kDecalAt[0], kDecalAt[1], kDecalAt[2], 0.0f};
        camera->mFov = kDecalFovDegrees;
        stage->cameras->update();
        image = new rTexture;
        image->setTexture(nDraw::Texture::createEx(8, 8, 1, 1, 39, 0, 0, nullptr, nullptr));
        ASSERT_NE(image->mpTexture, nullptr);
        image->mInvWidth = image->mInvHeight = 1.0f / 8.0f;
        nDraw::Texture::LockInfo l = image->mpTexture->lock(0, 0, nullptr);
        ASSERT_NE(l.pData, nullptr);
        for (uint32_t y = 0; y < 8; ++y)
            std::memcpy(static_cast<uint8_t*>(l.pData) + y * l.RowPitch, kDecalTexels + 8 * y, 32);
        image->mpTexture->unlock(0);
        resources.push_back(image);
    }
};

// Pixels off the script's picture by more than 2, the marked ones aside.
uint32_t offPixels(const efxframe::Picture& p, const DecalCase& c, uint32_t* lit) {
    uint32_t wrong = 0;
    *lit = 0;
    for (uint32_t y = 0; y < kDecalH; ++y)
        for (uint32_t x = 0; x < kDecalW; ++x) {
            const uint32_t i = y * kDecalW + x;
            if (c.edge[i]) continue;
            const uint32_t g = p.at(x, y), e = c.pixels[i];
            bool off = false;
            for (int s = 0; s < 32; s += 8) off |= std::abs(int(g >> s & 0xFF) - int(e >> s & 0xFF)) > 2;
            *lit += e != kDecalBackground;
            if (off && wrong++ < 6) ADD_FAILURE() << c.name << " pixel " << x << "," << y << std::hex << " is " << g << ", golden " << e;
        }
    return wrong;
}

// Each case's decal cut out of both floor triangles (past the floor's
// edge at x = 20 nothing is left of it), its texture through the
// orthographic projection, added or laid over, faded and gone.
TEST_F(DecalPicture, TheDecalLiesOnTheFloorAsTheScriptPaintsIt) {
    auto* u = new uAdhesion;
    u->setDrawView(0x3FF);
    u->setBits(cUnit::FLAG_DRAW | cUnit::FLAG_DISP, true);
    u->setBeFlag(cUnit::BE_ACTIVE);
    ASSERT_TRUE(u->allocBuffers(1, 16));
    ASSERT_TRUE(addEffect(u));
    for (const DecalCase& c : kDecalCases) {
        SCOPED_TRACE(c.name);
        matrix44 view, proj;
        view.setLookAtRH({c.eye[0], c.eye[1], c.eye[2], 0}, {c.at[0], c.at[1], c.at[2], 0},
                         {c.up[0], c.up[1], c.up[2], 0});
        proj.setOrthoRH(c.width, c.height, c.nearZ, c.farZ);
        const matrix44 vp = view * proj;
        u->resetAll();
        const int32_t d = u->allocDecal();
        ASSERT_EQ(d, 0);
        u->setProjection(d, vp, {0, -1, 0, 0});
        u->setTextures(d, image, nullptr, nullptr);
        u->setColor(d, c.colour);
        u->setUvRect(d, {c.uv0[0], c.uv0[1]}, {c.uv1[0], c.uv1[1]});
        u->setStateWords(d, c.word, 0x80);
        for (const auto& t : kDecalFloor)
            EXPECT_TRUE(u->clipTriangle(d, vp, {t[0], t[1], t[2], 0}, {t[3], t[4], t[5], 0}, {t[6], t[7], t[8], 0},
                                        {0, 1, 0, 0}, 0.0f));
        uint32_t fan = 0;
        for (const uAdhesion::Triangle* t = u->getTriangleHead(); t; t = t->mpNext) ++fan;
        EXPECT_EQ(fan, c.fanTriangles);
        const efxframe::Picture p = frame();
        EXPECT_EQ(u->mLastDrawn, (c.colour >> 24) ? c.fanTriangles : 0u);
        uint32_t lit = 0;
        EXPECT_EQ(offPixels(p, c, &lit), 0u);
        if (c.colour >> 24) {
            EXPECT_GT(lit, 200u);   // the decal is in the picture
        }
    }
}

} // namespace decalpicture
