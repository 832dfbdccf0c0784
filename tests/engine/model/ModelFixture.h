// Shared by the model tests: a renderer and the system shader table, model
// files written with the model writer, a one-pass material that counts its
// batches, and frames recorded on the renderer's draw context.
#pragma once
#include "content/ModWriter.h"
#include "content/ShaderWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/model/rModel.h"
#include "engine/render/cDraw.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/rShader2.h"
#include "engine/scene/sShader2.h"
#include "tests/engine/render/RenderFixture.h"
#include "tests/support/SamplePrograms.h"
#include "tests/support/ShaderTable.h"

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

namespace modeltest {

// One pass with the system technique; counts the batches it provides.
class CountingMaterial : public nDraw::Material {
public:
    explicit CountingMaterial(int* batches = nullptr) : mpBatches(batches) {}
    uint32_t setDrawStates(cDraw* d) override {
        if (mpBatches) ++*mpBatches;
        d->setTechnique(shobj::kSystemTechnique, 1);
        return 1;
    }
    nDraw::Material* clone() override { return new CountingMaterial(mpBatches); }
    int* mpBatches;
};

// A primitive drawing the indices [first, first + count) with one bounds block.
inline content::ModPrimitive primitive(uint32_t first, uint32_t count, uint32_t material = 0, uint32_t part = 0) {
    content::ModPrimitive p;
    p.vertexDecl = shobj::kQuadFormat;
    p.firstIndex = first;
    p.indexCount = count;
    p.material = material;
    p.partId = part;
    p.bounds.resize(1);
    return p;
}

// Eight boxes' worth of vertices and indices, two materials, no joints.
inline content::ModModel boxes(uint32_t boxCount = 8) {
    content::ModModel m;
    m.materials = {"mat0", "mat1"};
    for (uint32_t i = 0; i < boxCount; ++i) {
        const float c[3] = {float(i), 0, 0}, h[3] = {0.5f, 0.5f, 0.5f};
        content::appendBox(m, c, h, 0xFFFFFFFFu);
    }
    m.sphere[3] = 1.0f;
    return m;
}

struct ModelFixture : RenderFixture {
    using Body = std::function<void(cDraw&)>;
    std::unique_ptr<sShader2> shaders;
    std::vector<uint32_t> misses = std::vector<uint32_t>(8192);

    void onEnter() override {
        RenderFixture::onEnter();
        make();
        shaders.reset(new sShader2(nullptr, makeShaderTable(content::systemShaderTable(), content::kSystemRendererId)));
    }
    void TearDown() override {
        shaders.reset();
        RenderFixture::TearDown();
    }
    static bool load(rModel& model, const std::vector<uint8_t>& file) {
        return model.loadImage(file.data(), uint32_t(file.size()));
    }
    // Camera at the origin looking down -z.
    static void camera(cDraw& d) {
        matrix44 view = kIdentityMatrix, proj;
        proj.setPerspectiveFovRH(1.0f, 10000.0f, 1.0f, 16.0f / 9.0f);
        d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 1280, 720}, 1.0f);
    }
    void frameWith(const Body& body, const Body& check = {}) {
        render->kickFrame();
        render->mDrawBufferPt = render->mTempVertexBufPt = render->mTempIndexBufPt = 0;
        cDraw& d = render->mDraw;
        d.begin(render->mpItems[render->mBufferIndex], sRender::kItemCount);
        d.setViewport({0, 0, 1280, 720});
        camera(d);
        body(d);
        if (check) check(d);
        render->mItemCount[render->mBufferIndex] = d.finish();
        render->syncFrame();
    }
    // Programs for every key the body asks for, so that its draws record.
    void learn(const Body& body) {
        shaders->recordMisses(misses.data(), uint32_t(misses.size()));
        frameWith(body);
        pushSamplePrograms(*shaders, misses);
    }
    static std::vector<const cDraw::DrawCommand*> draws(cDraw& d, uint32_t first = 0) {
        std::vector<const cDraw::DrawCommand*> out;
        for (uint32_t i = first; i < d.mTagNum; ++i) {
            const auto* c = static_cast<const cDraw::DrawCommand*>(d.getCommand(d.mpItems[i]));
            if (c && cDraw::kindOf(c->mHeader) == cDraw::CMD_DRAW_INDEXED) out.push_back(c);
        }
        return out;
    }
    // The first indices of the recorded draws, in order.
    static std::vector<uint32_t> starts(cDraw& d) {
        std::vector<uint32_t> out;
        for (const auto* c : draws(d)) out.push_back(c->mStart);
        return out;
    }
};

} // namespace modeltest
