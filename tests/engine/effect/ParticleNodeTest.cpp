// The cloud node built from real lists: its cycles against an independent
// script, the instance phases, the instances it builds, bad blocks, and
// the culling, vibration and sound services every generator shares.
#include "engine/effect/particle/cParticleNode.h"
#include "tests/engine/effect/EffectUnitFixture.h"
#include "tests/engine/effect/GpuParticleFixture.h"

#include "engine/app/sVibration.h"
#include "engine/effect/system/sGpuParticle.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/render/rTexture.h"
#include "engine/scene/sCamera.h"

#include "content/EffectResourceWriters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace nodetest {

#include "tests/engine/effect/particle_node_golden.inc"

using content::EflWriter;

struct NodeBlocks {
    uint32_t common, particle, channel;
};

EflWriter writeNodeList(uint16_t instances, uint16_t repeat, uint16_t length, uint16_t wait,
                        const std::function<void(EflWriter&, NodeBlocks&)>& edit = {}) {
    EflWriter w(1, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1}, 0, wait);
    NodeBlocks b{w.addCommonBlock(), w.addNodeBlock(), 0};
    w.setParticleCount(b.common, instances);
    w.setSeeds(b.common, 1, {300});
    w.setGeneratorScale(b.common, {1.0f, 0.0f});
    w.setNodeCycle(b.particle, repeat, length, 0);
    if (edit) edit(w, b);
    w.setEntry(0, b.common, 0, b.particle, 25, b.channel, b.channel ? 1u << 4 : 0u, 0, 0);
    return w;
}

struct NodePlayed {
    efxtest::EffectRig rig;
    // The rig's own GPU particle system unless a test already runs one.
    std::unique_ptr<sGpuParticle> gpu{IGpuParticle() ? nullptr : new sGpuParticle(0x40000, 0x10000)};
    rEffectList* list = nullptr;
    std::unique_ptr<uEffect> e{new uEffect};
    explicit NodePlayed(const EflWriter& w, const std::function<void(uEffect&)>& before = {}) {
        efxtest::clearTypeRecords();
        list = efxtest::loadList(w);
        EXPECT_NE(list, nullptr);
        // The node's texture, given in place of the resource manager's: the
        // set keeps the reference and releases it with the list.
        if (auto* set = list ? const_cast<rEffectList::cResourceSet*>(list->getResourceSet(0)) : nullptr) {
            auto* t = new rTexture;
            t->mFullWidth = 64;
            set->mpTexture[0] = t;
            set->mMissing &= ~uint32_t(rEffectList::cResourceSet::NO_TEXTURE0 | rEffectList::cResourceSet::MISSING_TEXTURE0);
        }
        e->setBeFlag(cUnit::BE_ACTIVE);
        if (before) before(*e);
        if (list) e->setEffectList(list);
    }
    ~NodePlayed() {
        e.reset();
        if (list) list->release();
    }
    cParticleNode* node() const { return kxCast<cParticleNode>(e->getGenerators()); }
    void frame() { efxtest::frame(*e); }
};

TEST(ParticleNode, BindsItsOneRecordAndContext) {
    NodePlayed p(writeNodeList(7, 1, 8, 0));
    cParticleNode* n = p.node();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->getMoveType(), 25u);
    EXPECT_EQ(n->getParticleCount(), 7u);
    // The header and a 16-byte channel record, with the wider header.
    EXPECT_EQ(n->mBufferSize, 112u + kParticleHeaderGrowth);
    ASSERT_NE(n->mpGpuContext, nullptr);
    EXPECT_EQ(static_cast<sGpuParticle::Context*>(n->mpGpuContext)->getCapacity(), 7u);
    EXPECT_TRUE(n->mType & cParticleManager::TYPE_REFRESH);
    EXPECT_FLOAT_EQ(n->mPhaseRate, 0.25f);
    // Without an animation the texture rectangle is the first texture's width.
    EXPECT_EQ(n->mUvRect[0], 0);
    EXPECT_EQ(n->mUvSize, 64u);
}

