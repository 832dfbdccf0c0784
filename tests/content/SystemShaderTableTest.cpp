/*
 * Builds the system shader table as file bytes, loads it back through the normal loader and checks
 * that names, handles, object numbers and states lie where the drawing code looks for them. Each
 * test binds a table of its own through one helper, so no test depends on another. A handle
 * carries its object number in the low 12 bits, so the tests mask it with 0xFFF before asking for
 * an object, while name and handle lookups take the whole word. Many expected numbers are written
 * out as literals on purpose: renumbering an object in the table shows up here.
 */
#include "content/SystemShaderTable.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

using namespace content;

namespace {

// The bytes are copied to the heap because the vector ends with this function, while the shader
// returned here goes on being used. A failed load is recorded by EXPECT and the function still
// returns, since gtest's ASSERT works only in functions returning void.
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
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(systemHandleConstants().empty());
    for (const HandleConstant& h : systemHandleConstants()) {
        // Each constant must come back unchanged by both routes, from its own value and from its
        // name, so a renamed or moved object fails at least one of them.
        EXPECT_EQ(s->resolveHandle(h.handle), h.handle) << h.name;
        EXPECT_EQ(s->findHandleByName(h.name), h.handle) << h.name;
    }
    for (ShaderHandle h : {shobj::kSystemTechnique, shobj::kQuadFormat, shobj::kScreenQuadFormat, shobj::kGuiTechnique})
        EXPECT_EQ(s->resolveHandle(h), h) << std::hex << h;
    // Only presence is asked for these names; 0 counts as not found.
    for (const char* name : {"FOutputEncodeNone", "FOutputEncodeBlend", "CBHDRFactor", "CBScreen", "CBROPTest"})
        EXPECT_NE(s->findHandleByName(name), 0u) << name;
    EXPECT_NE(s->getEncodingFunction(15), 0u);
}

