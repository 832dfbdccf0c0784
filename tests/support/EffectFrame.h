// Effects turned into pixels. The rig: the recording device with the
// rasteriser on, a 320 x 240 colour and depth target (or the fixture's
// size), a camera unit (a free camera, no pad) on viewport 0 of the camera
// system, a unit manager whose frames move what the test adds to it and
// draw it through the primitive system (its section flushed into the
// frame), and the effect system. The
// programs come from the sample pack's mapping table: the first frame asks,
// every request must map, and the frames after draw.
//
//   struct MyTest : efxframe::EffectFrame {};
//   TEST_F(MyTest, ...) {
//       auto* e = new uSimpleEffect;  ...  addEffect(e);
//       const efxframe::Picture p = frame();   // one unit-manager frame, drawn
//       EXPECT_GT(p.meanBrightness(at(vertex, 4)), 10.0);
//   }
//
// With QD7_EFFECT_PNG naming a folder, every frame is written there as a PNG.
// Pixels read back as 0xAARRGGBB; brightness is the mean of red, green and
// blue (0-255). Regions are pixel rectangles [left, right) x [top, bottom).
#pragma once
#include "content/EffectResourceWriters.h"
#include "content/EffectStage.h"
#include "content/TexWriter.h"
#include "engine/app/sUnit.h"
#include "engine/app/uFreeCamera.h"
#include "engine/core/KxStream.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/resource/rVertices.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/sPrimitive.h"
#include "tests/engine/gui/GuiDrawFixture.h"
#include "platform/gfx/Snapshots.h"
#include "tests/support/BackBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace efxframe {

constexpr uint32_t kWidth = 320, kHeight = 240;
// The move lines: the camera first, the effects after it.
constexpr uint32_t kCameraLine = content::EffectStage::kCameraLine, kEffectLine = content::EffectStage::kEffectLine;

struct Region {
    int32_t left, top, right, bottom;
    bool contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct Picture : BackBufferPixels {
    static uint32_t brightnessOf(uint32_t argb) {
        return (((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF)) / 3;
    }
    uint32_t brightness(uint32_t x, uint32_t y) const { return brightnessOf(at(x, y)); }
    // Mean brightness over the region (clipped to the picture); 0 when empty.
    double meanBrightness(const Region& r) const {
        double sum = 0;
        uint64_t n = 0;
        forEach(r, [&](uint32_t x, uint32_t y) { sum += brightness(x, y), ++n; });
        return n ? sum / double(n) : 0.0;
    }
    // Pixels inside the region brighter than `above`.
    uint32_t litInside(const Region& r, uint32_t above) const {
        uint32_t n = 0;
        forEach(r, [&](uint32_t x, uint32_t y) { n += brightness(x, y) > above; });
        return n;
    }
    // Pixels outside every region brighter than `above`.
    uint32_t litOutside(const std::vector<Region>& regions, uint32_t above) const {
        uint32_t n = 0;
        forEach({0, 0, int32_t(width), int32_t(height)}, [&](uint32_t x, uint32_t y) {
            for (const Region& r : regions)
                if (r.contains(int32_t(x), int32_t(y))) return;
            n += brightness(x, y) > above;
        });
        return n;
    }
    // The centre of the pixels brighter than `above`; false when none is.
    bool litCentre(uint32_t above, float* x, float* y) const {
        double sx = 0, sy = 0;
        uint64_t n = 0;
        forEach({0, 0, int32_t(width), int32_t(height)}, [&](uint32_t px, uint32_t py) {
            if (brightness(px, py) > above) sx += px, sy += py, ++n;
        });
        if (!n) return false;
        *x = float(sx / double(n)), *y = float(sy / double(n));
        return true;
    }
    // The picture as a PNG file; false when it cannot be written.
    bool writePng(const std::string& path) const { return content::writeArgbPng(path, pixels, width, height); }
    template <class F>
    void forEach(const Region& r, F&& f) const {
        const int32_t x0 = std::max(r.left, 0), y0 = std::max(r.top, 0);
        const int32_t x1 = std::min(r.right, int32_t(width)), y1 = std::min(r.bottom, int32_t(height));
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) f(uint32_t(x), uint32_t(y));
    }
};

struct EffectFrame : GuiDrawFixture {
    // The target's size; a fixture may set another in its constructor.
    uint32_t width = kWidth, height = kHeight;
    std::unique_ptr<content::EffectStage> stage;
    std::unique_ptr<sEffect> effects;
    uint32_t frames = 0;   // drawn so far
    std::vector<cResource*> resources;   // the rig's, released after the units

