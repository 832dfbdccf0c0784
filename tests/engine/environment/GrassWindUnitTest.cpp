// The grass wind units: their position queries against an independent
// script, shape vectors and reach, the moves that advance the phase, the
// world shift, and winds placed on a parent's joints.
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/environment/uGrassWind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {
#include "GrassWindGolden.inc"

vector3 gwv(const float* p) { return {p[0], p[1], p[2], 0.0f}; }

// Each row sets up one wind of its kind and compares it with the script's numbers. The field a is
// the direction, the point or the line's tail, depending on the kind. Point and line need place()
// after their fields are set and before a query; the direction is queried straight away.
TEST(GrassWindUnits, QueriesFollowTheScript) {
    int row = 0;
    for (const GrassWindRow& r : kGrassWindRows) {
        const vector3 at = gwv(r.p);
        vector4 w{}, d{};
        if (r.kind == 1) {
            uGrassWindDirection u;
            u.mAmplification = r.A, u.mFrequency = r.f, u.mElapsedPhase = r.e, u.mDirection = gwv(r.a);
            u.getWind(w, at);
        } else if (r.kind == 2) {
            uGrassWindPoint u;
            u.mAmplification = r.A, u.mFrequency = r.f, u.mElapsedPhase = r.e, u.mPoint = gwv(r.a);
            u.mAttenuation = r.att;
            u.place();
            u.getWind(w, at);
            u.getWindDirection(d, at);
        } else {
            uGrassWindLine u;
            u.mAmplification = r.A, u.mFrequency = r.f, u.mElapsedPhase = r.e, u.mTailPoint = gwv(r.a);
            u.mHeadPoint = gwv(r.b), u.mTailAttenuation = r.att, u.mHeadAttenuation = r.hatt;
            u.place();
            u.getWind(w, at);
        }
        // Only the point's branch fills d. For the other kinds it stays zero, and the row's last
        // three numbers must be zero too, within the tolerance.
        const float got[6] = {w.x, w.y, w.z, d.x, d.y, d.z};
        for (int k = 0; k < 6; ++k) {
            EXPECT_TRUE(std::isfinite(got[k])) << "row " << row;
            EXPECT_NEAR(got[k], r.out[k], 2e-3 * (1.0 + std::fabs(r.out[k]))) << "row " << row << ", value " << k;
        }
        EXPECT_EQ(w.w, 0.0f);
        ++row;
    }
}

TEST(GrassWindUnits, ShapesReachAndSpheres) {
    uGrassWindDirection dir;
    EXPECT_EQ(dir.mEffectKind, 1u);
    EXPECT_EQ(dir.mAmplification, 100.0f);
    EXPECT_EQ(dir.Priority, 100u);
    vector4 v{};
    dir.getShapeParam0(v);
    EXPECT_EQ(v.z, 1.0f);   // (0, 0, 1) by default
    aabb box{};
    dir.getAABB(box);
    EXPECT_EQ(box.maxpos.x, 10000.0f);
    // A directional wind has no bounding sphere, so the call must return false and cope with a
    // null pointer.
    EXPECT_FALSE(dir.getBoundingSphere(nullptr));

    uGrassWindPoint pt;
    pt.mPoint = {1, 2, 3, 0};
    pt.mAttenuation = 4;
    pt.place();
    pt.getAABB(box);
    EXPECT_EQ(box.minpos.x, -3.0f);
    EXPECT_EQ(box.maxpos.z, 7.0f);
    pt.getShapeParam0(v);
    EXPECT_EQ(v.w, 4.0f);
    sphere s{};
    EXPECT_TRUE(pt.getBoundingSphere(&s));
    // The sphere encloses the whole box, not just the attenuation distance: half the diagonal of a
    // cube with half side 4 is 4 x sqrt(3), about 6.93.
    EXPECT_NEAR(s.r, 4.0f * std::sqrt(3.0f), 1e-5);

    uGrassWindLine ln;
    ln.mTailPoint = {0, 0, 0, 0};
    ln.mHeadPoint = {10, 0, 0, 0};
    ln.mTailAttenuation = 1;
    ln.mHeadAttenuation = 5;
    ln.place();
    ln.getAABB(box);
    // Each end reaches out by its own attenuation: 0 - 1 = -1 at the tail and 10 + 5 = 15 at the
    // head. Across the line the larger of the two counts, so y goes up to 5.
    EXPECT_EQ(box.minpos.x, -1.0f);
    EXPECT_EQ(box.maxpos.x, 15.0f);
    EXPECT_EQ(box.maxpos.y, 5.0f);
    ln.getShapeParam1(v);
    EXPECT_EQ(v.x, 10.0f);
    // The w value is the head's attenuation less the tail's, 5 - 1 = 4.
    EXPECT_EQ(v.w, 4.0f);

    // A global wind leaves the box as it was and has no wind without a field.
    uGrassWindGlobal g;
    box = {{1, 1, 1, 0}, {2, 2, 2, 0}};
    g.getAABB(box);
    EXPECT_EQ(box.minpos.x, 1.0f);
    // v still holds 10 in x from the line's query, so the 0 below shows that getWind writes its
    // result even when there is no field.
    g.getWind(v, {0, 0, 0, 0});
    EXPECT_EQ(v.x, 0.0f);
}

TEST(GrassWindUnits, MovesAdvanceThePhaseAndAShiftKeepsTheWave) {
    sMain main;
    main.mFps = 30.0f;
    uGrassWindLine ln;
    ln.mPhase = 3.0f;
    ln.mDeltaTime = 2.0f;
    ln.move();
    EXPECT_NEAR(ln.mElapsedPhase, 0.2f, 1e-6);   // 3 / 30 x 2
    // With the first move this makes 101 steps of 0.2, or 20.2 radians, so the phase must have
    // been wrapped to stay within one turn.
    for (int i = 0; i < 100; ++i) ln.move();
    EXPECT_LT(std::fabs(ln.mElapsedPhase), 6.2832f);
    // Without a frame rate nothing advances.
    main.mFps = 0.0f;
    const float held = ln.mElapsedPhase;
    ln.move();
    EXPECT_EQ(ln.mElapsedPhase, held);

    uGrassWindDirection dir;
    dir.mDirection = {0.6f, 0.0f, 0.8f, 0.0f};
    dir.mFrequency = 0.7f;
    dir.mElapsedPhase = 1.0f;
    const vector3 at{3, 1, -2, 0};
    vector4 before{}, after{};
    dir.getWind(before, at);
    // Five units along the wave's own direction, which has length 1. The wind at a spot that moved
    // with the world must be the same before and after, so the notification has to correct the
    // phase.
    const float shift[3] = {0.6f * 5.0f, 0.0f, 0.8f * 5.0f};
    // The shift travels as the address of three floats in an integer argument, so the array must
    // live through the call.
    dir.notify(reinterpret_cast<uintptr_t>(shift), 0);
    dir.getWind(after, {at.x + shift[0], at.y + shift[1], at.z + shift[2], 0});
    EXPECT_NEAR(after.x, before.x, 1e-3);
    EXPECT_NEAR(after.y, before.y, 1e-3);

    // A point without a parent moves with the world; a line too.
    uGrassWindPoint pt;
    pt.notify(reinterpret_cast<uintptr_t>(shift), 0);
    EXPECT_EQ(pt.mPoint.x, shift[0]);
    ln.notify(reinterpret_cast<uintptr_t>(shift), 0);
    EXPECT_EQ(ln.mHeadPoint.z, shift[2]);
}

TEST(GrassWindUnits, APointOnAJointFollowsItAndEndsWithItsParent) {
    sUnit units(8, 32);
    auto* parent = new uCoord;
    ASSERT_TRUE(units.addUnit(0, parent, nullptr));
    parent->mWorldMatrix = kIdentityMatrix;
    // Row 3 of the matrix holds the translation. With mParentNo at -1 the parent's own matrix is
    // used, so the local x of 1 lands at 10 + 1 = 11.
    parent->mWorldMatrix.m[3][0] = 10.0f;   // the parent stands at x 10
    auto* pt = new uGrassWindPoint;
    ASSERT_TRUE(units.addUnit(1, pt, nullptr));
    pt->mpParent = parent;
    pt->mParentNo = -1;
    pt->mPoint = {1, 0, 0, 0};
    pt->moveAfter();
    EXPECT_NEAR(pt->mWorldPoint.x, 11.0f, 1e-5);
    // The parent goes: the wind falls back to its own point and ends.
    parent->kill();
    pt->moveAfter();
    EXPECT_EQ(pt->mpParent, nullptr);
    EXPECT_EQ(pt->mWorldPoint.x, 1.0f);
    EXPECT_EQ(pt->getBeFlag(), cUnit::BE_KILL);
    // Neither unit is deleted by the test; both were handed to units, which is cleared here.
    units.reset();
}

TEST(GrassWindUnits, TheAnimationReachesTheWindsProperties) {
    rGrassWind* r = new rGrassWind;
    auto* s = new rGrassWind::cParamSet("mAmplification");
    s->mMax = 50.0f;
    // A single key at full value gives the track's maximum, 50, whatever the frame.
    const uint32_t keys[] = {rGrassWind::cParamSet::makeKey(0, 65535)};
    s->setKeys(keys, 1);
    r->addParamSet(s);
    uGrassWindPoint pt;
    pt.setResource(r);
    pt.move();
    EXPECT_EQ(pt.mAmplification, 50.0f);
    // The wind lets go of the resource before the test gives up its own reference.
    pt.setResource(nullptr);
    r->release();
}

} // namespace
