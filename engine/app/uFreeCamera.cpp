/*
 * Flies a camera from pad input and builds its view from an eye and a look-at point, each of which
 * may be held in the space of a unit's joint. A move first drops links to units that are no longer
 * alive, then shifts and turns the stored points, and last runs the base class. The order matters
 * because the steering calls getViewMatrix, which follows those links to find the camera's present
 * axes.
 */
#include "engine/app/uFreeCamera.h"

#include "engine/app/sPad.h"
#include "engine/core/KxMatrixOps.h"
#include "engine/core/KxPropertyList.h"

#include <cmath>

KX_IMPLEMENT_CLASS(uFreeCamera, uCamera)

namespace {

// Reads the state through the pointer, so the unit's memory must still exist; only new and active
// units count as alive.
bool unitAlive(const cUnit* u) {
    const uint32_t s = u->getBeFlag();
    return s == cUnit::BE_NEW || s == cUnit::BE_ACTIVE;
}

// A stick value in whole steps of 8191, truncated toward zero (-4 to 4).
float steps(int32_t v, int32_t unit) { return float(v / unit); }

// Treats the point as a row vector and adds row 3, the translation. Directions must go through
// rotate instead, which leaves that row out.
vector3 throughJoint(const vector3& p, const matrix44& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 0.0f};
}

vector3 rotate(const vector3& v, const matrix44& r) {
    return {v.x * r.m[0][0] + v.y * r.m[1][0] + v.z * r.m[2][0], v.x * r.m[0][1] + v.y * r.m[1][1] + v.z * r.m[2][1],
            v.x * r.m[0][2] + v.y * r.m[1][2] + v.z * r.m[2][2], 0.0f};
}

// Takes half the turning angle, since a quaternion stores the sine and cosine of the half angle.
// The axis should have unit length for the result to be a pure rotation.
matrix44 rotationOf(const vector3& axis, float halfAngle) {
    const float s = std::sin(halfAngle);
    const quaternion q{axis.x * s, axis.y * s, axis.z * s, std::cos(halfAngle)};
    matrix44 m;
    m.setIdentity();
    setRotationRows(m, q);
    return m;
}

} // namespace

