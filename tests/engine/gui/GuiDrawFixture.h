// GUI drawing recorded through a real draw context on the recording device:
// the system shader table, a program for every key the body asks for, and
// the recorded quads read back from the frame's items (vertices, blend and
// depth-stencil states by their GUI table index, stencil references).
#pragma once
#include "content/ShaderMapping.h"
#include "content/ShaderWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/gui/Draw.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/rShader2.h"
#include "tests/engine/render/RenderFixture.h"
#include "tests/support/SamplePrograms.h"
#include "tests/support/ShaderTable.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

// A recorded quad with its state pointers turned into names, so that a failed comparison can be
// read. Both names are empty when the command has no render state, and "?" when the state matches
// no entry looked up.
struct GuiQuad {
    nGUI::GUIVertex v[4];
    std::string blend;   // "B1", "Mask", "MaskTex1", "MaskTex2", "Opaque", ...
    std::string depth;   // "DS(d,m)" of the GUI table, or "None"
    uint32_t ref = 0;
};

struct GuiDrawFixture : RenderFixture {
    using Body = std::function<void(cDraw&)>;
    std::unique_ptr<sShader2> shaders;
    // Filled by the shader system while a frame records; readers cap the miss count at this size.
    std::vector<uint32_t> misses = std::vector<uint32_t>(8192);
    nDraw::RenderTargetView* colour = nullptr;
    nDraw::DepthStencilView* depth = nullptr;

    void onEnter() override {
        RenderFixture::onEnter();
        make();
        shaders.reset(new sShader2(nullptr, makeShaderTable(content::systemShaderTable(), content::kSystemRendererId)));
        const nDraw::Scene::TargetSet& s = render->mpPrimaryScene->getSet(23);
        // The views belong to the scene's target set and are only borrowed; a missing target
        // leaves null.
        colour = s.mpColor[0] ? s.mpColor[0]->getRenderTargetView(0) : nullptr;
        depth = s.mpDepth ? s.mpDepth->getDepthStencilView(0) : nullptr;
    }
    void TearDown() override {
        // Undone in the reverse order of onEnter, as the shaders were made on top of the base
        // fixture.
        shaders.reset();
        RenderFixture::TearDown();
    }
    void target(cDraw& d) {
        d.setRenderTargets(colour, depth, 0, 0, 0);
        d.setViewport({0, 0, 1280, 720});
    }
    // One frame recorded by body; quads read before the frame is finished.
    std::vector<GuiQuad> frameWith(const Body& body) {
        render->kickFrame();
        // Rewinds the temporary buffers so that each recording starts writing at their beginning.
        render->mDrawBufferPt = render->mTempVertexBufPt = render->mTempIndexBufPt = 0;
        cDraw& d = render->mDraw;
        d.begin(render->mpItems[render->mBufferIndex], sRender::kItemCount);
        target(d);
        body(d);
        // The items and their count are read from d itself, so this has to come before finish
        // closes the frame.
        std::vector<GuiQuad> out = quads(d);
        render->mItemCount[render->mBufferIndex] = d.finish();
        render->syncFrame();
        if (render->mThreadedFrame) {
            render->kickFrame();
            render->mItemCount[render->mBufferIndex] = 0;
            render->syncFrame();
        }
        return out;
    }
    // Runs the body once to collect the shader keys that miss, then loads one minimal program per
    // key. The quads of this first frame are dropped. Only keys requested here get a program, so
    // the body must ask for the same ones when it is recorded.
    void learn(const Body& body) {
        shaders->recordMisses(misses.data(), uint32_t(misses.size()));
        frameWith(body);
        std::set<uint32_t> keys(misses.begin(),
                                misses.begin() + std::min<size_t>(shaders->getMissCount(), misses.size()));
        // Stops the recording so that later frames no longer write to misses.
        shaders->recordMisses(nullptr, 0);
        // Happens when an earlier call already loaded every program the body needs.
        if (keys.empty()) return;
        std::vector<content::SpkgProgram> programs;
        for (uint32_t k : keys) {
            content::SpkgProgram p;
            p.key = k;
            p.vsCode = content::shaderCode(0xFFFE0300);
            p.psCode = content::shaderCode(0xFFFF0300);
            p.handles = {shobj::kViewport, shobj::kViewProj};
            p.vsSummary = 2 | 2u << 12;
            p.params = {0u << 1 | 0u << 16 | 2u << 24, 1u << 1 | 4u << 16 | 4u << 24};
            // The name hash goes above the low 12 bits, which hold the object index of the vertex
            // format.
            p.layouts[0] = shaders->getNameHash(shobj::kGuiVertexFormat) << 12 | shobj::kGuiVertexFormat;
            programs.push_back(p);
        }
        pushPrograms(*shaders, programs);
    }
    // The frame once to learn its requests, mapped through the sample pack's
    // table (every request must map), then again with the package loaded.
    void learnMapped(const Body& body) {
        // Runs parallel to misses: recordMissRequests gets no length, so this array must be as
        // long as the one registered with it.
        std::vector<sShader2::MissRequest> requests(misses.size());
        shaders->recordMisses(misses.data(), uint32_t(misses.size()));
        shaders->recordMissRequests(requests.data());
        frameWith(body);
        const uint32_t n = std::min<uint32_t>(shaders->getMissCount(), uint32_t(misses.size()));
        std::set<uint32_t> keys;
        std::vector<content::SpkgProgram> programs;
        for (uint32_t i = 0; i < n; ++i) {
            // Several draws can miss on the same key; the first request stands for all of them.
            if (!keys.insert(requests[i].mKey).second) continue;
            content::SpkgProgram p;
            std::string why;
            EXPECT_TRUE(content::mapShaderRequest(*shaders, requests[i], &p, &why)) << why;
            programs.push_back(p);
        }
        shaders->recordMisses(nullptr, 0);
        // The shader system holds a raw pointer to the local array, so it is cleared before that
        // array goes away.
        shaders->recordMissRequests(nullptr);
        ASSERT_FALSE(programs.empty());
        pushPrograms(*shaders, programs);
    }
    // The body runs twice, so it must draw the same each time and not rely on state it used up in
    // the first run.
    std::vector<GuiQuad> record(const Body& body) {
        learn(body);
        return frameWith(body);
    }

