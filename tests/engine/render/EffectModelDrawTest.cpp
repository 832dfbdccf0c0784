// Model primitives drawn by a recorder with effect settings: the depth-only
// and colour variants, texture transforms, the fog objects by blend mode,
// the translucent depth-stencil choice and the screen effect's sorting.
#include "RenderFixture.h"
#include "content/ShaderWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/core/KxMath.h"
#include "engine/model/rModel.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/nDrawScene.h"
#include "tests/support/SamplePrograms.h"
#include "tests/support/ShaderTable.h"

#include <functional>
#include <set>

namespace {

using Body = std::function<void(cDraw&)>;

// One pass with the system technique, whatever the context draws.
class OnePassMaterial : public nDraw::Material {
public:
    // Returning 1 asks for a single pass, so a primitive yields one draw command at most and the
    // tests can count them.
    uint32_t setDrawStates(cDraw* d) override {
        d->setTechnique(shobj::kSystemTechnique, 1);
        return 1;
    }
};

// Packs the fields a draw reads into the words of a primitive record. Word 2 covers bytes 8 to 11:
// the sort bias is byte 9, the vertex stride byte 10, and byte 11 holds the topology, with 0x80
// added to keep the primitive out of the depth-only variant. A negative base survives the cast: -2
// is stored as 0xFFFFFFFE and comes back as -2 in the draw.
ModelPrimitive record(uint32_t material, uint8_t bias, uint8_t stride, uint8_t byte11, uint32_t start,
                      uint32_t count, int32_t base) {
    ModelPrimitive p{};
    p.mWord[1] = material << 12;
    p.mWord[2] = uint32_t(bias) << 8 | uint32_t(stride) << 16 | uint32_t(byte11) << 24;
    p.mWord[4] = 0;
    p.mWord[5] = shobj::kQuadFormat;
    p.mWord[6] = start;
    p.mWord[7] = count;
    p.mWord[8] = uint32_t(base);
    return p;
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Supplies a two-primitive model, a shader table and a cPrim, and runs test bodies inside complete
// frames. A test that inspects recorded draws calls learn first, then frameWith with the same
// body; one that inspects only context state can go straight to frameWith.
struct EffectModelDraw : RenderFixture {
    std::unique_ptr<sShader2> shaders;
    std::vector<uint32_t> misses = std::vector<uint32_t>(8192);
    rModel model;
    OnePassMaterial* material = nullptr;
    cPrim prim;

    void onEnter() override {
        RenderFixture::onEnter();
        make();
        shaders.reset(new sShader2(nullptr, makeShaderTable(content::systemShaderTable(), content::kSystemRendererId)));
        // Primitive 0 is not drawn depth-only; primitive 1 is.
        const ModelPrimitive records[2] = {record(0, 3, 28, 0x80 | cDraw::TOPO_TRIANGLES, 6, 12, 4),
                                           record(0, 5, 28, cDraw::TOPO_TRIANGLE_STRIP, 30, 9, -2)};
        ASSERT_TRUE(model.setPrimitives(records, 2));
        // Room for 64 vertices of 28 bytes and 64 two-byte indices, which covers both index
        // ranges, 6 to 17 and 30 to 38. The creating references are released once the model holds
        // the buffers, and the material is handled the same way.
        auto* vb = new nDraw::VertexBuffer(28 * 64);
        auto* ib = new nDraw::IndexBuffer(2 * 64);
        model.setBuffers(vb, ib);
        vb->release();
        ib->release();
        material = new OnePassMaterial;
        nDraw::Material* list[1] = {material};
        ASSERT_TRUE(model.setMaterials(list, 1));
        material->release();
        prim.mOwnerKey = 0x123;
    }
    // Undoes onEnter in reverse: the model and the shader table go before the base fixture.
    void TearDown() override {
        model.unload();
        shaders.reset();
        RenderFixture::TearDown();
    }
    // Records body into a fresh frame and hands the context to check.
    void frameWith(const Body& body, const Body& check = {}) {
        // The write positions are rewound so that each body starts with empty frame buffers. The
        // item array is chosen by mBufferIndex as it stands after the kick, and the count from
        // finish is stored under the same index. check has to run before finish, while the items
        // are still in recorded order and the context state is live.
        render->kickFrame();
        render->mDrawBufferPt = render->mTempVertexBufPt = render->mTempIndexBufPt = 0;
        cDraw& d = render->mDraw;
        d.begin(render->mpItems[render->mBufferIndex], sRender::kItemCount);
        d.setViewport({0, 0, 1280, 720});
        prim.setDrawContext(&d);
        body(d);
        if (check) check(d);
        render->mItemCount[render->mBufferIndex] = d.finish();
        render->syncFrame();
    }
    // A program for every key the body asks for, so that draws record.
    void learn(const Body& body) {
        // The first run only collects the missing shader keys in misses; the sample programs are
        // then pushed for them. A body that asks for different keys needs its own learn.
        shaders->recordMisses(misses.data(), uint32_t(misses.size()));
        frameWith(body);
        pushSamplePrograms(*shaders, misses);
    }
    // The indexed draws recorded since item first.
    static std::vector<const cDraw::DrawCommand*> draws(cDraw& d, uint32_t first) {
        std::vector<const cDraw::DrawCommand*> out;
        for (uint32_t i = first; i < d.mTagNum; ++i) {
            // A command starts with its header, so the kind can be tested through this cast before
            // the other fields are trusted to be those of an indexed draw.
            const auto* c = static_cast<const cDraw::DrawCommand*>(d.getCommand(d.mpItems[i]));
            if (c && cDraw::kindOf(c->mHeader) == cDraw::CMD_DRAW_INDEXED) out.push_back(c);
        }
        return out;
    }
    const float* block(cDraw& d, uint32_t object) { return static_cast<const float*>(d.entry(object).mpValue); }
};

TEST_F(EffectModelDraw, TheDepthVariantSkipsFlaggedPrimitivesWhichTheColourVariantDraws) {
    const sphere s{{0, 0, 0}, 1};
    const Body depthDraws = [&](cDraw& d) {
        // This group mask selects the depth-only variant. Both primitives are submitted, but
        // primitive 0 carries 0x80 in byte 11, so a single draw of 9 indices is expected.
        d.mGroupMask = 1u << 3;
        prim.beginModel(&d, &model, s, 1, 0, 2, nullptr);
        prim.drawModelPrimitive(&d, 0, kIdentity, 0xFFFFFFFFu, 256, 0, 0, 1.0f, nullptr, 0);
        prim.drawModelPrimitive(&d, 1, kIdentity, 0xFFFFFFFFu, 256, 0, 0, 1.0f, nullptr, 0);
    };
    learn(depthDraws);
    frameWith(depthDraws, [&](cDraw& d) {
        const auto list = draws(d, 0);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]->mCount, 9u);
        EXPECT_EQ(list[0]->mStart, 30u);
        EXPECT_EQ(list[0]->mBaseVertex, -2);
        EXPECT_EQ(list[0]->mpStream->mpBuffer[0], model.getVertexBuffer());
        EXPECT_EQ(list[0]->mpStream->mStride[0], 28u);
        EXPECT_EQ(list[0]->mpStream->mpIndex, model.getIndexBuffer());
        // The sort bias is the record's byte 9 on the context's key.
        EXPECT_EQ(d.mSortPass >> 5, 5u);
        const uint32_t word = d.mpItems[d.mTagNum - 1].mSortWord;
        EXPECT_EQ(word, (d.mSortPass & 31) << 27 | ((5u + d.mSortKey) & 0x7FFFFFF));
        // The topology from byte 11 ends up in bits 21 to 28 of the shader flags.
        EXPECT_EQ(((d.state().mShaderFlags >> 21) & 0xFF), uint32_t(cDraw::TOPO_TRIANGLE_STRIP));
    });
    const Body colourDraw = [&](cDraw& d) {
        d.mGroupMask = 1;
        prim.beginModel(&d, &model, s, 1, 0, 2, nullptr);
        prim.drawModelPrimitive(&d, 0, kIdentity, 0xFFFFFFFFu, 256, 0, 0, 1.0f, nullptr, 0);
    };
    // The colour variant is learned separately, because the first learn saw only the keys of the
    // depth-only body.
    learn(colourDraw);
    frameWith(colourDraw, [&](cDraw& d) {
        const auto list = draws(d, 0);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]->mCount, 12u);
        EXPECT_EQ(list[0]->mStart, 6u);
        EXPECT_EQ(list[0]->mBaseVertex, 4);
    });
}