    void onEnter() override {
        plat::gfx::setRasterising(true);
        GuiDrawFixture::onEnter();
        effects = std::make_unique<sEffect>();
        effects->mEffectFpsEnable = true;
        effects->mEffectFps = 60.0f;
        // 100 units in front of the origin, looking at it, 60 degrees high.
        stage = std::make_unique<content::EffectStage>(*render, *shaders, width, height);
        ASSERT_TRUE(stage->open(60.0f, 100.0f));
    }
    void TearDown() override {
        stage.reset();
        for (cResource* r : resources) r->release();
        resources.clear();
        effects.reset();
        GuiDrawFixture::TearDown();
        plat::gfx::setRasterising(false);
    }
    // The draw context's group mask: the units of these passes draw. Bit 1
    // would also turn the primitive blend modes to their second set.
    void setGroupMask(uint32_t mask) { stage->groupMask = mask; }

    // A resource loaded from its file bytes through its own loader; the rig keeps it.
    template <class T>
    T* load(std::vector<uint8_t> bytes) {
        KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
        auto* r = new T;
        if (!r->load(&s)) {
            r->release();
            ADD_FAILURE() << "a resource did not load";
            return nullptr;
        }
        resources.push_back(r);
        return r;
    }
    // An effect list with resource set `set` holding the texture and the
    // animation (no resource manager resolves the paths the list names).
    rEffectList* effectList(const std::vector<uint8_t>& list, rTexture* texture, rEffectAnim* anim,
                            uint32_t set = 0) {
        auto* l = load<rEffectList>(list);
        rEffectList::cResourceSet* r = l ? l->getResourceSet(set) : nullptr;
        if (!r) return l;
        if (texture) texture->addRef();
        if (r->mpTexture[0]) r->mpTexture[0]->release();
        r->mpTexture[0] = texture;
        if (anim) anim->addRef();
        if (r->mpAnim) r->mpAnim->release();
        r->mpAnim = anim;
        return l;
    }
    // A vertex set of these points.
    rVertices* vertexSet(const std::vector<vector3>& points) {
        content::VtsWriter w;
        for (const vector3& p : points) w.addVertex(p.x, p.y, p.z);
        return load<rVertices>(w.build());
    }
    // The unit manager takes the unit.
    bool addEffect(cUnit* effect) { return stage->units->addUnit(kEffectLine, effect, nullptr); }

    // One frame stepped and drawn; the first learns the programs it asks for.
    Picture frame() {
        stage->step();
        std::string error;
        EXPECT_TRUE(stage->learnPrograms(&error)) << error;
        const uint64_t skipped = plat::gfx::skippedDraws();
        Picture p;
        EXPECT_TRUE(stage->draw(&p.pixels, &error)) << error;
        EXPECT_EQ(plat::gfx::skippedDraws(), skipped) << "draws without a program";
        p.width = width, p.height = height;
        if (p.pixels.size() != size_t(width) * height) p.pixels.assign(size_t(width) * height, 0);
        // QD7_EFFECT_PNG names a folder: each frame goes there as <test>-<n>.png.
        if (const char* folder = std::getenv("QD7_EFFECT_PNG"); folder && *folder) {
            const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
            const std::string name = std::string(folder) + "/" + (t ? t->test_suite_name() + std::string(".") + t->name() : "frame") +
                                     "-" + std::to_string(frames) + ".png";
            EXPECT_TRUE(p.writePng(name)) << name;
        }
        ++frames;
        return p;
    }
    // A world point's pixel through viewport 0; false behind the camera.
    bool project(const vector3& p, float* x, float* y) const {
        const sCamera::Viewport& v = stage->cameras->getViewport(0);
        const matrix44 m = v.mView * v.mProjection;
        float c[4];
        for (int j = 0; j < 4; ++j) c[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
        if (!(c[3] > 0.0f)) return false;
        *x = (c[0] / c[3] + 1.0f) * 0.5f * float(width);
        *y = (1.0f - c[1] / c[3]) * 0.5f * float(height);
        return true;
    }
    // The square of pixels within `half` of a world point's pixel.
    Region around(const vector3& p, int32_t half) const {
        float x = -1e6f, y = -1e6f;
        project(p, &x, &y);
        const int32_t cx = int32_t(std::floor(x)), cy = int32_t(std::floor(y));
        return {cx - half, cy - half, cx + half + 1, cy + half + 1};
    }
};

} // namespace efxframe
