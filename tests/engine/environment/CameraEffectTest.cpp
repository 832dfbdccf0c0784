// The camera effect: its facing frames and world matrix against an
// independent script (no camera, level, pitched), the view that gives the
// camera, and the wrap of a generator's particles across its box; with the
// two particle transform helpers it builds on.
#include "engine/effect/particle/ParticleRecords.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/environment/ParticleTransform.h"
#include "engine/environment/uCameraEffect.h"
#include "engine/core/KxPropertyList.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {
#include "CameraEffectGolden.inc"

// Checks how uCameraEffect places itself relative to a camera and wraps particles around its box.
// The placement tests put a camera in a viewport of sCamera, select the view by a bit mask on the
// effect, and compare the matrix and position from updateWorldMatrix. The wrap tests use WrapRig,
// a generator set up by hand with two linked particles, and call wrapParticles on it directly. cev
// turns three golden floats into a vector with w = 0.
vector3 cev(const float* p) { return {p[0], p[1], p[2], 0.0f}; }
// Absolute near zero and relative for large values: 2e-5 at 0, about 2e-3 at 100.
float ceTol(float v) { return 2e-5f * (1.0f + std::fabs(v)); }

TEST(CameraEffect, FramesAndWorldMatricesFollowTheScript) {
    sCamera cams;
    uOrthoCamera cam;
    for (const CameraCase& c : kCameraCases) {
        // Cases without a camera clear the viewport, so one left by an earlier case is not used.
        cams.getViewport(2).mpCamera = c.camera ? &cam : nullptr;
        cam.mCameraPos = cev(c.eye);
        cam.mTargetPos = cev(c.target);
        uCameraEffect e;
        // Bit n of the mask stands for view n: 0x4 is 1 << 2, the viewport filled above.
        e.setDrawView(0x4);   // view 2
        e.mYAngleFlag = c.pitched;
        e.setOfs(cev(c.ofs));
        e.mQuat = {c.quat[0], c.quat[1], c.quat[2], c.quat[3]};
        e.mScale = cev(c.scale);
        matrix44 frame;
        vector3 eye;
        // The return value says whether a camera was found. The frame is filled in either way, as
        // the comparison below also runs for cases without one.
        EXPECT_EQ(e.getCameraFrame(frame, eye), c.camera) << c.name;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(frame.m[r][k], c.facing[r][k], ceTol(c.facing[r][k])) << c.name << ", " << r << k;
        e.updateWorldMatrix();
        const matrix44& w = e.mWorldMatrix;
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(w.m[r][k], c.rows[r][k], ceTol(c.rows[r][k])) << c.name << ", row " << r << k;
            EXPECT_EQ(w.m[r][3], 0.0f);
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(w.m[3][k], c.pos[k], 1e-4f * (1.0f + std::fabs(c.pos[k]))) << c.name << ", pos " << k;
            // The update also writes the position back to mPos, which must agree with row 3 of the
            // matrix.
            EXPECT_NEAR((&e.mPos.x)[k], c.pos[k], 1e-4f * (1.0f + std::fabs(c.pos[k]))) << c.name;
        }
        EXPECT_EQ(w.m[3][3], 1.0f);
        EXPECT_EQ(e.mPos.w, 0.0f);
    }
}

TEST(CameraEffect, TheFirstViewWithACameraGivesIt) {
    sCamera cams;
    uOrthoCamera a, b;
    // Camera a looks along +x and b along -z, so the resulting position tells which of the two was
    // used.
    a.mCameraPos = {0, 0, 0, 0}, a.mTargetPos = {10, 0, 0, 0};
    b.mCameraPos = {0, 0, 0, 0}, b.mTargetPos = {0, 0, -10, 0};
    cams.getViewport(1).mpCamera = &a;
    cams.getViewport(5).mpCamera = &b;
    uCameraEffect e;
    // The offset's z runs along the view direction: 5 becomes x = 5 under camera a and z = -5
    // under b.
    e.setOfs({0, 0, 5, 0});
    // 0x22 names views 1 and 5, and the lower one wins. The masks 0x0, 0x1 and 0x100 reach no
    // camera, so the offset is used unturned as a world position.
    struct Row {
        uint32_t views;
        float x, z;
    } const rows[] = {{0x0, 0, 5}, {0x1, 0, 5}, {0x2, 5, 0}, {0x22, 5, 0}, {0x20, 0, -5}, {0x100, 0, 5}};
    for (const Row& r : rows) {
        e.setDrawView(r.views);
        e.updateWorldMatrix();
        EXPECT_NEAR(e.mPos.x, r.x, 1e-5f) << std::hex << r.views;
        EXPECT_NEAR(e.mPos.z, r.z, 1e-5f) << std::hex << r.views;
    }
    // Without the camera system the effect stands at its offset.
    e.setDrawView(0x2);
    // Takes away the camera of the view just selected; the effect must go back to its offset and
    // not hold on to the old direction.
    cams.getViewport(1).mpCamera = nullptr;
    e.updateWorldMatrix();
    EXPECT_EQ(e.mPos.z, 5.0f);
}

