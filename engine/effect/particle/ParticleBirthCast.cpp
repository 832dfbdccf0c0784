// The start cast of a birth: a segment through the birth point against the
// static world; the particle is born only where it hits.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/collision/sCollision.h"
#include "engine/collision/sCollisionQuery.h"
#include "engine/core/KxMatrixOps.h"
#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/system/sEffect.h"

#include <cmath>

namespace {

vector4 cv(float x, float y, float z) { return {x, y, z, 0.0f}; }
float lengthOf(const vector4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// A vector shorter than kEffectEpsilon comes back unchanged, which avoids dividing by a length
// near zero; callers can't assume the result has length 1.
vector4 unitOrSelf(const vector4& v) {
    const float l = lengthOf(v);
    return l >= kEffectEpsilon ? cv(v.x / l, v.y / l, v.z / l) : v;
}
float divideOrZero(float a, float s) { return s != 0.0f ? a / s : 0.0f; }

} // namespace

// P and, with hasDirection, D are inputs as well as outputs. They and L are written only after a
// hit, so a false return leaves the caller's values as they were.
bool cParticleGenerator::castBirthPosition(vector4& P, vector4& L, vector4& D, bool hasDirection) {
    const bool alongDirection = hasDirection && (common8(0xAA) & 0x20);
    const bool normalDirection = common8(0xAA) & 0x20;
    const float half = commonF(212), offset = commonF(216);
    const matrix44& m = mpJoint ? mpJoint->mMatrix : kIdentityMatrix;
    const vector3& ws = mpJoint ? mpJoint->mWorldScale : vector3{1.0f, 1.0f, 1.0f, 0.0f};
    vector4 v = alongDirection ? unitOrSelf(D) : cv(0.0f, 1.0f, 0.0f);
    // v is half the segment, still in joint space. After the joint's matrix turns it into world
    // space, the cast runs from P - v to P + v, with the birth point in the middle.
    v = cv(v.x * half, v.y * half, v.z * half);
    const vector3 r = transformVector({v.x, v.y, v.z, 0.0f}, m);
    v = cv(r.x, r.y, r.z);
    // The full segment is 2v, so its squared length is 4 times that of v. A half length of zero,
    // or a matrix that flattens v, ends here with no birth.
    if (4.0f * (v.x * v.x + v.y * v.y + v.z * v.z) < kEffectEpsilon) return false;
    sCollision* c = sCollision::get();
    const sEffect* fx = IEffect();
    if (!c) return false;
    const sCollision::ScrColParam param = fx ? fx->mCollisionParam : sCollision::getDefaultParam();
    sCollision::TriangleInfo hit;
    const linesegment seg({P.x - v.x, P.y - v.y, P.z - v.z, 0.0f}, {P.x + v.x, P.y + v.y, P.z + v.z, 0.0f});
    if (!c->castSegment(seg, false, &hit, param)) return false;
    const vector4 H = hit.mHitPos, N = hit.mHitNormal;
    if (normalDirection) {
        P = cv(H.x + N.x * offset, H.y + N.y * offset, H.z + N.z * offset);
    } else {
        // Without the normal flag the offset runs back along the cast, towards the segment's
        // start. With a hit at height 0, a cast along +y and an offset of 0.5, the particle lands
        // at y = -0.5.
        const vector4 u = unitOrSelf(v);
        P = cv(H.x - u.x * offset, H.y - u.y * offset, H.z - u.z * offset);
    }
    // The joint's inverse (the identity for a singular matrix) takes the
    // place back into the joint's space.
    matrix44 inv;
    inverseByCofactors(&inv.m[0][0], &m.m[0][0]);
    const vector3 l = transformPoint({P.x, P.y, P.z, 0.0f}, inv);
    // World scale is kept apart from the matrix, so it has to be taken out after the inverse: l.x
    // = 6 with a scale of 2 gives 3. An axis scaled to 0 gives 0.
    L = cv(divideOrZero(l.x, ws.x), divideOrZero(l.y, ws.y), divideOrZero(l.z, ws.z));
    if (normalDirection) {
        const vector3 n = transformVector({N.x, N.y, N.z, 0.0f}, inv);
        // A normal takes the scale the opposite way to a position, so it is multiplied where L was
        // divided. The result is not normalized again.
        D = cv(n.x * ws.x, n.y * ws.y, n.z * ws.z);
    } else if (hasDirection) {
        // This needs the final L, so it must stay after the conversion to joint space.
        D = getBirthDirection(L);
    }
    P.w = 0.0f;
    return true;
}
