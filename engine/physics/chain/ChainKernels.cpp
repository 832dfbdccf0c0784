/*
 * Simulates a chain as point masses joined by links and writes the result back to the joints.
 * advanceRandomClock() tells prepareNodes() whether new random forces are due; runSubSteps() then
 * repeats forces, contacts, angle limits and integration, and writeJoints() turns node places into
 * joint matrices. The kernels share the nodes in ChainContext: the force kernels overwrite mForce,
 * so contacts and limits, which edit it, must follow them and precede integrate(). Joint set A
 * supplies the animated pose, set B receives the output.
 */
#include "engine/physics/chain/ChainKernels.h"

#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxRandom.h"
#include "engine/physics/chain/ChainMath.h"

#include <cmath>

namespace nChain {

namespace {

constexpr long double kDrawScale = 1.52587890625e-05L;   // 2^-16
constexpr float kDrawScaleF = 1.52587890625e-05f;

bool isFixed(const ChainNodeInfo& i) { return (i.mFlags & NODE_FIXED) != 0; }
bool isKeepMotion(const ChainNodeInfo& i) { return (i.mFlags & NODE_KEEP_MOTION) != 0; }

// The low 16 bits give 0 to 65535, which 2^-16 brings into the range from 0 up to but not
// including 1: 32768 becomes 0.5.
uint32_t draw16(KxRandom& r) { return r.next() & 0xFFFFu; }

// Three draws times the amplitude, each product rounded once.
vector3 drawForce(KxRandom& r, const vector3& amplitude) {
    // Declarators run left to right, so the draws fall to x, y and z in a fixed order and a given
    // generator state repeats the same force.
    const long double a = draw16(r), b = draw16(r), c = draw16(r);
    return {float(a * amplitude.x * kDrawScale), float(b * amplitude.y * kDrawScale),
            float(c * amplitude.z * kDrawScale), 0.0f};
}

vector3 withW(const vector3& v) { return {v.x, v.y, v.z, 0.0f}; }

// Raised to the minimum first, then lowered to the maximum.
float clampTo(float v, float lo, float hi) {
    // With crossed bounds the upper one wins: lo 1 and hi -1 turn any number into -1.
    v = v < lo ? lo : v;
    return v > hi ? hi : v;
}

// Rows 0-2 of R(q) x P; row 3 left for the caller.
matrix44 rotatedRows(const quaternion& q, const matrix44& P) {
    const matrix44 R = rotationMatrix(q);
    matrix44 out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) out.m[i][j] = R.m[i][0] * P.m[0][j] + R.m[i][1] * P.m[1][j] + R.m[i][2] * P.m[2][j];
    return out;
}

} // namespace

// Counts the timer down and returns true when a new random force is due. Over one step the phase
// climbs from 0 towards pi, so the force swells and fades as half a sine wave: with a step of 10
// and ts 1 it gains about 0.314 a call and reaches pi on the tenth.
bool advanceRandomClock(ChainContext& c, float ts) {
    ChainParam& cp = *c.mpParam;
    if (!cp.mExforceFlag) return false;
    bool draws = false;
    cp.mRandomTimer -= ts;
    if (cp.mRandomTimer < 0.0f) {
        cp.mRandomTimer = cp.mRandomForceStep;
        cp.mRandomPhase = 0.0f;
        draws = true;
        // Node 0 holds the shared draw, which prepareNodes() copies to the other nodes unless they
        // draw for themselves.
        if (c.mNodeNum && c.mpRandom) c.mpNodes[0].mRandomForce = drawForce(*c.mpRandom, cp.mRandomExforce);
    }
    // A step of 0 with a time scale of 0 has no ratio: full amplitude, not NaN.
    if (!(cp.mRandomForceStep / ts >= 4.0f)) cp.mRandomPhase = 1.5707964f;
    else cp.mRandomPhase += (3.1415927f / cp.mRandomForceStep) * ts;
    return draws;
}

