// The effect system: kill range, LOD and cull tables, force, work areas,
// frame rate, volume cap, random sources and the screen filters it keeps
// for particle nodes.
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/collision/KxRandom.h"
#include "engine/core/KxPropertyList.h"
#include "engine/collision/sCollision.h"
#include "engine/effect/effect2d/uEffect2D.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/environment/cWind.h"
#include "engine/filter/uColorCorrectFilter.h"
#include "engine/filter/uGodRaysFilter.h"
#include "engine/filter/uMultiFilter.h"
#include "tests/support/FailingAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

KxPropertyNode* prop(KxPropertyList& list, const char* name) {
    KxPropertyNode* n = list.findByName(name);
    EXPECT_NE(n, nullptr) << name;
    return n;
}

TEST(EffectSystem, KillRangeSettersKeepMinBelowMax) {
    sEffect fx;
    EXPECT_EQ(IEffect(), &fx);
    EXPECT_TRUE(fx.isKilled(1));
    EXPECT_FALSE(fx.isKilled(0));
    EXPECT_FALSE(fx.isKilled(2));
    KxPropertyList list;
    fx.createPropertyList(&list);
    struct Step {
        const char* name;
        uint32_t value;
        uint16_t min, max;
    };
    const Step steps[] = {{"mKillNoMin", 10, 10, 10}, {"mKillNoMax", 5, 5, 5},    {"mKillNoMin", 0, 5, 5},
                          {"mKillNoMin", 70000, 5, 5}, {"mKillNoMax", 9, 5, 9},   {"mKillNoMin", 7, 7, 9}};
    for (const Step& s : steps) {
        prop(list, s.name)->setU32(s.value);
        EXPECT_EQ(fx.mKillNoMin, s.min) << s.name << " " << s.value;
        EXPECT_EQ(fx.mKillNoMax, s.max) << s.name << " " << s.value;
    }
    EXPECT_TRUE(fx.isKilled(8));
    EXPECT_FALSE(fx.isKilled(6));
}

TEST(EffectSystem, LodLevelsAndTheirPropertyPairs) {
    sEffect fx;
    struct Case {
        uint32_t group;
        float distance;
        uint32_t level;
    };
    const Case cases[] = {{0, 1999.9f, 0}, {0, 2000.0f, 1}, {0, 5000.0f, 3}, {3, 6000.0f, 0}, {3, 10.0f, 3},
                          {5, 2500.0f, 0}, {6, 10.0f, 0},   {99, 10.0f, 0}};
    for (const Case& c : cases) EXPECT_EQ(fx.getLodLevel(c.group, c.distance), c.level) << c.group << " " << c.distance;
    KxPropertyList list;
    fx.createPropertyList(&list);
    KxPropertyNode* hml = prop(list, "mHMLDist");
    const rangef set = {3000.0f, 1000.0f};
    hml->setValue8(&set);
    EXPECT_EQ(fx.mLodRange[0].mNear, 3000.0f);
    EXPECT_EQ(fx.mLodRange[0].mFar, 4000.0f);
    rangef back{};
    hml->getValue8(&back);
    EXPECT_EQ(back.start, 3000.0f);
    EXPECT_EQ(back.length, 1000.0f);
    fx.mLodRange[0] = {3000.0f, 1000.0f};   // far below near
    hml->getValue8(&back);
    EXPECT_EQ(back.start, 1000.0f);
    EXPECT_EQ(back.length, 2000.0f);
    fx.setCullDist(2, 300.0f);
    EXPECT_EQ(fx.mCullDist[2].mDistSq, 90000.0f);
    EXPECT_EQ(fx.mCullDist[7].mDist, 1000.0f);
}

