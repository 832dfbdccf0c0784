/*
 * Plays keyed camera cuts and turns the result into view and projection matrices. move() samples
 * the current cut at mFrame into the inherited eye, target, up and field of view, then advances
 * the frame. getViewMatrix() layers offset, parent joint, tracks and roll over those fields
 * without writing to them. While a parent is set, the positions are local to its joint, so a world
 * shift leaves them alone.
 */
#include "engine/scene/uMotionCamera.h"

#include "engine/core/KxPropertyList.h"
#include "engine/scene/V3.h"

#include <cmath>

KX_IMPLEMENT_CLASS(rCameraList, cResource)
KX_IMPLEMENT_CLASS(uMotionCamera, uCamera)

namespace {

using namespace nV3;
V3 v3(const vector3& v) { return {v.x, v.y, v.z}; }
vector3 vec(V3 v) { return {v.x, v.y, v.z, 0.0f}; }
V3 row(const matrix44& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }

// The inverse of a rigid matrix (rotation rows 0-2, translation row 3).
matrix44 rigidInverse(const matrix44& m) {
    matrix44 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r.m[i][j] = m.m[j][i];
        r.m[i][3] = 0.0f;
    }
    // The translation goes through the transposed rotation with its sign turned: with no rotation,
    // (5, 0, 0) becomes (-5, 0, 0).
    for (int j = 0; j < 3; ++j) r.m[3][j] = -(m.m[3][0] * m.m[j][0] + m.m[3][1] * m.m[j][1] + m.m[3][2] * m.m[j][2]);
    r.m[3][3] = 1.0f;
    return r;
}

// v rotated by the unit quaternion of angle about axis (right-hand rule).
V3 rotate(V3 v, V3 axis, float angle) {
    const float s = std::sin(angle * 0.5f), c = std::cos(angle * 0.5f);
    const V3 q = mul(axis, s);
    const V3 t = mul(cross(q, v), 2.0f);
    return add(add(v, mul(t, c)), cross(q, t));
}

} // namespace

uMotionCamera::~uMotionCamera() { setCameraList(nullptr); }

void uMotionCamera::setCameraList(rCameraList* list) {
    if (list == mpCameraList) return;
    // The new list is referenced before the old one is released, so an object kept alive only
    // through the old list survives.
    if (list) list->addRef();
    if (mpCameraList) mpCameraList->release();
    mpCameraList = list;
}

const CameraCut* uMotionCamera::getCut(uint32_t i) const {
    // A null result also tells move() that no cut follows the last one, which sends it back to cut
    // 0.
    if (!mpCameraList || !mpCameraList->mppCuts || i >= mpCameraList->mCutCount) return nullptr;
    return mpCameraList->mppCuts[i];
}

void uMotionCamera::createPropertyList(KxPropertyList* list) {
    uCamera::createPropertyList(list);
    list->addField(this, PT_U32, "mFovType", &mFovType);
    list->addMarker(PT_GROUP, "Coord");
    list->addClassRef(this, "mpParent", &mpParent);
    list->addField(this, PT_S32, "mParentNo", &mParentNo);
    list->addMarker(PT_GROUP, "Offset");
    list->addField(this, PT_VECTOR3, "mOffsetPos", &mOffsetPos);
    list->addField(this, PT_VECTOR3, "mTrackPos", &mTrackPos);
    list->addField(this, PT_VECTOR3, "mTrackTarget", &mTrackTarget);
    list->addField(this, PT_BOOL, "mTrackLink", &mTrackLink);
    list->addField(this, PT_F32, "mZoom", &mZoom);
    list->addField(this, PT_F32, "mRoll", &mRoll);
    list->addMarker(PT_GROUP, "Resource");
    KxPropertyList::withPointee(list->addAccessor(
        this, PT_CLASSREF, "mpCameraList",
        +[](void* o, uint32_t) -> void* { return static_cast<uMotionCamera*>(o)->getCameraList(); },
        +[](void* o, void* v, uint32_t) {
            static_cast<uMotionCamera*>(o)->setCameraList(kxCast<rCameraList>(static_cast<KxObject*>(v)));
        },
        0),
        &rCameraList::DTI);
    list->addMarker(PT_GROUP, "Motion");
    list->addField(this, PT_U32, "mCut", &mCut);
    list->addField(this, PT_F32, "mFrame", &mFrame);
    list->addField(this, PT_F32, "mSpeed", &mSpeed);
    list->addField(this, PT_BOOL, "mRepeat", &mRepeat);
    list->addField(this, PT_BOOL, "mCutRepeat", &mCutRepeat);
    list->addField(this, PT_BOOL, "mShowPath", &mShowPath);
}