TEST(SystemShaderTable, FixedObjectsHaveTheirKinds) {
    auto s = bindSystemTable();
    // A missing object reads as 99, which is none of the kinds asked for, so a gap in the table
    // fails with its number instead of dereferencing null. The kinds are plain numbers here;
    // object 337, expected as 4, is the same one the water test expects as KIND_BLEND.
    auto kind = [&](uint32_t i) { return s->getObject(i) ? s->getObject(i)->mKind : 99u; };
    for (uint32_t i : {314u, 315u, 316u, 318u, 321u, 322u, 324u, 325u, 405u, 406u, 407u, 475u}) EXPECT_EQ(kind(i), 0u) << i;
    for (uint32_t i : {337u, 349u, 350u, 354u, 408u, 421u}) EXPECT_EQ(kind(i), 4u) << i;
    for (uint32_t i : {386u, 389u, 390u, 393u}) EXPECT_EQ(kind(i), 5u) << i;
    EXPECT_EQ(kind(394), 6u);
    for (uint32_t i : {910u, 911u, 912u, 958u, 960u, 968u}) EXPECT_EQ(kind(i), 2u) << i;
    EXPECT_EQ(kind(shobj::kSystemTechnique & 0xFFF), 7u);
    EXPECT_EQ(s->getObject(shobj::kSystemTechnique & 0xFFF)->mPassCount, 25u);
    EXPECT_EQ(s->getObject(shobj::kGuiTechnique & 0xFFF)->mPassCount, 5u);
    // The cast is unchecked: the handle must name an input layout, or the stride is read from some
    // other type.
    const auto* quad = static_cast<const nDraw::InputLayout*>(s->getEntry(shobj::kQuadFormat).mpValue);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->mStride, 28u);
    const auto* gui = static_cast<const nDraw::InputLayout*>(s->getEntry(shobj::kGuiVertexFormat).mpValue);
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->mStride, 20u);
    // The clears' depth-stencil states: depth test and write where asked.
    const auto* ds = static_cast<const nDraw::DepthStencilState*>(s->getEntry(shobj::kDepthOnly).mpValue);
    // Only the two low bits are compared, so the other options in the word may change freely.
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
        // One word packs three object numbers: blend in bits 0 to 9, rasterizer in bits 10 to 19,
        // depth-stencil from bit 20 up. Rasterizer 5 with depth-stencil 7 and no blend would be
        // 0x701400.
        const uint32_t w = t->mpPasses[p].mStateWord;
        EXPECT_EQ(w & 0x3FF, 0u) << p;   // the draw's own blend state
        ASSERT_EQ((w >> 10) & 0x3FF, kAmbientShadowRasterState) << p;
        ASSERT_EQ(w >> 20, kAmbientShadowDepthState) << p;
        // Pass 0 is compared with itself and holds trivially; the check is that pass 1 names the
        // same function.
        EXPECT_EQ(t->mpPasses[p].mStage[1], t->mpPasses[0].mStage[1]) << p;
    }
    const auto* r = static_cast<const nDraw::RasterizerState*>(s->getEntry(kAmbientShadowRasterState).mpValue);
    ASSERT_NE(r, nullptr);
    // Two values of 3, one in each of the low bytes, make the word 0x303.
    EXPECT_EQ(r->getForm(0)[0], 3u | 3u << 8);   // solid, cull counter-clockwise
    const auto* ds = static_cast<const nDraw::DepthStencilState*>(s->getEntry(kAmbientShadowDepthState).mpValue);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->getOptionWord() & 3, 0u);
    const auto* box = static_cast<const nDraw::InputLayout*>(s->getEntry(kAmbientShadowBox).mpValue);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->mStride, 16u);
    // The list mixes plain object numbers with full handles, so the handles go through shaderIndex
    // first.
    for (uint32_t i : {kAmbientShadowProjectionSlot, kAmbientShadowEdgeSlot, kAmbientShadowVertexFunction,
                       kAmbientShadowPixelFunction, shaderIndex(kAmbientShadowGround), shaderIndex(kAmbientShadowHardEdge),
                       shaderIndex(kAmbientShadowSoftEdge), shaderIndex(kAmbientShadowTextureEdge)})
        EXPECT_EQ(s->getObject(i) ? s->getObject(i)->mKind : 99u, ShaderObject::KIND_FUNCTION) << i;
    EXPECT_EQ(s->getObject(kAmbientShadowBlock)->mKind, ShaderObject::KIND_CONSTANT_BUFFER);
    // A lower bound: the block may grow, but not fall below what is asked here.
    EXPECT_GE(s->getObject(kAmbientShadowBlock)->mSize, 40u);
    EXPECT_EQ(s->getObject(kAmbientShadowShape)->mKind, ShaderObject::KIND_TEXTURE);
    EXPECT_EQ(s->getObject(kModelAmbientMaskTexture)->mKind, ShaderObject::KIND_TEXTURE);
}

TEST(SystemShaderTable, TheGuiSetHoldsDistinctStates) {
    auto s = bindSystemTable();
    // Counts the different checksums in a run of n entries. Two equal states among 18 would give
    // 17, and a null entry is reported and also lowers the count.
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
    // Five by five pairs give 25 calls but only 20 different numbers, because some pairs share a
    // state; (0, 3) and (1, 0) are one such case.
    std::set<uint32_t> entries;
    for (uint32_t d = 0; d < 5; ++d)
        for (uint32_t m = 0; m < 5; ++m) entries.insert(shobj::guiDepthStencil(d, m));
    EXPECT_EQ(entries.size(), 20u);
    EXPECT_EQ(shobj::guiDepthStencil(0, 3), shobj::guiDepthStencil(1, 0));
    // The end is exclusive. The expected handle is built from both name and number, so a name that
    // is found at another object's number fails too.
    for (uint32_t i = shobj::kGuiBase; i < shobj::kGuiEnd; ++i)
        EXPECT_EQ(s->findHandleByName(shobj::guiObjectName(i)), shaderHandle(shobj::guiObjectName(i), i)) << i;
}