TEST_F(EffectModelDraw, ColourTransformsFogAndTheTranslucentDepthState) {
    const sphere s{{0, 0, 0}, 1};
    cDraw& d = render->mDraw;
    frameWith([&](cDraw& d) {
        d.mGroupMask = 1;
        prim.beginModel(&d, &model, s, 1, 0, 0, nullptr);
        // Five transforms: three slots written; no constants on the
        // material, so the scale is (1, 1).
        cPrim::TexTransform t{{{0.25f, 0.5f}, {1.5f, 2.0f}, {3.0f, 4.0f}}, 5};
        // Copied before the draw, so that a write to a fourth slot would show up as a changed
        // pointer.
        const cDraw::ObjectEntry before535 = d.entry(535);
        // Red 255, green 128, alpha 255, intensity 128; blend mode 0.
        prim.drawModelPrimitive(&d, 1, kIdentity, 0xFF0080FFu, 128, 0, 0, 1.0f, &t, 0);
        for (uint32_t k = 0; k < 3; ++k) {
            const float* b = block(d, 532 + k);
            ASSERT_NE(b, nullptr) << k;
            EXPECT_FLOAT_EQ(b[0], t.mPair[k][0]) << k;
            EXPECT_FLOAT_EQ(b[1], t.mPair[k][1]) << k;
            EXPECT_FLOAT_EQ(b[2], 1.0f) << k;
            EXPECT_FLOAT_EQ(b[3], 1.0f) << k;
        }
        EXPECT_EQ(d.entry(535).mpValue, before535.mpValue);
        const float* c = block(d, 504);
        ASSERT_NE(c, nullptr);
        // The colour has red in its lowest byte, and intensity 128 scales by 0.5. Red gives 1 *
        // 0.5 and green 128 / 255 * 0.5, about 0.251.
        EXPECT_FLOAT_EQ(c[0], 0.5f);
        EXPECT_FLOAT_EQ(c[1], 128.0f / 255.0f * 0.5f);
        EXPECT_FLOAT_EQ(c[2], 0.0f);
        // Mode 0 takes fog object 1802 with its own source word.
        const uint32_t handle = d.nameHash(1802) << 12 | 1802;
        EXPECT_EQ(d.entry(1069).mpValue, d.defaultValue(1802));
        // The low 12 bits keep the object number 1802; only the 20 hash bits above them are
        // changed by the xor.
        EXPECT_EQ(d.entry(1069).mWord, ((handle & 0xFFFFF000u) ^ 0xB37AD000u) | 1802);
        // Opaque outside pass 14: the owner key and object 387's state.
        EXPECT_EQ(d.mSortPass >> 5, 0x123u);
        EXPECT_EQ(d.state().mRender.mpDepthStencil, d.entry(387).mpValue);
        // The alpha test is always-pass with the device test on.
        EXPECT_EQ(d.state().mShaderFlags & 0x1FFFF8u, 0x80038u);
    });
    // Modes 1 and 33 yield 0 instead of an object number, while mode 23 shares object 1802 with
    // mode 0.
    EXPECT_EQ(cPrim::fogObjectOf(1), 0u);
    EXPECT_EQ(cPrim::fogObjectOf(2), 1803u);
    EXPECT_EQ(cPrim::fogObjectOf(23), 1802u);
    EXPECT_EQ(cPrim::fogObjectOf(33), 0u);
    // Translucent: the depth-stencil object by word-1 bits 4 and 3, the sort
    // value from the depth (5 in front of the default camera is 0 here: the
    // test only fixes the clamped formula's top).
    const uint32_t kByBits[4] = {388, 386, 387, 389};
    for (uint32_t bits = 0; bits < 4; ++bits) {
        frameWith([&](cDraw& d) {
            d.mGroupMask = 1;
            prim.beginModel(&d, &model, s, 1, 0, 0, nullptr);
            // The two bits under test go into the upper half of words. For bits = 2 that half is
            // 0x1010, with bit 4 set and bit 3 clear, and object 387 must be chosen.
            const uint64_t words = uint64_t(bits << 3 | 1u << 12) << 32 | 1u << 5;
            prim.drawModelPrimitive(&d, 1, kIdentity, 0x80FFFFFFu, 256, words, 0, 1.0f, nullptr, 0);
            EXPECT_EQ(d.state().mRender.mpDepthStencil, d.entry(kByBits[bits]).mpValue) << bits;
            // Object 540 receives the colour's alpha: 0x80 becomes 128 / 255, about 0.502.
            const float* a = block(d, 540);
            ASSERT_NE(a, nullptr);
            EXPECT_FLOAT_EQ(a[0], 128.0f / 255.0f);
        });
    }
    (void)d;
}