TEST(EffectSystem, ForceVectorDirectionAndPower) {
    sEffect fx;
    fx.setForceVec({0, 0, 0, 0});
    EXPECT_EQ(fx.mForcePower, 0.0f);
    EXPECT_TRUE(fx.mForceDir.x == 0 && fx.mForceDir.y == 0 && fx.mForceDir.z == 0);
    fx.setForceDir({0, 2, 0, 0});
    fx.setForcePower(3.0f);
    EXPECT_TRUE(fx.mForceVec.x == 0 && fx.mForceVec.y == 6.0f && fx.mForceVec.z == 0);
    EXPECT_EQ(fx.mForceDir.y, 2.0f);
    fx.setForceVec({3, 0, 4, 0});
    EXPECT_FLOAT_EQ(fx.mForcePower, 5.0f);
    EXPECT_FLOAT_EQ(fx.mForceDir.z, 0.8f);
}

// Blocks 0-15 of the work area only: 16, the job index -1 or a size of 0
// or above the block size give null.
TEST(EffectSystem, WorkAreaBlocks) {
    sEffect fx;
    ASSERT_EQ(fx.getWorkBlockSize(), 0x8000u);
    struct Case {
        uint32_t block, size;
        bool given;
    };
    const Case cases[] = {{5, 0, false},  {5, 32769, false},      {5, 32768, true}, {0, 1, true},
                          {15, 16, true}, {16, 16, false},        {0xFFFFFFFFu, 16, false}};
    for (const Case& c : cases) {
        void* p = fx.getWorkArea(c.block, c.size);
        EXPECT_EQ(p != nullptr, c.given) << c.block << " " << c.size;
        if (p) {
            EXPECT_EQ(static_cast<uint8_t*>(p), static_cast<uint8_t*>(fx.getWorkBlock(0)) + size_t(c.block) * 0x8000);
        }
    }
    EXPECT_EQ(fx.getWorkBlock(16), nullptr);
    // Size 1 makes 16-byte blocks; 0, or a size beyond 32 bits once rounded, keeps the area.
    ASSERT_TRUE(fx.allocWorkArea(1));
    EXPECT_EQ(fx.getWorkBlockSize(), 16u);
    void* kept = fx.getWorkBlock(3);
    EXPECT_FALSE(fx.allocWorkArea(0));
    EXPECT_FALSE(fx.allocWorkArea(0xFFFFFFF8u));
    EXPECT_EQ(fx.getWorkBlock(3), kept);
    EXPECT_EQ(static_cast<uint8_t*>(fx.getWorkBlock(15)) - static_cast<uint8_t*>(fx.getWorkBlock(0)), 15 * 16);
    // 16 blocks past the allocator's largest block: no area, every block null.
    EXPECT_FALSE(fx.allocWorkArea(0x10000000u));
    EXPECT_EQ(fx.getWorkArea(0, 16), nullptr);
}

TEST(EffectSystem, FrameRateVolumeCapAndSerials) {
    sEffect fx;
    for (float bad : {0.0f, -30.0f, NAN, INFINITY}) {
        EXPECT_FALSE(fx.setEffectFps(bad)) << bad;
        EXPECT_EQ(fx.mEffectFps, 60.0f);
    }
    KxPropertyList list;
    fx.createPropertyList(&list);
    prop(list, "mEffectFps")->setF32(0.0f);
    EXPECT_EQ(fx.mEffectFps, 60.0f);
    EXPECT_TRUE(fx.setEffectFps(30.0f));
    fx.mEffectFpsEnable = true;
    EXPECT_EQ(fx.getBaseFps(), 30.0f);
    // "EffectVolume" LOW caps every request at 0 but the level above the setting's range.
    fx.mEffectVolume = sEffect::EFC_VOLUME_LOW;
    for (uint32_t asked : {0u, 1u, 2u}) EXPECT_EQ(fx.capVolume(asked), 0u);
    EXPECT_EQ(fx.capVolume(3), 3u);
    fx.mEffectVolume = sEffect::EFC_VOLUME_MEDIUM;
    EXPECT_EQ(fx.capVolume(2), 1u);
    EXPECT_EQ(fx.nextSerialNumber(), 0u);
    EXPECT_EQ(fx.nextSerialNumber(), 1u);
    // Each update steps the global frame.
    fx.update();
    fx.update();
    EXPECT_EQ(fx.getGlobalFrame(), 2u);
}

