// The GPU particle system: its budgets, contexts of the four kinds,
// prepare, push and draw on a renderer with the system shader table, the
// sort keys and passes, the render state choices, allocation failures and
// sixteen draw threads filling one context in one frame.
#include "content/SystemShaderTable.h"
#include "engine/app/cSystem.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/effect/particle/ParticleVertices.h"
#include "engine/effect/system/sGpuParticle.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/sShader2.h"
#include "tests/engine/effect/GpuParticleFixture.h"
#include "tests/engine/render/RenderFixture.h"
#include "tests/support/FailingAllocator.h"
#include "tests/support/SamplePrograms.h"
#include "tests/support/ShaderTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Ctx = sGpuParticle::Context;

struct IndexCase {
    uint32_t n;
    std::vector<uint16_t> indices;
};
const IndexCase kQuadIndices[] = {
#include "gpu_particle_golden.inc"
};

} // namespace

KX_IMPLEMENT_CLASS_FLAGS(FailingAllocator, KxAllocator, "FailingAllocator", KxDTI::FLAG_ABSTRACT)

namespace {

// A 32-byte particle vertex with its position first.
struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
    uint32_t corner;
    float extra;
};
static_assert(sizeof(Vertex) == 32);

Vertex at(float z, float x = 0.0f) { return {x, 0.0f, z, 0xFFFFFFFFu, 0.5f, 0.5f, 0xAAAAAAAAu, 1.0f}; }

TEST(GpuParticleBudgets, TwoThirdsToEachFrameBufferAndAThirdToStaging) {
    sGpuParticle g(0x300000, 0x100000);
    EXPECT_EQ(IGpuParticle(), &g);
    EXPECT_EQ(g.mVBSize, 2097152u);
    EXPECT_EQ(g.mIBSize, 699050u);
    EXPECT_EQ(g.mTotalVBSize, 4194304u);
    EXPECT_EQ(g.mTotalIBSize, 1398100u);
    EXPECT_EQ(g.mTempVBSize, 1048576u);
    EXPECT_EQ(g.mTempIBSize, 349525u);
    EXPECT_EQ(g.mAlphaClip, 0.01f);
    EXPECT_EQ(g.mReductionDist, 100u);
    KxPropertyList list;
    g.createPropertyList(&list);
    for (const char* saved : {"mReductionDist", "mAutoReduction", "mNearStart", "mFarEnd", "mAlphaClip", "mDrawParticle"}) {
        ASSERT_NE(list.findByName(saved), nullptr) << saved;
        EXPECT_FALSE(list.findByName(saved)->mFlags & PF_NOSAVE) << saved;
    }
    for (const char* stat : {"mContextCount", "mUsedVBSize", "mTempIBSize"}) {
        ASSERT_NE(list.findByName(stat), nullptr) << stat;
        EXPECT_TRUE(list.findByName(stat)->mFlags & PF_NOSAVE) << stat;
    }
}

// Made through its type record there are no buffers: contexts come, but
// every frame allocation fails and the frame steps do nothing.
// The property list in its order; only the last eight values are saved.
TEST(GpuParticleBudgets, PropertiesInTheirOrder) {
    sGpuParticle gpu;
    KxPropertyList list;
    gpu.createPropertyList(&list);
    const std::vector<std::string> names = {
        "Context Info",    "mContextCount",   "mContextDrawNum", "Vertex buffer", "mVBSize",
        "mTotalVBSize",    "mUsedVBSize",     "mTempVBSize",     "mUsedTempVBSize", "Index buffer",
        "mIBSize",         "mTotalIBSize",    "mUsedIBSize",     "mTempIBSize",  "mUsedTempIBSize",
        "Reduction Buffer", "mReductionDist", "mAutoReduction",  "Depth Blend",   "mNearStart",
        "mNearEnd",        "mFarStart",       "mFarEnd",         "mAlphaClip",    "mDrawParticle"};
    std::vector<std::string> got;
    uint32_t saved = 0;
    bool started = false;
    for (uint32_t i = 0; i < list.getCount(); ++i) {
        const KxPropertyNode* n = list.getAt(i);
        if (n->mType == PT_GROUPEND) continue;
        const std::string name = n->mName ? n->mName : "";
        started = started || name == "Context Info";
        if (!started) continue;
        got.push_back(name);
        if (n->mType == PT_GROUP) continue;
        const bool save = (n->mFlags & PF_NOSAVE) == 0;
        EXPECT_EQ(save, got.size() > 16) << name;   // from "mReductionDist" on
        saved += save;
    }
    EXPECT_EQ(got, names);
    EXPECT_EQ(saved, 8u);
}