// Places the nodes and builds their outside force before the sub-steps. A fixed node follows its
// animated joint, or stays put without one. The target's move carries free nodes along directly,
// unless mTransApplyWorld is set; calcShapeKeepForce() then takes the move as a force instead.
void prepareNodes(ChainContext& c, bool draws) {
    const ChainParam& cp = *c.mpParam;
    const float s = std::sin(cp.mRandomPhase);
    for (uint32_t k = 0; k < c.mNodeNum; ++k) {
        const ChainNodeInfo& I = c.mpNodeInfo[k];
        ChainNode& S = c.mpNodes[k];
        if (isFixed(I)) {
            if (const JointRecord* a = c.jointA(I.mJointNo)) S.mPos = withW(a->mTrans);
        } else if (!cp.mTransApplyWorld) {
            S.mPos = add(S.mPos, cp.mTargetMove);
        }
        if (!cp.mExforceFlag) {
            // Must be zeroed, not just skipped: both force kernels add mExforce without looking at
            // the flag.
            S.mExforce = {0.0f, 0.0f, 0.0f, 0.0f};
            continue;
        }
        // Between draws a node keeps its mRandomForce and only the sine scales it, so the force
        // changes smoothly within a step.
        if (draws) {
            if (cp.mRandomDumpingFlag && c.mpRandom) S.mRandomForce = drawForce(*c.mpRandom, cp.mRandomExforce);
            else S.mRandomForce = withW(c.mpNodes[0].mRandomForce);
        }
        vector3 v = add(cp.mConstantExforce, mul(S.mRandomForce, s));
        // Unless the forces are given in world axes, the constant and random parts are turned
        // together by the target's rotation.
        if (!cp.mExforceApplyWorld) v = alongRows(v, cp.mTargetRot);
        S.mExforce = withW(v);
    }
}

// Sums gravity, link springs, bending and link damping for each free node. It writes nothing but
// mForce and reads only places, velocities and matrices of the neighbours, so the order of the
// nodes does not affect the result.
void calcLinkForce(ChainContext& c) {
    const ChainParam& cp = *c.mpParam;
    for (uint32_t n = 0; n < c.mNodeNum; ++n) {
        const ChainNodeInfo& I = c.mpNodeInfo[n];
        if (isFixed(I)) continue;
        ChainNode& S = c.mpNodes[n];
        vector3 F = make(0.0f, -(I.mMass * cp.mGravity * c.mpInfo->mGravityScale), 0.0f);
        const vector3 v = S.mVelocity;
        for (uint32_t l = 0, links = c.linkNum(I); l < links; ++l) {
            const ChainNode& o = c.mpNodes[S.mLinkNode[l]];
            const vector3 d = sub(o.mPos, S.mPos);
            vector3 u;
            float e;
            // Ends that lie on each other give no direction to divide out. The rest direction
            // stands in and the stretch is 0, so the spring adds nothing.
            if (lengthSq(d) > kEpsilon) {
                const float len = length(d);
                u = mul(d, 1.0f / len);
                e = len - S.mLinkLength[l];
            } else {
                u = withW(S.mLinkDir[l]);
                e = 0.0f;
            }
            // Side links have a slack band around their rest length. Length 2 with a range of 0.1
            // gives 0.2 of slack: a stretch of 0.5 acts as 0.3, one of -0.5 as -0.3, and one of
            // 0.1 as nothing. Subtracting the band keeps the force from jumping at its edge.
            if (S.mLinkKind[l] == LINK_SIDE && cp.mLooseRange > kEpsilon) {
                const float z = S.mLinkLength[l] * cp.mLooseRange;
                if (z > std::fabs(e)) e = 0.0f;
                else e = e > 0.0f ? e - z : e + z;
            }
            F = add(F, mul(u, e * I.mStiffness));
            if (S.mLinkKind[l] == LINK_PARENT) {
                // Bending pulls the node to where the parent's matrix would place it. The link
                // direction runs from node to parent, hence the subtraction from the parent's
                // place.
                const vector3 w = alongRows(S.mLinkDir[l], o.mMatrix);
                const vector3 rest = sub(o.mPos, mul(w, S.mLinkBendLength[l]));
                F = add(F, mul(sub(rest, S.mPos), I.mBendStiffness * cp.mBendRegistRatio));
            }
            // Damping acts on the velocity difference, so two nodes moving together are not slowed
            // by their link.
            F = sub(F, mul(sub(v, o.mVelocity), I.mLinkDamping));
        }
        S.mForce = add(S.mExforce, F);
    }
}

