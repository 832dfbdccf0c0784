// The synchro record: a target is alive while new or active; the follower
// takes the target's Draw flag, draw-mode bits and views through the
// record's masks, without views whose viewport has no camera or, with the
// distance test, whose camera is too far.
#include "engine/app/cUnit.h"
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/environment/cSynchro.h"
#include "engine/environment/uSynchro.h"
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

// ---- synchro units: the link to the owner ----

// Cameras in viewports 0 and 1; viewport 1's frustum keeps x >= 0 only.
struct TwoViews {
    sCamera cameras;
    uMotionCamera a, b;
    TwoViews() {
        a.setBeFlag(cUnit::BE_ACTIVE);
        b.setBeFlag(cUnit::BE_ACTIVE);
        a.mCameraPos = {10.0f, 0.0f, 0.0f, 0.0f};
        b.mCameraPos = {0.0f, 0.0f, 500.0f, 0.0f};
        cameras.setViewportCamera(0, &a);
        cameras.setViewportCamera(1, &b);
        cameras.snapshotCameraPositions();
        cameras.getViewport(1).mFrustumPlane[0] = {{1.0f, 0.0f, 0.0f}, 0.0f};
    }
    ~TwoViews() {
        cameras.setViewportCamera(0, nullptr);
        cameras.setViewportCamera(1, nullptr);
    }
};

TEST(SynchroUnits, TheOwnersStateDecidesLifeAndDraw) {
    cUnit owner;
    owner.mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
    const struct {
        uint32_t be;
        bool alive, draw;
    } cases[] = {{cUnit::BE_NONE, false, false}, {cUnit::BE_NEW, true, false}, {cUnit::BE_ACTIVE, true, true},
                 {cUnit::BE_KILL, false, false}, {cUnit::BE_DEAD, false, false}};
    for (const auto& c : cases) {
        owner.setBeFlag(c.be);
        uSynchroPointLight light(&owner);
        light.setBeFlag(cUnit::BE_ACTIVE);
        light.mUnitFlags |= cUnit::FLAG_DRAW;
        light.moveAfter();
        EXPECT_EQ(light.getBeFlag(), c.alive ? uint32_t(cUnit::BE_ACTIVE) : uint32_t(cUnit::BE_KILL)) << c.be;
        if (c.alive) {
            EXPECT_EQ((light.mUnitFlags & cUnit::FLAG_DRAW) != 0, c.draw) << c.be;
        }
    }
    // Made through its record: no owner, so it ends at once.
    KxObject* made = uSynchroGrassWindLine::DTI.newInstance();
    ASSERT_NE(made, nullptr);
    auto* line = static_cast<uSynchroGrassWindLine*>(made);
    EXPECT_EQ(line->mLink.mpOwner, nullptr);
    line->setBeFlag(cUnit::BE_ACTIVE);
    line->moveAfter();
    EXPECT_EQ(line->getBeFlag(), uint32_t(cUnit::BE_KILL));
    delete line;
    // The owner's Disp flag or a line that is not drawn clears the unit's.
    owner.setBeFlag(cUnit::BE_ACTIVE);
    owner.mUnitFlags &= ~uint32_t(cUnit::FLAG_DISP);
    uSynchroModel model(&owner);
    model.setBeFlag(cUnit::BE_ACTIVE);
    model.mUnitFlags |= cUnit::FLAG_DRAW;
    model.moveAfter();
    EXPECT_FALSE(model.mUnitFlags & cUnit::FLAG_DRAW);
    owner.mUnitFlags |= cUnit::FLAG_DISP;
    sUnit units(8, 1);
    owner.setMoveLine(3);
    units.getMoveLine(3)->setFlag(sUnit::MoveLine::FLAG_DRAW, false);
    model.moveAfter();
    EXPECT_FALSE(model.mUnitFlags & cUnit::FLAG_DRAW);
    units.getMoveLine(3)->setFlag(sUnit::MoveLine::FLAG_DRAW, true);
    model.moveAfter();
    EXPECT_TRUE(model.mUnitFlags & cUnit::FLAG_DRAW);
}

