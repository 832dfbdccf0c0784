// The animated model unit: motion lists and layers, pose sampling and
// blending, mirroring, root motion, the joint pass through the unit, and the
// game model unit's sequence control.
#include "content/LmtWriter.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/model/cUnitModelEx.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "engine/model/uModel.h"
#include "engine/model/uModelMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace {

using content::MotionDesc;
using content::MotionTrackDesc;

// A model resource in code: joint i has number i, the given parent and
// partner, an offset of (0, 1, 0) and identity rest rotations.
rModel* makeModel(const std::vector<uint8_t>& parents, const std::vector<uint8_t>& symmetry = {}) {
    rModel* m = new rModel;
    const uint32_t n = uint32_t(parents.size());
    m->mJointNum = n;
    m->mpJoints = new (std::nothrow) ModelJointRecord[n];
    m->mpRestMatrices = new (std::nothrow) matrix44[n];
    m->mpInvBindMatrices = new (std::nothrow) matrix44[n];
    for (uint32_t i = 0; i < n; ++i) {
        ModelJointRecord& r = m->mpJoints[i];
        // The record is cleared first, so the fields not set below, among them the offset's x and
        // z, are zero.
        r = {};
        r.mNo = uint8_t(i);
        r.mParent = parents[i];
        // The symmetry list may be shorter than the parents; joints without an entry get 0xFF, no
        // partner.
        r.mSymmetry = i < symmetry.size() ? symmetry[i] : 0xFF;
        r.mRadius = 0.5f;
        r.mLength = 1.0f;
        r.mOffset[1] = 1.0f;
        m->mpRestMatrices[i] = kIdentityMatrix;
        // Row 3 of a matrix holds the translation. It repeats the offset above, so a chain of
        // three joints stands at y 1, 2 and 3.
        m->mpRestMatrices[i].m[3][1] = 1.0f;
        m->mpInvBindMatrices[i] = kIdentityMatrix;
        m->mJointNoTable[i] = uint8_t(i);
    }
    // The caller owns the reference made by new and releases it once a unit has taken the model.
    return m;
}

rMotionList* makeList(const std::vector<const MotionDesc*>& motions) {
    // The descriptions are written out as file bytes and read back, so the tests pass through the
    // real loader. The buffer ends with this function while the list lives on, and the caller owns
    // the list's reference.
    std::vector<uint8_t> bytes = content::writeMotionList(motions);
    EXPECT_FALSE(bytes.empty());
    auto* list = new rMotionList;
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    EXPECT_TRUE(list->load(&s));
    return list;
}

// A track without keys: the reference value holds for the whole motion. Kind 0 is a joint's
// rotation, so all four components are used.
MotionTrackDesc constRot(uint8_t joint, quaternion q, float weight = 1.0f) {
    MotionTrackDesc t;
    t.codec = 2;
    t.kind = 0;
    t.jointNo = joint;
    t.jointType = 0;
    t.weight = weight;
    t.reference[0] = q.x, t.reference[1] = q.y, t.reference[2] = q.z, t.reference[3] = q.w;
    return t;
}
// As used in these tests, kind 1 is a joint's translation and kind 2 its scale; the fourth
// component is not taken from v.
MotionTrackDesc constVec(uint8_t kind, uint8_t joint, vector3 v, float weight = 1.0f) {
    MotionTrackDesc t;
    t.codec = 1;
    t.kind = kind;
    t.jointNo = joint;
    t.weight = weight;
    t.reference[0] = v.x, t.reference[1] = v.y, t.reference[2] = v.z, t.reference[3] = 0.0f;
    return t;
}
// Root translation x = step * frame, one entry per frame.
MotionTrackDesc rootWalk(uint32_t frames, float step) {
    MotionTrackDesc t;
    t.codec = 8;
    t.kind = 4;
    t.jointNo = 0xFF;
    // The bound is inclusive: 10 frames give 11 keys, and at a step of 0.5 the last key is x =
    // 5.0, the same value the reference gets below.
    for (uint32_t f = 0; f <= frames; ++f) {
        content::MotionKeyValue k;
        k.frame = f;
        k.v[0] = step * float(f), k.v[1] = 0, k.v[2] = 0, k.v[3] = 0;
        t.keys.push_back(k);
    }
    t.reference[0] = step * float(frames);
    return t;
}

// The axis must have unit length, as nothing here normalises it. An angle of 0 gives the identity,
// whatever the axis.
quaternion axisAngle(float x, float y, float z, float a) {
    const float s = std::sin(a * 0.5f);
    return {x * s, y * s, z * s, std::cos(a * 0.5f)};
}

// Holds a unit with a model set for the length of one test. The references made by makeModel and
// makeList are given up as soon as the unit has its own, so the unit alone keeps both alive.
struct Unit {
    Unit(std::vector<uint8_t> parents, std::vector<uint8_t> symmetry = {}) {
        model = makeModel(parents, symmetry);
        u.setModel(model);
        model->release();
    }
    ~Unit() {
        // This body runs before the member u is destroyed, so the unit lets go of its model and of
        // all 16 list slots while it is still whole.
        u.setModel(nullptr);
        for (uint32_t s = 0; s < 16; ++s) u.setMotionList(nullptr, s);
    }
    // Puts the list in a slot and gives up the caller's reference. It starts no motion: a test
    // still has to call setMotion or playMotion.
    void play(rMotionList* list, uint32_t slot = 0) {
        u.setMotionList(list, slot);
        list->release();
    }
    uModel u;
    // Not an owning pointer after the constructor; it is valid only while the unit holds this
    // model.
    rModel* model = nullptr;
};

