// A filter over a small scene view: a picture of coloured rectangles drawn
// in the filter's pass, the filter drawn after it, and what the pass leaves
// copied out at its end, all through the device and the mapped programs.
#pragma once

#include "engine/filter/uFilter.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/nDrawScene.h"
#include "tests/engine/gui/GuiDrawFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <span>

struct FilterPicture : GuiDrawFixture {
    using Rects = std::span<const uint32_t[5]>;
    const uint32_t mW, mH, mBackground;
    const Rects mRects;
    const cDrawRect full;
    nDraw::Scene* scene = nullptr;
    nDraw::Texture* shot = nullptr;   // the filter pass's target after the filter

    FilterPicture(uint32_t w, uint32_t h, uint32_t background, Rects rects)
        : mW(w), mH(h), mBackground(background), mRects(rects), full{0, 0, int32_t(w), int32_t(h)} {}

    void onEnter() override {
        plat::gfx::setRasterising(true);
        GuiDrawFixture::onEnter();
        scene = new nDraw::Scene(mW, mH, 0, 0, 0, 0.0f, mBackground);
        shot = nDraw::Texture::createEx(mW, mH, 1, 1, 39, 2, 0, nullptr, nullptr);
        ASSERT_NE(shot, nullptr);
    }
    void TearDown() override {
        if (shot) shot->release();
        if (scene) scene->release();
        GuiDrawFixture::TearDown();
        plat::gfx::setRasterising(false);
    }
    static void fill(cDraw& d, const cDrawRect& r, uint32_t argb) {
        d.setViewport(r);
        const float c[4] = {float(argb >> 16 & 255) / 255.0f, float(argb >> 8 & 255) / 255.0f,
                            float(argb & 255) / 255.0f, float(argb >> 24) / 255.0f};
        d.clear(0x0F, c, 1.0f, 0);
    }
    void body(cDraw& d, const std::function<void(cDraw*)>& filter, uint16_t pass) {
        bodyInSlot(d, filter, uFilter::passSlot(pass));
    }
    // The same in a target set a filter picks itself.
    void bodyInSlot(cDraw& d, const std::function<void(cDraw*)>& filter, uint32_t slot) {
        d.setRenderTargets(scene->getTargetTexture(11, 0), scene->getSet(11).mpDepth->getDepthStencilView(0), 0, 0, 0);
        d.setViewport(full);
        d.setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(d.entry(shobj::kDepthNone).mpValue), 0);
        d.drawScene(scene, 0x1000, "Scene");
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        d.setCamera(identity, identity, full, 1.0f);
        // The picture, drawn in the filter's pass before it.
        d.setPass(0);
        d.selectSceneTargets(slot);
        d.setPass(slot, 1);
        fill(d, full, mBackground);
        for (const auto& r : mRects) fill(d, {int32_t(r[0]), int32_t(r[1]), int32_t(r[2]), int32_t(r[3])}, r[4]);
        d.setViewport(full);
        filter(&d);
        // What the pass leaves, copied at its end.
        d.setPass(0);
        d.selectSceneTargets(slot);
        d.setPass(slot, 0x7FFFFFF);
        const int32_t at[2] = {0, 0};
        d.copyTargetToTexture(full, at, shot, 0, 0);
        d.endTag();
    }
    // The pixels of t that differ from want by more than within in a channel.
    static uint32_t mismatches(nDraw::Texture* t, const uint32_t* want, uint32_t w, uint32_t h, int within = 1) {
        nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
        if (!l.pData) {
            ADD_FAILURE() << "no pixels";
            return w * h;
        }
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t g = static_cast<const uint32_t*>(l.pData)[y * (l.RowPitch / 4) + x];
                const uint32_t e = want[y * w + x];
                bool off = false;
                for (int s = 0; s < 32; s += 8) off |= std::abs(int(g >> s & 0xFF) - int(e >> s & 0xFF)) > within;
                if (off && wrong++ < 6)
                    ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " is " << g << ", golden " << e;
            }
        t->unlock(0);
        return wrong;
    }
    uint32_t shotMismatches(const uint32_t* want) { return mismatches(shot, want, mW, mH); }
    // The filter's frame through the mapped programs, none skipped.
    void drawn(const std::function<void(cDraw*)>& filter, uint16_t pass) {
        drawnInSlot(filter, uFilter::passSlot(pass));
    }
    void drawnInSlot(const std::function<void(cDraw*)>& filter, uint32_t slot) {
        const Body frame = [&](cDraw& d) { bodyInSlot(d, filter, slot); };
        learnMapped(frame);
        const uint64_t skipped = plat::gfx::skippedDraws();
        frameWith(frame);
        EXPECT_EQ(plat::gfx::skippedDraws(), skipped);
    }
};