// Pulls each free node towards its animated place, more strongly near the centre of the fixed
// nodes. Links play no part here.
void calcShapeKeepForce(ChainContext& c) {
    const ChainParam& cp = *c.mpParam;
    const uint32_t N = c.mNodeNum;
    auto animated = [&](uint32_t j) {
        const JointRecord* a = c.jointA(c.mpNodeInfo[j].mJointNo);
        // Without an animated joint the node's own place is returned, which makes its offset, and
        // so its pull, zero.
        return a ? withW(a->mTrans) : withW(c.mpNodes[j].mPos);
    };
    vector3 centre = make(0, 0, 0);
    uint32_t fixed = 0;
    for (uint32_t j = 0; j < N; ++j)
        if (isFixed(c.mpNodeInfo[j])) {
            centre = add(centre, animated(j));
            ++fixed;
        }
    if (fixed) centre = mul(centre, 1.0f / float(fixed));
    float reach = 0.0f;
    for (uint32_t j = 0; fixed && j < N; ++j) reach = std::fmax(reach, length(sub(animated(j), centre)));
    // The margin keeps the farthest node's weight above zero: at distance 10 the reach is 11, so
    // it still gets about 0.09, while a node at the centre gets 1.
    reach *= 1.10000002f;
    // No anchor to measure from, or no spread around it: every node pulls unweighted.
    const bool weighted = fixed && reach > 0.0f;
    for (uint32_t j = 0; j < N; ++j) {
        const ChainNodeInfo& I = c.mpNodeInfo[j];
        if (isFixed(I)) continue;
        ChainNode& S = c.mpNodes[j];
        const float m = I.mMass;
        const float g = cp.mGravity * c.mpInfo->mGravityScale * m;
        // The counterpart of the choice in prepareNodes(): the target's move enters as a force
        // only when it has not already been added to the places.
        const vector3 W = cp.mTransApplyWorld ? mul(cp.mTargetMove, m * I.mStiffness) : make(0, 0, 0);
        const vector3 A = animated(j);
        const float s = weighted ? 1.0f - length(sub(A, centre)) / reach : 1.0f;
        const vector3 e = sub(A, S.mPos);
        // The ratio reduces the offset pull: 0.25 leaves three quarters of it and 1 removes it.
        // Gravity and the target's move are not scaled by it.
        const float f = 1.0f - I.mFollowRatio;
        const float sf = s * f;
        const vector3 pull = make(s * W.x + sf * e.x, -g + s * W.y + sf * e.y, s * W.z + sf * e.z);
        S.mForce = add(S.mExforce, pull);
    }
}