void uMotionCamera::move() {
    if (mpParent) {
        const uint32_t s = mpParent->getBeFlag();
        // A parent in another state is let go before getViewMatrix() can ask it for a joint; the
        // positions then count as world positions.
        if (s != BE_NEW && s != BE_ACTIVE) mpParent = nullptr;
    }
    if (mpCameraList && (mUnitFlags & FLAG_DISP)) {
        const CameraCut* cut = getCut(mCut);
        if (!cut || !cut->mKeyCount || !cut->mpPositions || !cut->mpTargets || !cut->mpRotations || !cut->mpFovs) return;
        const uint32_t n = cut->mKeyCount;
        if (mFrame < 0.0f) mFrame = 0.0f;
        if (!mRepeat && mFrame > float(n - 1)) mFrame = float(n - 1);
        mFovType = cut->mFovType;
        uint32_t i = uint32_t(mFrame);
        if (i >= n) i = n - 1;   // a repeating frame past the end reads the last key
        const float t = mFrame - float(i);
        const float* pos = cut->mpPositions;
        const float* tgt = cut->mpTargets;
        const float* rot = cut->mpRotations;
        V3 P{pos[3 * i], pos[3 * i + 1], pos[3 * i + 2]};
        V3 T{tgt[3 * i], tgt[3 * i + 1], tgt[3 * i + 2]};
        float Q[4] = {rot[4 * i], rot[4 * i + 1], rot[4 * i + 2], rot[4 * i + 3]};
        float F = cut->mpFovs[i];
        if (t > 0.0f) {
            // Past the last key a repeating cut blends toward key 0: with 3 keys, frame 2.5 lies
            // halfway between keys 2 and 0.
            const uint32_t j = i + 1 >= n ? 0 : i + 1;
            P = add(P, mul(add(V3{pos[3 * j], pos[3 * j + 1], pos[3 * j + 2]}, mul(P, -1.0f)), t));
            T = add(T, mul(add(V3{tgt[3 * j], tgt[3 * j + 1], tgt[3 * j + 2]}, mul(T, -1.0f)), t));
            F = F * (1.0f - t) + cut->mpFovs[j] * t;
            const float* R = rot + 4 * j;
            float d = Q[0] * R[0] + Q[1] * R[1] + Q[2] * R[2] + Q[3] * R[3];
            float sign = 1.0f;
            // q and -q are the same rotation; negating Q's weight when the dot product is negative
            // takes the shorter way round.
            if (d < 0.0f) d = -d, sign = -1.0f;
            float wa, wb;
            // Nearly equal rotations bring sin(th) close to zero, so they take linear weights
            // instead of the division.
            if (d < 0.99999988f) {
                const float th = std::acos(d), s = std::sin(th);
                wa = std::sin((1.0f - t) * th) / s;
                wb = std::sin(t * th) / s;
            } else {
                wa = 1.0f - t;
                wb = t;
            }
            wa *= sign;
            for (int k = 0; k < 4; ++k) Q[k] = Q[k] * wa + R[k] * wb;
        }
        mFov = F;
        mCameraPos = vec(P);
        const float dx = T.x - P.x, dy = T.y - P.y, dz = T.z - P.z;
        const float D = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float x = Q[0], y = Q[1], z = Q[2], w = Q[3];
        // Up and back are the Y and Z axes turned by Q. The target keys give only the distance:
        // with Q the identity, the eye at the origin and a target key at (6, 0, 8), D is 10 and
        // mTargetPos becomes (0, 0, -10).
        mCameraUp = {2 * x * y - 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * w * x, 0.0f};
        const V3 back{2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * x * x - 2 * y * y};
        mTargetPos = vec(add(P, mul(back, -D)));
        mFrame += mSpeed * mDeltaTime;
        // A repeating cut starts over at frame 0, dropping the overshoot, and passes to the next
        // cut unless mCutRepeat is set; otherwise the last key holds.
        if (mFrame >= float(n)) {
            if (mRepeat) {
                mFrame = 0.0f;
                if (!mCutRepeat) mCut = getCut(mCut + 1) ? mCut + 1 : 0;
            } else {
                mFrame = float(n - 1);
            }
        }
    }
    if (mTrackLink) mTrackTarget = mTrackPos;
    uCamera::move();
}

