#include "content/SystemShaderTable.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

using namespace content;

namespace {

std::unique_ptr<sShader2> bindSystemTable() {
    const std::vector<uint8_t> file = systemShaderTableFile();
    auto* image = new uint8_t[file.size()];
    std::memcpy(image, file.data(), file.size());
    auto* table = new rShader2();
    EXPECT_TRUE(table->loadImage(image, uint32_t(file.size())));
    return std::unique_ptr<sShader2>(new sShader2(nullptr, table));
}

TEST(SystemShaderTable, EveryHandleConstantResolves) {
    auto s = bindSystemTable();
    EXPECT_EQ(s->getRendererId(), kSystemRendererId);
    ASSERT_FALSE(systemHandleConstants().empty());
    for (const HandleConstant& h : systemHandleConstants()) {
        EXPECT_EQ(s->resolveHandle(h.handle), h.handle) << h.name;
        EXPECT_EQ(s->findHandleByName(h.name), h.handle) << h.name;
    }
    for (ShaderHandle h : {shobj::kSystemTechnique, shobj::kQuadFormat, shobj::kScreenQuadFormat, shobj::kGuiTechnique})
        EXPECT_EQ(s->resolveHandle(h), h) << std::hex << h;
    for (const char* name : {"FOutputEncodeNone", "FOutputEncodeBlend", "CBHDRFactor", "CBScreen", "CBROPTest"})
        EXPECT_NE(s->findHandleByName(name), 0u) << name;
    EXPECT_NE(s->getEncodingFunction(15), 0u);
}

TEST(SystemShaderTable, FixedObjectsHaveTheirKinds) {
    auto s = bindSystemTable();
    auto kind = [&](uint32_t i) { return s->getObject(i) ? s->getObject(i)->mKind : 99u; };
    for (uint32_t i : {314u, 315u, 316u, 318u, 321u, 322u, 324u, 325u, 405u, 406u, 407u, 475u}) EXPECT_EQ(kind(i), 0u) << i;
    for (uint32_t i : {337u, 349u, 350u, 354u, 408u, 421u}) EXPECT_EQ(kind(i), 4u) << i;
    for (uint32_t i : {386u, 389u, 390u, 393u}) EXPECT_EQ(kind(i), 5u) << i;
    EXPECT_EQ(kind(394), 6u);
    for (uint32_t i : {910u, 911u, 912u, 958u, 960u, 968u}) EXPECT_EQ(kind(i), 2u) << i;
    EXPECT_EQ(kind(shobj::kSystemTechnique & 0xFFF), 7u);
    EXPECT_EQ(s->getObject(shobj::kSystemTechnique & 0xFFF)->mPassCount, 25u);
    EXPECT_EQ(s->getObject(shobj::kGuiTechnique & 0xFFF)->mPassCount, 5u);
    const auto* quad = static_cast<const nDraw::InputLayout*>(s->getEntry(shobj::kQuadFormat).mpValue);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->mStride, 28u);
    const auto* gui = static_cast<const nDraw::InputLayout*>(s->getEntry(shobj::kGuiVertexFormat).mpValue);
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->mStride, 20u);
    // The clears' depth-stencil states: depth test and write where asked.
    const auto* ds = static_cast<const nDraw::DepthStencilState*>(s->getEntry(shobj::kDepthOnly).mpValue);
    EXPECT_EQ(ds->getOptionWord() & 3, 3u);
}

// The ambient shadows' technique: two passes of one program's functions,
// each naming the far-face rasterizer (counter-clockwise faces culled) and
// a depth-stencil state without the depth test; the box's layout is one
// element of four floats.
TEST(SystemShaderTable, TheAmbientShadowTechniqueDrawsTheBoxsFarFacesWithoutDepth) {
    using namespace shobj;
    auto s = bindSystemTable();
    const ShaderObject* t = s->getObject(kAmbientShadowTechnique & 0xFFF);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mKind, ShaderObject::KIND_TECHNIQUE);
    ASSERT_EQ(t->mPassCount, 2u);
    for (uint32_t p = 0; p < 2; ++p) {
        const uint32_t w = t->mpPasses[p].mStateWord;
        EXPECT_EQ(w & 0x3FF, 0u) << p;   // the draw's own blend state
        ASSERT_EQ((w >> 10) & 0x3FF, kAmbientShadowRasterState) << p;
        ASSERT_EQ(w >> 20, kAmbientShadowDepthState) << p;
        EXPECT_EQ(t->mpPasses[p].mStage[1], t->mpPasses[0].mStage[1]) << p;
    }
    const auto* r = static_cast<const nDraw::RasterizerState*>(s->getEntry(kAmbientShadowRasterState).mpValue);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getForm(0)[0], 3u | 3u << 8);   // solid, cull counter-clockwise
    const auto* ds = static_cast<const nDraw::DepthStencilState*>(s->getEntry(kAmbientShadowDepthState).mpValue);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->getOptionWord() & 3, 0u);
    const auto* box = static_cast<const nDraw::InputLayout*>(s->getEntry(kAmbientShadowBox).mpValue);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->mStride, 16u);
    for (uint32_t i : {kAmbientShadowProjectionSlot, kAmbientShadowEdgeSlot, kAmbientShadowVertexFunction,
                       kAmbientShadowPixelFunction, shaderIndex(kAmbientShadowGround), shaderIndex(kAmbientShadowHardEdge),
                       shaderIndex(kAmbientShadowSoftEdge), shaderIndex(kAmbientShadowTextureEdge)})
        EXPECT_EQ(s->getObject(i) ? s->getObject(i)->mKind : 99u, ShaderObject::KIND_FUNCTION) << i;
    EXPECT_EQ(s->getObject(kAmbientShadowBlock)->mKind, ShaderObject::KIND_CONSTANT_BUFFER);
    EXPECT_GE(s->getObject(kAmbientShadowBlock)->mSize, 40u);
    EXPECT_EQ(s->getObject(kAmbientShadowShape)->mKind, ShaderObject::KIND_TEXTURE);
    EXPECT_EQ(s->getObject(kModelAmbientMaskTexture)->mKind, ShaderObject::KIND_TEXTURE);
}

TEST(SystemShaderTable, TheGuiSetHoldsDistinctStates) {
    auto s = bindSystemTable();
    auto crcs = [&](uint32_t first, uint32_t n) {
        std::set<uint32_t> c;
        for (uint32_t i = 0; i < n; ++i) {
            const auto* r = static_cast<const nDraw::Resource*>(s->getEntry(first + i).mpValue);
            EXPECT_NE(r, nullptr) << first + i;
            if (r) c.insert(r->mCRC);
        }
        return c.size();
    };
    EXPECT_EQ(crcs(shobj::kGuiBlend, 18), 18u);
    EXPECT_EQ(crcs(shobj::kGuiSampler, 4), 4u);
    EXPECT_EQ(crcs(shobj::kGuiDepthStencil, 20), 20u);
    std::set<uint32_t> entries;
    for (uint32_t d = 0; d < 5; ++d)
        for (uint32_t m = 0; m < 5; ++m) entries.insert(shobj::guiDepthStencil(d, m));
    EXPECT_EQ(entries.size(), 20u);
    EXPECT_EQ(shobj::guiDepthStencil(0, 3), shobj::guiDepthStencil(1, 0));
    for (uint32_t i = shobj::kGuiBase; i < shobj::kGuiEnd; ++i)
        EXPECT_EQ(s->findHandleByName(shobj::guiObjectName(i)), shaderHandle(shobj::guiObjectName(i), i)) << i;
}

} // namespace