TEST(GpuParticleBudgets, WithoutBuffersEveryPrepareFails) {
    std::unique_ptr<KxObject> o(sGpuParticle::DTI.newInstance());
    auto* g = kxCast<sGpuParticle>(o.get());
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->hasBuffers());
    g->beginFrame();
    uint32_t off = 7;
    EXPECT_EQ(g->allocVertices(32, &off), nullptr);
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(g->allocStagingVertices(32), nullptr);
    Ctx* c = g->createContext(sGpuParticle::KIND_POINT, 4);
    ASSERT_NE(c, nullptr);
    cDraw d;
    EXPECT_EQ(c->prepare(&d), sGpuParticle::RESULT_NO_ROOM);
    EXPECT_EQ(c->sectionAt(0).mState, sGpuParticle::STATE_FAILED);
    EXPECT_EQ(c->prepare(&d), sGpuParticle::RESULT_FAILED);   // not tried again this frame
    g->endFrame();
    EXPECT_EQ(c->sectionAt(0).mState, sGpuParticle::STATE_FAILED);
    g->destroyContext(c);
    EXPECT_EQ(g->mContextCount, 0u);
}

TEST(GpuParticleBudgets, ContextsByKindAndCapacity) {
    sGpuParticle g(0, 0);
    EXPECT_EQ(g.createContext(sGpuParticle::KIND_QUAD, 0), nullptr);   // no index list to build
    EXPECT_EQ(g.createContext(0, 8), nullptr);
    EXPECT_EQ(g.createContext(5, 8), nullptr);
    Ctx* q = g.createContext(sGpuParticle::KIND_QUAD, 100000);
    Ctx* s = g.createContext(sGpuParticle::KIND_STRIP, 100000);
    Ctx* l = g.createContext(sGpuParticle::KIND_LINE, 0);
    Ctx* p = g.createContext(sGpuParticle::KIND_POINT, 100000);
    ASSERT_TRUE(q && s && l && p);
    // 16-bit indices: 16,384 quads, 32,767 strip points.
    EXPECT_EQ(q->getCapacity(), 16384u);
    EXPECT_EQ(s->getCapacity(), 32767u);
    EXPECT_EQ(l->getCapacity(), 0u);
    EXPECT_EQ(p->getCapacity(), 100000u);
    EXPECT_EQ(g.mContextCount, 4u);
    EXPECT_EQ(g.getFirstContext(), q);
    EXPECT_EQ(s->strip(nullptr), nullptr);
    cDraw d;
    d.mThreadNo = 3;
    ASSERT_NE(s->strip(&d), nullptr);
    EXPECT_EQ(s->strip(&d)->mpSection, &s->sectionAt(3));
    d.mThreadNo = 16;
    EXPECT_EQ(s->strip(&d), nullptr);
    EXPECT_EQ(q->section(&d), nullptr);
    EXPECT_EQ(q->prepare(&d), sGpuParticle::RESULT_FAILED);   // section 16 does not exist
    // The serials differ, so ties between contexts sort the same every run.
    EXPECT_NE(q->getSerial(), s->getSerial());
    // Destroying from the middle and the ends keeps the list linked.
    g.destroyContext(s);
    EXPECT_EQ(q->mpNext, l);
    EXPECT_EQ(l->mpPrev, q);
    g.destroyContext(q);
    EXPECT_EQ(g.getFirstContext(), l);
    g.destroyContext(p);
    EXPECT_EQ(l->mpNext, nullptr);
    EXPECT_EQ(g.mContextCount, 1u);
    q = g.createContext(sGpuParticle::KIND_QUAD, 8);
    q->setPendingCapacity(40000);
    g.beginFrame();
    g.endFrame();   // no buffers: frame steps do nothing, not even the pending capacity
    EXPECT_EQ(q->getCapacity(), 8u);
}