TEST(ParticleNode, CyclesFollowTheScript) {
    for (const NodeGoldenCase& c : kNodeGolden) {
        NodePlayed p(writeNodeList(c.instances, c.repeat, c.length, c.wait));
        cParticleNode* n = p.node();
        ASSERT_NE(n, nullptr) << c.name;
        for (uint32_t f = 0; f < c.frames; ++f) {
            if (c.finishAt && f + 1 == c.finishAt) n->finish(false);
            p.frame();
            const NodeGoldenFrame& g = c.frame[f];
            const bool ended = !(n->mFlags & cParticleManager::STATE_ACTIVE);
            EXPECT_EQ(ended, g.ended) << c.name << " frame " << f + 1;
            if (ended) break;
            EXPECT_EQ(n->getActiveParticleCount(), g.active) << c.name << " frame " << f + 1;
            EXPECT_NEAR(n->mPhase, g.phase, 1e-6) << c.name << " frame " << f + 1;
            EXPECT_EQ(n->mRemain, g.remain) << c.name << " frame " << f + 1;
        }
        // The owner ends with its only generator.
        EXPECT_EQ(p.e->mGeneratorMoveNum, 0u) << c.name;
    }
}

TEST(ParticleNode, InstancesAppearAtPhaseZeroAndVanishAtOne) {
    NodePlayed p(writeNodeList(40, 1, 16, 0));
    cParticleNode* n = p.node();
    ASSERT_NE(n, nullptr);
    uint32_t seen = 0, hidden = 0;
    for (int f = 0; f < 18 && (n->mFlags & cParticleManager::STATE_ACTIVE); ++f) {
        p.frame();
        for (uint32_t i = 1; i <= n->mActiveNum; ++i) {
            const float x = effectRandomFloatTable[(n->mRandomSeed + i) & 0xFFF] + n->mPhase;
            float t = -1.0f;
            const bool shown = n->getInstanceTime(i, t);
            EXPECT_EQ(shown, x >= 0.0f && x < 1.0f) << f << " " << i;
            if (shown) {
                EXPECT_FLOAT_EQ(t, x);
            }
            (shown ? seen : hidden) += 1;
        }
    }
    EXPECT_GT(seen, 0u);
    EXPECT_GT(hidden, 0u);
}

TEST(ParticleNode, WrapModeLoopsAndClampModeRunsOut) {
    NodePlayed p(writeNodeList(8, 0, 4, 0));
    cParticleNode* n = p.node();
    ASSERT_NE(n, nullptr);
    for (int f = 0; f < 5; ++f) p.frame();
    // Endless: every instance is shown at the fraction of its phase.
    for (uint32_t i = 1; i <= 8; ++i) {
        const float x = effectRandomFloatTable[(n->mRandomSeed + i) & 0xFFF] + n->mPhase;
        float t = -1.0f;
        ASSERT_TRUE(n->getInstanceTime(i, t));
        EXPECT_FLOAT_EQ(t, x - std::trunc(x));
    }
    // The finish turns the endless cycles into a last one, kept across a restart.
    n->finish(false);
    EXPECT_EQ(n->mRepeat, 2u);
    EXPECT_EQ(n->mRemain, 1u);
    EXPECT_EQ(n->mEndless, 0u);
    n->restart();
    EXPECT_EQ(n->mRemain, 1u);
    EXPECT_EQ(n->mEndless, 0u);
    EXPECT_FLOAT_EQ(n->mPhase, -1.0f);
}