TEST(ModelMotion, SetMotionFindsAndRefuses) {
    Unit t({0xFF, 0});
    MotionDesc a;
    a.frameNum = 10;
    MotionDesc empty;
    empty.frameNum = 0;
    t.play(makeList({&a, &empty}), 3);
    // The high byte of a motion number is the list slot and the low byte the index in that list:
    // 0x0300 is motion 0 of slot 3, and 0x0305 asks that list of two for a sixth motion.
    EXPECT_TRUE(t.u.setMotion(1, 0x0300, 0, 0, 1, 0));
    // Frames count from 0, so 10 frames end at frame 9.
    EXPECT_FLOAT_EQ(t.u.mMotion[1].mFrameMax, 9.0f);
    // The call passes no attributes, so this flag comes from the motion itself.
    EXPECT_TRUE(t.u.mMotion[1].mAttr & uModelMotion::ATTR_NO_LOOP);
    EXPECT_FALSE(t.u.setMotion(1, 0x0305, 0, 0, 1, 0));   // no such index
    EXPECT_FALSE(t.u.setMotion(1, 0x0200, 0, 0, 1, 0));   // empty slot
    // Layers past mBlendNum and slots past 15 change nothing.
    t.u.mMotion[5].mSpeed = 3.0f;
    // The speed of 3 set above is a marker: a call that wrote to the layer before checking its
    // number would replace it.
    EXPECT_FALSE(t.u.setMotion(5, 0x0300, 0, 0, 1, 0));
    EXPECT_FLOAT_EQ(t.u.mMotion[5].mSpeed, 3.0f);
    EXPECT_FALSE(t.u.setMotionList(nullptr, 16));
    EXPECT_EQ(t.u.getMotionList(3) != nullptr, true);
    // A frame count of 0: the last frame is 0 and the motion ends at once.
    EXPECT_TRUE(t.u.setMotion(0, 0x0301, 0, 0, 1, 0));
    // The count minus one would fall below zero here, so the last frame has to be held at 0.
    EXPECT_FLOAT_EQ(t.u.mMotion[0].mFrameMax, 0.0f);
    t.u.move();
    EXPECT_TRUE(t.u.mMotion[0].isEnd());
}

TEST(ModelMotion, CrossFadeStartAndStop) {
    Unit t({0xFF});
    MotionDesc a;
    a.frameNum = 10;
    t.play(makeList({&a}));
    // The 8 frames of fade asked for are dropped because the layer has no motion to fade from. The
    // setMotion call that follows finds one there and keeps its 8.
    EXPECT_TRUE(t.u.playMotion(0x0000, 8, 0, 1, 0));
    EXPECT_FLOAT_EQ(t.u.mMotion[0].mInterCount, 0.0f);   // layer 0 from nothing
    t.u.setMotion(0, 0x0000, 8, 0, 1, 0);
    EXPECT_FLOAT_EQ(t.u.mMotion[0].mInterCount, 8.0f);
    EXPECT_FLOAT_EQ(t.u.mMotion[0].mInterRate, 1.0f);
    // Unlike layer 0, an empty layer 1 keeps its fade, as it comes in over the layer below.
    EXPECT_TRUE(t.u.setMotion(1, 0x0000, 6, 0, 1, 0));
    EXPECT_FLOAT_EQ(t.u.mMotion[1].mInterCount, 6.0f);
    // 0xFFFF stops a layer. The call returns false as no motion was found, yet it takes effect:
    // the number is stored and a fade of 10 begins. One move brings that to 9, and the layer
    // counts as ended while it still fades.
    EXPECT_FALSE(t.u.setMotion(1, 0xFFFF, 10, 0, 1, 0));
    EXPECT_EQ(t.u.mMotion[1].mMotionNo, 0xFFFF);
    EXPECT_FLOAT_EQ(t.u.mMotion[1].mInterCount, 10.0f);
    t.u.move();
    EXPECT_FLOAT_EQ(t.u.mMotion[1].mInterCount, 9.0f);
    EXPECT_TRUE(t.u.mMotion[1].isEnd());
}

TEST(ModelMotion, OneShotEndsOnThePredictedUpdate) {
    Unit t({0xFF});
    MotionDesc wave;
    wave.frameNum = 10;   // the clock script's one-shot: isEnd after update 8 (0-based)
    t.play(makeList({&wave}));
    t.u.playMotion(0, 0, 0, 1, 0);
    int endedAt = -1;
    // The loop stops at the first end, and endedAt stays -1 if 12 updates bring none. After update
    // i the clock stands at frame i + 1, so the last frame, 9, is reached at update 8.
    for (int i = 0; i < 12 && endedAt < 0; ++i) {
        t.u.move();
        if (t.u.mMotion[0].isEnd()) endedAt = i;
    }
    // The first move binds, samples frame 0 and steps the clock: the script's first row.
    EXPECT_EQ(endedAt, 8);
}

