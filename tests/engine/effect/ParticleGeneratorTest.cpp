// The particle generators built from real lists: set-up, pool, emission
// against an independent script, the step order, placement, flight, life
// rate, the ramp, hook and colour-point move types, and bad input.
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/ParticleVertices.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "tests/engine/effect/EffectUnitFixture.h"
#include "tests/engine/effect/PlayedGenerators.h"
#include "tests/engine/effect/GpuParticleFixture.h"
#include "tests/engine/effect/PrimParticleFixture.h"

#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/collision/sCollision.h"
#include "engine/scenefx/uAdhesion.h"
#include "tests/engine/physics/FloorBody.h"
#include "engine/environment/uSynchro.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/collision/sCollisionQuery.h"
#include "engine/core/KxEndian.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/resource/rEffectStrip.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/model/rModel.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/render/rTexture.h"
#include "engine/scene/sCamera.h"

#include "content/EffectResourceWriters.h"
#include "content/ModWriter.h"
#include "content/SampleFigureWriter.h"
#include "engine/scene/rMaterial.h"
#include "engine/scene/ShaderObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace particletest {

#include "tests/engine/effect/particle_emission_golden.inc"
#include "tests/engine/effect/particle_bounce_golden.inc"
#include "tests/engine/effect/particle_rotation_golden.inc"
#include "tests/engine/effect/particle_sprite_golden.inc"
#include "tests/engine/effect/particle_axis_scale_golden.inc"

using content::EflWriter;
using Pair16 = EflWriter::Pair16;
using PairF = EflWriter::PairF;

struct Blocks {
    uint32_t common, particle, channel, emitter;
};

struct Entry {
    uint32_t moveType = 22;
    bool oneShot = false;
    uint32_t channelKind = 0;
    uint32_t emitterKind = 13;
    bool withChannel = true, withEmitter = true;
    uint16_t startWait = 0;
    std::function<void(EflWriter&, const Blocks&)> edit;
};

EflWriter writeList(const Entry& s) {
    EflWriter w(1, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1}, 0, s.startWait);
    Blocks b;
    b.common = w.addCommonBlock();
    b.particle = s.moveType == 0   ? w.addSpriteBlock()
                 : s.moveType == 2 ? w.addOrientedBlock()
                 : s.moveType == 7 ? w.addMultiColorBlock(8)
                 : s.moveType == 18 || s.moveType == 23 ? w.addAxisScaledBlock()
                 : s.moveType == 20 ? w.addRectBlock()
                 : s.moveType == 21 ? w.addDirectedBlock()
                                   : w.addParticleBlock();
    b.channel = s.withChannel ? w.addChannelBlock() : 0;
    b.emitter = s.withEmitter ? w.addEmitterBlock() : 0;
    w.setParticleCount(b.common, 1024);
    w.setSeeds(b.common, 1, {77});
    w.setEmission(b.common, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(b.common, {1.0f, 0.0f});
    w.setEmitterScale(b.common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    if (s.edit) s.edit(w, b);
    w.setEntry(0, b.common, 0, b.particle, s.moveType, b.channel, (s.oneShot ? 1u : 0u) | s.channelKind << 4,
               b.emitter, s.emitterKind);
    return w;
}

// An effect that records the hooks the generators call.
struct TraceEffect : uEffect {
    std::vector<std::string>* trace = nullptr;
    uint32_t customSize = 0;
    bool keepHooked = false;
    void note(const char* s) {
        if (trace) trace->push_back(s);
    }
    void placeCustomParticle(cParticleManager*, void*, const void*, const void*, uint32_t) override { note("place"); }
    bool advanceCustomParticle(cParticleManager*, void*, const void*, uint32_t) override {
        note("advance");
        return true;
    }
    void initCustomParticle(cParticleManager*, void*, uint32_t) override { note("init"); }
    bool moveCustomParticle(cParticleManager*, void*) override {
        note("move");
        return keepHooked;
    }
    uint32_t getCustomParticleSize(const uint8_t*) override { return customSize; }
    // A test filter (off: the effect's own): each colour's low byte + 0x10,
    // the alpha halved, so a filter that accumulates shows.
    bool addFilter = false;
    void filterParticleColors(cParticleManager* g, uint32_t* colours, uint32_t n, uint32_t* alpha) override {
        if (!addFilter) return uEffect::filterParticleColors(g, colours, n, alpha);
        for (uint32_t i = 0; i < n; ++i) colours[i] += 0x10;
        *alpha /= 2;
    }
    // The static world: the floor y = floorY when set; a segment crossing it
    // downward hits where it crosses, normal +Y.
    bool floor = false;
    float floorY = -1.0f;
    uint32_t lineTests = 0, sphereTests = 0, bounceHooks = 0, endHooks = 0;
    uint32_t testParticleCollisionLine(void* hit, uint32_t*, const vector4* seg, const void*) override {
        ++lineTests;
        if (!floor || !(seg[0].y >= floorY && seg[1].y < floorY)) return 0;
        auto* h = static_cast<sCollision::TriangleInfo*>(hit);
        const float t = (seg[0].y - floorY) / (seg[0].y - seg[1].y);
        h->mHitPos = {seg[0].x + (seg[1].x - seg[0].x) * t, floorY, seg[0].z + (seg[1].z - seg[0].z) * t, 0.0f};
        h->mHitNormal = {0.0f, 1.0f, 0.0f, 0.0f};
        return 1;
    }
    uint32_t testParticleCollisionSphere(void*, uint32_t*, vector4*, const vector4*, float, const void*) override {
        ++sphereTests;
        return 0;
    }
    uint32_t onParticleHit(const void*, void*, uint32_t) override { return ++bounceHooks; }
    uint32_t onParticleEnd(const void*, void*, uint32_t) override { return ++endHooks; }
};

using Played = efxtest::PlayedList<TraceEffect>;
using efxtest::liveCount;


namespace {

// An animation whose pattern p has counts[p] cells.
rEffectAnim* patternAnim(const std::vector<uint16_t>& counts) {
    content::EanWriter w;
    for (uint16_t n : counts) {
        std::vector<content::EanWriter::Cell> cells;
        for (uint16_t i = 0; i < n; ++i) cells.push_back({int16_t(8 * i), 0, 8, 8});
        w.addPattern(cells, 8, 8);
    }
    return efxtest::loadBytes<rEffectAnim>(w.build());
}

// Every set of the list as the resolver leaves it with the sprites'
// resources found: the animation of the counts (none when empty), no
// texture asked for.
void giveAnim(rEffectList& list, const std::vector<uint16_t>& counts) {
    for (uint32_t i = 0; i < list.getResourceSetCount(); ++i)
        if (rEffectList::cResourceSet* set = list.getResourceSet(i)) {
            if (set->mpAnim) set->mpAnim->release();
            set->mpAnim = counts.empty() ? nullptr : patternAnim(counts);
            set->mMissing &= ~uint32_t(rEffectList::cResourceSet::EMPTY_ANIM | rEffectList::cResourceSet::NO_TEXTURE0);
        }
}

uint16_t patternFlags(bool animate, bool loop, bool reverse, bool stop) {
    return uint16_t((animate ? 1 : 0) | (loop ? 2 : 0) | (reverse ? 4 : 0) | (stop ? 8 : 0));
}

} // namespace

// ---- set-up ----

TEST(ParticleSetUp, SeedPicksFromTheList) {
    struct Case {
        uint8_t count;
        std::vector<int32_t> seeds;
        bool negative;
    } cases[] = {
        {0, {11, 22}, false}, {1, {11, 22}, false}, {3, {101, 202, 303}, false},
        {200, {1, 2, 3, 4, 5, 6, 7, 8}, false}, {1, {-5}, true},
    };
    for (const Case& c : cases) {
        Entry s;
        s.edit = [&](EflWriter& w, const Blocks& b) { w.setSeeds(b.common, c.count, c.seeds); };
        Played p(writeList(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr) << int(c.count);
        EXPECT_EQ(g->mRandomNo, g->mRandomSeed);
        EXPECT_EQ(g->mRandomNo2, g->mRandomSeed);
        if (c.negative) {
            EXPECT_LT(g->mRandomSeed, 4096u);
        } else if (c.count < 2) {
            EXPECT_EQ(g->mRandomSeed, c.seeds[0]);
        } else {
            // A count above 8 picks among the 8 seeds there is room for.
            const size_t n = c.count > 8 ? 8 : c.count;
            bool found = false;
            for (size_t i = 0; i < n; ++i) found |= g->mRandomSeed == uint16_t(c.seeds[i]);
            EXPECT_TRUE(found) << int(c.count);
        }
    }
}

TEST(ParticleSetUp, ClassesAndDrawTypes) {
    struct Case {
        uint32_t moveType;
        bool oneShot, second;
        uint8_t gpu;
        uint8_t drawType;
    } cases[] = {
        {22, false, false, 0, 19}, {22, false, true, 0, 41}, {22, true, false, 0, 19}, {11, false, false, 0, 50},
        {11, true, true, 0, 50},   {16, false, false, 0, 45}, {16, false, true, 0, 45}, {0, false, false, 0, 0},
        {0, true, true, 0, 23},    {8, false, false, 0, 18},  {8, true, true, 0, 40},
    };
    for (const Case& c : cases) {
        Entry s;
        s.moveType = c.moveType;
        s.oneShot = c.oneShot;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setBlockFlags(b.particle, c.second ? 1 : 0);
            w.setParticleKinds(b.particle, 0, c.gpu);
        };
        Played p(writeList(s), 2, {}, [](rEffectList& l) { giveAnim(l, {}); });
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr) << c.moveType;
        EXPECT_EQ(g->mDrawType, c.drawType) << c.moveType << " " << c.second;
        EXPECT_EQ(kxCast<cParticleLoopGenerator>(g) != nullptr, !c.oneShot);
        EXPECT_EQ(g->getLodMode(), c.oneShot ? 2u : p.e->getParticleVolume());
        EXPECT_EQ(g->getMoveType(), c.moveType);
    }
}

// The owner's render flags of the particle block join the draw flags; the
// values follow the rule by hand (flags word, block flag bit 1, the random
// byte pair's sum, VBInvalidMode).
TEST(ParticleSetUp, RenderFlagsJoinTheDrawFlags) {
    struct Case {
        uint32_t particleFlags;
        uint16_t blockFlags;
        uint8_t randomBase, randomRange;
        bool vbInvalid;
        uint32_t drawFlags;
    } cases[] = {
        {0x20, 0, 0, 0, false, 0x2},                          // no random pair: nothing more
        {0x20, 0, 2, 1, false, 0x202},                        // the plain case's 0x200
        {0x80 | 0x4000, 0, 3, 1, false, 0x200208},            // a blend group adds 0x200
        {0x80 | 0x4000, 0, 3, 1, true, 0x200008},             // unless VBInvalidMode
        {0x10000000, 0, 3, 1, false, 0x200001},               // stops without 0x200
        {0x1000 | 0x400, 2, 3, 1, false, 0x1020},             // block flag bit 1 stops at once
        {0x20000000 | 0x8000000, 0, 1, 1, false, 0x5000201},
    };
    for (const Case& c : cases) {
        Entry s;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setParticleFlags(b.particle, c.particleFlags);
            w.setBlockFlags(b.particle, c.blockFlags);
            w.setRandomByte(b.particle, c.randomBase, c.randomRange);
        };
        Played p(writeList(s), 2, [&](TraceEffect& e) { e.setModeBit(uBaseEffect::MODE_VB_INVALID, c.vbInvalid); });
        ASSERT_NE(p.gen(), nullptr) << std::hex << c.particleFlags;
        EXPECT_EQ(p.gen()->mDrawFlags, c.drawFlags) << std::hex << c.particleFlags << " " << c.blockFlags;
    }
}

TEST(ParticleSetUp, EntriesWithoutTheirRoutinesFailTheirBind) {
    struct Case {
        uint32_t moveType, emitterKind;
        uint32_t failBit;
    } cases[] = {
        {6, 13, uBaseEffect::MODE_FAIL_BIND},   // move type without its routines
        {22, 4, uBaseEffect::MODE_FAIL_BIND},   // emitter shape 4 with a block too short for its chain
        {25, 13, uBaseEffect::MODE_FAIL_BIND},   // a node block too short for its curves
    };
    for (const Case& c : cases) {
        Entry s;
        s.moveType = c.moveType;
        s.emitterKind = c.emitterKind;
        Played p(writeList(s));
        EXPECT_EQ(p.e->getGenerators(), nullptr);
        EXPECT_TRUE(p.e->hasMode(c.failBit)) << c.moveType << " " << c.emitterKind;
    }
}

// ---- pool ----

TEST(ParticlePool, LodModesReduceTheCount) {
    struct Case {
        uint32_t lod;
        Pair16 perFrame;
        uint32_t mode;
        uint16_t count, expected;
    } cases[] = {
        {0, {2, 2}, 0, 16, 5}, {0, {2, 1}, 0, 16, 16}, {1, {1, 1}, 0, 16, 9}, {1, {1, 0}, 0, 16, 16},
        {0, {2, 2}, 4, 16, 16}, {2, {9, 9}, 0, 16, 16}, {0, {2, 2}, 0, 1, 0},
    };
    for (const Case& c : cases) {
        Entry s;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setParticleCount(b.common, c.count);
            w.setEmission(b.common, c.perFrame, {0, 0}, {1, 0}, {0, 0});
            w.setGeneratorMode(b.common, c.mode);
        };
        Played p(writeList(s), c.lod);
        ASSERT_NE(p.gen(), nullptr);
        EXPECT_EQ(p.gen()->mCount, c.expected) << c.lod << " " << c.count;
        EXPECT_EQ(p.gen()->getParticleCount(), c.expected);
    }
}

TEST(ParticlePool, ListsAndReuseInTheOrderFreed) {
    Entry s;
    s.edit = [](EflWriter& w, const Blocks& b) { w.setParticleCount(b.common, 4); };
    Played p(writeList(s));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->mCount, 4);
    ParticleHeader* a[4];
    for (uint32_t i = 0; i < 4; ++i) a[i] = g->allocParticle(i + 10);
    EXPECT_EQ(g->allocParticle(0), nullptr);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(a[i]->mIndex, i);
        EXPECT_EQ(a[i]->mSerial, i + 10);
        EXPECT_EQ(a[i]->mFlags & 0x7000000u, 0x6000000u);   // alive, newest 0, older 1
    }
    EXPECT_EQ(g->freeParticle(a[1]), a[2]);   // the middle one returns its successor
    EXPECT_EQ(g->freeParticle(a[3]), nullptr);   // the tail returns nothing
    EXPECT_EQ(g->mpActiveTail, a[2]);
    EXPECT_EQ(g->freeParticle(a[0]), a[2]);
    EXPECT_EQ(g->mpActiveHead, a[2]);
    EXPECT_EQ(g->allocParticle(0), a[1]);
    EXPECT_EQ(g->allocParticle(0), a[3]);
    EXPECT_EQ(g->allocParticle(0), a[0]);
    EXPECT_EQ(a[0]->mpPrev, a[3]);
    // One record is head and tail of the free list.
    Entry one;
    one.edit = [](EflWriter& w, const Blocks& b) { w.setParticleCount(b.common, 1); };
    Played q(writeList(one));
    EXPECT_EQ(q.gen()->mpFreeHead, q.gen()->mpFreeTail);
    EXPECT_NE(q.gen()->mpFreeHead, nullptr);
}

// The ring of free indices that lets allocation ask for records ahead of
// time must name the free list's records in the links' order, through any
// churn, wrapping and emptying included.
struct KillCountingUnit : cUnit {
    uint32_t kills = 0;
    void kill() override {
        ++kills;
        cUnit::kill();
    }
};

TEST(ParticlePool, FreeingReleasesTheDrivenUnit) {
    Played p(writeList(Entry{}));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    // Only a new or active unit is asked to end; none is kept.
    const struct {
        uint32_t state, kills;
    } cases[] = {{cUnit::BE_NEW, 1}, {cUnit::BE_ACTIVE, 1}, {cUnit::BE_KILL, 0}, {cUnit::BE_DEAD, 0}};
    for (const auto& c : cases) {
        KillCountingUnit u;
        u.setBeFlag(cUnit::BeFlag(c.state));
        ParticleHeader* q = g->allocParticle(0);
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(q->mFlags & ParticleHeader::FLAG_ALIVE);
        q->mpUnit = &u;
        g->freeParticle(q);
        EXPECT_EQ(u.kills, c.kills) << c.state;
        EXPECT_EQ(q->mpUnit, nullptr) << c.state;
        EXPECT_FALSE(q->mFlags & ParticleHeader::FLAG_ALIVE) << c.state;
    }
}

TEST(ParticlePool, TheFreeRingKeepsTheLinksOrder) {
    Entry s;
    s.edit = [](EflWriter& w, const Blocks& b) { w.setParticleCount(b.common, 40); };
    Played p(writeList(s));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->mpFreeOrder, nullptr);
    g->restart();
    uint32_t seed = 99;
    auto draw = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (uint32_t round = 0; round < 16; ++round) {
        const uint32_t allocs = draw(45);   // past the pool's 40 at times
        for (uint32_t i = 0; i < allocs; ++i) g->allocParticle(i);
        for (ParticleHeader* q = g->mpActiveHead; q;) q = draw(3) == 0 ? g->freeParticle(q) : q->mpNext;
        uint32_t k = 0;
        for (const ParticleHeader* q = g->mpFreeHead; q; q = q->mpNext, ++k) {
            ASSERT_LT(k, g->mFreeOrderCount) << round;
            EXPECT_EQ(g->mpFreeOrder[(g->mFreeOrderHead + k) % g->mCount], q->mIndex) << round << " at " << k;
        }
        EXPECT_EQ(k, g->mFreeOrderCount) << round;
    }
}

TEST(ParticlePool, BufferAreasAndEmitterKindsWithoutRecords) {
    struct Case {
        uint32_t emitterKind, channelKind;
        uint16_t emitterStride, channelStride;
    } cases[] = {{13, 0, 32, 4}, {12, 1, 32, 16}, {0, 3, 64, 8}, {1, 5, 112, 16}, {2, 2, 96, 16}, {7, 0, 64, 4}};
    for (const Case& c : cases) {
        Entry s;
        s.emitterKind = c.emitterKind;
        s.channelKind = c.channelKind;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setParticleCount(b.common, 10);
            w.setEnvelope(b.channel, {0, 0}, {50, 0}, {0, 0});
            if (c.channelKind == 3) w.setBytes(b.channel, content::EffectCurveWriter(0).floatKey(0, 1, 0).build());
        };
        Played p(writeList(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr) << c.emitterKind;
        EXPECT_EQ(g->mStride, sizeof(ColorPointParticle));
        EXPECT_EQ(g->mEmitterStride, c.emitterStride);
        EXPECT_EQ(g->mChannelStride, c.channelStride);
        EXPECT_EQ(g->mEmitterOffset, 10u * g->mStride);
        EXPECT_EQ(g->mChannelOffset, 10u * (g->mStride + c.emitterStride));
        EXPECT_EQ(g->mBufferSize, g->mChannelOffset + ((10u * c.channelStride + 15) & ~15u));
        for (int f = 0; f < 3; ++f) p.frame();
        EXPECT_EQ(liveCount(g), 3u);   // every birth writes its emitter head, also of kinds 12-15
    }
}

// ---- lifecycle ----

TEST(ParticleLifecycle, FinishRestartAndTheEnd) {
    Entry s;
    s.oneShot = true;
    s.edit = [](EflWriter& w, const Blocks& b) { w.setGeneratorMode(b.common, 2); };
    Played p(writeList(s));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    p.frame();
    EXPECT_EQ(g->mEmitState, 6);   // repeat: wait and start again
    g->finish(true);
    EXPECT_EQ(g->mEmitState, 5);
    EXPECT_TRUE(g->mFlags & cParticleManager::STATE_FINISHING);
    g->restart();
    EXPECT_EQ(g->mEmitState, 0);
    EXPECT_EQ(g->mpActiveHead, nullptr);
    EXPECT_EQ(g->mRandomNo, g->mRandomSeed);
    EXPECT_FALSE(g->mFlags & cParticleManager::STATE_FINISHING);
    p.frame();
    EXPECT_EQ(liveCount(g), 1u);
    // A paused one-shot generator still emits its particle; a paused loop does not.
    // The pause comes from the owner's culling: boundary type 1, the camera
    // at the origin, the effect beyond the list's distance limit.
    for (bool oneShot : {true, false}) {
        sCamera cams;
        efxtest::PlainCamera cam;
        cam.mCameraPos = {0, 0, 0, 0};
        cams.setViewportCamera(0, &cam);
        Entry o;
        o.oneShot = oneShot;
        o.edit = [](EflWriter& w, const Blocks&) {
            const uint32_t cull = w.addBlock(EflWriter::kCullingSize);
            w.setCulling(cull, 0x1 | 0x2 | 0x8000000, 1u | 1u << 16, {0, 0, 0}, {0, 0, 0}, 0, 100);
            w.setCullingBlock(cull);
        };
        Played r(writeList(o));
        ASSERT_NE(r.gen(), nullptr);
        r.e->mPos = {100, 0, 0, 0};
        r.frame();
        EXPECT_EQ(r.e->getCullingState(), 1u);
        cams.setViewportCamera(0, nullptr);
        EXPECT_EQ(liveCount(r.gen()), oneShot ? 1u : 0u);
        // The one-shot's own finish sets the running bit again; the paused loop moves nothing and goes on.
        EXPECT_EQ(r.gen()->mMoveCount, oneShot ? 1u : 0u);
        EXPECT_TRUE(r.gen()->mFlags & cParticleManager::STATE_ACTIVE);
    }
    // A loop's restart leaves its state, counters and particles alone.
    Entry l;
    l.edit = [](EflWriter& w, const Blocks& b) { w.setEmission(b.common, {1, 0}, {0, 0}, {3, 0}, {0, 0}); };
    Played q(writeList(l));
    auto* lg = kxCast<cParticleLoopGenerator>(q.gen());
    ASSERT_NE(lg, nullptr);
    q.frame(), q.frame();
    const uint32_t state = lg->mEmitState, emitted = lg->mEmitted;
    lg->restart();
    EXPECT_EQ(lg->mEmitState, state);
    EXPECT_EQ(lg->mEmitted, emitted);
    EXPECT_EQ(liveCount(lg), 2u);
    EXPECT_EQ(lg->mRandomNo, lg->mRandomSeed);
    // A finishing generator ends in the step after its last particle is gone.
    Entry e;
    e.oneShot = true;
    e.channelKind = 1;
    e.edit = [](EflWriter& w, const Blocks& b) { w.setEnvelope(b.channel, {0, 0}, {2, 0}, {0, 0}); };
    Played r(writeList(e));
    int frames = 0;
    while (r.e->getBeFlag() != cUnit::BE_KILL && frames < 10) r.frame(), ++frames;
    EXPECT_EQ(frames, 3);   // the channel pass frees it before the move pass counts
}

// ---- emission ----

TEST(ParticleEmission, CountsPerFrameMatchTheScript) {
    for (const EmissionGolden& c : kEmissionGolden) {
        Entry s;
        s.oneShot = c.oneShot;
        s.startWait = uint16_t(c.startWait);
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setEmission(b.common, {uint16_t(c.perFrame), 0}, {uint16_t(c.repeat), 0},
                          {uint16_t(c.burst), uint16_t(c.burstRange)}, {uint16_t(c.pause), 0}, c.burstStep,
                          c.pauseStep);
            w.setRestartWait(b.common, {uint16_t(c.restartWait), 0});
            w.setGeneratorMode(b.common, c.modeFlags);
        };
        Played p(writeList(s), c.lodMode);
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr) << c.name;
        for (uint32_t f = 0; f < 40; ++f) {
            const uint32_t before = liveCount(g);
            p.frame();
            EXPECT_EQ(liveCount(g) - before, c.counts[f]) << c.name << " frame " << f;
        }
    }
}

TEST(ParticleEmission, FractionsSerialsAndRandomBytes) {
    Entry s;
    s.edit = [](EflWriter& w, const Blocks& b) {
        w.setEmission(b.common, {4, 0}, {0, 0}, {2, 0}, {0, 0});
        w.setPlacementFlags(b.common, 1);   // serials from the burst frames
        w.setInheritMode(b.common, 2);
        w.setRandomByte(b.particle, 9, 1);
    };
    Played p(writeList(s), 2);
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    p.frame();
    uint32_t n = 0;
    for (const ParticleHeader* q = g->mpActiveHead; q; q = q->mpNext, ++n) {
        EXPECT_EQ(q->mSerial, 0u);
        EXPECT_EQ((q->mFlags >> 16) & 0xFF, 9u);   // a range of 1 always gives the base
    }
    EXPECT_EQ(n, 4u);
    p.frame();
    EXPECT_EQ(g->mpActiveTail->mSerial, 1u);
    // Inheritance: the joint's second frame one unit along X spreads births
    // at fractions 0, 1/4, 1/2, 3/4 as far along it.
    g->mpJoint->mMatrix = kIdentityMatrix;
    g->mpJoint->mMatrix2 = kIdentityMatrix;
    g->mpJoint->mMatrix2.m[3][0] = 1.0f;
    for (uint32_t i = 0; i < 4; ++i) {
        ParticleHeader* q = g->allocParticle(0);
        ASSERT_NE(q, nullptr);
        ParticleBirthInfo info = {};
        ASSERT_TRUE(g->initBirth(q, static_cast<ParticleEmitterRecord*>(g->getEmitterRecord(q)), &info, 0.25f * float(i)));
        EXPECT_FLOAT_EQ(q->mPos[0].x, 0.25f * float(i));
        EXPECT_FLOAT_EQ(q->mPos[1].x, 0.25f * float(i));
    }
}

TEST(ParticleEmission, CounterAdvancePerBirth) {
    struct Case {
        uint8_t volume;
        uint8_t randomRange, mix;
        uint32_t advanceA, advanceB;
    } cases[] = {
        {0, 0, 0, 1, 1},   // force strength; alpha
        {0, 3, 0, 1, 2},   // and the random byte
        {0, 0, 1, 1, 2},   // one colour weight
        {0, 0, 0x11, 1, 5},   // four colour weights
        {1, 0, 0, 4, 1},   // g, r1, r2 of a box
        {7, 0, 0, 5, 1},   // g, r1, r2, r3 of a sphere
    };
    for (const Case& c : cases) {
        Entry s;
        s.oneShot = true;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setRandomByte(b.particle, 0, c.randomRange);
            w.setColorPoint(b.particle, 0, c.mix, 0xFF0000FFu, 0xFF00FF00u);
            w.setVolume(b.common, c.volume, {{1, 0}, {1, 0}, {1, 0}});
        };
        Played p(writeList(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        EXPECT_EQ(g->mRandomNo - g->mRandomSeed, c.advanceA) << int(c.volume) << " " << int(c.mix);
        EXPECT_EQ(g->mRandomNo2 - g->mRandomSeed, c.advanceB) << int(c.randomRange) << " " << int(c.mix);
    }
}

// ---- step order ----

TEST(ParticleStep, OrderOfBirthAndMoveByTrace) {
    Entry s;
    s.moveType = 16;
    s.emitterKind = 7;
    s.edit = [](EflWriter& w, const Blocks& b) { w.setEmission(b.common, {2, 0}, {0, 0}, {1, 0}, {0, 0}); };
    std::vector<std::string> trace;
    Played p(writeList(s), 2, [&](TraceEffect& e) {
        e.trace = &trace;
        e.keepHooked = true;
    });
    ASSERT_NE(p.gen(), nullptr);
    p.frame();
    // Births first (emitter birth, then move-type birth), then the shape pass, then the move-type pass.
    const std::vector<std::string> one = {"place", "init", "place", "init", "advance", "advance", "move", "move"};
    EXPECT_EQ(trace, one);
    // With the effect's own hooks a hook particle is released at its first move step.
    Entry h;
    h.moveType = 16;
    Played q(writeList(h));
    ASSERT_NE(q.gen(), nullptr);
    q.frame();
    EXPECT_EQ(liveCount(q.gen()), 0u);
    EXPECT_EQ(q.gen()->mMoveCount, 1u);
}

// ---- placement ----

TEST(ParticlePlacement, StratifiedBoxAndRing) {
    // Box along X, division 4: -B, -B/2, 0, B/2, B, then -B again.
    Entry s;
    s.edit = [](EflWriter& w, const Blocks& b) { w.setVolume(b.common, 1, {{2, 0}, {0, 0}, {0, 0}}, 4); };
    Played p(writeList(s));
    ASSERT_NE(p.gen(), nullptr);
    for (int f = 0; f < 6; ++f) p.frame();
    const float xs[6] = {-2, -1, 0, 1, 2, -2};
    int i = 0;
    for (const ParticleHeader* q = p.gen()->mpActiveHead; q; q = q->mpNext, ++i) EXPECT_FLOAT_EQ(q->mPos[0].x, xs[i]);
    EXPECT_EQ(i, 6);
    // Ring around X, division 4, radius 3 (no range): 0, 90, 180, 270 degrees, then 0.
    Entry r;
    r.edit = [](EflWriter& w, const Blocks& b) { w.setVolume(b.common, 4, {{0, 0}, {3, 0}, {3, 0}}, 4); };
    Played q(writeList(r));
    ASSERT_NE(q.gen(), nullptr);
    for (int f = 0; f < 5; ++f) q.frame();
    const float ys[5] = {3, 0, -3, 0, 3}, zs[5] = {0, 3, 0, -3, 0};
    i = 0;
    for (const ParticleHeader* t = q.gen()->mpActiveHead; t; t = t->mpNext, ++i) {
        EXPECT_NEAR(t->mPos[0].y, ys[i], 1e-5f);
        EXPECT_NEAR(t->mPos[0].z, zs[i], 1e-5f);
    }
    EXPECT_EQ(i, 5);
}

TEST(ParticlePlacement, DirectionsAndTheStartCast) {
    // Direction mode 1 with a zero offset: a zero direction, yet flag 0x80.
    Entry s;
    s.emitterKind = 0;
    s.edit = [](EflWriter& w, const Blocks& b) { w.setDirectionMode(b.common, 1); };
    Played p(writeList(s));
    ASSERT_NE(p.gen(), nullptr);
    p.frame();
    const ParticleHeader* q = p.gen()->mpActiveHead;
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->mFlags & 0x80);
    const auto* e = static_cast<const ParticleEmitterRecord*>(p.gen()->getEmitterRecord(q));
    EXPECT_EQ(e->mDirection.x * e->mDirection.x + e->mDirection.y * e->mDirection.y + e->mDirection.z * e->mDirection.z,
              0.0f);
    // Direction mode 2 points inward; other modes +Z.
    const vector4 l = {3, 0, 4, 0};
    p.gen()->mDirectionMode = 2;
    const vector4 in = p.gen()->getBirthDirection(l);
    EXPECT_FLOAT_EQ(in.x, -0.6f);
    EXPECT_FLOAT_EQ(in.z, -0.8f);
    p.gen()->mDirectionMode = 9;
    EXPECT_FLOAT_EQ(p.gen()->getBirthDirection(l).z, 1.0f);
    // A requested start cast finds nothing yet: no particle is born.
    Entry c;
    c.edit = [](EflWriter& w, const Blocks& b) { w.setPlacementFlags(b.common, 0x10); };
    Played r(writeList(c));
    ASSERT_NE(r.gen(), nullptr);
    for (int f = 0; f < 3; ++f) r.frame();
    EXPECT_EQ(liveCount(r.gen()), 0u);
}

// A strip of five points along X with +Y normals, and one triangle.
rEffectStrip* fivePointStrip() {
    content::EfsWriter w;
    std::vector<content::EfsWriter::Vertex> v;
    for (int i = 0; i < 5; ++i) v.push_back({{float(i), 0, 0}, {0, 0, 0, 0}, {0, 1, 0}, {0, 0, 0}});
    w.addPart(v, {{0, 1, 4}});
    return efxtest::loadBytes<rEffectStrip>(w.build());
}

TEST(ParticlePlacement, StripPointsSegmentsAndTriangles) {
    struct Case {
        uint32_t word;
        uint16_t division;
        std::vector<float> xs;   // per serial
        float y;
    } cases[] = {
        {0x100, 0, {0, 1, 2, 3, 4, 0}, 0},        // points in order
        {0x200, 0, {4, 3, 2, 1, 0, 4}, 0},        // in reverse
        {0x101, 3, {0, 2, 4, 0}, 0},              // open line, the last slot the end point
        {0x901, 5, {0, 1, 2, 3, 4, 0}, 0},        // closed line: five segments
        {0x1104, 0, {5.0f / 3, 5.0f / 3}, 0},     // a triangle's centroid
        {0x05, 0, {0, 0}, 0},                     // mode 5 places nothing
    };
    for (const Case& c : cases) {
        Entry s;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setU32(b.common + 0xAC, c.word);
            w.setU16(b.common + 0xD0, c.division);
        };
        Played p(writeList(s));
        ASSERT_NE(p.gen(), nullptr);
        rEffectStrip* strip = fivePointStrip();
        ASSERT_NE(strip, nullptr);
        p.list->getResourceSet(0)->mpStrip = strip;   // the set releases it
        for (size_t f = 0; f < c.xs.size(); ++f) p.frame();
        size_t i = 0;
        for (const ParticleHeader* q = p.gen()->mpActiveHead; q; q = q->mpNext, ++i) {
            ASSERT_LT(i, c.xs.size());
            EXPECT_NEAR(q->mPos[0].x, c.xs[i], 1e-5f) << std::hex << c.word << " serial " << i;
            // Without bit 0x400 the strip normal is the direction; mode 5 gives a zero one.
            const auto* e = static_cast<const ParticleEmitterRecord*>(p.gen()->getEmitterRecord(q));
            EXPECT_FLOAT_EQ(e->mDirection.y, (c.word & 0xFF) == 5 ? 0.0f : 1.0f);
            EXPECT_TRUE(q->mFlags & 0x80);
        }
        EXPECT_EQ(i, c.xs.size());
    }
}

// ---- flight ----

TEST(ParticleFlight, ShapesAgainstClosedForms) {
    // Straight up (+Y axis, no angles) with speed, gravity and acceleration or drag.
    struct Case {
        uint32_t kind;
        bool simple;
        uint32_t shape;
    } cases[] = {{1, false, 1}, {2, false, 2}, {1, true, 9}, {2, true, 10}};
    const float speed = 0.5f, gravity = 0.01f, accel = 0.02f, drag = 0.9f;
    for (const Case& c : cases) {
        Entry s;
        s.oneShot = true;
        s.emitterKind = c.kind;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setEmitterFlags(b.emitter, c.simple ? 0x80000000u : 0u);
            w.setEmitterAxes(b.emitter, 2, 0);
            const bool ballistic = c.kind == 1;
            w.setFlight(b.emitter, {{0, 0}, {0, 0}, {0, 0}}, {speed, 0}, {gravity, 0}, {ballistic ? accel : drag, 0});
        };
        Played p(writeList(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr) << c.shape;
        EXPECT_EQ(g->getEmitterShape(), c.shape);
        EXPECT_EQ(g->mEmitterStride, c.kind == 1 ? 112 : 96);
        for (uint32_t n = 1; n <= 12; ++n) {
            p.frame();
            const ParticleHeader* q = g->mpActiveHead;
            ASSERT_NE(q, nullptr);
            // After n updates: n v0 + n(n-1)/2 (a - g) for shapes 1 and 9;
            // v0 (1 - d^n) / (1 - d) - g n(n-1)/2 for shapes 2 and 10.
            const double k = double(n);
            const double y = c.kind == 1 ? k * speed + k * (k - 1) / 2 * (accel - gravity)
                                         : speed * (1 - std::pow(drag, k)) / (1 - drag) - gravity * k * (k - 1) / 2;
            EXPECT_NEAR(q->mPos[q->newest()].y, y, 1e-4) << c.shape << " n " << n;
            EXPECT_NEAR(q->mPos[q->newest()].x, 0.0, 1e-6);
            // The older copy holds the frame before.
            if (n > 1) {
                EXPECT_TRUE(q->mPos[q->older()].y != q->mPos[q->newest()].y);
            }
        }
    }
}

TEST(ParticleFlight, ForceAndFollowingTheJoint) {
    Entry s;
    s.oneShot = true;
    s.emitterKind = 1;
    s.edit = [](EflWriter& w, const Blocks& b) {
        w.setEmitterFlags(b.emitter, 0x8);
        w.setEmitterAxes(b.emitter, 2, 0);
        w.setForce(b.emitter, 1, {2.0f, 0});
        w.setFlight(b.emitter, {{0, 0}, {0, 0}, {0, 0}}, {0, 0}, {0, 0}, {0, 0});
    };
    Played p(writeList(s));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    g->mType |= cParticleManager::TYPE_REFRESH;   // particles follow the joint
    sEffect* fx = IEffect();
    ASSERT_NE(fx, nullptr);
    fx->mForceVec = {0.25f, 0, 0, 0};
    p.frame();
    const ParticleHeader* q = g->mpActiveHead;
    ASSERT_NE(q, nullptr);
    EXPECT_FLOAT_EQ(q->mPos[q->newest()].x, 0.5f);   // force x strength, first frame marked
    EXPECT_TRUE(q->mFlags & 0x800);
    fx->mForceVec = {0, 0, 0, 0};
}

// ---- collision ----

// A collision block with the given bounces, factor, end action and flags.
void writeCollision(EflWriter& w, uint32_t emitter, uint16_t bounces, float factor, uint8_t action, uint8_t flags,
                    uint8_t skip = 0, float radius = 0.0f, float growth = 0.0f, float limit = 0.0f) {
    const uint32_t c = w.addCollisionBlock(emitter);
    w.setU8(c + 0, action);
    w.setU8(c + 1, flags);
    w.setU8(c + 2, skip);
    w.setF32(c + 4, growth);
    w.setF32(c + 8, radius);
    w.setF32(c + 12, limit);
    w.setU8(c + 34, 1);
    w.setU8(c + 35, 1);
    w.setU16(c + 36, bounces);
    w.setF32(c + 40, factor);
}

TEST(ParticleCollision, DroppedOntoAFloorAgainstTheScript) {
    for (const BounceGoldenCase& c : kBounceGolden) {
        Entry s;
        s.oneShot = true;
        s.emitterKind = 1;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setEmitterAxes(b.emitter, 2, 0);
            w.setFlight(b.emitter, {{0, 0}, {0, 0}, {0, 0}}, {0, 0}, {c.gravity, 0}, {0, 0});
            writeCollision(w, b.emitter, c.bounces, c.factor, c.action, 0x1 | 0x20);
        };
        Played p(writeList(s), 2, [](TraceEffect& e) { e.floor = true; });
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr) << c.name;
        uint32_t bounces = 0, ends = 0;
        for (uint32_t f = 0; f < c.frames; ++f) {
            p.frame();
            const ParticleHeader* q = g->mpActiveHead;
            if (std::isnan(c.y[f])) {
                EXPECT_EQ(q, nullptr) << c.name << " frame " << f + 1;
                continue;
            }
            ASSERT_NE(q, nullptr) << c.name << " frame " << f + 1;
            EXPECT_NEAR(q->mPos[q->newest()].y, c.y[f], 1e-5) << c.name << " frame " << f + 1;
            bounces += (q->mFlags & 0x2020) == 0x2020 ? 1 : 0;
            ends += (q->mFlags & 0x14) == 0x14 ? 1 : 0;
        }
        EXPECT_EQ(bounces, c.bounces) << c.name;
        EXPECT_EQ(p.e->bounceHooks, c.bounces) << c.name;
        EXPECT_EQ(ends, 1u) << c.name;
        EXPECT_EQ(p.e->endHooks, 1u) << c.name;
    }
}

TEST(ParticleCollision, RadiusSkipAndTheTestKind) {
    struct Case {
        const char* name;
        uint8_t flags, skip;
        float radius, growth, limit;
        uint32_t lineTests, sphereTests;   // after 4 frames
        bool alive;
        float radiusAfter;
    } cases[] = {
        {"segment", 0, 0, 0.0f, 0.0f, 0.0f, 4, 0, true, 0.0f},
        {"skipped frames", 0, 3, 0.0f, 0.0f, 0.0f, 1, 0, true, 0.0f},
        {"tiny sphere is a segment", 0x10, 0, 0.000001f, 0.0f, 0.0f, 4, 0, true, 0.000001f},
        {"sphere", 0x10, 0, 0.5f, 0.0f, 0.0f, 0, 4, true, 0.5f},
        {"growth stops at the limit", 0, 0, 0.1f, 0.25f, 0.5f, 4, 0, true, 0.6f},
        {"shrinking below 0 dies while skipping", 0, 9, 0.1f, -0.04f, 0.0f, 0, 0, false, 0.0f},
    };
    for (const Case& c : cases) {
        Entry s;
        s.oneShot = true;
        s.emitterKind = 1;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setEmitterAxes(b.emitter, 2, 0);
            w.setFlight(b.emitter, {{0, 0}, {0, 0}, {0, 0}}, {0.1f, 0}, {0, 0}, {0, 0});
            writeCollision(w, b.emitter, 0, 0.0f, 0, c.flags, c.skip, c.radius, c.growth, c.limit);
        };
        Played p(writeList(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr) << c.name;
        for (int f = 0; f < 4; ++f) p.frame();
        EXPECT_EQ(p.e->lineTests, c.lineTests) << c.name;
        EXPECT_EQ(p.e->sphereTests, c.sphereTests) << c.name;
        const ParticleHeader* q = g->mpActiveHead;
        EXPECT_EQ(q != nullptr, c.alive) << c.name;
        if (q) {
            EXPECT_NEAR(static_cast<const ParticleEmitterRecord*>(g->getEmitterRecord(q))->mRadius, c.radiusAfter, 1e-6)
                << c.name;
        }
    }
}

TEST(ParticleCollision, AttachedParticlesReportHitsWithoutMoving) {
    for (uint8_t action : {uint8_t(0), uint8_t(1)}) {
        Entry s;
        s.oneShot = true;
        s.emitterKind = 0;
        s.edit = [&](EflWriter& w, const Blocks& b) { writeCollision(w, b.emitter, 0, 0.0f, action, 0x1); };
        Played p(writeList(s), 2, [](TraceEffect& e) {
            e.floor = true;
            e.floorY = -0.5f;
        });
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        ASSERT_NE(g->mpActiveHead, nullptr);
        // The effect drops through the floor: the hit is reported, the place kept.
        p.e->mPos = {0.0f, -1.0f, 0.0f, 0.0f};
        p.frame();
        ASSERT_NEAR(g->getJointPosition().y, -1.0f, 1e-6);
        const ParticleHeader* q = g->mpActiveHead;
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->mFlags & 0x14, 0x14u);
        EXPECT_EQ(p.e->endHooks, 1u);
        const auto* e = static_cast<const ParticleEmitterRecord*>(g->getEmitterRecord(q));
        EXPECT_EQ(e->mMotion & 3, action == 0 ? 3u : 0u);
    }
}

// ---- life rate ----

TEST(ParticleLife, EnvelopeRatesPerUpdate) {
    struct Case {
        Pair16 fadeIn, hold, fadeOut;
        uint32_t volume;
        std::vector<float> rates;   // after each frame; -1 once the particle is gone
    } cases[] = {
        {{3, 0}, {2, 0}, {0, 0}, 2, {0.5f, 0.75f, 1.0f, 1.0f, 1.0f, -1}},
        {{0, 0}, {1, 0}, {4, 0}, 2, {1.0f, 0.75f, 0.5f, 0.25f, -1}},
        {{0, 0}, {0, 0}, {0, 0}, 2, {-1}},
        {{4, 0}, {1, 0}, {0, 0}, 0, {1.0f, 1.0f, -1}},   // 4, 1, 0 become 1, 1, 0
    };
    for (const Case& c : cases) {
        Entry s;
        s.oneShot = true;
        s.channelKind = 1;
        s.edit = [&](EflWriter& w, const Blocks& b) { w.setEnvelope(b.channel, c.fadeIn, c.hold, c.fadeOut); };
        Played p(writeList(s), 2, [&](TraceEffect& e) { e.setLifeFrameVolume(c.volume); });
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        for (size_t f = 0; f < c.rates.size(); ++f) {
            p.frame();
            const ParticleHeader* q = g->mpActiveHead;
            if (c.rates[f] < 0) {
                EXPECT_EQ(q, nullptr) << c.fadeIn.base << " frame " << f;
                break;
            }
            ASSERT_NE(q, nullptr) << c.fadeIn.base << " frame " << f;
            EXPECT_FLOAT_EQ(g->channelValue(q), c.rates[f]) << c.fadeIn.base << " frame " << f;
        }
    }
}

TEST(ParticleLife, HeldHoldsAndSquares) {
    // A held hold with no repeats lasts until the finish event.
    Entry s;
    s.oneShot = true;
    s.channelKind = 2;
    s.edit = [](EflWriter& w, const Blocks& b) { w.setEnvelope(b.channel, {0, 0}, {1, 0}, {2, 0}, true); };
    Played p(writeList(s));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    for (int f = 0; f < 10; ++f) p.frame();
    ASSERT_NE(g->mpActiveHead, nullptr);
    EXPECT_FLOAT_EQ(g->channelValue(g->mpActiveHead), 1.0f);
    g->mFlags |= cParticleManager::STATE_FINISH_EVENT | cParticleManager::STATE_RUNNING;
    p.frame();   // the event starts the fade-out
    ASSERT_NE(g->mpActiveHead, nullptr);
    EXPECT_FLOAT_EQ(g->channelValue(g->mpActiveHead), 1.0f);
    p.frame();
    ASSERT_NE(g->mpActiveHead, nullptr);
    EXPECT_FLOAT_EQ(g->channelValue(g->mpActiveHead), 0.5f);
    // Squared: each rate computed in a step once, and the held 1.0 stays 1.0.
    Entry q;
    q.oneShot = true;
    q.channelKind = 1;
    q.edit = [](EflWriter& w, const Blocks& b) {
        w.setEnvelope(b.channel, {3, 0}, {3, 0}, {0, 0});
        w.setGeneratorMode(b.common, 0x8000000);
    };
    Played r(writeList(q));
    cParticleGenerator* h = r.gen();
    ASSERT_NE(h, nullptr);
    const float squares[5] = {0.25f, 0.5625f, 1.0f, 1.0f, 1.0f};
    for (float v : squares) {
        r.frame();
        ASSERT_NE(h->mpActiveHead, nullptr);
        EXPECT_FLOAT_EQ(h->channelValue(h->mpActiveHead), v);
    }
}

TEST(ParticleLife, CurveRateEndsAfterItsLastKey) {
    for (bool loop : {false, true}) {
        Entry s;
        s.oneShot = true;
        s.channelKind = 3;
        s.emitterKind = 0;   // the attached pass ages the particle
        s.withChannel = false;
        s.edit = [&](EflWriter& w, const Blocks&) {
            const uint32_t c = w.addBlock(content::EffectCurveWriter(0, loop).floatKey(0, 1, 0).floatKey(4, 0, 0).build());
            (void)c;
        };
        // The channel block is the curve placed right after the others.
        EflWriter w = writeList(s);
        const uint32_t curveAt = w.dataSize() - (4 + 2 * 12);
        w.setEntryWord(0, 2, curveAt << 8 | 3u << 4 | 1u);
        Played p(w);
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        int frames = 0;
        while (g->mpActiveHead || frames == 0) {
            p.frame();
            if (++frames > 12) break;
        }
        if (loop) {
            EXPECT_GT(frames, 12);
        } else {
            EXPECT_EQ(frames, 4);   // rate 0 at age 4, the last key
        }
    }
}

// ---- move types ----

TEST(ParticleMoveTypes, RampValues) {
    struct Case {
        float start, range, rate;
        std::vector<float> values;   // per frame; -1 released
    } cases[] = {
        {2.0f, 1.0f, 0.0f, {2.0f, 2.0f}}, {2.0f, -1.0f, 0.5f, {1.0f, 1.0f}},
        {1.0f, 5.0f, -0.5f, {0.5f, 0.0f, -1}}, {1.0f, 1.0f, 0.4f, {1.4f, 1.8f, 2.0f, 2.0f}},
    };
    for (const Case& c : cases) {
        Entry s;
        s.oneShot = true;
        s.moveType = 11;
        s.edit = [&](EflWriter& w, const Blocks& b) { w.setRamp(b.particle, c.start, c.range, c.rate); };
        Played p(writeList(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mStride, sizeof(RampParticle));
        for (size_t f = 0; f < c.values.size(); ++f) {
            p.frame();
            const auto* r = static_cast<const RampParticle*>(g->mpActiveHead);
            if (c.values[f] < 0) {
                EXPECT_EQ(r, nullptr);
                break;
            }
            ASSERT_NE(r, nullptr);
            EXPECT_FLOAT_EQ(r->mRampValue, c.values[f]) << c.rate << " frame " << f;
            EXPECT_FLOAT_EQ(r->mScaled[r->newest()], c.values[f] * g->mEffectiveScale);
        }
    }
}

TEST(ParticleMoveTypes, ColourRules) {
    Entry s;
    s.channelKind = 1;
    Played p(writeList(s));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    struct Case {
        uint32_t kind, colour;
        float value;
        uint32_t expected;
    } cases[] = {
        {1, 0x80112233u, 0.5f, 0x40112233u}, {2, 0x11FF8040u, 2.0f, 0x11FE0080u},
        {0, 0x12345678u, 0.3f, 0x12345678u}, {5, 0xFF000000u, 1.0f, 0xFF000000u},
    };
    for (const Case& c : cases) {
        g->mType = (g->mType & ~0xF000u) | c.kind << 12;
        EXPECT_EQ(g->applyChannelToColor(c.colour, c.value), c.expected) << c.kind;
    }
    // Red to green with one weight of 128: (127, 127, 0, 0).
    const uint32_t pair[2] = {0x000000FFu, 0x0000FF00u};
    EXPECT_EQ(g->pickColorBetween(pair, 0), pair[0]);
    bool found = false;
    for (uint32_t n = 0; n < 4096 && !found; ++n) {
        const float w = effectRandomFloatTable[(n + 1) & 0xFFF] * 256.0f;
        if (w >= 128.0f && w < 129.0f) {
            g->mRandomNo2 = n;
            EXPECT_EQ(g->pickColorBetween(pair, 1), 0x00007F7Fu);
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST(ParticleParameters, AlphaSizeAndVectorRules) {
    Entry s;
    s.emitterKind = 0;
    s.edit = [](EflWriter& w, const Blocks& b) {
        w.setF32(b.particle + 28, 1.0f);   // size speed factor
        w.setF32(b.particle + 40, 0.005f);
        w.setF32(b.particle + 48, -0.5f);
        w.setF32(b.particle + 0x50, 1.0f);   // value pairs at 0x50, speed pairs at 0x68
        w.setF32(b.particle + 0x58, 2.0f);
        w.setF32(b.particle + 0x60, 3.0f);
        w.setF32(b.particle + 0x68, 0.5f);
    };
    Played p(writeList(s));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    ParticleHeader* q = g->allocParticle(0);
    ASSERT_NE(q, nullptr);
    // A drawn size below the minimum is raised to it.
    EXPECT_FLOAT_EQ(g->initSize(q, 0.01f), 0.01f);
    EXPECT_TRUE(q->mFlags2 & 0x100);
    // Size 1, speed -0.5, factor 1, minimum 0: 0.5, then 0 (valid), then false.
    q->mSize[0] = q->mSize[1] = 1.0f;
    const float sizes[3] = {0.5f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        q->mFlags ^= ParticleHeader::FLAG_NEWEST | ParticleHeader::FLAG_OLDER;
        EXPECT_EQ(g->updateSize(q, 0.0f), i < 2) << i;
        EXPECT_FLOAT_EQ(q->mSize[q->newest()], sizes[i]) << i;
    }
    // Six draws in the order value X, speed X, value Y, ...
    vector4 v, sp;
    const uint32_t before = g->mRandomNo2;
    g->initVectorValue(q, v, sp, 0x50, 0x68, 0);
    EXPECT_EQ(g->mRandomNo2 - before, 6u);
    EXPECT_FLOAT_EQ(v.y, 2.0f);
    EXPECT_FLOAT_EQ(sp.x, 0.5f);
    // A speed with 0x400 adds and damps; the hold flag copies the previous value and stops it.
    q->mFlags2 |= 0x400;
    vector4 cur = {}, speed = {1, 0, 0, 0};
    g->advanceVector(q, cur, {2, 0, 0, 0}, speed, 0, 0.5f);
    EXPECT_FLOAT_EQ(cur.x, 3.0f);
    EXPECT_FLOAT_EQ(speed.x, 0.5f);
    q->mFlags |= 0x8;
    g->advanceVector(q, cur, {7, 0, 0, 0}, speed, 0, 0.5f);
    EXPECT_FLOAT_EQ(cur.x, 7.0f);
    EXPECT_FALSE(q->mFlags2 & 0x400);
    // An alpha curve of 200 stores 127 and 32512; a negative one 0.
    for (float value : {200.0f, -5.0f}) {
        Entry a;
        a.edit = [&](EflWriter& w, const Blocks& b) {
            w.attachCurve(b.particle, 56, content::EffectCurveWriter(0).setBirthOnly().floatKey(0, value, 0).build());
        };
        Played r(writeList(a));
        ASSERT_NE(r.gen(), nullptr);
        ParticleHeader* t = r.gen()->allocParticle(0);
        r.gen()->initAlpha(t);
        EXPECT_FLOAT_EQ(t->mAlphaValue, value > 0 ? 127.0f : 0.0f);
        EXPECT_EQ(t->mAlpha[0], value > 0 ? 32512u : 0u);
    }
}

TEST(ParticleMoveTypes, ColourPointFollowsItsChannel) {
    Entry s;
    s.oneShot = true;
    s.channelKind = 2;
    s.edit = [](EflWriter& w, const Blocks& b) {
        w.setEnvelope(b.channel, {1, 0}, {3, 0}, {0, 0});
        w.setColorPoint(b.particle, 2, 0, 0x80C0A060u, 0);
        w.setAlpha(b.particle, {100.0f, 0});
    };
    Played p(writeList(s));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    p.frame();
    const auto* c = static_cast<const ColorPointParticle*>(g->mpActiveHead);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mPattern, 64u);
    EXPECT_EQ(c->mAlpha[0], 25600u);
    EXPECT_EQ(c->mBaseColor, 0x80C0A060u);
    EXPECT_EQ(c->mColor[c->older()], 0x80605030u);   // born at rate 1/2
    EXPECT_EQ(c->mColor[c->newest()], 0x80C0A060u);   // then 1.0
}

// Move type 7: the colour list by count and filter over frames, the
// direction pair against the joint's turn, and the unbindable empty list.
TEST(ParticleMoveTypes, MultiColourListsAndDirections) {
    const std::vector<uint32_t> block = {0x80102030u, 0xFF405060u, 0x01020304u, 0x7F7F7F00u,
                                         0x11111111u, 0x22222222u, 0x33333333u, 0xFFFFFFF0u};
    struct Case {
        uint32_t count;
        bool filter;
        uint32_t frames;
        bool binds;
    } cases[] = {
        {0, false, 1, false}, {1, false, 1, true}, {3, true, 1, true}, {8, true, 4, true}, {8, false, 4, true},
    };
    for (const Case& c : cases) {
        Entry s;
        s.moveType = 7;
        s.oneShot = true;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setMultiColor(b.particle, 5, std::vector<uint32_t>(block.begin(), block.begin() + c.count), 0, 2,
                            {{0, 0}, {0, 0}, {0, 0}});
            w.setAlpha(b.particle, {100.0f, 0});
            w.setParticleKinds(b.particle, c.filter ? 1 : 0, 0);
        };
        Played p(writeList(s), 2, [&](TraceEffect& e) { e.addFilter = true; },
                 [](rEffectList& l) { giveAnim(l, {1}); });
        cParticleGenerator* g = p.gen();
        if (!c.binds) {
            EXPECT_EQ(g, nullptr) << c.count;
            EXPECT_TRUE(p.e->hasMode(uBaseEffect::MODE_FAIL_BIND));
            continue;
        }
        ASSERT_NE(g, nullptr) << c.count;
        EXPECT_EQ(g->mDrawType, 7u);
        EXPECT_EQ(g->mStride, sizeof(MultiColorParticle) + ((8 * c.count + 15) & ~15u));
        for (uint32_t f = 0; f < c.frames; ++f) p.frame();
        ParticleHeader* q = g->mpActiveHead;
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->mPattern, 5u << 5);
        EXPECT_EQ(q->mValue, g->mDrawFlags);
        const uint32_t add = c.filter ? 0x10 : 0;
        for (uint32_t copy = 0; copy < 2; ++copy) {
            const uint32_t* list = g->multiColorList(q, copy);
            for (uint32_t i = 0; i < c.count; ++i)
                EXPECT_EQ(list[i], block[i] + add) << c.count << " copy " << copy << " colour " << i;
        }
        EXPECT_EQ(q->mAlpha[q->newest()], c.filter ? 12800u : 25600u) << c.count;
        // Axis code 2 with no angles: +Y in the joint's frame and in the world (joint unturned).
        const auto* m = static_cast<const MultiColorParticle*>(q);
        for (uint32_t copy = 0; copy < 2; ++copy) {
            EXPECT_NEAR(m->mLocalDir[copy].y, 1.0f, 1e-6f);
            EXPECT_NEAR(m->mWorldDir[copy].y, 1.0f, 1e-6f);
        }
    }
}

// The world direction follows the joint's turn each frame; the local one stays.
TEST(ParticleMoveTypes, MultiColourDirectionFollowsTheJoint) {
    Entry s;
    s.moveType = 7;
    s.oneShot = true;
    s.edit = [&](EflWriter& w, const Blocks& b) {
        w.setMultiColor(b.particle, 0, {0xFFFFFFFFu}, 0, 0, {{0, 0}, {0, 0}, {0, 0}});
    };
    Played p(writeList(s), 2, {}, [](rEffectList& l) { giveAnim(l, {1}); });
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    p.frame();
    auto* m = static_cast<MultiColorParticle*>(g->mpActiveHead);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(g->mpJoint, nullptr);
    // A quarter turn about z: rows X = (0, 1, 0), Y = (-1, 0, 0), Z = (0, 0, 1).
    g->mpJoint->mMatrix.setIdentity();
    g->mpJoint->mMatrix.m[0][0] = 0, g->mpJoint->mMatrix.m[0][1] = 1;
    g->mpJoint->mMatrix.m[1][0] = -1, g->mpJoint->mMatrix.m[1][1] = 0;
    ASSERT_TRUE(g->updateMultiColorParticle(m));
    const uint32_t c = m->newest();
    EXPECT_NEAR(m->mLocalDir[c].x, 1.0f, 1e-6f);
    EXPECT_NEAR(m->mWorldDir[c].x, 0.0f, 1e-6f);
    EXPECT_NEAR(m->mWorldDir[c].y, 1.0f, 1e-6f);
    EXPECT_EQ(m->mWorldDir[c].w, 0.0f);
}

// Move type 23: the axis scale by mirror, box, speed and curve, stepped
// against the script; move type 2's worker runs underneath.
TEST(ParticleMoveTypes, AxisScalesStepAsTheScript) {
    for (const AxisScaleGolden& c : kAxisScaleGolden) {
        Entry s;
        s.moveType = 23;
        s.oneShot = true;
        s.emitterKind = 0;   // a shape that flips the copies each step
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setSize(b.particle, {1, 0}, {0, 0}, 1.0f);
            w.setParticleAxisScale(b.particle, {{c.scale[0], 0}, {c.scale[1], 0}, {c.scale[2], 0}},
                                   {{c.speed[0], 0}, {c.speed[1], 0}, {c.speed[2], 0}});
            if (c.curve) {
                content::EffectCurveWriter k(0);
                k.vector3Key(0, {c.value[0], c.value[1], c.value[2]}, {0, 0, 0});
                if (c.curve == 2) k.setBirthOnly();
                w.attachCurve(b.particle, 444, k.build());
            }
        };
        Played p(writeList(s), 2, {}, [](rEffectList& l) { giveAnim(l, {}); });
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mDrawType, 11u);
        EXPECT_EQ(g->mStride, sizeof(AxisScaledParticle));
        if (c.mirror) g->mInitParticleFlags2 |= 0x4000;
        p.frame();
        auto* a = static_cast<AxisScaledParticle*>(g->mpActiveHead);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ((a->mFlags2 & 0x4000) != 0, c.mirror);
        EXPECT_EQ((a->mFlags2 & 0x800000) != 0, c.curve == 1);
        // The birth frame steps the particle once already.
        ASSERT_EQ(a->mAge, 1u);
        for (int k = 1; k < c.steps; ++k) {
            g->moveParticles();
            ASSERT_EQ(g->mpActiveHead, a) << "an axis scale never ends a particle";
        }
        ASSERT_EQ(a->mAge, uint32_t(c.steps));
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ((&a->mAxisScale[a->newest()].x)[i], c.now[i]) << i << " steps " << c.steps;
            EXPECT_FLOAT_EQ((&a->mAxisScale[a->older()].x)[i], c.before[i]) << i;
        }
        EXPECT_EQ(a->mAxisScale[0].w, 0.0f);
    }
}

// Move type 18: the changed mask's copy bits over two steps and the moving
// bit. The birth sets bit 0 (copy 0); the birth frame's own step writes copy 1.
TEST(ParticleMoveTypes, AdhesionChangedMasks) {
    struct Case {
        const char* name;
        uint32_t flags;   // block word 496
        bool spinOn;      // move type 2 marks each rotating step changed
        float spin;       // rotation speed about x
        float sizeSpeed;  // a growing size marks every step changed
        uint8_t afterBirthFrame, afterTwo, afterThree;
    } cases[] = {
        {"still", 0, false, 0.0f, 0.0f, 1, 0, 0},
        {"still, every particle moving", 0x100, false, 0.0f, 0.0f, 5, 4, 4},
        {"spin (0, 0, 0) with the flag on", 0, true, 0.0f, 0.0f, 3, 3, 3},
        {"spinning", 0, true, 0.25f, 0.0f, 7, 7, 7},
        {"growing", 0, false, 0.0f, 0.1f, 3, 3, 3},
    };
    for (const Case& c : cases) {
        Entry s;
        s.moveType = 18;
        s.oneShot = true;
        s.emitterKind = 0;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setSize(b.particle, {1, 0}, {c.sizeSpeed, 0}, 1.0f);
            w.setRotation(b.particle, {{0, 0}, {0, 0}, {0, 0}}, {{c.spin, 0}, {0, 0}, {0, 0}}, c.spinOn, false, 1.0f);
            w.setAdhesionFlags(b.particle, c.flags);
        };
        Played p(writeList(s), 2, {}, [](rEffectList& l) { giveAnim(l, {}); });
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr) << c.name;
        EXPECT_EQ(g->mDrawType, 46u);
        EXPECT_EQ(g->mStride, sizeof(OrientedParticle));
        p.frame();
        auto* o = static_cast<OrientedParticle*>(g->mpActiveHead);
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(o->mAge, 1u);
        EXPECT_EQ(o->mChangedMask, c.afterBirthFrame) << c.name;
        g->moveParticles();
        EXPECT_EQ(o->mChangedMask, c.afterTwo) << c.name;
        g->moveParticles();
        EXPECT_EQ(o->mChangedMask, c.afterThree) << c.name;
    }
}

// ---- bad input ----

TEST(ParticleBadInput, HandMadeEntries) {
    struct Case {
        const char* name;
        bool binds;
        std::function<void(EflWriter&, const Blocks&)> edit;
        uint32_t customSize = 0;
    } cases[] = {
        {"alpha curve past the end", false,
         [](EflWriter& w, const Blocks& b) { w.setU16(b.particle + 56, uint16_t(w.dataSize() - b.particle - 2)); }},
        {"curve key count past the end", false,
         [](EflWriter& w, const Blocks& b) {
             const uint32_t at = w.attachCurve(b.particle, 56, content::EffectCurveWriter(0).floatKey(0, 1, 0).build());
             w.setU8(at, 40);
         }},
        {"direction sub-block past the end", false,
         [](EflWriter& w, const Blocks& b) { w.setU16(b.particle + 0x3E, uint16_t(w.dataSize() - b.particle - 8)); }},
        {"seed count 200", true, [](EflWriter& w, const Blocks& b) { w.setSeeds(b.common, 200, {5, 5, 5, 5, 5, 5, 5, 5}); }},
        {"stride above 16 bits", false, [](EflWriter&, const Blocks&) {}, 70000},
        {"buffer above 64 MiB", false,
         [](EflWriter& w, const Blocks& b) { w.setParticleCount(b.common, 65535); }, 1024},
    };
    for (const Case& c : cases) {
        Entry s;
        s.moveType = c.customSize ? 16 : 22;
        s.emitterKind = 0;
        s.edit = c.edit;
        Played p(writeList(s), 2, [&](TraceEffect& e) { e.customSize = c.customSize; });
        EXPECT_EQ(p.gen() != nullptr, c.binds) << c.name;
        if (!c.binds) {
            EXPECT_TRUE(p.e->hasMode(uBaseEffect::MODE_FAIL_BIND)) << c.name;
        }
    }
    // Without emitter or channel blocks the entry binds on zeros and plays.
    Entry n;
    n.withChannel = n.withEmitter = false;
    n.emitterKind = 1;
    n.channelKind = 1;
    Played p(writeList(n));
    ASSERT_NE(p.gen(), nullptr);
    p.frame();
    // A zero envelope ends each particle in its first update.
    EXPECT_EQ(liveCount(p.gen()), 0u);
    EXPECT_EQ(p.gen()->mMoveCount, 0u);   // the channel pass freed it before the move pass
    // Without a particle block the bind fails.
    Entry q;
    q.edit = [](EflWriter&, const Blocks&) {};
    EflWriter w = writeList(q);
    w.setEntryWord(0, 1, 22);
    Played r(w);
    EXPECT_EQ(r.gen(), nullptr);
}


// A mixed list every mutation starts from.
EflWriter mutationBase() {
    EflWriter w(6, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    struct E {
        uint32_t move, kind, channelKind;
    } es[6] = {{22, 1, 1}, {11, 0, 0}, {22, 2, 3}, {0, 1, 2}, {8, 2, 1}, {2, 2, 1}};
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t c = w.addCommonBlock(),
                       p = es[i].move == 0   ? w.addSpriteBlock()
                           : es[i].move == 2 ? w.addOrientedBlock()
                                             : w.addParticleBlock(),
                       ch = w.addChannelBlock(),
                       em = w.addEmitterBlock();
        w.setParticleCount(c, 16);
        w.setSeeds(c, 2, {3, 9});
        w.setEmission(c, {2, 1}, {0, 0}, {3, 1}, {1, 1});
        w.setVolume(c, uint8_t(1 + 3 * i), {{1, 0.5f}, {1, 0.5f}, {1, 0.5f}}, uint16_t(i));
        w.setDirectionMode(c, 1);
        w.setEnvelope(ch, {2, 1}, {3, 1}, {2, 1});
        if (es[i].channelKind == 3) w.setBytes(ch, content::EffectCurveWriter(0).floatKey(0, 1, 0).floatKey(8, 0, 0).build());
        w.setFlight(em, {{0.1f, 0.2f}, {0, 0.3f}, {0, 0}}, {0.2f, 0.1f}, {0.01f, 0}, {0.95f, 0});
        w.attachCurve(p, 56, content::EffectCurveWriter(0).floatKey(0, 50, 10).floatKey(10, 100, 0).build());
        w.attachCurve(em, 58, content::EffectCurveWriter(0).floatKey(0, 0.3f, 0.1f).floatKey(6, 0.1f, 0).build());
        // The ramp's floats share their places with the colour point's fields.
        if (es[i].move == 11) w.setRamp(p, 1, 2, 0.1f);
        else w.setColorPoint(p, 1, 0x11, 0x10203040u, 0xF0E0D0C0u);
        if (es[i].move == 2) {
            // Rotation, extent and scroll curves, a UV scroll block and cut billboards.
            w.setSize(p, {1, 0.5f}, {-0.05f, 0.01f}, 0.98f);
            w.setRotation(p, {{0.1f, 0.2f}, {0.3f, 0.1f}, {0, 1}}, {{0.05f, 0.1f}, {0, 0}, {0.2f, 0}}, true, true, 0.9f);
            w.setExtents(p, {1, 0.5f}, {2, 1}, {-0.1f, 0.05f}, {0.1f, 0});
            w.setBillboard(p, 3, 9, 2, true, 50, 4, 4);
            w.attachCurve(p, 428,
                          content::EffectCurveWriter(0)
                              .vector3Key(0, {0.1f, 0.2f, 0.3f}, {0.1f, 0.0f, 0.0f})
                              .vector3Key(10, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f})
                              .build());
            w.attachCurve(p, 432, content::EffectCurveWriter(0).floatKey(0, 1, 1).floatKey(6, -1, 0).build());
            const uint32_t uv = w.addBlock(48);
            w.setUvScroll(uv, {0.1f, 0.1f}, {0, 0.2f}, {0.05f, 0}, {0, 0.01f});
            // The scroll's curves are placed from the particle block too.
            const uint32_t at =
                w.attachCurve(uv, 32, content::EffectCurveWriter(0).floatKey(0, 0.5f, 0).floatKey(4, 1, 0).build());
            w.setU32(uv + 32, at - p);
            w.setOrientedUvScroll(p, uv - p);
        }
        if (es[i].move == 0 || es[i].move == 8) {
            // Patterns past the animation's two are drawn too; the step curve runs per frame.
            w.setPattern(p, 0x40B, 1, 3, {1, 6}, 1.5f, 6.0f, es[i].move == 0);
            w.attachCurve(p, 68, content::EffectCurveWriter(0).floatKey(0, 1, 2).floatKey(9, 3, 0).build());
            w.setSize(p, {1, 0.5f}, {-0.05f, 0.01f}, 0.98f);
            if (es[i].move == 0) {
                w.setSpriteAngle(p, {0.2f, 0.1f}, {0.3f, 0.2f}, 0.9f, true);
                w.setShapeValue(p, {14, 1}, {0.5f, 0.25f});
                w.attachCurve(p, 408, content::EffectCurveWriter(0).floatKey(0, 1, 1).floatKey(7, -1, 0).build());
            }
        }
        w.addCollisionBlock(em);
        w.setEntry(i, c, 0, p, es[i].move, ch, es[i].channelKind << 4, em, es[i].kind);
    }
    return w;
}

TEST(ParticleBadInput, MutatedListsPlayOrFailCleanly) {
    const std::vector<uint8_t> base = mutationBase().build();
    {
        // The unmutated list plays all three entries.
        content::EflWriter w = mutationBase();
        Played p(w, 2, {}, [](rEffectList& l) { giveAnim(l, {8, 0}); });
        ASSERT_NE(p.gen(), nullptr) << std::hex << p.e->mMode;
        EXPECT_EQ(p.e->mGeneratorNum, 6);
    }
    efxtest::EffectRig rig;
    for (uint32_t i = 0; i < cParticleManager::kKinds; ++i)
        cParticleManager::setTypeRecord(cParticleManager::Kind(i), nullptr);
    uint32_t seed = 12345, played = 0;
    for (uint32_t m = 0; m < 2000; ++m) {
        std::vector<uint8_t> bytes = base;
        efxtest::mutateListData(bytes, seed, m, 1 + m % 4);
        rEffectList* list = efxtest::loadBytes<rEffectList>(bytes);
        if (!list) continue;
        // Every set gets the animation of an eight-frame and an empty pattern.
        giveAnim(*list, {8, 0});
        {
            std::unique_ptr<uEffect> e(new uEffect);
            e->setBeFlag(cUnit::BE_ACTIVE);
            e->setEffectList(list);
            if (e->getGenerators()) ++played;
            for (int f = 0; f < 60 && e->getBeFlag() != cUnit::BE_KILL; ++f) efxtest::frame(*e);
        }
        list->release();
    }
    EXPECT_GT(played, 200u);
}

// ---- rotation ----

matrix44 turnAboutZ(float t) {
    matrix44 m = kIdentityMatrix;
    m.setEuler({0.0f, 0.0f, t, 0.0f}, 0);
    return m;
}

float rowLength(const matrix44& m, int row) {
    return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
}

TEST(ParticleRotation, MatricesAndBaseOrientationAgainstTheScript) {
    Played p(writeList(Entry{}));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->mpJoint, nullptr);
    ParticleHeader* q = g->allocParticle(0);
    ASSERT_NE(q, nullptr);
    matrix44 scaled = kIdentityMatrix;
    scaled.m[0][0] = 1.5f, scaled.m[1][1] = 0.5f, scaled.m[2][2] = 2.0f;
    for (const RotationGolden& c : kRotationGolden) {
        g->mpJoint->mMatrix = turnAboutZ(0.5f);
        g->mMatrix = scaled * turnAboutZ(-0.25f);
        g->mDrawConfig = (g->mDrawConfig & ~0x0F0F0000u) | 4u << 16 | c.axis << 24;
        g->mStateFlags = (g->mStateFlags & ~0x3800u) | c.neverAlign << 12 | c.scaleAfter << 13;
        g->mAxisScale = {c.axisScale[0], c.axisScale[1], c.axisScale[2], 0.0f};
        const vector4 dir = {c.dir[0], c.dir[1], c.dir[2], 0.0f};
        matrix44 m;
        g->buildParticleMatrixByRotation(m, c.frameFlags, {0.0f, 0.0f, c.turn, 0.0f}, dir,
                                         {c.scale[0], c.scale[1], c.scale[2], 0.0f});
        // The base orientation's angles rebuild the alignment (or the joint's turn).
        q->mFlags = (q->mFlags & ~0x180u) | c.frameFlags;
        static_cast<ParticleEmitterRecord*>(g->getEmitterRecord(q))->mDirection = dir;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) {
                const float e = c.matrix[r][k];
                EXPECT_NEAR(m.m[r][k], e, 2e-5f * std::max(1.0f, std::fabs(e))) << c.name << " " << r << k;
            }
        // In every rotation order.
        for (uint32_t order = 0; order < 6; ++order) {
            g->mDrawConfig = (g->mDrawConfig & ~0x000F0000u) | order << 16;
            matrix44 base = kIdentityMatrix;
            base.setEuler(g->getBaseRotationAngles(q), int(order));
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(base.m[r][k], c.base[r][k], 2e-5f) << c.name << " order " << order << " " << r << k;
        }
        for (int k = 0; k < 4; ++k) EXPECT_EQ(m.m[3][k], 0.0f) << c.name;
    }
    // Scale (2, 1, 1) and a quarter turn with the identity: rows 2, 1, 1, or
    // 1, 2, 1 when the scale comes after the turn.
    g->mMatrix = kIdentityMatrix;
    g->mDrawConfig = (g->mDrawConfig & ~0x0F0F0000u) | 4u << 16 | 6u << 24;
    for (uint32_t after : {0u, 1u}) {
        g->mStateFlags = (g->mStateFlags & ~0x3800u) | after << 13;
        matrix44 m;
        g->buildParticleMatrixByRotation(m, 0x180, {0.0f, 0.0f, 1.5707964f, 0.0f}, {1, 0, 0, 0}, {2, 1, 1, 0});
        EXPECT_NEAR(rowLength(m, 0), after ? 1.0f : 2.0f, 1e-5f);
        EXPECT_NEAR(rowLength(m, 1), after ? 2.0f : 1.0f, 1e-5f);
        EXPECT_NEAR(rowLength(m, 2), 1.0f, 1e-5f);
        matrix44 byAngle;
        g->buildParticleMatrixByAngle(byAngle, 0x180, {0.0f, 0.0f, 0.3f, 0.0f}, {1, 0, 0, 0}, 2.0f);
        EXPECT_NEAR(rowLength(byAngle, 0), 2.0f, 1e-5f);
    }
    // A direction opposite the axis: a half turn, no division by zero.
    const quaternion h = cParticleGenerator::alignAxisTo({0, 1, 0, 0}, {0, -1, 0, 0});
    EXPECT_NEAR(h.x * h.x + h.y * h.y + h.z * h.z, 1.0f, 1e-6f);
    EXPECT_NEAR(h.y, 0.0f, 1e-6f);
}

// A counter whose next integer draw, `ahead` draws on, is odd (or even).
uint32_t counterWithParity(uint32_t ahead, bool odd) {
    for (uint32_t c = 0; c < kEffectRandomTableSize; ++c)
        if (((effectRandomIntTable[(c + ahead) & 0xFFF] & 1) != 0) == odd) return c;
    return 0;
}

TEST(ParticleRotation, StartAnglesSpinSignsAndMirroring) {
    uint32_t angleCurve = 0, frameCurve = 0;
    Entry s;
    s.edit = [&](EflWriter& w, const Blocks& b) {
        for (uint32_t i = 0; i < 3; ++i) {
            w.setF32(b.particle + 0x50 + 8 * i, 0.1f * float(i + 1));   // angle bases, ranges 0
            w.setF32(b.particle + 0x68 + 8 * i, float(i + 1));          // spin bases
        }
        const float base[3] = {1, 2, 3}, range[3] = {10, 20, 30};
        angleCurve = w.attachCurve(b.particle, 0x80, content::EffectCurveWriter(2).setBirthOnly().vector3Key(0, base, range).build()) - b.particle;
        frameCurve = w.attachCurve(b.particle, 0x82, content::EffectCurveWriter(2).vector3Key(0, base, range).build()) - b.particle;
    };
    Played p(writeList(s));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    struct Case {
        const char* name;
        bool spinOn, randomSign, odd, mirrored;
        float angles[3], spin[3];
        uint32_t draws;
        bool spinFlag;
    };
    const Case cases[] = {
        {"no spin", false, false, false, false, {0.1f, 0.2f, 0.3f}, {0, 0, 0}, 3, false},
        {"spin", true, false, false, false, {0.1f, 0.2f, 0.3f}, {1, 2, 3}, 6, true},
        {"odd sign", true, true, true, false, {0.1f, 0.2f, 0.3f}, {-1, -2, -3}, 7, true},
        {"even sign", true, true, false, false, {0.1f, 0.2f, 0.3f}, {1, 2, 3}, 7, true},
        {"mirrored spin", true, false, false, true, {0.1f, -0.2f, -0.3f}, {1, -2, -3}, 6, true},
        {"mirrored still", false, false, false, true, {0.1f, -0.2f, -0.3f}, {0, 0, 0}, 3, false},
    };
    for (const Case& c : cases) {
        RotatingParticle r{};
        g->mInitParticleFlags2 = c.mirrored ? 0x4000 : 0;
        g->mRandomNo2 = c.randomSign ? counterWithParity(4, c.odd) : 40;
        const uint32_t before = g->mRandomNo2;
        g->initParticleRotationInRecord(&r, 0x50, 0x68, 0, c.spinOn, c.randomSign);
        EXPECT_EQ(g->mRandomNo2 - before, c.draws) << c.name;
        EXPECT_EQ((r.mFlags2 & 0x400) != 0, c.spinFlag) << c.name;
        for (int i = 0; i < 2; ++i) {
            EXPECT_FLOAT_EQ(r.mAngles[i].x, c.angles[0]) << c.name;
            EXPECT_FLOAT_EQ(r.mAngles[i].y, c.angles[1]) << c.name;
            EXPECT_FLOAT_EQ(r.mAngles[i].z, c.angles[2]) << c.name;
            EXPECT_EQ(r.mAngles[i].w, 0.0f);
        }
        EXPECT_FLOAT_EQ(r.mSpin.x, c.spin[0]) << c.name;
        EXPECT_FLOAT_EQ(r.mSpin.y, c.spin[1]) << c.name;
        EXPECT_FLOAT_EQ(r.mSpin.z, c.spin[2]) << c.name;
    }
    // Curves: the seeds drawn s0, s1, s2 go in as (s2, s1, s0); a per-frame
    // curve leaves its seeds as the spin (not mirrored: no spin was drawn).
    for (bool mirrored : {false, true}) {
        for (bool perFrame : {false, true}) {
            RotatingParticle r{};
            g->mInitParticleFlags2 = mirrored ? 0x4000 : 0;
            g->mRandomNo2 = 100;
            const float s0 = effectRandomFloatTable[101], s1 = effectRandomFloatTable[102],
                        s2 = effectRandomFloatTable[103];
            g->initParticleRotationInRecord(&r, 0x50, 0x68, perFrame ? frameCurve : angleCurve, true, false);
            const float m = mirrored ? -1.0f : 1.0f;
            EXPECT_NEAR(r.mAngles[0].x, 1 + 10 * s2, 1e-5f);
            EXPECT_NEAR(r.mAngles[1].y, m * (2 + 20 * s1), 1e-5f);
            EXPECT_NEAR(r.mAngles[1].z, m * (3 + 30 * s0), 1e-5f);
            EXPECT_EQ((r.mFlags2 & 0x200000) != 0, perFrame);
            EXPECT_EQ((r.mFlags2 & 0x400) != 0, !perFrame);
            EXPECT_EQ(g->mRandomNo2 - 100, perFrame ? 3u : 6u);
            if (perFrame) {
                EXPECT_FLOAT_EQ(r.mSpin.x, s2);
                EXPECT_FLOAT_EQ(r.mSpin.y, s1);
                EXPECT_FLOAT_EQ(r.mSpin.z, s0);
            } else {
                EXPECT_FLOAT_EQ(r.mSpin.y, 2.0f * m);
            }
        }
    }
    // updateRotation: the newest copy from the older plus the spin, damped;
    // the hold bit copies; a per-frame curve evaluates with the held seeds.
    g->mInitParticleFlags2 = 0;
    RotatingParticle r{};
    r.mFlags = ParticleHeader::FLAG_NEWEST;
    r.mFlags2 = 0x400;
    r.mAngles[0] = {1, 1, 1, 0};
    r.mSpin = {0.5f, 0, -0.5f, 0};
    g->updateRotation(&r, 0, 0.5f);
    EXPECT_FLOAT_EQ(r.mAngles[1].x, 1.5f);
    EXPECT_FLOAT_EQ(r.mAngles[1].z, 0.5f);
    EXPECT_FLOAT_EQ(r.mAngles[0].x, 1.0f);
    EXPECT_FLOAT_EQ(r.mSpin.x, 0.25f);
    r.mFlags = ParticleHeader::FLAG_OLDER;
    g->updateRotation(&r, 0, 0.5f);
    EXPECT_FLOAT_EQ(r.mAngles[0].x, 1.75f);
    r.mFlags |= 0x8;
    g->updateRotation(&r, 0, 0.5f);
    EXPECT_FLOAT_EQ(r.mAngles[0].x, 1.5f);
    EXPECT_FALSE(r.mFlags2 & 0x400);
    for (bool mirrored : {false, true}) {
        g->mInitParticleFlags2 = mirrored ? 0x4000 : 0;
        RotatingParticle t{};
        t.mFlags2 = 0x200000;
        t.mSpin = {0.25f, 0.5f, 0.75f, 0};
        g->updateRotation(&t, frameCurve, 1.0f);
        const float m = mirrored ? -1.0f : 1.0f;
        EXPECT_NEAR(t.mAngles[0].x, 3.5f, 1e-5f);
        EXPECT_NEAR(t.mAngles[0].y, 12.0f * m, 1e-5f);
        EXPECT_NEAR(t.mAngles[0].z, 25.5f * m, 1e-5f);
    }
}

TEST(ParticleRotation, StartVectorsAndTheirMirroring) {
    struct Case {
        bool mirrorX;
        uint32_t flags2;
        float x, speedX;
    } const cases[] = {
        {false, 0x4000, 2, 3}, {true, 0, 2, 3}, {true, 0x4000, -2, -3}, {true, 0x4000 | 0x800000, -2, 3},
    };
    for (const Case& c : cases) {
        ParticleHeader p{};
        p.mFlags2 = c.flags2;
        vector4 pair[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}}, speed = {9, 9, 9, 9};
        cParticleGenerator::storeStartVectors(&p, pair, speed, {2, 4, 6, 7}, {3, 5, 8, 7}, c.mirrorX);
        for (const vector4& v : pair) {
            EXPECT_EQ(v.x, c.x);
            EXPECT_EQ(v.y, 4.0f);
            EXPECT_EQ(v.w, 0.0f);
        }
        EXPECT_EQ(speed.x, c.speedX);
        EXPECT_EQ(speed.z, 8.0f);
        EXPECT_EQ(speed.w, 0.0f);
    }
}

// ---- draw preparation ----

struct ParticleDrawPrep : GpuParticles {};

// ---- oriented particles ----

// The sets as found with their texture and no pattern table.
void withoutPattern(rEffectList& l) { giveAnim(l, {}); }

// One oriented particle at a time on an attached emitter, its extents and
// rotation from the block.
Entry orientedEntry(PairF a, PairF b, PairF aSpeed, PairF bSpeed, const std::function<void(EflWriter&, const Blocks&)>& more = {}) {
    Entry s;
    s.moveType = 2;
    s.emitterKind = 0;
    s.edit = [=](EflWriter& w, const Blocks& k) {
        w.setParticleCount(k.common, 1);
        w.setExtents(k.particle, a, b, aSpeed, bSpeed);
        w.setRotation(k.particle, {{0.1f, 0.0f}, {0.2f, 0.0f}, {0.3f, 0.0f}}, {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}},
                      false, false, 1.0f);
        if (more) more(w, k);
    };
    return s;
}

// Move type 2 takes its rotation order, plane code and direction axis
// code from the block word at 0x1A0 (bits 4-7, 0-3, 8-11), whatever the
// reset before it left; the writer's default keeps the reset's values.
TEST(OrientedParticles, OrientationNibblesFromTheBlock) {
    struct Case {
        int32_t word;   // -1: the writer's default
        uint32_t order, axis, direction;
    } const cases[] = {{-1, 4, 6, 6}, {0x521, 2, 1, 5}, {0, 0, 0, 0}, {0xFFFFF, 15, 15, 15}, {0x30000246, 4, 6, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Entry s;
        s.moveType = 2;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            if (c.word >= 0) w.setU32(b.particle + 0x1A0, uint32_t(c.word));
        };
        Played p(writeList(s), 2, {}, [](rEffectList& l) { giveAnim(l, {}); });
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ((g->mDrawConfig >> 16) & 0xF, c.order);
        EXPECT_EQ((g->mDrawConfig >> 20) & 0xF, c.axis);
        EXPECT_EQ((g->mDrawConfig >> 24) & 0xF, c.direction);
        EXPECT_EQ(g->mDrawType, 2u);
    }
}

TEST(OrientedParticles, ExtentsEndAtZeroAndCurvesHoldAtZero) {
    // Extent A after each frame (-1: no particle); births come before the
    // move in a frame, so a newborn is moved once at once.
    struct Case {
        const char* name;
        float a, aSpeed;
        std::vector<float> seen;
    } cases[] = {
        {"reaches 0 exactly", 1.0f, -0.5f, {0.5f, -1.0f, 0.5f, -1.0f}},
        {"passes 0", 1.0f, -0.375f, {0.625f, 0.25f, -1.0f, 0.625f}},
        {"grows", 0.5f, 0.25f, {0.75f, 1.0f, 1.25f, 1.5f}},
        {"no speed", 2.0f, 0.0f, {2.0f, 2.0f, 2.0f, 2.0f}},
    };
    for (const Case& c : cases) {
        Played p(writeList(orientedEntry({c.a, 0.0f}, {1.0f, 0.0f}, {c.aSpeed, 0.0f}, {0.0f, 0.0f})), 2, {},
                 withoutPattern);
        ASSERT_NE(p.gen(), nullptr) << c.name;
        for (size_t k = 0; k < c.seen.size(); ++k) {
            p.frame();
            const auto* o = static_cast<const OrientedParticle*>(p.gen()->mpActiveHead);
            const float got = o ? o->mExtentA[o->newest()] : -1.0f;
            EXPECT_FLOAT_EQ(got, c.seen[k]) << c.name << " frame " << k;
            if (o) {
                EXPECT_FLOAT_EQ(o->mExtentB[o->newest()], 1.0f) << c.name;
                EXPECT_FLOAT_EQ(o->mAngles[o->newest()].z, 0.3f) << c.name;
            }
        }
    }
    // A per-frame curve from 1 down to -1 over four frames: held at 0 and
    // the particle lives on.
    Played q(writeList(orientedEntry({1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f},
                                     [](EflWriter& w, const Blocks& k) {
                                         w.attachCurve(k.particle, 436,
                                                       content::EffectCurveWriter(0)
                                                           .floatKey(0, 1.0f, 0)
                                                           .floatKey(4, -1.0f, 0)
                                                           .build());
                                     })),
             2, {}, withoutPattern);
    ASSERT_NE(q.gen(), nullptr);
    const ParticleHeader* first = nullptr;
    for (int k = 0; k < 8; ++k) {
        q.frame();
        const auto* o = static_cast<const OrientedParticle*>(q.gen()->mpActiveHead);
        ASSERT_NE(o, nullptr);
        if (!first) first = o;
        EXPECT_EQ(o, first);
        EXPECT_TRUE(o->mFlags2 & 0x4000000u);
        const float b = o->mExtentB[o->newest()];
        EXPECT_GE(b, 0.0f) << k;
        if (k >= 4) {
            EXPECT_EQ(b, 0.0f) << k;
        }
    }
}

TEST(OrientedParticles, DirectionsFollowTheEmitterRecord) {
    Played p(writeList(orientedEntry({1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f})), 2, {},
             withoutPattern);
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->mpJoint, nullptr);
    p.frame();
    auto* o = static_cast<OrientedParticle*>(g->mpActiveHead);
    ASSERT_NE(o, nullptr);
    auto* e = static_cast<ParticleEmitterRecord*>(g->getEmitterRecord(o));
    struct Case {
        vector4 velocity;
        vector4 expect;
        bool follow;
    } cases[] = {
        {{3.0f, 4.0f, 0.0f, 9.0f}, {0.6f, 0.8f, 0.0f, 0.0f}, false},
        {{0.0f, 0.0f, -2.0f, 0.0f}, {0.0f, 0.0f, -1.0f, 0.0f}, false},
        {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, false},   // no normalisation
        {{1e-8f, 0.0f, 0.0f, 0.0f}, {1e-8f, 0.0f, 0.0f, 0.0f}, false},
        {{0.0f, 5.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, true},
        {{0.0f, 0.0f, 7.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, true},
    };
    vector4 last = o->mDirection[o->newest()];
    for (const Case& c : cases) {
        g->mpJoint->mFlags = c.follow ? (g->mpJoint->mFlags | uEffectJoint::FLAG_EVERY_STEP)
                                      : (g->mpJoint->mFlags & ~uint32_t(uEffectJoint::FLAG_EVERY_STEP));
        e->mDirection = c.velocity;
        p.frame();
        ASSERT_EQ(g->mpActiveHead, o);
        const vector4& cur = o->mDirection[o->newest()];
        const vector4& prev = o->mDirection[o->older()];
        EXPECT_FLOAT_EQ(cur.x, c.expect.x);
        EXPECT_FLOAT_EQ(cur.y, c.expect.y);
        EXPECT_FLOAT_EQ(cur.z, c.expect.z);
        EXPECT_EQ(cur.w, 0.0f);
        // A following joint leaves nothing to interpolate; else the older
        // copy keeps the last frame's direction.
        const vector4& older = c.follow ? cur : last;
        EXPECT_FLOAT_EQ(prev.x, older.x);
        EXPECT_FLOAT_EQ(prev.y, older.y);
        EXPECT_FLOAT_EQ(prev.z, older.z);
        EXPECT_EQ((o->mFlags & 0x1000) != 0, c.follow);
        last = cur;
    }
}

TEST(OrientedParticles, UvScrollOnlyWithoutAPattern) {
    auto withScroll = [](EflWriter& w, const Blocks& k) {
        const uint32_t uv = w.addBlock(48);
        w.setUvScroll(uv, {0.25f, 0.0f}, {0.5f, 0.0f}, {0.125f, 0.0f}, {0.0f, 0.0f});
        w.setOrientedUvScroll(k.particle, uv - k.particle);
    };
    for (bool anim : {false, true}) {
        Played p(writeList(orientedEntry({1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}, withScroll)), 2, {},
                 [&](rEffectList& l) {
                     giveAnim(l, anim ? std::vector<uint16_t>{4} : std::vector<uint16_t>{});
                 });
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr) << anim;
        EXPECT_EQ(g->mRecordSize, sizeof(OrientedParticle));
        EXPECT_EQ(g->mStride, sizeof(OrientedParticle) + sizeof(UvScroll));
        p.frame();
        p.frame();
        const auto* o = static_cast<const OrientedParticle*>(g->mpActiveHead);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ((o->mFlags & ParticleHeader::FLAG_PATTERN) != 0, anim);
        if (anim) {
            EXPECT_EQ(o->mUvOffset, 0u);
            continue;
        }
        ASSERT_EQ(o->mUvOffset, sizeof(OrientedParticle));
        const auto* r = reinterpret_cast<const UvScroll*>(reinterpret_cast<const uint8_t*>(o) + o->mUvOffset);
        // Born at 0.25, moved twice by 0.125.
        EXPECT_FLOAT_EQ(r->mUv[2 * o->newest()], 0.5f);
        EXPECT_FLOAT_EQ(r->mUv[2 * o->newest() + 1], 0.5f);
    }
}

TEST_F(ParticleDrawPrep, PrimitiveDrawPacketsAndSortKeys) {
    Entry s;
    s.edit = [](EflWriter& w, const Blocks& b) {
        w.attachFog(b.particle, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6});
        w.setU32(b.particle + 0x08, 0x11223344u);   // point-light colour word
        w.setF32(b.particle + 0x10, 20.0f);          // depth offset
        w.setU16(b.particle + 0x14, 1234);           // fixed key
    };
    Played p(writeList(s));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->mpJoint, nullptr);
    ASSERT_EQ(g->mParticleOption, 0x11223344u);
    g->mpJoint->mMatrix = kIdentityMatrix;
    g->mpJoint->mMatrix.m[3][0] = 3.0f;
    g->mpJoint->mMatrix.m[3][2] = -50.0f;
    // The fixture's camera sits at the origin looking down -z: the recorder's
    // key is the depth.
    frame([&](cDraw& d) {
        cPrim prim;
        prim.mDepth = 1;
        prim.mStack[0].mpContext = &d;
        prim.setDrawContext(&d);
        EXPECT_EQ(g->prepareDraw(&d, &prim), 50);
        // The fog words 2, 3, 1, 4, 5, 6, then the joint position and the colour word.
        ASSERT_NE(prim.mpExtraSlots[cPrim::SLOT_COLOUR], nullptr);
        ASSERT_NE(prim.mpExtraSlots[cPrim::SLOT_POINT], nullptr);
        EXPECT_TRUE(prim.mBlocksChanged);
        const uint32_t fog[6] = {0xA2, 0xA3, 0xA1, 0xA4, 0xA5, 0xA6};
        EXPECT_EQ(std::memcmp(prim.mpExtraSlots[cPrim::SLOT_COLOUR], fog, sizeof fog), 0);
        const auto* light = static_cast<const uint8_t*>(prim.mpExtraSlots[cPrim::SLOT_POINT]);
        EXPECT_EQ(loadLE<float>(light), 3.0f);
        EXPECT_EQ(loadLE<float>(light + 8), -50.0f);
        EXPECT_EQ(loadLE<uint32_t>(light + 12), 0x11223344u);
        struct Case {
            uint32_t flags, primType;
            float z;
            int32_t key;
        } const cases[] = {
            {0x1, 14, -50, 0x7FFF},          // bit 0 first
            {0x2, 14, -50, 32766},           // type 14 before the fixed key
            {0x2, 0, -50, 1234},             // the fixed key
            {0x80000000u, 0, -50, 70},       // moved back along the camera's z axis
            {0x100, 0, -50, 0},              // the owner's place (the origin)
            {0x0, 0, 30, -30},               // behind the camera: not drawn
            {0x40, 0, 30, 0},                // ... or in front of everything
            {0x0, 0, -1e6f, 32765},          // far: the recorder's largest key
            {0x0, 16, -1e6f, 32766},         // view depth: limited to 32766
        };
        for (const Case& c : cases) {
            g->mParticleFlags = c.flags;
            g->mpJoint->mMatrix.m[3][2] = c.z;
            prim.mPass = c.primType;
            EXPECT_EQ(g->prepareDraw(&d, &prim), c.key)
                << std::hex << c.flags << std::dec << " " << c.primType << " " << c.z;
        }
        // Out of command memory: no packet, the key all the same.
        d.mCommandMemoryGone = true;
        prim.mpExtraSlots[cPrim::SLOT_COLOUR] = prim.mpExtraSlots[cPrim::SLOT_POINT] = nullptr;
        g->mParticleFlags = 0x2;
        prim.mPass = 0;
        EXPECT_EQ(g->prepareDraw(&d, &prim), 1234);
        EXPECT_EQ(prim.mpExtraSlots[cPrim::SLOT_COLOUR], nullptr);
        EXPECT_EQ(prim.mpExtraSlots[cPrim::SLOT_POINT], nullptr);
        d.mCommandMemoryGone = false;
    });
}

TEST_F(ParticleDrawPrep, ModelDrawPacketTakesTheBlocksSettings) {
    // The soft record: bits 4-7 of word 0x134 with the block's two distances.
    struct Case {
        uint32_t word;
        float first, second;
        cPrim::SoftParams soft;
    } const cases[] = {
        {0x00000000u, 3.0f, 9.0f, {0, 0.0f, 0.0f}},
        {0xFFFFFF0Fu, 3.0f, 9.0f, {0, 0.0f, 0.0f}},   // other bits give none
        {0x00000050u, 3.0f, 9.0f, {5, 3.0f, 9.0f}},
        {0x000000F0u, 12.0f, 9.0f, {15, 12.0f, 12.0f}},   // the larger of the two
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Entry s;
        s.edit = [&c](EflWriter& w, const Blocks& b) {
            w.attachFog(b.particle, {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6});
            w.setU32(b.particle + 0x08, 0x55667788u);
            w.setU32(b.particle + 0x10C, 0xABC12345u);   // model flags: bits 20-23, 0xC
            w.setU32(b.particle + 0x128, 0x0BADF00Du);
            w.setF32(b.particle + 0x12C, 0.75f);
            w.setU32(b.particle + 0x134, c.word);
            w.setF32(b.particle + 0x138, c.first);
            w.setF32(b.particle + 0x13C, c.second);
        };
        Played p(writeList(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        ASSERT_NE(g->mpJoint, nullptr);
        auto* set = static_cast<rEffectList::cResourceSet*>(const_cast<void*>(g->mpResourceSet));
        ASSERT_NE(set, nullptr);
        if (set->mpAnim) set->mpAnim->release();
        set->mpAnim = patternAnim({2});
        g->mpJoint->mMatrix = kIdentityMatrix;
        g->mpJoint->mMatrix.m[3][0] = -4.0f;
        g->mpJoint->mMatrix.m[3][1] = 2.5f;
        g->mpJoint->mMatrix.m[3][2] = -30.0f;
        frame([&](cDraw& d) {
            cPrim prim;
            prim.mDepth = 1;
            prim.mStack[0].mpContext = &d;
            prim.mPass = 14;
            g->appendParticleDrawPacket(&d, &prim);
            const cPrim::ModelDrawParams& m = prim.mModelDraw;
            EXPECT_EQ(m.mpContext, &d);
            EXPECT_EQ(m.mpResource, set->mpAnim);
            EXPECT_EQ(m.mOrigin[0], -4.0f);
            EXPECT_EQ(m.mOrigin[1], 2.5f);
            EXPECT_EQ(m.mOrigin[2], -30.0f);
            EXPECT_EQ(m.mOrigin[3], 0.75f);
            EXPECT_EQ(m.mSettings, 0x55667788u);
            EXPECT_EQ(m.mModelFlags, 0xCu);
            EXPECT_EQ(m.mSettings2, 0x0BADF00Du);
            EXPECT_EQ(m.mSoft.mMode, c.soft.mMode);
            EXPECT_EQ(m.mSoft.mNear, c.soft.mNear);
            EXPECT_EQ(m.mSoft.mFar, c.soft.mFar);
            // prepareDraw's two packets, in the same words.
            const uint32_t fog[6] = {0xB2, 0xB3, 0xB1, 0xB4, 0xB5, 0xB6};
            ASSERT_NE(prim.mpExtraSlots[cPrim::SLOT_COLOUR], nullptr);
            EXPECT_EQ(std::memcmp(prim.mpExtraSlots[cPrim::SLOT_COLOUR], fog, sizeof fog), 0);
            const auto* point = static_cast<const uint8_t*>(prim.mpExtraSlots[cPrim::SLOT_POINT]);
            ASSERT_NE(point, nullptr);
            EXPECT_EQ(loadLE<float>(point + 4), 2.5f);
            EXPECT_EQ(loadLE<uint32_t>(point + 12), 0x55667788u);
            EXPECT_TRUE(prim.mBlocksChanged);
            // Without command memory the packets are left out, the model bound all the same.
            d.mCommandMemoryGone = true;
            cPrim bare;
            bare.mDepth = 1;
            bare.mStack[0].mpContext = &d;
            g->appendParticleDrawPacket(&d, &bare);
            EXPECT_EQ(bare.mpExtraSlots[cPrim::SLOT_COLOUR], nullptr);
            EXPECT_EQ(bare.mpExtraSlots[cPrim::SLOT_POINT], nullptr);
            EXPECT_FALSE(bare.mBlocksChanged);
            EXPECT_EQ(bare.mModelDraw.mpResource, set->mpAnim);
            EXPECT_EQ(bare.mModelDraw.mSoft.mMode, c.soft.mMode);
            d.mCommandMemoryGone = false;
        });
    }
}

TEST_F(ParticleDrawPrep, DrawCullingByGroupDistanceSphereAndBox) {
    Played p(writeList(Entry{}));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->mpJoint, nullptr);
    ASSERT_NE(IEffect(), nullptr);
    constexpr uint32_t kSphere = 0x1000000, kBox = 0x2000000, kDistance = 0x4000000;
    // The fixture's camera: at the origin looking down -z, near plane 1.
    struct Case {
        const char* name;
        uint32_t modes, group, boundary;
        float z, radius, boxMinZ, distanceSq;
        bool culled;
    } const cases[] = {
        {"no own bounds", 0, 8, 1, 50, 1, -1, 0, false},
        {"sphere in front", kSphere, 8, 1, -50, 1, -1, 0, false},
        {"sphere behind", kSphere, 8, 1, 50, 1, -1, 0, true},
        {"sphere reaching the view", kSphere, 8, 1, 50, 60, -1, 0, false},
        {"box behind", kBox, 8, 1, 50, 0, -1, 0, true},
        {"box reaching the view", kBox, 8, 1, 50, 0, -200, 0, false},
        {"both behind", kSphere | kBox, 8, 1, 50, 1, -1, 0, true},
        {"box saves the sphere", kSphere | kBox, 8, 1, 50, 1, -200, 0, false},
        {"boundary type 2 never", kSphere, 8, 2, 50, 1, -1, 0, false},
        {"too far", kDistance, 8, 1, -50, 0, -1, 100, true},
        {"near enough", kDistance, 8, 1, -50, 0, -1, 10000, false},
        {"near enough, sphere behind", kDistance | kSphere, 8, 1, 50, 1, -1, 10000, true},
        {"past its group's distance", 0, 3, 1, -50, 0, -1, 0, true},
        {"within its group's distance", 0, 4, 1, -50, 0, -1, 0, false},
        {"group 9 has none", 0, 9, 1, -50, 0, -1, 0, false},
    };
    IEffect()->mCullDist[3].mDistSq = 100.0f;
    IEffect()->mCullDist[4].mDistSq = 10000.0f;
    frame([&](cDraw& d) {
        for (const Case& c : cases) {
            g->mModeFlags = (g->mModeFlags & ~(kSphere | kBox | kDistance)) | c.modes;
            p.e->setCullingGroup(c.group);
            p.e->setBoundaryType(c.boundary);
            g->mpJoint->mMatrix = kIdentityMatrix;
            g->mpJoint->mMatrix.m[3][2] = c.z;
            g->mCullRadius = c.radius;
            g->mCullBoxMin = {-1.0f, -1.0f, c.boxMinZ, 0.0f};
            g->mCullBoxMax = {1.0f, 1.0f, 1.0f, 0.0f};
            g->mCullDistanceSq = c.distanceSq;
            EXPECT_EQ(g->isCulledForDraw(&d), c.culled) << c.name;
        }
    });
}



// ---- sprites ----

TEST(ParticleSprites, FrameByFrameAgainstTheScript) {
    for (const SpriteGolden& c : kSpriteGolden) {
        for (uint32_t move : {0u, 8u}) {
            Entry s;
            s.moveType = move;
            s.oneShot = true;
            s.emitterKind = 0;   // an attached emitter: the copies alternate every move
            s.edit = [&](EflWriter& w, const Blocks& b) {
                w.setParticleCount(b.common, 1);
                w.setGeneratorScale(b.common, {c.scale, 0.0f});
                w.setPattern(b.particle, patternFlags(c.animate, c.loop, c.reverse, c.stop), 0, 0, {c.start, 0},
                             c.step);
                w.setSize(b.particle, {c.size, 0}, {c.sizeSpeed, 0}, c.sizeFactor);
                w.setAlpha(b.particle, {100.0f, 0});
                if (move == 0) {
                    w.setSpriteAngle(b.particle, {c.angle, 0}, {c.angleSpeed, 0}, c.angleFactor, false);
                    w.setShapeValue(b.particle, {c.shape, 0}, {c.shapeSpeed, 0});
                }
            };
            Played p(writeList(s), 2, {}, [&](rEffectList& l) { giveAnim(l, {c.frames}); });
            cParticleGenerator* g = p.gen();
            ASSERT_NE(g, nullptr) << c.name;
            // Move type 8 has no shape value: only the size can end it early.
            uint32_t lives = c.lives;
            if (move == 8 && c.shapeSpeed < 0.0f) lives = c.steps;
            for (uint32_t k = 0; k < c.steps; ++k) {
                p.frame();
                const ParticleHeader* q = g->mpActiveHead;
                if (k >= lives) {
                    EXPECT_EQ(q, nullptr) << c.name << " move type " << move << " step " << k;
                    break;
                }
                ASSERT_NE(q, nullptr) << c.name << " move type " << move << " step " << k;
                const uint32_t cur = q->newest();
                const float* e = c.expect[k];
                if (move == 0) {
                    const auto* t = static_cast<const SpriteParticle*>(q);
                    EXPECT_FLOAT_EQ(t->mDraw[cur].w, e[0]) << c.name << " step " << k;
                    EXPECT_FLOAT_EQ(t->mDraw[cur].y, e[1]) << c.name << " step " << k;
                    EXPECT_FLOAT_EQ(t->mDraw[cur].z, e[2]) << c.name << " step " << k;
                    EXPECT_FLOAT_EQ(t->mDraw[cur].x, e[3]) << c.name << " step " << k;
                } else {
                    const auto* t = static_cast<const SimpleSpriteParticle*>(q);
                    if (k < c.lives) {
                        EXPECT_FLOAT_EQ(t->mFrame[cur], e[0]) << c.name << " step " << k;
                        EXPECT_FLOAT_EQ(t->mScaled[cur], e[3]) << c.name << " step " << k;
                    }
                }
                EXPECT_TRUE(q->mFlags & ParticleHeader::FLAG_PATTERN);
            }
        }
    }
}

namespace {

// The counter value whose next integer draw has the given lowest bit.
uint32_t counterBeforeParity(uint32_t parity) {
    for (uint32_t k = 1; k < kEffectRandomTableSize; ++k)
        if ((effectRandomIntTable[k] & 1) == parity) return k - 1;
    return 0;
}

} // namespace

TEST(ParticleSprites, PatternStartFlipsDrawsAndTracks) {
    // Random flips: a draw with an odd value sets the flip; the mirror toggles U afterwards.
    struct Flip {
        uint16_t flags;
        uint32_t parity;
        bool mirror;
        uint32_t expect;   // flip bits 0x300
    } flips[] = {
        {0x400, 1, false, 0x100}, {0x400, 0, false, 0}, {0x400, 1, true, 0}, {0x400, 0, true, 0x100},
        {0x800, 1, false, 0x200}, {0x800, 0, true, 0x100}, {0x100, 0, true, 0}, {0x300, 0, false, 0x300},
    };
    for (const Flip& f : flips) {
        Entry s;
        s.moveType = 0;
        s.edit = [&](EflWriter& w, const Blocks& b) { w.setPattern(b.particle, f.flags, 0, 0, {0, 0}, 1.0f); };
        Played p(writeList(s), 2, {}, [](rEffectList& l) { giveAnim(l, {}); });
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        if (f.mirror) g->mInitParticleFlags2 |= 0x4000;
        ParticleHeader* q = g->allocParticle(0);
        g->mRandomNo2 = counterBeforeParity(f.parity);
        const uint32_t before = g->mRandomNo2;
        PatternStart ps;
        g->initPatternStart(q, ps);
        EXPECT_EQ(ps.mFlags & 0x300, f.expect) << std::hex << f.flags << " parity " << f.parity;
        // Without an animation only the flip draws are taken, and the start is all zeros.
        EXPECT_EQ(g->mRandomNo2 - before, (f.flags & 0xC00) ? 1u : 0u);
        EXPECT_EQ(ps.mIndex, 0u);
        EXPECT_EQ(ps.mStep, 0.0f);
    }
    // With an animation: the start frame, the step reduced by the count, the
    // pattern index, and patterns the animation lacks or that hold no frame.
    struct Track {
        std::vector<uint16_t> counts;
        uint8_t indexBase;
        float step;
        bool frameCurve, stepCurve, perFrame;
        uint32_t draws;
        uint16_t count;
        float trackStep, start;
        uint32_t flags2, flags;
    } tracks[] = {
        {{8}, 0, 10.0f, false, false, false, 2, 8, 2.0f, 3.0f, 0, 0x1},
        {{8}, 5, 1.0f, false, false, false, 2, 1, 0.0f, 3.0f, 0, 0x1},        // no pattern 5: one frame
        {{8, 0}, 1, 1.0f, false, false, false, 2, 1, 0.0f, 3.0f, 0, 0x1},     // a pattern of no frames
        {{8}, 0, 1.5f, true, false, false, 2, 8, 1.5f, 7.5f, 0, 0x1},          // frame 12 clamped to 7.5
        {{8}, 0, 1.5f, true, false, true, 2, 8, 1.5f, 7.5f, 0x80000, 0x8001},
        {{8}, 0, 1.5f, false, true, true, 3, 8, 4.0f, 3.0f, 0x80000, 0x1},     // the curve's 12 is the step: 4
    };
    for (const Track& t : tracks) {
        Entry s;
        s.moveType = 0;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setPattern(b.particle, 0x1, t.indexBase, 0, {3, 0}, t.step, 7.5f, t.stepCurve);
            if (t.frameCurve || t.stepCurve) {
                content::EffectCurveWriter c(0);
                c.setBirthOnly(!t.perFrame);
                w.attachCurve(b.particle, 68, c.floatKey(0, 12.0f, 0).build());
            }
        };
        Played p(writeList(s), 2, {}, [&](rEffectList& l) { giveAnim(l, t.counts); });
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        ParticleHeader* q = g->allocParticle(0);
        const uint32_t before = g->mRandomNo2;
        PatternStart ps;
        g->initPatternStart(q, ps);
        EXPECT_EQ(g->mRandomNo2 - before, t.draws);
        EXPECT_EQ(ps.mIndex, t.indexBase);
        EXPECT_FLOAT_EQ(ps.mStart, t.start);
        EXPECT_EQ(q->mFlags2 & 0x80000, t.flags2);
        EXPECT_EQ(ps.mFlags, t.flags);
        cFrameCounter track;
        cParticleGenerator::initPatternTrack0(q, track, g->getPatternAnim(), ps);
        EXPECT_EQ(track.mFrameCount, t.count) << int(t.indexBase);
        EXPECT_EQ(track.mLastFrame, t.count - 1);
        EXPECT_FLOAT_EQ(track.mStep, t.trackStep);
        EXPECT_TRUE(q->mFlags & ParticleHeader::FLAG_PATTERN);
        if (t.perFrame && !t.stepCurve) {
            // A per-frame frame curve sets the frame; frame flag 0x4 stops the curve and the track.
            track.mFrame = 0.0f;
            EXPECT_TRUE(g->updatePattern(q, track, ps.mSeed));
            EXPECT_FLOAT_EQ(track.mFrame, 7.5f);
            q->mFlags |= 0x4;
            track.mFrame = 1.0f;
            EXPECT_TRUE(g->updatePattern(q, track, ps.mSeed));
            EXPECT_EQ(q->mFlags2 & 0x80000, 0u);
            EXPECT_FLOAT_EQ(track.mFrame, 1.0f);
        }
    }
    // The pattern word: the texture value in bits 5-15, the flips and the quarter turn in 26-28.
    const struct {
        uint32_t texture, flags, word;
    } words[] = {{3, 0, 0x60}, {0xFF, 0x100, 0x1FE0 | 1u << 26}, {0x7FF, 0x1200, 0xFFE0 | 1u << 27 | 1u << 28},
                 {0x800, 0x10FF, 1u << 28}};
    ParticleHeader h = {};
    for (const auto& w : words) {
        cParticleGenerator::setParticlePatternWord(&h, w.texture, w.flags, 0xABCD);
        EXPECT_EQ(h.mPattern, w.word) << std::hex << w.texture;
        EXPECT_EQ(h.mValue, 0xABCDu);
    }
}

TEST(ParticleSprites, UvScrollsAgainstTheScript) {
    constexpr uint32_t kUv = 0x100;
    for (const UvGolden& c : kUvGolden) {
        Entry s;
        s.moveType = 0;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setUvScroll(b.particle + kUv, {c.u, 0}, {-c.u, 0}, {c.speed, 0}, {-c.speed, 0});
        };
        Played p(writeList(s), 2, {}, [](rEffectList& l) { giveAnim(l, {}); });
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        ParticleHeader* q = g->allocParticle(0);
        UvScroll r = {};
        EXPECT_FALSE(g->initUvScroll(q, kUv, r));
        EXPECT_EQ(q->mFlags2 & 0x1800, c.speed != 0.0f ? 0x1800u : 0u);
        for (uint32_t k = 0; k < c.steps; ++k) {
            q->mFlags ^= ParticleHeader::FLAG_NEWEST | ParticleHeader::FLAG_OLDER;
            g->updateUvScroll(q, kUv, r);
            const uint32_t cur = q->newest(), prev = q->older();
            EXPECT_FLOAT_EQ(r.mUv[2 * cur], c.expect[k][0]) << c.u << " step " << k;
            EXPECT_FLOAT_EQ(r.mUv[2 * prev], c.expect[k][1]) << c.u << " step " << k;
            // V runs the mirror image of U.
            EXPECT_FLOAT_EQ(r.mUv[2 * cur + 1], -c.expect[k][0]) << c.u << " step " << k;
        }
    }
    // Curves: a per-frame U curve without the speed-curve word sets U every
    // frame and never wraps; with the word it is the speed. A curve of kind 3
    // reports true.
    struct Curve {
        bool perFrame, speedWord;
        uint32_t kind;
        bool result;
        float u0, u1, u2;   // U after birth and after two moves
        uint32_t flags2;
    } curves[] = {
        {true, false, 0, false, 5.0f, 5.0f, 5.0f, 0x20000000},
        {true, true, 3, true, 1.0f, 6.0f, 9.0f, 0x20000000},      // 1 + 5 = 6 wraps to 4; 4 + 5 = 9
        {false, true, 0, false, 1.0f, 6.0f, 9.0f, 0x800},
        {false, false, 0, false, 5.0f, 5.0f, 5.0f, 0},             // the curve gives U, no speed
    };
    for (const Curve& c : curves) {
        Entry s;
        s.moveType = 0;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setUvScroll(b.particle + kUv, {1.0f, 0}, {0, 0}, {0, 0}, {0, 0});
            content::EffectCurveWriter cw(c.kind);
            cw.setBirthOnly(!c.perFrame);
            w.attachCurve(b.particle, kUv + 32, cw.floatKey(0, 5.0f, 0).build());
            w.setU32(b.particle + kUv + 40, c.speedWord ? 1 : 0);
        };
        Played p(writeList(s), 2, {}, [](rEffectList& l) { giveAnim(l, {}); });
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        ParticleHeader* q = g->allocParticle(0);
        UvScroll r = {};
        EXPECT_EQ(g->initUvScroll(q, kUv, r), c.result);
        EXPECT_EQ(q->mFlags2 & 0x20000800u, c.flags2);
        EXPECT_FLOAT_EQ(r.mUv[0], c.u0);
        const float after[2] = {c.u1, c.u2};
        for (uint32_t k = 0; k < 2; ++k) {
            q->mFlags ^= ParticleHeader::FLAG_NEWEST | ParticleHeader::FLAG_OLDER;
            g->updateUvScroll(q, kUv, r);
            EXPECT_FLOAT_EQ(std::max(r.mUv[0], r.mUv[2]), after[k]) << c.kind << " step " << k;
        }
    }
}

TEST(ParticleSprites, StartAngleSignsAndMirroring) {
    // A drawn angle and speed; the random sign takes a draw only for a speed
    // that is not 0; a mirrored particle negates the angle, and the speed
    // when it has one. Shape values start clamped by no one: only the moves clamp.
    struct Case {
        float angle, speed;
        bool randomSign;
        uint32_t parity;
        bool mirrored;
        float startAngle, startSpeed;
        uint32_t signDraws;
        uint32_t flags2;   // 0x1 angle speed, 0x8 shape speed
    } cases[] = {
        {0.3f, 0.1f, false, 0, true, -0.3f, -0.1f, 0, 0x1},
        {0.3f, 0.0f, false, 0, true, -0.3f, 0.0f, 0, 0},
        {0.3f, 0.0f, true, 1, false, 0.3f, 0.0f, 0, 0},
        {0.3f, 0.1f, true, 1, false, 0.3f, -0.1f, 1, 0x1},
        {0.3f, 0.1f, true, 0, false, 0.3f, 0.1f, 1, 0x1},
        {0.3f, 0.1f, true, 1, true, -0.3f, 0.1f, 1, 0x1},
    };
    for (const Case& c : cases) {
        Entry s;
        s.moveType = 0;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setSpriteAngle(b.particle, {c.angle, 0}, {c.speed, 0}, 1.0f, c.randomSign);
            w.setShapeValue(b.particle, {20.0f, 0}, {0, 0});
            w.setSize(b.particle, {1.0f, 0}, {0, 0}, 1.0f);
        };
        Played p(writeList(s), 2, {}, [](rEffectList& l) { giveAnim(l, {}); });
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        auto* q = static_cast<SpriteParticle*>(g->allocParticle(0));
        if (c.mirrored) q->mFlags2 |= 0x4000;
        ParticleBirthInfo info = {};
        info.mChannel = 1.0f;
        // The draws before the sign: pattern start (none without an animation),
        // alpha, colour pair, size, size speed, angle, angle speed.
        const uint32_t before = 5;
        const uint32_t k = counterBeforeParity(c.parity);
        g->mRandomNo2 = (k + kEffectRandomTableSize - before) % kEffectRandomTableSize;
        g->initSpriteParticle(q, &info);
        EXPECT_FLOAT_EQ(q->mDraw[0].y, c.startAngle);
        EXPECT_FLOAT_EQ(q->mDraw[1].y, c.startAngle);
        EXPECT_FLOAT_EQ(q->mAngleSpeed, c.startSpeed);
        EXPECT_EQ(q->mFlags2 & 0x9, c.flags2);
        // Two shape draws follow the sign draw.
        EXPECT_EQ(g->mRandomNo2 - (k + kEffectRandomTableSize - before) % kEffectRandomTableSize,
                  before + c.signDraws + 2);
        EXPECT_FLOAT_EQ(q->mDraw[0].z, 20.0f);
    }
}


TEST(ParticleDrawHelpers, BlendsFadesAndTheLodWalk) {
    for (const BlendGolden& b : kBlendGolden)
        EXPECT_EQ(lerpPackedColor(b.from, b.to, b.w), b.out) << std::hex << b.from << " " << b.to << " " << b.w;
    for (const FadeGolden& f : kFadeGolden)
        EXPECT_EQ(computeFadeWeight256(f.mode, f.a, f.b, f.c), f.weight) << f.mode << " " << f.a << " " << f.b << " "
                                                                        << f.c;
    // The float twin passes an empty ramp the same way.
    EXPECT_FLOAT_EQ(computeFadeRatio(2, 4, 4, 6), 0.0f);
    EXPECT_FLOAT_EQ(computeFadeRatio(3, 5, 5, 9), 1.0f);
    // The record accessors blend from the previous copy to the current one;
    // right after birth (current 0, previous 1) both copies are the birth value.
    SpriteParticle s = {};
    s.mFlags = ParticleHeader::FLAG_OLDER;
    s.mColor[0] = 0x000000FFu, s.mColor[1] = 0xFF000000u;
    s.mAlpha[0] = 0, s.mAlpha[1] = 25600;
    uint8_t out[4];
    for (uint32_t w : {0u, 128u, 256u}) {
        uint32_t c;
        std::memcpy(&c, lerpColorC(&s, out, w), 4);
        EXPECT_EQ(c, lerpPackedColor(0xFF000000u, 0x000000FFu, w));
        EXPECT_EQ(lerpParticleAlpha(&s, w), 25600u - 100u * w);
    }
    // The LOD walk: level 0 keeps its argument; 1 the even slots, 2 those
    // with bit 1 clear, 3 every fourth.
    ParticleHeader h[9] = {};
    for (uint16_t i = 0; i < 9; ++i) {
        h[i].mIndex = i;
        h[i].mpNext = i < 8 ? &h[i + 1] : nullptr;
    }
    const struct {
        uint32_t level;
        std::vector<uint16_t> drawn;
    } walks[] = {{0, {1, 2, 3, 4, 5, 6, 7, 8}}, {1, {2, 4, 6, 8}}, {2, {1, 4, 5, 8}}, {3, {4, 8}}, {7, {4, 8}}};
    for (const auto& wk : walks) {
        std::vector<uint16_t> got;
        for (ParticleHeader* p = findNextDrawnParticle(&h[1], wk.level); p;
             p = findNextDrawnParticle(p->mpNext, wk.level))
            got.push_back(p->mIndex);
        EXPECT_EQ(got, wk.drawn) << wk.level;
    }
    EXPECT_EQ(findNextDrawnParticle(nullptr, 1), nullptr);
}

#include "tests/engine/effect/particle_accessors_golden.inc"

// The oriented and model records' accessors read their own pairs, from the
// previous copy to the current one, every lane of the vectors; the scaled
// vector takes each copy's size with it. Colours blend as packed words.
TEST(ParticleDrawHelpers, OrientedAndModelRecordAccessors) {
    const auto same = [](const vector4& v, const float (&e)[4]) {
        EXPECT_FLOAT_EQ(v.x, e[0]);
        EXPECT_FLOAT_EQ(v.y, e[1]);
        EXPECT_FLOAT_EQ(v.z, e[2]);
        EXPECT_FLOAT_EQ(v.w, e[3]);
    };
    const auto load = [](vector4& v, const float (&e)[4]) { v = {e[0], e[1], e[2], e[3]}; };
    for (const AccessorGolden& c : kAccessorGolden) {
        SCOPED_TRACE(testing::Message() << "current " << c.current << " t " << c.t);
        OrientedParticle o = {};
        ModelPrimitiveParticle m = {};
        const uint32_t flags = c.current ? ParticleHeader::FLAG_NEWEST : ParticleHeader::FLAG_OLDER;
        o.mFlags = m.mFlags = flags;
        for (uint32_t k = 0; k < 2; ++k) {
            load(o.mAngles[k], c.rotation[k]), load(m.mAngles[k], c.rotation[k]);
            load(o.mDirection[k], c.direction[k]), load(m.mDirection[k], c.direction[k]);
            load(m.mAxisScale[k], c.axisScale[k]);
            m.mSize[k] = c.size[k];
        }
        vector4 v;
        same(*lerpVectorA(&o, &v, c.t), c.a);
        same(*lerpVectorA(&m, &v, c.t), c.a);
        same(*lerpVectorB(&o, &v, c.t), c.b);
        same(*lerpVectorB(&m, &v, c.t), c.b);
        same(*lerpScaledVectorB(&m, &v, c.t), c.scaled);
        // The moving axis-scaled record shares the oriented one's accessors.
        AxisScaledParticle a = {};
        a.mFlags = flags;
        for (uint32_t k = 0; k < 2; ++k) {
            load(a.mAngles[k], c.rotation[k]);
            load(a.mAxisScale[k], c.axisScale[k]);
            a.mSize[k] = c.size[k];
        }
        same(*lerpVectorA(&a, &v, c.t), c.a);
        same(*lerpScaledVectorC(&a, &v, c.t), c.scaled);
        // And the shape record's (move type 6).
        ShapeParticle sh = {};
        sh.mFlags = flags;
        for (uint32_t k = 0; k < 2; ++k) {
            load(sh.mAxisScale[k], c.axisScale[k]);
            sh.mSize[k] = c.size[k];
        }
        same(*lerpScaledVectorA(&sh, &v, c.t), c.scaled);
        // Colours: previous 255 red, current 255 green and alpha 0.
        o.mColor[c.current ^ 1] = m.mColor[c.current ^ 1] = 0xFF0000FFu;
        o.mColor[c.current] = m.mColor[c.current] = 0x0000FF00u;
        for (const uint32_t w : {0u, 128u, 256u}) {
            uint32_t co, cm;
            lerpColorE(&o, reinterpret_cast<uint8_t*>(&co), w);
            lerpColorE(&m, reinterpret_cast<uint8_t*>(&cm), w);
            const uint32_t expect = w == 0 ? 0xFF0000FFu : w == 256 ? 0x0000FF00u : 0x7F007F7Fu;
            EXPECT_EQ(co, expect) << w;
            EXPECT_EQ(cm, expect) << w;
        }
        // Move types 20 and 21: each copy's rectangle times its size, every
        // lane; colour and alpha at w; the directed fill shows by colour 0's
        // alpha and leaves the rest alone when hidden.
        RectParticle r = {};
        DirectedParticle d = {};
        r.mFlags = d.mFlags = flags;
        for (uint32_t k = 0; k < 2; ++k) {
            load(r.mRect[k], c.rect[k]);
            r.mSize[k] = d.mSize[k] = c.size[k];
            r.mColor[k] = d.mColor[k] = c.color[k];
            d.mAlpha[k] = c.alpha[k];
        }
        same(*lerpScaledVectorD(&r, &v, c.t), c.rectScaled);
        uint32_t cr = 0;
        EXPECT_EQ(lerpColorD(&r, reinterpret_cast<uint8_t*>(&cr), c.w), reinterpret_cast<uint8_t*>(&cr));
        EXPECT_EQ(cr, c.colorAt);
        ShapeVertexAttributes at;
        std::memset(&at, 0xA5, sizeof at);
        const bool shows = (c.colorAt >> 24) != 0;
        EXPECT_EQ(fillVertexAttributesColor200(&d, &at, c.w, c.t), shows ? 1u : 0u);
        EXPECT_EQ(at.mColor[0], c.colorAt);
        uint32_t x;
        std::memcpy(&x, &at.mVector[0], 4);
        if (shows) {
            EXPECT_FLOAT_EQ(at.mVector[0], c.sizeAt);
            EXPECT_EQ(at.mColor[1], 0u);
            EXPECT_EQ(at.mAlpha, c.alphaAt);
        } else {
            EXPECT_EQ(x, 0xA5A5A5A5u);
            EXPECT_EQ(at.mColor[1], 0xA5A5A5A5u);
            EXPECT_EQ(at.mAlpha, 0xA5A5A5A5u);
        }
        for (uint32_t k = 1; k < 4; ++k) {
            std::memcpy(&x, &at.mVector[k], 4);
            EXPECT_EQ(x, 0xA5A5A5A5u) << k;
        }
    }
}

TEST_F(ParticleDrawPrep, LodLevelsByTheViewDistance) {
    Played p(writeList(Entry{}));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->mpJoint, nullptr);
    sEffect* fx = IEffect();
    ASSERT_NE(fx, nullptr);
    for (auto& r : fx->mLodRange) r = {10.0f, 100.0f};
    // The fixture's view sits at the origin: the distance is the joint's.
    const struct {
        uint32_t type;
        float distance;
        uint32_t level;
    } cases[] = {{0, 5, 0}, {0, 10, 1}, {0, 99, 1}, {0, 100, 3}, {3, 5, 3}, {3, 500, 0}, {4, 50, 1},
                 {2, 150, 1}, {6, 500, 0}, {9, 500, 0}, {15, 500, 0}};
    frame([&](cDraw& d) {
        for (const auto& c : cases) {
            g->mDrawConfig = (g->mDrawConfig & ~0xF00u) | c.type << 8;
            g->mpJoint->mMatrix = kIdentityMatrix;
            g->mpJoint->mMatrix.m[3][1] = c.distance * 0.6f;
            g->mpJoint->mMatrix.m[3][2] = -c.distance * 0.8f;
            EXPECT_EQ(g->getLodLevel(&d), c.level) << c.type << " at " << c.distance;
        }
    });
}


// ---- sprite draws ----

namespace {

struct SpriteDrawGolden {
    const char* name;
    float pos0[3], pos1[3], shape0[4], shape1[4];
    uint32_t value[2], colour[2];
    uint32_t cell, flags;
    bool pivot;
    int32_t pivotAt[2];
    uint32_t tag, word;
    float t;
    uint32_t w;
    uint32_t words[32];
};
#include "tests/engine/effect/particle_sprite_draw_golden.inc"

// A move-type-0 generator with `live` particles on the script's cells.
struct SpriteDrawRig {
    std::unique_ptr<Played> played;
    cParticleGenerator* g = nullptr;
    std::vector<ParticleHeader*> particles;
    explicit SpriteDrawRig(uint32_t live, const std::function<void(EflWriter&, const Blocks&)>& more = {}) {
        Entry s;
        s.moveType = 0;
        s.emitterKind = 0;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setParticleCount(b.common, 64);
            w.setEmission(b.common, {uint16_t(live), 0}, {0, 0}, {1, 0}, {1000, 0});
            w.setAlpha(b.particle, {100.0f, 0});
            if (more) more(w, b);
        };
        played = std::make_unique<Played>(writeList(s), 2, std::function<void(TraceEffect&)>{}, [](rEffectList& l) {
            giveAnim(l, {});
            content::EanWriter w;
            std::vector<content::EanWriter::Cell> cells;
            for (const auto& c : kSpriteDrawCells)
                cells.push_back({int16_t(c[0]), int16_t(c[1]), int16_t(c[2]), int16_t(c[3])});
            w.addPattern(cells, 16, 16);
            for (uint32_t i = 0; i < l.getResourceSetCount(); ++i)
                if (rEffectList::cResourceSet* set = l.getResourceSet(i)) set->mpAnim = efxtest::loadBytes<rEffectAnim>(w.build());
        });
        g = played->gen();
        if (!g) return;
        played->frame();
        for (ParticleHeader* p = g->mpActiveHead; p; p = p->mpNext) particles.push_back(p);
        g->mDrawConfig = (g->mDrawConfig & ~0xF00u) | 0x600u;   // never thinned
        g->mParticleFlags = 0x2;                                // the block's fixed key
        g->mInterpRate = 1.0f;
        g->mInterpWeight = 256;
    }
    // Particle i as a script case shows it (the others hidden unless `all`).
    void set(ParticleHeader* p, const SpriteDrawGolden& c) {
        auto* s = static_cast<SpriteParticle*>(p);
        p->mFlags = (p->mFlags & ~0x3FF0000u) | ParticleHeader::FLAG_NEWEST | (c.tag & 0xFF) << 16;
        for (uint32_t k = 0; k < 2; ++k) {
            const float* at = k ? c.pos1 : c.pos0;
            const float* sh = k ? c.shape1 : c.shape0;
            p->mPos[k] = {at[0], at[1], at[2], 0.0f};
            s->mDraw[k] = {sh[0], sh[1], sh[2], float(c.cell)};
            s->mColor[k] = c.colour[k];
            p->mAlpha[k] = c.value[k];
        }
        s->mTrack.mUser = 0;
        p->mPattern = c.flags;
        p->mValue = 0;
    }
};

} // namespace

struct ParticleSpriteDraw : PrimParticles {
    // The commands one draw of the generator records.
    std::vector<PrimCommand> draw(cParticleGenerator* g, const std::function<void(cPrim&)>& before = {}) {
        return recordDraw(g, nullptr, {}, before);
    }
};

TEST_F(ParticleSpriteDraw, VerticesAgainstTheScript) {
    for (const SpriteDrawGolden& c : kSpriteDrawGolden) {
        SCOPED_TRACE(c.name);
        // The vertex word and the pivot live in the block: the rig's list is rewritten per case.
        SpriteDrawRig own(1, [&](EflWriter& w, const Blocks& b) {
            w.setU32(b.particle + 12, c.word);
            w.setU32(b.particle + 96, uint32_t(c.pivotAt[0]));
            w.setU32(b.particle + 100, uint32_t(c.pivotAt[1]));
        });
        ASSERT_EQ(own.particles.size(), 1u);
        own.set(own.particles[0], c);
        own.g->mInterpRate = c.t;
        own.g->mInterpWeight = c.w;
        own.g->mDrawFlags = c.pivot ? 0x10000u : 0u;
        EXPECT_EQ(own.g->mDrawType, 0u);
        const std::vector<PrimCommand> cmds = draw(own.g);
        ASSERT_EQ(cmds.size(), 1u);
        const PrimCommand& k = cmds[0];
        EXPECT_EQ(k.mMaterial & 0x1F, 4u);
        EXPECT_EQ(k.mMaterial & 0x1C000000u, c.flags);
        EXPECT_EQ(k.mState, 0x400000u);
        EXPECT_EQ(k.mVertexCount, 4u);
        EXPECT_EQ(k.mIndexCount, 6u);
        EXPECT_EQ(k.mpConstants, nullptr);
        uint32_t words[32];
        std::memcpy(words, k.mpVertices, sizeof words);
        for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(words[i], c.words[i]) << "vertex " << i / 8 << " word " << i % 8;
    }
}

// Skips: zero alpha, a frame past the pattern's cells held to the last,
// and with a full tag list no vertex space is taken and the walk stops.
TEST_F(ParticleSpriteDraw, SkipsHoldsAndAFullTagList) {
    SpriteDrawRig rig(6);
    ASSERT_EQ(rig.particles.size(), 6u);
    for (ParticleHeader* p : rig.particles) rig.set(p, kSpriteDrawGolden[0]);
    EXPECT_EQ(draw(rig.g).size(), 6u);
    // Alpha 0 in both copies: not drawn.
    static_cast<SpriteParticle*>(rig.particles[1])->mColor[0] = 0x00FFFFFFu;
    static_cast<SpriteParticle*>(rig.particles[1])->mColor[1] = 0x00FFFFFFu;
    // A frame past the four cells shows the last one (texel x 5).
    static_cast<SpriteParticle*>(rig.particles[2])->mDraw[0].w = 9.0f;
    static_cast<SpriteParticle*>(rig.particles[2])->mDraw[1].w = 9.0f;
    std::vector<PrimCommand> cmds = draw(rig.g);
    ASSERT_EQ(cmds.size(), 5u);
    uint16_t u = 0;
    std::memcpy(&u, reinterpret_cast<const uint8_t*>(cmds[1].mpVertices) + 16, 2);
    EXPECT_EQ(u, kSpriteDrawCells[3][0]);
    // Room for two commands: two drawn, the walk stops, vertex space for
    // those two only, the drop counted.
    uint32_t used = 0, dropped = 0, size = 0;
    cmds = draw(rig.g, [&](cPrim& r) {
        size = r.mpTagList->mTagSize;
        r.mpTagList->mTagSize = r.mpTagList->mTotal + 2;
        used = r.mpBuffer->mUsed;
        dropped = r.mDroppedPrims;
    });
    EXPECT_EQ(cmds.size(), 2u);
    const cPrim* r = primitives->getRecorder(0);
    EXPECT_EQ(r->mpBuffer->mUsed - used, 2u * 128u);
    EXPECT_EQ(r->mDroppedPrims - dropped, 1u);
    primitives->getRecorder(0)->mpTagList->mTagSize = size;
    // A negative generator key draws nothing; 0x7fff keys each particle by its depth.
    rig.g->mParticleFlags = 0x1;
    rig.particles[0]->mPos[0].z = rig.particles[0]->mPos[1].z = -9e4f;   // far: the largest key
    cmds = draw(rig.g);
    ASSERT_EQ(cmds.size(), 5u);
    EXPECT_EQ((cmds[0].mSortKey >> 12) & 0x7FFF, 32766u);
    EXPECT_EQ((cmds[1].mSortKey >> 12) & 0x7FFF, 50u);
}

// The second form: the fade record's fade scales alpha (256 keeps it, 128
// halves it, 0 and a faded alpha of 0 skip), an occlusion record draws
// nothing while occlusion particles are off and places each particle's
// point otherwise; a point that gets no command memory skips its particle.
TEST_F(ParticleSpriteDraw, TheSecondFormFadesAndPlacesOcclusionPoints) {
    struct Case {
        const char* name;
        uint32_t flags;
        float nearStart, minimum;
        uint32_t alpha;
        int32_t drawnAlpha;   // -1: nothing drawn
    } const cases[] = {
        {"fade 256", 0x20000000u, -1.0f, 0.0f, 0xFF, 0xFF},
        {"fade 128", 0x20000000u, 10.0f, 0.5f, 0xFF, 0x7F},
        {"fade 128 of alpha 3", 0x20000000u, 10.0f, 0.5f, 0x03, 0x01},
        {"faded to 0", 0x20000000u, 10.0f, 0.5f, 0x01, -1},
        {"fade 0", 0x20000000u, 10.0f, 0.0f, 0xFF, -1},
        {"no window", 0x0u, 10.0f, 0.0f, 0x80, 0x80},
        {"occlusion points", 0x20000002u, -1.0f, 0.0f, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpriteDrawRig rig(2, [&](EflWriter& w, const Blocks& b) {
            w.setBlockFlags(b.particle, 1);
            const uint32_t fade = w.addBlock(48);
            w.setU16(b.particle + 62, uint16_t(fade - b.particle));
            w.setU32(fade, c.flags);
            const float window[4] = {c.nearStart, -0.5f, 1e6f, 2e6f};
            for (uint32_t i = 0; i < 4; ++i) w.setF32(fade + 16 + 4 * i, window[i]);
            w.setF32(fade + 40, c.minimum);
            w.setF32(fade + 44, 7.5f);
        });
        ASSERT_EQ(rig.particles.size(), 2u);
        EXPECT_EQ(rig.g->mDrawType, 23u);
        SpriteDrawGolden look = kSpriteDrawGolden[0];
        look.colour[0] = look.colour[1] = c.alpha << 24 | 0x00C08040u;
        for (ParticleHeader* p : rig.particles) rig.set(p, look);
        rig.particles[1]->mPos[0].x = rig.particles[1]->mPos[1].x = 3.0f;
        rig.particles[1]->mValue = 0x80;   // asks for the extra table
        IEffect()->mOcclusionParticleDraw = true;
        const std::vector<PrimCommand> cmds = draw(rig.g);
        if (c.drawnAlpha < 0) {
            EXPECT_TRUE(cmds.empty());
            continue;
        }
        ASSERT_EQ(cmds.size(), 2u);
        for (const PrimCommand& k : cmds) {
            uint32_t colour = 0;
            std::memcpy(&colour, reinterpret_cast<const uint8_t*>(k.mpVertices) + 12, 4);
            EXPECT_EQ(colour, uint32_t(c.drawnAlpha) << 24 | 0x00C08040u);
        }
        // Without a bit of the mask the command has no table, slots or not.
        EXPECT_EQ(cmds[0].mpConstants, nullptr);
        ASSERT_NE(cmds[1].mpConstants, nullptr);
        const auto* table = static_cast<const void* const*>(cmds[1].mpConstants);
        if (!(c.flags & 0x2)) {
            EXPECT_EQ(table[cPrim::SLOT_OCCLUSION], nullptr);
            continue;
        }
        ASSERT_NE(table[cPrim::SLOT_OCCLUSION], nullptr);
        float point[4];
        std::memcpy(point, table[cPrim::SLOT_OCCLUSION], sizeof point);
        EXPECT_EQ(point[0], 3.0f);
        EXPECT_EQ(point[2], -50.0f);
        EXPECT_EQ(point[3], 7.5f);
        // Occlusion particles off: nothing.
        IEffect()->mOcclusionParticleDraw = false;
        EXPECT_TRUE(draw(rig.g).empty());
        IEffect()->mOcclusionParticleDraw = true;
        // No command memory for the points: no particle keeps another's point.
        std::vector<PrimCommand> starved;
        frame([&](cDraw& d) {
            primitives->beginFrame();
            ASSERT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
            d.mCommandMemoryGone = true;
            rig.g->draw(&d, nullptr);
            d.mCommandMemoryGone = false;
            starved = drawnCommands(*primitives);
            primitives->getRecorder(0)->popTag();
        });
        EXPECT_TRUE(starved.empty());
    }
}

// ---- draws through a GPU particle context ----

struct GpuDrawGolden {
    const char* name;
    uint32_t type;
    float pos0[3], pos1[3];
    uint32_t colour[2], value[2];
    float size[2], frame[2], shape0[4], shape1[4];
    float t;
    uint32_t w;
    uint32_t words[6];
};
#include "tests/engine/effect/particle_gpu_draw_golden.inc"

// A generator of move type 0, 8 or 22 with `live` particles and a GPU
// context of the given mode (0: none).
struct GpuDrawRig {
    std::unique_ptr<Played> played;
    cParticleGenerator* g = nullptr;
    std::vector<ParticleHeader*> particles;
    GpuDrawRig(uint32_t moveType, uint8_t mode, uint32_t live, bool second = false,
               const std::function<void(EflWriter&, const Blocks&)>& more = {}) {
        Entry s;
        s.moveType = moveType;
        s.emitterKind = 0;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setParticleCount(b.common, 16);
            w.setEmission(b.common, {uint16_t(live), 0}, {0, 0}, {1, 0}, {1000, 0});
            w.setAlpha(b.particle, {100.0f, 0});
            w.setParticleKinds(b.particle, 0, mode);
            w.setBlockFlags(b.particle, second ? 1 : 0);
            if (more) more(w, b);
        };
        // Culling group 8 draws in every view.
        played = std::make_unique<Played>(writeList(s), 2, [](TraceEffect& e) { e.setCullingGroup(8); },
                                          [](rEffectList& l) { giveAnim(l, {6, 3}); });
        g = played->gen();
        if (!g) return;
        played->frame();
        for (ParticleHeader* p = g->mpActiveHead; p; p = p->mpNext) particles.push_back(p);
        g->mDrawConfig = (g->mDrawConfig & ~0xF00u) | 0x600u;   // never thinned
        g->mParticleFlags = 0x2;                                // the block's fixed key
    }
    void set(ParticleHeader* p, const GpuDrawGolden& c) const {
        p->mFlags = (p->mFlags & ~0x3000000u) | ParticleHeader::FLAG_NEWEST;
        for (uint32_t k = 0; k < 2; ++k) {
            const float* at = k ? c.pos1 : c.pos0;
            p->mPos[k] = {at[0], at[1], at[2], 0.0f};
            p->mAlpha[k] = c.value[k];
        }
        if (c.type == 18) {
            auto* s = static_cast<SimpleSpriteParticle*>(p);
            s->mTrack.mFlags = 0;
            for (uint32_t k = 0; k < 2; ++k) s->mColor[k] = c.colour[k], s->mScaled[k] = c.size[k], s->mFrame[k] = c.frame[k];
        } else if (c.type == 19) {
            auto* s = static_cast<ColorPointParticle*>(p);
            for (uint32_t k = 0; k < 2; ++k) s->mColor[k] = c.colour[k];
        } else {
            auto* s = static_cast<SpriteParticle*>(p);
            s->mTrack.mFlags = 0;
            for (uint32_t k = 0; k < 2; ++k) {
                const float* sh = k ? c.shape1 : c.shape0;
                s->mColor[k] = c.colour[k];
                s->mDraw[k] = {sh[0], sh[1], sh[2], sh[3]};
            }
        }
    }
};

struct GpuDrawn {
    uint32_t pushed = 0, kind = 0;
    std::vector<uint8_t> records;   // as staged: 4 copies a record in a quad context
    bool patternSet = false;
    size_t commands = 0;
};

struct ParticleGpuDraw : GpuParticles {
    // The programs are learnt in a first frame, the second is read.
    // With work, the draw thread's block of the effect system's scratch.
    GpuDrawn draw(cParticleGenerator* g, bool work = false) {
        GpuDrawn out;
        const Body body = [&](cDraw& d) {
            const size_t before = draws(d).size();
            auto* ctx = static_cast<sGpuParticle::Context*>(g->mpGpuContext);
            if (sGpuParticle::Section* s = ctx ? ctx->section(&d) : nullptr) s->mParamU[0] = 0xDEAD;
            const sEffect* fx = IEffect();
            g->draw(&d, work && fx ? fx->getWorkArea(d.mThreadNo, fx->getWorkBlockSize()) : nullptr);
            out.commands = draws(d).size() - before;
            if (!ctx) return;
            const sGpuParticle::Section* s = ctx->section(&d);
            out.kind = ctx->getKind();
            // A draw hands the staged count on to the drawn one.
            out.pushed = s->mCount + s->mDrawn;
            out.patternSet = s->mParamU[0] != 0xDEAD;
            // Four corner copies a quad, two vertices a line.
            const uint32_t per = out.kind == sGpuParticle::KIND_QUAD ? 4 : out.kind == sGpuParticle::KIND_LINE ? 2 : 1;
            if (s->mpStagingVertices)
                out.records.assign(s->mpStagingVertices, s->mpStagingVertices + size_t(out.pushed) * per * 32);
        };
        shaders->recordMisses(misses.data(), uint32_t(misses.size()));
        frame(body);
        // A package only for programs still missing: the stack of packages is short.
        if (shaders->getMissCount()) {
            pushSamplePrograms(*shaders, misses);
            frame(body);
        } else {
            shaders->recordMisses(nullptr, 0);
        }
        return out;
    }
};

TEST_F(ParticleGpuDraw, RecordsAgainstTheScript) {
    for (const GpuDrawGolden& c : kGpuDrawGolden) {
        for (uint8_t mode : {uint8_t(1), uint8_t(4)}) {
            SCOPED_TRACE(std::string(c.name) + (mode == 1 ? " quads" : " points"));
            const uint32_t moveType = c.type == 18 ? 8 : c.type == 19 ? 22 : 0;
            GpuDrawRig rig(moveType, mode, 1);
            ASSERT_NE(rig.g, nullptr);
            ASSERT_EQ(rig.particles.size(), 1u);
            EXPECT_EQ(rig.g->mDrawType, c.type);
            rig.set(rig.particles[0], c);
            rig.g->mInterpRate = c.t;
            rig.g->mInterpWeight = c.w;
            const GpuDrawn d = draw(rig.g);
            ASSERT_EQ(d.pushed, 1u);
            EXPECT_EQ(d.commands, 1u);
            const uint32_t copies = mode == 1 ? 4 : 1;
            ASSERT_EQ(d.records.size(), copies * 32u);
            for (uint32_t k = 0; k < copies; ++k) {
                uint32_t words[6];
                std::memcpy(words, d.records.data() + 32 * k, sizeof words);
                for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(words[i], c.words[i]) << "copy " << k << " word " << i;
            }
            // The pattern set-up: draw type 19 sets none, and a point context keeps none.
            EXPECT_EQ(d.patternSet, c.type != 19 && mode == 1);
        }
    }
}

// No context, a context of the line mode, LOD-skipped particles (the first
// form still submits and sets its pattern; the second leaves both out),
// the fade of the second form, and the key pair's priority and UV flags.
TEST_F(ParticleGpuDraw, ContextsModesEmptyWalksAndFades) {
    const GpuDrawGolden& look = kGpuDrawGolden[0];
    {
        GpuDrawRig none(8, 0, 2);
        ASSERT_NE(none.g, nullptr);
        EXPECT_EQ(none.g->mpGpuContext, nullptr);
        EXPECT_EQ(draw(none.g).commands, 0u);
        // Lines expect another record: nothing is handed over.
        GpuDrawRig lines(0, 3, 2);
        ASSERT_NE(lines.g, nullptr);
        EXPECT_EQ(lines.g->mDrawType, 21u);
        ASSERT_NE(lines.g->mpGpuContext, nullptr);
        const GpuDrawn d = draw(lines.g);
        EXPECT_EQ(d.pushed, 0u);
        EXPECT_EQ(d.commands, 0u);
        EXPECT_FALSE(d.patternSet);
    }
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "second form" : "first form");
        GpuDrawRig rig(8, 1, 2, second, [](EflWriter& w, const Blocks& b) {
            const uint32_t fade = w.addBlock(48);
            w.setU16(b.particle + 62, uint16_t(fade - b.particle));
            w.setU32(fade, 0x20000002u);   // the occlusion flag is not read here
            const float window[4] = {10.0f, -0.5f, 1e6f, 2e6f};
            for (uint32_t i = 0; i < 4; ++i) w.setF32(fade + 16 + 4 * i, window[i]);
            w.setF32(fade + 40, 0.5f);
            w.setU8(b.particle + 3, 0x2A);
            w.setU16(b.particle + 80, 0x1300);
        });
        ASSERT_NE(rig.g, nullptr);
        ASSERT_EQ(rig.particles.size(), 2u);
        EXPECT_EQ(rig.g->mDrawType, second ? 40u : 18u);
        for (ParticleHeader* p : rig.particles) rig.set(p, look);
        IEffect()->mOcclusionParticleDraw = false;
        GpuDrawn d = draw(rig.g);
        ASSERT_EQ(d.pushed, 2u);
        uint32_t colour = 0;
        std::memcpy(&colour, d.records.data() + 12, 4);
        // Fade 128 halves alpha 255.
        EXPECT_EQ(colour, second ? 0x7F204080u : 0xFF204080u);
        // Every particle LOD-skipped: a pool index with a bit of the mask.
        sEffect* fx = IEffect();
        ASSERT_NE(fx, nullptr);
        uint8_t ranges[sizeof fx->mLodRange];
        std::memcpy(ranges, fx->mLodRange, sizeof ranges);
        for (auto& r : fx->mLodRange) r = {10.0f, 100.0f};
        for (ParticleHeader* p : rig.particles) p->mIndex = 3;
        rig.g->mDrawConfig = (rig.g->mDrawConfig & ~0xF00u) | 0x300u;   // near the view: mask 3
        d = draw(rig.g);
        std::memcpy(fx->mLodRange, ranges, sizeof ranges);
        EXPECT_EQ(d.pushed, 0u);
        EXPECT_EQ(d.patternSet, !second);
        EXPECT_EQ(d.commands, 0u);
    }
}

// ---- line pairs through a GPU particle context ----

struct GpuLineGolden {
    const char* name;
    uint32_t n, newest;
    float pos[2][3];
    float rel[2][5][3];
    uint32_t a[2], b[2], value[2];
    float t;
    uint32_t w, fade;
    float points[5][3];
    uint32_t words[16];
};
#include "tests/engine/effect/particle_gpu_line_golden.inc"

// Two-colour particles laid out by hand in place of the live list of a
// generator bound with a context of the given mode: records of move type
// 4's size, each followed by its attached object's two point copies. The
// second form gets a per-generator distance fade whose window the
// generator stands in front of, so the fade is the record's minimum.
struct GpuLineRig : GpuDrawRig {
    std::vector<vector4> memory;
    uint32_t stride = 0, records = 0;
    ParticleHeader* head = nullptr;
    ParticleHeader* tail = nullptr;
    uint16_t recordSize = 0;
    GpuLineRig(uint8_t mode, bool second, uint32_t count, uint32_t maxPoints, uint32_t fade = 128,
               uint16_t capacity = 16)
        : GpuDrawRig(0, mode, 1, second, [=](EflWriter& w, const Blocks& b) {
              w.setParticleCount(b.common, capacity);
              const uint32_t record = w.addBlock(48);
              w.setU16(b.particle + 62, uint16_t(record - b.particle));
              w.setU32(record, 0x20000002u);   // the occlusion flag is not read here
              const float window[4] = {10.0f, -0.5f, 1e6f, 2e6f};
              for (uint32_t i = 0; i < 4; ++i) w.setF32(record + 16 + 4 * i, window[i]);
              w.setF32(record + 40, float(fade) / 256.0f);
              w.setU8(b.particle + 3, 0x2A);
              w.setU16(b.particle + 80, 0x1300);   // UV flags the line key leaves out
          }),
          records(count) {
        if (!g) return;
        head = g->mpActiveHead, tail = g->mpActiveTail, recordSize = g->mRecordSize;
        g->mDrawType = second ? 42 : 20;
        g->mRecordSize = uint16_t(sizeof(PlainSubtypedParticle));
        stride = uint32_t(sizeof(PlainSubtypedParticle) + 2 * maxPoints * sizeof(vector4));
        memory.assign(size_t(count) * stride / sizeof(vector4), vector4{});
        for (uint32_t i = 0; i < count; ++i) {
            PlainSubtypedParticle* r = record(i);
            r->mIndex = uint16_t(i);
            r->mFlags = ParticleHeader::FLAG_ALIVE | ParticleHeader::FLAG_OLDER;
            r->mpPrev = i ? record(i - 1) : nullptr;
            r->mpNext = i + 1 < count ? record(i + 1) : nullptr;
        }
        g->mpActiveHead = count ? record(0) : nullptr;
        g->mpActiveTail = count ? record(count - 1) : nullptr;
    }
    ~GpuLineRig() {
        if (g) g->mpActiveHead = head, g->mpActiveTail = tail, g->mRecordSize = recordSize;
    }
    PlainSubtypedParticle* record(uint32_t i) {
        return reinterpret_cast<PlainSubtypedParticle*>(reinterpret_cast<uint8_t*>(memory.data()) + size_t(i) * stride);
    }
    // Copy c of record i's n relative points.
    vector4* points(uint32_t i, uint32_t c, uint32_t n) {
        return reinterpret_cast<vector4*>(reinterpret_cast<uint8_t*>(record(i)) + sizeof(PlainSubtypedParticle)) +
               size_t(c) * n;
    }
    void set(uint32_t i, const GpuLineGolden& c) {
        PlainSubtypedParticle* r = record(i);
        r->mFlags = ParticleHeader::FLAG_ALIVE | (c.newest ? ParticleHeader::FLAG_NEWEST : ParticleHeader::FLAG_OLDER);
        r->mSubtype = c.n << 8;
        for (uint32_t k = 0; k < 2; ++k) {
            r->mPos[k] = {c.pos[k][0], c.pos[k][1], c.pos[k][2], 0.0f};
            r->mAlpha[k] = c.value[k];
            r->mColor[k][0] = c.a[k];
            r->mColor[k][1] = c.b[k];
            vector4* at = points(i, k, c.n);
            for (uint32_t j = 0; j < c.n; ++j) at[j] = {c.rel[k][j][0], c.rel[k][j][1], c.rel[k][j][2], 0.0f};
        }
    }
    // A line of n points at (x, 0, -5) and (x, 1, -5), relative to the origin.
    void line(uint32_t i, uint32_t n, float x) {
        PlainSubtypedParticle* r = record(i);
        r->mSubtype = n << 8;
        for (uint32_t k = 0; k < 2; ++k) {
            r->mColor[k][0] = r->mColor[k][1] = 0xFFFFFFFFu;
            vector4* at = points(i, k, n);
            for (uint32_t j = 0; j < n; ++j) at[j] = {x, float(j), -5.0f, 0.0f};
        }
    }
};

TEST_F(ParticleGpuDraw, LineRecordsAgainstTheScript) {
    for (const GpuLineGolden& c : kGpuLineGolden) {
        SCOPED_TRACE(c.name);
        const bool second = c.fade != 256;
        GpuLineRig rig(3, second, 1, c.n, c.fade);
        ASSERT_NE(rig.g, nullptr);
        ASSERT_NE(rig.g->mpGpuContext, nullptr);
        rig.set(0, c);
        rig.g->mInterpRate = c.t;
        rig.g->mInterpWeight = c.w;
        // Every point of the attached object, not only the two drawn.
        vector4 out[5] = {};
        ASSERT_EQ(rig.g->lerpLineControlPoints(rig.record(0), out), c.n);
        for (uint32_t i = 0; i < c.n; ++i) {
            EXPECT_EQ(out[i].x, c.points[i][0]) << "point " << i;
            EXPECT_EQ(out[i].y, c.points[i][1]) << "point " << i;
            EXPECT_EQ(out[i].z, c.points[i][2]) << "point " << i;
            EXPECT_EQ(out[i].w, 0.0f) << "point " << i;
        }
        const GpuDrawn d = draw(rig.g, true);
        EXPECT_EQ(d.kind, uint32_t(sGpuParticle::KIND_LINE));
        ASSERT_EQ(d.pushed, 1u);
        EXPECT_EQ(d.commands, 1u);
        EXPECT_FALSE(d.patternSet);
        ASSERT_EQ(d.records.size(), 64u);
        uint32_t words[16];
        std::memcpy(words, d.records.data(), sizeof words);
        for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(words[i], c.words[i]) << "word " << i;
    }
}

// A context that tells what the draw handed to its submit.
struct SubmitSpy : sGpuParticle::Context {
    uint32_t submits = 0, count = 0, key[2] = {};
    SubmitSpy(uint32_t kind, uint32_t capacity) : Context(kind, capacity, 77) {}
    uint32_t draw(cDraw* d, uint32_t pass, uint32_t maxCount, const uint32_t flags[2], int32_t depth) override {
        ++submits;
        count = maxCount;
        key[0] = flags[0], key[1] = flags[1];
        return Context::draw(d, pass, maxCount, flags, depth);
    }
};

// No context, no work area, a context of another mode (nothing handed
// over), lines of fewer than two points or more than the work block holds
// (skipped), a full view (the pair refused, still counted), the key pair,
// and the empty walk: the first form submits it, the second does not.
TEST_F(ParticleGpuDraw, LinesModesWorkAreasCountsAndKeys) {
    {
        GpuLineRig none(0, false, 2, 2);
        ASSERT_NE(none.g, nullptr);
        EXPECT_EQ(none.g->mpGpuContext, nullptr);
        none.line(0, 2, 0.0f), none.line(1, 2, 1.0f);
        EXPECT_EQ(draw(none.g, true).commands, 0u);
    }
    for (uint8_t mode : {uint8_t(1), uint8_t(3), uint8_t(4)}) {
        SCOPED_TRACE(int(mode));
        GpuLineRig rig(mode, false, 2, 2);
        ASSERT_NE(rig.g, nullptr);
        ASSERT_NE(rig.g->mpGpuContext, nullptr);
        rig.line(0, 2, 0.0f), rig.line(1, 2, 1.0f);
        // Without a work area nothing is drawn, whatever the mode.
        GpuDrawn d = draw(rig.g, false);
        EXPECT_EQ(d.pushed, 0u);
        EXPECT_EQ(d.commands, 0u);
        d = draw(rig.g, true);
        EXPECT_EQ(d.pushed, mode == 3 ? 2u : 0u);
        EXPECT_EQ(d.commands, mode == 3 ? 1u : 0u);
    }
    {
        // Point counts 1, 0, 2 and 255: the first two are skipped.
        GpuLineRig rig(3, false, 4, 255);
        ASSERT_NE(rig.g, nullptr);
        rig.line(0, 1, 0.0f), rig.line(1, 0, 1.0f), rig.line(2, 2, 2.0f), rig.line(3, 255, 3.0f);
        const GpuDrawn d = draw(rig.g, true);
        ASSERT_EQ(d.pushed, 2u);
        float x[2];
        std::memcpy(&x[0], d.records.data(), 4);
        std::memcpy(&x[1], d.records.data() + 64, 4);
        EXPECT_EQ(x[0], 2.0f);
        EXPECT_EQ(x[1], 3.0f);
        // A work block of four points: the line of 255 no longer fits.
        sEffect* fx = IEffect();
        ASSERT_NE(fx, nullptr);
        const uint32_t block = fx->getWorkBlockSize();
        ASSERT_TRUE(fx->allocWorkArea(4 * sizeof(vector4)));
        const GpuDrawn small = draw(rig.g, true);
        ASSERT_TRUE(fx->allocWorkArea(block));
        ASSERT_EQ(small.pushed, 1u);
        std::memcpy(&x[0], small.records.data(), 4);
        EXPECT_EQ(x[0], 2.0f);
    }
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "second form" : "first form");
        // A view of two pairs, three lines: the third is refused but counted.
        GpuLineRig rig(3, second, 3, 2, 128, 2);
        ASSERT_NE(rig.g, nullptr);
        for (uint32_t i = 0; i < 3; ++i) rig.line(i, 2, float(i));
        auto* own = static_cast<sGpuParticle::Context*>(rig.g->mpGpuContext);
        SubmitSpy spy(sGpuParticle::KIND_LINE, 2);
        rig.g->mpGpuContext = &spy;
        const auto once = [&]() {
            frame([&](cDraw& d) {
                spy.frameReset();
                const sEffect* fx = IEffect();
                rig.g->draw(&d, fx->getWorkArea(d.mThreadNo, fx->getWorkBlockSize()));
            });
        };
        once();
        EXPECT_EQ(spy.submits, 1u);
        EXPECT_EQ(spy.count, 3u);
        EXPECT_EQ(spy.sectionAt(0).mDrawn, 2u);
        // The priority in bits 5-15; the UV flags of byte 80 do not reach a line's key.
        EXPECT_EQ(spy.key[0] & 0xFFFFu, 0x2Au << 5);
        EXPECT_EQ(spy.key[0] >> 26, 0u);
        EXPECT_EQ(spy.key[1], rig.g->mDrawFlags);
        // Every line skipped (one point each): only the first form submits.
        for (uint32_t i = 0; i < 3; ++i) rig.line(i, 1, float(i));
        once();
        EXPECT_EQ(spy.submits, second ? 1u : 2u);
        EXPECT_EQ(spy.count, second ? 3u : 0u);
        rig.g->mpGpuContext = own;
    }
}

// Sixteen draw threads, each on its own context and recorder, record one
// generator in one frame: every recorder holds the commands and vertices
// one thread alone records.
// Pattern rectangles: the frame between the copies, held to the pattern's
// last cell; the line lookups fall back to the texture's whole rectangle.
TEST(ParticleDrawHelpers, PatternRectanglesAndTheirFallbacks) {
    content::EanWriter w;
    w.addPattern({{0, 0, 8, 8}, {8, 0, 8, 8}, {16, 0, 8, 16}}, 32, 32);
    w.addPattern({}, 32, 32);
    rEffectAnim* anim = efxtest::loadBytes<rEffectAnim>(w.build());
    ASSERT_NE(anim, nullptr);
    cFrameCounter track;
    track.mFlags = TRACK_INTERPOLATE;
    track.mFrameCount = 3;
    track.mLastFrame = 2;
    int16_t r[4] = {};
    ASSERT_TRUE(findPatternRect(anim, track, 0.0f, 1.0f, 0.75f, r));   // 0.75 draws cell 1
    EXPECT_EQ(r[0], 8);
    track.mFlags = 0;
    ASSERT_TRUE(findPatternRect(anim, track, 9.0f, 9.0f, 0.5f, r));    // past the end: the last
    EXPECT_EQ(r[0], 16);
    EXPECT_EQ(r[3], 16);
    track.mUser = 1;                                                   // a pattern of no cells
    EXPECT_FALSE(findPatternRect(anim, track, 0.0f, 0.0f, 0.5f, r));
    track.mUser = 7;                                                   // beyond the patterns
    EXPECT_FALSE(findPatternRect(anim, track, 0.0f, 0.0f, 0.5f, r));
    EXPECT_FALSE(findPatternRect(nullptr, track, 0.0f, 0.0f, 0.5f, r));
    rTexture tex;
    tex.mFullWidth = 128, tex.mFullHeight = 64;
    getPatternRectOrWhole(nullptr, &tex, track, 0.0f, 0.0f, 0.5f, r);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[2], 128);
    EXPECT_EQ(r[3], 64);
    getPatternRectOrWhole(nullptr, nullptr, track, 0.0f, 0.0f, 0.5f, r);
    EXPECT_EQ(r[2], 0);
    EXPECT_EQ(r[3], 0);
    track.mUser = 0;
    getPatternRectOrWhole(anim, &tex, track, 1.0f, 1.0f, 0.5f, r);
    EXPECT_EQ(r[0], 8);
    // The directed record's cell goes from the previous frame copy to the
    // current one; zeros without an animation or for a pattern of no cells.
    DirectedParticle d = {};
    d.mTrack = track;
    d.mTrack.mFlags = TRACK_INTERPOLATE;
    d.mTrack.mFrameCount = 3;
    d.mTrack.mLastFrame = 2;
    d.mFlags = ParticleHeader::FLAG_NEWEST;   // copy 1 current, copy 0 previous
    d.mFrame[0] = 0.0f, d.mFrame[1] = 2.0f;
    const auto cellOf = [&](const rEffectAnim* a, float t) {
        int16_t out[4] = {-1, -1, -1, -1};
        EXPECT_EQ(getUvEntryB(&d, a, t, out), out);
        return std::vector<int16_t>(out, out + 4);
    };
    EXPECT_EQ(cellOf(anim, 0.1f), (std::vector<int16_t>{0, 0, 8, 8}));     // 0.2: cell 0
    EXPECT_EQ(cellOf(anim, 0.5f), (std::vector<int16_t>{8, 0, 8, 8}));     // 1.0: cell 1
    EXPECT_EQ(cellOf(anim, 1.0f), (std::vector<int16_t>{16, 0, 8, 16}));
    d.mFlags = ParticleHeader::FLAG_OLDER;    // copy 0 current: 2 on to 0, wrapping
    EXPECT_EQ(cellOf(anim, 0.1f), (std::vector<int16_t>{16, 0, 8, 16}));   // 2.1: cell 2
    EXPECT_EQ(cellOf(nullptr, 0.1f), (std::vector<int16_t>{0, 0, 0, 0}));
    d.mTrack.mUser = 1;
    EXPECT_EQ(cellOf(anim, 0.1f), (std::vector<int16_t>{0, 0, 0, 0}));
    anim->release();
}

// The shape and trail records' cells go the same way from their own tracks
// and frame copies, but are null without an animation or for a pattern of
// no cells. The chain record's frame copies are its draw vector's fourth
// lane; it falls back to the first texture's whole rectangle, and a named
// animation that lacks the cell gives zeros.
TEST(ParticleDrawHelpers, ShapeTrailAndChainCells) {
    content::EanWriter w;
    w.addPattern({{0, 0, 8, 8}, {8, 0, 8, 8}, {16, 0, 8, 16}}, 32, 32);
    w.addPattern({}, 32, 32);
    rEffectAnim* anim = efxtest::loadBytes<rEffectAnim>(w.build());
    ASSERT_NE(anim, nullptr);
    cFrameCounter track;
    track.mFlags = TRACK_INTERPOLATE;
    track.mFrameCount = 3;
    track.mLastFrame = 2;
    ShapeParticle sh = {};
    TrailParticle tr = {};
    SubtypedParticle ch = {};
    sh.mTrack = tr.mTrack = ch.mTrack = track;
    sh.mFlags = tr.mFlags = ParticleHeader::FLAG_NEWEST;   // copy 1 current
    ch.mFlags = ParticleHeader::FLAG_NEWEST | ParticleHeader::FLAG_PATTERN;
    sh.mFrame[0] = tr.mFrame[0] = ch.mDraw[0].w = 0.0f;
    sh.mFrame[1] = tr.mFrame[1] = ch.mDraw[1].w = 2.0f;
    ch.mDraw[0].x = 7.0f, ch.mDraw[1].x = 9.0f;   // other lanes are not frames
    rTexture tex;
    tex.mFullWidth = 96, tex.mFullHeight = 48;
    const struct {
        float t;
        std::vector<int16_t> cell;
    } rows[] = {{0.1f, {0, 0, 8, 8}}, {0.5f, {8, 0, 8, 8}}, {1.0f, {16, 0, 8, 16}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.t);
        int16_t a[4] = {-1, -1, -1, -1}, b[4] = {-1, -1, -1, -1}, c[4] = {-1, -1, -1, -1};
        EXPECT_EQ(findShapePatternRect(&sh, anim, r.t, a), a);
        EXPECT_EQ(findStripPatternRect(&tr, anim, r.t, b), b);
        EXPECT_EQ(cParticleGenerator::getUvRectA(&ch, anim, &tex, r.t, c), c);
        EXPECT_EQ(std::vector<int16_t>(a, a + 4), r.cell);
        EXPECT_EQ(std::vector<int16_t>(b, b + 4), r.cell);
        EXPECT_EQ(std::vector<int16_t>(c, c + 4), r.cell);
    }
    sh.mFlags = tr.mFlags = ParticleHeader::FLAG_OLDER;   // copy 0 current: 2 on to 0
    int16_t a[4], c[4];
    EXPECT_EQ(findShapePatternRect(&sh, anim, 0.1f, a), a);
    EXPECT_EQ(a[0], 16);
    EXPECT_EQ(findStripPatternRect(&tr, anim, 0.1f, a), a);
    EXPECT_EQ(a[0], 16);
    EXPECT_EQ(findShapePatternRect(&sh, nullptr, 0.5f, a), nullptr);
    EXPECT_EQ(findStripPatternRect(&tr, nullptr, 0.5f, a), nullptr);
    sh.mTrack.mUser = tr.mTrack.mUser = ch.mTrack.mUser = 1;
    EXPECT_EQ(findShapePatternRect(&sh, anim, 0.5f, a), nullptr);
    EXPECT_EQ(findStripPatternRect(&tr, anim, 0.5f, a), nullptr);
    cParticleGenerator::getUvRectA(&ch, anim, &tex, 0.5f, c);
    EXPECT_EQ(std::vector<int16_t>(c, c + 4), (std::vector<int16_t>{0, 0, 0, 0}));
    ch.mFlags &= ~ParticleHeader::FLAG_PATTERN;   // no pattern: the whole texture
    cParticleGenerator::getUvRectA(&ch, anim, &tex, 0.5f, c);
    EXPECT_EQ(std::vector<int16_t>(c, c + 4), (std::vector<int16_t>{0, 0, 96, 48}));
    cParticleGenerator::getUvRectA(&ch, nullptr, nullptr, 0.5f, c);
    EXPECT_EQ(std::vector<int16_t>(c, c + 4), (std::vector<int16_t>{0, 0, 0, 0}));
    anim->release();
}

#include "tests/engine/effect/particle_attribute_fills_golden.inc"

// The shape, chain and trail fills against the script: both colours at w;
// when either shows, the alpha at w and (shape and chain) the vector at t;
// hidden colours and the trail's vector leave what the fields held.
TEST(ParticleDrawHelpers, ShapeChainAndTrailAttributeFills) {
    for (const AttributeFillGolden& g : kAttributeFillGolden) {
        SCOPED_TRACE(testing::Message() << "current " << g.current << " t " << g.t);
        const uint32_t flags = g.current ? ParticleHeader::FLAG_NEWEST : ParticleHeader::FLAG_OLDER;
        ShapeParticle sh = {};
        SubtypedParticle ch = {};
        TrailParticle tr = {};
        sh.mFlags = ch.mFlags = tr.mFlags = flags;
        for (uint32_t k = 0; k < 2; ++k) {
            for (uint32_t j = 0; j < 2; ++j) sh.mColor[k][j] = ch.mColor[k][j] = tr.mColor[k][j] = g.color[k][j];
            sh.mAlpha[k] = ch.mAlpha[k] = tr.mAlpha[k] = g.alpha[k];
            sh.mShape[k] = ch.mDraw[k] = {g.vector[k][0], g.vector[k][1], g.vector[k][2], g.vector[k][3]};
        }
        const auto check = [&](const char* what, uint32_t shown, const ShapeVertexAttributes& at, bool vector) {
            SCOPED_TRACE(what);
            EXPECT_EQ(shown, g.shown);
            EXPECT_EQ(at.mColor[0], g.colorA);
            EXPECT_EQ(at.mColor[1], g.colorB);
            EXPECT_EQ(at.mAlpha, g.shown ? g.alphaAt : 0xA5A5A5A5u);
            for (uint32_t k = 0; k < 4; ++k) {
                uint32_t bits;
                std::memcpy(&bits, &at.mVector[k], 4);
                if (g.shown && vector) EXPECT_FLOAT_EQ(at.mVector[k], g.vectorAt[k]) << k;
                else EXPECT_EQ(bits, 0xA5A5A5A5u) << k;
            }
        };
        ShapeVertexAttributes at;
        std::memset(&at, 0xA5, sizeof at);
        check("shape", fillVertexAttributesColor256(&sh, &at, g.w, g.t), at, true);
        std::memset(&at, 0xA5, sizeof at);
        check("chain", fillVertexAttributesColor96F(&ch, &at, g.w, g.t), at, true);
        std::memset(&at, 0xA5, sizeof at);
        check("trail", fillVertexAttributesColor96(&tr, &at, g.w), at, false);
    }
}

// The billboard parameters: the texture's inverse size, the block's words
// and values, and the packed word's four fields with its other bits kept.
// Draw types 11 and 33: an axis scale of (1, 1, 1) draws draw types 2 and
// 25's bytes; (2, 1, 1) doubles the quad along its own x axis, or, rotated
// first (orientation flag 13), along the world's x.
TEST_F(ParticleSpriteDraw, AxisScaledBillboardsStretchAlongTheirAxis) {
    Entry e = orientedEntry({1.0f, 0.0f}, {0.5f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}, [](EflWriter& w, const Blocks& b) {
        w.setParticleAxisScale(b.particle, {{1, 0}, {1, 0}, {1, 0}}, {{0, 0}, {0, 0}, {0, 0}});
        w.setAlpha(b.particle, {100.0f, 0});
        w.setSize(b.particle, {1.5f, 0}, {0, 0}, 1.0f);
        w.setBillboard(b.particle, 0, 0, 0, false, 0);
        w.setOrientation(b.particle, 6, 4, 6);   // the quad in its local XY plane
    });
    e.moveType = 23;
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "second form" : "first form");
        Entry s = e;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            e.edit(w, b);
            w.setBlockFlags(b.particle, second ? 1 : 0);
        };
        Played pl(writeList(s), 2, {}, withoutPattern);
        cParticleGenerator* g = pl.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mDrawType, second ? 33u : 11u);
        pl.frame();
        auto* a = static_cast<AxisScaledParticle*>(g->mpActiveHead);
        ASSERT_NE(a, nullptr);
        g->mDrawConfig = (g->mDrawConfig & ~0xF00u) | 0x600u;   // never thinned
        g->mParticleFlags = 0x2;                                // the block's fixed key
        a->mColor[0] = 0xFF80C040u, a->mColor[1] = 0xC0FFFFFFu;
        a->mAlpha[0] = 25600, a->mAlpha[1] = 12800;
        a->mSize[0] = 1.5f, a->mSize[1] = 2.0f;
        a->mExtentA[0] = a->mExtentA[1] = 1.0f;
        a->mExtentB[0] = 0.5f, a->mExtentB[1] = 0.75f;
        a->mPos[0] = {1.0f, 2.0f, 3.0f, 0.0f}, a->mPos[1] = {1.5f, 2.0f, 2.0f, 0.0f};
        g->mInterpRate = 0.5f;
        g->mInterpWeight = 128;
        auto corners = [&](uint32_t drawType, std::vector<PackedPrimVertex>& out) {
            g->mDrawType = uint8_t(drawType);
            out.clear();
            // The vertices are read while the frame's command memory holds them.
            frame([&](cDraw& d) {
                primitives->beginFrame();
                EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
                g->draw(&d, nullptr);
                const std::vector<PrimCommand> cmds = drawnCommands(*primitives);
                if (cmds.size() == 1) {
                    const auto* v = reinterpret_cast<const PackedPrimVertex*>(cmds[0].mpVertices);
                    out.assign(v, v + 4);
                }
                primitives->getRecorder(0)->popTag();
            });
        };
        std::vector<PackedPrimVertex> plain, scaled;
        corners(second ? 25 : 2, plain);
        corners(second ? 33 : 11, scaled);
        ASSERT_EQ(plain.size(), 4u);
        ASSERT_EQ(scaled.size(), 4u);
        EXPECT_EQ(std::memcmp(plain.data(), scaled.data(), 128), 0) << "(1, 1, 1) draws draw type 2's bytes";
        EXPECT_GT(std::fabs(plain[1].mPos[0] - plain[0].mPos[0]) + std::fabs(plain[2].mPos[1] - plain[0].mPos[1]), 0.5f);
        // Corners 0 and 1 differ along the quad's x, 0 and 2 along its y.
        auto edge = [](const std::vector<PackedPrimVertex>& v, int k) {
            return vector3{v[k].mPos[0] - v[0].mPos[0], v[k].mPos[1] - v[0].mPos[1], v[k].mPos[2] - v[0].mPos[2], 0.0f};
        };
        auto centre = [](const std::vector<PackedPrimVertex>& v, int a) {
            return (v[0].mPos[a] + v[1].mPos[a] + v[2].mPos[a] + v[3].mPos[a]) * 0.25f;
        };
        a->mAxisScale[0] = a->mAxisScale[1] = {2.0f, 1.0f, 1.0f, 0.0f};
        corners(second ? 33 : 11, scaled);
        ASSERT_EQ(scaled.size(), 4u);
        for (int k : {1, 2}) {
            const vector3 e0 = edge(plain, k), e1 = edge(scaled, k);
            const float f = k == 1 ? 2.0f : 1.0f;
            EXPECT_NEAR(e1.x, e0.x * f, 1e-5f) << k;
            EXPECT_NEAR(e1.y, e0.y * f, 1e-5f) << k;
            EXPECT_NEAR(e1.z, e0.z * f, 1e-5f) << k;
        }
        // Rotated first: the doubling acts along the world's x about the centre.
        g->mStateFlags |= 0x2000;
        corners(second ? 33 : 11, scaled);
        ASSERT_EQ(scaled.size(), 4u);
        for (int n = 0; n < 4; ++n)
            for (int ax = 0; ax < 3; ++ax)
                EXPECT_NEAR(scaled[n].mPos[ax] - centre(scaled, ax),
                            (plain[n].mPos[ax] - centre(plain, ax)) * (ax == 0 ? 2.0f : 1.0f), 1e-5f)
                    << n << " " << ax;
        g->mStateFlags &= ~0x2000u;
        // A zero scale pair collapses the quad whatever the axis scale.
        a->mSize[0] = a->mSize[1] = 0.0f;
        corners(second ? 33 : 11, scaled);
        for (const PackedPrimVertex& v : scaled)
            for (int ax = 0; ax < 3; ++ax) EXPECT_EQ(v.mPos[ax], scaled[0].mPos[ax]);
    }
}

TEST_F(ParticleSpriteDraw, BillboardParametersFromTheBlock) {
    SpriteDrawRig rig(1);
    ASSERT_NE(rig.g, nullptr);
    const auto* set = static_cast<const rEffectList::cResourceSet*>(rig.g->mpResourceSet);
    ASSERT_NE(set, nullptr);
    std::vector<uint8_t> block(0x200, 0);
    const auto put = [&](uint32_t at, uint32_t v) { std::memcpy(&block[at], &v, 4); };
    put(0x60, 0x11111111u);
    put(0x64, 0x22222222u);
    const float values[4] = {1.5f, -2.0f, 1e3f, 1e-3f};
    std::memcpy(&block[0x1E0], values, sizeof values);
    put(0x1A0, 0x4A5B3C00u | 0x8000u);   // 20-23: 0xB, 12-15: 0xB, 24-27: 0xA, 30: 1
    put(0x1B8, 0x33333333u);
    const uint8_t* saved = rig.g->mpParticleBlock;
    const uint32_t savedBytes = rig.g->mBlockBytes[1];
    rig.g->mpParticleBlock = block.data();
    rig.g->mBlockBytes[1] = uint32_t(block.size());
    BillboardDrawParams out;
    out.mPacked = 0xFFFFFFFFu;
    EXPECT_EQ(rig.g->fillParticleDrawParams(&out), &out);
    EXPECT_EQ(out.mInvWidth, set->getInvWidth());
    EXPECT_EQ(out.mInvHeight, set->getInvHeight());
    EXPECT_EQ(out.mWordA, 0x11111111u);
    EXPECT_EQ(out.mWordB, 0x22222222u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out.mValues[i], values[i]);
    EXPECT_EQ(out.mPacked, 0xFFFEF000u | 0x1u << 16 | 0xA << 8 | 0xB << 4 | 0x5u);
    EXPECT_EQ(out.mWordC, 0x33333333u);
    out.mPacked = 0;
    put(0x1A0, 0);
    rig.g->fillParticleDrawParams(&out);
    EXPECT_EQ(out.mPacked, 0u);
    rig.g->mpParticleBlock = saved;
    rig.g->mBlockBytes[1] = savedBytes;
}

TEST_F(ParticleSpriteDraw, SixteenDrawThreadsRecordWhatOneDoes) {
    SpriteDrawRig rig(40);
    ASSERT_EQ(rig.particles.size(), 40u);
    const size_t cases = sizeof kSpriteDrawGolden / sizeof kSpriteDrawGolden[0];
    for (size_t i = 0; i < rig.particles.size(); ++i) {
        SpriteDrawGolden look = kSpriteDrawGolden[i % cases];
        look.t = 1.0f, look.w = 256;
        rig.set(rig.particles[i], look);
    }
    constexpr uint32_t kThreads = sPrimitive::kRecorderCount;
    std::unique_ptr<cDraw[]> contexts(new cDraw[kThreads]);
    primitives->beginFrame();
    // A frame of sixteen job threads: the command pool shared among all recorders.
    primitives->mpCommandPool->distribute(primitives->mpRecorders, kThreads);
    for (uint32_t i = 0; i < kThreads; ++i) {
        contexts[i].reset();
        contexts[i].mThreadNo = i;
        ASSERT_EQ(primitives->pushTag(&contexts[i], nullptr, false, 0), 0u);
    }
    auto record = [&](uint32_t i) {
        const cPrim* r = primitives->getRecorder(i);
        std::vector<uint8_t> bytes;
        const PrimTag& tag = r->mpTagList->top();
        for (uint32_t k = 0; k < tag.mCount; ++k) {
            const PrimCommand& c = tag.mpCommands[k];
            // Each recorder numbers its own texture handles.
            const uint32_t words[5] = {c.mMaterial & ~(0x3FFu << 16), c.mState, c.mSortKey, c.mVertexCount, c.mIndexCount};
            bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(words), reinterpret_cast<const uint8_t*>(words + 5));
            const auto* v = reinterpret_cast<const uint8_t*>(c.mpVertices);
            bytes.insert(bytes.end(), v, v + 32 * c.mVertexCount);
        }
        return bytes;
    };
    rig.g->draw(&contexts[0], nullptr);
    const std::vector<uint8_t> alone = record(0);
    ASSERT_GT(alone.size(), 20u * 128u);
    primitives->getRecorder(0)->popTag();
    ASSERT_EQ(primitives->pushTag(&contexts[0], nullptr, false, 0), 0u);
    std::vector<std::thread> threads;
    setMultiThreadFlag(true);   // as while the job threads run: the systems lock what they share
    for (uint32_t i = 0; i < kThreads; ++i) threads.emplace_back([&, i] { rig.g->draw(&contexts[i], nullptr); });
    for (std::thread& t : threads) t.join();
    setMultiThreadFlag(false);
    for (uint32_t i = 0; i < kThreads; ++i) {
        EXPECT_EQ(record(i), alone) << "thread " << i;
        primitives->getRecorder(i)->popTag();
    }
}

// ---- billboard cells ----

#include "tests/engine/effect/particle_cells_golden.inc"

struct BillboardCells : ParticleSpriteDraw {
    std::unique_ptr<Played> played;
    cParticleGenerator* g = nullptr;
    ParticleHeader* p = nullptr;
    void onEnter() override {
        ParticleSpriteDraw::onEnter();
        played = std::make_unique<Played>(
            writeList(orientedEntry({1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f})), 2,
            std::function<void(TraceEffect&)>{}, withoutPattern);
        g = played->gen();
        if (!g) return;
        played->frame();
        p = g->mpActiveHead;
        if (p) p->mFlags = (p->mFlags & ~0xFF0000u) | 0x5Au << 16;
    }
    void TearDown() override {
        played.reset();
        ParticleSpriteDraw::TearDown();
    }
    std::vector<PrimCommand> cut(const ParticleVertex quad[4], int32_t key, uint32_t subdivisions, bool normals) {
        std::vector<PrimCommand> out;
        frame([&](cDraw& d) {
            primitives->beginFrame();
            EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
            ParticleDrawFrame f;
            f.mpDraw = &d;
            f.mpRecorder = primitives->getRecorder(0);
            g->submitSubdividedQuad(f, p, quad, 0x12345678u, key, subdivisions, normals);
            out = drawnCommands(*primitives);
            primitives->getRecorder(0)->popTag();
        });
        return out;
    }
};

void cellQuad(ParticleVertex quad[4], const float (&corners)[4][3], const float (&uv)[4]) {
    for (int k = 0; k < 4; ++k) {
        std::memset(&quad[k], 0, sizeof quad[k]);
        std::memcpy(quad[k].mPos, corners[k], sizeof quad[k].mPos);
        quad[k].mColor = 0x80FFC040u;
        quad[k].mU = (k & 1) ? uv[1] : uv[0];
        quad[k].mV = (k & 2) ? uv[3] : uv[2];
    }
}

TEST_F(BillboardCells, CellsAgainstTheScriptEndingOnTheCorners) {
    ASSERT_NE(p, nullptr);
    for (const CellGolden& c : kCellGolden) {
        SCOPED_TRACE(testing::Message() << "subdivisions " << c.subdivisions << " first " << c.first);
        ParticleVertex quad[4];
        cellQuad(quad, c.corners, c.uv);
        const std::vector<PrimCommand> cmds = cut(quad, 300, c.subdivisions, false);
        ASSERT_EQ(cmds.size(), c.count);
        for (uint32_t i = 0; i < c.count; ++i) {
            const PrimCommand& k = cmds[i];
            EXPECT_EQ(k.mMaterial & 0x1F, 3u);
            EXPECT_EQ(k.mVertexCount, 4u);
            EXPECT_EQ(k.mIndexCount, 6u);
            EXPECT_EQ((k.mSortKey >> 12) & 0x7FFF, 300u);
            const auto* v = reinterpret_cast<const PackedPrimVertex*>(k.mpVertices);
            for (uint32_t n = 0; n < 4; ++n) {
                const float* e = &kCellGoldenValues[size_t(c.first + i) * 20 + n * 5];
                for (int a = 0; a < 3; ++a) EXPECT_EQ(v[n].mPos[a], e[a]) << "cell " << i << " vertex " << n;
                EXPECT_EQ(int16_t(v[n].mU), int16_t(effectTruncate(e[3] * 4096.0f))) << "cell " << i;
                EXPECT_EQ(int16_t(v[n].mV), int16_t(effectTruncate(e[4] * 4096.0f))) << "cell " << i;
                EXPECT_EQ(v[n].mColor, 0x80FFC040u);
                EXPECT_EQ(v[n].mParam16, 0x5678u);
                EXPECT_EQ(v[n].mParam8, 0x5Au);
                // Without the normal flag the normal bytes stay zero.
                EXPECT_EQ(v[n].mNormal[0] | v[n].mNormal[1] | v[n].mNormal[2] | v[n].mFlag, 0u);
            }
        }
        // The last cell's far corner is corner 3 itself.
        const auto* last = reinterpret_cast<const PackedPrimVertex*>(cmds.back().mpVertices);
        for (int a = 0; a < 3; ++a) EXPECT_EQ(last[3].mPos[a], c.corners[3][a]);
    }
}

TEST_F(BillboardCells, PackedBytesKeysAndHiddenQuads) {
    ASSERT_NE(p, nullptr);
    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const float uv[4] = {-0.5f, 1.0f, 0.0f, 1.0f};
    ParticleVertex quad[4];
    struct Case {
        uint16_t value;
        uint8_t flip;
        uint16_t packed;
        uint8_t packedFlip;
    } cases[] = {{0, 0xFF, 0x8000, 127}, {0xFFFF, 0, 0x7FFF, 128}, {0x8000, 1, 0, 129}};
    for (const Case& c : cases) {
        cellQuad(quad, corners, uv);
        quad[0].mAlpha = c.value;
        quad[0].mFlip = c.flip;
        const float normal[4] = {-1.0f, 1.0f, 0.0f, 0.0f}, tangent[4] = {0.0f, 1.0f, -1.0f, 0.0f};
        std::memcpy(quad[0].mNormal, normal, sizeof normal);
        std::memcpy(quad[0].mTangent, tangent, sizeof tangent);
        const std::vector<PrimCommand> cmds = cut(quad, 40000, 0, true);
        ASSERT_EQ(cmds.size(), 1u);
        EXPECT_EQ((cmds[0].mSortKey >> 12) & 0x7FFF, 0x7FFEu);   // held below the per-cell request
        const auto* v = reinterpret_cast<const PackedPrimVertex*>(cmds[0].mpVertices);
        for (int n = 0; n < 4; ++n) {
            // One cell is the input quad itself.
            for (int a = 0; a < 3; ++a) EXPECT_EQ(v[n].mPos[a], corners[n][a]);
            EXPECT_EQ(int16_t(v[n].mU), (n & 1) ? 4096 : -2048);
            EXPECT_EQ(int16_t(v[n].mV), (n & 2) ? 4096 : 0);
            EXPECT_EQ(v[n].mAlpha, c.packed);
            EXPECT_EQ(v[n].mNormal[0], 0u);
            EXPECT_EQ(v[n].mNormal[1], 255u);
            EXPECT_EQ(v[n].mNormal[2], 128u);
            EXPECT_EQ(v[n].mTangent[0], 128u);
            EXPECT_EQ(v[n].mTangent[1], 255u);
            EXPECT_EQ(v[n].mTangent[2], 0u);
            EXPECT_EQ(v[n].mFlag, c.packedFlip);
        }
    }
    // Corner 0 without alpha hides every cell; a negative key drops them all.
    cellQuad(quad, corners, uv);
    quad[0].mColor &= 0x00FFFFFFu;
    EXPECT_TRUE(cut(quad, 300, 3, false).empty());
    cellQuad(quad, corners, uv);
    EXPECT_TRUE(cut(quad, -1, 3, false).empty());
    EXPECT_EQ(cut(quad, 300, 3, false).size(), 16u);
}


#include "tests/engine/effect/particle_billboard_uv_golden.inc"

// One billboard's four vertices: texture coordinates from its cell, its
// scroll record or the whole texture, swapped by the flip bits and never
// turned (the script); colour and alpha at w on every corner; with the
// normal flag, corner 0 alone takes the plane's axis through the matrix,
// the top edge's direction signed by the U sign and the flip parity.
TEST_F(BillboardCells, QuadVerticesOfOneParticle) {
    ASSERT_NE(g, nullptr);
    struct alignas(16) Record {
        OrientedParticle o;
        UvScroll s;
    };
    static_assert(sizeof(Record) == sizeof(OrientedParticle) + sizeof(UvScroll));
    const auto setUp = [](Record& r, uint32_t current, uint32_t flags) {
        r = Record{};
        r.o.mFlags = current ? ParticleHeader::FLAG_NEWEST : ParticleHeader::FLAG_OLDER;
        r.o.mPattern = (flags >> 8 & 1) << 26 | (flags >> 9 & 1) << 27 | (flags >> 12 & 1) << 28;
        for (uint32_t k = 0; k < 2; ++k) r.o.mExtentA[k] = 2.0f, r.o.mExtentB[k] = 1.0f;
    };
    matrix44 m = kIdentityMatrix;
    m.m[3][0] = 5.0f;
    g->mDrawFlags &= ~0x80u;
    for (const BillboardUvGolden& c : kBillboardUvGolden) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << std::hex << c.flags);
        Record r;
        setUp(r, c.current, c.flags);
        uint8_t cellBytes[8];
        for (int i = 0; i < 4; ++i) cellBytes[2 * i] = uint8_t(c.cell[i]), cellBytes[2 * i + 1] = uint8_t(c.cell[i] >> 8);
        PatternCells cells;
        if (c.kind == 1) {
            cells.mpFirst = cellBytes, cells.mCount = 1;
            r.o.mFlags |= ParticleHeader::FLAG_PATTERN;
        }
        if (c.kind == 2) {
            std::memcpy(r.s.mUv, c.uv, sizeof c.uv);
            r.o.mUvOffset = uint16_t(sizeof(OrientedParticle));   // the scroll right behind
        }
        BillboardDrawParams params = {};
        params.mInvWidth = c.iw, params.mInvHeight = c.ih;
        ParticleVertex quad[4];
        EXPECT_EQ(g->writeBillboardVertices(&r.o, quad, m, params, c.t, 128, c.kind == 1 ? &cells : nullptr), c.flags);
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(quad[k].mU, c.out[k][0]) << k;
            EXPECT_FLOAT_EQ(quad[k].mV, c.out[k][1]) << k;
        }
    }
    // A cell on a track not marked active is not used: the whole texture.
    {
        Record r;
        setUp(r, 0, 0);
        const uint8_t cellBytes[8] = {16, 0, 8, 0, 32, 0, 24, 0};
        PatternCells cells;
        cells.mpFirst = cellBytes, cells.mCount = 1;
        BillboardDrawParams params = {};
        params.mInvWidth = params.mInvHeight = 1.0f / 64.0f;
        ParticleVertex quad[4];
        g->writeBillboardVertices(&r.o, quad, m, params, 0.5f, 128, &cells);
        EXPECT_EQ(quad[3].mU, 1.0f);
        EXPECT_EQ(quad[3].mV, 1.0f);
    }
    // Colour and alpha at w; normals only with bit 7, on corner 0 alone.
    const uint32_t plane = (g->mDrawConfig >> 20) & 0xF;
    struct Normals {
        uint32_t plane;
        float uSign;
        uint8_t parity;
        float normal[3];
    } const normals[] = {
        {2, 1.0f, 1, {-1.0f, 0.0f, 0.0f}},   // +y through a quarter turn about z, scale 3
        {4, -1.0f, 0, {0.0f, 0.0f, 1.0f}},
        {9, 1.0f, 1, {0.0f, 0.0f, 0.0f}},    // no axis: left as it is
    };
    matrix44 turned = kIdentityMatrix;
    turned.m[0][0] = 0, turned.m[0][1] = 3, turned.m[1][0] = -3, turned.m[1][1] = 0, turned.m[2][2] = 3;
    for (const Normals& n : normals) {
        SCOPED_TRACE(n.plane);
        g->mDrawConfig = (g->mDrawConfig & ~0xF00000u) | n.plane << 20;
        Record r;
        setUp(r, 1, 0);
        r.o.mColor[0] = 0xFF0000FFu, r.o.mColor[1] = 0x0000FF00u;
        r.o.mAlpha[0] = 256, r.o.mAlpha[1] = 0;
        r.o.mUSign = n.uSign;
        r.o.mFlipV = n.parity;
        BillboardDrawParams params = {};
        for (float& v : params.mValues) v = 1.0f;   // the corner scales
        ParticleVertex quad[4];
        g->mDrawFlags |= 0x80u;
        g->writeBillboardVertices(&r.o, quad, turned, params, 0.5f, 128, nullptr);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(quad[k].mColor, 0x7F007F7Fu) << k;
            EXPECT_EQ(quad[k].mAlpha, 128u) << k;
        }
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(quad[0].mNormal[i], n.normal[i], 1e-6f) << i;
        float edge[3], len = 0.0f;
        for (int i = 0; i < 3; ++i) edge[i] = quad[1].mPos[i] - quad[0].mPos[i], len += edge[i] * edge[i];
        // A plane of no axis gives a quad of no size: its edge is left as it is.
        len = std::sqrt(len);
        EXPECT_EQ(len == 0.0f, n.plane > 6);
        if (len == 0.0f) len = 1.0f;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(quad[0].mTangent[i], edge[i] / len * n.uSign, 1e-6f) << i;
        EXPECT_EQ(quad[0].mNormal[3], 0.0f);
        EXPECT_EQ(quad[0].mTangent[3], 0.0f);
        EXPECT_EQ(quad[0].mFlip, n.parity);
        for (int k = 1; k < 4; ++k) {
            EXPECT_EQ(quad[k].mNormal[0] * quad[k].mNormal[0] + quad[k].mNormal[1] * quad[k].mNormal[1] +
                          quad[k].mNormal[2] * quad[k].mNormal[2] + quad[k].mTangent[0] * quad[k].mTangent[0],
                      0.0f)
                << k;
            EXPECT_EQ(quad[k].mFlip, 0u) << k;
        }
        // Without the flag no corner gets a normal.
        g->mDrawFlags &= ~0x80u;
        g->writeBillboardVertices(&r.o, quad, turned, params, 0.5f, 128, nullptr);
        EXPECT_EQ(quad[0].mNormal[0] * quad[0].mNormal[0] + quad[0].mNormal[1] * quad[0].mNormal[1], 0.0f);
        EXPECT_EQ(quad[0].mFlip, 0u);
    }
    g->mDrawConfig = (g->mDrawConfig & ~0xF00000u) | plane << 20;
}

// An oriented particle drawn through draw type 2: no camera lock, the quad
// in the local x-y plane about its position; cut near the camera.
TEST_F(BillboardCells, DrawnQuadsAndTheNearCut) {
    ASSERT_NE(p, nullptr);
    g->mDrawConfig = (g->mDrawConfig & ~0xF00u) | 0x600u;   // never thinned
    g->mParticleFlags = 0x2;                                // the block's fixed key
    g->mInterpRate = 1.0f;
    g->mInterpWeight = 256;
    g->mMatrix = kIdentityMatrix;
    EXPECT_EQ(g->mDrawType, 2u);
    auto* o = static_cast<OrientedParticle*>(p);
    auto place = [&](const vector4& at) {
        for (uint32_t k = 0; k < 2; ++k) {
            p->mPos[k] = at;
            p->mSize[k] = 1.0f;
            o->mAngles[k] = o->mDirection[k] = {0.0f, 0.0f, 0.0f, 0.0f};
            o->mExtentA[k] = 2.0f;
            o->mExtentB[k] = 1.0f;
            o->mColor[k] = 0xFF204080u;
        }
    };
    struct Case {
        uint8_t cuts;
        uint32_t distance;
        float away;
        size_t commands;
    } cases[] = {
        {0, 0, 50.0f, 1}, {2, 100, 99.9f, 9}, {2, 100, 100.0f, 1}, {2, 0, 5000.0f, 9}, {1, 30, 10.0f, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.cuts) << " " << c.distance << " " << c.away);
        // The draw word lives in the block: written into the loaded copy.
        auto* block = const_cast<uint8_t*>(g->mpParticleBlock);
        const uint32_t word = uint32_t(c.cuts) << 24;
        std::memcpy(block + 416, &word, 4);
        std::memcpy(block + 440, &c.distance, 4);
        const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};   // the corner scales
        std::memcpy(block + 0x1E0, ones, sizeof ones);
        std::vector<PrimCommand> cmds;
        vector4 at = {};
        frame([&](cDraw& d) {
            const float* inv = d.getInvViewMatrix();
            ASSERT_NE(inv, nullptr);
            at = {inv[12] + c.away, inv[13], inv[14], 0.0f};
            place(at);
            primitives->beginFrame();
            EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
            g->draw(&d, nullptr);
            cmds = drawnCommands(*primitives);
            primitives->getRecorder(0)->popTag();
        });
        ASSERT_EQ(cmds.size(), c.commands);
        // The first command's first corner is the quad's top left: (-2, 1)
        // about the particle, u and v from 0.
        const auto* v = reinterpret_cast<const PackedPrimVertex*>(cmds[0].mpVertices);
        EXPECT_FLOAT_EQ(v[0].mPos[0], at.x - 2.0f);
        EXPECT_FLOAT_EQ(v[0].mPos[1], at.y + 1.0f);
        EXPECT_FLOAT_EQ(v[0].mPos[2], at.z);
        EXPECT_EQ(v[0].mU, 0u);
        EXPECT_EQ(v[0].mV, 0u);
        EXPECT_EQ(v[0].mColor, 0xFF204080u);
        EXPECT_EQ(cmds[0].mMaterial & 0x1F, 3u);
        // The last corner of the last command is the bottom right (2, -1), u and v 1.
        const auto* w = reinterpret_cast<const PackedPrimVertex*>(cmds.back().mpVertices);
        EXPECT_FLOAT_EQ(w[3].mPos[0], at.x + 2.0f);
        EXPECT_FLOAT_EQ(w[3].mPos[1], at.y - 1.0f);
        EXPECT_EQ(w[3].mU, 4096u);
        EXPECT_EQ(w[3].mV, 4096u);
    }
    // A hidden quad records nothing in either path.
    for (uint32_t k = 0; k < 2; ++k) o->mColor[k] = 0x00FFFFFFu;
    std::vector<PrimCommand> none;
    frame([&](cDraw& d) {
        primitives->beginFrame();
        EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
        g->draw(&d, nullptr);
        none = drawnCommands(*primitives);
        primitives->getRecorder(0)->popTag();
    });
    EXPECT_TRUE(none.empty());
}

// A lock of 3 keeps world Y upright under a camera turned and tipped down:
// the quad's left edge is world Y itself and its top edge level and square
// to the camera's z axis (a lock keeping the camera's own Y would tip both).
TEST_F(BillboardCells, LockedQuadsKeepWorldYUpright) {
    ASSERT_NE(p, nullptr);
    g->mDrawConfig = (g->mDrawConfig & ~0xF00u) | 0x600u;
    g->mParticleFlags = 0x2;
    g->mInterpRate = 1.0f;
    g->mInterpWeight = 256;
    g->mMatrix = kIdentityMatrix;
    matrix44 cam = kIdentityMatrix;
    cam.setEuler({0.5f, 0.7f, 0.0f, 0.0f}, 0);
    auto* o = static_cast<OrientedParticle*>(p);
    for (uint32_t k = 0; k < 2; ++k) {
        // 40 units in front of the camera.
        p->mPos[k] = {-40.0f * cam.m[2][0], -40.0f * cam.m[2][1], -40.0f * cam.m[2][2], 0.0f};
        p->mSize[k] = 1.0f;
        o->mAngles[k] = o->mDirection[k] = {0.0f, 0.0f, 0.0f, 0.0f};
        o->mExtentA[k] = 2.0f;
        o->mExtentB[k] = 1.0f;
        o->mColor[k] = 0xFF204080u;
    }
    auto* block = const_cast<uint8_t*>(g->mpParticleBlock);
    const uint32_t word = 3u << 20, far = 0;
    std::memcpy(block + 416, &word, 4);
    std::memcpy(block + 440, &far, 4);
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::memcpy(block + 0x1E0, ones, sizeof ones);
    matrix44 view = kIdentityMatrix, proj;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) view.m[i][j] = cam.m[j][i];
    proj.setPerspectiveFovRH(1.0f, 100000.0f, 1.0f, 16.0f / 9.0f);
    std::vector<PrimCommand> cmds;
    frame([&](cDraw& d) {
        d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 1280, 720}, 1.0f);
        primitives->beginFrame();
        EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
        g->draw(&d, nullptr);
        cmds = drawnCommands(*primitives);
        primitives->getRecorder(0)->popTag();
    });
    ASSERT_EQ(cmds.size(), 1u);
    const auto* v = reinterpret_cast<const PackedPrimVertex*>(cmds[0].mpVertices);
    // Corners: 0 top left, 1 top right, 2 bottom left.
    const float up[3] = {v[0].mPos[0] - v[2].mPos[0], v[0].mPos[1] - v[2].mPos[1], v[0].mPos[2] - v[2].mPos[2]};
    const float across[3] = {v[1].mPos[0] - v[0].mPos[0], v[1].mPos[1] - v[0].mPos[1], v[1].mPos[2] - v[0].mPos[2]};
    EXPECT_NEAR(up[0], 0.0f, 1e-4f);
    EXPECT_NEAR(up[1], 2.0f, 1e-4f);
    EXPECT_NEAR(up[2], 0.0f, 1e-4f);
    EXPECT_NEAR(across[1], 0.0f, 1e-4f);
    EXPECT_NEAR(std::sqrt(across[0] * across[0] + across[2] * across[2]), 4.0f, 1e-4f);
    EXPECT_NEAR(across[0] * cam.m[2][0] + across[2] * cam.m[2][2], 0.0f, 1e-4f);
}

// ---- move type 5 ----

#include "tests/engine/effect/particle_model_golden.inc"

// A model held in memory: primitive i has id ids[i] (no vertices: the
// move never draws).
rModel* primitiveModel(const std::vector<uint32_t>& ids) {
    auto* m = new rModel;
    m->mpPrimitives = new ModelPrimitive[ids.size()]{};
    m->mPrimitiveNum = uint32_t(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) m->mpPrimitives[i].mWord[1] = ids[i] & 0xFFF;
    return m;
}

namespace {

// Every set of the list holds the model (none when empty), as the resolver
// would leave it with the model found.
std::function<void(rEffectList&)> withModel(const std::vector<uint32_t>& ids) {
    return [ids](rEffectList& l) {
        for (uint32_t i = 0; i < l.getResourceSetCount(); ++i)
            if (rEffectList::cResourceSet* set = l.getResourceSet(i)) {
                if (set->mpAnim) set->mpAnim->release();
                set->mpAnim = ids.empty() ? nullptr : primitiveModel(ids);
                set->mMissing &= ~uint32_t(rEffectList::cResourceSet::EMPTY_MODEL);
            }
    };
}

std::vector<uint32_t> idsUpTo(uint32_t n, bool reversed) {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < n; ++i) ids.push_back(reversed ? n - 1 - i : i);
    return ids;
}

Entry modelEntry(Pair16 start, float step, uint8_t animation,
                 const std::function<void(EflWriter&, const Blocks&)>& more = {}) {
    Entry s;
    s.moveType = 5;
    s.emitterKind = 0;
    s.edit = [=](EflWriter& w, const Blocks& k) {
        w.setParticleCount(k.common, 4);
        w.setAlpha(k.particle, {255.0f, 0.0f});
        w.setSize(k.particle, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
        const PairF one = {1.0f, 0.0f}, none = {0.0f, 0.0f};
        w.setAxisScale(k.particle, {one, {2.0f, 0.0f}, one}, {none, {0.25f, 0.0f}, none});
        w.setPrimitiveFrames(k.particle, start, step, animation, 7.5f);
        if (more) more(w, k);
    };
    return s;
}

} // namespace

// The frame steps of every option against the script, on a model whose
// primitive i has the id count - 1 - i: each case starts from its frame
// with the pause taken away and bit 3 set, as a birth leaves them.
TEST(ModelPrimitiveParticles, FramesStepAsTheScript) {
    for (const PrimitiveFrameGolden& c : kPrimitiveFrameGolden) {
        SCOPED_TRACE(c.name);
        Played p(writeList(modelEntry({0, 0}, 0.0f, uint8_t(c.options))), 2, {}, withModel(idsUpTo(c.count, true)));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        auto* m = static_cast<ModelPrimitiveParticle*>(g->mpActiveHead);
        ASSERT_NE(m, nullptr);
        m->mFrame = c.start;
        m->mFrameStep = c.step;
        m->mPrimitive = uint16_t(g->findModelPrimitive(uint32_t(int32_t(c.start))));
        m->mFlags2 = (m->mFlags2 & ~0x3000007u) | 0x8;
        bool alive = true;
        for (uint32_t k = 0; k < c.steps; ++k) {
            if (alive) alive = g->updatePrimitiveFrame(m);
            EXPECT_EQ(alive, c.after[k].alive != 0) << k;
            EXPECT_FLOAT_EQ(m->mFrame, c.after[k].frame) << k;
            EXPECT_EQ(m->mPrimitive, c.after[k].primitive) << k;
            EXPECT_EQ((m->mFlags2 >> 3) & 1, c.after[k].bit3) << k;
        }
    }
}

// Births: the start frame names the primitive by its id (0 without one);
// the first update pauses; a frame curve is held at the largest frame; and
// past 256 primitives the index keeps all its bits.
TEST(ModelPrimitiveParticles, StartFramesPauseCurvesAndWideModels) {
    struct Case {
        const char* name;
        std::vector<uint32_t> ids;
        Pair16 start;
        uint32_t primitive;
    } const cases[] = {
        {"id 5 at index 2", {0, 7, 5, 5}, {5, 0}, 2},
        {"no id 5", {0, 1, 2, 3}, {5, 0}, 0},
        {"index 290 of 300", idsUpTo(300, false), {290, 0}, 290},
        {"index 511 of 512", idsUpTo(512, false), {511, 0}, 511},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Played p(writeList(modelEntry(c.start, 1.0f, 1 | 2)), 2, {}, withModel(c.ids));
        ASSERT_NE(p.gen(), nullptr);
        p.frame();
        const auto* m = static_cast<const ModelPrimitiveParticle*>(p.gen()->mpActiveHead);
        ASSERT_NE(m, nullptr);
        // Born and moved in one frame: the pause was that move.
        EXPECT_FLOAT_EQ(m->mFrame, float(c.start.base));
        EXPECT_EQ(m->mPrimitive, c.primitive);
        EXPECT_EQ(m->mFlags2 & 0xC, 0x8u);
        EXPECT_FLOAT_EQ(m->mAxisScale[m->newest()].y, 2.25f);
        p.frame();
        EXPECT_FLOAT_EQ(m->mFrame, float(c.start.base) + 1.0f >= float(c.ids.size())
                                       ? float(c.start.base) + 1.0f - float(c.ids.size())
                                       : float(c.start.base) + 1.0f);
    }
    // A birth-only frame curve giving 12 with a largest frame of 7.5.
    Played q(writeList(modelEntry({0, 0}, 0.0f, 0, [](EflWriter& w, const Blocks& k) {
                 w.attachCurve(k.particle, 68, content::EffectCurveWriter(0).setBirthOnly().floatKey(0, 12.0f, 0).build());
             })),
             2, {}, withModel(idsUpTo(10, false)));
    ASSERT_NE(q.gen(), nullptr);
    q.frame();
    const auto* m = static_cast<const ModelPrimitiveParticle*>(q.gen()->mpActiveHead);
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->mFrame, 7.5f);
    EXPECT_EQ(m->mPrimitive, 7u);
}

// The primitives come from the model in the entry's set: an entry holding
// an animation there, or nothing, does not bind.
TEST(ModelPrimitiveParticles, AnEntryWithoutAModelDoesNotBind) {
    Played with(writeList(modelEntry({0, 0}, 0.0f, 0)), 2, {}, withModel({0, 1}));
    EXPECT_NE(with.gen(), nullptr);
    Played none(writeList(modelEntry({0, 0}, 0.0f, 0)), 2, {}, withModel({}));
    EXPECT_EQ(none.gen(), nullptr);
    Played anim(writeList(modelEntry({0, 0}, 0.0f, 0)), 2, {}, [](rEffectList& l) { giveAnim(l, {2}); });
    EXPECT_EQ(anim.gen(), nullptr);
}

// A model-primitive entry for the mutations: a per-frame frame curve past
// the model's primitives, an axis scale curve, spin, a UV scroll block with
// three layers, the camera lock and offset.
EflWriter modelMutationBase() {
    EflWriter w(1, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    const uint32_t c = w.addCommonBlock(), p = w.addModelPrimitiveBlock(), ch = w.addChannelBlock(),
                   em = w.addEmitterBlock();
    w.setParticleCount(c, 16);
    w.setSeeds(c, 2, {3, 9});
    w.setEmission(c, {2, 1}, {0, 0}, {3, 1}, {1, 1});
    w.setVolume(c, 4, {{1, 0.5f}, {1, 0.5f}, {1, 0.5f}}, 1);
    w.setEnvelope(ch, {2, 1}, {3, 1}, {2, 1});
    w.setFlight(em, {{0.1f, 0.2f}, {0, 0.3f}, {0, 0}}, {0.2f, 0.1f}, {0.01f, 0}, {0.95f, 0});
    w.attachCurve(p, 56, content::EffectCurveWriter(0).floatKey(0, 50, 10).floatKey(10, 100, 0).build());
    const uint32_t i = 0;
    const struct {
        uint32_t move;
    } es[1] = {{5}};
        if (es[i].move == 5) {
            // A per-frame frame curve past the model's primitives, an axis
            // scale curve, spin, a UV scroll block and three layers.
            w.setSize(p, {1, 0.5f}, {-0.05f, 0.01f}, 0.98f);
            w.setPrimitiveFrames(p, {1, 6}, 0.75f, 1 | 2 | 4, 9.0f);
            w.attachCurve(p, 68, content::EffectCurveWriter(0).floatKey(0, 1, 2).floatKey(9, 12, 0).build());
            w.setAxisScale(p, {{1, 0.5f}, {2, 0.5f}, {1, 0}}, {{0.01f, 0}, {-0.02f, 0.01f}, {0, 0}});
            w.setModelRotation(p, {{0.1f, 0.2f}, {0.3f, 0.1f}, {0, 1}}, {{0.05f, 0.1f}, {0, 0}, {0.2f, 0}}, true, true,
                               0.9f);
            const uint32_t axis = w.addBlock(content::EffectCurveWriter(0)
                                                 .vector3Key(0, {0.5f, 1.0f, 1.5f}, {0.1f, 0.0f, 0.0f})
                                                 .vector3Key(10, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f})
                                                 .build());
            w.setU32(p + 292, axis - p);
            const uint32_t uv = w.addBlock(48), layers = w.addBlock(3 * 32);
            w.setUvScroll(uv, {0.1f, 0.1f}, {0, 0.2f}, {0.05f, 0}, {0, 0.01f});
            for (uint32_t k = 0; k < 3; ++k) w.setUvScroll(layers + 32 * k, {0.5f, 0}, {0.25f, 0}, {0.3f, 0.1f}, {-0.6f, 0});
            w.setModelUvLayers(p, uv - p, layers - p, 3);
            w.setModelDraw(p, 2.0f, 3, true, true, -4.0f);
        }
    w.addCollisionBlock(em);
    w.setEntry(0, c, 0, p, 5, ch, 1u << 4, em, 1);
    return w;
}

TEST(ParticleBadInput, MutatedModelListsPlayOrFailCleanly) {
    const std::vector<uint8_t> base = modelMutationBase().build();
    const auto withModel4 = [](rEffectList& l) {
        for (uint32_t k = 0; k < l.getResourceSetCount(); ++k)
            if (rEffectList::cResourceSet* set = l.getResourceSet(k)) {
                if (set->mpAnim) set->mpAnim->release();
                set->mpAnim = primitiveModel({5, 1, 2, 3});
                set->mMissing &= ~uint32_t(rEffectList::cResourceSet::EMPTY_MODEL);
            }
    };
    {
        Played p(modelMutationBase(), 2, {}, withModel4);
        ASSERT_NE(p.gen(), nullptr) << std::hex << p.e->mMode;
        for (int f = 0; f < 20; ++f) p.frame();
        EXPECT_GT(liveCount(p.gen()), 0u);
    }
    efxtest::EffectRig rig;
    efxtest::clearTypeRecords();
    uint32_t seed = 6805, played = 0;
    for (uint32_t m = 0; m < 600; ++m) {
        std::vector<uint8_t> bytes = base;
        efxtest::mutateListData(bytes, seed, m, 1 + m % 4);
        rEffectList* list = efxtest::loadBytes<rEffectList>(bytes);
        if (!list) continue;
        withModel4(*list);
        {
            std::unique_ptr<uEffect> e(new uEffect);
            e->setBeFlag(cUnit::BE_ACTIVE);
            e->setEffectList(list);
            if (e->getGenerators()) ++played;
            for (int f = 0; f < 40 && e->getBeFlag() != cUnit::BE_KILL; ++f) efxtest::frame(*e);
        }
        list->release();
    }
    EXPECT_GT(played, 100u);
}

// ---- draw types 5 and 28 ----

struct ModelParticleDraw : ParticleSpriteDraw {
    rModel model;
    void onEnter() override {
        ParticleSpriteDraw::onEnter();
        const std::vector<uint8_t> file = content::writeMod(content::coinAndStarModel(shobj::kQuadFormat));
        ASSERT_TRUE(model.loadImage(file.data(), uint32_t(file.size())));
        // Its materials, as the resource manager hands them over in a pack.
        const std::vector<uint8_t> mrl = content::plainBodyMaterial();
        auto* materials = new rMaterial;
        ASSERT_TRUE(materials->loadImage(mrl.data(), uint32_t(mrl.size())));
        ASSERT_TRUE(materials->onLoaded());
        model.mpMaterialResource = materials;
        ASSERT_TRUE(model.onLoaded());
        model.addRef();   // the sets hold references of their own
    }
    void TearDown() override {
        model.unload();
        ParticleSpriteDraw::TearDown();
    }
    std::function<void(rEffectList&)> withTheModel() {
        return [this](rEffectList& l) {
            rEffectList::cResourceSet* set = l.getResourceSet(0);
            if (!set) return;
            if (set->mpAnim) set->mpAnim->release();
            model.addRef();
            set->mpAnim = &model;
            set->mMissing &= ~uint32_t(rEffectList::cResourceSet::EMPTY_MODEL);
        };
    }
    // One draw of the generator under a camera whose world matrix turns a
    // quarter about Z (view = its inverse); the blocks the last model draw
    // left: the world columns, the material colour, the effect's alpha and
    // texture transform 0; and the number of primitives drawn.
    struct Seen {
        float world[12] = {}, colour[4] = {}, alpha = -1.0f, uv[4] = {};
        float slots[3][4] = {};   // texture transforms 0-2
        bool uvWritten = false, worldWritten = false;
        uint32_t draws = 0;
    };
    // learnFirst false: the programs are known from an earlier draw (the
    // shader system's stack of packages is not endless).
    Seen drawOnce(cParticleGenerator* g, bool turned, bool learnFirst = true) {
        Seen out;
        // The first draw learns the programs the model draws ask for.
        const Body body = [&](cDraw& d) {
            if (turned) {
                matrix44 view = kIdentityMatrix, proj;
                view.m[0][0] = 0, view.m[0][1] = -1, view.m[1][0] = 1, view.m[1][1] = 0;
                proj.setPerspectiveFovRH(1.0f, 100000.0f, 1.0f, 16.0f / 9.0f);
                d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 1280, 720}, 1.0f);
            }
            primitives->beginFrame();
            EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
            const uint32_t before = uint32_t(draws(d).size());
            for (uint32_t b : {319u, 504u, 540u, 532u, 533u, 534u}) d.entry(b).mpValue = nullptr;
            g->draw(&d, nullptr);
            out.draws = uint32_t(draws(d).size()) - before;
            if (const auto* w = static_cast<const float*>(d.entry(319).mpValue))
                std::memcpy(out.world, w, 48), out.worldWritten = true;
            if (const auto* c = static_cast<const float*>(d.entry(504).mpValue)) std::memcpy(out.colour, c, 16);
            if (const auto* a = static_cast<const float*>(d.entry(540).mpValue)) out.alpha = a[0];
            if (const auto* t = static_cast<const float*>(d.entry(532).mpValue)) std::memcpy(out.uv, t, 16), out.uvWritten = true;
            for (uint32_t k = 0; k < 3; ++k)
                if (const auto* t = static_cast<const float*>(d.entry(532 + k).mpValue)) std::memcpy(out.slots[k], t, 16);
            primitives->getRecorder(0)->popTag();
        };
        if (learnFirst) learn(body);
        out = Seen{};
        frame(body);
        return out;
    }
};

// The particle's matrix (rows in the world columns the model draw writes),
// its place with and without the camera offset, the lock's product order,
// its colour and its texture offsets, one particle a case.
TEST_F(ModelParticleDraw, MatricesOffsetsColoursAndOffsetsOfOneParticle) {
    struct Case {
        const char* name;
        uint8_t lock;
        bool cameraFirst, offsetOn;
        float offset;
        vector4 pos;
        float rows[3][3];
        float at[3];
    } const cases[] = {
        {"no lock", 0, false, false, 0.0f, {1, 2, -30, 0}, {{1, 0, 0}, {0, 2, 0}, {0, 0, 1}}, {1, 2, -30}},
        // Lock 3 keeps world Y: the camera's rows become (1, 0, 0), (0, 1, 0)
        // and (0, 0, -1), which commute with the scale.
        {"lock Y, particle first", 3, false, false, 0.0f, {1, 2, -30, 0}, {{1, 0, 0}, {0, 2, 0}, {0, 0, -1}}, {1, 2, -30}},
        {"lock Y, camera first", 3, true, false, 0.0f, {1, 2, -30, 0}, {{1, 0, 0}, {0, 2, 0}, {0, 0, -1}}, {1, 2, -30}},
        // Lock 4 keeps world Z: rows (0, -1, 0), (1, 0, 0), (0, 0, 1).
        {"lock Z, particle first", 4, false, false, 0.0f, {1, 2, -30, 0}, {{0, -1, 0}, {2, 0, 0}, {0, 0, 1}}, {1, 2, -30}},
        {"lock Z, camera first", 4, true, false, 0.0f, {1, 2, -30, 0}, {{0, -2, 0}, {1, 0, 0}, {0, 0, 1}}, {1, 2, -30}},
        {"offset 0", 0, false, true, 0.0f, {1, 2, -30, 0}, {{1, 0, 0}, {0, 2, 0}, {0, 0, 1}}, {1, 2, -30}},
        {"offset 4 away", 0, false, true, 4.0f, {0, 0, -30, 0}, {{1, 0, 0}, {0, 2, 0}, {0, 0, 1}}, {0, 0, -34}},
        {"offset -6 toward", 0, false, true, -6.0f, {0, 30, 0, 0}, {{1, 0, 0}, {0, 2, 0}, {0, 0, 1}}, {0, 24, 0}},
        {"at the eye", 0, false, true, 4.0f, {0, 0, 0, 0}, {{1, 0, 0}, {0, 2, 0}, {0, 0, 1}}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Played p(writeList(modelEntry({1, 0}, 0.0f, 0, [&](EflWriter& w, const Blocks& k) {
                     w.setModelDraw(k.particle, 1.5f, c.lock, c.cameraFirst, c.offsetOn, c.offset);
                 })),
                 2, {}, withTheModel());
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mDrawType, 5u);
        p.frame();
        auto* m = static_cast<ModelPrimitiveParticle*>(g->mpActiveHead);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->mpNext, nullptr);
        for (uint32_t k = 0; k < 2; ++k) {
            m->mPos[k] = c.pos;
            m->mAngles[k] = m->mDirection[k] = {};
            m->mAxisScale[k] = {1, 2, 1, 0};
            m->mSize[k] = 1.0f;
            m->mAlpha[k] = 256;
        }
        m->mColor[m->older()] = 0xFF0000FFu, m->mColor[m->newest()] = 0xFF00FF00u;
        g->mInterpRate = 0.5f, g->mInterpWeight = 128;
        g->mEffectiveScale = 1.0f;
        // The programs are learnt once: the shader system's stack is short.
        const Seen seen = drawOnce(g, true, &c == cases);
        EXPECT_EQ(seen.draws, 1u);
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) EXPECT_NEAR(seen.world[col * 4 + r], c.rows[r][col], 1e-5f) << r << col;
        for (int col = 0; col < 3; ++col) EXPECT_NEAR(seen.world[col * 4 + 3], c.at[col], 1e-4f) << col;
        // (255, 0, 0) to (0, 255, 0) at 128: 127 each, at an intensity of one.
        EXPECT_NEAR(seen.colour[0], 127.0f / 255.0f, 1e-6f);
        EXPECT_NEAR(seen.colour[1], 127.0f / 255.0f, 1e-6f);
        EXPECT_EQ(seen.colour[2], 0.0f);
        EXPECT_EQ(seen.alpha, 1.0f);
        EXPECT_FALSE(seen.uvWritten);   // no offset block: the count stays 0
        // An index past the model's two primitives: the particle is skipped.
        m->mPrimitive = 2;
        const Seen past = drawOnce(g, true, false);
        EXPECT_EQ(past.draws, 0u);
        EXPECT_FALSE(past.worldWritten);
    }
}

// Texture offsets: interpolated at t, or with the stepped flag the main
// pair's older copy folded into -1..1; the second form's fade on alpha.
TEST_F(ModelParticleDraw, TextureOffsetsAndTheFade) {
    struct Case {
        const char* name;
        bool stepped;
        float older[2], newer[2], expect[2];
    } const cases[] = {
        {"interpolated", false, {0.25f, 0.5f}, {0.75f, 1.0f}, {0.5f, 0.75f}},
        {"stepped, folded", true, {-1.25f, 1.5f}, {0.0f, 0.0f}, {0.75f, -0.5f}},
        {"stepped, inside", true, {0.5f, -1.0f}, {9.0f, 9.0f}, {0.5f, -1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Played p(writeList(modelEntry({1, 0}, 0.0f, 0, [&](EflWriter& w, const Blocks& k) {
                     const uint32_t uv = w.addBlock(48);
                     w.setUvScroll(uv, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f});
                     w.setModelUvLayers(k.particle, uv - k.particle, 0, 0);
                 })),
                 2, {}, withTheModel());
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        auto* m = static_cast<ModelPrimitiveParticle*>(g->mpActiveHead);
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->mUvOffset, 0u);
        auto* scroll = reinterpret_cast<UvScroll*>(reinterpret_cast<uint8_t*>(m) + m->mUvOffset);
        scroll->mUv[2 * m->older()] = c.older[0], scroll->mUv[2 * m->older() + 1] = c.older[1];
        scroll->mUv[2 * m->newest()] = c.newer[0], scroll->mUv[2 * m->newest() + 1] = c.newer[1];
        m->mFlags2 = c.stepped ? (m->mFlags2 | 0x10) : (m->mFlags2 & ~0x10u);
        g->mInterpRate = 0.5f;
        const Seen seen = drawOnce(g, false);
        ASSERT_TRUE(seen.uvWritten);
        EXPECT_FLOAT_EQ(seen.uv[0], c.expect[0]);
        EXPECT_FLOAT_EQ(seen.uv[1], c.expect[1]);
    }
    // Second form: a generator fade of 128 (the minimum half, the distance
    // window shut) takes alpha 255 to 127; a minimum of 0 draws nothing.
    for (const float minimum : {0.5f, 0.0f}) {
        SCOPED_TRACE(minimum);
        Played p(writeList(modelEntry({1, 0}, 0.0f, 0, [&](EflWriter& w, const Blocks& k) {
                     w.setBlockFlags(k.particle, 1);
                     const uint32_t fade = w.addBlock(48);
                     w.setU16(k.particle + 62, uint16_t(fade - k.particle));
                     w.setU32(fade, 0x20000000u);
                     const float window[4] = {10.0f, 20.0f, 30.0f, 40.0f};
                     for (uint32_t i = 0; i < 4; ++i) w.setF32(fade + 16 + 4 * i, window[i]);
                     w.setF32(fade + 40, minimum);
                 })),
                 2, {}, withTheModel());
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mDrawType, 28u);
        p.frame();
        auto* m = static_cast<ModelPrimitiveParticle*>(g->mpActiveHead);
        ASSERT_NE(m, nullptr);
        m->mColor[0] = m->mColor[1] = 0xFF102030u;
        const Seen seen = drawOnce(g, false);
        if (minimum > 0.0f) {
            EXPECT_EQ(seen.draws, 1u);
            EXPECT_FLOAT_EQ(seen.alpha, 127.0f / 255.0f);
        } else {
            EXPECT_EQ(seen.draws, 0u);
            EXPECT_EQ(seen.alpha, -1.0f);
        }
    }
}

// ---- move types 20 and 21, draw types 10/32, 13/35 and 7 ----

// Move type 20: angle, width and height by speed, factor, mirror, curve and
// hold over the birth frame's step and the steps after it.
TEST(ParticleMoveTypes, RectanglesStepTheirSides) {
    struct Case {
        const char* name;
        PairF angle, angleSpeed, width, widthSpeed, height, heightSpeed;
        float factor;
        bool mirror;
        float widthCurve;   // NaN: none; else a per-frame constant
        bool hold;          // the hold flag set after the birth frame
        int steps;
        bool alive;
        float angleNow, anglePrev, angleSpeedNow, widthNow, heightNow;
    };
    const float none = NAN;
    const Case cases[] = {
        {"speeds and factor", {0.5f, 0}, {0.1f, 0}, {2, 0}, {0.5f, 0}, {3, 0}, {-1, 0}, 0.5f, false, none, false, 2, true,
         0.65f, 0.6f, 0.025f, 3.0f, 1.0f},
        {"height reaches 0", {0, 0}, {0, 0}, {2, 0}, {0, 0}, {2, 0}, {-1, 0}, 1.0f, false, none, false, 2, false, 0, 0, 0,
         0, 0},
        {"mirrored", {0.5f, 0}, {0.1f, 0}, {1, 0}, {0, 0}, {1, 0}, {0, 0}, 1.0f, true, none, false, 2, true, -0.7f, -0.6f,
         -0.1f, 1.0f, 1.0f},
        {"negative width curve", {0, 0}, {0, 0}, {5, 0}, {-1, 0}, {1, 0}, {0, 0}, 1.0f, false, -1.0f, false, 3, true, 0, 0,
         0, 0.0f, 1.0f},
        {"held angle", {0.5f, 0}, {0.1f, 0}, {1, 0}, {0, 0}, {1, 0}, {0, 0}, 1.0f, false, none, true, 3, true, 0.5f, 0.5f,
         0.1f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entry s;
        s.moveType = 20;
        s.oneShot = true;
        s.emitterKind = 0;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setSize(b.particle, {1, 0}, {0, 0}, 1.0f);
            w.setRect(b.particle, c.angle, c.angleSpeed, c.width, c.widthSpeed, c.height, c.heightSpeed, 0.5f, 2.0f,
                      c.factor, false);
            if (!std::isnan(c.widthCurve)) {
                content::EffectCurveWriter k(0);
                k.floatKey(0, c.widthCurve, 0);
                w.attachCurve(b.particle, 440, k.build());
            }
        };
        Played p(writeList(s), 2, {}, [](rEffectList& l) { giveAnim(l, {1}); });
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mDrawType, 10u);
        EXPECT_EQ(g->mStride, sizeof(RectParticle));
        if (c.mirror) g->mInitParticleFlags2 |= 0x4000;
        p.frame();
        auto* r = static_cast<RectParticle*>(g->mpActiveHead);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->mAge, 1u);
        if (c.hold) {
            // The life step rewrites the hold flag: the worker sees it directly, then steps on without it.
            r->mFlags |= 0x8;
            ASSERT_TRUE(g->updateRectParticle(r));
            r->mFlags &= ~0x8u;
        }
        for (int k = 1; k < c.steps; ++k) g->moveParticles();
        if (!c.alive) {
            EXPECT_EQ(g->mpActiveHead, nullptr) << "a side moved to 0 ends the particle";
            continue;
        }
        ASSERT_EQ(g->mpActiveHead, r);
        const uint32_t cur = r->newest(), prev = r->older();
        EXPECT_NEAR(r->mAngle[cur], c.angleNow, 1e-6f);
        EXPECT_NEAR(r->mAngle[prev], c.anglePrev, 1e-6f);
        EXPECT_NEAR(r->mAngleSpeed, c.angleSpeedNow, 1e-6f);
        EXPECT_FLOAT_EQ(r->mRect[cur].z, c.widthNow);
        EXPECT_FLOAT_EQ(r->mRect[cur].w, c.heightNow);
        EXPECT_FLOAT_EQ(r->mRect[cur].x, c.widthNow * 0.5f);
        EXPECT_FLOAT_EQ(r->mRect[cur].y, c.heightNow * 2.0f);
        if (c.hold) {
            EXPECT_EQ(r->mFlags2 & 0x1000001u, 0u) << "a held angle stays frozen";
        }
    }
}

// Move type 21: the direction follows the emitter record, normalised, or
// kept as it is when too short; the rotation speed steps; synchro mode draws
// nothing through the particle draw.
TEST(ParticleMoveTypes, DirectedParticlesFollowTheirRecord) {
    struct Case {
        const char* name;
        float dir[3];
        float expect[3];
    } const cases[] = {
        {"normalised", {3, 0, 4}, {0.6f, 0, 0.8f}},
        {"zero kept", {0, 0, 0}, {0, 0, 0}},
        {"tiny kept", {1e-8f, 0, 0}, {1e-8f, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entry s;
        s.moveType = 21;
        s.oneShot = true;
        s.emitterKind = 0;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setSize(b.particle, {1, 0}, {0, 0}, 1.0f);
            w.setDirectedRotation(b.particle, {{0, 0}, {0, 0}, {0, 0}}, {{0.25f, 0}, {0, 0}, {0, 0}}, true, false, 1.0f);
        };
        Played p(writeList(s), 2, {}, [](rEffectList& l) { giveAnim(l, {1}); });
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mDrawType, 13u);
        EXPECT_EQ(g->mStride, sizeof(DirectedParticle));
        p.frame();
        auto* d = static_cast<DirectedParticle*>(g->mpActiveHead);
        ASSERT_NE(d, nullptr);
        auto* e = static_cast<ParticleEmitterRecord*>(g->getEmitterRecord(d));
        e->mDirection = {c.dir[0], c.dir[1], c.dir[2], 0.0f};
        ASSERT_TRUE(g->updateDirectedParticle(d));
        const vector4& got = d->mDirection[d->newest()];
        EXPECT_FLOAT_EQ(got.x, c.expect[0]);
        EXPECT_FLOAT_EQ(got.y, c.expect[1]);
        EXPECT_FLOAT_EQ(got.z, c.expect[2]);
        EXPECT_EQ(got.w, 0.0f);
        EXPECT_NE(d->mFlags2 & 0x400, 0u) << "the rotation speed is active";
    }
    // Block word 0x18 bit 16: synchro mode, no particle draw.
    Entry s;
    s.moveType = 21;
    s.edit = [](EflWriter& w, const Blocks& b) { w.setU32(b.particle + 0x18, 0x10000); };
    Played p(writeList(s), 2, {}, [](rEffectList& l) { giveAnim(l, {1}); });
    ASSERT_NE(p.gen(), nullptr);
    EXPECT_EQ(p.gen()->mDrawType, 51u);
}

namespace {

struct PatternSpriteGolden {
    const char* name;
    float pos0[3], pos1[3], rect0[4], rect1[4], scale[2];
    uint32_t value[2], colour[2];
    float angle[2];
    int16_t cell[4];
    uint32_t flags;
    bool pivot;
    uint32_t tag, word;
    float t;
    uint32_t w;
    uint32_t words[32];
};
struct SpriteTrailGolden {
    const char* name;
    float pos[3], scale;
    uint32_t colour, value, count;
    float d0, d1, z0, z1, endAlpha, ease[2];
    uint32_t plane;
    int16_t cell[4];
    uint32_t flags, tag, word, drawn;
    uint32_t sprites[5][32];
};
#include "tests/engine/effect/particle_trail_draw_golden.inc"

// A generator of move type mt with `live` particles whose pattern 0 holds
// the given cells (no animation when empty).
struct QuadDrawRig {
    std::unique_ptr<Played> played;
    cParticleGenerator* g = nullptr;
    std::vector<ParticleHeader*> particles;
    QuadDrawRig(uint32_t mt, uint32_t live, const std::vector<std::array<int16_t, 4>>& cells,
                const std::function<void(EflWriter&, const Blocks&)>& more = {}) {
        Entry s;
        s.moveType = mt;
        s.emitterKind = 0;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setParticleCount(b.common, 64);
            w.setEmission(b.common, {uint16_t(live), 0}, {0, 0}, {1, 0}, {1000, 0});
            w.setAlpha(b.particle, {100.0f, 0});
            w.setSize(b.particle, {1, 0}, {0, 0}, 1.0f);
            if (more) more(w, b);
        };
        played = std::make_unique<Played>(writeList(s), 2, std::function<void(TraceEffect&)>{}, [&](rEffectList& l) {
            giveAnim(l, {});
            if (cells.empty()) return;
            content::EanWriter w;
            std::vector<content::EanWriter::Cell> list;
            for (const auto& c : cells) list.push_back({c[0], c[1], c[2], c[3]});
            w.addPattern(list, 16, 16);
            for (uint32_t i = 0; i < l.getResourceSetCount(); ++i)
                if (rEffectList::cResourceSet* set = l.getResourceSet(i))
                    set->mpAnim = efxtest::loadBytes<rEffectAnim>(w.build());
        });
        g = played->gen();
        if (!g) return;
        played->frame();
        for (ParticleHeader* p = g->mpActiveHead; p; p = p->mpNext) particles.push_back(p);
        g->mDrawConfig = (g->mDrawConfig & ~0xF00u) | 0x600u;
        g->mParticleFlags = 0x2;
        g->mInterpRate = 1.0f;
        g->mInterpWeight = 256;
    }
};

uint32_t wordAt(const PrimCommand& k, uint32_t vertex, uint32_t word) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(k.mpVertices) + 32 * vertex + 4 * word, 4);
    return v;
}

void setRectState(ParticleHeader* p, const PatternSpriteGolden& c) {
    auto* r = static_cast<RectParticle*>(p);
    p->mFlags = (p->mFlags & ~0x3FF0000u) | ParticleHeader::FLAG_NEWEST | (c.tag & 0xFF) << 16;
    for (uint32_t k = 0; k < 2; ++k) {
        const float* at = k ? c.pos1 : c.pos0;
        const float* rc = k ? c.rect1 : c.rect0;
        p->mPos[k] = {at[0], at[1], at[2], 0.0f};
        r->mRect[k] = {rc[0], rc[1], rc[2], rc[3]};
        p->mSize[k] = c.scale[k];
        p->mAlpha[k] = c.value[k];
        r->mColor[k] = c.colour[k];
        r->mAngle[k] = c.angle[k];
        r->mFrame[k] = 0.0f;
    }
    r->mTrack.mUser = 0;
    p->mPattern = c.flags;
    p->mValue = 0;
}

} // namespace

TEST_F(ParticleSpriteDraw, PatternSpritesAgainstTheScript) {
    for (const PatternSpriteGolden& c : kPatternSpriteGolden) {
        SCOPED_TRACE(c.name);
        QuadDrawRig rig(20, 1, {{c.cell[0], c.cell[1], c.cell[2], c.cell[3]}},
                        [&](EflWriter& w, const Blocks& b) { w.setU32(b.particle + 12, c.word); });
        ASSERT_EQ(rig.particles.size(), 1u);
        setRectState(rig.particles[0], c);
        rig.g->mInterpRate = c.t;
        rig.g->mInterpWeight = c.w;
        rig.g->mDrawFlags = c.pivot ? 0x10000u : 0u;
        const std::vector<PrimCommand> cmds = draw(rig.g);
        ASSERT_EQ(cmds.size(), 1u);
        const PrimCommand& k = cmds[0];
        EXPECT_EQ(k.mMaterial & 0x1F, 4u);
        EXPECT_EQ(k.mMaterial & 0x1C000000u, c.flags);
        EXPECT_EQ(k.mState, 0u) << "attribute bit 22 cleared";
        EXPECT_EQ(k.mVertexCount, 4u);
        EXPECT_EQ(k.mIndexCount, 6u);
        for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(wordAt(k, i / 8, i % 8), c.words[i]) << "vertex " << i / 8 << " word " << i % 8;
    }
}

// No pattern table draws nothing (the one-frame track of a rectangle born
// without one); alpha 0 skips; the second form's fade only skips.
TEST_F(ParticleSpriteDraw, PatternSpriteSkipsAndTheFadeThatOnlySkips) {
    {
        QuadDrawRig bare(20, 2, {});
        ASSERT_EQ(bare.particles.size(), 2u);
        EXPECT_TRUE(draw(bare.g).empty());
    }
    struct Case {
        const char* name;
        float minimum;   // the fade: 0 skips, 0.5 gives 128
        uint32_t drawn;
    } const cases[] = {{"fade 128", 0.5f, 2}, {"fade 0", 0.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuadDrawRig rig(20, 2, {{0, 0, 16, 16}}, [&](EflWriter& w, const Blocks& b) {
            w.setBlockFlags(b.particle, 1);
            const uint32_t fade = w.addBlock(48);
            w.setU16(b.particle + 62, uint16_t(fade - b.particle));
            w.setU32(fade, 0x20000000u);
            const float window[4] = {10.0f, 20.0f, 1e6f, 2e6f};
            for (uint32_t i = 0; i < 4; ++i) w.setF32(fade + 16 + 4 * i, window[i]);
            w.setF32(fade + 40, c.minimum);
        });
        ASSERT_EQ(rig.particles.size(), 2u);
        EXPECT_EQ(rig.g->mDrawType, 32u);
        for (ParticleHeader* p : rig.particles) setRectState(p, kPatternSpriteGolden[0]);
        std::vector<PrimCommand> cmds = draw(rig.g);
        ASSERT_EQ(cmds.size(), c.drawn);
        for (const PrimCommand& k : cmds) EXPECT_EQ(wordAt(k, 0, 3), kPatternSpriteGolden[0].colour[1]) << "colour not faded";
        static_cast<RectParticle*>(rig.particles[0])->mColor[1] = 0x00FFFFFFu;
        cmds = draw(rig.g);
        EXPECT_EQ(cmds.size(), c.drawn / 2);
    }
}

TEST_F(ParticleSpriteDraw, SpriteTrailsAgainstTheScript) {
    for (const SpriteTrailGolden& c : kSpriteTrailGolden) {
        SCOPED_TRACE(c.name);
        QuadDrawRig rig(21, 1, {{c.cell[0], c.cell[1], c.cell[2], c.cell[3]}}, [&](EflWriter& w, const Blocks& b) {
            w.setU32(b.particle + 12, c.word);
            w.setSpriteTrail(b.particle, uint8_t(c.count), c.d0, c.d1, c.z0, c.z1, c.endAlpha, c.ease[0], c.ease[1]);
        });
        ASSERT_EQ(rig.particles.size(), 1u);
        ParticleHeader* p = rig.particles[0];
        auto* d = static_cast<DirectedParticle*>(p);
        p->mFlags = (p->mFlags & ~0x3FFFFFFu) | ParticleHeader::FLAG_NEWEST | (c.tag & 0xFF) << 16;
        for (uint32_t k = 0; k < 2; ++k) {
            p->mPos[k] = {c.pos[0], c.pos[1], c.pos[2], 0.0f};
            p->mSize[k] = c.scale;
            p->mAlpha[k] = c.value;
            d->mColor[k] = c.colour;
            d->mAngles[k] = {};
            d->mDirection[k] = {0.0f, 0.0f, 1.0f, 0.0f};
            d->mFrame[k] = 0.0f;
        }
        d->mTrack.mUser = 0;
        p->mPattern = c.flags;
        p->mValue = 0;
        rig.g->mDrawConfig = (rig.g->mDrawConfig & ~0xF00000u) | c.plane << 20;
        rig.g->mMatrix = kIdentityMatrix;
        const std::vector<PrimCommand> cmds = draw(rig.g);
        ASSERT_EQ(cmds.size(), c.drawn);
        for (uint32_t s = 0; s < c.drawn; ++s) {
            EXPECT_EQ(cmds[s].mMaterial & 0x1F, 4u);
            EXPECT_EQ(cmds[s].mState, 0u);
            for (uint32_t i = 0; i < 32; ++i)
                EXPECT_EQ(wordAt(cmds[s], i / 8, i % 8), c.sprites[s][i]) << "sprite " << s << " vertex " << i / 8
                                                                           << " word " << i % 8;
        }
    }
}

// The edge weight of a flare: inside 256; 10 pixels out with B = 40 gives
// 192; 40 or more out nothing; B = 0 nothing outside; both edges multiply.
TEST(ParticleFlares, EdgeFade) {
    struct Case {
        float x, y, b;
        int32_t m;
    } const cases[] = {
        {640, 360, 40, 256}, {-10, 360, 40, 192}, {1290, 360, 40, 192}, {-40, 360, 40, 0}, {-55, 360, 40, 0},
        {640, -10, 40, 192}, {640, 730, 40, 192}, {640, 760, 40, 0},     {-10, -20, 40, 96}, {-1, 360, 0, 0},
        {0, 0, 0, 256},      {1280, 720, 0, 256}, {-20, 740, 80, 144},
    };
    for (const Case& c : cases)
        EXPECT_EQ(flareEdgeFade256(c.x, c.y, 1280, 720, c.b), c.m) << c.x << ", " << c.y << " B " << c.b;
}

// Lens flares: elements along the line through the viewport centre, their
// vertex bytes, skipped elements outside the pattern table, intensity,
// the lens scale by view index and the generator key.
TEST_F(ParticleSpriteDraw, LensFlareElements) {
    using Element = EflWriter::FlareElement;
    const std::vector<Element> elements = {
        {0, 0, 0, 8, 4, 7, 1.0f, 0.0f, 0.0f, 0.0f},
        {0, 1, 0x100, 0, 0, 255, 2.0f, 0.5f, 1.0f, 0.0f},
        {0, 0, 0, 16, 16, 1, 0.5f, 1.0f, 0.0f, 0.01f},
        {0, 9, 0, 0, 0, 0, 1.0f, 2.0f, 0.0f, 0.0f},    // no entry 9: skipped
        {3, 0, 0, 0, 0, 0, 1.0f, 0.25f, 0.0f, 0.0f},   // no pattern 3: skipped
        {0, 1, 0, 0, 0, 0, 1.0f, 2.0f, 0.0f, 0.0f},
    };
    QuadDrawRig rig(7, 1, {{0, 0, 16, 16}, {16, 0, 32, 8}}, [&](EflWriter& w, const Blocks& b) {
        std::vector<uint32_t> colours(elements.size(), 0xFF336699u);
        colours[1] = 0x80FFFFFFu;
        w.setMultiColor(b.particle, 0, colours, 0, 2, {{0, 0}, {0, 0}, {0, 0}});
        w.setFlare(b.particle, 40, {1, 2, 3, 4});
        for (uint32_t i = 0; i < elements.size(); ++i) w.setFlareElement(b.particle, i, elements[i]);
    });
    ASSERT_NE(rig.g, nullptr);
    ASSERT_EQ(rig.particles.size(), 1u);
    EXPECT_EQ(rig.g->mDrawType, 7u);
    auto* m = static_cast<MultiColorParticle*>(rig.particles[0]);
    // A light on the view axis 50 ahead sits at the centre: (640, 360).
    // One 20 to the right and 10 up lands at sx, sy; its mirror at 1280 - sx, 720 - sy.
    for (uint32_t k = 0; k < 2; ++k) {
        m->mPos[k] = {0.0f, 0.0f, -50.0f, 0.0f};
        m->mSize[k] = 1.0f;
        m->mAlpha[k] = 32768;
        m->mChannel[k] = 1.0f;
    }
    m->mFlags = (m->mFlags & ~0x3FFFFFFu) | ParticleHeader::FLAG_NEWEST;
    m->mPattern = 0;
    m->mValue = 0;
    IEffect()->mLensFlareScale[0] = 1.0f;
    std::vector<PrimCommand> cmds = draw(rig.g);
    ASSERT_EQ(cmds.size(), 4u);
    auto centre = [&](const PrimCommand& k, float& x, float& y) {
        x = floatOfBits(wordAt(k, 0, 0)), y = floatOfBits(wordAt(k, 0, 1));
    };
    for (const PrimCommand& k : cmds) {
        float x, y;
        centre(k, x, y);
        EXPECT_NEAR(x, 640.0f, 1e-3f);
        EXPECT_NEAR(y, 360.0f, 1e-3f);
        EXPECT_EQ(k.mMaterial & 0x1F, 13u);
        EXPECT_EQ(k.mState, 0x400000u);
    }
    // Element 0: colour, value 0, size 1, angle 0, corners about pivot (8, 4) of a 16 x 16 cell, 0x90, tag 7.
    const uint32_t w0[8] = {0, 0, 0, 0xFF336699u, 0x00000000u, 0x00000000u, 0x80008100u, 0x07907F7Eu};
    for (uint32_t i = 3; i < 8; ++i) EXPECT_EQ(wordAt(cmds[0], 0, i), w0[i]) << "word " << i;
    EXPECT_EQ(wordAt(cmds[0], 3, 4), 0x00100010u);
    EXPECT_EQ(wordAt(cmds[0], 3, 7), 0x07908382u);
    // Element 1: entry 1 (16, 0, 32 x 8) mirrored in u by the element, size 2, a turn of 1 radian.
    EXPECT_EQ(wordAt(cmds[1], 0, 3), 0x80FFFFFFu);
    EXPECT_EQ(wordAt(cmds[1], 0, 4), 0x0000002Fu);
    EXPECT_EQ(wordAt(cmds[1], 1, 4), 0x0000000Fu);
    EXPECT_EQ(wordAt(cmds[1], 0, 6), 0x828B8200u);
    EXPECT_EQ(wordAt(cmds[1], 3, 7), 0xFF908288u);
    EXPECT_NE(cmds[1].mMaterial & (1u << 26), 0u);
    // Element 2 turns 0.01 per unit of its 50 units: half a radian, code 325.
    EXPECT_EQ(wordAt(cmds[2], 0, 6) >> 16, 0x8000u + 325u);

    // Off the axis: the elements lie on the line through the centre.
    for (uint32_t k = 0; k < 2; ++k) m->mPos[k] = {10.0f, 5.0f, -50.0f, 0.0f};
    cmds = draw(rig.g);
    ASSERT_EQ(cmds.size(), 4u);
    float sx, sy, x, y;
    centre(cmds[0], sx, sy);
    EXPECT_GT(sx, 640.0f);
    EXPECT_LT(sy, 360.0f);
    centre(cmds[1], x, y);
    EXPECT_NEAR(x, 640.0f, 1e-3f);
    EXPECT_NEAR(y, 360.0f, 1e-3f);
    centre(cmds[2], x, y);
    EXPECT_NEAR(x, 1280.0f - sx, 1e-3f);
    EXPECT_NEAR(y, 720.0f - sy, 1e-3f);
    centre(cmds[3], x, y);
    EXPECT_NEAR(x, 2.0f * (1280.0f - sx) - sx, 2e-3f);   // f = 2: twice the mirror less the light
    EXPECT_NEAR(y, 2.0f * (720.0f - sy) - sy, 2e-3f);

    // Intensity 1/2 halves the alpha; the lens scale of view 9 is view 0's.
    for (uint32_t k = 0; k < 2; ++k) m->mChannel[k] = 0.5f;
    IEffect()->mLensFlareScale[0] = 2.0f;
    frame([&](cDraw& d) {
        primitives->beginFrame();
        ASSERT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
        d.state().mView = 9;
        rig.g->draw(&d, nullptr);
        d.state().mView = 0;
        cmds = drawnCommands(*primitives);
        primitives->getRecorder(0)->popTag();
    });
    ASSERT_EQ(cmds.size(), 4u);
    EXPECT_EQ(wordAt(cmds[0], 0, 3) >> 24, 0x7Fu);
    EXPECT_EQ(wordAt(cmds[0], 0, 6) & 0xFFFF, 0x8200u) << "size 2: trunc(512 - 32768)";
    IEffect()->mLensFlareScale[0] = 1.0f;
    // Intensity 0 draws nothing; a key of 0x7fff draws every element with key 0.
    for (uint32_t k = 0; k < 2; ++k) m->mChannel[k] = 0.0f;
    EXPECT_TRUE(draw(rig.g).empty());
    for (uint32_t k = 0; k < 2; ++k) m->mChannel[k] = 1.0f;
    rig.g->mParticleFlags = 0x1;
    cmds = draw(rig.g);
    ASSERT_EQ(cmds.size(), 4u);
    for (const PrimCommand& k : cmds) EXPECT_EQ((k.mSortKey >> 12) & 0x7FFF, 0u);
}

// The bind keeps the flare's elements, fade record and occlusion values
// inside the list's data: a count whose elements reach past it does not bind.
TEST(ParticleFlares, ElementsPastTheDataDoNotBind) {
    for (uint32_t count : {8u, 40u, 255u}) {
        Entry s;
        s.moveType = 7;
        s.withChannel = s.withEmitter = false;
        s.edit = [&](EflWriter& w, const Blocks& b) { w.setU8(b.particle + 64, uint8_t(count)); };
        Played p(writeList(s), 2, {}, [](rEffectList& l) { giveAnim(l, {1}); });
        EXPECT_EQ(p.gen() != nullptr, count == 8) << count;
    }
}

// Mutated lists of rectangles, directed particles and flares (elements
// reaching the end of the data) load, play and draw, or fail cleanly.
TEST_F(ParticleSpriteDraw, MutatedQuadListsPlayAndDrawOrFailCleanly) {
    for (const uint32_t move : {20u, 21u, 7u}) {
        SCOPED_TRACE(move);
        Entry s;
        s.moveType = move;
        s.emitterKind = 0;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            const uint32_t p = b.particle;
            w.setParticleCount(b.common, 16);
            w.setEmission(b.common, {2, 1}, {0, 0}, {1, 0}, {0, 0});
            w.setAlpha(p, {100.0f, 0});
            w.setSize(p, {1, 0}, {0, 0}, 1.0f);
            if (move == 20) {
                w.setRect(p, {0.1f, 0.2f}, {0.05f, 0.1f}, {8, 2}, {0.5f, 0}, {4, 1}, {-0.1f, 0}, 0.5f, 0.5f, 0.9f, true);
                w.attachCurve(p, 440, content::EffectCurveWriter(0).floatKey(0, 4, 1).floatKey(9, -2, 0).build());
            } else if (move == 21) {
                w.setDirectedRotation(p, {{0, 1}, {0, 0}, {0, 0}}, {{0.1f, 0}, {0, 0}, {0, 0}}, true, true, 0.9f);
                w.setSpriteTrail(p, 6, 0, 5, 4, 1, 0.2f, 0.3f, 0.7f);
            } else {
                // Eight colour records; the flare's last element ends the block.
                w.setMultiColor(p, 0, std::vector<uint32_t>(8, 0xC0FF8040u), 0, 2, {{0, 0}, {0, 0}, {0, 0}});
                w.setFlare(p, 40, {1, 2, 3, 4});
                for (uint32_t k = 0; k < 8; ++k)
                    w.setFlareElement(p, k, {uint8_t(k & 1), uint8_t(k), 0x100, 4, 4, 1, 1.0f, 0.3f * float(k), 0, 0});
            }
        };
        const std::vector<uint8_t> bytes0 = writeList(s).build();
        efxtest::EffectRig rig;
        for (uint32_t i = 0; i < cParticleManager::kKinds; ++i)
            cParticleManager::setTypeRecord(cParticleManager::Kind(i), nullptr);
        uint32_t seed = 4242 + move, played = 0;
        for (uint32_t m = 0; m < 120; ++m) {
            std::vector<uint8_t> bytes = bytes0;
            if (m) efxtest::mutateListData(bytes, seed, m, 1 + m % 4);
            rEffectList* list = efxtest::loadBytes<rEffectList>(bytes);
            if (!list) continue;
            giveAnim(*list, {4, 2});
            {
                std::unique_ptr<uEffect> e(new uEffect);
                e->setBeFlag(cUnit::BE_ACTIVE);
                e->setParticleVolume(2);
                e->setEffectList(list);
                if (e->getGenerators()) ++played;
                if (!m) {
                    EXPECT_NE(e->getGenerators(), nullptr) << "the unmutated list binds " << std::hex << e->mMode;
                }
                for (int f = 0; f < 6 && e->getBeFlag() != cUnit::BE_KILL; ++f) {
                    efxtest::frame(*e);
                    for (cParticleManager* g = e->getGenerators(); g; g = g->mpNext)
                        if (auto* pg = kxCast<cParticleGenerator>(g)) draw(pg);
                }
            }
            list->release();
        }
        EXPECT_GT(played, 20u);
    }
}

#include "tests/engine/effect/particle_uv_layers_golden.inc"

// The main scroll and three layers step as the script (each moving
// component from the other copy, both copies wrapped together past 2), and
// the draw hands the model draw's three texture transforms: interpolated at
// t, or with the stepped flag the main offset's older copy and the layers'
// newer ones folded into -1..1. The third layer has no transform to go to.
TEST_F(ModelParticleDraw, UvLayersStepAndDrawAsTheScript) {
    bool learnt = false;
    for (const UvLayersGolden& c : kUvLayersGolden) {
        SCOPED_TRACE(c.name);
        Played p(writeList(modelEntry({1, 0}, 0.0f, 0, [&](EflWriter& w, const Blocks& k) {
                     const uint32_t uv = w.addBlock(48), layers = w.addBlock(3 * 32);
                     w.setUvScroll(uv, {c.main[0], 0}, {c.main[1], 0}, {c.main[2], 0}, {c.main[3], 0});
                     for (uint32_t i = 0; i < 3; ++i)
                         w.setUvScroll(layers + 32 * i, {c.layers[i][0], 0}, {c.layers[i][1], 0},
                                       {c.layers[i][2], 0}, {c.layers[i][3], 0});
                     w.setModelUvLayers(k.particle, uv - k.particle, layers - k.particle, 3);
                 })),
                 2, {}, withTheModel());
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mStride, g->mRecordSize + 4 * sizeof(UvScroll));
        p.frame();   // the birth and its first step
        auto* m = static_cast<ModelPrimitiveParticle*>(g->mpActiveHead);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->mUvOffset, g->mRecordSize);
        ASSERT_EQ(m->mUvLayerOffset, g->mRecordSize + sizeof(UvScroll));
        ASSERT_EQ(m->mLayerBits & 15u, 3u);
        const auto* base = reinterpret_cast<const uint8_t*>(m);
        const auto* main = reinterpret_cast<const UvScroll*>(base + m->mUvOffset);
        const auto* layer = reinterpret_cast<const UvScroll*>(base + m->mUvLayerOffset);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(layer[i].mFlags, (c.layers[i][2] != 0.0f ? 0x800u : 0u) | (c.layers[i][3] != 0.0f ? 0x1000u : 0u))
                << i;
        for (uint32_t s = 0;; ++s) {
            for (uint32_t k = 0; k < 4; ++k) {
                EXPECT_FLOAT_EQ(main->mUv[k], c.after[s][0][k]) << s << " main " << k;
                for (uint32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(layer[i].mUv[k], c.after[s][1 + i][k]) << s << " " << i;
            }
            if (s + 1 == std::size(c.after)) break;
            // The next step as the core takes it: the copies trade places.
            m->mFlags ^= ParticleHeader::FLAG_NEWEST | ParticleHeader::FLAG_OLDER;
            g->updateUvScrollLayers(m);
        }
        g->mInterpRate = c.t;
        for (const bool stepped : {false, true}) {
            SCOPED_TRACE(stepped ? "stepped" : "interpolated");
            m->mFlags2 = stepped ? (m->mFlags2 | 0x10) : (m->mFlags2 & ~0x10u);
            const Seen seen = drawOnce(g, false, !learnt);
            learnt = true;
            ASSERT_EQ(seen.draws, 1u);
            const auto& expect = stepped ? c.stepped : c.lerped;
            for (uint32_t k = 0; k < 3; ++k) {
                EXPECT_FLOAT_EQ(seen.slots[k][0], expect[k][0]) << k;
                EXPECT_FLOAT_EQ(seen.slots[k][1], expect[k][1]) << k;
            }
        }
    }
}

// ---- synchro model particles ----

#include "tests/engine/effect/synchro_quat_golden.inc"

namespace {

// The unit manager the synchro units join; it outlives the played effect.
struct SynchroUnits {
    sUnit units{32, 32};
    ~SynchroUnits() { units.reset(); }
    uint32_t onLine(uint32_t line) { return units.getLineUnitCount(units.getMoveLine(line)); }
};

Entry synchroModelEntry(float largest = 7.5f, const std::function<void(EflWriter&, const Blocks&)>& more = {}) {
    return modelEntry({0, 0}, 0.0f, 0, [=](EflWriter& w, const Blocks& b) {
        w.setU32(b.particle + 0x18, 0x10000);
        w.setPrimitiveFrames(b.particle, {0, 0}, 0.0f, 0, largest);
        if (more) more(w, b);
    });
}

// A material that keeps the last colour it was given.
struct ColourKeeper : nDraw::Material {
    float got[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    void setColor(const float* c) override { std::memcpy(got, c, sizeof got); }
};

} // namespace

TEST(SynchroModels, TraceQuaternionMatchesTheScript) {
    for (const SynchroQuatGolden& c : kSynchroQuatGolden) {
        SCOPED_TRACE(c.name);
        matrix44 m = kIdentityMatrix;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m.m[i][j] = c.m[i][j];
        const quaternion q = traceQuaternion(m);
        EXPECT_NEAR(q.x, c.q[0], 2e-6f);
        EXPECT_NEAR(q.y, c.q[1], 2e-6f);
        EXPECT_NEAR(q.z, c.q[2], 2e-6f);
        EXPECT_NEAR(q.w, c.q[3], 2e-6f);
    }
}

// Units are made on first use on line 30 (31 in event mode), one per live
// particle; a unit killed elsewhere is replaced on the next frame, and
// without synchro mode no unit is made.
TEST(SynchroModels, UnitsAreMadeLazilyOnTheirLineAndReplaced) {
    for (const bool event : {false, true}) {
        SCOPED_TRACE(event ? "event mode" : "plain");
        SynchroUnits su;
        Played p(writeList(synchroModelEntry()), 2,
                 [&](uEffect& e) { e.setModeBit(uBaseEffect::MODE_EVENT, event); }, withModel(idsUpTo(4, false)));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mDrawType, uint32_t(cParticleManager::kNoDraw));
        p.frame();
        ASSERT_NE(g->mpActiveHead, nullptr);
        const uint32_t line = event ? 31 : 30;
        EXPECT_EQ(su.onLine(line), liveCount(g));
        EXPECT_EQ(su.onLine(event ? 30 : 31), 0u);
        auto* u = kxCast<uSynchroModel>(g->mpActiveHead->mpUnit);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->mLink.mpOwner, p.e.get());
        EXPECT_EQ(u->mpModel, g->getPrimitiveModel());
        EXPECT_EQ(g->mpActiveHead->mFlags2 & 3u, 0u) << "cleared after the sync";
        p.frame();
        EXPECT_EQ(g->mpActiveHead->mpUnit, u) << "kept while alive";
        u->kill();
        p.frame();
        ASSERT_NE(g->mpActiveHead->mpUnit, nullptr);
        EXPECT_NE(g->mpActiveHead->mpUnit, u);
        EXPECT_EQ(g->mpActiveHead->mpUnit->getBeFlag(), uint32_t(cUnit::BE_NEW));
    }
    SynchroUnits su;
    Played p(writeList(modelEntry({0, 0}, 0.0f, 0, [](EflWriter& w, const Blocks& b) {
                 w.setF32(b.particle + 276, 2.5f);
             })),
             2, {}, withModel(idsUpTo(4, false)));
    ASSERT_NE(p.gen(), nullptr);
    p.frame();
    ASSERT_NE(p.gen()->mpActiveHead, nullptr);
    EXPECT_EQ(p.gen()->mpActiveHead->mpUnit, nullptr);
    EXPECT_EQ(su.onLine(30), 0u);
    EXPECT_FLOAT_EQ(static_cast<ModelPrimitiveParticle*>(p.gen()->mpActiveHead)->mDrawValue, 2.5f);
}

// The shown part: 2.7 shows part 2 alone; a number at or past the part
// count hides every part; parts are written only when the bit says so.
TEST(SynchroModels, TheShownPartIsTheTruncatedNumber) {
    struct Case {
        const char* name;
        uint32_t parts;
        float shown;
        int32_t expect;   // -1: none
    } const cases[] = {
        {"2.7 of 4", 4, 2.7f, 2}, {"0 of 4", 4, 0.0f, 0}, {"4 of 4", 4, 4.0f, -1},
        {"9.5 of 4", 4, 9.5f, -1}, {"-0.5 of 4", 4, -0.5f, 0}, {"600 of 700", 700, 600.0f, -1},
        {"511 of 700", 700, 511.0f, 511},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SynchroUnits su;
        Played p(writeList(synchroModelEntry()), 2, {}, withModel(idsUpTo(c.parts, false)));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        auto* m = static_cast<ModelPrimitiveParticle*>(g->mpActiveHead);
        ASSERT_NE(m, nullptr);
        auto* u = kxCast<uSynchroModel>(m->mpUnit);
        ASSERT_NE(u, nullptr);
        u->setAllParts(1);
        m->mFrame = c.shown;
        m->mFlags2 |= 1;
        g->updateSynchroModels();
        for (uint32_t i = 0; i < uBaseModel::kPartsBits; ++i) {
            // Parts past the count (and past 512) are left as they were.
            const bool expect = i >= c.parts ? true : int32_t(i) == c.expect;
            ASSERT_EQ(u->getPartsDisp(i), expect) << i;
        }
        u->setAllParts(1);
        g->updateSynchroModels();
        EXPECT_TRUE(u->getPartsDisp(0)) << "no change bit, no write";
    }
}

// Scale and rotation from the particle matrix: the axis scale (1, 2, 1)
// at size 1, and a zero axis that stays unnormalised.
TEST(SynchroModels, ScaleAndPositionFollowTheParticle) {
    SynchroUnits su;
    Played p(writeList(synchroModelEntry()), 2, {}, withModel(idsUpTo(4, false)));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    p.frame();
    auto* m = static_cast<ModelPrimitiveParticle*>(g->mpActiveHead);
    ASSERT_NE(m, nullptr);
    auto* u = kxCast<uSynchroModel>(m->mpUnit);
    ASSERT_NE(u, nullptr);
    matrix44 mat;
    g->modelPrimitiveMatrix(mat, m, m->newest());
    for (uint32_t c = 0; c < 2; ++c) {
        m->mPos[c] = {1.0f + float(c), 2.0f, -3.0f, 7.0f};
        m->mAxisScale[c] = {1.0f, 2.0f, 0.0f, 0.0f};
        m->mSize[c] = 1.5f;
    }
    g->mInterpRate = 0.5f;
    g->updateSynchroModels();
    EXPECT_FLOAT_EQ(u->mPos.x, 1.5f);
    EXPECT_FLOAT_EQ(u->mPos.y, 2.0f);
    EXPECT_FLOAT_EQ(u->mPos.z, -3.0f);
    EXPECT_EQ(u->mPos.w, 0.0f);
    EXPECT_NEAR(u->mScale.x, 1.5f, 1e-5f);
    EXPECT_NEAR(u->mScale.y, 3.0f, 1e-5f);
    EXPECT_EQ(u->mScale.z, 0.0f);
    EXPECT_TRUE(std::isfinite(u->mQuat.x) && std::isfinite(u->mQuat.w));
}

// The colour: bytes over 255 times the intensity, alpha as transparency;
// intensity 0 gives black with factor 0.
TEST(SynchroModels, TheMaterialTakesTheColourTimesTheIntensity) {
    struct Case {
        uint32_t colour, intensity;
        float expect[4], transparency;
    } const cases[] = {
        {0x80FF8040u, 256, {64.0f / 255.0f, 128.0f / 255.0f, 1.0f, 1.0f}, 128.0f / 255.0f},
        {0xFFFFFFFFu, 512, {2.0f, 2.0f, 2.0f, 2.0f}, 1.0f},
        {0x40FFFFFFu, 0, {0.0f, 0.0f, 0.0f, 0.0f}, 64.0f / 255.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        SynchroUnits su;
        Played p(writeList(synchroModelEntry()), 2, {}, withModel(idsUpTo(4, false)));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        auto* m = static_cast<ModelPrimitiveParticle*>(g->mpActiveHead);
        ASSERT_NE(m, nullptr);
        auto* u = kxCast<uSynchroModel>(m->mpUnit);
        ASSERT_NE(u, nullptr);
        // The particle's primitive 1 takes material 1 of the unit.
        auto* keeper = new ColourKeeper;
        ASSERT_EQ(u->mMaterialInstanceNum, 0u);
        u->mpMaterials = new nDraw::Material*[2]{nullptr, keeper};
        u->mMaterialInstanceNum = 2;
        const_cast<ModelPrimitive*>(u->mpModel->getPrimitive(1))->mWord[1] |= 1u << 12;
        m->mPrimitive = 1;
        m->mColor[0] = m->mColor[1] = c.colour;
        m->mAlpha[0] = m->mAlpha[1] = c.intensity;
        m->mFlags2 |= 2;
        g->updateSynchroModels();
        EXPECT_FLOAT_EQ(u->mTransparency, c.transparency);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(keeper->got[k], c.expect[k]) << k;
        // Neither change bit: the colour is not written again.
        keeper->got[0] = -1.0f;
        g->updateSynchroModels();
        EXPECT_EQ(keeper->got[0], -1.0f);
    }
}

// Culling: group 8 leaves the distance test off, another group copies its
// squared distance; the boundary from the generator's bounds, from the
// list's record under control bit 27, and cleared when that record is
// missing.
TEST(SynchroModels, CullingAndBoundaryRecords) {
    SynchroUnits su;
    Played p(writeList(synchroModelEntry()), 2, {}, withModel(idsUpTo(4, false)));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    p.frame();
    auto* u = kxCast<uSynchroModel>(g->mpActiveHead->mpUnit);
    ASSERT_NE(u, nullptr);
    uEffect& e = *p.e;
    e.setCullingGroup(8);
    g->updateSynchroModels();
    EXPECT_EQ(u->mLink.mDistanceCheck, 0u);
    e.setCullingGroup(3);
    IEffect()->mCullDist[3] = {10.0f, 100.0f};
    g->updateSynchroModels();
    EXPECT_EQ(u->mLink.mDistanceCheck, 1u);
    EXPECT_FLOAT_EQ(u->mLink.mDistanceLimit, 100.0f);
    // The generator's bounds, relative to its joint.
    const vector3 at = g->getJointPosition();
    g->mModeFlags |= 0x1000000 | 0x2000000;
    g->mCullRadius = 4.0f;
    g->mCullBoxMin = {-1.0f, -2.0f, -3.0f, 0.0f};
    g->mCullBoxMax = {1.0f, 2.0f, 3.0f, 0.0f};
    e.setBoundaryType(1);
    g->updateSynchroModels();
    const cSynchroCulling& b = u->mLink.mCulling;
    EXPECT_EQ(b.mSphereTest, 1u);
    EXPECT_EQ(b.mBoxTest, 1u);
    EXPECT_EQ(b.mFarTest, 0u);
    EXPECT_EQ(b.mMode, 1u);
    EXPECT_FLOAT_EQ(b.mRadius, 4.0f);
    EXPECT_FLOAT_EQ(b.mBoxMin.y, at.y - 2.0f);
    EXPECT_FLOAT_EQ(b.mBoxMax.z, at.z + 3.0f);
    g->mModeFlags &= ~0x7000000u;
    g->updateSynchroModels();
    EXPECT_EQ(b.mSphereTest | b.mBoxTest | b.mFarTest, 0u) << "no bounds, flags cleared";
    // Control bit 27 without a culling record in the list: cleared too.
    g->mModeFlags |= 0x1000000;
    e.setControl(0x8000000, true);
    ASSERT_EQ(e.getEffectList()->getCullingBlock(), nullptr);
    g->updateSynchroModels();
    EXPECT_EQ(b.mSphereTest | b.mBoxTest | b.mFarTest, 0u);
}

// The list's culling record (control bit 27 set by the list): every part
// around the effect's place, the boundary type from the record's view word.
TEST(SynchroModels, TheListsBoundaryRecordIsUsedUnderControlBit27) {
    SynchroUnits su;
    Played p(writeList(synchroModelEntry(7.5f, [](EflWriter& w, const Blocks&) {
                 const uint32_t culling = w.addBlock(EflWriter::kCullingSize);
                 w.setCulling(culling, 0x2, 0x20000, {-1, -2, -3}, {1, 2, 3}, 4.0f, 100.0f);
                 w.setCullingBlock(culling);
             })),
             2, [](uEffect& e) { e.mPos = {10.0f, 20.0f, 30.0f, 0.0f}; }, withModel(idsUpTo(4, false)));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    p.frame();
    ASSERT_NE(g->mpActiveHead, nullptr);
    auto* u = kxCast<uSynchroModel>(g->mpActiveHead->mpUnit);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->mLink.mCulling.mSphereTest, 0u);
    // The parts switched on after the birth (the rig has no camera, so the
    // effect's own culling would stop the emission).
    const uint32_t parts = 0x0E000002;
    std::memcpy(const_cast<uint8_t*>(p.list->getCullingBlock()), &parts, 4);
    p.e->setControl(0x8000000, true);
    g->updateSynchroModels();
    const cSynchroCulling& b = u->mLink.mCulling;
    EXPECT_EQ(b.mSphereTest + b.mBoxTest + b.mFarTest, 3u);
    EXPECT_EQ(b.mMode, 2u) << "type 2: the effect itself is never paused by it";
    EXPECT_FLOAT_EQ(b.mPos.x, 10.0f);
    EXPECT_FLOAT_EQ(b.mRadius, 4.0f);
    EXPECT_FLOAT_EQ(b.mFar, 100.0f);
    const float lo[3] = {b.mBoxMin.x, b.mBoxMin.y, b.mBoxMin.z}, hi[3] = {b.mBoxMax.x, b.mBoxMax.y, b.mBoxMax.z};
    const float want[3] = {10.0f, 20.0f, 30.0f};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(lo[k], want[k] - float(k + 1)) << k;
        EXPECT_FLOAT_EQ(hi[k], want[k] + float(k + 1)) << k;
    }
}

// Every synchro class ends itself once its owner is neither new nor active.
TEST(SynchroModels, EveryClassEndsWithItsOwner) {
    cUnit owner;
    std::vector<std::unique_ptr<cUnit>> all;
    all.emplace_back(new uSynchroModel(&owner));
    all.emplace_back(new uSynchroPointLight(&owner));
    all.emplace_back(new uSynchroSpotLight(&owner));
    all.emplace_back(new uSynchroLightShaft(&owner));
    all.emplace_back(new uSynchroGrassWindPoint(&owner));
    all.emplace_back(new uSynchroGrassWindDirection(&owner));
    all.emplace_back(new uSynchroGrassWindLine(&owner));
    for (const uint32_t be : {uint32_t(cUnit::BE_NEW), uint32_t(cUnit::BE_ACTIVE), uint32_t(cUnit::BE_KILL),
                              uint32_t(cUnit::BE_DEAD)}) {
        owner.setBeFlag(be);
        const bool alive = be == cUnit::BE_NEW || be == cUnit::BE_ACTIVE;
        for (auto& u : all) {
            u->setBeFlag(cUnit::BE_ACTIVE);
            u->moveAfter();
            EXPECT_EQ(u->getBeFlag(), alive ? uint32_t(cUnit::BE_ACTIVE) : uint32_t(cUnit::BE_KILL))
                << u->getClassName() << " owner " << be;
        }
    }
}


// ---- filter particles (move type 9) ----

#include "tests/engine/effect/filter_colour_golden.inc"

namespace {

Entry filterEntry(uint8_t kind, const std::function<void(EflWriter&, const Blocks&)>& more = {}) {
    Entry s;
    s.moveType = 9;
    s.emitterKind = 0;
    s.edit = [=](EflWriter& w, const Blocks& b) {
        w.setParticleCount(b.common, 4);
        w.setAlpha(b.particle, {1.0f, 0.0f});
        w.setSize(b.particle, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
        w.setU8(b.particle + 64, kind);
        if (more) more(w, b);
    };
    return s;
}

} // namespace

// The colour of every kind against the script: the block colour, the
// particle's own colour word and intensity, and the fade.
TEST(FilterParticles, ColoursFadeAsTheScript) {
    for (const FilterColourGolden& c : kFilterColourGolden) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " t " << c.t << " bits " << c.bits << " extra "
                                        << c.extra << " r " << c.colour[0]);
        const uint32_t at = c.kind == 0 ? 128 : c.kind == 1 ? 96 : 144;
        Played p(writeList(filterEntry(uint8_t(c.kind), [&](EflWriter& w, const Blocks& b) {
            for (uint32_t k = 0; k < 4; ++k) w.setF32(b.particle + at + 4 * k, c.colour[k]);
            if (c.kind == 0) w.setU32(b.particle + 96, c.extra);
            if (c.kind == 1) w.setU8(b.particle + 128, uint8_t(c.extra));
        })));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mDrawType, 48u);
        EXPECT_EQ(g->mStride, sizeof(FilterParticle));
        p.frame();
        auto* f = static_cast<FilterParticle*>(g->mpActiveHead);
        ASSERT_NE(f, nullptr);
        f->mFlags2 = (f->mFlags2 & ~3u) | c.bits;
        f->mColorWord = c.word;
        f->mAlphaValue = c.alpha;
        const vector4 got = c.kind == 0   ? g->fadeFilterColor(f, c.t)
                            : c.kind == 1 ? g->fadeCorrectionColor(f, c.t)
                                          : g->fadeGodRaysColor(f, c.t);
        const float v[4] = {got.x, got.y, got.z, got.w};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(v[k], c.expect[k], 2e-6f * std::max(1.0f, std::fabs(c.expect[k]))) << k;
    }
}

// The range grows by its steps, its start never below 0 and its end never
// below the start; the size is held at 0.01 and the particle lives on; the
// fade is the channel value; a kind past 2 leaves values and colour unset.
TEST(FilterParticles, RangesGrowSizesHoldAndUnknownKindsStayUnset) {
    Played p(writeList(filterEntry(0, [](EflWriter& w, const Blocks& b) {
        w.setSize(b.particle, {0.05f, 0.0f}, {-0.02f, 0.0f}, 1.0f);
        w.setU8(b.particle + 66, 1);
        w.setF32(b.particle + 80, 1.0f);
        w.setF32(b.particle + 84, 3.0f);
        w.setF32(b.particle + 88, -0.4f);
        w.setF32(b.particle + 92, -1.5f);
        w.setF32(b.particle + 108, 0.5f);
        w.setU32(b.particle + 96, 0x4000000);   // the third value by the fade
    })));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    p.frame();
    auto* f = static_cast<FilterParticle*>(g->mpActiveHead);
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(f->mValues[f->older()].x, 1.0f);
    EXPECT_FLOAT_EQ(f->mValues[f->older()].y, 3.0f);
    // The birth frame's own step already grew the range once.
    const float starts[] = {0.6f, 0.2f, 0.0f, 0.0f}, ends[] = {1.5f, 0.2f, 0.0f, 0.0f};
    for (int k = 0; k < 4; ++k) {
        if (k) p.frame();
        ASSERT_EQ(g->mpActiveHead, f) << "a filter particle lives on";
        const vector4& v = f->mValues[f->newest()];
        EXPECT_NEAR(v.x, starts[k], 1e-6f) << k;
        EXPECT_NEAR(v.y, ends[k], 1e-6f) << k;
        EXPECT_GE(v.y, v.x);
        EXPECT_FLOAT_EQ(f->mFade[f->newest()], g->channelValue(f));
        EXPECT_FLOAT_EQ(v.z, 0.5f * g->channelValue(f));
    }
    EXPECT_FLOAT_EQ(f->mSize[f->newest()], 0.01f);
    Played q(writeList(filterEntry(3, [](EflWriter& w, const Blocks& b) { w.setF32(b.particle + 80, 1.0f); })));
    ASSERT_NE(q.gen(), nullptr);
    q.frame();
    auto* u = static_cast<FilterParticle*>(q.gen()->mpActiveHead);
    ASSERT_NE(u, nullptr);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(u->mValues[c].x, 0.0f);
        EXPECT_EQ(u->mFilterColor[c].x, 0.0f);
    }
}

// Sample counts under the filter volume, and the god-rays mode word.
TEST(FilterParticles, SampleCountsAndGodRaysModeWords) {
    const struct {
        uint32_t samples, volume, expect;
    } counts[] = {{9, 0, 2}, {9, 1, 4}, {9, 2, 9}, {3, 0, 2}, {1, 2, 1}, {1, 1, 2}, {40, 3, 20}, {0, 2, 0}};
    for (const auto& c : counts)
        EXPECT_EQ(cParticleGenerator::blurSampleCount(c.samples, c.volume), c.expect) << c.samples << " " << c.volume;
    const struct {
        uint8_t form, flags, extra;
        bool angle, twoSided, smaller, edge;
        uint32_t expect;
    } modes[] = {
        {0x00, 0, 0, false, false, false, false, 0x02},
        {0x11, 0, 0, false, false, false, false, 0x11},
        {0x2F, 0, 0, false, false, false, false, 0x20},
        {0x00, 0x01, 0x7A, true, true, true, true, 0x0F017A02},
        {0x00, 0x00, 0, true, true, true, false, 0x02},   // the angle fade only from the particle
        {0x10, 0x3E, 0, false, false, false, false, 0x1E0012},
        {0x01, 0x02, 0, false, false, false, false, 0x40001},
    };
    for (const auto& m : modes)
        EXPECT_EQ(cParticleGenerator::godRaysModeWord(m.form, m.flags, m.extra, m.angle, m.twoSided, m.smaller, m.edge),
                  m.expect)
            << std::hex << unsigned(m.form) << " " << unsigned(m.flags);
}

// Frames left by the envelope's phase; channel kinds without an end, and a
// held envelope, give -1.
TEST(FilterParticles, LifeFramesLeftByPhase) {
    for (const uint32_t kind : {0u, 1u, 3u, 4u}) {
        Entry s = filterEntry(0);
        s.channelKind = kind;
        const auto base = s.edit;
        s.edit = [=](EflWriter& w, const Blocks& b) {
            base(w, b);
            w.setEnvelope(b.channel, {4, 0}, {10, 0}, {6, 0});
            if (kind == 3 || kind == 4) w.setBytes(b.channel, content::EffectCurveWriter(0).floatKey(0, 1, 0).build());
        };
        Played p(writeList(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr) << kind;
        p.frame();
        ASSERT_NE(g->mpActiveHead, nullptr);
        const void* record = g->getChannelRecord(g->mpActiveHead);
        if (kind != 1) {
            EXPECT_EQ(g->getLifeFramesLeft(record), -1) << kind;
            continue;
        }
        ChannelEnvelope e = *static_cast<const ChannelEnvelope*>(record);
        e.mFadeIn = 4, e.mHold = 10, e.mFadeOut = 6, e.mCounter = 3, e.mHoldFlag = 0;
        const int32_t expect[] = {23, 17, 9, 3, 0};
        for (uint8_t phase = 0; phase < 5; ++phase) {
            e.mState = phase;
            EXPECT_EQ(g->getLifeFramesLeft(&e), expect[phase]) << unsigned(phase);
        }
        e.mHoldFlag = 1;
        const uint32_t type = g->mType;
        g->mType |= cParticleManager::TYPE_HOLD;
        EXPECT_EQ(g->getLifeFramesLeft(&e), -1);
        g->mType = type;
        e.mState = 3;
        EXPECT_EQ(g->getLifeFramesLeft(&e), 3);
    }
}


// ---- screen-filter requests (move type 9, after the steps) ----

#include "tests/engine/effect/filter_request_golden.inc"

namespace {

// The effect shown on a drawn line, its particles drawn into `views`.
void showEffect(uEffect& e, uint32_t views) {
    e.setMoveLine(8);
    e.setBits(cUnit::FLAG_DRAW | cUnit::FLAG_DISP, true);
    e.setDrawView(views);
}

template <class R>
const R* requestAt(const sEffect& fx, uint32_t kind, uint32_t view, uint32_t i) {
    const uMultiFilter* u = fx.getFilterGroup(kind).mpUnit[view];
    return u && i < u->mEntry ? static_cast<const R*>(u->getEntry(i)) : nullptr;
}

uint32_t requestCount(const sEffect& fx, uint32_t kind, uint32_t view) {
    const uMultiFilter* u = fx.getFilterGroup(kind).mpUnit[view];
    return u ? u->mEntry : 0;
}

void near(float got, float expect, const char* what) {
    EXPECT_NEAR(got, expect, 4e-6f * std::max(1.0f, std::fabs(expect))) << what;
}

} // namespace

// Every kind's per-particle fields at the display time, against the script.
TEST(FilterRequests, FieldsMatchTheScript) {
    for (const FilterRequestGolden& c : kFilterRequestGolden) {
        SCOPED_TRACE(c.name);
        SynchroUnits su;
        Played p(writeList(filterEntry(uint8_t(c.kind), [&](EflWriter& w, const Blocks& b) {
                     w.setParticleCount(b.common, 1);
                     if (c.kind == 0) w.setU8(b.particle + 98, 1);   // a blur at a world point
                     if (c.kind == 1) {
                         w.setU8(b.particle + 128, uint8_t(c.type));
                         w.setU8(b.particle + 129, uint8_t(c.blend));
                         for (uint32_t k = 0; k < 3; ++k) w.setF32(b.particle + 112 + 4 * k, c.gamma[k]);
                     }
                     if (c.kind == 2) {
                         w.setU8(b.particle + 161, uint8_t(c.thirdByFade ? 0x05 : 0x01));
                         w.setF32(b.particle + 104, c.third);
                         w.setF32(b.particle + 116, c.intensity);
                     }
                 })),
                 2, [](uEffect& e) { showEffect(e, 1); });
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        auto* f = static_cast<FilterParticle*>(g->mpActiveHead);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->mpNext, nullptr);
        f->mFlags = (f->mFlags & ~0x3000000u) | (c.newest << 24) | ((1 - c.newest) << 25);
        for (uint32_t k = 0; k < 2; ++k) {   // the script's pairs are by copy
            const uint32_t copy = k;
            f->mPos[copy] = {c.pos[k][0], c.pos[k][1], c.pos[k][2], 1.0f};
            f->mValues[copy] = {c.values[k][0], c.values[k][1], c.values[k][2], 0.0f};
            f->mFilterColor[copy] = {c.colour[k][0], c.colour[k][1], c.colour[k][2], c.colour[k][3]};
            f->mSize[copy] = c.size[k];
            f->mFade[copy] = c.fade[k];
        }
        g->mInterpRate = c.t;
        p.rig.fx.beginFrame();   // the birth frame's requests are cleared
        g->requestScreenFilters();
        ASSERT_EQ(requestCount(p.rig.fx, c.kind, 0), 1u);
        if (c.kind == 0) {
            const auto* r = requestAt<BlurFilterRequest>(p.rig.fx, 0, 0, 0);
            ASSERT_NE(r, nullptr);
            for (int k = 0; k < 3; ++k) near(r->mParam.mWPos[k], c.at[k], "position");
            EXPECT_EQ(r->mParam.mWPos[3], 0.0f);
            near(r->mParam.mStartZ, c.range[0], "range start");
            near(r->mParam.mEndZ, c.range[1], "range end");
            near(r->mParam.mBlurWidth, c.width, "third value");
            for (int k = 0; k < 4; ++k) near(r->mParam.mColor[k], c.colourOut[k], "colour");
            near(r->mParam.mMaskScale, c.scale, "size");
        } else if (c.kind == 1) {
            const auto* r = requestAt<ColorCorrectFilterRequest>(p.rig.fx, 1, 0, 0);
            ASSERT_NE(r, nullptr);
            const ColorCorrectParams& s = r->mState;
            EXPECT_EQ(s.mEntry[0].mType, c.t0);
            EXPECT_EQ(s.mEntry[1].mType, c.t1);
            for (int k = 0; k < 3; ++k) {
                near(s.mEntry[0].mFactor[k], c.f0[k], "corrector 0");
                near(s.mEntry[1].mFactor[k], c.f1[k], "corrector 1");
                near(s.mGamma[k], c.gammaOut[k], "gamma");
                near(s.mPos[k], c.at[k], "position");
            }
            EXPECT_EQ(s.mGamma[3], 0.0f);
            near(s.mStartZ, c.range[0], "range start");
            near(s.mEndZ, c.range[1], "range end");
            EXPECT_EQ(s.mAttenuationEnable, c.atten);
            for (uint32_t k = 2; k < ColorCorrectState::kCorrectors; ++k) {
                EXPECT_EQ(s.mEntry[k].mEnable, 1u) << k;   // the reset's
                EXPECT_EQ(s.mEntry[k].mFactor[0], 0.5f) << k;
                EXPECT_EQ(s.mEntry[k].mFactor2[1], 1.0f) << k;
            }
        } else {
            const auto* r = requestAt<GodRaysFilterRequest>(p.rig.fx, 2, 0, 0);
            ASSERT_NE(r, nullptr);
            const GodRaysSetting& s = r->mSetting;
            EXPECT_TRUE(s.has(GodRaysSetting::kUsePoint));
            for (int k = 0; k < 3; ++k) near(s.mPoint[k], c.at[k], "position");
            near(s.mStartZ, c.range[0], "range start");
            near(s.mEndZ, c.range[1], "range end");
            for (int k = 0; k < 4; ++k) near(s.mColor[k], c.colourOut[k], "colour");
            near(s.mDecay, c.decay, "third value");
            near(s.mShadowFactor, c.shadow, "intensity");
            near(s.mScale, c.scale, "size");
            EXPECT_EQ(s.mDirectionLength, 0.0f);   // from the particle: no source distance
        }
    }
}

// The header, the gate, the views and a full table: a screen blur sends
// the same point and fades for every particle, a request per view in the
// mask, and drops what a view's table cannot take.
TEST(FilterRequests, HeaderGateViewsAndAFullTable) {
    SynchroUnits su;
    auto* texture = new rTexture;
    Played p(writeList(filterEntry(0, [](EflWriter& w, const Blocks& b) {
                 w.setParticleCount(b.common, 4);
                 w.setFilterKind(b.particle, 0, 0x1234);
                 w.setBlurFilter(b.particle, 3, 9, 1, 0.75f, 0.25f);
                 w.setBlurScreen(b.particle, 0.3f, 0.6f, {0.3f, 0.4f}, {0.1f, 0.2f});
                 w.setFilterEdgeFade(b.particle, 40, 0.2f);
             })),
             2, [](uEffect& e) {
                 showEffect(e, 0x5);
                 e.setFilterVolume(1);
             });
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    auto* set = const_cast<rEffectList::cResourceSet*>(static_cast<const rEffectList::cResourceSet*>(g->mpResourceSet));
    ASSERT_NE(set, nullptr);
    set->mpTexture[0] = texture;   // the set's reference now
    sEffect& fx = p.rig.fx;
    for (int i = 0; i < 8 && liveCount(g) < 4; ++i) p.frame();
    ASSERT_EQ(liveCount(g), 4u);
    fx.beginFrame();
    g->requestScreenFilters();
    for (const uint32_t view : {0u, 2u}) {
        ASSERT_EQ(requestCount(fx, 0, view), 4u) << view;
        uint32_t index = 0;
        for (ParticleHeader* q = g->mpActiveHead; q; q = q->mpNext, ++index) {
            const auto* r = requestAt<BlurFilterRequest>(fx, 0, view, index);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->mKeys.mViewMask, 0x5u);
            EXPECT_EQ(r->mKeys.mPrimary, 0x1234u);
            EXPECT_EQ(r->mKeys.mSecondary, 0xFFFFFFFFu);   // a channel without an end
            EXPECT_EQ(r->mKeys.mTie[0], p.e->mSerialNo);
            EXPECT_EQ(r->mKeys.mTie[1], g->mSerial);
            EXPECT_EQ(r->mKeys.mTie[2], q->mIndex);
            const RadialBlurParam& b = r->mParam;
            EXPECT_EQ(b.mMode, 3u);
            EXPECT_EQ(b.mSamples, 4u);   // 9 at filter volume 1
            EXPECT_EQ(b.mBlendStateType, 1u);
            EXPECT_EQ(b.mBlurStart, 0.75f);
            EXPECT_EQ(b.mBrightThreshold, 0.25f);
            EXPECT_FLOAT_EQ(b.mCenter[0], 0.3f);
            EXPECT_FLOAT_EQ(b.mCenter[1], 0.6f);
            EXPECT_FLOAT_EQ(b.mStartH, 0.3f);
            EXPECT_FLOAT_EQ(b.mEndH, 0.4f);
            EXPECT_FLOAT_EQ(b.mStartW, 0.1f);
            EXPECT_FLOAT_EQ(b.mEndW, 0.2f);
            for (int k = 0; k < 4; ++k) EXPECT_EQ(b.mWPos[k], 0.0f);
            EXPECT_EQ(b.mStartZ, 0.0f);
            EXPECT_EQ(b.mEndZ, 0.0f);
            EXPECT_FALSE(b.mAngleFade);
            EXPECT_TRUE(b.mEdgeFade);
            EXPECT_EQ(b.mEdgeDistance, 40.0f);
            EXPECT_FLOAT_EQ(b.mEdgeFloor, 0.2f);
            EXPECT_EQ(b.mpMaskTexture, texture);
        }
    }
    for (const uint32_t view : {1u, 3u, 4u}) EXPECT_EQ(fx.getFilterGroup(0).mpUnit[view], nullptr) << view;
    // The set's and one per slot filled: frames of 1 to 4 particles filled ten per view.
    EXPECT_EQ(texture->getRefCount(), 1 + 2 * 10);

    // A closed gate sends nothing.
    const struct {
        const char* name;
        std::function<void()> close, open;
    } gates[] = {
        {"effect hidden", [&] { p.e->setBits(cUnit::FLAG_DISP, false); }, [&] { p.e->setBits(cUnit::FLAG_DISP, true); }},
        {"not drawn", [&] { p.e->setBits(cUnit::FLAG_DRAW, false); }, [&] { p.e->setBits(cUnit::FLAG_DRAW, true); }},
        {"line not drawn", [&] { su.units.getMoveLine(8)->mFlags &= ~sUnit::MoveLine::FLAG_DRAW; },
         [&] { su.units.getMoveLine(8)->mFlags |= sUnit::MoveLine::FLAG_DRAW; }},
        {"generator not drawn", [&] { g->mFlags &= ~cParticleManager::STATE_DRAW; },
         [&] { g->mFlags |= cParticleManager::STATE_DRAW; }},
        {"effect not active", [&] { p.e->setBeFlag(cUnit::BE_NEW); }, [&] { p.e->setBeFlag(cUnit::BE_ACTIVE); }},
    };
    for (const auto& gate : gates) {
        fx.beginFrame();
        gate.close();
        g->requestScreenFilters();
        EXPECT_EQ(requestCount(fx, 0, 0), 0u) << gate.name;
        gate.open();
    }
    fx.beginFrame();
    g->requestScreenFilters();
    EXPECT_EQ(requestCount(fx, 0, 0), 4u);

    // A table of two takes the first two and drops the rest.
    fx.beginFrame();
    fx.beginFrame();   // the old units had none since: gone
    fx.mFilter[sEffect::FILTER_BLUR].mNum = 2;
    g->requestScreenFilters();
    ASSERT_EQ(requestCount(fx, 0, 0), 2u);
    EXPECT_EQ(requestAt<BlurFilterRequest>(fx, 0, 0, 1)->mKeys.mTie[2], g->mpActiveHead->mpNext->mIndex);
    su.units.reset();
    EXPECT_EQ(texture->getRefCount(), 1);
}

// Over the effect's own frames, with the effect system's frame start
// before each as the main loop has it: one blur particle seen by two views
// makes one request a view a frame, through the step's dispatch.
TEST(FilterRequests, OneRequestAViewAFrame) {
    SynchroUnits su;
    Played p(writeList(filterEntry(0, [](EflWriter& w, const Blocks& b) {
                 w.setParticleCount(b.common, 1);
                 w.setBlurFilter(b.particle, 1, 8, 0, 1.0f, 0.0f);
             })),
             2, [](uEffect& e) { showEffect(e, 0x3); });
    ASSERT_NE(p.gen(), nullptr);
    for (int f = 0; f < 6; ++f) {
        p.rig.fx.beginFrame();
        p.frame();
        ASSERT_EQ(liveCount(p.gen()), 1u) << f;
        for (const uint32_t view : {0u, 1u}) EXPECT_EQ(requestCount(p.rig.fx, 0, view), 1u) << f << " " << view;
        EXPECT_EQ(p.rig.fx.getFilterGroup(0).mpUnit[2], nullptr);
    }
}

// Colour correction and god rays from the block: the blend byte's two
// correctors, the gamma, the source direction and mode word, and the angle
// fade from the direction data when post-move vectors are kept.
TEST(FilterRequests, GradeAndRaysFromTheBlock) {
    SynchroUnits su;
    Played cc(writeList(filterEntry(1, [](EflWriter& w, const Blocks& b) {
                  w.setParticleCount(b.common, 1);
                  w.setColorCorrection(b.particle, 5, 255, {2.0f, 0.5f, 1.0f});
                  w.setF32(b.particle + 80, -0.0f);
              })),
              2, [](uEffect& e) { showEffect(e, 1); });
    ASSERT_NE(cc.gen(), nullptr);
    cc.frame();
    auto* f = static_cast<FilterParticle*>(cc.gen()->mpActiveHead);
    ASSERT_NE(f, nullptr);
    for (const float fade : {1.0f, 0.0f}) {
        SCOPED_TRACE(fade);
        f->mFade[0] = f->mFade[1] = fade;
        f->mFilterColor[0] = f->mFilterColor[1] = {0.2f, 0.4f, 0.8f, 1.0f};
        f->mValues[0] = f->mValues[1] = {0.0f, 0.0f, 0.0f, 0.0f};
        cc.rig.fx.beginFrame();
        cc.gen()->requestScreenFilters();
        const auto* r = requestAt<ColorCorrectFilterRequest>(cc.rig.fx, 1, 0, 0);
        ASSERT_NE(r, nullptr);
        const ColorCorrectParams& s = r->mState;
        EXPECT_EQ(s.mEntry[0].mType, 8u);
        EXPECT_EQ(s.mEntry[1].mType, 5u);
        const float keep = 1.0f - fade, c[3] = {0.2f, 0.4f, 0.8f};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(s.mEntry[0].mFactor[k], keep, 1e-6f);
            EXPECT_NEAR(s.mEntry[1].mFactor[k], c[k] * fade, 1e-6f);
        }
        EXPECT_FLOAT_EQ(s.mGamma[0], fade ? 2.0f : 1.0f);
        EXPECT_FLOAT_EQ(s.mGamma[1], fade ? 0.5f : 1.0f);
        EXPECT_EQ(s.mAttenuationEnable, 0u);   // both 0
        EXPECT_FALSE(s.mConeEnable);   // no direction data
    }
    ColorCorrectParams q;
    std::memset(static_cast<void*>(&q), 0, sizeof q);
    q.setDepthRange(-0.0f, 0.0f);
    EXPECT_EQ(q.mAttenuationEnable, 1u) << "-0.0 has a bit set";
    q.setDepthRange(0.0f, 0.0f);
    EXPECT_EQ(q.mAttenuationEnable, 0u);

    // God rays from a source direction, with and without the angle fade
    // (the direction data and post-move vectors; only from the particle).
    for (const uint8_t from : {0x00, 0x01}) {
        SCOPED_TRACE(int(from));
        Played gr(writeList(filterEntry(2, [=](EflWriter& w, const Blocks& b) {
                      w.setParticleCount(b.common, 1);
                      w.setBlockFlags(b.particle, 0x84);
                      w.setU16(b.particle + 62, 176);
                      w.setU32(b.particle + 176, 0x10010000);   // two-sided, keep the smaller
                      w.setF32(b.particle + 176 + 32, 0.5f);
                      w.setF32(b.particle + 176 + 36, 1.5f);
                      w.setF32(b.particle + 176 + 40, 0.25f);
                      w.setGodRays(b.particle, 0x11, from, 7, {1, 2, 3, 4, 5}, 3.0f, 9.0f, 50.0f, {0.0f, -1.0f, 0.0f});
                  })),
                  2, [](uEffect& e) { showEffect(e, 1); });
        cParticleGenerator* g = gr.gen();
        ASSERT_NE(g, nullptr);
        ASSERT_NE(g->mPostMoveOffset, 0u);
        gr.frame();
        ASSERT_NE(g->mpActiveHead, nullptr);
        auto* q2 = static_cast<FilterParticle*>(g->mpActiveHead);
        q2->mFade[0] = q2->mFade[1] = 0.5f;
        gr.rig.fx.beginFrame();
        g->requestScreenFilters();
        const auto* r = requestAt<GodRaysFilterRequest>(gr.rig.fx, 2, 0, 0);
        ASSERT_NE(r, nullptr);
        const GodRaysSetting& s = r->mSetting;
        const uint32_t angle = from ? 0x7000000u : 0u;
        EXPECT_EQ(s.mFlags, 0x0711u | (from ? 0x10000u : 0u) | angle) << std::hex << s.mFlags;
        EXPECT_EQ(s.mMaskRadius, 1.0f);
        EXPECT_EQ(s.mDecay, 3.0f);   // byte 161 bit 2 clear: as it is
        EXPECT_EQ(s.mGamma, 5.0f);
        EXPECT_FLOAT_EQ(s.mShadowFactor, 1.5f);
        EXPECT_EQ(s.mShadowThreshold, 9.0f);
        EXPECT_EQ(s.mDirectionLength, from ? 0.0f : 50.0f);
        EXPECT_EQ(s.mDirection[1], from ? 0.0f : -1.0f);
        EXPECT_EQ(s.mAngleFadeStart, from ? 0.5f : 0.0f);
        EXPECT_EQ(s.mAngleFadeFloor, from ? 0.25f : 0.0f);
    }
}


// ---- light particles (move type 10) ----

namespace {

Entry lightEntry(uint8_t form, float alpha, const std::function<void(EflWriter&, const Blocks&)>& more = {}) {
    Entry s;
    s.moveType = 10;
    s.emitterKind = 0;
    s.edit = [=](EflWriter& w, const Blocks& b) {
        w.setParticleCount(b.common, 4);
        w.setAlpha(b.particle, {alpha, 0.0f});
        w.setSize(b.particle, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
        w.setU32(b.particle + 72, 0xFFFFFFFFu);
        w.setU32(b.particle + 76, 0xFFFFFFFFu);
        w.setLightForm(b.particle, form);
        if (more) more(w, b);
    };
    return s;
}

} // namespace

// The colour vector: white at alpha 127 gives (127, 127, 127), alpha 0
// black; the attribute and balance from the flags.
TEST(LightParticles, ColourAttributeAndBalance) {
    const struct {
        float alpha;
        uint32_t flags;
        float expect;
        uint32_t attr;
        float balance;
    } cases[] = {{127.0f, 0, 127.0f, 72, 0.0f}, {0.0f, 0x2, 0.0f, 66, 0.0f}, {127.0f, 0x12, 127.0f, 72, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        Played p(writeList(lightEntry(0, c.alpha, [&](EflWriter& w, const Blocks& b) { w.setU32(b.particle + 64, c.flags); })));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mDrawType, 49u);
        EXPECT_EQ(g->mStride, sizeof(LightParticle));
        p.frame();
        auto* l = static_cast<LightParticle*>(g->mpActiveHead);
        ASSERT_NE(l, nullptr);
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(l->mLightColor[k].x, c.expect, 1e-3f);
            EXPECT_NEAR(l->mLightColor[k].z, c.expect, 1e-3f);
            EXPECT_EQ(l->mLightColor[k].w, 0.0f);
        }
        EXPECT_EQ(l->mLightAttr, c.attr);
        EXPECT_EQ(l->mBalance, c.balance);
    }
}

// Start and end: value x size x effective scale in every frame; a start
// shrinking to 0 lives on while the end is positive; both at 0 end it.
TEST(LightParticles, RangesShrinkAndEndTheLight) {
    Entry s = lightEntry(0, 127.0f, [](EflWriter& w, const Blocks& b) {
        w.setF32(b.particle + 80, 3.0f);
        w.setF32(b.particle + 88, -1.0f);
        w.setF32(b.particle + 96, 5.0f);
        w.setF32(b.particle + 104, -1.0f);
    });
    s.oneShot = true;
    Played p(writeList(s), 2, [](uEffect& e) { e.mParticleScale = 2.0f; });
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    p.frame();
    EXPECT_FLOAT_EQ(g->mEffectiveScale, 2.0f);
    auto* l = static_cast<LightParticle*>(g->mpActiveHead);
    ASSERT_NE(l, nullptr);
    // The birth frame's step has already shrunk both once.
    const float starts[] = {2, 1, 0, 0, 0}, ends[] = {4, 3, 2, 1, 0};
    for (int k = 0; k < 4; ++k) {
        if (k) p.frame();
        ASSERT_EQ(g->mpActiveHead, l) << k;
        EXPECT_FLOAT_EQ(l->mStart[l->newest()], starts[k] * 2.0f) << k;
        EXPECT_FLOAT_EQ(l->mEnd[l->newest()], ends[k] * 2.0f) << k;
    }
    p.frame();
    EXPECT_EQ(g->mpActiveHead, nullptr) << "both ranges at 0 end the light";
}

// Spot lights: the direction from the emitter record, cones and spreads
// clamped to 0-180 whatever their speed.
TEST(LightParticles, SpotConesStayInsideTheirRange) {
    for (const float speed : {70.0f, -70.0f}) {
        SCOPED_TRACE(speed);
        Played p(writeList(lightEntry(1, 127.0f, [=](EflWriter& w, const Blocks& b) {
            w.setF32(b.particle + 80, 1.0f);
            w.setF32(b.particle + 96, 1.0f);
            w.setF32(b.particle + 176, 90.0f);
            w.setF32(b.particle + 184, speed);
            w.setF32(b.particle + 192, 45.0f);
            w.setF32(b.particle + 200, speed);
        })));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mRecordSize, sizeof(LightParticle));
        EXPECT_GE(g->mStride, sizeof(LightParticle) + sizeof(SpotLightRecord));
        for (int f = 0; f < 5; ++f) {
            p.frame();
            ParticleHeader* q = g->mpActiveHead;
            ASSERT_NE(q, nullptr);
            const SpotLightRecord& r = *g->getSpotRecord(q);
            const float cone = r.mCone[q->newest()], spread = r.mSpread[q->newest()];
            EXPECT_GE(cone, 0.0f);
            EXPECT_LE(cone, 180.0f);
            EXPECT_GE(spread, 0.0f);
            EXPECT_LE(spread, 180.0f);
            if (f == 4) {
                EXPECT_EQ(cone, speed > 0 ? 180.0f : 0.0f);
                EXPECT_EQ(spread, speed > 0 ? 180.0f : 0.0f);
            }
        }
        ParticleHeader* q = g->mpActiveHead;
        auto* e = static_cast<ParticleEmitterRecord*>(g->getEmitterRecord(q));
        e->mDirection = {0.0f, 3.0f, 4.0f, 0.0f};
        ASSERT_TRUE(g->updateLightParticle(q));
        const vector4& d = g->getSpotRecord(q)->mDirection[q->newest()];
        EXPECT_FLOAT_EQ(d.y, 0.6f);
        EXPECT_FLOAT_EQ(d.z, 0.8f);
    }
}

namespace {

Entry shaftEntry(bool synchro) {
    Entry s;
    s.moveType = 21;
    s.emitterKind = 0;
    s.edit = [=](EflWriter& w, const Blocks& b) {
        w.setParticleCount(b.common, 1);
        w.setSize(b.particle, {2, 0}, {0, 0}, 1.0f);
        w.setSynchroMode(b.particle, synchro);
        w.setLightShaft(b.particle, 5.0f, 30.0f, 25.0f);
    };
    return s;
}

// Decals projected down onto a floor, one box or one a triangle, with the
// colour parameter block, the third texture's bytes and a moving spin.
Entry adhesionEntry(uint8_t mode) {
    Entry s;
    s.moveType = 18;
    s.emitterKind = 0;
    s.edit = [=](EflWriter& w, const Blocks& b) {
        w.setParticleCount(b.common, 3);
        w.setSize(b.particle, {2, 0.5f}, {0.01f, 0}, 1.0f);
        w.setExtents(b.particle, {1, 0.5f}, {1.5f, 0.5f}, {0.01f, 0}, {0, 0.01f});
        w.setRotation(b.particle, {{0, 0.1f}, {0, 0.2f}, {0, 0.1f}}, {{0, 0.01f}, {0.02f, 0}, {0, 0}}, true, true, 0.9f);
        w.setOrientation(b.particle, 2, 4, 6);
        w.setAdhesionProjection(b.particle, mode, -1.0f, 6.0f);
        w.setU8(b.particle + 497, 1);   // every particle moving: a projection each frame
        w.setU8(b.particle + 498, 5);
        w.setU8(b.particle + 499, 7);
        w.setF32(b.particle + 500, 0.5f);
        const uint32_t colours = w.addBlock(32);
        w.setU32(colours + 4, 0x1234);
        for (uint32_t k = 0; k < 5; ++k) w.setF32(colours + 8 + 4 * k, 0.25f * float(k));
        w.setU16(b.particle + 60, uint16_t(colours - b.particle));
    };
    return s;
}

// Grass-wind sources of a form: a point, a turning direction, a line of four.
Entry grassWindEntry(uint8_t kind) {
    Entry s;
    s.moveType = 24;
    s.emitterKind = 0;
    s.edit = [=](EflWriter& w, const Blocks& b) {
        w.setParticleCount(b.common, 3);
        w.setGrassWindForm(b.particle, kind, 4, 3);
        w.setU32(b.particle + 144, 0x602);
        for (uint32_t k = 0; k < 6; ++k) w.setF32(b.particle + 152 + 4 * k, 0.1f * float(k));
        for (uint32_t k = 0; k < 6; ++k) w.setF32(b.particle + 176 + 4 * k, 0.02f * float(k));
        w.setU32(b.particle + 148,
                 w.attachCurve(b.particle, 148,
                               content::EffectCurveWriter(0)
                                   .vector3Key(0, {0.1f, 0.2f, 0.3f}, {0.1f, 0.0f, 0.0f})
                                   .vector3Key(10, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f})
                                   .build()) -
                     b.particle);
    };
    return s;
}

} // namespace

// Mutated filter lists of every kind (a colour curve, growing ranges and
// direction data) sending their requests, point and spot light lists,
// synchro model lists, synchro light shafts, decals over a floor and
// grass-wind sources play or fail cleanly.
TEST(ParticleBadInput, MutatedFilterAndSynchroListsPlayOrFailCleanly) {
    std::vector<std::vector<uint8_t>> bases;
    for (uint8_t kind = 0; kind < 3; ++kind)
        bases.push_back(writeList(filterEntry(kind, [=](EflWriter& w, const Blocks& b) {
                            w.attachCurve(b.particle, 72,
                                          content::EffectCurveWriter(0)
                                              .colorKey(0, 0xFF204080u, 0)
                                              .colorKey(20, 0x80FFFFFFu, 0)
                                              .build());
                            w.setU8(b.particle + 66, 1);
                            w.setF32(b.particle + 88, 0.5f);
                            w.setF32(b.particle + 92, -0.25f);
                            w.setU32(b.particle + 96, 0x7000000);
                            for (uint32_t k = 0; k < 4; ++k) w.setF32(b.particle + 128 + 4 * k, 1.5f);
                            const uint32_t dir = w.addBlock(48);
                            w.setU32(dir, 0x10010000);
                            w.setU16(b.particle + 62, uint16_t(dir - b.particle));
                        }))
                            .build());
    bases.push_back(writeList(synchroModelEntry()).build());
    for (uint8_t form : {0, 1})
        bases.push_back(writeList(lightEntry(form, 100.0f, [](EflWriter& w, const Blocks& b) {
                            w.attachCurve(b.particle, 70,
                                          content::EffectCurveWriter(0)
                                              .colorKey(0, 0xFF204080u, 0)
                                              .colorKey(20, 0x80FFFFFFu, 0)
                                              .build());
                            w.setF32(b.particle + 80, 2.0f);
                            w.setF32(b.particle + 88, -0.1f);
                            w.setF32(b.particle + 96, 4.0f);
                            w.setF32(b.particle + 176, 30.0f);
                            w.setF32(b.particle + 184, 5.0f);
                            w.setF32(b.particle + 152, 0.1f);
                        }))
                            .build());
    bases.push_back(writeList(shaftEntry(true)).build());
    const size_t firstWorld = bases.size();
    for (uint8_t mode : {0, 1}) bases.push_back(writeList(adhesionEntry(mode)).build());
    for (uint8_t kind : {0, 1, 2}) bases.push_back(writeList(grassWindEntry(kind)).build());
    // The decals' static world: a floor under the effect.
    sMain main;
    main.update();
    sCollision world;
    {
        uint32_t body = sCollision::kNoSbc;
        rCollision* r = physicstest::floorBody(20.0f);
        world.queueSbcRegist(r, &body, 0xFFFFFFFFu, 0);
        world.beginFrame();
        world.update();
        r->release();
    }
    SynchroUnits su;
    efxtest::EffectRig rig;
    efxtest::clearTypeRecords();
    uint32_t seed = 7309, played = 0;
    for (uint32_t m = 0; m < 560; ++m) {
        std::vector<uint8_t> bytes = bases[m % bases.size()];
        if (m >= bases.size()) efxtest::mutateListData(bytes, seed, m, 1 + m % 4);
        rEffectList* list = efxtest::loadBytes<rEffectList>(bytes);
        if (!list) continue;
        withModel(idsUpTo(4, false))(*list);
        // The decals and the grass winds name no texture: they go without.
        const bool world = m % bases.size() >= firstWorld;
        if (world)
            for (uint32_t i = 0; i < list->getResourceSetCount(); ++i)
                if (rEffectList::cResourceSet* set = list->getResourceSet(i)) set->mMissing = 0;
        {
            std::unique_ptr<uEffect> e(new uEffect);
            e->setBeFlag(cUnit::BE_ACTIVE);
            showEffect(*e, 0x3);   // the filters' requests go out
            e->setEffectList(list);
            if (e->getGenerators()) ++played;
            for (int f = 0; f < 20 && e->getBeFlag() != cUnit::BE_KILL; ++f) efxtest::frame(*e);
            // Unmutated, the decals and the grass-wind sources have their units.
            if (world && m < bases.size()) {
                EXPECT_GT(su.onLine(30), 0u) << "base " << m;
                if (m < firstWorld + 2) {
                    // and the decals lie on the floor
                    uint32_t cut = 0;
                    for (cUnit* u = su.units.getMoveLine(30)->getFirst(); u; u = u->getNextUnit())
                        if (auto* a = kxCast<uSynchroAdhesion>(u)) cut += a->getTriangleHead() != nullptr;
                    EXPECT_GT(cut, 0u) << "base " << m;
                }
            }
        }
        rig.fx.reset();   // its filter units go with the manager's
        su.units.reset();
        list->release();
    }
    EXPECT_GT(played, 100u);
}


// ---- synchro lights, light shafts and grass winds ----

// A point and a spot light on line 30 (31 in event mode), made once, taking
// the particle's place, colour, attribute, balance, group, the effect's
// priority and the block's shadow groups; an end equal to its start
// becomes start + 1.
TEST(SynchroLights, PointAndSpotUnitsTakeTheParticle) {
    for (const uint8_t form : {0, 1})
        for (const bool event : {false, true}) {
            SCOPED_TRACE(testing::Message() << "form " << int(form) << (event ? " event" : ""));
            SynchroUnits su;
            Played p(writeList(lightEntry(form, 127.0f, [](EflWriter& w, const Blocks& b) {
                         w.setParticleCount(b.common, 1);
                         w.setF32(b.particle + 80, 3.0f);
                         w.setF32(b.particle + 96, 3.0f);   // the end no beyond the start
                         w.setLightShadowGroups(b.particle, 0.25f, 0.75f);
                         w.setF32(b.particle + 176, 40.0f);
                         w.setF32(b.particle + 192, 12.0f);
                     })),
                     2, [&](uEffect& e) {
                         e.setModeBit(uBaseEffect::MODE_EVENT, event);
                         e.mLightPriority = 9;
                     });
            cParticleGenerator* g = p.gen();
            ASSERT_NE(g, nullptr);
            g->mParticleOption = 0x55;
            p.frame();
            ParticleHeader* q = g->mpActiveHead;
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(su.onLine(event ? 31 : 30), 1u);
            EXPECT_EQ(su.onLine(event ? 30 : 31), 0u);
            auto* light = kxCast<uLight>(q->mpUnit);
            ASSERT_NE(light, nullptr);
            EXPECT_EQ(kxCast<uSynchroSpotLight>(q->mpUnit) != nullptr, form == 1);
            EXPECT_EQ(kxCast<uSynchroPointLight>(q->mpUnit) != nullptr, form != 1);
            EXPECT_EQ(light->getAttr(), 72u);   // bit 3 stays on a light of a kind
            EXPECT_EQ(light->mGroup, 0x55u);
            EXPECT_EQ(light->mPriority, 9u);
            EXPECT_EQ(light->mShadowGroup0, 0.25f);
            EXPECT_EQ(light->mShadowGroup1, 0.75f);
            EXPECT_NEAR(light->mColor.x, 127.0f, 1e-3f);
            EXPECT_NEAR(light->mColor.z, 127.0f, 1e-3f);
            EXPECT_EQ(light->mColor.w, 0.0f);
            const vector4& at = q->mPos[q->newest()];
            const float start = static_cast<LightParticle*>(q)->mStart[q->newest()];
            if (auto* spot = kxCast<uSynchroSpotLight>(q->mpUnit)) {
                EXPECT_EQ(spot->mPos.x, at.x);
                EXPECT_EQ(spot->mStart, start);
                EXPECT_EQ(spot->mEnd, start + 1.0f);
                EXPECT_EQ(spot->mCone, 40.0f);
                EXPECT_EQ(spot->mSpread, 12.0f);
                EXPECT_EQ(spot->mFalloff, 1.0f);
                EXPECT_EQ(spot->mLink.mpOwner, p.e.get());
            } else {
                auto* point = kxCast<uSynchroPointLight>(q->mpUnit);
                ASSERT_NE(point, nullptr);
                EXPECT_EQ(point->mPos.y, at.y);
                EXPECT_EQ(point->mStart, start);
                EXPECT_EQ(point->mEnd, start + 1.0f);
            }
            cUnit* first = q->mpUnit;
            p.frame();
            EXPECT_EQ(q->mpUnit, first) << "kept while alive";
            first->kill();
            p.frame();
            ASSERT_NE(q->mpUnit, nullptr);
            EXPECT_NE(q->mpUnit, first) << "made again";
        }
}

// The spot's direction: the axis of the axis code through the particle's
// matrix (no turn here, size 2), not normalised.
TEST(SynchroLights, SpotDirectionsByAxisCode) {
    SynchroUnits su;
    Played p(writeList(lightEntry(1, 127.0f, [](EflWriter& w, const Blocks& b) {
        w.setParticleCount(b.common, 1);
        w.setF32(b.particle + 80, 1.0f);
        w.setF32(b.particle + 96, 4.0f);
    })));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    p.frame();
    ParticleHeader* q = g->mpActiveHead;
    ASSERT_NE(q, nullptr);
    SpotLightRecord& r = *g->getSpotRecord(q);
    r.mAngles[0] = r.mAngles[1] = {0.0f, 0.0f, 0.0f, 0.0f};
    q->mSize[0] = q->mSize[1] = 2.0f;
    q->mFlags &= 0xFFFF0000u;
    g->mMatrix = kIdentityMatrix;
    const struct {
        uint32_t code;
        float x, y, z;
    } axes[] = {{0, 2, 0, 0}, {1, -2, 0, 0}, {2, 0, 2, 0}, {3, 0, -2, 0}, {4, 0, 0, 2}, {5, 0, 0, -2}, {6, 0, 0, 2}, {9, 0, 0, 0}};
    for (const auto& a : axes) {
        g->mDrawConfig = (g->mDrawConfig & ~0x00F00000u) | a.code << 20;
        g->updateSynchroLights();
        auto* spot = kxCast<uSynchroSpotLight>(q->mpUnit);
        ASSERT_NE(spot, nullptr);
        EXPECT_FLOAT_EQ(spot->mDir.x, a.x) << a.code;
        EXPECT_FLOAT_EQ(spot->mDir.y, a.y) << a.code;
        EXPECT_FLOAT_EQ(spot->mDir.z, a.z) << a.code;
        EXPECT_EQ(spot->mDir.w, 0.0f);
    }
}


// Light shafts: only in synchro mode; the region from the pattern cell and
// the texture's size, the whole texture without an animation, the colour
// by the copies' weight, near and far by the size, the look-at point along
// the axis over far - near; the cookie is the set's first texture.
TEST(SynchroLightShafts, RegionColourRangeAndLookAt) {
    {
        SynchroUnits su;
        Played p(writeList(shaftEntry(false)), 2, {}, [](rEffectList& l) { giveAnim(l, {1}); });
        ASSERT_NE(p.gen(), nullptr);
        p.frame();
        ASSERT_NE(p.gen()->mpActiveHead, nullptr);
        EXPECT_EQ(p.gen()->mpActiveHead->mpUnit, nullptr) << "no units outside synchro mode";
        EXPECT_EQ(su.onLine(30), 0u);
    }
    for (const bool animated : {true, false}) {
        SCOPED_TRACE(animated ? "animated" : "no animation");
        SynchroUnits su;
        auto* texture = new rTexture;
        texture->mInvWidth = 1.0f / 64.0f, texture->mInvHeight = 1.0f / 16.0f;
        Played p(writeList(shaftEntry(true)), 2, {}, [&](rEffectList& l) {
            giveAnim(l, animated ? std::vector<uint16_t>{3} : std::vector<uint16_t>{});
            l.getResourceSet(0)->mpTexture[0] = texture;
        });
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mDrawType, 51u);
        p.frame();
        auto* d = static_cast<DirectedParticle*>(g->mpActiveHead);
        ASSERT_NE(d, nullptr);
        auto* u = kxCast<uSynchroLightShaft>(d->mpUnit);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->getCookieTexture(), texture);
        EXPECT_EQ(texture->getRefCount(), 2);
        d->mTrack.mUser = 0;
        d->mFrame[0] = d->mFrame[1] = 2.0f;   // cell 2: (16, 0, 8, 8)
        d->mColor[d->older()] = 0x80402010u, d->mColor[d->newest()] = 0x80402010u;
        d->mAlpha[0] = d->mAlpha[1] = 128;   // intensity 0.5
        d->mAngles[0] = d->mAngles[1] = {0.0f, 0.0f, 0.0f, 0.0f};
        d->mSize[0] = d->mSize[1] = 2.0f;
        d->mFlags &= 0xFFFF0000u;
        d->mPos[0] = d->mPos[1] = {1.0f, 2.0f, 3.0f, 1.0f};
        g->mMatrix = kIdentityMatrix;
        g->mDrawConfig = (g->mDrawConfig & ~0x00F00000u) | 2u << 20;   // +Y
        g->updateSynchroLightShafts();
        if (animated) {
            EXPECT_FLOAT_EQ(u->mRegion.x, 16.0f / 64.0f);
            EXPECT_FLOAT_EQ(u->mRegion.y, 0.0f);
            EXPECT_FLOAT_EQ(u->mRegion.z, 24.0f / 64.0f);
            EXPECT_FLOAT_EQ(u->mRegion.w, 8.0f / 16.0f);
        } else {
            EXPECT_EQ(u->mRegion.x, 0.0f);
            EXPECT_EQ(u->mRegion.z, 1.0f);
            EXPECT_EQ(u->mRegion.w, 1.0f);
        }
        EXPECT_FLOAT_EQ(u->mColor.x, 16.0f / 255.0f * 0.5f);
        EXPECT_FLOAT_EQ(u->mColor.y, 32.0f / 255.0f * 0.5f);
        EXPECT_FLOAT_EQ(u->mColor.z, 64.0f / 255.0f * 0.5f);
        EXPECT_FLOAT_EQ(u->mColor.w, 128.0f / 255.0f);
        EXPECT_FLOAT_EQ(u->mLSNear, 10.0f);
        EXPECT_FLOAT_EQ(u->mLSFar, 60.0f);
        EXPECT_FLOAT_EQ(u->mLSFov, 25.0f);
        EXPECT_FLOAT_EQ(u->mPosition.y, 2.0f);
        EXPECT_FLOAT_EQ(u->mLookAt.x, 1.0f);
        EXPECT_FLOAT_EQ(u->mLookAt.y, 2.0f + 2.0f * 50.0f);   // the axis x size 2, over 50
        EXPECT_FLOAT_EQ(u->mLookAt.z, 3.0f);
        EXPECT_EQ(u->mLink.mpOwner, p.e.get());
    }
}

// Grass winds: the sync writes the units the particles made at birth, by
// form, with the wind group; a line takes its first and last points; a
// line of no points writes no ends; a dead unit is let go, not made anew.
// (No move type 24 generator binds yet: its particles are laid over a
// wider pool here.)
TEST(SynchroGrassWinds, FormsLinesAndDeadUnits) {
    SynchroUnits su;
    Played p(writeList(shaftEntry(false)), 2, {}, [](rEffectList& l) { giveAnim(l, {1}); });
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    p.frame();
    ParticleHeader* q = g->mpActiveHead;
    ASSERT_NE(q, nullptr);
    g->mRecordSize = sizeof(GrassWindParticle);
    ASSERT_GE(g->mStride, sizeof(GrassWindParticle) + 2 * 48);   // room for a line of two
    auto* gw = static_cast<GrassWindParticle*>(q);
    auto* area = reinterpret_cast<vector4*>(reinterpret_cast<uint8_t*>(q) + g->mRecordSize);
    gw->mWindGroup = 0x0F0;
    q->mFlags = (q->mFlags & ~0x3000000u) | 1u << 24;   // copy 1 the newest
    q->mPos[0] = {10.0f, 0.0f, 0.0f, 1.0f};
    q->mPos[1] = {20.0f, 0.0f, 0.0f, 1.0f};
    g->mInterpRate = 0.5f;

    auto* point = new uSynchroGrassWindPoint(p.e.get());
    gw->mKind = 0;
    q->mpUnit = point;
    g->updateSynchroGrassWinds();
    EXPECT_FLOAT_EQ(point->mPoint.x, 15.0f);
    EXPECT_EQ(point->mWindGroup, 0x0F0u);

    auto* line = new uSynchroGrassWindLine(p.e.get());
    gw->mKind = 2;
    q->mpUnit = line;
    for (const uint32_t n : {2u, 1u}) {
        SCOPED_TRACE(n);
        gw->mPointCount = uint8_t(n);
        for (uint32_t i = 0; i < 2 * n; ++i) area[i] = {0.0f, float(i), 0.0f, 0.0f};   // copy 0 then copy 1
        g->updateSynchroGrassWinds();
        EXPECT_FLOAT_EQ(line->mHeadPoint.x, 15.0f);
        EXPECT_FLOAT_EQ(line->mHeadPoint.y, 0.5f * (0.0f + float(n)));
        EXPECT_FLOAT_EQ(line->mTailPoint.y, 0.5f * (float(n - 1) + float(2 * n - 1)));
    }
    // The mend: no points, no ends written.
    line->mHeadPoint = {-1.0f, -1.0f, -1.0f, 0.0f};
    line->mTailPoint = {-2.0f, -2.0f, -2.0f, 0.0f};
    gw->mPointCount = 0;
    gw->mWindGroup = 0x700;
    g->updateSynchroGrassWinds();
    EXPECT_EQ(line->mHeadPoint.x, -1.0f);
    EXPECT_EQ(line->mTailPoint.x, -2.0f);
    EXPECT_EQ(line->mWindGroup, 0x700u);

    auto* dir = new uSynchroGrassWindDirection(p.e.get());
    gw->mKind = 1;
    q->mpUnit = dir;
    auto* r = reinterpret_cast<GrassWindDirectionRecord*>(area);
    r->mAngles[0] = r->mAngles[1] = {0.0f, 0.0f, 0.0f, 0.0f};
    q->mSize[0] = q->mSize[1] = 3.0f;
    q->mFlags &= 0xFFFF0000u | 0x3000000u;
    g->mMatrix = kIdentityMatrix;
    g->mDrawConfig = (g->mDrawConfig & ~0x00F00000u) | 5u << 20;   // -Z
    g->updateSynchroGrassWinds();
    EXPECT_FLOAT_EQ(dir->mDirection.z, -3.0f);

    // A unit killed elsewhere is let go and not made again.
    dir->kill();
    g->updateSynchroGrassWinds();
    EXPECT_EQ(q->mpUnit, nullptr);
    g->updateSynchroGrassWinds();
    EXPECT_EQ(q->mpUnit, nullptr);
    for (cUnit* u : {static_cast<cUnit*>(point), static_cast<cUnit*>(line), static_cast<cUnit*>(dir)}) delete u;
    g->mRecordSize = uint16_t(sizeof(DirectedParticle));
}

} // namespace particletest