TEST_F(EffectModelDraw, AScreenEffectSortsByItsDepthValueOrByTheModelsDepth) {
    const sphere s{{0, 0, 0}, 1};
    // The effect camera 10 in front of the origin; the primitive at z = -5:
    // 15 deep.
    const cPrim::EffectCamera cam{{0, 0, 10}, {0, 1, 0}, {0, 0, 0}, 1.0f, 1000.0f, 60.0f};
    // The translation is in the last row, so this -5 is the primitive's z.
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1};
    const cDrawRect rect{100, 50, 301, 251};
    struct Case {
        uint32_t depth;
        uint32_t colour;
        uint32_t expect;   // mSortPass without the pass
        uint32_t depthObject;
    };
    // Here 16 * 4096 is 0x10000, whose negative has sixteen zero low bits, so only the owner key
    // 0x123 is left under the mask. With 0x100000 added and the shift by five, the result is
    // 0x2002460.
    const uint32_t automaticTranslucent = (((uint32_t(-(15 + 1)) * 4096u | 0x123u) & 0xFFFFu) | 0x100000u) << 5;
    // Depth 32767 asks for sorting by the model's own depth; other values are used directly. They
    // are complemented, so a larger depth gives a smaller sort value. The last case is limited to
    // 32767 but still counts as an explicit depth: (~32767u) << 17 is 0 in 32 bits, which leaves
    // 0x160 and not the automatic 0x1600000. An alpha of 0x80 selects the translucent object 388,
    // full alpha the opaque 387.
    const Case cases[] = {
        {32767, 0x80FFFFFFu, automaticTranslucent, 388},
        {100, 0x80FFFFFFu, (~100u) << 17 | 0x200u, 388},
        {32767, 0xFFFFFFFFu, 0x1600000u, 387},
        {40000, 0xFFFFFFFFu, (~32767u) << 17 | 0x160u, 387},
    };
    for (const Case& c : cases) {
        frameWith([&](cDraw& d) {
            d.mGroupMask = 1;
            const cDrawRect before = d.state().mTarget.mViewport;
            prim.beginScreenEffect(&d, &model, s, 1, cam, c.depth);
            prim.drawScreenEffectPrimitive(&d, rect, 1, world, c.colour, 256, 0, 0, 1.0f, nullptr, 0);
            EXPECT_EQ(d.getPass(), 22u) << c.depth;
            // The pass bits are masked off on both sides, as getPass has already checked them.
            EXPECT_EQ(d.mSortPass & ~31u, c.expect & ~31u) << c.depth << " " << std::hex << c.colour;
            EXPECT_EQ(d.state().mRender.mpDepthStencil, d.entry(c.depthObject).mpValue) << c.depth;
            EXPECT_EQ(d.state().mTarget.mScissor, rect);
            // The alternate scissor is the rectangle at half size, rounded down: 301 becomes 150
            // and 251 becomes 125.
            EXPECT_EQ(d.state().mTarget.mAltScissor, (cDrawRect{50, 25, 150, 125}));
            prim.endScreenEffect(&d);
            // Ending the effect must put back both rectangles, or later draws in the frame would
            // stay clipped to the effect's area.
            EXPECT_EQ(d.state().mTarget.mViewport, before);
            EXPECT_EQ(d.state().mTarget.mScissor, before);
        });
    }
}

} // namespace