TEST(ModelPose, OneLayerAndTwoLayersAtHalf) {
    Unit t({0xFF, 0});
    const quaternion qa = axisAngle(0, 1, 0, 0.0f), qb = axisAngle(0, 1, 0, 1.0f);
    MotionDesc a, b;
    a.frameNum = b.frameNum = 10;
    // The two motions differ in every part, with midpoints that are easy to check: translation x 0
    // and 2 meet at 1, scale 1 and 3 meet at 2.
    a.tracks = {constRot(0, qa), constVec(1, 0, {0, 0, 0, 0}), constVec(2, 0, {1, 1, 1, 0})};
    b.tracks = {constRot(0, qb), constVec(1, 0, {2, 0, 0, 0}), constVec(2, 0, {3, 3, 3, 0})};
    t.play(makeList({&a, &b}));
    t.u.setMotion(0, 0, 0, 0, 1, 0);
    t.u.move();
    // Joint 1 has no track: rest rotation (identity) and its offset.
    EXPECT_NEAR(t.u.mJoint[1].mQuat.w, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(t.u.mJoint[1].mTrans.y, 1.0f);
    EXPECT_FLOAT_EQ(t.u.mJoint[1].mScale.x, 1.0f);

    t.u.setMotion(1, 1, 0, 0, 1, 0);
    t.u.mMotion[0].mBlend = 0.25f;   // the first layer's weight does not matter
    t.u.mMotion[1].mBlend = 0.5f;
    // Ending the fade by hand leaves mBlend as the only thing that weighs layer 1.
    t.u.mMotion[1].mInterCount = 0.0f;
    t.u.move();
    // The weight is written again so that the second move, whose pose is checked, blends with 0.5
    // whatever the first left there.
    t.u.mMotion[1].mBlend = 0.5f;
    t.u.move();
    const quaternion half = qmath::nlerp(qa, qb, 0.5f);
    EXPECT_NEAR(t.u.mJoint[0].mQuat.y, half.y, 1e-5f);
    EXPECT_NEAR(t.u.mJoint[0].mQuat.w, half.w, 1e-5f);
    EXPECT_NEAR(t.u.mJoint[0].mTrans.x, 1.0f, 1e-5f);
    EXPECT_NEAR(t.u.mJoint[0].mScale.y, 2.0f, 1e-5f);
}

TEST(ModelPose, AStoppedLayerFadesOutWithTheRootOfItsRate) {
    Unit t({0xFF});
    const quaternion qa = axisAngle(0, 0, 1, 0.0f), qb = axisAngle(0, 0, 1, 1.2f);
    MotionDesc a, b;
    a.frameNum = b.frameNum = 30;
    a.tracks = {constRot(0, qa)};
    b.tracks = {constRot(0, qb)};
    t.play(makeList({&a, &b}));
    t.u.setMotion(0, 0, 0, 0, 1, 0);
    t.u.setMotion(1, 1, 0, 0, 1, 0);
    t.u.move();
    t.u.move();
    EXPECT_NEAR(t.u.mJoint[0].mQuat.z, qb.z, 1e-5f);   // layer 1 at full weight
    EXPECT_FALSE(t.u.setMotion(1, 0xFFFF, 10, 0, 1, 0));
    t.u.move();
    // Snapshot qb, rate (9/10)^3, and a stopped layer uses its square root twice:
    // once toward its snapshot, once as its blend weight (its old track weight 1).
    const float m = std::sqrt(0.729f);
    const quaternion expect = qmath::nlerp(qa, qmath::nlerp(qa, qb, m), m);
    EXPECT_NEAR(t.u.mJoint[0].mQuat.z, expect.z, 1e-5f);
    EXPECT_NEAR(t.u.mJoint[0].mQuat.w, expect.w, 1e-5f);
    // Nine frames of the fade are left; ten moves run it out, and layer 0 alone then gives the
    // pose.
    for (int i = 0; i < 10; ++i) t.u.move();
    EXPECT_NEAR(t.u.mJoint[0].mQuat.z, qa.z, 1e-6f);   // faded out
}

TEST(ModelPose, AdditiveLayerOfWeightZeroChangesNothing) {
    Unit t({0xFF});
    MotionDesc a, add;
    a.frameNum = add.frameNum = 10;
    a.tracks = {constRot(0, axisAngle(1, 0, 0, 0.4f)), constVec(1, 0, {1, 2, 3, 0})};
    // The values are far from the base pose, so even a small leak past the weight of 0 would show.
    add.tracks = {constRot(0, axisAngle(0, 0, 1, 1.2f), 0.0f), constVec(1, 0, {9, 9, 9, 0}, 0.0f),
                  constVec(2, 0, {4, 4, 4, 0}, 0.0f)};
    t.play(makeList({&a, &add}));
    t.u.setMotion(0, 0, 0, 0, 1, 0);
    t.u.move();
    // A copy is needed, since the moves below overwrite the joint in place.
    const uModelJoint before = t.u.mJoint[0];
    t.u.setMotion(1, 1, 0, 0, 1, uModelMotion::ATTR_ADDITIVE);
    // Without a fade, the tracks' own weight of 0 is all that can keep this layer out of the pose.
    t.u.mMotion[1].mInterCount = 0.0f;
    t.u.move();
    t.u.move();
    EXPECT_NEAR(t.u.mJoint[0].mQuat.x, before.mQuat.x, 1e-6f);
    EXPECT_NEAR(t.u.mJoint[0].mQuat.w, before.mQuat.w, 1e-6f);
    EXPECT_NEAR(t.u.mJoint[0].mTrans.y, before.mTrans.y, 1e-6f);
    EXPECT_NEAR(t.u.mJoint[0].mScale.z, before.mScale.z, 1e-6f);
}

TEST(ModelPose, MirrorUsesThePartnersTracks) {
    // Joints 1 and 2 are partners under root 0; joint 3 has none.
    Unit t({0xFF, 0, 0, 0}, {0xFF, 2, 1, 0xFF});
    MotionDesc a;
    a.frameNum = 10;
    // The three x values differ in size and sign, so each result shows both whose track was read
    // and whether it was mirrored.
    a.tracks = {constVec(1, 1, {0.5f, 1, 0, 0}), constVec(1, 2, {-2, 1, 0, 0}), constVec(1, 3, {3, 1, 0, 0}),
                rootWalk(9, 1.0f)};
    // Turns the walk, which must be the last track in the list, into a constant root track at
    // zero: without keys only the reference counts, so the root adds no movement.
    a.tracks.back().codec = 1;
    a.tracks.back().keys.clear();
    a.tracks.back().reference[0] = 0.0f;
    t.play(makeList({&a}));
    t.u.setMotion(0, 0, 0, 0, 1, uModelMotion::ATTR_MIRROR);
    t.u.move();
    EXPECT_NEAR(t.u.mJoint[1].mTrans.x, 2.0f, 1e-5f);    // joint 2's track, mirrored
    EXPECT_NEAR(t.u.mJoint[2].mTrans.x, -0.5f, 1e-5f);
    EXPECT_NEAR(t.u.mJoint[3].mTrans.x, 3.0f, 1e-5f);    // no partner: its own, unmirrored
    vector3 v = {1, 2, 3, 0};
    quaternion q = {0.1f, 0.2f, 0.3f, 0.9f};
    // A mirror in the plane x = 0 negates the position's x and the rotation's y and z, and keeps
    // the rotation's x.
    t.u.mirrorRoot(&v, &q);
    EXPECT_FLOAT_EQ(v.x, -1.0f);
    EXPECT_FLOAT_EQ(q.x, 0.1f);
    EXPECT_FLOAT_EQ(q.y, -0.2f);
    EXPECT_FLOAT_EQ(q.z, -0.3f);
}

TEST(ModelRoot, LoopingRootMotionDoesNotJumpBack) {
    Unit t({0xFF});
    MotionDesc walk;
    walk.frameNum = 10;
    walk.loopFrame = 0;
    // The keys run from x = 0 to 5.0. When the clock wraps, the sampled root drops back towards 0;
    // taken as a plain difference, that would throw the unit back by several units.
    walk.tracks = {rootWalk(10, 0.5f)};
    t.play(makeList({&walk}));
    t.u.playMotion(0, 0, 0, 1, 0);
    float last = t.u.mPos.x;
    for (int i = 0; i < 40; ++i) {
        t.u.move();
        const float d = t.u.mPos.x - last;
        // Each update may move the unit by anything from nothing to one frame's step of 0.5, so
        // both a jump back and a doubled step at the wrap fail.
        EXPECT_GT(d, -1e-4f) << "update " << i;
        EXPECT_LT(d, 0.5f + 1e-4f) << "update " << i;
        last = t.u.mPos.x;
    }
    // 40 steps of 0.5 would make 20 at best; the limit of 15 leaves room for updates that move
    // less.
    EXPECT_GT(t.u.mPos.x, 15.0f);   // about 0.5 a frame over 40 frames
}

TEST(ModelRoot, RelativeRootMotionFollowsTheUnitsScaleAndAxes) {
    Unit t({0xFF});
    MotionDesc walk;
    walk.frameNum = 20;
    walk.tracks = {rootWalk(20, 1.0f)};
    t.play(makeList({&walk}));
    t.u.mScale = {2, 2, 2, 0};
    t.u.mQuat = axisAngle(0, 1, 0, float(M_PI / 2));
    t.u.playMotion(0, 0, 0, 1, 0);
    t.u.move();   // binds at frame 0
    // Measured after the first move, so the binding is left out and exactly five steps remain.
    const vector3 start = t.u.mPos;
    for (int i = 0; i < 5; ++i) t.u.move();
    const vector3 moved = qmath::sub(t.u.mPos, start);
    // Five frames of 1 along the unit's own x, rotated a quarter turn about y, twice as far.
    const vector3 expect = qmath::rotate(t.u.mQuat, {10.0f, 0, 0, 0});
    EXPECT_NEAR(moved.x, expect.x, 1e-4f);
    EXPECT_NEAR(moved.z, expect.z, 1e-4f);
    // The delta is that of the last update alone, with the scale already in it: 1 x 2.
    EXPECT_NEAR(qmath::length(t.u.mDeltaPos), 2.0f, 1e-4f);
}

TEST(ModelRoot, ZeroRotationKeyKeepsTheUnitsRotation) {
    Unit t({0xFF});
    MotionDesc m;
    m.frameNum = 10;
    MotionTrackDesc r;
    r.codec = 2;
    r.kind = 3;
    r.jointNo = 0xFF;
    // A rotation of all zeros has length 0 and cannot be normalised; dividing by that length would
    // put NaN into the unit's rotation and keep it there.
    r.reference[0] = r.reference[1] = r.reference[2] = r.reference[3] = 0.0f;
    m.tracks = {r};
    t.play(makeList({&m}));
    t.u.mQuat = axisAngle(0, 1, 0, 0.5f);
    const quaternion before = t.u.mQuat;
    t.u.playMotion(0, 0, 0, 1, uModelMotion::ATTR_RESET_PREV_ROOT);
    // More than one move, so the updates after the binding are covered as well.
    for (int i = 0; i < 3; ++i) t.u.move();
    EXPECT_TRUE(std::isfinite(t.u.mQuat.w));
    EXPECT_NEAR(t.u.mQuat.y, before.y, 1e-6f);
    EXPECT_NEAR(t.u.mQuat.w, before.w, 1e-6f);
}

TEST(ModelRoot, AbsoluteRootRotationOnLayerZero) {
    Unit t({0xFF});
    MotionDesc m;
    m.frameNum = 10;
    const quaternion q = axisAngle(0, 1, 0, 0.8f);
    // constRot makes a joint rotation; changing the kind to 3 makes it the root's.
    MotionTrackDesc r = constRot(0xFF, q);
    r.kind = 3;
    m.tracks = {r};
    t.play(makeList({&m}));
    // The unit starts turned about another axis, so a result that combined the two rotations would
    // differ from q.
    t.u.mQuat = axisAngle(1, 0, 0, 0.3f);
    // Absolute contributions (0x20): the blended root rotation is the motion's own.
    t.u.playMotion(0, 0, 0, 1, uModelMotion::ATTR_ABS_ROT | uModelMotion::ATTR_ABS_TRANS);
    t.u.move();
    // The first move already brings the unit to q. The second finds it there, which is why the
    // delta checked below is the identity.
    t.u.move();
    EXPECT_NEAR(t.u.mQuat.y, q.y, 1e-6f);
    EXPECT_NEAR(t.u.mQuat.w, q.w, 1e-6f);
    EXPECT_NEAR(t.u.mDeltaQuat.w, 1.0f, 1e-6f);
}

TEST(ModelPose, ChainTargetBeforeAnyBaseMeasuresFromTheUnit) {
    Unit t({0xFF});
    MotionDesc m;
    m.frameNum = 10;
    MotionTrackDesc tr = constVec(1, 0, {0, 3, 0, 0});
    tr.jointType = 20;
    m.tracks = {tr};
    t.play(makeList({&m}));
    t.u.mPos = {5, 0, 0, 0};
    t.u.playMotion(0, 0, 0, 1, 0);
    t.u.move();
    EXPECT_EQ(t.u.mJoint[0].mType, 20);
    EXPECT_NEAR(t.u.mJoint[0].mTrans.y, 1.0f, 1e-6f);   // (5, 3, 0) - (5, 0, 0), normalised
    EXPECT_NEAR(t.u.mJoint[0].mTrans.x, 0.0f, 1e-6f);
    // The offset to the target is split in two: (0, 3, 0) is kept as the direction (0, 1, 0) in
    // mTrans and the distance 3 in mLength.
    EXPECT_NEAR(t.u.mJoint[0].mLength, 3.0f, 1e-5f);
    EXPECT_TRUE(t.u.mSpecialJointEnable);
}

// A held joint keeps its rotation through the motions and their blends,
// and its children follow it; let go, the motions have it again.
TEST(ModelJoints, AHeldJointRotationOverridesTheMotionsUntilLetGo) {
    Unit t({0xFF, 0, 1});
    const float kQuarter = 1.5707963f;
    const quaternion qa = axisAngle(0, 0, 1, kQuarter), qc = axisAngle(0, 0, 1, 0.5f);
    // The opposite quarter turn to qa, so joint 2 changes sides: from x = -1 under the motion to x
    // = 1 while the joint is held.
    const quaternion held = axisAngle(0, 0, 1, -kQuarter);
    MotionDesc a, c;
    a.frameNum = c.frameNum = 30;
    a.tracks = {constRot(1, qa)};
    c.tracks = {constRot(1, qc)};
    t.play(makeList({&a, &c}));
    t.u.playMotion(0, 0, 0, 1, 0);
    t.u.move();
    // Joint 1 at (0, 2, 0) turned a quarter about z: joint 2 one unit towards -x.
    EXPECT_NEAR(t.u.mJoint[2].WorldMat.m[3][0], -1.0f, 1e-5f);
    EXPECT_NEAR(t.u.mJoint[2].WorldMat.m[3][1], 2.0f, 1e-5f);

    ASSERT_TRUE(t.u.setJointRotationOverride(1, held, true));
    ASSERT_NE(t.u.getJointRotationOverride(1), nullptr);
    EXPECT_EQ(t.u.getJointRotationOverride(2), nullptr);
    t.u.move();
    EXPECT_NEAR(t.u.mJoint[2].WorldMat.m[3][0], 1.0f, 1e-5f);
    EXPECT_NEAR(t.u.mJoint[2].WorldMat.m[3][1], 2.0f, 1e-5f);
    // Through a cross-fade into another motion the joint stays exactly held.
    t.u.playMotion(1, 8, 0, 1, 0);
    for (int i = 0; i < 3; ++i) {
        t.u.move();
        // Compared exactly, not nearly: the held value must reach the joint without being blended
        // or normalised again.
        EXPECT_EQ(t.u.mJoint[1].mQuat.z, held.z) << i;
        EXPECT_EQ(t.u.mJoint[1].mQuat.w, held.w) << i;
        EXPECT_NEAR(t.u.mJoint[0].mQuat.w, 1.0f, 1e-6f) << i;   // the others untouched
    }
    // Let go mid-fade: the fade goes on from where the motions are.
    ASSERT_TRUE(t.u.setJointRotationOverride(1, held, false));
    EXPECT_EQ(t.u.getJointRotationOverride(1), nullptr);
    t.u.move();
    // Both motions turn joint 1 to a positive z and the held rotation to a negative one. A
    // positive value right after letting go shows that the fade does not start from the held pose.
    EXPECT_GT(t.u.mJoint[1].mQuat.z, 0.0f);
    // Four of the fade's 8 frames have passed, so ten more moves finish it and leave the second
    // motion alone.
    for (int i = 0; i < 10; ++i) t.u.move();
    EXPECT_NEAR(t.u.mJoint[1].mQuat.z, qc.z, 1e-5f);
    EXPECT_NEAR(t.u.mJoint[1].mQuat.w, qc.w, 1e-5f);
}

TEST(ModelJoints, JointRotationOverridesHaveAFewSlots) {
    Unit t({0xFF, 0, 1});
    const quaternion q = axisAngle(1, 0, 0, 0.25f), r = axisAngle(1, 0, 0, 0.75f);
    // Takes every slot, for joint numbers from 0 up. The checks below rely on 3 being held and 7
    // not, so kJointOverrides has to stay between 4 and 7 for this test.
    for (uint32_t no = 0; no < uModel::kJointOverrides; ++no) EXPECT_TRUE(t.u.setJointRotationOverride(no, q, true));
    EXPECT_FALSE(t.u.setJointRotationOverride(7, q, true));      // full
    EXPECT_TRUE(t.u.setJointRotationOverride(1, r, true));       // a held joint takes a new value
    EXPECT_FLOAT_EQ(t.u.getJointRotationOverride(1)->x, r.x);
    EXPECT_TRUE(t.u.setJointRotationOverride(9, q, false));      // letting go of a joint not held
    EXPECT_FALSE(t.u.setJointRotationOverride(300, q, true));    // no such joint number
    // A number the model has no joint for (3) holds nothing and harms nothing.
    t.u.move();
    EXPECT_FLOAT_EQ(t.u.mJoint[1].mQuat.x, r.x);
    EXPECT_FLOAT_EQ(t.u.mJoint[2].mQuat.x, q.x);
    EXPECT_TRUE(t.u.setJointRotationOverride(3, q, false));
    EXPECT_TRUE(t.u.setJointRotationOverride(7, q, true));       // a freed slot is taken again
}

TEST(ModelJoints, GraphRebuildThroughTheUnitAndJointMatrices) {
    Unit t({0xFF, 0, 1});
    EXPECT_EQ(t.u.mJointNum, 3u);
    // Addresses are compared because the call returns a reference to the matrix itself. An index
    // outside the joints, negative ones included, gives the unit's world matrix, while
    // getJointByNo answers an unknown number with null.
    EXPECT_EQ(&t.u.getJointMatrix(2), &t.u.mJoint[2].WorldMat);
    EXPECT_EQ(&t.u.getJointMatrix(7), &t.u.mWorldMatrix);
    EXPECT_EQ(&t.u.getJointMatrix(-1), &t.u.mWorldMatrix);
    EXPECT_EQ(t.u.getJointByNo(1), &t.u.mJoint[1]);
    EXPECT_EQ(t.u.getJointByNo(9), nullptr);
    t.u.move();
    EXPECT_TRUE(t.u.mModelStatus & 1);
    EXPECT_NEAR(t.u.mJoint[2].WorldMat.m[3][1], 3.0f, 1e-5f);
    // The request only marks the graph; updateJoints rebuilds it and clears the mark. Depth counts
    // from the root at 0, so the third joint in the chain has 2.
    t.u.requestJointGraphUpdate();
    t.u.updateJoints(0);
    EXPECT_FALSE(t.u.mJointGraphDirty);
    EXPECT_EQ(t.u.mJoint[2].mDepth, 2u);
    // The scaled form through a layer's attributes: the flag is the unit's own.
    t.u.mMotion[0].mAttr |= uModelMotion::ATTR_HAS_SCALE;
    t.u.updateJoints(0);
    EXPECT_TRUE(t.u.mScaledJoints);
}

// Joints at (5, 1, 0), (5, 2, 0), (5, 3, 0), radius 0.5: bones with the
// child's radius, and joint 0 as the reference position.
TEST(ModelJoints, BoundsFollowTheJointsAndJointZeroIsTheReference) {
    Unit t({0xFF, 0, 1});
    t.u.mPos = {5.0f, 0.0f, 0.0f, 0.0f};
    // The position part of this vector is rewritten by the update, but w belongs to someone else;
    // 40 is a marker that must come through unchanged.
    t.u.mLightReceiver.w = 40.0f;
    t.u.move();
    ASSERT_NEAR(t.u.mJoint[0].WorldMat.m[3][1], 1.0f, 1e-5f);
    EXPECT_NEAR(t.u.mWorldSphere.x, 5.0f, 1e-5f);
    EXPECT_NEAR(t.u.mWorldSphere.y, 2.0f, 1e-5f);   // y from 0.5 to 3.5
    EXPECT_NEAR(t.u.mWorldSphere.z, 0.0f, 1e-5f);
    EXPECT_NEAR(t.u.mWorldSphere.w, 1.5f, 1e-5f);   // |1 - 2| + 0.5
    // Extents are half sizes: y runs from 0.5 to 3.5, which gives 1.5, and x is the radius alone.
    EXPECT_NEAR(t.u.mWorldOBB.extent.x, 0.5f, 1e-5f);
    EXPECT_NEAR(t.u.mWorldOBB.extent.y, 1.5f, 1e-5f);
    EXPECT_NEAR(t.u.mWorldOBB.coord.m[3][1], 2.0f, 1e-5f);
    EXPECT_NEAR(t.u.mLightReceiver.x, 5.0f, 1e-5f);
    EXPECT_NEAR(t.u.mLightReceiver.y, 1.0f, 1e-5f);
    EXPECT_NEAR(t.u.mLightReceiver.z, 0.0f, 1e-5f);
    EXPECT_EQ(t.u.mLightReceiver.w, 40.0f);
    // The reference follows joint 0, not the centre.
    t.u.mPos.y = -10.0f;
    t.u.move();
    EXPECT_NEAR(t.u.mLightReceiver.y, -9.0f, 1e-5f);
    EXPECT_NEAR(t.u.mWorldSphere.y, -8.0f, 1e-5f);
}

TEST(ModelJoints, SameRecordsKeepTheJoints) {
    Unit t({0xFF, 0});
    // A marker on the joint itself: it survives only if setModel leaves the joints as they are.
    t.u.mJoint[1].mType = 7;
    // Another resource with equal records, so what decides is the contents, not the pointer.
    // Below, joint 1 becomes a second root; that one difference rebuilds the joints and clears the
    // marker.
    rModel* same = makeModel({0xFF, 0});
    t.u.setModel(same);
    same->release();
    EXPECT_EQ(t.u.mJoint[1].mType, 7);
    rModel* other = makeModel({0xFF, 0xFF});
    t.u.setModel(other);
    other->release();
    EXPECT_EQ(t.u.mJoint[1].mType, 0);
    EXPECT_EQ(t.u.mJoint[1].mParent, 0xFF);
    t.u.setModel(nullptr);
    EXPECT_EQ(t.u.mJointNum, 0u);
    EXPECT_EQ(&t.u.getJointMatrix(1), &t.u.mWorldMatrix);
}

TEST(ModelMotion, BlendNumIsClampedAndKeyFramesFollow) {
    Unit t({0xFF});
    // 12 is cut to the 8 layers there are, and each of them gets its work buffers.
    t.u.setBlendNum(12);
    EXPECT_EQ(t.u.mBlendNum, 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_NE(t.u.mMotion[i].mpJointWork, nullptr) << i;
        EXPECT_NE(t.u.mMotion[i].mpKeyFrameState, nullptr) << i;
    }
    // Fewer layers give the buffers back from layer 2 on, and setMotion then refuses that layer.
    t.u.setBlendNum(2);
    EXPECT_EQ(t.u.mMotion[2].mpJointWork, nullptr);
    EXPECT_EQ(t.u.mMotion[2].mpKeyFrameState, nullptr);
    EXPECT_FALSE(t.u.setMotion(2, 0, 0, 0, 1, 0));
}

// Records what the unit passes to one of its sequence hooks, so the test can see how often it ran
// and with which channel and word.
class HookedModel : public cUnitModelEx {
public:
    int calls[4] = {};
    // 9 is not one of the channels used here, so a 3 found later must have come from the hook.
    uint32_t channel = 9, word = 0;
    void onSequenceChannel2(uint32_t c, uint32_t w) override {
        ++calls[2];
        channel = c;
        word = w;
    }
};

TEST(ModelEx, PartsChannelAndHooks) {
    HookedModel u;
    rModel* model = makeModel({0xFF});
    u.setModel(model);
    model->release();
    MotionDesc m;
    m.frameNum = 10;
    // Bit 0 of channel 1 stands for part 5 and bit 1 for part 7. The motion's word 0x1 therefore
    // shows 5 and hides 7, and the forced 0x2 further down does the reverse.
    m.channels[1].target[0] = 5;
    m.channels[1].target[1] = 7;
    m.channels[1].entries = {{0x1, 10}};
    m.channels[3].entries = {{0xAB, 10}};
    u.setMotionList(makeList({&m}), 0);
    u.getMotionList(0)->release();
    auto* setting = new cResSeqSetting;
    setting->mSequence[1] = 0x1000;
    setting->mSequence[3] = 0xF002;
    u.setSeqSetting(setting);
    setting->release();
    // Switched off beforehand, so that finding part 5 on after the move proves the channel did it.
    u.setPartsDisp(false, 5);
    u.playMotion(0, 0, 0, 1, 0);
    u.move();
    EXPECT_TRUE(u.getPartsDisp(5));
    EXPECT_FALSE(u.getPartsDisp(7));
    EXPECT_EQ(u.calls[2], 1);
    EXPECT_EQ(u.channel, 3u);
    EXPECT_EQ(u.word, 0xABu);
    // A full mask forces the channel's value.
    u.setSequenceOverride(1, 0xFFFFFFFFu, 0x2);
    u.move();
    EXPECT_FALSE(u.getPartsDisp(5));
    EXPECT_TRUE(u.getPartsDisp(7));
    // The same setting again keeps it.
    u.setSeqSetting(u.getSeqSetting());
    EXPECT_EQ(u.getSeqSetting(), setting);
    u.setSeqSetting(nullptr);
    u.move();
    // Two moves ran with a setting and called the hook once each; the third, without one, adds
    // nothing.
    EXPECT_EQ(u.calls[2], 2);
    u.setModel(nullptr);
    u.setMotionList(nullptr, 0);
}

// A channel bit counts for the hooks when the motion's entry for it is a
// part number 0-127, or when no motion gives a table.
TEST(ModelEx, SequenceBitsCountByTheirEntries) {
    struct Case {
        int16_t entry;
        bool counts;
    };
    const Case cases[] = {{-1, false}, {0, true}, {1, true}, {127, true}, {128, false},
                          {300, false}, {-32768, false}, {32767, false}, {64, true}};
    cUnitModelEx u;
    rModel* model = makeModel({0xFF});
    u.setModel(model);
    model->release();
    EXPECT_EQ(u.sequenceEntryBits(2), 0xFFFFFFFFu);   // nothing playing: no table
    MotionDesc m;
    m.frameNum = 10;
    uint32_t want = 0;
    // Case j becomes bit j. The entries 0, 1, 127 and 64 set bits 1, 2, 3 and 8, so want is 0x10E
    // here and 0x8000010E with the last bit added below.
    for (size_t j = 0; j < std::size(cases); ++j) {
        m.channels[2].target[j] = cases[j].entry;
        if (cases[j].counts) want |= 1u << j;
    }
    m.channels[2].target[31] = 5;   // the last bit too
    want |= 1u << 31;
    u.setMotionList(makeList({&m}), 0);
    u.getMotionList(0)->release();
    u.playMotion(0, 0, 0, 1, 0);
    u.move();
    EXPECT_EQ(u.sequenceEntryBits(2), want);
    EXPECT_EQ(u.sequenceEntryBits(6), want);   // the channel number wraps as the word's does
    EXPECT_EQ(u.sequenceEntryBits(0), 0u);     // a table without entries counts nothing
    u.playMotion(0xFFFF, 0, 0, 1, 0);
    // Stopping the motion takes its table away at once, without a move, and every bit counts
    // again.
    EXPECT_EQ(u.sequenceEntryBits(2), 0xFFFFFFFFu);
    u.setModel(nullptr);
    u.setMotionList(nullptr, 0);
}

} // namespace