void uFreeCamera::move() {
    if (mpParent && !unitAlive(mpParent)) mpParent = nullptr;
    if (mpTarget && !unitAlive(mpTarget)) mpTarget = nullptr;
    sPad* pads = IPad();
    if (mControlPad >= 0 && mControlPad < int32_t(sPad::kPads) && pads) {
        const sPad::Pad& pad = pads->getPad(uint32_t(mControlPad));
        float x, y, z;
        if (pad.On & sPad::RSTICK_PUSH) {
            x = 0.0f;
            y = 0.0f;
            // With the right stick pressed in, the left one drives along the view axis. The
            // negative divisor flips the sign: a positive Ly gives negative z, which is forward in
            // a right-handed view.
            z = steps(pad.Ly, -8191) * 10.0f * mControlSpeed.z;
        } else {
            // The integer division leaves a dead zone: a deflection below 8191 gives 0, while
            // 20000 gives 2 whole steps and so 4 before the control speed is applied.
            x = steps(pad.Lx, 8191) * 2.0f * mControlSpeed.x;
            y = steps(pad.Ly, 8191) * 2.0f * mControlSpeed.y;
            z = 0.0f;
        }
        // The two shoulder buttons multiply each other, so holding both gives sixteen times the
        // speed.
        if (pad.On & sPad::RB) x *= 4.0f, y *= 4.0f, z *= 4.0f;
        if (pad.On & sPad::LB) x *= 4.0f, y *= 4.0f, z *= 4.0f;
        matrix44 view, inv;
        getViewMatrix(view);
        // The rows of the inverted view matrix are the camera's own axes, which turn the stick
        // movement from view space into a world offset. Adding that offset to both points keeps
        // the viewing direction unchanged.
        inverseByCofactors(&inv.m[0][0], &view.m[0][0]);
        const float dt = mDeltaTime;
        for (int c = 0; c < 3; ++c) {
            const float w = x * inv.m[0][c] + y * inv.m[1][c] + z * inv.m[2][c];
            (&mCameraPos.x)[c] += dt * w;
            (&mTargetPos.x)[c] += dt * w;
        }
        // A stick step turns a third of a degree per unit of delta time.
        const float pitch = steps(pad.Ry, 8191) * 0.017453292f * dt * 0.33333334f * 0.5f;
        // The final 0.5 is there because rotationOf expects a half angle.
        const float yaw = steps(pad.Rx, -8191) * 0.017453292f * dt * 0.33333334f * 0.5f;
        const vector3 look = {mTargetPos.x - mCameraPos.x, mTargetPos.y - mCameraPos.y, mTargetPos.z - mCameraPos.z, 0.0f};
        vector3 axis = {look.y * mCameraUp.z - look.z * mCameraUp.y, look.z * mCameraUp.x - look.x * mCameraUp.z,
                        look.x * mCameraUp.y - look.y * mCameraUp.x, 0.0f};
        const float len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        // When the camera looks along its up vector the cross product is close to zero; the test
        // avoids dividing by that length.
        if (len >= kNormaliseEpsilon) axis = {axis.x / len, axis.y / len, axis.z / len, 0.0f};
        const matrix44 r = rotationOf(axis, pitch) * rotationOf(kUnitY, yaw);
        const vector3 turned = rotate(look, r);
        mTargetPos = {mCameraPos.x + turned.x, mCameraPos.y + turned.y, mCameraPos.z + turned.z, 0.0f};
        // Up turns with the view, or it would drift towards the look direction as the pitch grows.
        mCameraUp = rotate(mCameraUp, r);
    }
    uCamera::move();
}

void uFreeCamera::notify(uintptr_t a, uintptr_t) {
    const auto* v = reinterpret_cast<const vector3*>(a);
    if (!v) return;
    if (!mpParent) mCameraPos.x += v->x, mCameraPos.y += v->y, mCameraPos.z += v->z;
    if (!mpTarget) mTargetPos.x += v->x, mTargetPos.y += v->y, mTargetPos.z += v->z;
}

matrix44& uFreeCamera::getViewMatrix(matrix44& out) {
    vector3 eye = mCameraPos, at = mTargetPos;
    if (mpParent) {
        const matrix44& m = mpParent->getJointMatrix(mParentNo);
        eye = throughJoint(eye, m);
        // Without a target the look-at point shares the parent's joint space. With one, it goes
        // through the target's joint alone.
        if (!mpTarget) at = throughJoint(at, m);
    }
    if (mpTarget) at = throughJoint(at, mpTarget->getJointMatrix(mTargetNo));
    out.setLookAtRH(eye, at, mCameraUp);
    return out;
}

matrix44& uFreeCamera::getProjectionMatrix(matrix44& out) {
    out.setPerspectiveFovRH(mNearPlane, mFarPlane, mFov * 0.017453292f, mAspect);
    return out;
}

void uFreeCamera::createPropertyList(KxPropertyList* list) {
    uCamera::createPropertyList(list);
    list->addMarker(PT_GROUP, "Coord");
    list->addClassRef(this, "mpParent", &mpParent, PF_REFONLY);
    list->addField(this, PT_S32, "mParentNo", &mParentNo);
    list->addClassRef(this, "mpTarget", &mpTarget, PF_REFONLY);
    list->addField(this, PT_S32, "mTargetNo", &mTargetNo);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Control");
    list->addField(this, PT_S32, "mControlPad", &mControlPad);
    list->addField(this, PT_VECTOR3, "mControlSpeed", &mControlSpeed);
    list->addMarker(PT_GROUPEND, nullptr);
}
