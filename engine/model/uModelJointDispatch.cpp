// The typed joints' pass after the motion (the waist adjust, each typed
// joint's limb solver, the orientation fix, the root drop) and the ground
// step that puts a limb's end on the static world.
#include "engine/model/uModel.h"
#include "engine/collision/sCollision.h"
#include "engine/collision/sCollisionQuery.h"
#include "engine/model/rModel.h"
#include "engine/model/uModelMath.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kGroundEps = 1.1920929e-7f;   // 2^-23

// The fix of a joint with the orientation bit: its rotation turned towards
// one that cancels its parent's, by the weight.
quaternion orientationFix(const quaternion& P, const quaternion& Q, float weight) {
    const float n = P.x * P.x + P.y * P.y + P.z * P.z + P.w * P.w;
    const quaternion Pi = n > 0.0f ? quaternion{-P.x / n, -P.y / n, -P.z / n, P.w / n} : quaternion{0, 0, 0, 0};
    quaternion R = qmath::mul(Pi, Q);
    if (qmath::dot4(R, Q) < 0.0f) R = {-R.x, -R.y, -R.z, -R.w};
    const quaternion F = {Q.x + (R.x - Q.x) * weight, Q.y + (R.y - Q.y) * weight, Q.z + (R.z - Q.z) * weight,
                          Q.w + (R.w - Q.w) * weight};
    const float l = std::sqrt(qmath::dot4(F, F));
    // Without length (or from values that are not finite) the joint keeps Q.
    if (!(l > 0.0f) || !std::isfinite(l)) return Q;
    return {F.x / l, F.y / l, F.z / l, F.w / l};
}

} // namespace

void uModel::updateSpecialJoints() {
    if (!mpModel || mpModel->mJointNum == 0) return;
    float t = 1.0f - (mBasePlane.x * 0.0f + mBasePlane.y * 1.0f + mBasePlane.z * 0.0f);
    if (t < 0.0f) t = 0.0f;
    // The curve runs through 0 at 0: on level ground (the usual case) no need to evaluate it.
    const float e = t == 0.0f ? 0.0f : mWaistAdjustCurve.evaluate(t);
    const float v = e * mWaistAdjustFactor - mWaistOffset;
    float s = mWaistAdjust;
    if (s < v) s = std::min(s + mWaistAdjustSpeed, v);
    if (s > v) s = std::max(s - mWaistAdjustSpeed, v);
    mWaistAdjust = s;
    matrix44 W = mLocalMatrix;
    W.m[3][1] = mLocalMatrix.m[3][1] - s;
    for (uint32_t i = 0; i < mJointNum; ++i) {
        Joint& J = mJoint[i];
        const uint8_t no = J.mNo;
        switch (J.mType) {
        case 3: solveEndEffectorLimbIK(W, no, 1.0f, 1.0f); break;
        case 4: solveEndEffectorLimbIK(W, no, -1.0f, 1.0f); break;
        case 5: solveScaledTargetIK(W, no, 1.0f, 1, 0); break;
        case 6: solveScaledTargetIK(W, no, -1.0f, 1, 0); break;
        case 7: solveHintedLimbIK(W, no, 1.0f, 1.0f, 0); break;
        case 8: solveHintedLimbIK(W, no, -1.0f, 1.0f, 0); break;
        case 9: solveHintedLimbIK(W, no, 1.0f, -1.0f, 0); break;
        case 10: solveHintedLimbIK(W, no, -1.0f, -1.0f, 0); break;
        case 11: solveThreeBoneIK(W, no, 1.0f, 1.0f); break;
        case 12: solveThreeBoneIK(W, no, -1.0f, 1.0f); break;
        case 13: solveThreeSegmentLimbIK(W, no, 1.0f, 1.0f); break;
        case 14: solveThreeSegmentLimbIK(W, no, -1.0f, 1.0f); break;
        case 15: solveVectorLimbIK(W, no, 1.0f, 0); break;
        case 16: solveVectorLimbIK(W, no, -1.0f, 0); break;
        case 17: solveBoneLengthTargetIK(W, no, 1.0f, 1, 0); break;
        case 18: solveBoneLengthTargetIK(W, no, -1.0f, 0, 0); break;
        case 21: solveScaledTargetIK(W, no, 1.0f, 0, 0); break;
        case 22: solveScaledTargetIK(W, no, -1.0f, 0, 0); break;
        case 23: case 24: case 25: case 26: case 27: case 28:
        case 35: case 36: case 37: case 38: case 39: case 40: solvePoleAxisLimbIK(W, no, J.mType); break;
        case 29: case 30: case 31: case 32: case 33: case 34: solveTargetJointLimbIK(W, no, J.mType); break;
        case 41: solveHintedLimbIK(W, no, 1.0f, 1.0f, 1); break;
        case 42: solveXAxisLimbIK(W, no, -1.0f); break;
        case 43: solveXAxisLimbIK(W, no, 1.0f); break;
        case 44: solveScaledTargetIK(W, no, 1.0f, 1, 1); break;
        case 45: solveScaledTargetIK(W, no, -1.0f, 1, 1); break;
        case 46: solveScaledTargetIK(W, no, 1.0f, 0, 1); break;
        case 47: solveScaledTargetIK(W, no, -1.0f, 0, 1); break;
        case 48: solveVectorLimbIK(W, no, 1.0f, 1); break;
        case 49: solveVectorLimbIK(W, no, -1.0f, 1); break;
        case 50: solveBoneLengthTargetIK(W, no, 1.0f, 1, 1); break;
        case 51: solveBoneLengthTargetIK(W, no, -1.0f, 0, 1); break;
        default: break;
        }
        if (J.mAttr & Joint::ATTR_ORIENT_FIX) {
            // A root has no parent rotation to cancel: it takes the identity.
            const quaternion P =
                J.mParent != Joint::kNone && J.mParent < mJointNum ? mJoint[J.mParent].mQuat : qmath::kIdentityQuat;
            J.setQuat(orientationFix(P, J.mQuat, mRotInverseWeight));
        }
    }
    if (mJointNum) mJoint[0].mTrans.y = mJoint[0].mTrans.y - s;
}

