// The mirror on the rasteriser, 64 x 64: a card before the mirror (red
// where x < 0, green where x > 0) and an ordinary blue card beside it. The mirror's picture is what a camera at the
// reflected eye sees of the mirror-marked card, left and right swapped;
// the ordinary card is not in it. The "rtex" file the mirror draws into
// loads through the render-target texture's loader.
#include "content/RtexWriter.h"
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxStream.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/scene/sScene.h"
#include "engine/scene/sShader2.h"
#include "engine/scenefx/uMirror.h"
#include "platform/gfx/Trace.h"
#include "sim/common/DrawnScene.h"
#include "sim/pool/MirrorModels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mirrorpicture {

constexpr uint32_t kSize = 64;
constexpr uint32_t kRed = 0xFF0000u, kGreen = 0x00FF00u, kBlue = 0x0000FFu;

rRenderTargetTexture* loadTarget(const content::RtexTarget& t) {
    std::vector<uint8_t> f = content::writeRtex(t);
    KxMemoryStream s(f.data(), uint32_t(f.size()), KxMemoryStream::FLAG_READ);
    auto* r = new rRenderTargetTexture;
    if (!r->load(&s)) {
        r->release();
        return nullptr;
    }
    return r;
}

std::vector<uint32_t> readBack(nDraw::Texture* t) {
    std::vector<uint32_t> p(size_t(t->getWidth()) * t->getHeight(), 0);
    nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
    if (!l.pData) return p;
    for (uint32_t y = 0; y < t->getHeight(); ++y)
        for (uint32_t x = 0; x < t->getWidth(); ++x)
            p[size_t(y) * t->getWidth() + x] = static_cast<const uint32_t*>(l.pData)[y * (l.RowPitch / 4) + x] & 0xFFFFFF;
    t->unlock(0);
    return p;
}

struct MirrorPicture : ::testing::Test {
    bool wasRasterising = plat::gfx::isRasterising();
    std::unique_ptr<sRender> render;
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<sMain> main;
    std::unique_ptr<sScene> scene;
    std::unique_ptr<sUnit> units;
    rRenderTargetTexture* image = nullptr;   // the mirror's
    rRenderTargetTexture* direct = nullptr;  // the reflected eye's own picture
    rModel* marked = nullptr;
    rModel* ordinary = nullptr;
    uMirror mirror;
    uModel card, plain;

