// The chain's own collision shapes: their per-frame targets on the
// collision model's joints, the sweep towards them between solver
// iterations, and the nodes pushed out of them with friction.
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/physics/chain/ChainKernels.h"
#include "engine/physics/chain/ChainMath.h"

#include <cfloat>
#include <cmath>

namespace nChain {

namespace {

// A shape without this bit is passed over by the snap, the rewind and the step, so its matrix
// stays as it was.
bool attached(const ColInfo& s) { return (s.mFlags & 1) != 0; }

// Clears w, so that nothing left in the fourth component reaches stored positions and forces.
vector3 w0(const vector3& v) { return {v.x, v.y, v.z, 0.0f}; }

// p x M with the perspective divide; 0 when the divisor is 0.
vector3 placed(const vector3& p, const matrix44& M) {
    // With a last column of (0, 0, 0, 1) the divisor is 1 and the divide changes nothing.
    const float d = p.x * M.m[0][3] + p.y * M.m[1][3] + p.z * M.m[2][3] + M.m[3][3];
    if (d == 0.0f) return {0.0f, 0.0f, 0.0f, 0.0f};
    const float inv = 1.0f / d;
    vector3 r;
    r.x = (p.x * M.m[0][0] + p.y * M.m[1][0] + p.z * M.m[2][0] + M.m[3][0]) * inv;
    r.y = (p.x * M.m[0][1] + p.y * M.m[1][1] + p.z * M.m[2][1] + M.m[3][1]) * inv;
    r.z = (p.x * M.m[0][2] + p.y * M.m[1][2] + p.z * M.m[2][2] + M.m[3][2]) * inv;
    r.w = 0.0f;
    return r;
}

vector3 mulEach(const vector3& a, const vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, 0.0f}; }

// The shape as the tests take it, placed by its state.
struct PlacedShape {
    // Selects which one of the members below placeShape fills; the others hold nothing to read.
    uint32_t kind = 0;
    sphere s;
    capsule cap;
    aabb box;
    obb ob;
    // A sphere around the shape (radius infinite when the shape is not
    // well formed): a node outside it cannot touch the shape.
    vector3 boundCentre = {0.0f, 0.0f, 0.0f, 0.0f};
    // Infinity makes surelyApart answer false, so a shape without a bound still goes to the full
    // test.
    float boundRadius = INFINITY;
};

float shapeLength(const vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Must run after the shape is placed, since it measures the placed members. An early return leaves
// the radius infinite.
void boundShape(PlacedShape& p) {
    switch (p.kind) {
    case 0:
        p.boundCentre = {p.s.pos.x, p.s.pos.y, p.s.pos.z, 0.0f};
        p.boundRadius = std::fabs(p.s.r);
        break;
    case 1:
        p.boundCentre = mul(add(p.cap.p0, p.cap.p1), 0.5f);
        p.boundRadius = 0.5f * shapeLength(sub(p.cap.p1, p.cap.p0)) + std::fabs(p.cap.r);
        break;
    case 2: {
        const vector3 d = sub(p.box.maxpos, p.box.minpos);
        // Written as a negated >= so that a NaN side fails it as well as an inverted box.
        if (!(d.x >= 0.0f && d.y >= 0.0f && d.z >= 0.0f)) return;
        p.boundCentre = mul(add(p.box.minpos, p.box.maxpos), 0.5f);
        p.boundRadius = 0.5f * shapeLength(d);
        break;
    }
    default: {
        const vector3& e = p.ob.extent;
        if (!(e.x >= 0.0f && e.y >= 0.0f && e.z >= 0.0f)) return;
        const matrix44& m = p.ob.coord;
        p.boundCentre = {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
        // The sum of the three scaled half extents is never less than the distance to a corner.
        // Extents (1, 2, 3) on unit rows give 6 where the corner lies at 3.74: loose, but it holds
        // even when the rows are not perpendicular.
        p.boundRadius = e.x * shapeLength({m.m[0][0], m.m[0][1], m.m[0][2], 0.0f}) +
                        e.y * shapeLength({m.m[1][0], m.m[1][1], m.m[1][2], 0.0f}) +
                        e.z * shapeLength({m.m[2][0], m.m[2][1], m.m[2][2], 0.0f});
        break;
    }
    }
    if (!std::isfinite(p.boundRadius)) p.boundRadius = INFINITY;
}

// True only when the two bounding spheres are surely apart (a margin of a
// thousandth over the rounding of the tests); not finite never is.
bool surelyApart(const vector3& a, float ra, const vector3& b, float rb) {
    const vector3 d = sub(a, b);
    // Radii 1 and 2 give a reach of 3.00301. Squares are compared to save the root, and a NaN
    // compares false, which sends the pair on to the full test.
    const float reach = (ra + rb) * 1.001f + 1e-5f;
    return d.x * d.x + d.y * d.y + d.z * d.z > reach * reach;
}

PlacedShape placeShape(const ColInfo& C, const ShapeGeom& g) {
    PlacedShape p;
    p.kind = g.mKind;
    const matrix44& M = C.mMatrix;
    const vector3& s = C.mScale;
    switch (g.mKind) {
    case 0: {
        const vector3 c = placed(g.mA, M);
        p.s.pos = {c.x, c.y, c.z};
        // Radii follow the Y scale alone: radius 0.5 under scale (2, 3, 1) becomes 1.5.
        p.s.r = g.mRadius * s.y;
        break;
    }
    case 1:
        p.cap.p0 = placed(g.mA, M);
        p.cap.p1 = placed(g.mB, M);
        p.cap.r = g.mRadius * s.y;
        break;
    case 2: {
        // The joint's rotation is ignored: the box stays on the world axes.
        const vector3 T = translation(M);
        p.box.minpos = mulEach(add(T, g.mA), s);
        p.box.maxpos = mulEach(add(T, g.mB), s);
        break;
    }
    default: {
        // Minimum and maximum become a centre and half extents: (0, 0, 0) to (2, 4, 6) gives (1,
        // 2, 3) for both at scale 1.
        const vector3 mid = mul(add(g.mA, g.mB), 0.5f);
        p.ob.coord = M;
        const vector3 c = placed(mulEach(mid, s), M);
        setRow(p.ob.coord, 3, c, 1.0f);
        p.ob.extent = mulEach(s, sub(g.mB, mid));
        break;
    }
    }
    boundShape(p);
    return p;
}

} // namespace

bool readShapeGeom(const ColInfo& s, ShapeGeom& out) {
    const KxGeometry* g = s.mpGeometry;
    // Rejects a bad kind before out is touched. A type mismatch further down returns false after
    // out was reset, so out is to be used only on true.
    if (!g || s.mShapeKind > 3) return false;
    out = ShapeGeom{};
    out.mKind = s.mShapeKind;
    switch (s.mShapeKind) {
    case 0: {
        // The type is checked before the cast, because mShapeKind and the geometry object are set
        // separately and a wrong cast would read another shape's memory.
        if (g->mType != GEOM_SPHERE) return false;
        const sphere& sp = static_cast<const KxGeomSphere*>(g)->mSphere;
        out.mA = {sp.pos.x, sp.pos.y, sp.pos.z, 0.0f};
        out.mRadius = sp.r;
        return true;
    }
    case 1: {
        if (g->mType != GEOM_CAPSULE) return false;
        const capsule& c = static_cast<const KxGeomCapsule*>(g)->mCapsule;
        out.mA = w0(c.p0);
        out.mB = w0(c.p1);
        out.mRadius = c.r;
        return true;
    }
    default: {
        // Kinds 2 and 3 both keep an axis-aligned box; the turn of kind 3 comes from the target
        // matrix.
        if (g->mType != GEOM_AABB) return false;
        const aabb& b = static_cast<const KxGeomAABB*>(g)->mAABB;
        out.mA = w0(b.minpos);
        out.mB = w0(b.maxpos);
        return true;
    }
    }
}

// Call it while mPos still holds the last snapped position, since the step is measured from there.
// From x 0 to a target at 8 with solve 4, mPosStep is 2 and mSweepStep 0.25, so four calls of
// stepShapes arrive.
void updateShapeTarget(ColInfo& C, const ColShapeInfo& R, const matrix44* joint, uint32_t solve) {
    if (!attached(C)) {
        // placeShape multiplies by mScale, so a shape without a joint needs 1 here to keep its
        // size.
        C.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        return;
    }
    // A joint the collision model lacks: the shape has no geometry and no target.
    if (!joint) return;
    matrix44 J = *joint;
    if (R.mShapeKind == 3) {
        // E stands on the left and so turns the box within the joint's own axes before the joint
        // places it. Only rows 0 to 2 are taken over; the joint's translation stays.
        const matrix44 E = eulerXYZRows(R.mAngle[0], R.mAngle[1], R.mAngle[2]);
        const matrix44 P = mul44(E, J);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k) J.m[r][k] = P.m[r][k];
    }
    C.mTargetMatrix = J;
    C.mScale = {rowLength4(J, 0), rowLength4(J, 1), rowLength4(J, 2), 0.0f};
    // A row scaled to nothing divides as length 1: no infinite rotation.
    const float d[3] = {divisorRow(J, 0), divisorRow(J, 1), divisorRow(J, 2)};
    matrix44 U = J;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k) U.m[r][k] = J.m[r][k] / d[k];
    C.mTargetQuat = qmath::fromRotation(U);
    C.mTargetPos = w0(translation(J));
    // No iterations: the step and the sweep step are 0 and 1, and the snap
    // after the step puts the shape at its target.
    if (solve == 0) {
        C.mPosStep = {0.0f, 0.0f, 0.0f, 0.0f};
        C.mSweepStep = 1.0f;
    } else {
        const float inv = 1.0f / float(solve);
        C.mPosStep = w0(mul(sub(C.mTargetPos, C.mPos), inv));
        C.mSweepStep = inv;
    }
    C.mSweep = 0.0f;
}

