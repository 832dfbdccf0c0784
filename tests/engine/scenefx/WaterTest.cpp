// The water unit's ripples: the array the ripple count makes, a ripple's
// step and end, its resource given back once, the offset and the switch
// that releases every ripple.
#include "engine/app/cResource.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/scenefx/uWater.h"

#include <gtest/gtest.h>

namespace {

class rRippleMap : public cResource {
    KX_DECLARE_CLASS(rRippleMap, cResource)
};

} // namespace

KX_IMPLEMENT_CLASS(rRippleMap, cResource)

namespace {

using Ripple = uWater::Ripple;

// A ripple holding one reference of r, counter running forward.
void start(Ripple& p, cResource* r, uint16_t flags, float speed) {
    r->addRef();
    p.mpResource = r;
    p.mCounter.mFlags = flags;
    p.mCounter.mFrameCount = 10;
    p.mCounter.mLastFrame = 9;
    p.mFrameSpeed = speed;
}

TEST(Water, RippleStepTable) {
    auto* map = new rRippleMap;
    const int32_t refs = map->getRefCount();
    struct Case {
        const char* what;
        float growth, rate, elapsed, want;
    };
    const Case cases[] = {
        {"grows", 0.2f, 1.0f, 0.5f, 0.7f},
        {"integrated, then clamped at 0", 0.2f, -1.0f, 0.5f, 0.0f},
        {"shrinks above 0", 0.9f, -1.0f, 0.5f, 0.4f},
    };
    for (const Case& c : cases) {
        Ripple p;
        start(p, map, cFrameCounter::RUNNING | cFrameCounter::LOOP, 2.0f);
        p.mPosX = 1.0f, p.mPosZ = -1.0f, p.mRateX = 4.0f, p.mRateZ = -2.0f;
        for (int i = 0; i < 3; ++i) p.mGrowth[i] = c.growth, p.mGrowthRate[i] = c.rate;
        p.update(c.elapsed);
        EXPECT_FLOAT_EQ(p.mCounter.mStep, 2.0f * c.elapsed) << c.what;
        EXPECT_FLOAT_EQ(p.mCounter.mFrame, 2.0f * c.elapsed) << c.what;
        EXPECT_FLOAT_EQ(p.mPosX, 1.0f + 4.0f * c.elapsed) << c.what;
        EXPECT_FLOAT_EQ(p.mPosZ, -1.0f - 2.0f * c.elapsed) << c.what;
        for (float g : p.mGrowth) EXPECT_FLOAT_EQ(g, c.want) << c.what;
    }
    EXPECT_EQ(map->getRefCount(), refs);   // each ripple's destructor gave its reference back
    map->release();
}

TEST(Water, ARippleEndsOnceAndLeavesItsValues) {
    auto* map = new rRippleMap;
    const int32_t refs = map->getRefCount();
    Ripple p;
    start(p, map, cFrameCounter::RUNNING | cFrameCounter::REPORT_END, 1.0f);
    p.mCounter.mFrame = 9.0f;
    p.mPosX = 5.0f, p.mRateX = 1.0f, p.mGrowth[0] = 0.5f, p.mGrowthRate[0] = 1.0f;
    EXPECT_EQ(map->getRefCount(), refs + 1);
    p.update(1.0f);   // 9 + 1 reaches the count: the end
    EXPECT_EQ(p.mpResource, nullptr);
    EXPECT_EQ(map->getRefCount(), refs);
    EXPECT_EQ(p.mPosX, 5.0f);   // as before that update
    EXPECT_EQ(p.mGrowth[0], 0.5f);
    p.update(1.0f);   // idle now
    EXPECT_EQ(p.mPosX, 5.0f);
    EXPECT_EQ(map->getRefCount(), refs);

    // An idle ripple's destructor releases nothing; a running one releases once.
    { Ripple idle; }
    EXPECT_EQ(map->getRefCount(), refs);
    {
        Ripple q;
        start(q, map, cFrameCounter::RUNNING, 1.0f);
        EXPECT_EQ(map->getRefCount(), refs + 1);
    }
    EXPECT_EQ(map->getRefCount(), refs);
    map->release();
}

TEST(Water, TheRippleCountMakesTheArrayFromTheWatersAllocator) {
    KxAllocator* a = uWater::DTI.getAllocator();
    ASSERT_NE(a, nullptr);
    auto* map = new rRippleMap;
    const int32_t refs = map->getRefCount();
    const uint32_t before = a->getUsedSize();
    {
        uWater water;
        KxPropertyList list;
        water.createPropertyList(&list);
        KxPropertyNode* num = list.findByName("mRippleNum");
        ASSERT_NE(num, nullptr);
        num->setU32(3);
        ASSERT_EQ(water.getRippleNum(), 3u);
        EXPECT_EQ(num->getU32(), 3u);
        for (uint32_t j = 0; j < 3; ++j) {
            const Ripple& p = water.getRipples()[j];
            EXPECT_EQ(p.mpResource, nullptr);
            EXPECT_EQ(p.mCounter.mFlags, 0);
            EXPECT_EQ(p.mCounter.mFrame, 0.0f);
            const uint16_t* q = water.getRippleIndices() + 6 * j;
            const uint16_t want[6] = {uint16_t(4 * j), uint16_t(4 * j + 1), uint16_t(4 * j + 2),
                                      uint16_t(4 * j + 1), uint16_t(4 * j + 2), uint16_t(4 * j + 3)};
            for (int k = 0; k < 6; ++k) EXPECT_EQ(q[k], want[k]) << j << " " << k;
        }
        EXPECT_GT(a->getUsedSize(), before);

        // The move steps every ripple with the unit's elapsed time.
        start(water.getRipples()[0], map, cFrameCounter::RUNNING | cFrameCounter::LOOP, 1.0f);
        start(water.getRipples()[2], map, cFrameCounter::RUNNING | cFrameCounter::LOOP, 1.0f);
        water.getRipples()[2].mRateX = 1.0f;
        water.mDeltaTime = 0.5f;
        water.move();
        EXPECT_FLOAT_EQ(water.getRipples()[0].mCounter.mFrame, 0.5f);
        EXPECT_FLOAT_EQ(water.getRipples()[2].mPosX, 0.5f);
        EXPECT_FLOAT_EQ(water.getRipples()[1].mCounter.mFrame, 0.0f);   // idle

        // The offset moves running ripples only.
        water.offset(10.0f, -3.0f);
        EXPECT_FLOAT_EQ(water.getRipples()[2].mPosX, 10.5f);
        EXPECT_FLOAT_EQ(water.getRipples()[2].mPosZ, -3.0f);
        EXPECT_EQ(water.getRipples()[1].mPosX, 0.0f);
        EXPECT_EQ(map->getRefCount(), refs + 2);

        // A new count destroys the old array: both references come back.
        num->setU32(1);
        EXPECT_EQ(map->getRefCount(), refs);
        ASSERT_EQ(water.getRippleNum(), 1u);

        // Switching the ripples on releases every ripple's resource, once.
        start(water.getRipples()[0], map, cFrameCounter::RUNNING, 1.0f);
        KxPropertyNode* enable = list.findByName("mRippleEnable");
        ASSERT_NE(enable, nullptr);
        enable->setU8(1);
        EXPECT_EQ(water.getRipples()[0].mpResource, nullptr);
        EXPECT_EQ(map->getRefCount(), refs);
        start(water.getRipples()[0], map, cFrameCounter::RUNNING, 1.0f);
        enable->setU8(1);   // no change: kept
        EXPECT_EQ(water.getRipples()[0].mpResource, map);

        KxPropertyNode* shadow = list.findByName("mShadowReceiveEnable");
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(shadow->mFlags, 0x80);
        water.mShadowReceiveEnable = 1;
        EXPECT_EQ(shadow->getU8(), 1);
    }
    EXPECT_EQ(map->getRefCount(), refs);   // the unit's destructor
    EXPECT_EQ(a->getUsedSize(), before);
    map->release();
}

} // namespace
