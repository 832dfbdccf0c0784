// The readable depth through the scene's passes: two white quads at two
// depths drawn in pass 11 of a view with readable depth, their pre-pass
// copies writing the depth texture, which a screen fog and the water's
// caustics then read. The texels and the pictures equal
// golden_readable_depth.py's values; where nothing was drawn the screen fog
// leaves the background as it was.
#include "content/EffectStage.h"
#include "content/MrlWriter.h"
#include "engine/environment/uFog.h"
#include "engine/filter/uFilter.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/rMaterial.h"
#include "engine/scene/sScene.h"
#include "platform/gfx/Gfx.h"
#include "tests/engine/gui/GuiDrawFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace readabledepth {

#include "readable_depth_golden.inc"

constexpr uint32_t kW = 32, kH = 16;

struct Quad {
    float x0, x1, y0, y1, z;
};
// Near: the left half below the top quarter; far: the right half.
constexpr Quad kQuads[2] = {{-10, 0, -10, 5, -10}, {0, 40, -40, 20, -40}};

struct ReadableDepth : GuiDrawFixture {
    std::unique_ptr<sScene> manager;
    nDraw::Scene* scene = nullptr;
    std::unique_ptr<rMaterial> materials;
    uColorFog* fog = nullptr;
    // With a target: the water's caustics over the depth, drawn into it.
    nDraw::Texture* caustics = nullptr;
    nDraw::Texture* pattern = nullptr;

    void onEnter() override {
        plat::gfx::setRasterising(true);
        GuiDrawFixture::onEnter();
        manager = std::make_unique<sScene>();
        scene = new nDraw::Scene(kW, kH, 0, 0, nDraw::Scene::FLAG_READABLE_DEPTH, 0.0f, 0xFF000000u);
        content::MrlMaterial m;
        m.classId = nDraw::MaterialStd::DTI.getClassId();
        m.name = "white";
        m.rasterizer = shaders->handleOfIndex(shobj::kRasterQuad);
        const std::vector<uint8_t> file = content::writeMrl(content::kSystemRendererId, {}, {m});
        materials.reset(new rMaterial);
        ASSERT_TRUE(materials->loadImage(file.data(), uint32_t(file.size())));
        ASSERT_TRUE(materials->onLoaded());
    }
    void TearDown() override {
        delete fog;
        for (nDraw::Texture* t : {caustics, pattern})
            if (t) t->release();
        materials.reset();
        if (scene) scene->release();
        manager.reset();
        GuiDrawFixture::TearDown();
        plat::gfx::setRasterising(false);
    }

    static void quad(cDraw& d, const Quad& q) {
        d.setStreamFormat(0, shobj::kQuadFormat);
        d.setTopology(cDraw::TOPO_TRIANGLE_STRIP);
        d.beginDraw();
        if (auto* v = static_cast<float*>(d.addPrimitive(4, 28))) {
            const float corners[4][2] = {{q.x0, q.y1}, {q.x1, q.y1}, {q.x0, q.y0}, {q.x1, q.y0}};
            for (const auto& c : corners) {
                const float vertex[7] = {c[0], c[1], q.z, 1, 1, 1, 1};
                std::memcpy(v, vertex, sizeof vertex);
                v += 7;
            }
        }
        d.endDraw();
    }