// Curves with evenly spaced control points are straight lines in t.
TEST(ParticleNode, InstancesFromTheCurvesAndTheMatrix) {
    auto line = [](const float (&a)[4], const float (&b)[4], float (&out)[4][4]) {
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 4; ++c) out[i][c] = a[c] + (b[c] - a[c]) * float(i) / 3.0f;
    };
    float pos[4][4], spread[4][4], colour[4][4], size[4][4];
    line({0, 0, 0, 0}, {3, 6, -9, 0}, pos);
    line({0, 0, 0, 0}, {0, 0, 0, 0}, spread);
    line({10, 20, 30, 100}, {250, 20, 300, 200}, colour);
    line({1, 0.5f, 0, 0}, {2, 1.0f, 0, 0}, size);
    for (uint8_t kind : {uint8_t(0), uint8_t(1)}) {
        NodePlayed p(writeNodeList(4, 0, 8, 0, [&](EflWriter& w, const NodeBlocks& b) {
            w.setNodeCurve(b.particle, 0, pos);
            w.setNodeCurve(b.particle, 1, spread);
            w.setNodeCurve(b.particle, 2, colour);
            w.setNodeCurve(b.particle, 3, size);
            w.setNodeCycle(b.particle, 0, 8, kind);
            w.setNodeLook(b.particle, 3, 0x300, 0, 0, {1.5f, 0.0f});
        }));
        cParticleNode* n = p.node();
        ASSERT_NE(n, nullptr);
        p.frame();
        n->mMatrix.m[3][0] = 100.0f;   // a joint moved by 100 in x
        n->mEffectiveScale = 2.0f;
        const float t = 0.25f;
        GpuParticle g{};
        ASSERT_TRUE(n->buildInstance(1, t, g));
        EXPECT_NEAR(g.mPos[0], 100.0f + 2.0f * 3.0f * t, 1e-4) << int(kind);
        EXPECT_NEAR(g.mPos[1], 2.0f * 6.0f * t, 1e-4);
        EXPECT_NEAR(g.mPos[2], 2.0f * -9.0f * t, 1e-4);
        const uint32_t r = uint32_t(10 + 240 * t);
        EXPECT_EQ(g.mColor & 0xFF, r);
        EXPECT_EQ((g.mColor >> 8) & 0xFF, 20u);
        // Blue runs from 30 to 300 and is held at 255; alpha times the life rate 1.
        EXPECT_EQ((g.mColor >> 16) & 0xFF, uint32_t(30 + 270 * t));
        EXPECT_EQ(g.mColor >> 24, uint32_t(100 + 100 * t));
        EXPECT_NEAR(int32_t(g.mValue[0]) - 0x8000, int32_t((1.0f + t) * 2.0f * 256.0f), 1);
        EXPECT_EQ(g.mValue[1], 0x8000u);
        EXPECT_EQ(g.mValue[2], uint16_t(1.5f * 256.0f + 0x8000));
        EXPECT_NEAR(int32_t(g.mValue[3]) - 0x8000, int32_t((0.5f + 0.5f * t) * 651.8986f), 1);
        // Past the top of the colour curve blue is held at 255.
        ASSERT_TRUE(n->buildInstance(1, 1.0f, g));
        EXPECT_EQ((g.mColor >> 16) & 0xFF, 255u);
        // Draw flag byte in bits 5-12, flag bits 8 and 9 in 26 and 27.
        EXPECT_EQ(n->mGpuDrawFlags[0], 3u << 5 | 1u << 26 | 1u << 27);
    }
}

TEST(ParticleNode, ZeroAlphaInstancesAreNotHandedOver) {
    float colour[4][4] = {{255, 255, 255, 0}, {255, 255, 255, 0}, {255, 255, 255, 0}, {255, 255, 255, 0}};
    NodePlayed p(writeNodeList(3, 0, 8, 0, [&](EflWriter& w, const NodeBlocks& b) { w.setNodeCurve(b.particle, 2, colour); }));
    cParticleNode* n = p.node();
    ASSERT_NE(n, nullptr);
    GpuParticle g{};
    EXPECT_FALSE(n->buildInstance(1, 0.5f, g));
}

// The alpha byte is the life rate times the clamped alpha, truncated; a
// product above 255 (a life rate above 1) is held at 255.
TEST(ParticleNode, AlphaIsTheLifeRateTimesTheCurveHeldToAByte) {
    float colour[4][4] = {{10, 20, 30, 200}, {10, 20, 30, 200}, {10, 20, 30, 200}, {10, 20, 30, 200}};
    NodePlayed p(writeNodeList(3, 0, 8, 0, [&](EflWriter& w, const NodeBlocks& b) { w.setNodeCurve(b.particle, 2, colour); }));
    cParticleNode* n = p.node();
    ASSERT_NE(n, nullptr);
    const struct {
        float rate;
        uint32_t alpha;
    } cases[] = {{1.0f, 200}, {0.5f, 100}, {0.004f, 0}, {1.2f, 240}, {1.3f, 255}, {2.0f, 255}, {40.0f, 255}};
    for (const auto& c : cases) {
        n->mLifeRate = c.rate;
        GpuParticle g{};
        EXPECT_EQ(n->buildInstance(1, 0.5f, g), c.alpha != 0) << c.rate;
        if (c.alpha) {
            EXPECT_EQ(g.mColor >> 24, c.alpha) << c.rate;
            EXPECT_EQ(g.mColor & 0xFFFFFF, 10u | 20u << 8 | 30u << 16);
        }
    }
}

