// The skin material's own passes: the colour pass's normalised level
// weights, and the blurs its irradiance pass ends with, followed from the
// recording context down to the device's trace.
#include "content/MrlWriter.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/rMaterial.h"
#include "tests/engine/scene/SceneSupport.h"

#include <cstring>
#include <set>
#include <string>

namespace {

using Sss = nDraw::MaterialSSS;

struct Subsurface : SceneFixture {
    std::unique_ptr<rMaterial> file;
    Sss* material(float levels, float size) {
        content::MrlMaterial m;
        m.classId = Sss::DTI.getClassId();
        m.name = "skin";
        m.rasterizer = shaders->handleOfIndex(394);
        m.params = {{1, Sss::kSettingsHandle, 0, {0, 0, 0, levels, size, 0, 0, 0}}};
        const std::vector<uint8_t> b = content::writeMrl(content::kSystemRendererId, {}, {m});
        file.reset(new rMaterial);
        if (!file->loadImage(b.data(), uint32_t(b.size())) || !file->onLoaded()) return nullptr;
        auto* s = static_cast<Sss*>(file->getMaterial(0));
        s->update(0.0f);
        return s;
    }
    void TearDown() override {
        endDraw();
        file.reset();
        SceneFixture::TearDown();
    }
    // The render target a draw line of the trace wrote.
    static std::string target(const std::string& line) {
        const size_t at = line.find("[rt0 ");
        return at == std::string::npos ? "" : line.substr(at + 5, line.find(' ', at + 5) - at - 5);
    }
    static std::string field(const std::string& line, const char* name) {
        const size_t at = line.find(name);
        return at == std::string::npos ? "" : line.substr(at, line.find(' ', at + std::strlen(name)) - at);
    }
};

// Profile: level i adds (i + 1) x (c + 1) to channel c; base 3; levels
// beyond the count weigh (0.5, 0.25, 0.125). Totals: 24 (red), 66 (blue).
TEST_F(Subsurface, TheColourPassWeightsTheLevelsByTheContextsProfile) {
    cDraw::SubsurfaceProfile p{};
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c) p.mLevel[i][c] = float((i + 1) * (c + 1));
    p.mBase = 3.0f;
    p.mUnused[0] = 0.5f, p.mUnused[1] = 0.25f, p.mUnused[2] = 0.125f;
    struct Case {
        float levels;
        float red[6], blue[6];
    } const cases[] = {
        {1, {21 / 24.f, .5f, .5f, .5f, .5f, .5f}, {63 / 66.f, .125f, .125f, .125f, .125f, .125f}},
        {3, {1 / 24.f, 2 / 24.f, 18 / 24.f, .5f, .5f, .5f}, {3 / 66.f, 6 / 66.f, 54 / 66.f, .125f, .125f, .125f}},
        {6, {1 / 24.f, 2 / 24.f, 3 / 24.f, 4 / 24.f, 5 / 24.f, 6 / 24.f},
         {3 / 66.f, 6 / 66.f, 9 / 66.f, 12 / 66.f, 15 / 66.f, 18 / 66.f}},
    };
    for (const Case& k : cases) {
        Sss* m = material(k.levels, 32);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->mLevels, int32_t(k.levels));
        cDraw& d = draw();
        d.mSubsurface = p;
        d.mGroupMask = 1;
        ASSERT_NE(m->setDrawStates(&d), 0u);
        const float* w = floats(d, Sss::kWeightBlock);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(static_cast<const void*>(w), d.defaultValue(Sss::kWeightBlock));
        for (int i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(w[4 * i], k.red[i]) << k.levels << " level " << i;
            EXPECT_FLOAT_EQ(w[4 * i + 1], i + 1 < k.levels ? 2.0f * float(i + 1) / 45.0f
                                          : i + 1 == k.levels ? 2.0f * float(21 - (i * (i + 1)) / 2) / 45.0f
                                                              : 0.25f)
                << k.levels << " level " << i;
            EXPECT_FLOAT_EQ(w[4 * i + 2], k.blue[i]) << k.levels << " level " << i;
            EXPECT_EQ(w[4 * i + 3], 0.0f);
        }
        // Outside the colour pass the weights are not written.
        endDraw();
        cDraw& e = draw();
        e.mGroupMask = 4;
        ASSERT_NE(m->setDrawStates(&e), 0u);
        EXPECT_EQ(e.entry(Sss::kWeightBlock).mpValue, e.defaultValue(Sss::kWeightBlock));
        endDraw();
    }
    // The context's own profile: all six levels used give it back as it is.
    Sss* m = material(6, 32);
    cDraw& d = draw();
    d.mSubsurface = cDraw::kDefaultSubsurface;
    d.mGroupMask = 1;
    ASSERT_NE(m->setDrawStates(&d), 0u);
    const float* w = floats(d, Sss::kWeightBlock);
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(w[4 * i + c], cDraw::kDefaultSubsurface.mLevel[i][c], 1e-6f) << i << " " << c;
}