// The event generator repeats from its seed; the program's generator,
// which decides game results, is stepped by the update thread alone.
TEST(EffectSystem, RandomSources) {
    sEffect fx;
    fx.setEventRandomSeed(1234);
    KxRandom expect(1234);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(fx.getRandom(true), expect.next());
    KxRandom program = gRandom;
    const uint32_t first = fx.getRandom(false);
    EXPECT_EQ(first, program.next());
    const KxRandom before = gRandom;
    std::vector<uint32_t> drawn[2];
    std::thread jobs[2];
    for (int t = 0; t < 2; ++t)
        jobs[t] = std::thread([&, t] {
            for (int i = 0; i < 1000; ++i) drawn[t].push_back(fx.getRandom(false));
        });
    for (std::thread& j : jobs) j.join();
    EXPECT_TRUE(gRandom.x == before.x && gRandom.y == before.y && gRandom.z == before.z && gRandom.w == before.w);
    EXPECT_NE(drawn[0], drawn[1]);   // each thread its own generator
    EXPECT_EQ(fx.getRandom(false), program.next());
}

TEST(EffectSystem, EffectsAreMadeUnbound) {
    sEffect fx;
    uEffect* e = fx.createEffect();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getEffectList(), nullptr);
    delete e;
    cUnit* screen = fx.createEffect2D();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->getDTI()->getName(), std::string("uEffect2D"));
    EXPECT_EQ(static_cast<uEffect2D*>(screen)->getResource(), nullptr);
    delete screen;
    cUnit* simple = fx.createSimpleEffect();
    ASSERT_NE(simple, nullptr);
    EXPECT_EQ(simple->getDTI()->getName(), std::string("uSimpleEffect"));
    delete simple;
    EXPECT_EQ(fx.getCollisionTypeMask(), 0x7FFFFFFFu);
    EXPECT_EQ(fx.getCollisionFilterMask(), 0x3FFFFFFFu);
}

// The collision query record: type and attribute first, group eighth in
// the constructor; group, type, attribute first in memory.
TEST(EffectSystem, CollisionParameterRecord) {
    const sCollision::ScrColParam& d = sCollision::getDefaultParam();
    EXPECT_EQ(d.mGroupMask, 0xFFFFFFFFu);
    EXPECT_EQ(d.mTypeMask, 0x7FFFFFFFu);
    EXPECT_EQ(d.mAttributeMask, 0x3FFFFFFFu);
    sCollision::ScrColParam p(1, 2, 0, 0, 0, 0, 0, 3);
    uint32_t words[3];
    std::memcpy(words, &p, sizeof words);
    EXPECT_EQ(words[0], 3u);
    EXPECT_EQ(words[1], 1u);
    EXPECT_EQ(words[2], 2u);
    p.assign(d);
    EXPECT_EQ(p.mGroupMask, 0xFFFFFFFFu);
    EXPECT_EQ(p.mAttributeMask, 0x3FFFFFFFu);
}

