// The screen-filter scene's filters, each drawn alone over a 160 x 90 view
// (a block nearer than the far ground, its identifiers and depth) through
// the device and the mapped programs: the outline inks the block's rim and
// nothing else, the edge smoothing changes pixels only along the block's
// edges, the volume noise adds a bluish tint over the whole picture, and
// the television changes it all, a shock moving it further.
#include "content/ScreenFilterContent.h"
#include "content/ScreenFxScene.h"
#include "content/WaterContent.h"
#include "engine/core/KxStream.h"
#include "engine/filter/uEdgeAntiAliasingFilter.h"
#include "engine/filter/uOutlineFilter.h"
#include "engine/filter/uTVNoiseFilter.h"
#include "engine/filter/uVolumeNoiseFilter.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "tests/engine/scene/FilterPictureFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr uint32_t kSW = 160, kSH = 90;
constexpr int32_t kBx0 = 50, kBy0 = 25, kBx1 = 110, kBy1 = 65;
constexpr uint32_t kSRects[1][5] = {{kBx0, kBy0, kBx1, kBy1, 0xFFE0C080u}};

rTexture* screenFxTexture(std::vector<uint8_t> bytes) {
    auto* r = new rTexture;
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    EXPECT_TRUE(r->load(&s));
    return r;
}

struct ScreenFxView : FilterPicture {
    ScreenFxView() : FilterPicture(kSW, kSH, 0xFF304050u, Rects(kSRects, 1)) {}
    size saved{}, savedBack{};
    nDraw::Texture *depth = nullptr, *ids = nullptr;
    std::vector<uint32_t> plain, got;
    void onEnter() override {
        FilterPicture::onEnter();
        saved = render->mScreenSize;
        savedBack = render->mBackBufferSize;
        render->mScreenSize = render->mBackBufferSize = {int32_t(kSW), int32_t(kSH)};
        depth = nDraw::Texture::createEx(kSW, kSH, 1, 1, 39, 2, 0, nullptr, nullptr);
        ids = nDraw::Texture::createEx(kSW, kSH, 1, 1, 39, 2, 0, nullptr, nullptr);
        ASSERT_NE(depth, nullptr);
        ASSERT_NE(ids, nullptr);
        scene->mpDepthStencilCopy = depth;   // the scene releases both
        scene->mpStencil = ids;
        plain.assign(kSW * kSH, mBackground);
        for (int32_t y = kBy0; y < kBy1; ++y)
            for (int32_t x = kBx0; x < kBx1; ++x) plain[y * kSW + x] = kSRects[0][4];
    }
    void TearDown() override {
        render->mScreenSize = saved;
        render->mBackBufferSize = savedBack;
        FilterPicture::TearDown();
    }
    void inputs(cDraw* d) {
        const cDrawRect block{kBx0, kBy0, kBx1, kBy1};
        d->pushState(false);
        d->setPass(0, 0);   // before the outline's detection in pass 1
        d->setRenderTargets(depth->getRenderTargetView(0), nullptr, 0, 0, 0);
        fill(*d, full, 0xFFFFFFFFu);
        fill(*d, block, 0xFF000000u | 80u * 65793u);
        d->setRenderTargets(ids->getRenderTargetView(0), nullptr, 0, 0, 0);
        fill(*d, full, 0xFF000000u);
        d->popState(false);
        d->setViewport(full);
    }
    // In the filter's pass, or the set it composites into.
    void drawOne(cUnit& f, uint32_t slot = 0) {
        drawnInSlot([&](cDraw* d) {
            inputs(d);
            f.draw(d);
        }, slot ? slot : uFilter::passSlot(static_cast<uFilter&>(f).mPass));
        nDraw::Texture::LockInfo l = shot->lock(0, 0, nullptr);
        ASSERT_NE(l.pData, nullptr);
        got.resize(kSW * kSH);
        for (uint32_t y = 0; y < kSH; ++y)
            for (uint32_t x = 0; x < kSW; ++x) got[y * kSW + x] = static_cast<const uint32_t*>(l.pData)[y * (l.RowPitch / 4) + x];
        shot->unlock(0);
    }
    // Changed pixels near the block's edges (within `reach`) and elsewhere.
    void changes(int32_t reach, uint32_t* nearEdge, uint32_t* away) const {
        *nearEdge = *away = 0;
        for (int32_t y = 0; y < int32_t(kSH); ++y)
            for (int32_t x = 0; x < int32_t(kSW); ++x) {
                if (got[y * kSW + x] == plain[y * kSW + x]) continue;
                const bool inX = x >= kBx0 - reach && x < kBx1 + reach, inY = y >= kBy0 - reach && y < kBy1 + reach;
                const bool deep = x >= kBx0 + reach && x < kBx1 - reach && y >= kBy0 + reach && y < kBy1 - reach;
                ++*(inX && inY && !deep ? nearEdge : away);
            }
    }
};

