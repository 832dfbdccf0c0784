// The test view in a view that shows a model: a checker grid drawn into a
// 320 x 180 view's main pass, with and without the test unit. The unit's
// composite writes the main pass's depth (the screen quad's, the nearest)
// and stencil before the pass's models sort, so what the pass draws after
// it with a depth test is hidden.
#include "engine/filter/uYUVTest.h"
#include "engine/filter/uFilter.h"

#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxMath.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/sScene.h"
#include "engine/scene/sShader2.h"
#include "platform/gfx/Trace.h"
#include "sim/common/DrawnScene.h"
#include "sim/pool/MirrorModels.h"
#include "tests/support/FsTestUtil.h"
#include "content/EffectStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace testviewpicture {

// Bright enough that their luma stands apart from the grey background's.
constexpr uint32_t kA = 0xE0A040u, kB = 0x40E0A0u;

struct TestViewPicture : ::testing::Test {
    bool wasRasterising = plat::gfx::isRasterising();
    std::unique_ptr<sRender> render;
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<sMain> main;
    std::unique_ptr<sScene> scene;
    std::unique_ptr<sUnit> units;
    rModel* model = nullptr;
    // Made after the renderer: its views take their targets from it.
    std::unique_ptr<uYUVTest> test;
    uModel grid;
    uint32_t width = 0, height = 0;
    static constexpr uint32_t kWidth = 320, kHeight = 180;
    nDraw::Scene* view = nullptr;