TEST(CameraEffect, PropertiesAndModes) {
    uCameraEffect e;
    EXPECT_TRUE(e.hasMode(uBaseEffect::MODE_CONST_UPDATE));
    KxPropertyList list;
    e.createPropertyList(&list);
    // The camera page must come ahead of the effect's own, whose mOfs is looked up further down in
    // the same list.
    const KxPropertyNode* first = list.getFirst();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->mName, "Camera Parmeter");
    ASSERT_NE(list.findByName("mRepeatFlag"), nullptr);
    // Written through the property node as a byte and read back from the member itself, which
    // shows the node is tied to this object.
    list.findByName("mYAngleFlag")->setU8(1);
    EXPECT_TRUE(e.mYAngleFlag);
    EXPECT_NE(list.findByName("mOfs"), nullptr) << "the effect's own page follows";
    EXPECT_STREQ(uCameraEffect::DTI.getParent()->getName(), "uEffect");
}

TEST(ParticleTransformHelpers, ScaledMatrixAndBufferedPosition) {
    matrix44 m;
    // Fills the matrix with 1 to 16, so each element can be told apart after scaling.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = float(r * 4 + c + 1);
    struct Row {
        float s[3];
    } const rows[] = {{{1, 1, 1}}, {{2, 1, 1}}, {{0.5f, -3, 1e3f}}, {{0, 0, 0}}};
    for (const Row& row : rows) {
        matrix44 out;
        // The helper returns a reference to its output argument, not to a copy.
        EXPECT_EQ(&getScaledMatrix(m, cev(row.s), out), &out);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(out.m[r][c], m.m[r][c] * (r < 3 ? row.s[r] : 1.0f)) << r << c;
    }
    uEffectJoint joint;
    joint.mMatrix = m;
    joint.mWorldScale = {2, 1, 1, 0};
    matrix44 out;
    getScaledMatrix(joint, out);
    // Row 0 is scaled by 2 across all four columns, so 4 becomes 8; row 1 has scale 1 and the
    // position row is not scaled.
    EXPECT_EQ(out.m[0][3], 8.0f);
    EXPECT_EQ(out.m[1][0], 5.0f);
    EXPECT_EQ(out.m[3][2], 15.0f);

    alignas(16) ParticleHeader p;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    p.mPos[0] = {1, 2, 3, 4};
    p.mPos[1] = {5, 6, 7, 8};
    // With no flag set slot 0 is written and slot 1 keeps its 5. The w of 9 passed in is stored as
    // 0.
    setBufferedPosition(&p, {9, 9, 9, 9});
    EXPECT_EQ(p.mPos[0].x, 9.0f);
    EXPECT_EQ(p.mPos[0].w, 0.0f);
    EXPECT_EQ(p.mPos[1].x, 5.0f);
    p.mFlags = ParticleHeader::FLAG_OLDER;
    setBufferedPosition(&p, {-1, -2, -3, 0});
    EXPECT_EQ(p.mPos[0].x, 9.0f) << "bit 25 set: the first slot stays";
    EXPECT_EQ(p.mPos[1].z, -3.0f);
    EXPECT_EQ(p.mPos[1].w, 0.0f);
}