// Allocation failing from the first, then from the second, allocation.
TEST(GpuParticleBudgets, FailedAllocationsLeaveNoBuffersOrNoContext) {
    constexpr uint32_t kSlot = 61;
    static FailingAllocator allocator;
    const uint32_t saved = sGpuParticle::DTI.getCategory();
    KxAllocator* savedAllocator = kxGetAllocator(kSlot);
    sGpuParticle::DTI.setCategory(kSlot);
    kxSetAllocator(kSlot, &allocator);
    {
        allocator.failFrom = 1, allocator.count = 0;
        sGpuParticle g(0x3000, 0x1000);
        EXPECT_FALSE(g.hasBuffers());
        EXPECT_EQ(g.createContext(sGpuParticle::KIND_POINT, 8), nullptr);
        EXPECT_EQ(g.mContextCount, 0u);
    }
    {
        allocator.failFrom = 2, allocator.count = 0;   // the buffer set, then no staging
        sGpuParticle g(0x3000, 0x1000);
        ASSERT_TRUE(g.hasBuffers());
        EXPECT_EQ(g.mTempVBSize, 0u);
        EXPECT_EQ(g.mTempIBSize, 0u);
        EXPECT_EQ(g.allocStagingVertices(16), nullptr);
    }
    kxSetAllocator(kSlot, savedAllocator);
    sGpuParticle::DTI.setCategory(saved);
}

// ---- on a renderer ----


TEST_F(GpuParticles, QuadDrawsBuildOneStripOfCornerCopies) {
    Ctx* c = gpu->createContext(sGpuParticle::KIND_QUAD, 16);
    ASSERT_NE(c, nullptr);
    for (const IndexCase& k : kQuadIndices) {
        auto body = [&](cDraw& d, bool check) {
            ASSERT_EQ(c->prepare(&d), 0u);
            for (uint32_t i = 0; i < k.n; ++i) {
                const Vertex v = at(-10.0f, float(i));
                ASSERT_EQ(c->push(&d, &v), 0u);
            }
            const size_t before = draws(d).size();
            ASSERT_EQ(c->draw(&d, 11, 100, kPlain, 5), 0u);
            if (!check) return;
            const auto all = draws(d);
            ASSERT_EQ(all.size(), before + 1) << k.n;
            const cDraw::DrawCommand* cmd = all.back().first;
            EXPECT_EQ(cDraw::kindOf(cmd->mHeader), uint32_t(cDraw::CMD_DRAW_INDEXED));
            EXPECT_EQ(cmd->mpStream->mpIndex, gpu->currentIndexBuffer());
            EXPECT_EQ(cmd->mpStream->mpBuffer[0], gpu->currentVertexBuffer());
            ASSERT_EQ(cmd->mCount, 6 * k.n - 1);
            std::vector<uint16_t> got(k.indices.size());
            std::memcpy(got.data(), lockedIndices() + size_t(cmd->mStart) * 2, got.size() * 2);
            EXPECT_EQ(got, k.indices) << k.n;
            // Four copies of each vertex, corner codes in bytes 24-27.
            const uint8_t* vb = lockedVertices() + cmd->mpStream->mOffset[0];
            EXPECT_EQ(cmd->mpStream->mStride[0], 32u);
            const int16_t corners[4][2] = {{-32767, -32767}, {32767, -32767}, {-32767, 32767}, {32767, 32767}};
            for (uint32_t q = 0; q < 4 * k.n; ++q) {
                Vertex v;
                std::memcpy(&v, vb + 32 * q, 32);
                int16_t code[2];
                std::memcpy(code, vb + 32 * q + 24, 4);
                EXPECT_EQ(v.x, float(q / 4));
                EXPECT_EQ(v.extra, 1.0f);
                EXPECT_TRUE(code[0] == corners[q % 4][0] && code[1] == corners[q % 4][1]) << q;
            }
        };
        learn([&](cDraw& d) { body(d, false); });
        frame([&](cDraw& d) { body(d, true); });
    }
}

