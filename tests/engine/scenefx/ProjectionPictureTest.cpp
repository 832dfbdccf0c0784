// The projection texture drawn by the device through the mapped programs:
// a ground seen by a perspective camera (its depth in the view's readable
// depth), a projector casting an 8 x 8 texture onto it, blended over the
// background, against golden_projection_picture.py within 2/255. The box
// path (camera outside the volume) and the full-screen path (inside) give
// the same picture the script paints for each pixel.
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scenefx/uProjectionTexture.h"
#include "tests/engine/scene/FilterPictureFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace projectionpicture {
#include "projection_picture.inc"

struct ProjectionPicture : FilterPicture {
    ProjectionPicture() : FilterPicture(kPicW, kPicH, 0xFF000000u, Rects(kPicRects, 2)) {}
    size saved{};
    nDraw::Texture* depth = nullptr;
    rTexture* image = nullptr;
    void onEnter() override {
        FilterPicture::onEnter();
        saved = render->mScreenSize;
        render->mScreenSize = {int32_t(kPicW), int32_t(kPicH)};
        // The readable depth as the view keeps it: a colour texture holding the packed depth.
        depth = nDraw::Texture::createEx(kPicW, kPicH, 1, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
        ASSERT_NE(depth, nullptr);
        scene->mpDepthStencilCopy = depth;   // the scene releases it
        image = new rTexture;
        image->mpTexture = nDraw::Texture::createEx(8, 8, 1, 1, 39, 0, 0, nullptr, nullptr);
        ASSERT_NE(image->mpTexture, nullptr);
        nDraw::Texture::LockInfo l = image->mpTexture->lock(0, 0, nullptr);
        ASSERT_NE(l.pData, nullptr);
        for (uint32_t y = 0; y < 8; ++y)
            std::memcpy(static_cast<uint8_t*>(l.pData) + y * l.RowPitch, kPicTexels + 8 * y, 32);
        image->mpTexture->unlock(0);
    }
    void TearDown() override {
        if (image) image->release();
        render->mScreenSize = saved;
        FilterPicture::TearDown();
    }
    // The ground's depth into the readable depth, then the scene camera.
    void fillInputs(cDraw* d) {
        // In an earlier pass than the projection's, so it finds the depth filled.
        d->selectSceneTargets(10);
        d->mSortPass &= 0x1Fu;
        d->pushState(false);
        d->setRenderTargets(depth->getRenderTargetView(0), nullptr, 0, 0, 0);
        for (int32_t y = 0; y < int32_t(kPicH); ++y)
            for (int32_t x = 0; x < int32_t(kPicW); ++x)
                fill(*d, {x, y, x + 1, y + 1}, 0xFF000000u | kPicDepth[y * kPicW + x]);
        d->popState(false);
        matrix44 v, p;
        v.setLookAtRH({kPicEye[0], kPicEye[1], kPicEye[2], 0.0f}, {kPicAt[0], kPicAt[1], kPicAt[2], 0.0f},
                      {kPicUp[0], kPicUp[1], kPicUp[2], 0.0f});
        p.setPerspectiveFovRH(kPicNear, kPicFar, kPicFov, float(kPicW) / float(kPicH));
        d->setCamera(&v.m[0][0], &p.m[0][0], full, 100.0f);
        d->setViewport(full);
    }
    static void setUp(uProjectionTexture& u, const PicCase& c) {
        u.setProjectionMode(c.mode);
        u.setCameraPos({c.pos[0], c.pos[1], c.pos[2], 0.0f});
        u.setCameraDir({c.dir[0], c.dir[1], c.dir[2], 0.0f});
        u.setUpVector({c.up[0], c.up[1], c.up[2], 0.0f});
        u.setWidth(c.width), u.setHeight(c.height), u.setFov(c.fov), u.setAspectRatio(c.aspect);
        u.setNear(c.nearZ), u.setFar(c.farZ), u.setFadeInEnd(c.fadeIn), u.setFadeOutStart(c.fadeOut);
        u.setColor(c.colour);
        u.setUVWrap(c.wrap);
        u.mUVOffset[0] = c.offset[0], u.mUVOffset[1] = c.offset[1];
        u.setBlendMode(c.blend);
    }
    // The frame; its programs learnt first where missing.
    void drawFrame(const std::function<void(cDraw*)>& filter) {
        shaders->recordMisses(misses.data(), uint32_t(misses.size()));
        const uint64_t skipped = plat::gfx::skippedDraws();
        frameWith([&](cDraw& d) { body(d, filter, 5); });
        const uint32_t missed = shaders->getMissCount();
        shaders->recordMisses(nullptr, 0);
        if (missed) drawn(filter, 5);
        else EXPECT_EQ(plat::gfx::skippedDraws(), skipped);
    }
    // Pixels off the script's picture by more than 2, the marked ones aside.
    uint32_t offPixels(const PicCase& c, uint32_t* lit) {
        nDraw::Texture::LockInfo l = shot->lock(0, 0, nullptr);
        if (!l.pData) {
            ADD_FAILURE() << "no pixels";
            return kPicW * kPicH;
        }
        uint32_t wrong = 0;
        *lit = 0;
        for (uint32_t y = 0; y < kPicH; ++y)
            for (uint32_t x = 0; x < kPicW; ++x) {
                const uint32_t i = y * kPicW + x;
                if (c.edge[i]) continue;
                const uint32_t g = static_cast<const uint32_t*>(l.pData)[y * (l.RowPitch / 4) + x];
                const uint32_t e = c.pixels[i];
                bool off = false;
                for (int s = 0; s < 32; s += 8) off |= std::abs(int(g >> s & 0xFF) - int(e >> s & 0xFF)) > 2;
                const uint32_t bg = kPicRects[x < 32 ? 0 : 1][4];
                *lit += e != bg;
                if (off && wrong++ < 6) ADD_FAILURE() << c.name << " pixel " << x << "," << y << std::hex << " is " << g << ", golden " << e;
            }
        shot->unlock(0);
        return wrong;
    }
};

TEST_F(ProjectionPicture, TheTextureLandsOnTheGroundAsTheScriptPaintsIt) {
    for (const PicCase& c : kPicCases) {
        SCOPED_TRACE(c.name);
        uProjectionTexture u;
        setUp(u, c);
        u.setTexture(image);
        const std::function<void(cDraw*)> filter = [&](cDraw* d) {
            fillInputs(d);
            u.draw(d);
        };
        drawFrame(filter);
        EXPECT_EQ(u.mLastPath.load(), c.path);
        uint32_t lit = 0;
        EXPECT_EQ(offPixels(c, &lit), 0u);
        EXPECT_GT(lit, 100u);   // the picture has the projection in it
    }
}

// Without a texture the view is left as the background.
TEST_F(ProjectionPicture, NoTextureLeavesTheViewAsItWas) {
    uProjectionTexture u;
    setUp(u, kPicCases[0]);
    const std::function<void(cDraw*)> filter = [&](cDraw* d) {
        fillInputs(d);
        u.draw(d);
    };
    drawFrame(filter);
    EXPECT_EQ(u.mLastPath.load(), 0u);
    std::vector<uint32_t> bg(kPicW * kPicH);
    for (uint32_t i = 0; i < bg.size(); ++i) bg[i] = kPicRects[i % kPicW < 32 ? 0 : 1][4];
    EXPECT_EQ(shotMismatches(bg.data()), 0u);
}

// The system technique's pass 18 over the same view: the readable depth
// under each pixel goes into alpha (the ground's packed depth, the sky's
// 1), the background's colour stays.
TEST_F(ProjectionPicture, TheDepthToAlphaPassWritesTheDepthIntoAlpha) {
    const std::function<void(cDraw*)> filter = [&](cDraw* d) {
        fillInputs(d);
        d->selectSceneTargets(21);
        d->setPass(d->getPass(), 1);
        d->setTechnique(shobj::kSystemTechnique, 18);
        bindTexture(d, 743, depth);
        d->setStreamFormat(0, shobj::kScreenQuadFormat);
        d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
        d->beginDraw();
        if (auto* v = static_cast<float*>(d->addPrimitive(4, 16))) {
            const float q[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
            std::memcpy(v, q, sizeof q);
        }
        d->endDraw();
    };
    drawFrame(filter);
    std::vector<uint32_t> want(kPicW * kPicH);
    for (uint32_t i = 0; i < want.size(); ++i) {
        const uint32_t a = uint32_t(double(kPicDepth[i]) / 0xFFFFFF * 255.0 + 0.5);
        want[i] = a << 24 | (kPicRects[i % kPicW < 32 ? 0 : 1][4] & 0xFFFFFF);
    }
    EXPECT_EQ(shotMismatches(want.data()), 0u);
}

} // namespace projectionpicture