// The water's and the heat haze's objects: their techniques, layouts and
// blocks where the draws name them, no object of another kind in their
// place, and program slots whose bindings give the words the draws expect.
TEST(SystemShaderTable, TheWatersAndTheHazesObjectsLieWhereTheirDrawsNameThem) {
    auto s = bindSystemTable();
    auto kind = [&](uint32_t i) { return s->getObject(i) ? s->getObject(i)->mKind : 99u; };
    // Each handle stands with the least number of passes needed. The object number of 0x2D87E8DE
    // is 0x8DE, or 2270.
    const std::pair<ShaderHandle, uint32_t> techniques[] = {{0x2D87E8DE, 4}, {0xA401C8E7, 3},
                                                            {0x66F2A8CA, 4}, {0xA583B8BD, 2}, {0x316AD8C1, 1}};
    for (const auto& [h, passes] : techniques) {
        EXPECT_EQ(s->resolveHandle(h), h) << std::hex << h;
        // This has to stop the test on failure: kind copes with a missing object, but the next
        // line dereferences it.
        ASSERT_EQ(kind(h & 0xFFF), uint32_t(ShaderObject::KIND_TECHNIQUE)) << std::hex << h;
        EXPECT_GE(s->getObject(h & 0xFFF)->mPassCount, passes) << std::hex << h;
    }
    const std::pair<ShaderHandle, uint32_t> layouts[] = {{0x4052104A, 16}, {0x43DAD008, 20}, {0xC463C04C, 24},
                                                         {0x02AA405A, 20}};
    // Strides are compared exactly, unlike the pass counts and block sizes, which may be larger.
    for (const auto& [h, stride] : layouts) {
        EXPECT_EQ(s->resolveHandle(h), h) << std::hex << h;
        const auto* l = static_cast<const nDraw::InputLayout*>(s->getEntry(h).mpValue);
        ASSERT_NE(l, nullptr) << std::hex << h;
        EXPECT_EQ(l->mStride, stride) << std::hex << h;
    }
    // Blocks and the floats the draws write into them.
    const std::pair<uint32_t, uint32_t> blocks[] = {{319, 12}, {403, 5},  {463, 68}, {466, 8},  {600, 1},
                                                    {653, 30}, {654, 1},  {655, 8},  {656, 6},  {657, 30},
                                                    {658, 6},  {659, 5},  {660, 20}, {661, 15}, {711, 6},
                                                    {712, 5},  {713, 2},  {714, 1}};
    for (const auto& [i, floats] : blocks) {
        ASSERT_EQ(kind(i), uint32_t(ShaderObject::KIND_CONSTANT_BUFFER)) << i;
        // Sizes count floats. A larger block is accepted; a smaller one would leave some of the
        // draw's values without room.
        EXPECT_GE(s->getObject(i)->mSize, floats) << i;
    }
    // Both ends are included, so this covers eleven textures and the next loop four; the numbers
    // between the two runs are not checked.
    for (uint32_t i = 847; i <= 857; ++i) EXPECT_EQ(kind(i), uint32_t(ShaderObject::KIND_TEXTURE)) << i;
    for (uint32_t i = 870; i <= 873; ++i) EXPECT_EQ(kind(i), uint32_t(ShaderObject::KIND_TEXTURE)) << i;
    for (uint32_t i : {358u, 337u}) EXPECT_EQ(kind(i), uint32_t(ShaderObject::KIND_BLEND)) << i;
    for (uint32_t i : {386u, 387u, 388u, 389u}) EXPECT_EQ(kind(i), uint32_t(ShaderObject::KIND_DEPTH_STENCIL)) << i;
    // Slot, selected object, the binding's word.
    const uint32_t bindings[][3] = {
        {1896, 1897, 0x61D5B769}, {1896, 1898, 0x3FBF476A}, {1890, 1891, 0xAC6E2763}, {1890, 1892, 0xAD3A8764},
        {1903, 1904, 0xD7AE5770}, {1905, 1906, 0x82073772}, {1915, 1916, 0x39EC577C}, {1911, 1913, 0x5EE55779},
        {1911, 1912, 0x080CD778}, {1911, 1914, 0xC628777A}, {1907, 1909, 0xF42AF775}, {1907, 1908, 0xB6C72774},
        {1893, 1894, 0x2AFC0766}, {1893, 1895, 0xCD8ED767}, {1900, 1901, 0x1B30076D}, {1046, 1047, 0xFD9F6417},
        {1063, 1932, 0x148DF78C}, {1063, 1902, 0xF446876E}, {1063, 1582, 0xF83FF62E}, {1063, 1583, 0x0BE9C62F},
        {1304, 1921, 0xDAC77781}, {1475, 1924, 0x6710C784}, {1478, 1926, 0x281F1786}, {1478, 1925, 0x9A9FB785},
        {1478, 1927, 0x0229B787}, {2083, 2084, 0x42AFC824}, {2081, 2082, 0xEA2D4822}, {2085, 2086, 0x23CFC826},
        {2087, 2088, 0x2A9C9828}, {2079, 2080, 0xB0C3E820}, {2090, 2091, 0x6459282B}, {1304, 2089, 0xCE45A829},
        {921, 928, 0xE8A143A0}};
    for (const auto& b : bindings) {
        ASSERT_EQ(kind(b[0]), uint32_t(ShaderObject::KIND_FUNCTION)) << b[0];
        ASSERT_EQ(kind(b[1]), uint32_t(ShaderObject::KIND_FUNCTION)) << b[1];
        // The low 12 bits are the selected object and the rest comes from the two name hashes
        // combined by xor. For the first row, 0x769 is 1897 and 0x61D5B is the hash part. Both
        // hashes count, so renaming either the slot or the selected object changes the word.
        EXPECT_EQ((s->getNameHash(b[1]) ^ s->getNameHash(b[0])) << 12 | b[1], b[2]) << b[0] << " = " << b[1];
    }
    // The primitive techniques' blend states lie clear of those numbers.
    for (uint32_t t = 0x1AE; t <= 0x1CD; ++t) {
        // The first pass's low ten bits hold its blend state, as in the ambient shadow test. The
        // range covers 32 techniques, 430 to 461.
        const uint32_t state = s->getObject(t)->mpPasses[0].mStateWord & 0x3FF;
        EXPECT_EQ(kind(state), uint32_t(ShaderObject::KIND_BLEND)) << t;
        EXPECT_TRUE(state < 653 || state > 714) << t;
    }
}