namespace {

// One contact of a node shape: the node's hit record (normal towards the
// contact, separation negative in overlap) and the friction value source.
struct ColliderHit {
    bool hit = false;
    // Selects what resolveContact() measures along the normal: the node's velocity when true, its
    // force when false.
    bool byVelocity = false;
    KxHitInfo info;
};

// Tests a node's sphere against one collider. The test functions take the two shapes in differing
// orders, so the info pointer sits in whichever slot belongs to the node's shape; swapping it
// would hand back the collider's record. Other shape types count as no hit.
ColliderHit sphereContact(const sphere& s, const KxGeometry& g) {
    ColliderHit h;
    h.info = freshHitInfo();
    switch (g.mType) {
    case GEOM_SPHERE:
        h.hit = testSphereSphereInfo(s, static_cast<const KxGeomSphere&>(g).mSphere, &h.info, nullptr);
        h.byVelocity = true;
        break;
    case GEOM_CAPSULE:
        h.hit = testCapsuleSphereInfo(static_cast<const KxGeomCapsule&>(g).mCapsule, s, nullptr, &h.info);
        h.byVelocity = true;
        break;
    case GEOM_AABB: h.hit = testSphereAABBInfo(s, static_cast<const KxGeomAABB&>(g).mAABB, &h.info, nullptr); break;
    case GEOM_OBB: h.hit = testOBBSphereInfo(static_cast<const KxGeomOBB&>(g).mOBB, s, nullptr, &h.info); break;
    default: break;
    }
    return h;
}

// The same for a link's capsule, but the velocity choice differs: here it applies to oriented
// boxes, in sphereContact() to spheres and capsules.
ColliderHit capsuleContact(const capsule& cap, const KxGeometry& g) {
    ColliderHit h;
    h.info = freshHitInfo();
    switch (g.mType) {
    case GEOM_SPHERE:
        h.hit = testCapsuleSphereInfo(cap, static_cast<const KxGeomSphere&>(g).mSphere, &h.info, nullptr);
        break;
    case GEOM_CAPSULE:
        h.hit = testCapsuleCapsuleInfo(cap, static_cast<const KxGeomCapsule&>(g).mCapsule, &h.info, nullptr);
        break;
    case GEOM_AABB: h.hit = testAABBCapsuleInfo(static_cast<const KxGeomAABB&>(g).mAABB, cap, nullptr, &h.info); break;
    case GEOM_OBB:
        h.hit = testOBBCapsuleInfo(static_cast<const KxGeomOBB&>(g).mOBB, cap, nullptr, &h.info);
        h.byVelocity = true;
        break;
    default: break;
    }
    return h;
}

// Friction on F (and the partner's force), then the push-out from p0.
void resolveContact(ChainNode& S, ChainNode* partner, float k, const ColliderHit& h, const vector3& p0,
                    bool partnerPush) {
    const vector3 n = withW(h.info.mNormal);
    const float q = dot(h.byVelocity ? S.mVelocity : S.mForce, n);
    // The normal points at the contact, so a positive q presses into it and a node moving away
    // gets no friction. With q from the force, F (3, -4, 0), n (0, -1, 0) and k 0.5 give q 4 and D
    // (1.5, 0, 0), leaving F (1.5, -4, 0).
    if (k > 0.0f && q > 0.0f) {
        const vector3 D = mul(sub(S.mForce, mul(n, q)), k);
        S.mForce = sub(S.mForce, D);
        if (partner) partner->mForce = sub(partner->mForce, D);
    }
    // The separation is negative in overlap, so adding it along the normal moves the node out of
    // the collider.
    const vector3 p = add(p0, mul(n, h.info.mSeparation));
    // Both velocity changes need the place from before the push, so mPos is written last. As p0
    // stays the same for a run of contacts, the pushes do not pile up: the last hit decides the
    // place, and the velocity gains sum to that place minus the starting one.
    if (partner && partnerPush) partner->mVelocity = withW(add(partner->mVelocity, sub(p, S.mPos)));
    S.mVelocity = add(S.mVelocity, sub(p, S.mPos));
    S.mPos = withW(p);
}

} // namespace

void collideColliders(ChainContext& c) {
    if (!c.mContactNum || !c.mppContacts) return;
    for (uint32_t n = 0; n < c.mNodeNum; ++n) {
        const ChainNodeInfo& I = c.mpNodeInfo[n];
        if (isFixed(I)) continue;
        ChainNode& S = c.mpNodes[n];
        const float k = I.mFriction;
        // Shape 2 sweeps a capsule along each link; other values test a sphere at the node.
        if (I.mColShape == 2) {
            for (uint32_t l = 0, links = c.linkNum(I); l < links; ++l) {
                if (S.mLinkKind[l] == LINK_NONE) continue;
                ChainNode& o = c.mpNodes[S.mLinkNode[l]];
                // A link listed at both ends is handled from the end with the higher joint number,
                // so it is not pushed twice.
                if (o.mJointNo > S.mJointNo) continue;
                capsule cap;
                cap.p0 = {S.mPos.x, S.mPos.y, S.mPos.z, 0.0f};
                cap.p1 = {o.mPos.x, o.mPos.y, o.mPos.z, 0.0f};
                cap.r = I.mColRadius;
                // The capsule and p0 are taken once per link and are not rebuilt after a hit, so
                // all colliders are tested against the same starting place.
                const vector3 p0 = withW(S.mPos);
                for (uint32_t g = 0; g < c.mContactNum; ++g) {
                    if (!c.mppContacts[g]) continue;
                    const ColliderHit h = capsuleContact(cap, *c.mppContacts[g]);
                    // Friction reaches the far node in either case; the context's flag decides
                    // only whether it also gains the push-out velocity.
                    if (h.hit) resolveContact(S, &o, k, h, p0, c.mLinkTakesPush);
                }
            }
        } else {
            sphere s;
            s.pos = {S.mPos.x, S.mPos.y, S.mPos.z};
            s.r = I.mColRadius;
            const vector3 p0 = withW(S.mPos);
            for (uint32_t g = 0; g < c.mContactNum; ++g) {
                if (!c.mppContacts[g]) continue;
                const ColliderHit h = sphereContact(s, *c.mppContacts[g]);
                if (h.hit) resolveContact(S, nullptr, k, h, p0, false);
            }
        }
    }
}