// A generator whose parameter record holds the three half sizes.
struct WrapRig {
    cParticleGenerator gen;
    uEffectJoint joint;
    alignas(16) uint8_t block[0x100] = {};
    alignas(16) ParticleHeader parts[2];
    WrapRig(const float half[3]) {
        // The half sizes lie 8 bytes apart in the block, each as a single float.
        std::memcpy(block + 0x90, &half[0], 4);
        std::memcpy(block + 0x98, &half[1], 4);
        std::memcpy(block + 0xA0, &half[2], 4);
        gen.mpCommonBlock = block;
        gen.mBlockBytes[0] = sizeof block;
        gen.mpJoint = &joint;
        gen.mFlags |= cParticleManager::STATE_ACTIVE;
        // Clears the links and flags as well, so the list set up below has null at both ends.
        std::memset(static_cast<void*>(parts), 0, sizeof parts);
        parts[0].mpNext = &parts[1];
        parts[1].mpPrev = &parts[0];
        gen.mpActiveHead = &parts[0];
        gen.mpActiveTail = &parts[1];
    }
    // The particles are members of the rig, not the generator's own. Emptying the list here
    // matters because the generator's destructor runs after this body.
    ~WrapRig() { gen.mpActiveHead = gen.mpActiveTail = nullptr; }
};

TEST(CameraEffect, ParticlesWrapAcrossTheBoxAsTheScript) {
    for (const WrapCase& c : kWrapCases) {
        WrapRig rig(c.half);
        // Starting from the identity keeps the last column at 0, 0, 0, 1, as the loop fills the
        // first three columns alone.
        rig.joint.mMatrix = kIdentityMatrix;
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k) rig.joint.mMatrix.m[r][k] = c.frame[r][k];
        rig.joint.mWorldScale = cev(c.scale);
        // Particle 0: current slot 0, second slot 1; particle 1 the other way round.
        rig.parts[0].mFlags = ParticleHeader::FLAG_OLDER;
        rig.parts[0].mPos[0] = {c.cur[0], c.cur[1], c.cur[2], 0.0f};
        rig.parts[0].mPos[1] = {c.second[0], c.second[1], c.second[2], 0.0f};
        rig.parts[1].mFlags = ParticleHeader::FLAG_NEWEST;
        rig.parts[1].mPos[1] = {c.cur[0], c.cur[1], c.cur[2], 0.0f};
        rig.parts[1].mPos[0] = {c.second[0], c.second[1], c.second[2], 0.0f};
        uCameraEffect::wrapParticles(&rig.gen);
        // One tolerance for all three axes, sized from the x values of the case.
        const float span = 1e-4f * (1.0f + std::fabs(c.move[0]) + std::fabs(c.half[0]) + std::fabs(c.cur[0]));
        for (int k = 0; k < 3; ++k) {
            // Both slots must come out as the script says, so the second position is checked as
            // well as the current one.
            EXPECT_NEAR((&rig.parts[0].mPos[0].x)[k], c.outCur[k], span) << c.name << ", axis " << k;
            EXPECT_NEAR((&rig.parts[0].mPos[1].x)[k], c.outSecond[k], span) << c.name << ", axis " << k;
            EXPECT_NEAR((&rig.parts[1].mPos[1].x)[k], c.outCur[k], span) << c.name << ", axis " << k;
            EXPECT_NEAR((&rig.parts[1].mPos[0].x)[k], c.outSecond[k], span) << c.name << ", axis " << k;
        }
    }
}

TEST(CameraEffect, ADegenerateFrameWrapsInPlaceSpace) {
    const float half[3] = {1, 1, 1};
    // A half size of 1 makes the box reach from -1 to 1 on each axis: the particle at 3 lies
    // outside, the one at 0.5 inside.
    WrapRig rig(half);
    rig.joint.mMatrix = kIdentityMatrix;
    rig.joint.mWorldScale = {0, 1, 1, 0};   // determinant 0: the identity inverse
    rig.parts[0].mPos[0] = {3, 0, 0, 0};
    rig.parts[1].mPos[0] = {0.5f, 0, 0, 0};
    uCameraEffect::wrapParticles(&rig.gen);
    // l = p through the identity; l + s back through G, whose x row is zero.
    EXPECT_EQ(rig.parts[0].mPos[0].x, 0.0f);
    // Already inside the box, so it is left as it was and not passed through the zero row, which
    // would have made it 0.
    EXPECT_EQ(rig.parts[1].mPos[0].x, 0.5f);
    EXPECT_TRUE(std::isfinite(rig.parts[0].mPos[0].y));
}

} // namespace
