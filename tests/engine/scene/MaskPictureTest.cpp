// A small scene turned into pixels: materials drawn in the stencil-mask pass
// (group flag 12) over the scene's main passes, and the pass-18 mask quad
// over the scene's mask texture (its light mask, cleared in rectangles in
// pass 6). The drawing device runs the frame with the sample pack's mapped
// programs; the scene's output texture, its light mask and pass 18's target
// (copied at the end of that pass) equal the pictures mask_picture_golden.py
// paints from the drawing rules. Pass 8's mask quad is not in a picture: the
// three stencil quads after it in the same pass cover its viewport.
#include "content/MrlWriter.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/nDrawState.h"
#include "engine/scene/rMaterial.h"
#include "tests/engine/gui/GuiDrawFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct GoldenRect {
    int32_t left, top, right, bottom;
    uint32_t argb;
};
struct SceneMaterial {
    uint32_t kind, reference;
    cDrawRect rect;
};
struct LightRect {
    cDrawRect rect;
    uint32_t rgba[4];
};
#include "mask_picture_golden.inc"

struct MaskPicture : GuiDrawFixture {
    nDraw::Scene* scene = nullptr;
    std::unique_ptr<rMaterial> materials;
    nDraw::Texture* pass18 = nullptr;   // pass 18's picture, before pass 20 composes over it

    void onEnter() override {
        plat::gfx::setRasterising(true);
        GuiDrawFixture::onEnter();
        using S = nDraw::Scene;
        scene = new S(kSize, kSize, 0, 0, S::FLAG_DEFERRED | S::FLAG_HALF_TRANSLUCENT | S::FLAG_LIGHT_MASK, 0.0f,
                      kBackground);
        scene->mPass6Switch = 1;
        pass18 = nDraw::Texture::createEx(kSize, kSize, 1, 1, 39, 2, 0, nullptr, nullptr);
        ASSERT_NE(pass18, nullptr);
        // One standard material per row, its draw kind from the file.
        std::vector<content::MrlMaterial> rows;
        for (const SceneMaterial& m : kMaterials) {
            content::MrlMaterial r;
            r.classId = nDraw::MaterialStd::DTI.getClassId();
            r.name = "m" + std::to_string(rows.size());
            r.rasterizer = shaders->handleOfIndex(shobj::kRasterQuad);
            r.drawKind = m.kind;
            rows.push_back(r);
        }
        const std::vector<uint8_t> file = content::writeMrl(content::kSystemRendererId, {}, rows);
        materials.reset(new rMaterial);
        ASSERT_TRUE(materials->loadImage(file.data(), uint32_t(file.size())));
        ASSERT_TRUE(materials->onLoaded());
    }
    void TearDown() override {
        materials.reset();
        if (pass18) pass18->release();
        if (scene) scene->release();
        GuiDrawFixture::TearDown();
        plat::gfx::setRasterising(false);
    }
    const void* object(cDraw& d, uint32_t index) { return d.entry(index).mpValue; }

    // The mesh of a material: a quad over the pixel rectangle in the quad
    // format, drawn when the material says it is drawn in this pass.
    static void mesh(cDraw& d, const cDrawRect& r) {
        d.setStreamFormat(0, shobj::kQuadFormat);
        d.setTopology(cDraw::TOPO_TRIANGLE_STRIP);
        d.beginDraw();
        if (auto* v = static_cast<float*>(d.addPrimitive(4, 28))) {
            const float x0 = 2.0f * r.left / kSize - 1, x1 = 2.0f * r.right / kSize - 1;
            const float y0 = 1 - 2.0f * r.top / kSize, y1 = 1 - 2.0f * r.bottom / kSize;
            const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
            for (const auto& c : corners) {
                const float vertex[7] = {c[0], c[1], 0.5f, 1, 1, 1, 1};
                std::memcpy(v, vertex, sizeof vertex);
                v += 7;
            }
        }
        d.endDraw();
    }