TEST_F(GpuParticles, DrawResultsAndCounts) {
    Ctx* c = gpu->createContext(sGpuParticle::KIND_QUAD, 8);
    auto three = [&](cDraw& d) {
        EXPECT_EQ(c->prepare(&d), 0u);
        EXPECT_EQ(c->prepare(&d), 1u);   // prepared already
        for (int i = 0; i < 3; ++i) {
            const Vertex v = at(-10.0f);
            c->push(&d, &v);
        }
    };
    learn([&](cDraw& d) {
        three(d);
        c->draw(&d, 11, 5, kPlain, 5);
    });
    frame([&](cDraw& d) {
        three(d);
        EXPECT_EQ(c->draw(&d, 11, 5, kPlain, -1), sGpuParticle::RESULT_NEGATIVE_DEPTH);
        EXPECT_EQ(c->draw(&d, 11, 5, kPlain, 5), 0u);
        EXPECT_EQ(draws(d).back().first->mCount, 17u);   // 3 of maxCount 5
        EXPECT_EQ(c->draw(&d, 11, 5, kPlain, 5), 1u);   // not prepared again
        EXPECT_EQ(c->prepare(&d), 0u);
        EXPECT_EQ(c->draw(&d, 11, 5, kPlain, 5), sGpuParticle::RESULT_EMPTY);
        EXPECT_EQ(c->sectionAt(0).mState, sGpuParticle::STATE_PREPARED);   // still prepared
        // Switched off: 0, and the section keeps its particles until the frame reset.
        for (int i = 0; i < 3; ++i) {
            const Vertex v = at(-10.0f);
            c->push(&d, &v);
        }
        gpu->mDrawParticle = false;
        EXPECT_EQ(c->draw(&d, 11, 5, kPlain, 5), 0u);
        EXPECT_EQ(c->sectionAt(0).mCount, 3u);
        EXPECT_EQ(c->sectionAt(0).mState, sGpuParticle::STATE_PREPARED);
        gpu->mDrawParticle = true;
    });
    EXPECT_EQ(gpu->mContextDrawNum, 3u);
    EXPECT_EQ(c->sectionAt(0).mCount, 0u);
    EXPECT_EQ(c->sectionAt(0).mState, sGpuParticle::STATE_UNPREPARED);
    EXPECT_EQ(gpu->mUsedVBSize, 2u * 8 * 128);   // two prepares of capacity 8
    EXPECT_EQ(gpu->mUsedIBSize, 2u * (12 * 8 - 2));
    EXPECT_EQ(gpu->getBuffers()->mVBLocked[0] || gpu->getBuffers()->mVBLocked[1], false);
}

// Points and lines draw without indices; a full point section refuses the
// next push; strips and lines take no pushes.
TEST_F(GpuParticles, PointsLinesAndStrips) {
    Ctx* points = gpu->createContext(sGpuParticle::KIND_POINT, 4);
    Ctx* lines = gpu->createContext(sGpuParticle::KIND_LINE, 4);
    Ctx* strips = gpu->createContext(sGpuParticle::KIND_STRIP, 4);
    auto body = [&](cDraw& d, bool check) {
        ASSERT_EQ(points->prepare(&d), 0u);
        const Vertex v = at(-10.0f);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(points->push(&d, &v), 0u);
        EXPECT_EQ(points->push(&d, &v), 1u);
        EXPECT_EQ(points->sectionAt(0).mCount, 4u);
        EXPECT_EQ(points->draw(&d, 11, 10, kPlain, 5), 0u);
        ASSERT_EQ(lines->prepare(&d), 0u);
        EXPECT_EQ(lines->push(&d, &v), 1u);
        // The draw routines write line vertices themselves and set the count.
        sGpuParticle::Section& ls = const_cast<sGpuParticle::Section&>(lines->sectionAt(0));
        for (int i = 0; i < 4; ++i) std::memcpy(ls.mpStagingVertices + 32 * i, &v, 32);
        ls.mCount = 2;
        EXPECT_EQ(lines->draw(&d, 11, 10, kPlain, 5), 0u);
        ASSERT_EQ(strips->prepare(&d), 0u);
        EXPECT_EQ(strips->push(&d, &v), 1u);
        sGpuParticle::StripSection* st = strips->strip(&d);
        EXPECT_EQ(st->mIndexCapacity, 2u * 4 + 1024);
        EXPECT_EQ(st->mVertexCapacity, 8u);
        sGpuParticle::Section& ss = const_cast<sGpuParticle::Section&>(strips->sectionAt(0));
        auto* idx = reinterpret_cast<uint16_t*>(ss.mpStagingIndices);
        for (uint16_t i = 0; i < 6; ++i) idx[i] = i;
        st->mIndexCount = 6;
        st->mVertexCount = 6;
        ss.mCount = 3;
        EXPECT_EQ(strips->draw(&d, 11, 0, kPlain, 5), 0u);
        EXPECT_EQ(st->mIndexCount, 0u);
        ASSERT_EQ(strips->prepare(&d), 0u);
        // A second prepare in the frame keeps its staging blocks, and gives
        // the strip room again all the same: a ribbon fits.
        EXPECT_EQ(st->mIndexCapacity, 2u * 4 + 1024);
        EXPECT_EQ(st->mVertexCapacity, 8u);
        RibbonPoint ribbon[2] = {};
        const uint16_t rect[4] = {0, 0, 8, 8};
        EXPECT_EQ(reserveParticleVertexSpace(strips, &d, ribbon, 2, rect), uint32_t(RIBBON_OK));
        EXPECT_EQ(st->mVertexCount, 4u);
        st->mVertexCount = st->mIndexCount = 0;
        ss.mCount = 0;
        EXPECT_EQ(strips->draw(&d, 11, 0, kPlain, 5), 1u);   // nothing to draw
        if (!check) return;
        const auto all = draws(d);
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(cDraw::kindOf(all[0].first->mHeader), uint32_t(cDraw::CMD_DRAW));
        EXPECT_EQ(all[0].first->mCount, 4u);
        EXPECT_EQ(all[1].first->mCount, 4u);   // two vertices a line
        EXPECT_EQ(cDraw::kindOf(all[2].first->mHeader), uint32_t(cDraw::CMD_DRAW_INDEXED));
        EXPECT_EQ(all[2].first->mCount, 6u);
    };
    learn([&](cDraw& d) { body(d, false); });
    frame([&](cDraw& d) { body(d, true); });
    EXPECT_EQ(gpu->mContextDrawNum, 4u + 2 + 3);
}