TEST(SynchroUnits, ViewsByDistanceAndCulling) {
    TwoViews views;
    cUnit owner;
    owner.setBeFlag(cUnit::BE_ACTIVE);
    owner.mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
    struct Case {
        uint16_t viewMask;
        uint32_t distanceCheck;
        float limit;
        uint8_t sphere, box, far, mode;
        float x, radius, farLimit;
        uint32_t views;
        float boxX = 0.0f;   // box centre when not the point's
        bool ownBox = false;
    };
    // The test point sits at (x, 0, 0); the box is the point (or boxX) +- radius.
    const Case cases[] = {
        {0x3FF, 0, 0.0f, 0, 0, 0, 0, 0.0f, 1.0f, 0.0f, 0x3FF},       // no test: the mask as it stands
        {0x003, 1, 200.0f, 0, 0, 0, 0, 0.0f, 1.0f, 0.0f, 0x001},     // view 1's camera 500 away
        {0x30F, 1, 1e9f, 0, 0, 0, 0, 0.0f, 1.0f, 0.0f, 0x303},       // views 2, 3 have no camera; 8, 9 pass
        {0x003, 0, 0.0f, 1, 0, 0, 0, -50.0f, 5.0f, 0.0f, 0x001},     // sphere left of view 1's plane
        {0x003, 0, 0.0f, 1, 0, 0, 0, -3.0f, 5.0f, 0.0f, 0x003},      // it reaches across
        {0x003, 0, 0.0f, 1, 1, 0, 0, -50.0f, 60.0f, 0.0f, 0x003},    // radius 60 reaches across
        {0x003, 0, 0.0f, 1, 1, 0, 0, -50.0f, 5.0f, 0.0f, 0x001},     // both out
        {0x003, 0, 0.0f, 1, 1, 0, 0, -50.0f, 5.0f, 0.0f, 0x003, 20.0f, true},   // sphere out, box in
        {0x003, 0, 0.0f, 0, 1, 0, 0, -50.0f, 5.0f, 0.0f, 0x001},     // box out
        {0x003, 0, 0.0f, 1, 0, 0, 2, -50.0f, 5.0f, 0.0f, 0x003},     // mode 2 culls nothing
        {0x003, 0, 0.0f, 0, 0, 1, 0, 0.0f, 1.0f, 1000.0f, 0x001},    // far test alone: view 1 is 500 away
        {0x003, 0, 0.0f, 0, 0, 1, 0, 0.0f, 1.0f, 1e9f, 0x003},
        {0x00C, 0, 0.0f, 1, 0, 0, 0, 0.0f, 1.0f, 0.0f, 0x000},       // views without a camera fail the sphere
    };
    for (const Case& c : cases) {
        uSynchroLightShaft shaft(&owner);
        shaft.setBeFlag(cUnit::BE_ACTIVE);
        shaft.setDrawInfo(0x0013, c.viewMask);
        shaft.mLink.mDistanceCheck = c.distanceCheck;
        shaft.mLink.mDistanceLimit = c.limit;
        shaft.mLink.mDistancePos = {0.0f, 0.0f, 0.0f, 0.0f};
        cSynchroCulling& k = shaft.mLink.mCulling;
        k.mSphereTest = c.sphere, k.mBoxTest = c.box, k.mFarTest = c.far, k.mMode = c.mode;
        k.mPos = {c.x, 0.0f, 0.0f, 0.0f};
        k.mRadius = c.radius;
        const float bx = c.ownBox ? c.boxX : c.x;
        k.mBoxMin = {bx - c.radius, -c.radius, -c.radius, 0.0f};
        k.mBoxMax = {bx + c.radius, c.radius, c.radius, 0.0f};
        k.mFar = c.farLimit;
        shaft.moveAfter();
        EXPECT_EQ(shaft.getDrawView(), c.views) << c.viewMask << " x " << c.x << " s" << int(c.sphere) << " b"
                                                << int(c.box) << " f" << int(c.far);
        EXPECT_EQ(shaft.mDrawMode, 0x0013u);
    }
}

