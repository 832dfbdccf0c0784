// The unit's side of the chain's own shapes (built from the chain
// collision resource on the collision model's joints) and of the static
// world: the shape states, their targets and sweep, and the casts of the
// nodes against the bodies gathered around the chain.
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/collision/sCollisionQuery.h"
#include "engine/model/chain/rChainCollision.h"
#include "engine/model/uModel.h"
#include "engine/physics/chain/ChainMath.h"
#include "engine/physics/chain/uChain.h"

namespace {

// Turns the shape records into the ColInfo states the nodes collide with, and pushes nodes out of
// the static bodies they hit. setupColInfos builds the geometry, reads the joint targets and snaps
// the states onto them; from then on updateShapeTargets moves the targets and a chain's step
// sweeps towards them. On the static side queryStaticWorld fills mStaticList from mBounds and
// collideScroll casts against that list, so the box has to be written before the query and the
// query has to run before the step. The nChain functions work on their arguments, while the uChain
// methods add the unit's state and guards.
bool shapeAttached(const ColShapeInfo& R) { return (R.mFlags & 1) != 0; }
// The low twelve bits all set mean no second joint; higher bits are ignored, so 0xFFFF means none
// as well.
bool hasSecondJoint(const ColShapeInfo& R) { return (R.mJointNo2 & 0xFFF) != 0xFFF; }

} // namespace

namespace nChain {

// Null for a missing model or joint. The pointer aims into the model's own joint, so it must not
// outlive the joint array.
const matrix44* jointMatrixOf(const uModel* m, uint32_t jointNo) {
    const uModel::Joint* j = m ? m->getJointByNo(jointNo & 0xFF) : nullptr;
    return j ? &j->WorldMat : nullptr;
}

// An unattached shape, or a unit without a collision model, passes: there is no joint to miss. An
// attached one needs its first joint, and its second if it names one.
bool shapeJointsIn(const ColShapeInfo& R, const uModel* m) {
    if (!shapeAttached(R) || !m) return true;
    return jointMatrixOf(m, R.mJointNo) && (!hasSecondJoint(R) || jointMatrixOf(m, R.mJointNo2));
}

// False means only that the geometry could not be allocated, which setupColInfos turns into
// mForcedInvalid. A shape left without geometry still returns true, so one missing joint does not
// stop the others.
bool buildShape(ColInfo& C, const ColShapeInfo& R, const uModel* colModel) {
    C.mFlags = uint8_t(R.mFlags);
    C.mShapeKind = R.mShapeKind;
    C.mMatrix = R.mShapeKind == 3 ? eulerXYZRows(R.mAngle[0], R.mAngle[1], R.mAngle[2]) : kIdentityMatrix;
    C.mEndQuat = C.mStartQuat = C.mTargetQuat = kIdentityQuat;
    C.mStartPos = C.mPos = C.mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    C.mSweep = 0.0f;
    C.mSweepStep = 1.0f;
    C.mPosStep = {0.0f, 0.0f, 0.0f, 0.0f};
    // Scale 1 until a target is read: a shape off the collision model tests at its own size.
    C.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
    C.mTargetMatrix = C.mMatrix;
    if (R.mShapeKind > 3) return true;   // no geometry of its own: the tests skip it by its kind
    if (!shapeJointsIn(R, colModel)) {
        // A joint the collision model lacks makes no shape.
        delete C.mpGeometry;
        C.mpGeometry = nullptr;
        return true;
    }
    const vector3 a = make(R.mPosA[0], R.mPosA[1], R.mPosA[2]);
    const vector3 b = make(R.mPosB[0], R.mPosB[1], R.mPosB[2]);
    // Null for an unattached shape or without a collision model; the record's sizes are then taken
    // unscaled.
    const matrix44* M = shapeAttached(R) ? jointMatrixOf(colModel, R.mJointNo) : nullptr;
    KxGeometry* g = nullptr;
    switch (R.mShapeKind) {
    case 0: {
        auto* s = new KxGeomSphere;
        if (s) {
            s->mSphere.pos = {a.x, a.y, a.z};
            // The radius follows row 1 of the joint matrix alone: 0.5 on a row of length 2 gives
            // 1.
            s->mSphere.r = M ? R.mRadius * rowLength4(*M, 1) : R.mRadius;
        }
        g = s;
        break;
    }
    case 1: {
        vector3 p0 = a, p1 = b;
        float r = R.mRadius;
        if (M) {
            r *= rowLength4(*M, 1);
            const float d[3] = {divisorRow(*M, 0), divisorRow(*M, 1), divisorRow(*M, 2)};
            if (const matrix44* M2 = hasSecondJoint(R) ? jointMatrixOf(colModel, R.mJointNo2) : nullptr) {
                // The second end rides on the second joint: its place in
                // the first joint's frame, each axis over its own length.
                const vector3 t = sub(translation(*M2), translation(*M));
                // One division by the length makes the row a unit axis, the other takes out the
                // scale: with row (2, 0, 0) and t = (6, 0, 0), 12 / 4 gives 3, and 3 times the row
                // is 6 again.
                const vector3 q = make(dot(row(*M, 0), t) / (d[0] * d[0]), dot(row(*M, 1), t) / (d[1] * d[1]),
                                       dot(row(*M, 2), t) / (d[2] * d[2]));
                p1 = add(b, q);
            } else {
                // With one joint both ends are divided by the axis lengths: 4 along an axis of
                // length 2 is stored as 2.
                p0 = make(a.x / d[0], a.y / d[1], a.z / d[2]);
                p1 = make(b.x / d[0], b.y / d[1], b.z / d[2]);
            }
        }
        g = new KxGeomCapsule(p0, p1, r);
        break;
    }
    // Kinds 2 and 3 share the box, with A as the centre and B as the full size: centre 1 and size
    // 4 span -1 to 3. The turn of kind 3 is not in the box but in mMatrix.
    default: g = new KxGeomAABB(sub(a, mul(b, 0.5f)), add(a, mul(b, 0.5f))); break;
    }
    // The old geometry is deleted after the new one exists, so a failed allocation leaves the
    // state with what it had.
    if (!g) return false;
    delete C.mpGeometry;
    C.mpGeometry = g;
    return true;
}

} // namespace nChain

