// The synchro record: a target is alive while new or active; the follower
// takes the target's Draw flag, draw-mode bits and views through the
// record's masks, without views whose viewport has no camera or, with the
// distance test, whose camera is too far.
#include "engine/app/cUnit.h"
#include "engine/environment/cSynchro.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uMotionCamera.h"

#include <gtest/gtest.h>

namespace {

TEST(Synchro, TargetAliveFollowsItsState) {
    cSynchro s;
    EXPECT_FALSE(s.isTargetAlive());
    cUnit target;
    s.mpTarget = &target;
    const struct {
        uint32_t be;
        bool alive;
    } cases[] = {{cUnit::BE_NONE, false}, {cUnit::BE_NEW, true}, {cUnit::BE_ACTIVE, true}, {cUnit::BE_KILL, false},
                 {cUnit::BE_DEAD, false}};
    for (const auto& c : cases) {
        target.setBeFlag(c.be);
        EXPECT_EQ(s.isTargetAlive(), c.alive) << c.be;
    }
}

TEST(Synchro, TheFollowerTakesTheTargetsViewsThroughTheRecord) {
    sCamera cameras;
    uMotionCamera near, far;
    near.setBeFlag(cUnit::BE_ACTIVE);
    far.setBeFlag(cUnit::BE_ACTIVE);
    near.mCameraPos = {10.0f, 0.0f, 0.0f, 0.0f};
    far.mCameraPos = {0.0f, 0.0f, 500.0f, 0.0f};
    cameras.setViewportCamera(0, &near);
    cameras.setViewportCamera(1, &far);
    cameras.snapshotCameraPositions();
    cUnit target, follower;
    target.setDrawView(0x3FF);
    target.mDrawMode = 0x00F3;
    target.mUnitFlags |= cUnit::FLAG_DRAW;
    follower.mDrawMode = 0xABCD0000u;
    struct Case {
        uint16_t viewMask, drawMode;
        uint32_t test;
        float distSq;
        uint32_t views;
        bool draw;
        uint32_t mode;
    };
    const Case cases[] = {
        {0x3FF, 0xFFFF, 0, 0.0f, 0x3, true, 0xABCD00F3u},     // viewports 0 and 1 have cameras
        {0x002, 0x0F0F, 0, 0.0f, 0x2, true, 0xABCD0003u},
        {0x3FF, 0xFFFF, 1, 200.0f, 0x1, true, 0xABCD00F3u},   // 10^2 within, 500^2 not
        {0x3FF, 0xFFFF, 1, 99.0f, 0x0, false, 0xABCD00F3u},
        {0x3FC, 0xFFFF, 0, 0.0f, 0x0, false, 0xABCD00F3u},    // views without cameras
    };
    for (const Case& c : cases) {
        cSynchro s;
        s.mpTarget = &target;
        s.mViewMask = c.viewMask, s.mDrawMode = c.drawMode, s.mDistanceTest = c.test, s.mDistanceSq = c.distSq;
        s.update(&follower);
        EXPECT_EQ(follower.getDrawView(), c.views) << c.viewMask << " " << c.distSq;
        EXPECT_EQ((follower.mUnitFlags & cUnit::FLAG_DRAW) != 0, c.draw) << c.viewMask;
        EXPECT_EQ(follower.mDrawMode, c.mode) << c.viewMask;
    }
    target.mUnitFlags &= ~uint32_t(cUnit::FLAG_DRAW);
    cSynchro s;
    s.mpTarget = &target;
    s.update(&follower);
    EXPECT_FALSE(follower.mUnitFlags & cUnit::FLAG_DRAW);
    cameras.setViewportCamera(0, nullptr);
    cameras.setViewportCamera(1, nullptr);
}

} // namespace