// Holds a node within its angle range around the rest direction, as seen from its parent, by
// moving it at unchanged distance. It considers link 0 alone, and only if that leads to a parent.
void applyAngleLimits(ChainContext& c) {
    for (uint32_t n = 0; n < c.mNodeNum; ++n) {
        const ChainNodeInfo& I = c.mpNodeInfo[n];
        ChainNode& S = c.mpNodes[n];
        if ((I.mFlags & (NODE_FIXED | NODE_KEEP_MOTION)) || !I.mAngleLimit || S.mLinkKind[0] != LINK_PARENT) continue;
        const uint32_t p = uint32_t(S.mLinkNode[0]);
        const ChainNode& Sp = c.mpNodes[p];
        const ChainNodeInfo& Ip = c.mpNodeInfo[p];
        matrix44 P = Sp.mMatrix;
        // A parent that keeps its motion or is a root is measured from its animated joint; others
        // use the matrix the simulation last gave them.
        if (isKeepMotion(Ip) || (Sp.mEndType & END_ROOT)) {
            const JointRecord* a = c.jointA(uint32_t(Sp.mJointNo));
            if (!a) continue;
            P = a->mMatrix;
        }
        float inv[3];
        bool degenerate = false;
        for (int j = 0; j < 3; ++j) {
            const float l = rowLength4(P, j);
            // The negated test makes a NaN length count as flat too.
            const bool flat = !(l >= kEpsilon);
            degenerate = degenerate || (flat && !c.mKeepDegenerateAxes);
            // With mKeepDegenerateAxes a flat axis gets factor 1 and the node goes on. Otherwise
            // the division may give infinity, but the node is skipped before the factor is used.
            inv[j] = flat && c.mKeepDegenerateAxes ? 1.0f : 1.0f / l;
        }
        // A parent scaled to nothing has no axes to measure in: left as a node lying on it.
        if (degenerate) continue;
        matrix44 Pn = P;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j) Pn.m[i][j] = P.m[i][j] * inv[j];
        const vector3 d = sub(Sp.mPos, S.mPos);
        const float len = length(d);
        if (len < kEpsilon) continue;
        const vector3 u = mul(d, 1.0f / len);
        const vector3 L = make(dot(u, row(Pn, 0)), dot(u, row(Pn, 1)), dot(u, row(Pn, 2)));
        const vector3 r = withW(S.mLinkDir[0]);
        // The angles belong to the turn from the rest direction to the present one, so 0, 0, 0
        // means the node is at rest and the limits are offsets from there.
        vector3 angle = rotationMatrix(shortestArc(r, L)).getEulerZXY();
        angle.x = clampTo(angle.x, I.mAngleMin[0], I.mAngleMax[0]);
        angle.y = clampTo(angle.y, I.mAngleMin[1], I.mAngleMax[1]);
        angle.z = clampTo(angle.z, I.mAngleMin[2], I.mAngleMax[2]);
        const vector3 Ll = alongRows(r, eulerZXY(angle.x, angle.y, angle.z));
        const vector3 o = S.mPos;
        const vector3 w = alongRows(Ll, Pn);
        S.mPos = withW(sub(Sp.mPos, mul(w, len)));
        // Built on P itself, so the parent's scale stays in the matrix. A child later in the array
        // measures its own limits from this result in the same pass.
        S.mMatrix = rotatedRows(shortestArc(r, Ll), P);
        setRow(S.mMatrix, 3, S.mPos, 1.0f);
        const vector3 m = sub(S.mPos, o);
        if (lengthSq(m) > kEpsilon) {
            const float ml = length(m);
            const vector3 nn = make(m.x / ml, m.y / ml, m.z / ml);
            const float f = dot(nn, S.mForce);
            // Removes the part of the force that works against the correction, or it would drive
            // the node back over the limit: with nn (1, 0, 0), a force of (-3, 2, 0) becomes (0,
            // 2, 0). A force along the correction is left alone.
            if (f < 0.0f) S.mForce = withW(sub(S.mForce, mul(nn, f)));
            const float v = dot(nn, S.mVelocity);
            if (c.mLimitStopsVelocity && v < 0.0f) S.mVelocity = withW(sub(S.mVelocity, mul(nn, v)));
        }
    }
}