// Automatic depth: the first particle's view depth, clamped, makes the key
// outside passes 16, 18 and 20; there the reduction pass takes near
// particles of blend modes 0 and 1.
TEST_F(GpuParticles, SortKeysAndTheReductionPass) {
    Ctx* c = gpu->createContext(sGpuParticle::KIND_QUAD, 4);
    gpu->mAutoReduction = true;
    struct Case {
        const char* what;
        uint32_t pass;
        float viewDepth;
        uint32_t blend;
        int32_t depth;
        uint32_t wantPass;
        uint32_t wantKey;
    };
    const uint32_t tie = c->getSerial() & 0xFFF;
    const Case cases[] = {
        {"far beyond the range", 11, 40000.0f, 0, 0x7FFF, 11, 0x7FFFFFFu},
        {"behind the camera", 11, -5.0f, 0, 0x7FFF, 11, ~(32767u << 12) & 0x7FFFFFFu},
        {"pass 16 near", 16, 50.0f, 0, 0x7FFF, 18, 32717u << 12 | tie},
        {"pass 16 far", 16, 150.0f, 0, 0x7FFF, 16, 32617u << 12 | tie},
        {"pass 16 near, blend 2", 16, 50.0f, 2, 0x7FFF, 16, 32717u << 12 | tie},
        {"explicit depth", 16, 10.0f, 0, 0x123, 16, 0x123u << 12 | tie},
        {"explicit depth, pass 20", 20, 10.0f, 0, 0x8001, 20, 1u << 12 | tie},
    };
    for (const Case& k : cases) {
        const uint32_t flags[2] = {k.blend << 5, 0};
        auto body = [&](cDraw& d, bool check) {
            ASSERT_EQ(c->prepare(&d), 0u);
            const Vertex v = at(-k.viewDepth);
            c->push(&d, &v);
            ASSERT_EQ(c->draw(&d, k.pass, 4, flags, k.depth), 0u);
            if (!check) return;
            const auto all = draws(d);
            ASSERT_FALSE(all.empty()) << k.what;
            EXPECT_EQ(all.back().second >> 27, k.wantPass) << k.what;
            EXPECT_EQ(all.back().second & 0x7FFFFFF, k.wantKey) << k.what;
        };
        learn([&](cDraw& d) { body(d, false); });
        frame([&](cDraw& d) { body(d, true); });
    }
}

