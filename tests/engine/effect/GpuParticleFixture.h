// A renderer with the system shader table and a GPU particle system, and a
// frame that locks the particle buffers, records a body's draws and gives
// the buffers back: for tests that draw through GPU particle contexts.
#pragma once
#include "content/SystemShaderTable.h"
#include "engine/effect/system/sGpuParticle.h"
#include "engine/render/cDraw.h"
#include "engine/render/sRender.h"
#include "engine/scene/sShader2.h"
#include "tests/engine/render/RenderFixture.h"
#include "tests/support/SamplePrograms.h"
#include "tests/support/ShaderTable.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct GpuParticles : RenderFixture {
    using Body = std::function<void(cDraw&)>;
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<sGpuParticle> gpu;
    std::vector<uint32_t> misses = std::vector<uint32_t>(8192);
    const uint32_t kPlain[2] = {0, 0};

    void onEnter() override {
        RenderFixture::onEnter();
        make();
        shaders.reset(new sShader2(nullptr, makeShaderTable(content::systemShaderTable(), content::kSystemRendererId)));
        gpu.reset(new sGpuParticle(0x300000, 0x100000));
    }
    void TearDown() override {
        gpu.reset();
        shaders.reset();
        RenderFixture::TearDown();
    }
    static void camera(cDraw& d) {
        matrix44 view = kIdentityMatrix, proj;
        proj.setPerspectiveFovRH(1.0f, 100000.0f, 1.0f, 16.0f / 9.0f);
        d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 1280, 720}, 1.0f);
    }
    // One particle frame: the buffers locked, the body's draws recorded, the
    // frame's statistics taken and the buffers given back.
    void frame(const Body& body) {
        render->kickFrame();
        render->mDrawBufferPt = render->mTempVertexBufPt = render->mTempIndexBufPt = 0;
        gpu->beginFrame();
        cDraw& d = render->mDraw;
        d.begin(render->mpItems[render->mBufferIndex], sRender::kItemCount);
        d.setViewport({0, 0, 1280, 720});
        camera(d);
        body(d);
        render->mItemCount[render->mBufferIndex] = d.finish();
        gpu->endFrame();
        render->syncFrame();
    }
    void learn(const Body& body) {
        shaders->recordMisses(misses.data(), uint32_t(misses.size()));
        frame(body);
        pushSamplePrograms(*shaders, misses);
    }
    // The draws recorded so far, with their sort words.
    static std::vector<std::pair<const cDraw::DrawCommand*, uint32_t>> draws(cDraw& d) {
        std::vector<std::pair<const cDraw::DrawCommand*, uint32_t>> out;
        for (uint32_t i = 0; i < d.mTagNum; ++i) {
            const auto* c = static_cast<const cDraw::DrawCommand*>(d.getCommand(d.mpItems[i]));
            if (!c) continue;
            const uint32_t k = cDraw::kindOf(c->mHeader);
            if (k == cDraw::CMD_DRAW || k == cDraw::CMD_DRAW_INDEXED) out.push_back({c, d.mpItems[i].mSortWord});
        }
        return out;
    }
    const uint8_t* lockedVertices() const { return gpu->getBuffers()->mpVBWrite - gpu->getBuffers()->mVBOffset; }
    const uint8_t* lockedIndices() const { return gpu->getBuffers()->mpIBWrite - gpu->getBuffers()->mIBOffset; }
};