namespace {

TEST(ModelProperties, SceneFileValuesStayInRange) {
    Unit t({0xFF, 0, 1});
    KxPropertyList joint;
    t.u.mJoint[0].createPropertyList(&joint);
    const KxPropertyNode* parent = joint.findByName("mParent");
    ASSERT_NE(parent, nullptr);
    // Joint 2 already hangs from 1 and 1 from 0. A loop would leave the chain without a root, so
    // the write is ignored and the old parent stays.
    parent->setU32(2);   // 2 -> 1 -> 0: a cycle
    EXPECT_EQ(t.u.mJoint[0].mParent, 0xFF);
    parent->setU32(7);   // past the joints
    EXPECT_EQ(t.u.mJoint[0].mParent, 0xFF);
    KxPropertyList other;
    t.u.mJoint[2].createPropertyList(&other);
    // 0xFF is past the joints too but is accepted, since it means no parent.
    other.findByName("mParent")->setU32(0xFF);
    EXPECT_EQ(t.u.mJoint[2].mParent, 0xFF);
    other.findByName("mParent")->setU32(0);
    EXPECT_EQ(t.u.mJoint[2].mParent, 0);
    const KxPropertyNode* hook = joint.findByName("mpConstraint");
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(hook->mpPointee, &uModelConstraint::DTI);

    KxPropertyList layer;
    t.u.mMotion[0].createPropertyList(&layer);
    // Values that are not finite are dropped and the old ones stay, 0 for the frame and 1 for the
    // speed; the 4.5 written next shows that ordinary values still go through.
    layer.findByName("mFrame")->setF32(std::numeric_limits<float>::infinity());
    layer.findByName("mSpeed")->setF32(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(t.u.mMotion[0].mFrame, 0.0f);
    EXPECT_FLOAT_EQ(t.u.mMotion[0].mSpeed, 1.0f);
    layer.findByName("mFrame")->setF32(4.5f);
    EXPECT_FLOAT_EQ(t.u.mMotion[0].mNextFrame, 4.5f);
    layer.findByName("mMotionNo")->setU32(0x0102);
    EXPECT_EQ(t.u.mMotion[0].mMotionNo, 0x0102);
    // Writing the number also marks the layer for a reload, so the new motion does not go on with
    // the old one's binding.
    EXPECT_TRUE(t.u.mMotion[0].mState & uModelMotion::STATE_RELOAD);
}

} // namespace