    void body(cDraw& d) {
        d.setRenderTargets(scene->getTargetTexture(11, 0), scene->getSet(11).mpDepth->getDepthStencilView(0), 0, 0, 0);
        d.setViewport({0, 0, int32_t(kSize), int32_t(kSize)});
        // What the composition quads find in place: opaque, no depth test.
        d.setBlendState(static_cast<const nDraw::BlendState*>(object(d, shobj::kBlendOpaque)));
        d.setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(object(d, shobj::kDepthNone)), 0);
        d.drawScene(scene, 0x1000, "Scene");
        // The light mask's rectangles, after the pass-6 clear.
        d.setPass(0);
        d.selectSceneTargets(6);
        for (const LightRect& l : kLight) {
            d.setViewport(l.rect);
            float c[4];
            for (int k = 0; k < 4; ++k) c[k] = float(l.rgba[k]) / 255.0f;
            d.clear(0x0F, c, 1.0f, 0);
        }
        // Pass 18's target as its last draw leaves it: pass 20 draws the
        // composition into the same memory.
        const cDrawRect full{0, 0, int32_t(kSize), int32_t(kSize)};
        d.setPass(0);
        d.selectSceneTargets(18);
        d.setPass(18, 0x7FFFFFF);
        const int32_t at[2] = {0, 0};
        d.copyTargetToTexture(full, at, pass18, 0, 0);
        d.setViewport(full);
        // The stencil-mask pass's ranges and the channels asked for.
        auto* ranges = static_cast<float*>(d.writeBlock(shobj::kStencilMaskRanges));
        auto* asked = static_cast<float*>(d.writeBlock(shobj::kStencilMask));
        ASSERT_NE(ranges, nullptr);
        ASSERT_NE(asked, nullptr);
        for (uint32_t c = 0; c < 4; ++c) {
            ranges[4 * c] = kRanges[c][0];
            ranges[4 * c + 1] = kRanges[c][1];
            asked[4 + c] = kAsked[c];
        }
        uint32_t i = 0;
        for (const SceneMaterial& s : kMaterials) {
            nDraw::Material* m = materials->findMaterial(("m" + std::to_string(i++)).c_str());
            ASSERT_NE(m, nullptr);
            m->mFlags = (m->mFlags & ~0xFFu) | s.reference;
            if (m->setDrawStates(&d)) mesh(d, s.rect);
        }
        d.endTag();
    }
};

// Pixels of a picture off its golden rectangles (painted in order) by more
// than 1 in any channel; the first few are reported.
template <size_t N>
uint32_t mismatches(const char* what, nDraw::Texture* t, const GoldenRect (&rects)[N]) {
    std::vector<uint32_t> want(size_t(kSize) * kSize, 0);
    for (const GoldenRect& r : rects)
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) want[size_t(y) * kSize + x] = r.argb;
    nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
    if (!l.pData) {
        ADD_FAILURE() << what << ": no pixels";
        return uint32_t(want.size());
    }
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const uint32_t g = static_cast<const uint32_t*>(l.pData)[y * (l.RowPitch / 4) + x], e = want[y * kSize + x];
            bool off = false;
            for (int s = 0; s < 32; s += 8) off |= std::abs(int(g >> s & 0xFF) - int(e >> s & 0xFF)) > 1;
            if (off && wrong++ < 8)
                ADD_FAILURE() << what << ": pixel " << x << "," << y << std::hex << " is " << g << ", golden " << e;
        }
    t->unlock(0);
    return wrong;
}

TEST_F(MaskPicture, StencilMaskMaterialsAndTheMaskQuadEqualTheGoldenPictures) {
    ASSERT_NE(scene->mpMaskTexture, nullptr);
    ASSERT_NE(scene->mpGBufferTrans, nullptr);   // translucent: pass 18 clears and draws the mask quad
    const Body frame = [&](cDraw& d) { body(d); };
    learnMapped(frame);
    const uint64_t skipped = plat::gfx::skippedDraws();
    frameWith(frame);

    EXPECT_EQ(plat::gfx::skippedDraws(), skipped);

    EXPECT_EQ(mismatches("scene picture", scene->getResultTexture(), kScenePicture), 0u);
    EXPECT_EQ(mismatches("light mask", scene->mpLightMask, kLightMask), 0u);
    EXPECT_EQ(mismatches("pass 18", pass18, kMaskQuadPicture), 0u);
}

} // namespace