    void SetUp() override {
        plat::gfx::setRasterising(true);
        render = sim::makeSceneRender();
        shaders = sim::makeSystemShaders();
        main = std::make_unique<sMain>();
        scene = std::make_unique<sScene>();
        units = std::make_unique<sUnit>(4, 4);
        ASSERT_NE(render->getDevice(), nullptr);
        image = loadTarget({1, 39, 1, kSize, kSize, false});
        direct = loadTarget({1, 39, 1, kSize, kSize, false});
        ASSERT_NE(image, nullptr);
        ASSERT_NE(direct, nullptr);
        // Both faces red where x < 0 and green where x > 0: seen from the
        // reflected eye, red is on the right.
        marked = simpool::cardModel(6.0f, 6.0f, kRed, kGreen, kRed, kGreen);
        ordinary = simpool::cardModel(2.0f, 2.0f, kBlue, kBlue, kBlue, kBlue);
        ASSERT_NE(marked, nullptr);
        ASSERT_NE(ordinary, nullptr);
        place(card, marked, 0.5f, 1.0f, 5.0f, uBaseModel::PASS_COLOR | uBaseModel::PASS_REFLECT);
        place(plain, ordinary, -2.5f, -2.5f, 5.0f, uBaseModel::PASS_COLOR);
        mirror.mRectSize[0] = mirror.mRectSize[1] = 40.0f;
        mirror.mClearColor = {0, 0, 0, 255};
        mirror.setRTTex(image);
        add(&mirror);
        mirror.move();
        mirror.sync();
        std::string why;
        ASSERT_TRUE(sim::learnPrograms(*shaders, 512, [&] { frame(), frame(); }, &why)) << why;
    }
    void TearDown() override {
        if (units) {
            units->removeUnit(&mirror);
            units->removeUnit(&card);
            units->removeUnit(&plain);
        }
        card.setModel(nullptr);
        plain.setModel(nullptr);
        if (marked) marked->release();
        if (ordinary) ordinary->release();
        if (image) image->release();
        if (direct) direct->release();
        units.reset();
        scene.reset();
        main.reset();
        shaders.reset();
        render.reset();
        plat::gfx::setRasterising(wasRasterising);
    }
    void add(cUnit* u) {
        u->setBeFlag(cUnit::BE_ACTIVE);
        u->mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
        u->setDrawView(1);
        ASSERT_TRUE(units->addUnit(0, u, nullptr));
    }
    void place(uModel& m, rModel* model, float x, float y, float z, uint32_t mode) {
        m.setModel(model);
        m.mPos = {x, y, z, 0.0f};
        m.updateLocalMatrix();
        m.updateWorldMatrix();
        if (uModel::Joint* j = m.getJoint(0)) j->WorldMat = m.mWorldMatrix;
        add(&m);
        m.mDrawMode = mode;
    }
    static void look(cDraw& d, const vector3& eye, const vector3& at, const cDrawRect& r) {
        matrix44 view, proj;
        view.setLookAtRH(eye, at, {0.0f, 1.0f, 0.0f, 0.0f});
        proj.setPerspectiveFovRH(0.5f, 100.0f, 1.2f, 1.0f);
        d.setCamera(&view.m[0][0], &proj.m[0][0], r, 100.0f);
    }
    // The camera on the mirror's axis at z = 10, looking at it: the units
    // draw into a scratch target, the mirror into its image. Then the
    // reflected eye at z = -10 looking back draws the marked card plainly.
    void frame() {
        cDrawRect screen;
        cDraw& d = sim::beginFrame(render.get(), &screen);
        d.pushState(false);
        const cDrawRect r = {0, 0, int32_t(kSize), int32_t(kSize)};
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        d.setRenderTargets(render->getCaptureTexture()->getRenderTargetView(0), nullptr, 0, 0, 0);
        look(d, {0.0f, 0.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, r);
        d.setViewport(r);
        d.clear(1, black, 1.0f, 0);
        d.mGroupMask = 1;
        units->draw(&d);
        d.setRenderTargets(direct->getTexture()->getRenderTargetView(0), nullptr, 0, 0, 0);
        look(d, {0.0f, 0.0f, -10.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, r);
        d.setViewport(r);
        d.clear(1, black, 1.0f, 0);
        d.mGroupMask = 1;
        card.draw(&d);
        d.popState(false);
        sim::endFrame(render.get());
    }
};

TEST_F(MirrorPicture, TheMarkedCardAppearsSwappedAndTheOrdinaryOneNot) {
    frame();
    const std::vector<uint32_t> seen = readBack(image->getTexture()), straight = readBack(direct->getTexture());
    ASSERT_EQ(seen.size(), size_t(kSize) * kSize);
    uint32_t red = 0, green = 0, blue = 0, unequal = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const uint32_t p = seen[y * kSize + x];
            red += p == kRed, green += p == kGreen, blue += p == kBlue;
            unequal += p != straight[y * kSize + (kSize - 1 - x)];
        }
    EXPECT_GT(red, 100u);
    EXPECT_GT(green, 100u);
    EXPECT_EQ(blue, 0u) << "the ordinary card is in the mirror";
    EXPECT_LE(unequal, 2 * kSize) << "not the straight picture turned left to right";
    // Red on the left of the mirror's picture, green on its right: as the
    // camera sees the card's mirror side through the mirror.
    const uint32_t row = kSize / 2 - 8;
    uint32_t firstRed = kSize, firstGreen = kSize;
    for (uint32_t x = 0; x < kSize; ++x) {
        if (seen[row * kSize + x] == kRed && firstRed == kSize) firstRed = x;
        if (seen[row * kSize + x] == kGreen && firstGreen == kSize) firstGreen = x;
    }
    EXPECT_LT(firstRed, firstGreen);
}

TEST_F(MirrorPicture, TheRtexFileMakesTheTargetItDescribes) {
    struct Case {
        content::RtexTarget t;
        bool loads;
        uint32_t w, h;
    } const table[] = {
        {{1, 39, 1, 64, 64, false}, true, 64, 64},
        {{1, 39, 1, 512, 256, false}, true, 512, 256},
        {{1, 39, 1, 0, 64, false}, false, 0, 0},
        {{3, 39, 1, 64, 64, false}, false, 0, 0},
    };
    for (const Case& c : table) {
        rRenderTargetTexture* r = loadTarget(c.t);
        EXPECT_EQ(r != nullptr, c.loads) << c.t.width << " x " << c.t.height << " kind " << c.t.kind;
        if (!r) continue;
        EXPECT_EQ(r->getTexture()->getWidth(), c.w);
        EXPECT_EQ(r->getTexture()->getHeight(), c.h);
        // Saved again: the magic, the format and target bit, the levels and
        // size as written (the kind word is the device texture's).
        std::vector<uint8_t> out(16);
        KxMemoryStream s(out.data(), 16, KxMemoryStream::FLAG_WRITE);
        EXPECT_TRUE(r->save(&s));
        const std::vector<uint8_t> in = content::writeRtex(c.t);
        for (size_t i : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15}) EXPECT_EQ(out[i], in[i]) << "byte " << i;
        r->release();
    }
}

} // namespace mirrorpicture