// Requests create (or reuse) one unit per viewport bit; a unit without a
// request since the last frame start is killed at the next.
TEST(EffectSystem, FilterUnitsFollowTheirRequests) {
    sUnit units(32, 32);
    sEffect fx;
    fx.mFilter[sEffect::FILTER_BLUR].mPass = 2;
    fx.mFilter[sEffect::FILTER_GOD_RAYS].mPass = 3;
    BlurFilterRequest record{};
    record.mKeys.mViewMask = 0x05;
    fx.requestBlurFilter(record, nullptr);
    const sEffect::FilterGroup& blur = fx.getFilterGroup(sEffect::FILTER_BLUR);
    ASSERT_NE(blur.mpUnit[0], nullptr);
    ASSERT_NE(blur.mpUnit[2], nullptr);
    for (uint32_t v : {1u, 3u, 4u, 5u, 6u, 7u}) EXPECT_EQ(blur.mpUnit[v], nullptr) << v;
    uMultiFilter* first = blur.mpUnit[0];
    EXPECT_TRUE(first->isKindOf(&uMultiBlurFilter::DTI));
    EXPECT_EQ(first->getDrawView(), 1u);
    EXPECT_EQ(blur.mpUnit[2]->getDrawView(), 4u);
    EXPECT_EQ(first->mPass, 5u);   // a group pass of 2 draws in pass 5
    EXPECT_EQ(first->mPriority, 4100u);
    EXPECT_EQ(first->mDrawNum, 16u);
    fx.requestBlurFilter(record, nullptr);
    EXPECT_EQ(blur.mpUnit[0], first);   // reused
    EXPECT_EQ(first->mEntry, 2u);
    GodRaysFilterRequest rays{};
    rays.mKeys.mViewMask = 0x05;
    fx.requestGodRaysFilter(rays);
    EXPECT_EQ(fx.getFilterGroup(sEffect::FILTER_GOD_RAYS).mpUnit[0]->mPass, 3u);

    fx.beginFrame();   // had requests: kept, counts cleared
    EXPECT_EQ(blur.mpUnit[0], first);
    EXPECT_EQ(first->mEntry, 0u);
    fx.beginFrame();   // none since: killed
    EXPECT_EQ(blur.mpUnit[0], nullptr);
    EXPECT_EQ(blur.mpUnit[2], nullptr);
    EXPECT_EQ(first->getBeFlag(), uint32_t(cUnit::BE_KILL));
    fx.reset();
    EXPECT_EQ(fx.getFilterGroup(sEffect::FILTER_GOD_RAYS).mpUnit[0], nullptr);
    units.reset();   // the manager deletes its units
}

// The filter kinds the system feeds: entries up to the capacity, a draw
// maximum of 1 to 4, and the blur's hold on each entry's mask, given back
// when the entries go.
TEST(EffectSystem, MultiFiltersHoldTheirRequests) {
    uMultiBlurFilter blur;
    EXPECT_EQ(blur.mDrawNum, 0u);
    uMultiBlurFilter::Entry entry{};
    entry.mKeys.mPrimary = 7;
    entry.mParam.mMode = 1;
    entry.mParam.mWPos[0] = 3.0f;
    EXPECT_FALSE(blur.addEntry(entry, nullptr));   // no slots yet
    blur.setEntryCapacity(2);
    ASSERT_EQ(blur.mDrawNum, 2u);
    auto* a = new rEffectAnim;
    auto* b = new rEffectAnim;
    entry.mParam.mpMaskTexture = a;   // the record's own mask is replaced, never held
    EXPECT_TRUE(blur.addEntry(entry, a));
    EXPECT_TRUE(blur.addEntry(entry, b));
    EXPECT_FALSE(blur.addEntry(entry, a));   // full: dropped, no reference taken
    EXPECT_EQ(a->getRefCount(), 2);
    EXPECT_EQ(b->getRefCount(), 2);
    const auto* got = static_cast<const uMultiBlurFilter::Entry*>(blur.getEntry(1));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->mKeys.mPrimary, 7u);
    EXPECT_EQ(got->mParam.mWPos[0], 3.0f);
    EXPECT_EQ(got->mParam.mpMaskTexture, b);
    EXPECT_EQ(blur.getEntry(2), nullptr);
    // The next frame's entry in slot 0 takes the place of the old one.
    blur.mEntry = 0;
    EXPECT_TRUE(blur.addEntry(entry, b));
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_EQ(b->getRefCount(), 3);
    blur.setEntryCapacity(2);   // the same capacity keeps everything
    EXPECT_EQ(blur.mEntry, 1u);
    blur.setEntryCapacity(3);   // another frees the entries and their holds
    EXPECT_EQ(blur.mDrawNum, 3u);
    EXPECT_EQ(blur.mEntry, 0u);
    EXPECT_EQ(b->getRefCount(), 1);
    EXPECT_EQ(static_cast<const uMultiBlurFilter::Entry*>(blur.getEntry(0))->mParam.mpMaskTexture, nullptr);
    a->release();
    b->release();

    // The god rays' request is a whole entry; the texture references it
    // carries are never taken: a slot keeps its own targets.
    uMultiGodRaysFilter::Entry sent;
    std::memset(static_cast<void*>(&sent), 0, sizeof sent);
    sent.mKeys.mViewMask = 3, sent.mKeys.mPrimary = 7, sent.mKeys.mTie[2] = 9;
    resetGodRaysSetting(sent.mSetting);
    sent.mSetting.mDecay = 0.5f;
    sent.mSetting.mDirectionLength = 123.0f;   // the last field before the references
    sent.mSetting.mStartZ = 77.0f;             // the first after them
    sent.mSetting.mEdgeFadeFloor = 0.25f;      // the last field
    sent.mSetting.mFlags |= GodRaysSetting::kUseEdgeFade;
    alignas(16) static uint8_t notOurs[64];
    sent.mSetting.mpFinal = reinterpret_cast<nDraw::Texture*>(notOurs);
    sent.mSetting.mpBlur[0] = reinterpret_cast<nDraw::Texture*>(notOurs + 16);
    uMultiGodRaysFilter rays;
    for (auto [asked, kept] : {std::pair{0u, 1u}, {1u, 1u}, {3u, 3u}, {4u, 4u}, {5u, 4u}, {0xFFFFFFFFu, 4u}}) {
        rays.setDrawMax(asked);
        EXPECT_EQ(rays.getDrawMax(), kept) << asked;
    }
    rays.setEntryCapacity(1);
    const auto* fresh = static_cast<const uMultiGodRaysFilter::Entry*>(rays.getEntry(0));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->mSetting.mMaskRadius, 1000.0f);   // each slot starts at the defaults
    EXPECT_TRUE(rays.addEntry(sent));
    EXPECT_FALSE(rays.addEntry(sent));
    const auto* kept = static_cast<const uMultiGodRaysFilter::Entry*>(rays.getEntry(0));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->mKeys.mPrimary, 7u);
    EXPECT_EQ(kept->mKeys.mTie[2], 9u);
    EXPECT_EQ(kept->mSetting.mDecay, 0.5f);
    EXPECT_EQ(kept->mSetting.mDirectionLength, 123.0f);
    EXPECT_EQ(kept->mSetting.mStartZ, 77.0f);
    EXPECT_EQ(kept->mSetting.mEdgeFadeFloor, 0.25f);
    EXPECT_EQ(kept->mSetting.mFlags, sent.mSetting.mFlags);
    EXPECT_EQ(kept->mSetting.mpFinal, nullptr);   // no renderer here: no targets, and not the sender's
    EXPECT_EQ(kept->mSetting.mpBlur[0], nullptr);
    rays.setEntryCapacity(0);
    EXPECT_EQ(rays.mDrawNum, 0u);
    EXPECT_FALSE(rays.addEntry(sent));
}