    fstest::TempDir folder;
    void SetUp() override {
        plat::gfx::setRasterising(true);
        {
            // A window of the default size (1280 x 720), not the full screen.
            fstest::ScopedCwd in(folder.path());
            std::ofstream("config.ini") << "[DISPLAY]\r\nFullScreen=OFF\r\n";
            render = sim::makeSceneRender();
        }
        shaders = sim::makeSystemShaders();
        main = std::make_unique<sMain>();
        scene = std::make_unique<sScene>();
        units = std::make_unique<sUnit>(2, 2);
        test = std::make_unique<uYUVTest>();
        ASSERT_NE(render->getDevice(), nullptr);
        // A view of the primary view's kind, small: the test view's own stays 640 x 360.
        view = new nDraw::Scene(kWidth, kHeight, render->mHDR, render->mAntiAlias, render->mSceneAttribute | 0x40, 0.0f,
                                0xFF404040u, render->mDeferredLightingLight, render->mDeferredLightingHDR);
        view->getTargetSize(&width, &height);
        ASSERT_EQ(width, kWidth);
        model = simpool::gridModel(8.0f, 8.0f, 4, 4, 0xFF000000u | kA, 0xFF000000u | kB);
        ASSERT_NE(model, nullptr);
        grid.setModel(model);
        grid.updateLocalMatrix();
        grid.updateWorldMatrix();
        if (uModel::Joint* j = grid.getJoint(0)) j->WorldMat = grid.mWorldMatrix;
        for (cUnit* u : {static_cast<cUnit*>(test.get()), static_cast<cUnit*>(&grid)}) {
            u->setBeFlag(cUnit::BE_ACTIVE);
            u->mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
            u->setDrawView(1);
            ASSERT_TRUE(units->addUnit(0, u, nullptr));
        }
        std::string why;
        ASSERT_TRUE(sim::learnPrograms(*shaders, 512, [&] { frame(true, true); }, &why)) << why;
    }
    void TearDown() override {
        if (units) {
            units->removeUnit(test.get());
            units->removeUnit(&grid);
        }
        grid.setModel(nullptr);
        if (model) model->release();
        if (depthProbe) depthProbe->release();
        if (readout) readout->release();
        if (picture) picture->release();
        if (view) view->release();
        units.reset();
        test.reset();
        scene.reset();
        main.reset();
        shaders.reset();
        render.reset();
        plat::gfx::setRasterising(wasRasterising);
    }
    nDraw::Texture* depthProbe = nullptr;   // the main pass's depth, copied at its end
    nDraw::Texture* readout = nullptr;      // that depth recombined by the composite's pass
    nDraw::Texture* picture = nullptr;      // the view's picture after the combine
    void frame(bool withTest, bool read = false) {
        cDrawRect screen;
        cDraw& d = sim::beginFrame(render.get(), &screen);
        d.pushState(false);
        matrix44 eye, proj;
        eye.setLookAtRH({0.0f, 0.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
        proj.setPerspectiveFovRH(0.5f, 100.0f, 0.9f, float(width) / float(height));
        d.setCamera(&eye.m[0][0], &proj.m[0][0], {0, 0, int32_t(width), int32_t(height)}, 100.0f);
        d.drawScene(view, 1, "View");
        test->setBits(cUnit::FLAG_DRAW, withTest);
        d.mGroupMask = 1;
        units->draw(&d);
        if (read) {
            const nDraw::Scene::TargetSet& set = view->getSet(11);
            if (!depthProbe) {
                depthProbe = nDraw::Texture::createEx(width, height, 1, 1, 15, nDraw::Buffer::USAGE_DEPTHSTENCIL,
                                                      nDraw::Texture::MISC_DEPTH_SAMPLED, nullptr, nullptr);
                for (nDraw::Texture** t : {&picture, &readout})
                    *t = nDraw::Texture::createEx(width, height, 1, 1, set.mpColor[0]->Format,
                                                  nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
            }
            // The main pass's depth at its end; the picture after the
            // combine (pass 21); then the depth recombined over the main
            // target.
            d.selectSceneTargets(11);
            d.setPass(11, 0x7FFFFFF);
            d.copyTargetToTextureFull(depthProbe, 12, 0);
            d.selectSceneTargets(21);
            d.setPass(22, 0);
            d.copyTargetToTextureFull(picture, 0, 0);
            d.setPass(22, 1);
            d.pushState(false);
            d.setTechnique(shobj::kSystemTechnique, 7);
            for (uint32_t slot : {741u, 743u, 746u, 745u}) bindTexture(&d, slot, depthProbe);
            uFilter::screenStates(&d, shobj::kBlendOpaque);
            const rect R{0, 0, int32_t(width), int32_t(height)};
            uFilter::drawScreenQuad(&d, R, R, size{int32_t(width), int32_t(height)});
            d.popState(false);
            d.setPass(22, 2);
            d.copyTargetToTextureFull(readout, 0, 0);
        }
        d.endTag();
        d.popState(false);
        sim::endFrame(render.get());
    }
    // The view's picture, 0xRRGGBB a pixel.
    std::vector<uint32_t> mainPass() const {
        nDraw::Texture* t = picture;
        std::vector<uint32_t> p(size_t(width) * height, 0);
        if (!t) return p;
        nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
        if (!l.pData) return p;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                p[size_t(y) * width + x] = static_cast<const uint32_t*>(l.pData)[y * (l.RowPitch / 4) + x] & 0xFFFFFF;
        t->unlock(0);
        return p;
    }
    void save(const std::vector<uint32_t>& p, const char* name) const {
        const char* folder = std::getenv("QD7_EFFECT_PNG");
        if (!folder || !*folder) return;
        std::vector<uint32_t> argb(p);
        for (uint32_t& c : argb) c |= 0xFF000000u;
        EXPECT_TRUE(content::writeArgbPng(std::string(folder) + "/" + name, argb, width, height));
    }
};

struct Square {
    uint32_t colour, bytes;
};
constexpr Square kSquares[] = {
#include "tests/engine/scenefx/test_view_picture_golden.inc"
};

// The main pass's depth at its end, read back through the composite's own
// pass (its alpha is the depth): the grid's where it drew, 1 around it, and
// 0 everywhere once the composite ran first. The grid, depth-tested against
// that 0, draws nothing: the view's picture there is the small view's chroma
// (the grid, drawn again there) under the view's own luma, the background's.
TEST_F(TestViewPicture, TheCompositesDepthHidesWhatTheMainPassDrawsAfterIt) {
    auto depthAt = [&](uint32_t x, uint32_t y) {
        nDraw::Texture::LockInfo l = readout->lock(0, 0, nullptr);
        if (!l.pData) return -1.0;
        const uint32_t w = static_cast<const uint32_t*>(l.pData)[y * (l.RowPitch / 4) + x];
        readout->unlock(0);
        return double(w >> 24) / 255.0;
    };
    const uint32_t cx = width / 2, cy = height / 2, ex = 2, ey = 2;   // in the grid; outside it
    frame(false, true);
    const std::vector<uint32_t> plain = mainPass();
    const double gridDepth = depthAt(cx, cy), clearDepth = depthAt(ex, ey);
    frame(true, true);
    const std::vector<uint32_t> tested = mainPass();
    save(plain, "test-view-without.png");
    save(tested, "test-view-with.png");
    EXPECT_GT(gridDepth, 0.5);
    EXPECT_LT(gridDepth, 0.99);
    EXPECT_NEAR(clearDepth, 1.0, 1.0 / 255.0);
    EXPECT_NEAR(depthAt(cx, cy), 0.0, 1.0 / 255.0) << "the composite's depth at the grid";
    EXPECT_NEAR(depthAt(ex, ey), 0.0, 1.0 / 255.0) << "the composite's depth around it";
    auto gridPixels = [](const std::vector<uint32_t>& p) {
        uint32_t n = 0;
        for (uint32_t c : p) n += c == kA || c == kB;
        return n;
    };
    EXPECT_GT(gridPixels(plain), plain.size() / 8);
    EXPECT_EQ(gridPixels(tested), 0u);
    // Inside each square (two pixels from any other colour): the
    // combine's bytes for the background's luma and the square's chroma.
    uint32_t checked[2] = {};
    for (uint32_t y = 2; y + 2 < height; ++y)
        for (uint32_t x = 2; x + 2 < width; ++x) {
            const uint32_t c = plain[size_t(y) * width + x];
            bool inside = c == kA || c == kB;
            for (int dy = -2; inside && dy <= 2; ++dy)
                for (int dx = -2; inside && dx <= 2; ++dx) inside = plain[size_t(y + dy) * width + x + dx] == c;
            if (!inside) continue;
            const Square& q = kSquares[c == kA ? 0 : 1];
            const uint32_t want = q.bytes, got = tested[size_t(y) * width + x];
            ++checked[c == kA ? 0 : 1];
            bool close = true;
            for (int sh = 0; sh < 24; sh += 8)
                close = close && std::abs(int(got >> sh & 255) - int(want >> sh & 255)) <= 2;
            if (!close) {
                ADD_FAILURE() << x << "," << y << std::hex << " got " << got << " want " << want;
                return;
            }
        }
    EXPECT_GT(checked[0], 1000u);
    EXPECT_GT(checked[1], 1000u);
}

} // namespace testviewpicture