TEST(SynchroUnits, EachClassRunsItsBaseStepsInMoveAfter) {
    sMain main;
    main.mFps = 30.0f;
    cUnit owner;
    owner.setBeFlag(cUnit::BE_ACTIVE);
    const vector3 at{5.0f, 6.0f, 7.0f, 0.0f};

    uSynchroModel model(&owner);
    model.setBeFlag(cUnit::BE_ACTIVE);
    model.mPos = at;
    model.move();   // does nothing: the generator writes after the move pass
    EXPECT_EQ(model.mWorldMatrix.m[3][0], 0.0f);
    model.moveAfter();
    EXPECT_EQ(model.mWorldMatrix.m[3][0], 5.0f);
    EXPECT_EQ(model.mWorldMatrix.m[3][2], 7.0f);

    uSynchroPointLight point(&owner);
    uSynchroSpotLight spot(&owner);
    for (uLight* l : {static_cast<uLight*>(&point), static_cast<uLight*>(&spot)}) {
        l->setBeFlag(cUnit::BE_ACTIVE);
        const uint32_t half = l->mAttrWord & uLight::FLAG_HALF;
        l->move();
        EXPECT_EQ(l->mAttrWord & uLight::FLAG_HALF, half);
        l->moveAfter();
        EXPECT_NE(l->mAttrWord & uLight::FLAG_HALF, half);   // the light's own move ran
    }
    point.mPos = at;
    point.moveAfter();
    EXPECT_EQ(point.mWorldPos.y, 6.0f);
    spot.mPos = at;
    spot.moveAfter();
    EXPECT_EQ(spot.mWorldPos.z, 7.0f);

    uSynchroGrassWindPoint wp(&owner);
    uSynchroGrassWindDirection wd(&owner);
    uSynchroGrassWindLine wl(&owner);
    for (uGrassWind* w : {static_cast<uGrassWind*>(&wp), static_cast<uGrassWind*>(&wd), static_cast<uGrassWind*>(&wl)}) {
        w->setBeFlag(cUnit::BE_ACTIVE);
        w->mPhase = 3.0f;
        w->setDrawView(0x155);
        w->move();
        EXPECT_EQ(w->mElapsedPhase, 0.0f);
        w->moveAfter();
        EXPECT_GT(w->mElapsedPhase, 0.0f) << w->getDTI()->getName();   // the wind's own move ran
        // Winds take no visibility from the owner.
        EXPECT_EQ(w->getDrawView(), 0x155u);
    }
    wp.mPoint = at;
    wp.moveAfter();
    EXPECT_EQ(wp.mWorldPoint.x, 5.0f);
    wl.mHeadPoint = at;
    wl.moveAfter();
    EXPECT_EQ(wl.mTailToHead.y, 6.0f);
}

TEST(SynchroUnits, RecordsAndClearedLinks) {
    // The records are hidden children of the ordinary classes.
    EXPECT_TRUE(uSynchroModel::DTI.isHidden());
    EXPECT_EQ(uSynchroModel::DTI.getParent(), &uModelSymmetry::DTI);
    EXPECT_EQ(uSynchroGrassWindDirection::DTI.getParent(), &uGrassWindDirection::DTI);
    uSynchroModel m;
    EXPECT_FALSE(m.mSymmetricDraw);
    EXPECT_EQ(m.mLink.mDrawMode, 0u);
    EXPECT_EQ(m.mLink.mViewMask, 0u);
    EXPECT_EQ(m.mLink.mCulling.mSphereTest + m.mLink.mCulling.mBoxTest + m.mLink.mCulling.mFarTest, 0);
}

} // namespace