void uMotionCamera::notify(uintptr_t a, uintptr_t b) {
    if (!mpParent) uCamera::notify(a, b);
}

matrix44& uMotionCamera::getViewMatrix(matrix44& out) {
    V3 eye = add(v3(mCameraPos), v3(mOffsetPos)), target = add(v3(mTargetPos), v3(mOffsetPos));
    if (mpParent) {
        const matrix44& j = mpParent->getJointMatrix(mParentNo);
        eye = v3(transformPoint(vec(eye), j));
        target = v3(transformPoint(vec(target), j));
    }
    matrix44 look;
    look.setLookAtRH(vec(eye), vec(target), mCameraUp);
    // The inverse of the view holds the camera's axes in rows 0-2, so the tracks move along its
    // own right, up and back.
    const matrix44 B = rigidInverse(look);
    const V3 right = row(B, 0), up = row(B, 1), back = row(B, 2);
    eye = add(eye, add(add(mul(right, mTrackPos.x), mul(up, mTrackPos.y)), mul(back, mTrackPos.z)));
    target = add(target, add(add(mul(right, mTrackTarget.x), mul(up, mTrackTarget.y)), mul(back, mTrackTarget.z)));
    // Different tracks for eye and target turn the line of sight, so the view is built again
    // before the roll.
    look.setLookAtRH(vec(eye), vec(target), mCameraUp);
    matrix44 W = rigidInverse(look);
    if (mRoll != 0.0f) {
        const V3 axis = row(W, 2);
        // Degrees about the back axis: at 90, right turns to up and up to minus right. Row 3, the
        // eye, is not touched.
        const float angle = mRoll * 3.14159265358979f / 180.0f;
        for (int i = 0; i < 3; ++i) {
            const V3 r = rotate(row(W, i), axis, angle);
            W.m[i][0] = r.x, W.m[i][1] = r.y, W.m[i][2] = r.z;
        }
    }
    out = rigidInverse(W);
    return out;
}

matrix44& uMotionCamera::getProjectionMatrix(matrix44& out) {
    float f = mFov + mZoom;
    // Keeps the angle strictly between 0 and 180 degrees, where the projection stays finite: mFov
    // 40 with mZoom -50 gives 0.01.
    if (f < 0.01f) f = 0.01f;
    if (f > 179.99f) f = 179.99f;
    out.setPerspectiveFovRH(mNearPlane, mFarPlane, f * 0.0174533f, mAspect);
    if (mFovType != 0) {
        // Both axes grow by the same factor, so their ratio holds. With the usual vertical-angle
        // matrix, the angle then spans the width instead of the height.
        out.m[0][0] *= mAspect;
        out.m[1][1] *= mAspect;
    }
    return out;
}