// Sixteen slots take sixteen entries a frame. Storage that cannot be had
// leaves no capacity (freeing is safe); through the effect system such a
// filter is installed, refuses everything and goes at the next frame start.
TEST(EffectSystem, AFullOrUnallocatedMultiFilterRefusesEntries) {
    uMultiBlurFilter f;
    f.setEntryCapacity(16);
    const uMultiBlurFilter::Entry e{};
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(f.addEntry(e, nullptr)) << i;
    EXPECT_FALSE(f.addEntry(e, nullptr));
    EXPECT_EQ(f.mEntry, 16u);
    f.setEntryCapacity(0x7FFFFFFFu);   // beyond any block
    EXPECT_EQ(f.mDrawNum, 0u);
    EXPECT_FALSE(f.addEntry(e, nullptr));

    sUnit units(32, 32);
    sEffect fx;
    const uint32_t category = uMultiBlurFilter::DTI.getCategory();
    KxAllocator* saved = kxGetAllocator(category);
    FailingAllocator fail;
    fail.failFrom = 1;
    uMultiBlurFilter g;   // made before the allocator fails
    kxSetAllocator(category, &fail);
    g.setEntryCapacity(4);
    EXPECT_EQ(g.mDrawNum, 0u);
    EXPECT_EQ(g.getEntry(0), nullptr);
    EXPECT_FALSE(g.addEntry(e, nullptr));
    g.freeEntries();
    // The unit itself comes from the default allocator, its entries would not.
    kxSetAllocator(category, saved);
    BlurFilterRequest record{};
    record.mKeys.mViewMask = 1;
    fx.mFilter[sEffect::FILTER_BLUR].mNum = 4;
    fx.requestBlurFilter(record, nullptr);
    uMultiFilter* unit = fx.getFilterGroup(sEffect::FILTER_BLUR).mpUnit[0];
    ASSERT_NE(unit, nullptr);
    kxSetAllocator(category, &fail);
    unit->setEntryCapacity(8);   // as a new unit's failed allocation leaves it
    kxSetAllocator(category, saved);
    EXPECT_EQ(unit->mDrawNum, 0u);
    fx.requestBlurFilter(record, nullptr);
    EXPECT_EQ(unit->mEntry, 0u);
    fx.beginFrame();
    EXPECT_EQ(fx.getFilterGroup(sEffect::FILTER_BLUR).mpUnit[0], nullptr);
    EXPECT_EQ(unit->getBeFlag(), uint32_t(cUnit::BE_KILL));
    // A kind of no capacity installs nothing.
    fx.mFilter[sEffect::FILTER_BLUR].mNum = 0;
    fx.requestBlurFilter(record, nullptr);
    EXPECT_EQ(fx.getFilterGroup(sEffect::FILTER_BLUR).mpUnit[0], nullptr);
    units.reset();
}