bool uModel::adjustToGround(Joint* joint, const vector3* from) {
    if (!mFootAdjust || !joint || !from) return false;
    matrix44& M = joint->WorldMat;
    const vector3 f = {from->x, from->y, from->z, 0.0f};
    const vector3 p = {M.m[3][0], M.m[3][1], M.m[3][2], 0.0f};
    vector3 dir = qmath::sub(p, f);
    const float len = qmath::length(dir);
    if (len >= kGroundEps) dir = {dir.x / len, dir.y / len, dir.z / len, 0.0f};
    const vector3 end = qmath::add(f, qmath::scale(dir, len + mHeelHeight));
    uint32_t hit = 0;
    sCollision::TriangleInfo info;
    if (sCollision* col = sCollision::get()) {
        sCollision::ScrColParam param(0x7FFFFFFFu, 0x3FFFFFFFu, 0, 0, 10, 0, 1, 0xFFFFFFFFu, 0, 1);
        param.setFilter(0xFFFFFFFFu, 0x3FFFFFFFu, 0xFFFFFFFFu, 0, 0);
        param.setIgnore(static_cast<const void*>(this));
        hit = col->castSegment(linesegment(f, end), false, &info, param);
    }
    if ((hit & 3) == 0) {
        joint->mAttr &= uint8_t(~(Joint::ATTR_ON_GROUND | Joint::ATTR_LANDED));
        return false;
    }
    const vector3 contact = {info.mHitPos.x, info.mHitPos.y, info.mHitPos.z, 0.0f};
    const vector3 target = qmath::add(f, qmath::scale(dir, qmath::length(qmath::sub(contact, f)) - mHeelHeight));
    if (mAnkleAdjust) {
        // The ground's own normal: a segment cast keeps it in the hit plane
        // (its hit normal is the reversed segment, which would never tilt a foot).
        vector3 n = {info.mPlane.x, info.mPlane.y, info.mPlane.z, 0.0f};
        const float nl = qmath::length(n);
        if (nl >= kGroundEps) n = {n.x / nl, n.y / nl, n.z / nl, 0.0f};
        const float d = n.y;
        quaternion q;
        if (d < -0.999f) {
            // The ground faces down: a half turn about -Z.
            q = {0.0f, 0.0f, -1.0f, float(std::cos(double(1.5707964f)))};
        } else {
            const float k = std::sqrt((d + 1.0f) * 2.0f);
            // up x n with up = (0, 1, 0).
            q = {n.z / k, 0.0f / k, -n.x / k, k / 2.0f};
        }
        M.m[3][0] = M.m[3][1] = M.m[3][2] = 0.0f;
        M.m[3][3] = 1.0f;
        matrix44 R;
        qmath::rotationRows(R, q);
        R.m[3][0] = R.m[3][1] = R.m[3][2] = 0.0f;
        R.m[3][3] = 1.0f;
        M = M * R;
    }
    M.m[3][0] = target.x;
    M.m[3][1] = target.y;
    M.m[3][2] = target.z;
    M.m[3][3] = 1.0f;
    if (joint->mAttr & Joint::ATTR_ON_GROUND) joint->mAttr &= uint8_t(~Joint::ATTR_LANDED);
    else joint->mAttr |= Joint::ATTR_LANDED;
    joint->mAttr |= Joint::ATTR_ON_GROUND;
    return true;
}
