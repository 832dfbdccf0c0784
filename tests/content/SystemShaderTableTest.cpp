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