// Ends the frame exactly on the target, removing the rounding gathered over the steps. It also
// stores the start position and rotation of the next sweep, so leaving it out would start that
// sweep from an old pose.
void snapShapes(ColInfo* states, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        ColInfo& C = states[i];
        if (!attached(C)) continue;
        C.mEndQuat = C.mTargetQuat;
        C.mStartQuat = C.mEndQuat;
        C.mStartPos = w0(C.mTargetPos);
        C.mPos = C.mStartPos;
        C.mMatrix = C.mTargetMatrix;
    }
}

// Rewinds to the stored start without touching mPosStep or mSweepStep, so the same frame's sweep
// can be run again.
void beginShapeSweep(ColInfo* states, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        ColInfo& C = states[i];
        if (!attached(C)) continue;
        C.mPos = w0(C.mStartPos);
        C.mStartQuat = C.mEndQuat;
        C.mSweep = 0.0f;
    }
}

// Position moves in equal steps and rotation by slerp from start to target. With a sweep step of
// 0.25, the second call stands halfway in both.
void stepShapes(ColInfo* states, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        ColInfo& C = states[i];
        if (!attached(C)) continue;
        C.mPos = w0(add(C.mPos, C.mPosStep));
        C.mSweep += C.mSweepStep;
        const quaternion& qs = C.mStartQuat;
        const quaternion& qt = C.mTargetQuat;
        const float t = C.mSweep;
        float c = qt.x * qs.x + qt.y * qs.y + qt.z * qs.z + qt.w * qs.w;
        float sign = 1.0f;
        // The start is negated when the two lie in opposite halves, so the shape turns the short
        // way.
        if (c < 0.0f) {
            c = -c;
            sign = -1.0f;
        }
        float kt = t, ks = 1.0f - t;
        // Nearly equal rotations keep the linear weights set above, since sin(th) would be close
        // to 0. The bound also keeps a c rounded past 1 away from acos.
        if (c < 0.99999988f) {
            const float th = std::acos(c), st = std::sin(th);
            kt = std::sin(t * th) / st;
            ks = std::sin((1.0f - t) * th) / st;
        }
        const float k = sign * ks;
        const quaternion q = {kt * qt.x + k * qs.x, kt * qt.y + k * qs.y, kt * qt.z + k * qs.z, kt * qt.w + k * qs.w};
        // These rows carry rotation only; the joint's scale is held in mScale until snapShapes
        // puts the full target matrix back.
        qmath::rotationRows(C.mMatrix, q);
        setRow(C.mMatrix, 3, C.mPos, 1.0f);
    }
}