TEST(ParticleNode, BadBlocksFailTheBind) {
    struct Case {
        const char* name;
        std::function<void(EflWriter&, const NodeBlocks&)> edit;
    } cases[] = {
        {"fog past the data", [](EflWriter& w, const NodeBlocks& b) { w.setU16(b.particle + 0x3C, 0x1F0); }},
        {"short envelope channel",
         [](EflWriter& w, const NodeBlocks& b) {
             // Kind 1's channel block placed in the last 8 bytes of the data.
             const uint32_t at = w.addBlock(8);
             w.setEntry(0, b.common, 0, b.particle, 25, at, 1u << 4, 0, 0);
         }},
    };
    for (const Case& c : cases) {
        NodeBlocks b{0, 0, 0};
        EflWriter w = writeNodeList(4, 1, 8, 0, [&](EflWriter&, const NodeBlocks& made) { b = made; });
        c.edit(w, b);
        NodePlayed p(w);
        EXPECT_EQ(p.e->getGenerators(), nullptr) << c.name;
        EXPECT_TRUE(p.e->hasMode(uBaseEffect::MODE_FAIL_BIND)) << c.name;
    }
}

// ---- shared services ----

TEST(GeneratorCulling, OwnerStateWithoutOwnBounds) {
    NodePlayed p(writeNodeList(4, 0, 8, 0));
    cParticleNode* n = p.node();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->updateCulling(), 4u);
    EXPECT_TRUE(n->mFlags & cParticleManager::STATE_RUNNING);
    p.e->mControlB = (p.e->mControlB & ~0xF0000000u) | 1u << 28;   // the owner culled with boundary type 1
    EXPECT_EQ(n->updateCulling(), 1u);
    EXPECT_FALSE(n->mFlags & cParticleManager::STATE_RUNNING);
    // A paused node keeps running with nothing shown and does not end.
    p.frame();
    EXPECT_TRUE(n->mFlags & cParticleManager::STATE_ACTIVE);
}