    // States are recognised by address, by comparing p with what the table entries hold now. The
    // first match wins, so a state shared by two entries gets the earlier name.
    static std::string blendName(cDraw& d, const void* p) {
        for (uint32_t i = 0; i < 18; ++i)
            if (d.entry(shobj::kGuiBlend + i).mpValue == p) return "B" + std::to_string(i);
        if (d.entry(shobj::kGuiBlendMask).mpValue == p) return "Mask";
        if (d.entry(shobj::kGuiBlendMaskTexture).mpValue == p) return "MaskTex1";
        if (d.entry(shobj::kGuiBlendMaskTexture + 1).mpValue == p) return "MaskTex2";
        if (d.entry(shobj::kBlendOpaque).mpValue == p) return "Opaque";
        return "?";
    }
    static std::string depthName(cDraw& d, const void* p) {
        for (uint32_t ds = 1; ds < 5; ++ds)
            for (uint32_t m = 0; m < 5; ++m)
                if (d.entry(shobj::guiDepthStencil(ds, m)).mpValue == p)
                    return "DS(" + std::to_string(ds) + "," + std::to_string(m) + ")";
        if (d.entry(shobj::kDepthNone).mpValue == p) return "None";
        return "?";
    }
    static std::vector<GuiQuad> quads(cDraw& d) {
        std::vector<GuiQuad> out;
        collect(d, d.mpItems, d.mTagNum, out);
        return out;
    }
    // Follows a branch at the place where it stands, so quads from nested lists come out in item
    // order, not after the outer ones.
    static void collect(cDraw& d, const cDraw::CommandItem* items, uint32_t n, std::vector<GuiQuad>& out) {
        for (uint32_t i = 0; i < n; ++i) {
            const void* c = d.getCommand(items[i]);
            if (!c) continue;
            // The kind is packed into the first word of a command and has to be known before the
            // cast to a concrete type.
            const uint32_t kind = cDraw::kindOf(*static_cast<const uint32_t*>(c));
            if (kind == cDraw::CMD_BRANCH) {
                const auto* b = static_cast<const cDraw::BranchCommand*>(c);
                collect(d, b->mpItems, b->mCount, out);
                continue;
            }
            if (kind != cDraw::CMD_DRAW) continue;
            const auto* dc = static_cast<const cDraw::DrawCommand*>(c);
            // A GUI quad is told by its four vertices and the stride of GUIVertex; other draws are
            // passed over.
            if (dc->mCount != 4 || !dc->mpStream || dc->mpStream->mStride[0] != sizeof(nGUI::GUIVertex)) continue;
            GuiQuad q;
            // The stream offset is in bytes but mStart counts vertices, so only the latter is
            // multiplied by the vertex size.
            std::memcpy(q.v, d.mpVertexBase + dc->mpStream->mOffset[0] + dc->mStart * sizeof(nGUI::GUIVertex),
                        sizeof q.v);
            q.blend = dc->mpRender ? blendName(d, dc->mpRender->mpBlend) : "";
            q.depth = dc->mpRender ? depthName(d, dc->mpRender->mpDepthStencil) : "";
            // The stencil reference is the low byte of the render flags.
            q.ref = dc->mpRender ? dc->mpRender->mRenderFlags & 0xFF : 0;
            out.push_back(q);
        }
    }
    // Gives a pointer to the entry's present value, not a copy, so read it before the next change.
    // For the colour block, floats 0 to 3 are the factor and 4 to 7 the added colour.
    static const float* block(cDraw& d, uint32_t index) { return static_cast<const float*>(d.entry(index).mpValue); }
};