const matrix44* uChain::colJointMatrix(uint32_t jointNo) const { return nChain::jointMatrixOf(mpColModel, jointNo); }

bool uChain::shapeJointsPresent(const ColShapeInfo& R) const { return nChain::shapeJointsIn(R, mpColModel); }

void uChain::setupColInfos() {
    using namespace nChain;
    // The flag is cleared first because createColliderNode sets it again only once the node is
    // made. The new node also takes the current mColliderFilter.
    if (mColliderCollision) {
        delete mpColliderNode;
        mpColliderNode = nullptr;
        mColliderCollision = false;
        createColliderNode();
    }
    if (!mpCollision || !collisionCurrent()) return;
    // Records beyond the built states are left out: 10 records with 8 states set up 8.
    const uint32_t n = mpCollision->getShapeNum() < mColInfoBuilt ? mpCollision->getShapeNum() : mColInfoBuilt;
    mCP.mColInfoNum = n;
    // With no shapes this also switches off the targets, the sweep and the shape tests of
    // stepChain.
    mStaticColEnable = n != 0;
    const ColShapeInfo* shapes = mpCollision->getShapes();
    for (uint32_t i = 0; i < n; ++i)
        if (!nChain::buildShape(mpColInfos[i], shapes[i], mpColModel)) {
            mForcedInvalid = true;
            return;
        }
    // The targets first: a shape starts at its joint, not swept in from the origin.
    updateShapeTargets();
    snapColInfos();
}

void uChain::updateShapeTargets() {
    if (!mpColModel || !mStaticColEnable || !mpCollision || !collisionCurrent()) return;
    const uint32_t n = mCP.mColInfoNum < mColInfoBuilt ? mCP.mColInfoNum : mColInfoBuilt;
    const ColShapeInfo* shapes = mpCollision->getShapes();
    // The sweep runs the iterations the step runs.
    const uint32_t solve = mCP.mSolve < nChain::kMaxSolve ? mCP.mSolve : nChain::kMaxSolve;
    for (uint32_t i = 0; i < n && i < mpCollision->getShapeNum(); ++i) {
        const ColShapeInfo& R = shapes[i];
        // A shape with a missing joint hands on a null matrix. An unattached shape passes the test
        // too, so its joint number is still looked up.
        const matrix44* J = shapeJointsPresent(R) ? colJointMatrix(R.mJointNo) : nullptr;
        nChain::updateShapeTarget(mpColInfos[i], R, J, solve);
    }
}

bool uChain::shapeSweepOn() const { return !mForcedInvalid && mpColModel && mStaticColEnable; }

void uChain::snapColInfos() {
    if (shapeSweepOn()) nChain::snapShapes(mpColInfos, mColInfoBuilt);
}

// stepChain calls this for each chain it steps, since the unit's chains share one set of shape
// states and each has to start its sub-steps from the beginning of the sweep.
void uChain::beginColInfoSweep() {
    if (shapeSweepOn()) nChain::beginShapeSweep(mpColInfos, mColInfoBuilt);
}

// The condition is the one stepChain puts in hooks.mSweep.
void uChain::stepColInfos() {
    if (mpColModel && mStaticColEnable) nChain::stepShapes(mpColInfos, mColInfoBuilt);
}

