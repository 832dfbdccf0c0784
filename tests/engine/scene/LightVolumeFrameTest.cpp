// A lit frame: a point light's volume recorded into the main context and
// executed, followed in the device's trace through its stencil passes.
#include "engine/light/uAmbientShadow.h"
#include "engine/render/cLightVolume.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/nDrawScene.h"
#include "tests/engine/scene/SceneSupport.h"

#include <cstring>
#include <string>

namespace {

struct LitFrame : SceneFixture {
    // The last value the device was given for a render state before line end.
    static std::string lastState(uint32_t state, uint32_t end) {
        const std::string prefix = "SetRenderState(" + std::to_string(state) + ", ";
        std::string v;
        for (uint32_t i = 0; i < end; ++i) {
            const std::string l = plat::gfx::traceLine(i);
            if (l.rfind(prefix, 0) == 0) v = l.substr(prefix.size(), l.find(')') - prefix.size());
        }
        return v;
    }
};

TEST_F(LitFrame, APointLightsVolumeMarksTheStencilThenLightsWhereItIsMarked) {
    uPointLight p;
    p.mShaderHandle = 1;
    p.mAttrWord |= uLight::STATUS_BOUNDED;
    p.mGroup = 1;
    p.mPos = {0, 0, -50, 0};
    p.mStart = 0;
    p.mEnd = 5;
    p.moveAfter();
    auto* v = dynamic_cast<cLightVolumePoint*>(p.mpLightVolume);
    ASSERT_NE(v, nullptr);
    const nDraw::Scene::TargetSet& s = render->mpPrimaryScene->getSet(23);
    nDraw::RenderTargetView* colour = s.mpColor[0] ? s.mpColor[0]->getRenderTargetView(0) : nullptr;
    nDraw::DepthStencilView* depth = s.mpDepth ? s.mpDepth->getDepthStencilView(0) : nullptr;
    ASSERT_NE(depth, nullptr);
    nDraw::Scene sceneView;
    sceneView.mFlags = 0x4000;
    auto body = [&](cDraw& d) {
        d.setRenderTargets(colour, depth, 0, 0, 0);
        // At the origin looking down -z, 90 degrees, near 1, far 100.
        const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float zn = 1, zf = 100;
        const float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0};
        d.setCamera(view, proj, {0, 0, 1280, 720}, 5.0f);
        d.mpScene = &sceneView;
        d.mGroupMask = 0x11;
        v->drawVolume(&d, &p);
        d.mpScene = nullptr;
    };
    learnPrograms(body);
    body(draw());
    plat::gfx::clearTrace();
    endDraw();
    if (render->mThreadedFrame) {   // drawn in the next frame
        render->kickFrame();
        render->mItemCount[render->mBufferIndex] = 0;
        render->syncFrame();
    }
    const uint32_t clear = plat::gfx::traceFind("Clear(", 0);
    ASSERT_LT(clear, plat::gfx::traceCount());
    EXPECT_TRUE(has(plat::gfx::traceLine(clear), "Clear(0, 0x4, ")) << plat::gfx::traceLine(clear);   // the stencil only
    const uint32_t mark = plat::gfx::traceFind("DrawPrimitive(", clear);
    ASSERT_LT(mark, plat::gfx::traceCount());
    const uint32_t light = plat::gfx::traceFind("DrawPrimitive(", mark + 1);
    ASSERT_LT(light, plat::gfx::traceCount());
    EXPECT_EQ(plat::gfx::traceFind("DrawPrimitive(", light + 1), plat::gfx::traceCount());
    // The marking pass writes reference 1 into the stencil; the lighting
    // pass tests against reference 0. Both with the stencil on.
    EXPECT_EQ(lastState(52, mark), "0x1");    // stencil enable
    EXPECT_EQ(lastState(57, mark), "0x1");    // reference
    EXPECT_EQ(lastState(52, light), "0x1");
    EXPECT_EQ(lastState(57, light), "0x0");
    // The passes differ in their stencil, depth and cull states.
    EXPECT_NE(lastState(56, mark), lastState(56, light)) << "stencil function";
    EXPECT_NE(lastState(23, mark), lastState(23, light)) << "depth function";
    EXPECT_NE(lastState(22, mark), lastState(22, light)) << "cull mode";
    // The same volume mesh both times.
    const std::string a = plat::gfx::traceLine(mark), b = plat::gfx::traceLine(light);
    EXPECT_EQ(a.substr(0, a.find(" = ")), b.substr(0, b.find(" = ")));
}

// The blob reads the depth that the pre-pass copies write before its set
// 10, also in a multisampled view, whose colour passes have a depth of
// their own that is only written after the mask.
TEST_F(LitFrame, AnAmbientShadowReadsTheDepthOfThePrepass) {
    for (uint32_t ms : {0u, 2u}) {
        auto* view = new nDraw::Scene(64, 32, 0, ms, 0x10 | 0x20000, 0.0f, 0xFF404040u, 1, 3);
        ASSERT_NE(view->mpAmbientMask, nullptr);
        ASSERT_NE(view->mpDepthStencil, nullptr);
        if (ms) {
            ASSERT_NE(view->mpRenderDepth, view->mpDepthStencil) << "no multisampled depth";
        }
        uAmbientShadow blob;
        blob.moveAfter();
        cDraw& d = draw();
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        d.setCamera(identity, identity, {0, 0, 64, 32}, 1.0f);
        d.mpScene = view;
        blob.draw(&d);
        d.mpScene = nullptr;
        EXPECT_EQ(d.entry(shobj::kAmbientShadowViewTexture).mpValue, view->mpDepthStencil) << "multisample " << ms;
        endDraw();
        view->release();
    }
}

} // namespace
