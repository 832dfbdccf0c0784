// Immediate primitives drawn through the recording device: the blend state
// of a material word, and a section's batches reaching the device as
// indexed draws.
#include "RenderFixture.h"
#include "content/ShaderWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/render/cDraw.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawState.h"
#include "engine/scene/sPrimitive.h"
#include "tests/support/ShaderTable.h"

#include <set>

namespace {

// The base fixture's onEnter prepares the recording device, and make() then builds the renderer
// before the shader table and the primitive section. TearDown drops the two in reverse order while
// the renderer still exists.
struct PrimitiveDraw : RenderFixture {
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<sPrimitive> primitives;
    void onEnter() override {
        RenderFixture::onEnter();
        make();
        shaders.reset(new sShader2(nullptr, makeShaderTable(content::systemShaderTable(), content::kSystemRendererId)));
        primitives.reset(new sPrimitive(0x600000, 0x400000));
    }
    void TearDown() override {
        primitives.reset();
        shaders.reset();
        RenderFixture::TearDown();
    }
};

TEST_F(PrimitiveDraw, TheMaterialWordsBlendModeSelectsItsTechniquesBlendState) {
    cDraw& d = render->mDraw;
    d.reset();
    d.resetState();
    auto stateOf = [&](uint32_t mode) {
        // The low 12 bits of a handle number the shader object, and the low 10 bits of its first
        // pass's state word number the entry in the draw context. A mode of 34 or more takes mode
        // 1's handle.
        const uint32_t t = cBlendState::kHandles[mode < 34 ? mode : 1] & 0xFFF;
        const ShaderObject* o = shaders->getObject(t);
        EXPECT_EQ(o->mKind, uint32_t(ShaderObject::KIND_TECHNIQUE)) << mode;
        return d.entry(o->mpPasses[0].mStateWord & 0x3FF).mpValue;
    };
    std::set<const void*> distinct;
    for (uint32_t mode = 0; mode < 34; ++mode) {
        // A factor other than white and cleared flags go in before each call, so the checks below
        // see what the call itself wrote.
        d.setBlendFactor(0x80808080u);
        d.state().mRender.mRenderFlags = 0;
        // The mode sits from bit 5 up: mode 3 gives 3 << 5 | 2 = 0x62.
        d.setPrimitiveBlendState(mode << 5 | 2);
        ASSERT_NE(stateOf(mode), nullptr) << mode;
        EXPECT_EQ(d.state().mRender.mpBlend, stateOf(mode)) << mode;
        EXPECT_EQ(d.state().mRender.mBlendFactor, 0xFFFFFFFFu);
        EXPECT_EQ(d.state().mRender.mRenderFlags & cDraw::RF_DIRTY, uint32_t(cDraw::RF_DIRTY));
        distinct.insert(d.state().mRender.mpBlend);
    }
    EXPECT_EQ(distinct.size(), 32u);   // modes 12 and 14, 29 and 31 share theirs
    // Unchanged state and factor: nothing is marked.
    d.state().mRender.mRenderFlags = 0;
    // The loop ended on mode 33 with a white factor, so this call asks for what is already set.
    d.setPrimitiveBlendState(33u << 5);
    EXPECT_EQ(d.state().mRender.mRenderFlags, 0u);
    // Modes 34 and above are mode 1.
    d.setPrimitiveBlendState(500u << 5);
    EXPECT_EQ(d.state().mRender.mpBlend, stateOf(1));
}

} // namespace
