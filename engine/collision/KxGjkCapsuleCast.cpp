// The capsule casts with inlined supports.
#include "engine/collision/KxGjkCapsuleCast.h"

#include "engine/collision/KxGjkRayCast.h"

using namespace kxcontact;

namespace {

// The end farther along d (p0 only when strictly farther), pushed out by r.
vector3 capsuleSupport(const capsule& c, const vector3& d) {
    const vector3& e = dot(c.p0, d) > dot(c.p1, d) ? c.p0 : c.p1;
    // Moves the end by exactly r only for a unit d, so callers must pass normalized directions.
    return add(e, scale(d, c.r));
}

vector3 inflated(const CapsuleSupportPair& pair, const vector3& d) {
    // The margin goes into the returned point alone; supportA and supportB stay on the bare
    // shapes. Two capsules of radius 0.5 give a point 1.08 farther along d than the difference of
    // their segment ends.
    return add(sub(pair.supportA, pair.supportB), scale(d, kCapsuleCastMargin));
}

// Each support call overwrites the pair, so after the cast it holds the points for the last
// direction asked, hit or not.
template <vector3 (*Support)(const vector3&, CapsuleSupportPair&)>
bool capsuleCast(const vector3& r, CapsuleSupportPair& pair, const KxCollisionGjk& solver, KxHitInfo* out) {
    float lambda = 0.0f;
    vector3 n = kZeroVector;
    const kxgjk::CastEnd end = kxgjk::rayCast(
        r, solver.mTolerance, solver.mIterationLimit, [&pair](const vector3& d) { return Support(d, pair); },
        &lambda, &n);
    // A miss and a simplex that could not be reduced both end here, with out untouched.
    if (end != kxgjk::CastEnd::Hit) return false;
    // When the shapes touch at the start, no advance has set n, so it is still zero and lambda is
    // 0.
    setHitInfo(out, kZeroVector, unitGuarded(n), 0.0f, lambda, true);
    return true;
}

} // namespace

vector3 supportCapsuleFlatCell(const vector3& d, CapsuleSupportPair& pair) {
    const rect3d_xz& cell = *static_cast<const rect3d_xz*>(pair.other);
    pair.supportA = capsuleSupport(*pair.shapeCapsule, d);
    // Corner 0 gives x0 and z0, corner 2 x1, corner 3 z1.
    const float x = -d.x > 0.0f ? cell.v[4] : cell.v[0];
    // The farthest point of A - B along d needs B's farthest along -d, chosen per axis: d = (-1,
    // 0, 0) takes v[4] for x, and the zero z falls to v[1].
    const float z = -d.z > 0.0f ? cell.v[7] : cell.v[1];
    pair.supportB = make(x, cell.v[8], z);
    return inflated(pair, d);
}

vector3 supportCapsuleSlopeCell(const vector3& d, CapsuleSupportPair& pair) {
    const rect3d_collision& cell = *static_cast<const rect3d_collision*>(pair.other);
    pair.supportA = capsuleSupport(*pair.shapeCapsule, d);
    const vector3 nd = neg(d);
    vector3 s = make(cell.c0.x, cell.c0.y, cell.c0.z);
    // Deciding each edge separately reaches all four corners, from c0 to c0 + e1 + e2.
    if (dot(cell.axis1, nd) > 0.0f) s = add(s, cell.e1);
    if (dot(cell.axis2, nd) > 0.0f) s = add(s, cell.e2);
    pair.supportB = s;
    return inflated(pair, d);
}

vector3 supportCapsuleCapsule(const vector3& d, CapsuleSupportPair& pair) {
    pair.supportA = capsuleSupport(*pair.shapeCapsule, d);
    pair.supportB = capsuleSupport(*static_cast<const capsule*>(pair.other), neg(d));
    return inflated(pair, d);
}

bool gjkCastCapsuleFlatCell(const vector3& r, CapsuleSupportPair& pair, const KxCollisionGjk& solver,
                            KxHitInfo* out) {
    return capsuleCast<supportCapsuleFlatCell>(r, pair, solver, out);
}

bool gjkCastCapsuleSlopeCell(const vector3& r, CapsuleSupportPair& pair, const KxCollisionGjk& solver,
                             KxHitInfo* out) {
    return capsuleCast<supportCapsuleSlopeCell>(r, pair, solver, out);
}

bool gjkCastCapsuleCapsule(const vector3& r, CapsuleSupportPair& pair, const KxCollisionGjk& solver,
                           KxHitInfo* out) {
    return capsuleCast<supportCapsuleCapsule>(r, pair, solver, out);
}

bool castCapsuleFlatCell(const vector3& move, const capsule& c, const KxCollisionGjk& solver, const rect3d_xz& cell,
                         KxHitInfo* out) {
    CapsuleSupportPair pair{&c, &cell, kZeroVector, kZeroVector};
    // The cell rests, so the relative ray is -move; a fraction of 0.25 on a move of (2, 0, 0)
    // means contact after 0.5.
    return gjkCastCapsuleFlatCell(neg(move), pair, solver, out);
}
