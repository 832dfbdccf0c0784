// Shared by the scene-manager and camera tests: the recording device, the
// system shader table, the scene manager, and draws recorded into the
// renderer's main context.
#pragma once
#include "content/ShaderWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/light/uLight.h"
#include "engine/render/cDraw.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/sScene.h"
#include "tests/engine/render/RenderFixture.h"
#include "tests/support/SamplePrograms.h"
#include "tests/support/ShaderTable.h"

#include <functional>
#include <memory>
#include <set>
#include <vector>

struct SceneFixture : RenderFixture {
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<sScene> scene;
    bool recording = false;

    void onEnter() override {
        RenderFixture::onEnter();
        make();
        shaders.reset(new sShader2(nullptr, makeShaderTable(content::systemShaderTable(), content::kSystemRendererId)));
        makeScene();
    }
    virtual void makeScene() { scene = std::make_unique<sScene>(); }
    void TearDown() override {
        endDraw();
        scene.reset();
        shaders.reset();
        RenderFixture::TearDown();
    }
    // The main context, recording a frame (view 0, draw mode 1).
    cDraw& draw() {
        cDraw& d = render->mDraw;
        if (!recording) {
            render->kickFrame();
            render->mDrawBufferPt = render->mTempVertexBufPt = render->mTempIndexBufPt = 0;
            d.begin(render->mpItems[render->mBufferIndex], sRender::kItemCount);
            d.mS.mView = 0;
            d.mS.mGroupMask = 1;
            recording = true;
        }
        return d;
    }
    void endDraw() {
        if (!recording) return;
        render->mItemCount[render->mBufferIndex] = render->mDraw.finish();
        render->syncFrame();
        recording = false;
    }
    // A program for every key body's recording misses, in a package of its own.
    void learnPrograms(const std::function<void(cDraw&)>& body) {
        std::vector<uint32_t> misses(8192);
        shaders->recordMisses(misses.data(), uint32_t(misses.size()));
        body(draw());
        endDraw();
        pushSamplePrograms(*shaders, misses);
        // Drawn now: on a render thread the learning frame would otherwise
        // be drawn beside the next recording, into the trace it reads.
        if (render->mThreadedFrame) {
            render->kickFrame();
            render->mItemCount[render->mBufferIndex] = 0;
            render->syncFrame();
        }
    }
    static const float* floats(cDraw& d, uint32_t index) { return static_cast<const float*>(d.entry(index).mpValue); }
    // The object whose default an entry took (the function bound into a slot).
    static uint32_t boundFunction(cDraw& d, uint32_t slot) { return d.entry(slot).mWord & 0xFFF; }
};

// An active light of the given kind, priority and place.
template <class T = uLight>
T* activeLight(bool local, uint16_t priority, float x, float y, float z, float r) {
    T* l = new T;
    l->setBeFlag(cUnit::BE_ACTIVE);
    if (local) l->mAttrWord |= uLight::ATTR_LOCAL;
    l->mPriority = priority;
    l->mVolume = {{x - r, y - r, z - r, 0}, {x + r, y + r, z + r, 0}};
    l->mBoundingSphere = {{x, y, z}, r};
    return l;
}
