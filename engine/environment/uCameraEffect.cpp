/*
 * Places an effect relative to a camera and, on request, keeps its particles inside a repeating
 * box. getCameraFrame finds the camera and has faceCamera build a rotation toward its target;
 * updateWorldMatrix combines that with the effect's own rotation and offset. After the base
 * update, moveAfter passes the active particle generators to wrapParticles. Matrices act on row
 * vectors, so in a product the left one applies first.
 */
#include "engine/environment/uCameraEffect.h"

#include "engine/core/KxMatrixOps.h"
#include "engine/core/KxPropertyList.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/environment/ParticleTransform.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"

#include <cmath>

KX_IMPLEMENT_CLASS(uCameraEffect, uEffect)

namespace {
constexpr float kCamPi = 3.14159265358979323846f;

// Into [-pi, pi).
float wrapAngle(float a) {
    // Corrects by one turn at most, which is enough for atan2 results: pi becomes -pi, and the
    // rest stay as they are.
    if (a >= kCamPi) a -= 2.0f * kCamPi;
    if (a < -kCamPi) a += 2.0f * kCamPi;
    return a;
}

// A point through a row-vector matrix, with w = 1.
vector3 camPoint(const vector3& p, const matrix44& m) { return transformPoint(p, m); }
} // namespace

uCameraEffect::uCameraEffect() { setConstUpdateMode(true); }

void uCameraEffect::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "Camera Parmeter", 6);
    list->addField(this, PT_BOOL, "mRepeatFlag", &mRepeatFlag);
    list->addField(this, PT_BOOL, "mYAngleFlag", &mYAngleFlag);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    uEffect::createPropertyList(list);
}

// Gives a pure rotation whose z row points from e to t. Without pitch, the height difference is
// ignored and the frame only turns about y.
matrix44 uCameraEffect::faceCamera(const vector3& e, const vector3& t, bool pitched) {
    matrix44 c = kIdentityMatrix;
    if (!pitched) {
        vector3 d = {t.x - e.x, 0.0f, t.z - e.z, 0.0f};
        const float l = std::sqrt(d.x * d.x + d.z * d.z);
        // A target straight above or below has no horizontal direction, so +z is used instead of
        // dividing by zero.
        if (d.x == 0.0f && d.z == 0.0f) d = {0.0f, 0.0f, 1.0f, 0.0f};
        else d = {d.x / l, 0.0f, d.z / l, 0.0f};
        // The shortest arc from (0, 0, 1) onto d.
        const float a = d.z;
        // Near the opposite direction s approaches 0 and the division breaks down, so a half turn
        // about y is used.
        if (a < -0.999f) {
            setRotationRows(c, {0.0f, 1.0f, 0.0f, 0.0f});
        } else {
            // s is twice the cosine of the half angle. For d = (1, 0, 0), s = 1.414 and the
            // quaternion is (0, 0.707, 0, 0.707), a quarter turn.
            const float s = std::sqrt(2.0f * (a + 1.0f));
            // (0, 0, 1) x d = (-d.y, d.x, 0).
            setRotationRows(c, {-d.y / s, d.x / s, 0.0f, s / 2.0f});
        }
        return c;
    }
    const float dx = t.x - e.x, dy = t.y - e.y, dz = t.z - e.z;
    const float yaw = wrapAngle(std::atan2(dx, dz));
    // The horizontal distance. For an offset of (3, 4, 0), yaw is pi / 2, h is 3 and the z row
    // comes out as (0.6, 0.8, 0).
    const float h = std::cos(yaw) * dz + std::sin(yaw) * dx;
    const float pitch = wrapAngle(-std::atan2(dy, h));
    const float sm = std::sin(yaw), cm = std::cos(yaw), sn = std::sin(pitch), cn = std::cos(pitch);
    const float rows[3][3] = {{cm, 0.0f, -sm}, {sn * sm, cn, sn * cm}, {sm * cn, -sn, cm * cn}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) c.m[r][k] = rows[r][k];
    return c;
}