// Particles on four job threads hand their entries in under the effect
// lock: each view's filter gets every entry once, none beyond its slots.
TEST(EffectSystem, FilterEntriesFromJobThreads) {
    sUnit units(32, 32);
    sEffect fx;
    fx.mFilter[sEffect::FILTER_BLUR].mNum = 24;
    setMultiThreadFlag(true);   // as while the job threads run: the systems lock what they share
    std::thread jobs[4];
    for (uint32_t t = 0; t < 4; ++t)
        jobs[t] = std::thread([&fx, t] {
            for (uint32_t i = 0; i < 8; ++i) {
                uMultiBlurFilter::Entry e{};
                e.mKeys.mViewMask = 0x3;
                e.mKeys.mTie[0] = t, e.mKeys.mTie[2] = i;
                fx.requestBlurFilter(e, nullptr);
            }
        });
    for (std::thread& j : jobs) j.join();
    setMultiThreadFlag(false);
    const sEffect::FilterGroup& blur = fx.getFilterGroup(sEffect::FILTER_BLUR);
    for (uint32_t v = 0; v < 2; ++v) {
        uMultiFilter* u = blur.mpUnit[v];
        ASSERT_NE(u, nullptr) << v;
        EXPECT_EQ(u->mEntry, 24u);   // the last eight refused
        uint32_t seen = 0;
        for (uint32_t i = 0; i < u->mEntry; ++i) {
            const auto* e = static_cast<const uMultiBlurFilter::Entry*>(u->getEntry(i));
            ASSERT_NE(e, nullptr);
            const uint32_t bit = 1u << (e->mKeys.mTie[0] * 8 + e->mKeys.mTie[2]);
            EXPECT_EQ(seen & bit, 0u);
            seen |= bit;
        }
    }
    EXPECT_EQ(blur.mpUnit[2], nullptr);
    units.reset();
}

// A paused main system without a pending step keeps the filter units and
// their requests at the frame start; the effect frame counts on.
TEST(EffectSystem, WhilePausedTheFiltersStayAndTheFrameCounts) {
    sMain main;
    ASSERT_EQ(IMain(), &main);
    sUnit units(32, 32);
    sEffect fx;
    ColorCorrectFilterRequest record{};   // a grade's request is a whole entry
    record.mKeys.mViewMask = 0x01;
    fx.requestColorCorrectFilter(record);
    const sEffect::FilterGroup& cc = fx.getFilterGroup(sEffect::FILTER_COLOR_CORRECT);
    uMultiFilter* unit = cc.mpUnit[0];
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->mPriority, 26000u);
    main.mPause = true;
    fx.mWindMove = true;
    fx.setForceVec({1.0f, 0.0f, 0.0f, 0.0f});
    for (int i = 0; i < 3; ++i) {
        fx.beginFrame();
        fx.update();
    }
    EXPECT_EQ(cc.mpUnit[0], unit);
    EXPECT_EQ(unit->mEntry, 1u);
    EXPECT_EQ(fx.getGlobalFrame(), 3u);
    EXPECT_EQ(fx.mForceVec.x, 1.0f);   // the wind waits too
    main.mStepCounter = 1;   // one frame to step
    fx.beginFrame();
    EXPECT_EQ(unit->mEntry, 0u);
    fx.update();   // the step moves the wind once
    cWind once;
    EXPECT_EQ(fx.mForceVec.x, once.update(main.mDeltaTime).x);
    EXPECT_NE(fx.mForceVec.x, 1.0f);
    main.mStepCounter = 0;
    main.mPause = false;
    fx.beginFrame();
    EXPECT_EQ(cc.mpUnit[0], nullptr);
    units.reset();
}