// The irradiance pass ends with one blur per level: level 0 in place, then
// each level from the one before, every blur two quads through the
// temporary texture with the system technique and the fixed states.
TEST_F(Subsurface, TheIrradiancePassBlursEveryLevelThroughTheTemporaryTexture) {
    Sss* m = material(3, 64);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->mpTempTexture, nullptr);
    // The view's camera, which the blurs must leave as it was.
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    const float proj[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, -1, 0, 0, -2, 0};
    auto body = [&](cDraw& d) {
        d.setCamera(view, proj, {0, 0, 1280, 720}, 7.0f);
        d.mGroupMask = 1;
        ASSERT_NE(m->setDrawStates(&d), 0u);
        ASSERT_TRUE(m->setPassStates(&d, 1));
        m->drawPasses(&d, 1);
    };
    learnPrograms(body);
    cDraw& d = draw();
    const uint32_t items = d.mTagNum;
    body(d);
    EXPECT_GT(d.mTagNum, items);
    // The last quad's vertices: (x, y, u, v) corner by corner.
    const auto* q = reinterpret_cast<const float*>(d.mpVertexWrite);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(std::vector<float>(q - 16, q),
              (std::vector<float>{-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1}));
    // The view's camera came back.
    EXPECT_EQ(d.getCameraDistance(), 7.0f);
    EXPECT_EQ(d.getProjectionMatrix()[0], 2.0f);
    EXPECT_EQ(d.state().mTarget.mViewport, (cDrawRect{0, 0, 1280, 720}));
    plat::gfx::clearTrace();
    endDraw();
    // With the render thread the frame is drawn in the next one.
    if (render->mThreadedFrame) {
        render->kickFrame();
        render->mItemCount[render->mBufferIndex] = 0;
        render->syncFrame();
    }

    const auto draws = lines("DrawPrimitive(");
    ASSERT_EQ(draws.size(), 6u);
    const std::string temp = target(draws[0]);
    ASSERT_FALSE(temp.empty());
    std::vector<std::string> levels;
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_TRUE(has(draws[i], " type 5 count 2 ")) << draws[i];   // a strip of two triangles
        if (i % 2 == 0) EXPECT_EQ(target(draws[i]), temp) << i;
        else levels.push_back(target(draws[i]));
    }
    // Three blur levels, none of them the temporary texture.
    EXPECT_EQ(std::set<std::string>(levels.begin(), levels.end()).size(), 3u);
    for (const std::string& l : levels) EXPECT_NE(l, temp);
    // One set of fixed states for every quad; the pixel programs follow the
    // directions: two for level 0, the other two for the further levels.
    for (size_t i = 1; i < 6; ++i) EXPECT_EQ(field(draws[i], "| rs "), field(draws[0], "| rs ")) << i;
    EXPECT_NE(field(draws[0], "ps "), field(draws[1], "ps "));
    EXPECT_NE(field(draws[2], "ps "), field(draws[3], "ps "));
    EXPECT_NE(field(draws[0], "ps "), field(draws[2], "ps "));
    EXPECT_EQ(field(draws[2], "ps "), field(draws[4], "ps "));
    EXPECT_EQ(field(draws[3], "ps "), field(draws[5], "ps "));
    // Stencil reference 0 and blend factor 0xFFFFFFFF where the device was told.
    const uint32_t first = plat::gfx::traceFind("DrawPrimitive(", 0);
    std::string stencilRef, blendFactor;
    for (uint32_t i = 0; i < first; ++i) {
        const std::string l = plat::gfx::traceLine(i);
        if (l.rfind("SetRenderState(57, ", 0) == 0) stencilRef = l;
        if (l.rfind("SetRenderState(193, ", 0) == 0) blendFactor = l;
    }
    if (!stencilRef.empty()) { EXPECT_TRUE(has(stencilRef, "(57, 0x0)")) << stencilRef; }
    if (!blendFactor.empty()) { EXPECT_TRUE(has(blendFactor, "(193, 0xffffffff)")) << blendFactor; }
}

// Pass 0 of the colour pass and the passes outside it draw no blur.
TEST_F(Subsurface, OnlyTheIrradiancePassBlurs) {
    Sss* m = material(2, 16);
    ASSERT_NE(m, nullptr);
    for (uint32_t flags : {1u, 4u}) {
        cDraw& d = draw();
        d.mGroupMask = uint16_t(flags);
        ASSERT_NE(m->setDrawStates(&d), 0u);
        ASSERT_TRUE(m->setPassStates(&d, 0));
        const uint8_t* before = d.mpVertexWrite;
        m->drawPasses(&d, 0);
        EXPECT_EQ(d.mpVertexWrite, before) << flags;
        endDraw();
    }
}

} // namespace