template <class T>
std::unique_ptr<T> screenFxFilter() {
    std::unique_ptr<T> found;
    for (cUnit* u : content::makeScreenFxSceneFilters()) {
        if (auto* t = dynamic_cast<T*>(u); t && !found) found.reset(t);
        else delete u;
    }
    return found;
}

TEST_F(ScreenFxView, TheOutlineInksTheBlocksRimAndNothingElse) {
    std::unique_ptr<uOutlineFilter> f = screenFxFilter<uOutlineFilter>();
    ASSERT_NE(f, nullptr);
    f->setOutlineType(0);
    f->setOutlineType(3);   // the targets at this view's size
    f->mPriority = 2;       // above the picture drawn in its composite's set
    drawOne(*f, 21);
    uint32_t nearEdge = 0, away = 0;
    changes(2, &nearEdge, &away);
    EXPECT_EQ(away, 0u);
    EXPECT_GE(nearEdge, 2u * (60 + 40) * 2);   // the rim widened by a texel, all round
    EXPECT_EQ(got[kBy0 * kSW + 80] & 0xFFFFFFu, 0x0D0A1Au);   // the ink, opaque
}

TEST_F(ScreenFxView, TheEdgeSmoothingChangesOnlyTheEdges) {
    std::unique_ptr<uEdgeAntiAliasingFilter> f = screenFxFilter<uEdgeAntiAliasingFilter>();
    ASSERT_NE(f, nullptr);
    f->mEnableTransparent = false;
    drawnInSlot([&](cDraw* d) {
        inputs(d);
        f->draw(d);
    }, uEdgeAntiAliasingFilter::kOpaquePass);
    nDraw::Texture::LockInfo l = shot->lock(0, 0, nullptr);
    ASSERT_NE(l.pData, nullptr);
    got.resize(kSW * kSH);
    for (uint32_t y = 0; y < kSH; ++y)
        for (uint32_t x = 0; x < kSW; ++x) got[y * kSW + x] = static_cast<const uint32_t*>(l.pData)[y * (l.RowPitch / 4) + x];
    shot->unlock(0);
    uint32_t nearEdge = 0, away = 0;
    changes(1, &nearEdge, &away);
    EXPECT_EQ(away, 0u);
    EXPECT_GT(nearEdge, 200u);
}

TEST_F(ScreenFxView, TheVolumeNoiseAddsABluishTintEverywhere) {
    std::unique_ptr<uVolumeNoiseFilter> f = screenFxFilter<uVolumeNoiseFilter>();
    ASSERT_NE(f, nullptr);
    rTexture* noise = screenFxTexture(content::volumeNoiseTexture(16));
    f->setNoiseTexture(noise);
    noise->release();
    drawOne(*f);
    // Added (the scene's blend type 2), never taken away; bluer than red.
    uint32_t changed = 0, darker = 0;
    int64_t red = 0, blue = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        changed += got[i] != plain[i];
        for (int s = 0; s < 24; s += 8) darker += int(got[i] >> s & 255) < int(plain[i] >> s & 255) - 1;
        red += int(got[i] >> 16 & 255) - int(plain[i] >> 16 & 255);
        blue += int(got[i] & 255) - int(plain[i] & 255);
    }
    EXPECT_GT(changed, kSW * kSH / 2);
    EXPECT_EQ(darker, 0u);
    EXPECT_GT(blue, red);
}

TEST_F(ScreenFxView, TheTelevisionChangesThePictureAndAShockMovesIt) {
    std::unique_ptr<uTVNoiseFilter> f = screenFxFilter<uTVNoiseFilter>();
    ASSERT_NE(f, nullptr);
    EXPECT_GT(f->mShockNoiseFreq, 0.0f);
    rTexture* noise = screenFxTexture(content::tvNoiseTexture(64));
    rTexture* mask = screenFxTexture(content::tvMaskTexture());
    f->setNoiseTexture(noise);
    f->setMaskTexture(mask);
    noise->release();
    mask->release();
    f->move();
    drawOne(*f);
    uint32_t changed = 0;
    for (size_t i = 0; i < got.size(); ++i) changed += got[i] != plain[i];
    EXPECT_GT(changed, kSW * kSH / 2);
    const std::vector<uint32_t> calm = got;
    // A shock: the sync moved across by the amplitude's share.
    f->mHSyncOffset = 0.06f, f->mShockRandom = 0.25f;
    drawOne(*f);
    uint32_t moved = 0;
    for (size_t i = 0; i < got.size(); ++i) moved += (got[i] & 0xF0F0F0u) != (calm[i] & 0xF0F0F0u);
    EXPECT_GT(moved, 100u);
}

} // namespace