namespace {

// The shape j placed for the tests, or false when it has no shape.
bool shapeFor(const ChainContext& c, uint32_t j, PlacedShape& out) {
    ShapeGeom local;
    const ShapeGeom* g = nullptr;
    // When copies are given they alone decide: a null entry means no shape, with no fall back to
    // the state's geometry. The placement comes from the state either way.
    if (c.mppShapeCopies) g = c.mppShapeCopies[j];
    else if (readShapeGeom(c.mpShapes[j], local)) g = &local;
    // Copies have not been through readShapeGeom, and placeShape would take any kind above 3 for a
    // turned box.
    if (!g || g->mKind > 3) return false;
    out = placeShape(c.mpShapes[j], *g);
    return true;
}

} // namespace

// Tests each free node, as a sphere or as link capsules, against the placed shapes, and writes the
// push straight into the node's position and velocity and the friction into its force.
void collideShapes(ChainContext& c) {
    if (!c.mpShapes || !c.mShapeNum) return;
    // The shapes do not move within the call: placed once for every node,
    // as many as the stack holds; the rest per node.
    constexpr uint32_t kPlacedMax = 16;
    PlacedShape placedShapes[kPlacedMax];
    bool present[kPlacedMax];
    // With 20 shapes the first 16 are placed here, and the last 4 again for every sphere or link
    // capsule tested.
    const uint32_t pre = c.mShapeNum < kPlacedMax ? c.mShapeNum : kPlacedMax;
    for (uint32_t j = 0; j < pre; ++j) present[j] = shapeFor(c, j, placedShapes[j]);
    KxHitInfo hit = freshHitInfo();
    for (uint32_t n = 0; n < c.mNodeNum; ++n) {
        const ChainNodeInfo& I = c.mpNodeInfo[n];
        if (I.mFlags & NODE_FIXED) continue;
        ChainNode& S = c.mpNodes[n];
        const float f = I.mFriction;
        const bool capsules = I.mColShape == 2;
        const uint32_t links = capsules ? c.linkNum(I) : 1;
        for (uint32_t l = 0; l < links; ++l) {
            ChainNode* o = nullptr;
            capsule nodeCap;
            sphere nodeSphere;
            // Read anew for each link, so a later link starts from where the earlier ones pushed
            // the node. Within one link the bound and the tests all stay at this position.
            const vector3 A = w0(S.mPos);
            vector3 nodeCentre = A;
            float nodeRadius = std::fabs(I.mColRadius);
            if (capsules) {
                if (S.mLinkKind[l] == LINK_NONE) continue;
                o = &c.mpNodes[S.mLinkNode[l]];
                // Two nodes linked to each other would test the same capsule twice; the one with
                // the lower joint number leaves it to the other. Of joints 5 and 6, node 6 does
                // the test.
                if (uint32_t(o->mJointNo) > uint32_t(S.mJointNo)) continue;
                nodeCap.p0 = A;
                nodeCap.p1 = w0(o->mPos);
                nodeCap.r = I.mColRadius;
                // The capsule's bounding sphere: its midpoint, with half its length added to the
                // radius.
                nodeCentre = mul(add(nodeCap.p0, nodeCap.p1), 0.5f);
                nodeRadius += 0.5f * shapeLength(sub(nodeCap.p1, nodeCap.p0));
            } else {
                nodeSphere.pos = {A.x, A.y, A.z};
                nodeSphere.r = I.mColRadius;
            }
            for (uint32_t j = 0; j < c.mShapeNum; ++j) {
                PlacedShape late;
                if (j < pre ? !present[j] : !shapeFor(c, j, late)) continue;
                const PlacedShape& P = j < pre ? placedShapes[j] : late;
                // Most pairs are far apart: no test for them.
                if (surelyApart(nodeCentre, nodeRadius, P.boundCentre, P.boundRadius)) continue;
                bool h = false, byForce = false;
                if (!capsules) {
                    switch (P.kind) {
                    // In each call the hit is asked for in the slot matching the node's place
                    // among the arguments, because the push below moves the node along that hit's
                    // normal.
                    case 0: h = testSphereSphereInfo(nodeSphere, P.s, &hit, nullptr); break;
                    case 1: h = testCapsuleSphereInfo(P.cap, nodeSphere, nullptr, &hit); break;
                    case 2: h = testSphereAABBInfo(nodeSphere, P.box, &hit, nullptr); byForce = true; break;
                    default: h = testOBBSphereInfo(P.ob, nodeSphere, nullptr, &hit); byForce = true; break;
                    }
                } else {
                    switch (P.kind) {
                    case 0: h = testCapsuleSphereInfo(nodeCap, P.s, &hit, nullptr); byForce = true; break;
                    case 1: h = testCapsuleCapsuleInfo(nodeCap, P.cap, &hit, nullptr); byForce = true; break;
                    case 2: h = testAABBCapsuleInfo(P.box, nodeCap, nullptr, &hit); byForce = true; break;
                    default: h = testOBBCapsuleInfo(P.ob, nodeCap, nullptr, &hit); break;
                    }
                }
                if (!h) continue;
                const vector3 nn = w0(hit.mNormal);
                const float k = dot(byForce ? S.mForce : S.mVelocity, nn);
                if (f > 0.0f && k > 0.0f) {
                    // With k taken from the force, force (3, 4, 0), normal (0, 1, 0) and f 0.5
                    // give t (1.5, 0, 0), leaving (1.5, 4, 0). The linked node loses the same t.
                    const vector3 t = mul(sub(S.mForce, mul(nn, k)), f);
                    S.mForce = w0(sub(S.mForce, t));
                    if (o) o->mForce = w0(sub(o->mForce, t));
                }
                // Every shape pushes from the position before the first.
                const vector3 p = add(A, mul(nn, hit.mSeparation));
                // The velocity gains the move from the current position, not from A, so over
                // several hits the gains add up to the final displacement. Pushes of 3 and then 1
                // along one axis add 3 and then -2, leaving 1, and the last shape hit sets the
                // position.
                S.mVelocity = w0(add(S.mVelocity, sub(p, S.mPos)));
                S.mPos = w0(p);
            }
        }
    }
}

} // namespace nChain