// The lowest set view bit with a camera wins. On false, the outputs are the identity and a zero
// eye.
bool uCameraEffect::getCameraFrame(matrix44& frame, vector3& eye) const {
    frame = kIdentityMatrix;
    eye = {0.0f, 0.0f, 0.0f, 0.0f};
    sCamera* cams = ICamera();
    if (!cams) return false;
    const uint32_t views = getDrawView();
    for (uint32_t i = 0; i < 8; ++i) {
        if (!(views & (1u << i))) continue;
        const uCamera* cam = cams->getViewport(i).mpCamera;
        if (!cam) continue;
        eye = {cam->mCameraPos.x, cam->mCameraPos.y, cam->mCameraPos.z, 0.0f};
        frame = faceCamera(eye, cam->mTargetPos, mYAngleFlag);
        return true;
    }
    return false;
}

void uCameraEffect::updateWorldMatrix() {
    matrix44 c;
    vector3 e;
    // The result can be ignored: without a camera those defaults place the effect at mOfs in world
    // space.
    getCameraFrame(c, e);
    matrix44 l = kIdentityMatrix;
    setRotationRows(l, mQuat);
    matrix44 rot = l * c;
    // The frame has no translation, so the offset is only turned here and the eye is added
    // afterwards.
    const vector3 p = camPoint(mOfs, c);
    mPos = {p.x + e.x, p.y + e.y, p.z + e.z, 0.0f};
    for (int r = 0; r < 3; ++r) rot.m[r][3] = 0.0f;
    rot.m[3][0] = mPos.x, rot.m[3][1] = mPos.y, rot.m[3][2] = mPos.z, rot.m[3][3] = 1.0f;
    mEffectMatrix = rot;
    applyWorldFromEffectMatrix();
}

void uCameraEffect::wrapParticles(cParticleGenerator* g) {
    matrix44 m = kIdentityMatrix;
    if (g->mpJoint) getScaledMatrix(*g->mpJoint, m);
    matrix44 inv;
    inverseByCofactors(&inv.m[0][0], &m.m[0][0]);
    // Half sizes of the box along the joint's axes, or the world axes without a joint.
    const float h[3] = {g->commonF(0x90), g->commonF(0x98), g->commonF(0xA0)};
    for (ParticleHeader* p = g->mpActiveHead; p; p = p->mpNext) {
        vector4& cur = p->mPos[p->newest()];
        const vector3 l = camPoint({cur.x, cur.y, cur.z, 0.0f}, inv);
        const float lc[3] = {l.x, l.y, l.z};
        float s[3] = {0.0f, 0.0f, 0.0f};
        // One box width per axis and call: with a half size of 10, 12 moves to -8, but 35 only to
        // 15.
        for (int a = 0; a < 3; ++a) {
            if (lc[a] < -h[a]) s[a] += 2.0f * h[a];
            if (lc[a] > h[a]) s[a] -= 2.0f * h[a];
        }
        if (s[0] == 0.0f && s[1] == 0.0f && s[2] == 0.0f) continue;
        const vector3 moved = camPoint({l.x + s[0], l.y + s[1], l.z + s[2], 0.0f}, m);
        cur = {moved.x, moved.y, moved.z, 0.0f};
        vector4& second = p->mPos[p->older()];
        // When both indices name the same slot, a second shift would move the particle twice.
        if (&second == &cur) continue;
        // The older position gets the same shift, so the step between the two is kept: 12 and 11.5
        // become -8 and -8.5.
        const vector3 l2 = camPoint({second.x, second.y, second.z, 0.0f}, inv);
        const vector3 moved2 = camPoint({l2.x + s[0], l2.y + s[1], l2.z + s[2], 0.0f}, m);
        second = {moved2.x, moved2.y, moved2.z, 0.0f};
    }
}

void uCameraEffect::moveAfter() {
    update();
    if (!mRepeatFlag || hasMode(MODE_EFFECT_UNIT)) return;
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext) {
        // The list can hold other kinds of generator; the cast gives null for those and they are
        // passed over.
        auto* pg = kxCast<cParticleGenerator>(g);
        if (pg && (pg->mFlags & cParticleManager::STATE_ACTIVE)) wrapParticles(pg);
    }
}
