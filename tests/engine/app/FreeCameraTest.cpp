// The free camera: stick steps into movement along the camera's own axes,
// the shoulder and stick-push modes, turning by a third of a degree per
// step and unit of time, and the eye and look-at point hung on joints.
#include "engine/app/sPad.h"
#include "engine/app/uFreeCamera.h"
#include "engine/core/KxPropertyList.h"
#include "tests/engine/app/InputTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

struct FreeCam : InputTest {
    std::unique_ptr<sPad> pads;
    uFreeCamera cam;
    void SetUp() override {
        InputTest::SetUp();
        pads.reset(new sPad);
        cam.mCameraPos = {0, 0, 0, 0};
        cam.mTargetPos = {0, 0, -100, 0};
        cam.mCameraUp = {0, 1, 0, 0};
        cam.mControlPad = 1;
        cam.mDeltaTime = 1.0f;
    }
    void TearDown() override {
        pads.reset();
        InputTest::TearDown();
    }
    sPad::Pad& pad() { return pads->mPad[1]; }
    void stick(int32_t lx, int32_t ly, int32_t rx, int32_t ry, uint32_t on = 0) {
        pad().Lx = lx;
        pad().Ly = ly;
        pad().Rx = rx;
        pad().Ry = ry;
        pad().On = on;
    }
};

void expectNear(const vector3& v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-3) << what;
    EXPECT_NEAR(v.y, y, 1e-3) << what;
    EXPECT_NEAR(v.z, z, 1e-3) << what;
}

TEST_F(FreeCam, TheLeftStickMovesInWholeStepsAlongTheCameraAxes) {
    struct Row {
        int32_t lx, ly;
        uint32_t on;
        float x, y, z;
    } rows[] = {
        {8190, -8190, 0, 0, 0, 0},                 // below one step: nothing
        {8191, 0, 0, 2, 0, 0},                     // one step: 2 units
        {-8191, 16382, 0, -2, 4, 0},
        {32767, 0, 0, 8, 0, 0},                    // full: 4 steps
        {-32768, 0, 0, -8, 0, 0},                  // truncated toward zero
        {8191, 0, sPad::RB, 8, 0, 0},              // RB: 4 times
        {8191, 0, sPad::LB, 8, 0, 0},              // LB: 4 times
        {8191, 8191, sPad::RB | sPad::LB, 32, 32, 0},   // both: 16 times
        {32767, 8191, sPad::RSTICK_PUSH, 0, 0, -10},    // pushed: forward only, x ignored
        {32767, -16382, sPad::RSTICK_PUSH | sPad::RB, 0, 0, 80},
    };
    for (const Row& r : rows) {
        cam.mCameraPos = {0, 0, 0, 0};
        cam.mTargetPos = {0, 0, -100, 0};
        stick(r.lx, r.ly, 0, 0, r.on);
        cam.move();
        SCOPED_TRACE(testing::Message() << r.lx << "," << r.ly << " on " << r.on);
        expectNear(cam.mCameraPos, r.x, r.y, r.z, "eye");
        expectNear(cam.mTargetPos, r.x, r.y, r.z - 100, "target");
    }
    // Speed factors per axis and the unit's delta time scale it.
    cam.mCameraPos = {0, 0, 0, 0};
    cam.mTargetPos = {0, 0, -100, 0};
    cam.mControlSpeed = {0.5f, 3.0f, 1.0f, 0.0f};
    cam.mDeltaTime = 2.0f;
    stick(8191, 8191, 0, 0);
    cam.move();
    expectNear(cam.mCameraPos, 2, 12, 0, "scaled");
}

TEST_F(FreeCam, MovementFollowsATurnedCamera) {
    // Looking along +x: the camera's right is +z, its back is -x.
    cam.mTargetPos = {100, 0, 0, 0};
    stick(8191, 0, 0, 0);
    cam.move();
    expectNear(cam.mCameraPos, 0, 0, 2, "right");
    stick(0, 8191, 0, 0, sPad::RSTICK_PUSH);
    cam.move();
    expectNear(cam.mCameraPos, 10, 0, 2, "forward");
}

float degrees(float radians) { return radians * 57.29578f; }

TEST_F(FreeCam, TheRightStickTurnsAThirdOfADegreePerStepAndUnit) {
    // Right: yaw about the world's y axis, toward the camera's right.
    stick(0, 0, 8191, 0);
    cam.mDeltaTime = 3.0f;
    cam.move();
    EXPECT_NEAR(degrees(std::atan2(cam.mTargetPos.x, -cam.mTargetPos.z)), 1.0f, 1e-3);
    EXPECT_NEAR(cam.mTargetPos.y, 0.0f, 1e-4);
    EXPECT_NEAR(std::hypot(cam.mTargetPos.x, cam.mTargetPos.z), 100.0f, 1e-3);   // the distance stays
    expectNear(cam.mCameraPos, 0, 0, 0, "eye stays");
    expectNear(cam.mCameraUp, 0, 1, 0, "up stays");
    // Up: pitch about the camera's side axis, the up vector with it.
    cam.mTargetPos = {0, 0, -100, 0};
    cam.mDeltaTime = 1.0f;
    stick(0, 0, 0, 32767);
    cam.move();
    EXPECT_NEAR(degrees(std::atan2(cam.mTargetPos.y, -cam.mTargetPos.z)), 4.0f / 3.0f, 1e-3);
    EXPECT_NEAR(cam.mTargetPos.x, 0.0f, 1e-4);
    EXPECT_NEAR(degrees(std::atan2(cam.mCameraUp.z, cam.mCameraUp.y)), 4.0f / 3.0f, 1e-3);   // tipped back with it
    // Below one step nothing turns.
    const vector3 before = cam.mTargetPos;
    stick(0, 0, -8190, 8190);
    cam.move();
    expectNear(cam.mTargetPos, before.x, before.y, before.z, "dead zone");
}

