// The image plane's cube backdrop through the drawing device: the scene's
// sample cube, loaded as the game loads it, laid over a small viewport
// through a turned camera, against cube_backdrop_golden.py's picture (the
// view ray of each pixel turned by the camera's rows, the cube looked up
// along it, times the tint), for both ways of forming the rows.
#include "engine/filter/uImagePlaneFilter.h"

#include "content/PeripheryScene.h"
#include "engine/core/KxStream.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/nDrawScene.h"
#include "tests/engine/gui/GuiDrawFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

#include "tests/engine/scene/cube_backdrop_golden.inc"

struct CubeBackdropPicture : GuiDrawFixture {
    void onEnter() override {
        plat::gfx::setRasterising(true);
        GuiDrawFixture::onEnter();
    }
    void TearDown() override {
        GuiDrawFixture::TearDown();
        plat::gfx::setRasterising(false);
    }
};

TEST_F(CubeBackdropPicture, TheSampleCubeLiesAlongEachPixelsViewRay) {
    const std::vector<uint8_t> bytes = content::peripheryCube();
    KxMemoryStream in(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    auto* cube = new rTexture;
    ASSERT_TRUE(cube->load(&in));
    ASSERT_NE(cube->getTexture(), nullptr);
    ASSERT_EQ(cube->getTexture()->getKind(), uint32_t(nDraw::Texture::TEXKIND_CUBE));
    uImagePlaneFilter plane;
    plane.setTexture(cube);
    cube->release();
    plane.mPass = 7;   // slot 23: the primary view's own target, drawn without blending
    std::memcpy(plane.mColor, kBackdropTint, sizeof kBackdropTint);
    std::memcpy(plane.mPos, kBackdropPos, sizeof kBackdropPos);
    std::memcpy(plane.mScale, kBackdropScale, sizeof kBackdropScale);
    plane.mAngle = kBackdropAngle;
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const cDrawRect viewport{0, 0, kBackdropW, kBackdropH};
    nDraw::Texture* shown = render->mpPrimaryScene->getSet(23).mpColor[0];
    ASSERT_NE(shown, nullptr);
    const nDraw::RenderTargetView* view = shown->getRenderTargetView(0);
    const bool srgb = (view && view->isSRGB()) || shown->isSRGB();
    for (bool world : {false, true}) {
        const Body frame = [&](cDraw& d) {
            d.mpScene = render->mpPrimaryScene;
            d.setCamera(kBackdropView, projection, viewport, 1.0f);
            d.setViewport(viewport);
            if (world) d.state().mRender.mRenderFlags |= 0x100u;
            plane.draw(&d);
        };
        if (!world) learnMapped(frame);
        frameWith(frame);
        nDraw::Texture::LockInfo l = shown->lock(0, 0, nullptr);
        ASSERT_NE(l.pData, nullptr);
        const uint32_t* want = world ? (srgb ? kBackdropWorldSrgb : kBackdropWorld) : (srgb ? kBackdropLookSrgb : kBackdropLook);
        uint32_t off = 0;
        for (int32_t y = 0; y < kBackdropH; ++y)
            for (int32_t x = 0; x < kBackdropW; ++x) {
                const uint32_t got = static_cast<const uint32_t*>(l.pData)[size_t(y) * (l.RowPitch / 4) + size_t(x)];
                const uint32_t w = want[y * kBackdropW + x];
                bool near = true;
                for (int s = 0; s < 32; s += 8) {
                    const int dv = int(got >> s & 255) - int(w >> s & 255);
                    near = near && dv >= -2 && dv <= 2;
                }
                if (!near && ++off <= 4)
                    ADD_FAILURE() << (world ? "world rows" : "look-at rows") << " at " << x << "," << y << std::hex
                                  << ": got " << got << " want " << w;
            }
        shown->unlock(0);
        EXPECT_EQ(off, 0u) << (world ? "world rows" : "look-at rows");
    }
}

} // namespace