void uChain::collideShapes(uint32_t chain) {
    ChainContext c;
    if (getContext(chain, c)) nChain::collideShapes(c);
}

void uChain::collideScroll(uint32_t chain) {
    ChainContext c;
    if (getContext(chain, c)) collideScroll(c);
}

// ---- the static world ----

void uChain::queryStaticWorld() {
    sCollision* sys = sCollision::get();
    if (!sys) return;
    sCollision::ScrColParam p(0x7FFFFFFFu, 0x3FFFFFFFu, 0, 0, 10, 0, 1, 0xFFFFFFFFu, 0, 1);
    p.setFilter(mSbcType, mSbcFilter, 0xFFFFFFFFu, 1, 0);
    // The query covers the box as updateCollisionBounds last wrote it, so the list holds the
    // bodies around where the nodes were then.
    sys->queryGeometry(mBounds, mStaticList, p);
}

namespace {

// Friction on the force pressing into the surface, then the push-out along
// the normal only.
void resolveStatic(ChainNode& S, ChainNode* partner, float k, const vector3& n, const vector3& p, const vector3& p1) {
    using namespace nChain;
    const float fn = dot(S.mForce, n);
    if (k > 0.0f && fn < 0.0f) {
        // D is the share k of the force along the surface: force (3, -10, 0) on normal (0, 1, 0)
        // with k 0.5 gives D = (1.5, 0, 0) and leaves (1.5, -10, 0). The partner loses the same D,
        // not one from its own force.
        const vector3 D = mul(sub(S.mForce, mul(n, fn)), k);
        S.mForce = sub(S.mForce, D);
        if (partner) partner->mForce = sub(partner->mForce, D);
    }
    const vector3 push = mul(n, dot(sub(p1, p), n));
    // Velocity and position take the same push, so position minus velocity, the start of the
    // node's path, stays where it was.
    S.mVelocity = add(S.mVelocity, push);
    S.mPos = add(S.mPos, push);
    if (partner) partner->mVelocity = add(partner->mVelocity, push);
}

} // namespace

void nChain::collideStaticWorld(ChainContext& c, sCollision::PoolBuffer& bodies) {
    using namespace nChain;
    sCollision* sys = sCollision::get();
    if (!sys) return;
    const sCollision::ScrColParam& param = sCollision::getDefaultParam();
    for (uint32_t i = 0; i < c.mNodeNum; ++i) {
        const ChainNodeInfo& I = c.mpNodeInfo[i];
        if (I.mFlags & NODE_FIXED) continue;
        ChainNode& S = c.mpNodes[i];
        // Copied before the links are walked: every link of the node is cast along the same path,
        // even after an earlier link has pushed the node.
        const vector3 p = make(S.mPos.x, S.mPos.y, S.mPos.z), v = make(S.mVelocity.x, S.mVelocity.y, S.mVelocity.z);
        // Velocity is the distance of one step here, so this is where the node came from.
        const vector3 start = sub(p, v);
        const float r = I.mColRadius, k = I.mFriction;
        if (I.mColShape == 2) {
            for (uint32_t l = 0, links = c.linkNum(I); l < links; ++l) {
                if (S.mLinkKind[l] == LINK_NONE) continue;
                ChainNode& o = c.mpNodes[S.mLinkNode[l]];
                // A link listed by both its nodes is cast from the higher joint number: between
                // joints 4 and 5, node 5 casts and node 4 skips.
                if (uint32_t(o.mJointNo) > uint32_t(S.mJointNo)) continue;
                capsule cap;
                cap.p0 = make(0, 0, 0);
                // The capsule is given relative to the moving node, so the whole link is carried
                // along this node's path and the partner's own motion plays no part.
                cap.p1 = sub(o.mPos, p);
                cap.r = r;
                // Goes in as the wanted end and is read after a hit as the place reached; its
                // difference from p is the push-out.
                vector3 end = p;
                sCollision::TriangleInfo hit;
                if (sys->castCapsule(end, start, cap, bodies, &hit, param))
                    resolveStatic(S, &o, k, make(hit.mHitNormal.x, hit.mHitNormal.y, hit.mHitNormal.z), p, end);
            }
        } else {
            sphere s;
            s.pos = {0.0f, 0.0f, 0.0f};
            s.r = r;
            vector3 end = p;
            sCollision::TriangleInfo hit;
            if (sys->castSphere(end, start, s, bodies, &hit, param))
                resolveStatic(S, nullptr, k, make(hit.mHitNormal.x, hit.mHitNormal.y, hit.mHitNormal.z), p, end);
        }
    }
}

void uChain::collideScroll(ChainContext& c) { nChain::collideStaticWorld(c, mStaticList); }