// Updates the velocity first and moves the node with the new value, a semi-implicit Euler step,
// which holds springs steadier than using the old velocity.
void integrate(ChainContext& c, float h) {
    for (uint32_t k = 0; k < c.mNodeNum; ++k) {
        const ChainNodeInfo& I = c.mpNodeInfo[k];
        if (isFixed(I)) continue;
        ChainNode& S = c.mpNodes[k];
        // A mass of 0 or less would break the division, so such a node accelerates as if its mass
        // were 1.
        const float a = I.mMass > 0.0f ? (1.0f / I.mMass) * h : h;
        S.mVelocity = add(S.mVelocity, mul(S.mForce, a));
        S.mPos = add(S.mPos, mul(S.mVelocity, h));
    }
}

// Scales velocities down by the node's own damping and then by the chain's. Both factors are
// linear in dt: damping 2 with dt 0.1 keeps 0.8 of the velocity, and a product above 1 would
// reverse it.
void damp(ChainContext& c, float dt) {
    const ChainParam& cp = *c.mpParam;
    const float l = c.mpInfo->mSpeedDumpScale * cp.mSpeedDump;
    for (uint32_t k = 0; k < c.mNodeNum; ++k) {
        ChainNode& S = c.mpNodes[k];
        S.mVelocity = mul(S.mVelocity, 1.0f - c.mpNodeInfo[k].mDamping * dt);
        if (cp.mRandomDumpingFlag && c.mpRandom) {
            // The draw scales the chain's damping anew for each node, 32768 giving half of it. It
            // comes from the generator prepareNodes() uses, so turning it on also shifts the later
            // random forces.
            const float r = float(draw16(*c.mpRandom));
            S.mVelocity = mul(S.mVelocity, 1.0f - r * l * kDrawScaleF * dt);
        } else {
            S.mVelocity = mul(S.mVelocity, 1.0f - l * dt);
        }
    }
}

