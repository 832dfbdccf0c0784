// The planar reflection read by a still pool, on the rasteriser at 64 x 64:
// a card stands above the mirror plane (red left, green right on its face
// towards the camera, blue behind), drawn only into the reflection; the
// pool on the plane shows it where golden_mirror_pool.py, tracing each
// pixel's ray off the plane, puts it: upright below the plane's horizon,
// its front face, and the map's black around it.
#include "content/RtexWriter.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxStream.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/scene/sScene.h"
#include "engine/scenefx/uReflectionMap.h"
#include "engine/scenefx/uWater.h"
#include "sim/pool/MirrorModels.h"
#include "tests/engine/scene/FilterPictureFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace reflectionpool {
#include "mirror_pool_golden.inc"

constexpr uint32_t kBackground = 0xFF808080u;

struct ReflectionPool : FilterPicture {
    ReflectionPool() : FilterPicture(kPoolW, kPoolH, kBackground, Rects()) {}
    size saved{};
    std::unique_ptr<sScene> scenes;
    std::unique_ptr<sUnit> units;
    rRenderTargetTexture* map = nullptr;
    rModel* cardModel = nullptr;
    uModel card;
    uReflectionMap mirror;
    uWater pool;

    void onEnter() override {
        FilterPicture::onEnter();
        saved = render->mScreenSize;
        render->mScreenSize = {int32_t(kPoolW), int32_t(kPoolH)};
        if (!IScene()) scenes = std::make_unique<sScene>();
        units = std::make_unique<sUnit>(4, 4);
        content::RtexTarget t;
        t.kind = 1, t.format = 39, t.levels = 1, t.width = kPoolW, t.height = kPoolH;
        std::vector<uint8_t> f = content::writeRtex(t);
        KxMemoryStream s(f.data(), uint32_t(f.size()), KxMemoryStream::FLAG_READ);
        map = new rRenderTargetTexture;
        ASSERT_TRUE(map->load(&s));
        cardModel = simpool::cardModel(kPoolCardW, kPoolCardH, 0xFF0000u, 0x00FF00u, 0x0000FFu, 0x0000FFu);
        ASSERT_NE(cardModel, nullptr);
        card.setModel(cardModel);
        card.mPos = {kPoolCard[0], kPoolCard[1], kPoolCard[2], 0.0f};
        card.updateLocalMatrix();
        card.updateWorldMatrix();
        if (uModel::Joint* j = card.getJoint(0)) j->WorldMat = card.mWorldMatrix;
        card.setBeFlag(cUnit::BE_ACTIVE);
        card.mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
        card.setDrawView(1);
        ASSERT_TRUE(units->addUnit(0, &card, nullptr));
        card.mDrawMode = uBaseModel::PASS_REFLECT;   // in the reflection only
        mirror.mPos = {0.0f, 0.0f, 0.0f, 0.0f};
        mirror.mNormal = {0.0f, 1.0f, 0.0f, 0.0f};
        mirror.setReflectionMap(map);
        // A still pool on the plane that shows all of the reflection.
        pool.mWaveHeight = {0.0f, 0.0f, 0.0f, 0.0f};
        const float scale = 2.0f * kPoolHalf / 1000.0f;   // the grid is 1000 across
        pool.mScale = {scale, 1.0f, scale, 0.0f};
        pool.setMeshDivX(2);
        pool.setMeshDivZ(2);
        pool.mAboveFresnelBias = 1.0f;
        pool.mAboveFresnelFactor = 0.0f;
        map->addRef();
        pool.mpEnvMap = map;
        pool.start();
        pool.move();
    }
    void TearDown() override {
        if (units) units->removeUnit(&card);
        card.setModel(nullptr);
        if (cardModel) cardModel->release();
        mirror.setReflectionMap(nullptr);
        if (map) map->release();
        units.reset();
        scenes.reset();
        if (render) render->mScreenSize = saved;
        FilterPicture::TearDown();
    }
    void draws(cDraw* d) {
        matrix44 v, p;
        v.setLookAtRH({kPoolEye[0], kPoolEye[1], kPoolEye[2], 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
        p.setPerspectiveFovRH(0.5f, 100.0f, kPoolFov, float(kPoolW) / float(kPoolH));
        d->setCamera(&v.m[0][0], &p.m[0][0], full, 100.0f);
        d->setViewport(full);
        d->mS.mGroupMask = 1;
        mirror.draw(d);
        d->setPass(15, 2);   // after the picture's background
        pool.draw(d);
    }
};

// 0 background, 1 black, 2 red, 3 green, 4 anything else (the card's back).
uint32_t kindOf(uint32_t c) {
    const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
    if (std::abs(r - 0x80) < 12 && std::abs(g - 0x80) < 12 && std::abs(b - 0x80) < 12) return 0;
    if (r < 40 && g < 40 && b < 40) return 1;
    if (r > 200 && g < 60 && b < 60) return 2;
    if (g > 200 && r < 60 && b < 60) return 3;
    return 4;
}

TEST_F(ReflectionPool, TheCardShowsInThePoolWhereTheRayOffThePlaneMeetsIt) {
    const std::function<void(cDraw*)> filter = [&](cDraw* d) { draws(d); };
    drawnInSlot(filter, 15);
    EXPECT_EQ(mirror.mLastPass, 2u);
    nDraw::Texture::LockInfo l = shot->lock(0, 0, nullptr);
    ASSERT_NE(l.pData, nullptr);
    uint32_t wrong = 0, card = 0;
    for (uint32_t y = 0; y < kPoolH; ++y)
        for (uint32_t x = 0; x < kPoolW; ++x) {
            const uint32_t i = y * kPoolW + x;
            if (kPoolEdges[i]) continue;
            const uint32_t got = static_cast<const uint32_t*>(l.pData)[y * (l.RowPitch / 4) + x];
            const uint32_t k = kindOf(got);
            card += kPoolKinds[i] >= 2;
            if (k != kPoolKinds[i] && wrong++ < 8)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got << std::dec << ", kind " << k
                              << ", the script's " << int(kPoolKinds[i]);
        }
    shot->unlock(0);
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(card, 200u);   // the script's picture has the card in it
}

} // namespace reflectionpool