// The property list in its order, from "Effect Control" on; only the two
// status values go unsaved.
TEST(EffectSystem, PropertiesInTheirOrder) {
    sEffect fx;
    KxPropertyList list;
    fx.createPropertyList(&list);
    const std::vector<std::string> names = {
        "Effect Control", "mKillNoMin", "mKillNoMax", "mMBFPass", "mMBFNum", "mMBFDrawMax", "mMBFDrawPriority",
        "mMCCFPass", "mMCCFNum", "mMCCFDrawMax", "mMCCFDrawPriority", "mMGRFPass", "mMGRFNum", "mMGRFDrawMax",
        "mMGRFDrawPriority", "mExclusionTrait", "mLifeRateCurveFlag", "Effect LOD", "mHMLDist", "mHMMDist",
        "mHHMDist", "mLMHDist", "mMMHDist", "mMHHDist", "mDefaultLODType", "Effect Culling", "mCullDist",
        "Effect Draw", "mLensFlareScale", "System Parameter", "mEffectFps", "mEffectFpsEnable", "EventRandomSeed",
        "mTempBuffSize", "mDefaultSizeAdjustType", "mDefaultScreenSize", "mOcclusionParticleDraw",
        "Force Parameter", "mForceVec", "mForceDir", "mForcePower", "mWindMove", "mWindDeltaTimeActive",
        "mWindDeltaTime", "mWind"};
    std::vector<std::string> got;
    bool started = false;
    for (uint32_t i = 0; i < list.getCount(); ++i) {
        const KxPropertyNode* n = list.getAt(i);
        if (n->mType == PT_GROUPEND) continue;
        const std::string name = n->mName ? n->mName : "";
        started = started || name == "Effect Control";
        if (!started) continue;
        got.push_back(name);
        if (n->mType == PT_GROUP) continue;
        const bool status = name == "mTempBuffSize" || name == "mDefaultScreenSize";
        EXPECT_EQ((n->mFlags & PF_NOSAVE) != 0, status) << name;
    }
    EXPECT_EQ(got, names);
}

// With the wind moving the force, each update takes the wind's vector as
// the force, its length as the power and its direction; without, the force
// stays as set.
TEST(EffectSystem, TheWindMovesTheForce) {
    sEffect fx;
    fx.setForceVec({0.0f, 3.0f, 4.0f, 0.0f});
    EXPECT_FLOAT_EQ(fx.mForcePower, 5.0f);
    fx.update();   // the wind does not move the force
    EXPECT_FLOAT_EQ(fx.mForceVec.z, 4.0f);
    fx.mWindMove = true;
    fx.mWindDeltaTimeActive = true;
    fx.mWindDeltaTime = 7.0f;
    cWind wind;
    for (int i = 0; i < 5; ++i) {
        fx.update();
        const vector3 v = wind.update(7.0f);
        EXPECT_EQ(fx.mForceVec.x, v.x);
        EXPECT_EQ(fx.mForceVec.y, v.y);
        EXPECT_EQ(fx.mForceVec.z, v.z);
        const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        EXPECT_FLOAT_EQ(fx.mForcePower, l);
        EXPECT_FLOAT_EQ(fx.mForceDir.z, v.z / l);
    }
}

} // namespace