TEST(GeneratorCulling, DistanceToEachViewportsCamera) {
    NodePlayed p(writeNodeList(4, 0, 8, 0, [](EflWriter& w, const NodeBlocks& b) {
        w.setGeneratorMode(b.common, 0x4000000);   // distance test
        w.setCullBounds(b.common, {0, 0, 0}, {0, 0, 0}, 0.0f, 100.0f);
    }));
    cParticleNode* n = p.node();
    ASSERT_NE(n, nullptr);
    sCamera cams;
    efxtest::PlainCamera cam;
    cams.setViewportCamera(2, &cam);
    struct Case {
        float cameraX;
        uint32_t viewport;
        bool culled;
    } cases[] = {
        {5.0f, 2, false},   // within the squared limit 100
        {11.0f, 2, true},   // beyond it
        {11.0f, 3, false},  // a viewport without a camera tests no distance
    };
    for (const Case& c : cases) {
        cam.mCameraPos = {c.cameraX, 0.0f, 0.0f, 0.0f};
        EXPECT_EQ(n->isCulledInView(c.viewport), c.culled) << c.cameraX << " " << c.viewport;
    }
    // Without own-bounds bits nothing is culled by them.
    n->mModeFlags = 0;
    cam.mCameraPos = {1000.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_FALSE(n->isCulledInView(2));
    cams.setViewportCamera(2, nullptr);
}

TEST(GeneratorRequests, VibrationStartsWithTheNodeAndStopsAtItsEnd) {
    for (bool stopAtEnd : {true, false}) {
        sVibration vib;
        rVibration* res = new rVibration;
        // One entry whose pad part is the record after the list.
        uint8_t data[16 + rVibration::kRecordSize] = {};
        const uint32_t word = 1u | 16u << 8;
        std::memcpy(data, &word, 4);
        const float level = 0.5f;
        const uint32_t duration = 1000;
        for (uint32_t at : {16u + 12u, 16u + 16u}) std::memcpy(data + at, &level, 4);
        for (uint32_t at : {16u + 28u, 16u + 32u}) std::memcpy(data + at, &duration, 4);
        ASSERT_TRUE(res->setData(data, sizeof data, 60.0f, 1));
        NodePlayed p(writeNodeList(2, 1, 2, 1, [&](EflWriter& w, const NodeBlocks& b) {
            w.setVibration(b.common, 1, 1, 0, 0, 0, stopAtEnd);
        }), [&](uEffect& e) { (void)e; });
        cParticleNode* n = p.node();
        ASSERT_NE(n, nullptr);
        auto* set = const_cast<rEffectList::cResourceSet*>(static_cast<const rEffectList::cResourceSet*>(n->mpResourceSet));
        ASSERT_NE(set, nullptr);
        set->mpVibration = res;
        p.frame();   // the start wait
        EXPECT_EQ(n->mVibrationHandle, -1);
        p.frame();
        const int32_t h = n->mVibrationHandle;
        ASSERT_GE(h, 0);
        EXPECT_TRUE(n->mFlags & cParticleManager::STATE_VIBRATION);
        EXPECT_EQ((n->mFlags & cParticleManager::STATE_VIBRATION_STOP) != 0, stopAtEnd);
        EXPECT_EQ(vib.getPadVibrationNum(), 1u);
        for (int f = 0; f < 6; ++f) p.frame();
        EXPECT_FALSE(n->mFlags & cParticleManager::STATE_ACTIVE);
        EXPECT_EQ(n->mVibrationHandle, stopAtEnd ? -1 : h);
        // Stopped at the end only when the block asks for it.
        vib.update();
        EXPECT_EQ(vib.getPadVibrationNum(), stopAtEnd ? 0u : 1u);
        set->mpVibration = nullptr;
        res->release();
    }
}

// A node list with an envelope channel and a fog block, mutated byte by
// byte: each list loads and plays or fails cleanly.
TEST(ParticleNode, MutatedListsPlayOrFailCleanly) {
    auto base = [] {
        return writeNodeList(6, 2, 6, 1, [](EflWriter& w, NodeBlocks& b) {
            b.channel = w.addChannelBlock();
            w.setEnvelope(b.channel, {2, 1}, {3, 2}, {2, 0});
            const uint32_t fog[7] = {0, 1, 2, 3, 4, 5, 6};
            w.attachFog(b.particle, fog);
            w.setSortKey(b.particle, 1.0f, 77);
        });
    };
    const std::vector<uint8_t> bytes0 = base().build();
    efxtest::EffectRig rig;
    sGpuParticle gpu{0x40000, 0x10000};
    for (uint32_t i = 0; i < cParticleManager::kKinds; ++i)
        cParticleManager::setTypeRecord(cParticleManager::Kind(i), nullptr);
    uint32_t seed = 777, played = 0;
    for (uint32_t m = 0; m < 600; ++m) {
        std::vector<uint8_t> bytes = bytes0;
        efxtest::mutateListData(bytes, seed, m, 1 + m % 3);
        rEffectList* list = efxtest::loadBytes<rEffectList>(bytes);
        if (!list) continue;
        if (auto* set = const_cast<rEffectList::cResourceSet*>(list->getResourceSet(0))) {
            set->mpTexture[0] = new rTexture;
            set->mMissing &= ~uint32_t(rEffectList::cResourceSet::NO_TEXTURE0 | rEffectList::cResourceSet::MISSING_TEXTURE0);
        }
        {
            std::unique_ptr<uEffect> e(new uEffect);
            e->setBeFlag(cUnit::BE_ACTIVE);
            e->setEffectList(list);
            cParticleNode* n = kxCast<cParticleNode>(e->getGenerators());
            if (n) ++played;
            for (int f = 0; f < 60 && e->getBeFlag() != cUnit::BE_KILL; ++f) {
                efxtest::frame(*e);
                if (!n || e->getBeFlag() == cUnit::BE_KILL) continue;
                for (uint32_t i = 1; i <= n->mActiveNum; ++i) {
                    float t;
                    GpuParticle g;
                    if (n->getInstanceTime(i, t)) n->buildInstance(i, t, g);
                }
            }
        }
        list->release();
    }
    EXPECT_GT(played, 100u);
}

// The instances drawn through the node's context: one indexed draw of the
// shown instances, each the packed instance four times with its corners.
struct NodeDraws : GpuParticles {};

TEST_F(NodeDraws, ShownInstancesGoIntoOneDraw) {
    float colour[4][4] = {{200, 100, 50, 255}, {200, 100, 50, 255}, {200, 100, 50, 255}, {200, 100, 50, 255}};
    float pos[4][4] = {{0, 0, -10, 0}, {0, 0, -10, 0}, {0, 0, -10, 0}, {0, 0, -10, 0}};
    NodePlayed p(writeNodeList(6, 0, 8, 0, [&](EflWriter& w, const NodeBlocks& b) {
        w.setNodeCurve(b.particle, 0, pos);
        w.setNodeCurve(b.particle, 2, colour);
    }), [](uEffect& e) { e.setCullingGroup(8); });
    cParticleNode* n = p.node();
    ASSERT_NE(n, nullptr);
    for (int f = 0; f < 3; ++f) p.frame();
    ASSERT_EQ(n->mActiveNum, 6u);
    uint32_t shown = 0;
    GpuParticle first{};
    bool haveFirst = false;
    for (uint32_t i = 6; i >= 1; --i) {
        float t;
        if (!n->getInstanceTime(i, t)) continue;
        ++shown;
        if (!haveFirst) haveFirst = n->buildInstance(i, t, first);
    }
    ASSERT_GT(shown, 0u);
    uint32_t drawn = 0;
    bool drew = false;
    std::vector<GpuParticle> corners;
    auto body = [&](cDraw& d) {
        const size_t before = draws(d).size();
        drawn = n->drawInstances(&d);
        const auto all = draws(d);
        drew = all.size() == before + 1;
        corners.clear();
        if (!drew) return;
        // The locked buffer holds the frame's vertices while the body runs.
        const cDraw::DrawCommand* cmd = all.back().first;
        const uint8_t* vb = lockedVertices() + cmd->mpStream->mOffset[0];
        for (uint32_t c = 0; c < 4; ++c) {
            GpuParticle v;
            std::memcpy(&v, vb + 32 * c, sizeof v);
            corners.push_back(v);
        }
    };
    learn(body);
    frame(body);
    EXPECT_EQ(drawn, shown);
    ASSERT_TRUE(drew);
    ASSERT_EQ(corners.size(), 4u);
    for (const GpuParticle& v : corners) {
        EXPECT_FLOAT_EQ(v.mPos[2], first.mPos[2]);
        EXPECT_EQ(v.mColor, first.mColor);
        EXPECT_EQ(v.mColor & 0xFFFFFF, 200u | 100u << 8 | 50u << 16);
    }
    // A full context refuses the instances past its capacity: the count
    // handed over still counts them, the draw takes only those pushed.
    auto* ctx = static_cast<sGpuParticle::Context*>(n->mpGpuContext);
    ASSERT_GT(shown, 2u);
    ctx->setPendingCapacity(2);
    frame([](cDraw&) {});   // a frame's end takes the new capacity
    ASSERT_EQ(ctx->getCapacity(), 2u);
    uint32_t drawnNow = 0;
    frame([&](cDraw& d) {
        const uint32_t before = ctx->section(&d)->mDrawn;
        drawn = n->drawInstances(&d);
        drawnNow = ctx->section(&d)->mDrawn - before;
    });
    EXPECT_EQ(drawn, shown);
    EXPECT_EQ(drawnNow, 2u);
    // The draw method skips a node with nothing to show.
    n->mLifeRate = 0.0f;
    frame([&](cDraw& d) {
        const size_t before = draws(d).size();
        n->draw(&d, nullptr);
        EXPECT_EQ(draws(d).size(), before);
    });
}

} // namespace nodetest