// The materials' caster technique keys on the caster slot, so a caster's
// program is told apart from its colour pass and writes the light's depth.
TEST(SystemShaderTable, TheCasterTechniqueKeysOnTheCasterSlot) {
    auto s = bindSystemTable();
    // The mask leaves 0x8D3, object 2259.
    const ShaderObject* caster = s->getObject(0x17E158D3u & 0xFFF);
    ASSERT_NE(caster, nullptr);
    ASSERT_GE(caster->mPassCount, 2u);
    for (uint32_t p = 0; p < 2; ++p) {
        // A pass stores its functions as handles, so the handle is reduced to an object number
        // before the lookup.
        const ShaderObject* f = s->getObject(shaderIndex(caster->mpPasses[p].mStage[1]));
        ASSERT_NE(f, nullptr) << p;
        // A function's children are the slots its program depends on. As a set they can be tested
        // for presence whatever their order.
        std::set<uint32_t> children(f->mpChildren, f->mpChildren + f->mChildCount);
        // Hex and decimal literals are both plain object numbers; a failure prints them in hex, so
        // 1107 appears as 453.
        for (uint32_t slot : {0x629u, 1107u}) EXPECT_TRUE(children.count(slot)) << p << " " << std::hex << slot;
        // Not the lights: a caster's program is one whatever lights the model takes.
        for (uint32_t slot : {477u, 1145u}) EXPECT_FALSE(children.count(slot)) << p << " " << std::hex << slot;
    }
    // The receive pass keys on the map, its parameters and the view's light mask.
    const ShaderObject* receive = s->getObject(0x66F2A8CAu & 0xFFF);
    ASSERT_NE(receive, nullptr);
    ASSERT_GE(receive->mPassCount, 4u);
    // Four passes are required, but the slots are checked on the first pass's function only.
    const ShaderObject* f = s->getObject(shaderIndex(receive->mpPasses[0].mStage[1]));
    ASSERT_NE(f, nullptr);
    std::set<uint32_t> children(f->mpChildren, f->mpChildren + f->mChildCount);
    for (uint32_t slot : {uint32_t(shobj::kShadowMapTexture), 0x5C6u, 0x5AEu, 795u, 1221u})
        EXPECT_TRUE(children.count(slot)) << std::hex << slot;
    // Its blend states write the group's channel of the mask.
    for (uint32_t i : {0x239u, 0x23Au}) {
        const auto* b = static_cast<const nDraw::BlendState*>(s->getEntry(i).mpValue);
        ASSERT_NE(b, nullptr) << std::hex << i;
    }
}

} // namespace