    void body(cDraw& d) {
        const cDrawRect full{0, 0, int32_t(kW), int32_t(kH)};
        d.setRenderTargets(scene->getTargetTexture(11, 0), scene->getSet(11).mpDepth->getDepthStencilView(0), 0, 0, 0);
        d.setViewport(full);
        d.drawScene(scene, 1, "Scene");
        // The eye at the origin looking down -z; near 1, far 100.
        const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float n = 1, f = 100;
        const float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, f / (n - f), -1, 0, 0, n * f / (n - f), 0};
        d.setCamera(view, proj, full, 1.0f);
        nDraw::Material* m = materials->findMaterial("white");
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(m->setDrawStates(&d));
        if (auto* w = static_cast<float*>(d.writeBlock(319))) {
            const float columns[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
            std::memcpy(w, columns, sizeof columns);
        }
        for (const Quad& q : kQuads) quad(d, q);
        if (fog) fog->draw(&d);
        if (caustics) drawCaustics(d);
        d.endTag();
    }
    // The water's caustics pass as the water unit records it: the screen
    // technique's caustics program over the scene's depth texture (857).
    void drawCaustics(cDraw& d) {
        d.selectSceneTargets(20);
        d.setRenderTargets(caustics->getRenderTargetView(0), nullptr, 0, 0, 0);
        const float black[4] = {0, 0, 0, 0};
        d.clear(0x0F, black, 1.0f, 0);
        // Colour; centre and 1 / range; 1 / scale; the fades open; the
        // light down; its frame.
        const float block[32] = {1, 1, 1, 1, 0, 0, -25, 1.0f / 30, 1, 0, 0, 0, 0, 1, 0, 1,
                                 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
        if (auto* b = static_cast<float*>(d.writeBlock(657))) std::memcpy(b, block, sizeof block);
        if (auto* b = static_cast<float*>(d.writeBlock(463))) {
            const float unit[4] = {0, 0, 1, 1};
            std::memcpy(b, unit, sizeof unit);
        }
        d.setTechnique(0x316AD8C1, 0);
        d.selectDefault(1063, 1902);
        d.selectDefault(1061, 1061);
        bindTexture(&d, 857, scene->mpDepthStencil);
        bindTexture(&d, 852, pattern);
        d.setBlendState(static_cast<const nDraw::BlendState*>(d.entry(344).mpValue));
        d.setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(d.entry(386).mpValue), 0);
        d.setRasterizerState(static_cast<const nDraw::RasterizerState*>(d.entry(394).mpValue));
        d.setBlendFactor(0xFFFFFFFFu);
        const rect r = {0, 0, int32_t(kW), int32_t(kH)};
        uFilter::drawScreenQuad(&d, r, r, {int32_t(kW), int32_t(kH)});
    }
    void frame() {
        const Body b = [&](cDraw& d) { body(d); };
        // A draw refused for want of its program makes no copies: the
        // copies' programs are asked for by the second frame.
        learnMapped(b);
        learnMapped(b);
        const uint64_t skipped = plat::gfx::skippedDraws();
        frameWith(b);
        EXPECT_EQ(plat::gfx::skippedDraws(), skipped) << "draws without a program";
    }
    // The words of the texture's first colour view, row after row, as the
    // device holds them; empty when they cannot be read.
    std::vector<uint32_t> words(nDraw::Texture* t) {
        using namespace plat::gfx;
        std::vector<uint32_t> out;
        nDraw::RenderTargetView* view = t ? t->getRenderTargetView(0) : nullptr;
        Device* device = render->getDevice();
        if (!view || !view->mpHandle || !device) return out;
        plat::gfx::Texture* copy = nullptr;
        if (device->CreateTexture(kW, kH, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr) != D3D_OK) return out;
        Surface* s = nullptr;
        copy->GetSurfaceLevel(0, &s);
        LockedRect l{};
        if (s && device->GetRenderTargetData(view->mpHandle, s) == D3D_OK &&
            copy->LockRect(0, &l, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            for (uint32_t y = 0; y < kH; ++y)
                for (uint32_t x = 0; x < kW; ++x) out.push_back(static_cast<const uint32_t*>(l.pBits)[y * (l.Pitch / 4) + x]);
            copy->UnlockRect(0);
        }
        if (s) s->Release();
        copy->Release();
        return out;
    }
    // 0 near, 1 far, 2 the background.
    static int region(uint32_t x, uint32_t y) { return y < kH / 4 ? 2 : x < kW / 2 ? 0 : 1; }
};

TEST_F(ReadableDepth, ThePrepassCopiesWriteTheDepthOfTheNearestQuadIn24Bits) {
    ASSERT_NE(scene->mpDepthStencil, nullptr);
    frame();
    const std::vector<uint32_t> got = words(scene->mpDepthStencil);
    ASSERT_EQ(got.size(), size_t(kW) * kH) << "the readable depth cannot be read";
    const uint32_t want[3] = {kNearWord, kFarWord, kClearWord};
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const int32_t g = int32_t(got[y * kW + x] & 0xFFFFFF), e = int32_t(want[region(x, y)]);
            if (std::abs(g - e) > 4 && wrong++ < 6)
                ADD_FAILURE() << "texel " << x << "," << y << std::hex << ": " << g << ", golden " << e;
        }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(ReadableDepth, AScreenFogFadesEachPixelByTheDepthUnderIt) {
    fog = new uColorFog;
    fog->mRenderType = 2;
    fog->mDistanceType = 1;
    fog->mStart = 0.0f;
    fog->mEnd = 50.0f;
    fog->mDensity = 1.0f;
    fog->mColor = {1.0f, 0.5f, 0.0f, 0.0f};
    fog->moveAfter();
    frame();
    ASSERT_TRUE(scene->getResultTexture()->isSRGB()) << "the golden picture mixes in sRGB bytes";
    const std::vector<uint32_t> got = words(scene->getResultTexture());
    ASSERT_EQ(got.size(), size_t(kW) * kH) << "the picture cannot be read";
    if (const char* folder = std::getenv("QD7_SKY_PNG"); folder && *folder) {
        EXPECT_TRUE(content::writeArgbPng(std::string(folder) + "/readable-depth-fog.png", got, kW, kH));
    }
    const uint32_t want[3] = {kNearFogged, kFarFogged, kBackground};
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const uint32_t g = got[y * kW + x], e = want[region(x, y)];
            bool off = false;
            for (int s : {16, 8, 0}) off |= std::abs(int(g >> s & 0xFF) - int(e >> s & 0xFF)) > 2;
            if (off && wrong++ < 6) ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": " << g << ", golden " << e;
        }
    EXPECT_EQ(wrong, 0u);
}

// The water reads the same depth texture: its caustics light what lies
// within their range of the centre, each pixel by its own scene point.
TEST_F(ReadableDepth, TheWatersCausticsPlaceEachPixelAtTheDepthUnderIt) {
    caustics = nDraw::Texture::createEx(kW, kH, 1, 1, 39, 2, 0, nullptr, nullptr);
    const uint32_t white = 0xFFFFFFFFu;
    pattern = nDraw::Texture::createEx(1, 1, 1, 1, 39, 0, 0, nullptr, &white);
    ASSERT_NE(caustics, nullptr);
    ASSERT_NE(pattern, nullptr);
    frame();
    const std::vector<uint32_t> got = words(caustics);
    ASSERT_EQ(got.size(), size_t(kW) * kH) << "the caustics cannot be read";
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < kW * kH; ++i) {
        const int g = int(got[i] >> 8 & 0xFF), e = int(kCaustics[i]);
        if (std::abs(g - e) > 2 && wrong++ < 6)
            ADD_FAILURE() << "pixel " << i % kW << "," << i / kW << ": " << g << ", golden " << e;
    }
    EXPECT_EQ(wrong, 0u);
}

} // namespace readabledepth