TEST_F(FreeCam, WithoutAValidPadTheCameraStaysWhereItWasPut) {
    for (int32_t control : {-1, 4, 100}) {
        cam.mControlPad = control;
        cam.mCameraPos = {1, 2, 3, 0};
        cam.mTargetPos = {4, 5, 6, 0};
        stick(32767, 32767, 32767, 32767, sPad::RB);
        pads->mPad[0] = pad();
        cam.move();
        expectNear(cam.mCameraPos, 1, 2, 3, "eye");
        expectNear(cam.mTargetPos, 4, 5, 6, "target");
    }
    // Without the pad system either.
    cam.mControlPad = 1;
    pads.reset();
    cam.move();
    expectNear(cam.mCameraPos, 1, 2, 3, "no pads");
}

TEST_F(FreeCam, TheEyeAndTheLookAtHangOnJointsUntilTheirUnitsDie) {
    cam.mControlPad = -1;
    uCoord parent, target;
    parent.mWorldMatrix.setIdentity();
    parent.mWorldMatrix.m[3][0] = 100.0f;
    target.mWorldMatrix.setIdentity();
    target.mWorldMatrix.m[3][1] = 50.0f;
    cam.mCameraPos = {0, 10, 0, 0};
    cam.mTargetPos = {0, 0, -100, 0};
    auto view = [&] {
        matrix44 m;
        cam.getViewMatrix(m);
        return m;
    };
    auto lookAt = [](const vector3& eye, const vector3& at) {
        matrix44 m;
        m.setLookAtRH(eye, at, {0, 1, 0, 0});
        return m;
    };
    auto same = [](const matrix44& a, const matrix44& b) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-4f) return false;
        return true;
    };
    EXPECT_TRUE(same(view(), lookAt({0, 10, 0, 0}, {0, 0, -100, 0})));
    cam.mpParent = &parent;
    EXPECT_TRUE(same(view(), lookAt({100, 10, 0, 0}, {100, 0, -100, 0})));
    cam.mpTarget = &target;
    EXPECT_TRUE(same(view(), lookAt({100, 10, 0, 0}, {0, 50, -100, 0})));
    // A world shift moves only what hangs on nothing.
    const vector3 shift = {1, 2, 3, 0};
    cam.notify(reinterpret_cast<uintptr_t>(&shift), 0);
    expectNear(cam.mCameraPos, 0, 10, 0, "eye on its parent");
    expectNear(cam.mTargetPos, 0, 0, -100, "target on its unit");
    // The parent dies: the eye goes on from its stored value in the world.
    parent.setBeFlag(cUnit::BE_KILL);
    cam.move();
    EXPECT_EQ(cam.mpParent, nullptr);
    EXPECT_EQ(cam.mpTarget, &target);
    EXPECT_TRUE(same(view(), lookAt({0, 10, 0, 0}, {0, 50, -100, 0})));
    cam.notify(reinterpret_cast<uintptr_t>(&shift), 0);
    expectNear(cam.mCameraPos, 1, 12, 3, "eye free");
    target.setBeFlag(cUnit::BE_DEAD);
    cam.move();
    EXPECT_EQ(cam.mpTarget, nullptr);
    cam.notify(0, 0);   // no vector: nothing
    expectNear(cam.mTargetPos, 0, 0, -100, "target");
}

TEST_F(FreeCam, TheProjectionAndThePropertyPage) {
    cam.mNearPlane = 10.0f;
    cam.mFarPlane = 5000.0f;
    cam.mFov = 60.0f;
    cam.mAspect = 16.0f / 9.0f;
    matrix44 got, want;
    cam.getProjectionMatrix(got);
    want.setPerspectiveFovRH(10.0f, 5000.0f, 60.0f * 0.017453292f, 16.0f / 9.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(got.m[r][c], want.m[r][c]);

    KxPropertyList list;
    cam.createPropertyList(&list);
    std::vector<std::string> names;
    for (KxPropertyNode* n = list.findByName("Coord"); n; n = n->mpNewer) names.push_back(n->mName ? n->mName : "");
    EXPECT_EQ(names, (std::vector<std::string>{"Coord", "mpParent", "mParentNo", "mpTarget", "mTargetNo", "",
                                               "Control", "mControlPad", "mControlSpeed", ""}));
    EXPECT_EQ(list.findByName("mControlPad")->getU32(), 1u);
    EXPECT_TRUE(list.findByName("mpParent")->mFlags & PF_REFONLY);
    uFreeCamera fresh;
    EXPECT_EQ(fresh.mControlPad, -1);
    EXPECT_EQ(fresh.mParentNo, -1);
    EXPECT_EQ(fresh.mTargetNo, -1);
}

} // namespace