// Alpha clipping by mAlphaClip, and the blend state: mode 17 with the
// alternate-blend flag is index 34, beyond the table: entry 1.
TEST_F(GpuParticles, AlphaClipAndBlendStateChoices) {
    Ctx* c = gpu->createContext(sGpuParticle::KIND_QUAD, 4);
    auto drawWith = [&](cDraw& d, uint32_t blend) {
        const uint32_t flags[2] = {blend << 5, 1u << 29};
        c->prepare(&d);
        const Vertex v = at(-10.0f);
        c->push(&d, &v);
        c->draw(&d, 11, 4, flags, 5);
    };
    frame([&](cDraw& d) {
        gpu->mAlphaClip = 0.5f;
        drawWith(d, 0);
        EXPECT_TRUE(d.state().mShaderFlags & cDraw::SF_ALPHA_TEST);
        EXPECT_EQ((d.state().mShaderFlags >> 11) & 0xFF, 127u);
        gpu->mAlphaClip = 0.0f;
        drawWith(d, 0);
        EXPECT_FALSE(d.state().mShaderFlags & cDraw::SF_ALPHA_TEST);
        const nDraw::BlendState* mode0 = d.state().mRender.mpBlend;
        d.setTechniqueBlendState(cBlendState::kHandles[1]);
        const nDraw::BlendState* entry1 = d.state().mRender.mpBlend;
        ASSERT_NE(mode0, entry1);
        d.mGroupMask |= 2;
        drawWith(d, 17);
        EXPECT_EQ(d.state().mRender.mpBlend, entry1);
        d.mGroupMask &= ~2;
        drawWith(d, 1);
        EXPECT_EQ(d.state().mRender.mpBlend, entry1);
        drawWith(d, 0);
        EXPECT_EQ(d.state().mRender.mpBlend, mode0);
    });
}

// The shader pair of a draw: (1, 1) without the flag, else by the class of
// the blend mode in the 28-entry table; modes past the table take mode 1's.
TEST_F(GpuParticles, ShaderPairsFollowTheBlendModesClass) {
    const uint8_t kClass[28] = {2, 1, 3, 3, 3, 2, 2, 3, 3, 3, 1, 1, 3, 3, 2, 1, 3, 3, 3, 2, 2, 3, 3, 3, 1, 1, 3, 3};
    const uint32_t kPair[4][2] = {{0, 0}, {2, 2}, {3, 1}, {4, 1}};
    Ctx* c = gpu->createContext(sGpuParticle::KIND_QUAD, 4);
    ASSERT_NE(c, nullptr);
    frame([&](cDraw& d) {
        auto chosen = [&](uint32_t slot) { return (d.entry(slot).mWord & 0xFFF) - slot; };
        std::vector<uint32_t> modes;
        for (uint32_t m = 0; m < 28; ++m) modes.push_back(m);
        for (uint32_t m : {28u, 29u, 31u, 100u, 2047u}) modes.push_back(m);
        for (uint32_t m : modes) {
            SCOPED_TRACE(m);
            const uint32_t* want = kPair[kClass[m < 28 ? m : 1]];
            c->selectShader(&d, true, m);
            EXPECT_EQ(chosen(shobj::kParticleShaderSlot1), want[0]);
            EXPECT_EQ(chosen(shobj::kParticleShaderSlot2), want[1]);
            c->selectShader(&d, false, m);
            EXPECT_EQ(chosen(shobj::kParticleShaderSlot1), 1u);
            EXPECT_EQ(chosen(shobj::kParticleShaderSlot2), 1u);
        }
    });
}

// Running out of frame memory fails the section for the rest of the frame.
TEST_F(GpuParticles, ExhaustedFrameMemoryFailsTheSectionUntilTheFrameReset) {
    gpu.reset(new sGpuParticle(3 * 1024, 3 * 512));   // 2,048 and 1,024 bytes a buffer
    Ctx* c = gpu->createContext(sGpuParticle::KIND_QUAD, 16);   // 2,048 vertex bytes a prepare
    Ctx* small = gpu->createContext(sGpuParticle::KIND_POINT, 8);
    frame([&](cDraw& d) {
        EXPECT_EQ(small->prepare(&d), 0u);   // 256 of the 2,048 bytes
        EXPECT_EQ(c->prepare(&d), 1u);
        EXPECT_EQ(c->sectionAt(0).mState, sGpuParticle::STATE_FAILED);
        EXPECT_EQ(c->prepare(&d), 1u);
        EXPECT_EQ(gpu->getBuffers()->mVBUsed, 256u);
        // Sizes that wrap past 32 bits once added to what is used are refused.
        uint32_t off = 0;
        EXPECT_EQ(gpu->allocVertices(0xFFFFFFF0u, &off), nullptr);
        EXPECT_EQ(gpu->allocStagingVertices(0xFFFFFFF0u), nullptr);
        uint8_t *v = nullptr, *i = nullptr;
        EXPECT_EQ(gpu->allocVerticesAndIndices(&v, 16, &off, &i, 0xFFFFFFFFu, &off), 1u);
        EXPECT_EQ(i, nullptr);
    });
    EXPECT_EQ(c->sectionAt(0).mState, sGpuParticle::STATE_UNPREPARED);
}