// Turns the simulated places into joint matrices. A joint's direction is known only from the node
// below it, so each node aims its parents, and a tip takes its turn from a parent link. A blend
// ratio of 0 keeps the simulation and larger ones lean towards the animation: place 10 with target
// 20 and ratio 0.25 becomes 12.5.
void writeJoints(ChainContext& c) {
    const ChainParam& cp = *c.mpParam;
    const float b = cp.mMotionBlendRatio;
    const bool blend = b > kEpsilon;
    for (uint32_t n = 0; n < c.mNodeNum; ++n) {
        const ChainNodeInfo& I = c.mpNodeInfo[n];
        ChainNode& S = c.mpNodes[n];
        JointRecord* own = c.jointB(I.mJointNo);
        // Stored before the joint lookup, so a node without a joint record gets its previous place
        // as well.
        S.mPrevPos = withW(S.mPos);
        if (!own) continue;
        const matrix44 J = own->mMatrix;
        if (S.mEndType != END_ROOT) {
            quaternion q = kIdentityQuat;
            const uint32_t links = c.linkNum(I);
            for (uint32_t l = 0; l < links; ++l) {
                if (S.mLinkKind[l] != LINK_PARENT) continue;
                ChainNode& Sp = c.mpNodes[S.mLinkNode[l]];
                const ChainNodeInfo& Ip = c.mpNodeInfo[S.mLinkNode[l]];
                JointRecord* parent = c.jointB(Ip.mJointNo);
                if (!parent) continue;
                // Read afresh for each link: a parent with several children is aimed again from
                // the matrix the previous child left.
                const matrix44 P = parent->mMatrix;
                const vector3 d = sub(Sp.mPos, S.mPos);
                vector3 dir = withW(S.mLinkDir[l]);
                if (lengthSq(d) >= kEpsilon) {
                    const float len = length(d);
                    dir = make(d.x / len, d.y / len, d.z / len);
                }
                vector3 v;
                // A parent scaled to nothing carries no rest direction: no aim rotation.
                const quaternion qa = normalise(alongRows(S.mLinkDir[l], P), v) ? shortestArc(v, dir) : kIdentityQuat;
                // Keeps the full aim, before blending weakens it.
                Sp.mAimQuat = qa;
                const bool keep = isKeepMotion(Ip);
                const quaternion qr = blend ? slerpToIdentity(qa, b) : qa;
                if (!keep) q = qr;
                // The turn stands on the right because it is measured between world directions.
                // That also swings row 3 about the origin, so both branches below replace the row.
                matrix44 Pp = keep ? P : mul44(P, rotationMatrix(qr));
                if (blend) {
                    const JointRecord* a = c.jointA(Ip.mJointNo);
                    const vector3 T = a ? withW(a->mTrans) : withW(Sp.mPos);
                    setRow(Pp, 3, add(Sp.mPos, mul(sub(T, Sp.mPos), b)), 1.0f);
                } else {
                    setRow(Pp, 3, Sp.mPos, 1.0f);
                }
                parent->mMatrix = Pp;
                // The node's copy is what calcLinkForce() and applyAngleLimits() read as the
                // parent frame afterwards.
                Sp.mMatrix = Pp;
            }
            // No child aims a tip, so it is turned by q, left by its last parent link whose parent
            // does not keep its motion, or not at all if there is none.
            if (S.mEndType == END_TIP) {
                matrix44 M = mul44(J, rotationMatrix(q));
                if (blend) {
                    // A blended tip's place blends as its parent's does (the
                    // product's row 3 would turn J's place about the origin).
                    const JointRecord* a = c.jointA(I.mJointNo);
                    const vector3 T = a ? withW(a->mTrans) : withW(S.mPos);
                    setRow(M, 3, add(S.mPos, mul(sub(T, S.mPos), b)), 1.0f);
                } else {
                    setRow(M, 3, S.mPos, 1.0f);
                }
                S.mMatrix = M;
                // A tip that keeps its motion holds its own orientation and takes only the new
                // place.
                if (!isKeepMotion(I)) own->mMatrix = M;
                else setRow(own->mMatrix, 3, S.mPos, 1.0f);
            }
            if (blend) {
                for (uint32_t l = 0; l < links; ++l) {
                    if (S.mLinkKind[l] != LINK_PARENT) continue;
                    const JointRecord* p2 = c.jointB(c.mpNodeInfo[S.mLinkNode[l]].mJointNo);
                    if (p2) {
                        // Blending places and turns separately would change the bone's length, so
                        // the joint is set again at the bend length from the first parent's
                        // finished matrix. The sign is negative because the link direction points
                        // to the parent.
                        const vector3 off = alongRows(mul(S.mLinkDir[l], -S.mLinkBendLength[l]), p2->mMatrix);
                        setRow(own->mMatrix, 3, add(translation(p2->mMatrix), off), 1.0f);
                    }
                    break;
                }
            }
        } else {
            own->mMatrix = J;
        }
        S.mPrevPos = withW(S.mPos);
    }
}

} // namespace nChain

namespace nChain {

void runSubSteps(ChainContext& c, float dt, const StepHooks& hooks) {
    const ChainParam& cp = *c.mpParam;
    // Scene data sets the iterations; each costs N^2 kernel passes.
    const uint32_t solve = cp.mSolve < kMaxSolve ? cp.mSolve : kMaxSolve;
    const uint32_t N = c.mNodeNum;
    const float h = solve != 0 && N != 0 ? dt / float(solve * N) : 0.0f;
    for (uint32_t s = 0; s < solve; ++s) {
        // Shapes advance once per iteration, so the N passes inside it meet them at the same
        // place.
        if (hooks.mSweep) stepShapes(c.mpShapes, c.mShapeNum);
        for (uint32_t pass = 0; pass < N; ++pass) {
            if (c.mpInfo->mKind == KIND_LINKED) calcLinkForce(c);
            else if (c.mpInfo->mKind == KIND_SHAPE_KEEP) calcShapeKeepForce(c);
            if (hooks.mColliders) collideColliders(c);
            if (hooks.mShapes) collideShapes(c);
            if (hooks.mpStaticWorld) hooks.mpStaticWorld(hooks.mpOwner, c);
            // Comes after all push-outs, which may carry a node over its limit, and before
            // integrate(), so the force it strips never becomes velocity.
            applyAngleLimits(c);
            integrate(c, h);
        }
    }
}

} // namespace nChain