// Sixteen draw contexts on sixteen threads fill one context in one frame:
// each its own section, at its own offsets of the locked buffers.
TEST_F(GpuParticles, SixteenThreadsDrawOneContextInOneFrame) {
    constexpr uint32_t kThreads = 16, kEach = 200;
    Ctx* c = gpu->createContext(sGpuParticle::KIND_QUAD, kEach);
    std::unique_ptr<cDraw[]> children(new cDraw[kThreads]);
    auto drawOn = [&](cDraw& d, uint32_t t) {
        if (c->prepare(&d) != 0) return;
        for (uint32_t i = 0; i < kEach; ++i) {
            const Vertex v = at(-10.0f - float(t), float(i));
            c->push(&d, &v);
        }
        c->draw(&d, 11, kEach, kPlain, 5);
    };
    learn([&](cDraw& d) { drawOn(d, 0); });
    std::vector<std::pair<const cDraw::DrawCommand*, uint32_t>> recorded[kThreads];
    frame([&](cDraw& d) {
        d.split(children.get(), kThreads);
        setMultiThreadFlag(true);   // as while the job threads run
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                drawOn(children[t], t);
                recorded[t] = draws(children[t]);
            });
        for (std::thread& th : threads) th.join();
        setMultiThreadFlag(false);
        // Every thread's quads where its own draw says, unmixed.
        std::vector<uint32_t> starts;
        for (uint32_t t = 0; t < kThreads; ++t) {
            ASSERT_EQ(recorded[t].size(), 1u) << t;
            const cDraw::DrawCommand* cmd = recorded[t][0].first;
            EXPECT_EQ(cmd->mCount, 6 * kEach - 1);
            const uint8_t* vb = lockedVertices() + cmd->mpStream->mOffset[0];
            for (uint32_t q = 0; q < 4 * kEach; q += 37) {
                Vertex v;
                std::memcpy(&v, vb + 32 * q, 32);
                EXPECT_EQ(v.z, -10.0f - float(t));
                EXPECT_EQ(v.x, float(q / 4));
            }
            const uint16_t* ib = reinterpret_cast<const uint16_t*>(lockedIndices()) + cmd->mStart;
            EXPECT_EQ(ib[6 * kEach - 2], 4 * kEach - 1);
            starts.push_back(cmd->mStart);
        }
        std::sort(starts.begin(), starts.end());
        EXPECT_EQ(std::adjacent_find(starts.begin(), starts.end()), starts.end());
        d.merge(children.get(), kThreads);
    });
    EXPECT_EQ(gpu->mContextDrawNum, kThreads * kEach);
    for (uint32_t t = 0; t < kThreads; ++t) EXPECT_EQ(c->sectionAt(t).mDrawn, 0u);
}

// The frame buffers are locked once a frame, with discard, and alternate.
TEST_F(GpuParticles, BuffersLockOnceAFrameAndAlternate) {
    auto named = [](const char* create) {
        std::vector<std::string> out;
        for (const std::string& l : lines(create)) out.push_back(l.substr(l.rfind("-> ") + 3));
        return out;
    };
    gpu.reset(new sGpuParticle(3 * 0x10100, 3 * 0x1010));   // sizes no other buffer has
    const std::vector<std::string> vbs = named("CreateVertexBuffer(131584,"), ibs = named("CreateIndexBuffer(8224,");
    ASSERT_EQ(vbs.size(), 2u);
    ASSERT_EQ(ibs.size(), 2u);
    const uint32_t from = plat::gfx::traceCount();
    frame([](cDraw&) {});
    frame([](cDraw&) {});
    for (const std::vector<std::string>* pair : {&vbs, &ibs})
        for (const std::string& name : *pair) {
            const auto locks = lines(("Lock(" + name + ",").c_str(), from);
            ASSERT_EQ(locks.size(), 1u) << name;   // one of the two frames each
            EXPECT_TRUE(has(locks[0], ", 0x2800)")) << locks[0];   // discard
            EXPECT_EQ(lines(("Unlock(" + name + ")").c_str(), from).size(), 1u) << name;
        }
}

} // namespace
