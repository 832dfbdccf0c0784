/*
 * Simulates chains of joints on a model and writes the result back as a constraint. move() rebinds
 * reloaded resources, follows model changes and marks a simulation as pending. The children, one
 * per chain node, sit on the model's joints; the first one applied runs the pending simulation for
 * all groups, and each then copies its joint's matrix from the output pose. Node and shape arrays
 * are sized from the resources, so they may be used only while the remembered stamps still match.
 * A failed allocation or shape build sets mForcedInvalid, which stops the frame work.
 */
#include "engine/model/chain/uCnsChain.h"

#include "engine/collision/sCollisionNode.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/chain/rChain.h"
#include "engine/model/chain/rChainCollision.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "engine/model/uModelMath.h"
#include "engine/physics/chain/ChainKernels.h"
#include "engine/physics/chain/ChainMath.h"
#include "engine/physics/chain/ChainCollisionProperties.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(uCnsChain, uConstraint)
KX_IMPLEMENT_CLASS_FLAGS(uCnsChain::cCnsChild, uConstraint, "uCnsChain::cCnsChild", 2)

namespace {

// Returns null for a count of zero as well as for a size too large, so callers must tell an empty
// array from a failure themselves. The memory is raw: each caller fills it or constructs in it.
template <class T>
T* cnsChainAlloc(uint64_t n) {
    const uint64_t bytes = n * sizeof(T);
    if (n == 0 || n > 0xFFFFFFFFu / sizeof(T) || bytes > KxAllocator::kMaxBlock) return nullptr;
    return static_cast<T*>(uCnsChain::DTI.getAllocator()->alloc(size_t(bytes), 16));
}

// Clears the caller's pointer, so freeing twice does no harm. No destructors run here; freeShapes
// calls them itself beforehand.
template <class T>
void cnsChainFree(T*& p) {
    if (p) uCnsChain::DTI.getAllocator()->free(p);
    p = nullptr;
}

bool cnsUnitAlive(const cUnit* u) {
    const uint32_t s = u ? u->getBeFlag() : 0;
    return s == cUnit::BE_NEW || s == cUnit::BE_ACTIVE;
}

bool cnsLoading(const cResource* r) { return r && (r->getState() & cResource::STATE_LOADING) != 0; }

// Index -1 gives the matrix that samplePose also uses as the parent of joints without one.
// Matrices hold row vectors, so the translation is in row 3.
vector3 cnsModelPosition(uModel* m) {
    const matrix44& W = m->getJointMatrix(-1);
    return {W.m[3][0], W.m[3][1], W.m[3][2], 0.0f};
}

// The translation row is cleared so that multiplying by the result only turns.
matrix44 cnsRotationOf(const quaternion& q) {
    matrix44 R = nChain::rotationMatrix(q);
    R.m[3][0] = R.m[3][1] = R.m[3][2] = 0.0f;
    R.m[3][3] = 1.0f;
    return R;
}

// Both records of a joint from its world matrix, local rotation and (with
// scaled motions) axis lengths.
void cnsTakePose(const uModel::Joint& J, bool scaled, JointRecord& in, JointRecord& out) {
    // Input and output start from the same matrix, so a joint the simulation does not write keeps
    // its animated pose.
    out.mMatrix = in.mMatrix = J.WorldMat;
    // The rows are the joint's axes, so their lengths are the scale: a second row of (0, 2, 0)
    // gives a y scale of 2.
    in.mScale = scaled ? vector3{qmath::rowLength4(J.WorldMat.m[0]), qmath::rowLength4(J.WorldMat.m[1]),
                                 qmath::rowLength4(J.WorldMat.m[2]), 0.0f}
                       : vector3{1.0f, 1.0f, 1.0f, 0.0f};
    in.mData = J.mQuat;
    in.mTrans = {J.WorldMat.m[3][0], J.WorldMat.m[3][1], J.WorldMat.m[3][2], 0.0f};
}

// The motion layers in use carry scaled joints.
bool cnsScaleMode(const uModel* m) {
    uint32_t attr = 0;
    for (uint32_t i = 0; i < m->mBlendNum && i < uModel::kLayers; ++i) attr |= m->mMotion[i].mAttr;
    return (attr & 0x40u) != 0;
}

} // namespace

// ---- the children ----

uint32_t uCnsChain::cCnsChild::getDependJointNum() { return mpOwner ? mpOwner->mRootJointNum : 0; }

// Each child names the owner's whole root list, not just the joints of its own chain, because
// whichever child is applied first simulates every group and so needs all of their inputs.
uModelJoint* uCnsChain::cCnsChild::getDependJoint(uint32_t i) {
    if (!mpOwner || !mpOwner->mpModel || i >= mpOwner->mRootJointNum) return nullptr;
    return mpOwner->mpModel->getJoint(mpOwner->mpRootJoint[i]);
}

void uCnsChain::cCnsChild::apply(uModelJoint*, uModel*) {
    if (mpOwner) mpOwner->writeJoint(mJointIndex, mPosOnly);
}

// ---- construction ----

uCnsChain::uCnsChain() {
    mDrawMode = 1;
    mCP.mPrevTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    mBounds.mAABB = {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
}

// The children go first, while the model and owner they refer to are still set. The two setters
// with null drop the resource references and free the nodes and shapes, and the later freeShapes
// then finds nothing left.
uCnsChain::~uCnsChain() {
    destroyChildren();
    setChain(nullptr);
    setCollision(nullptr);
    freeShapes();
    delete mpColliderNode;
    mpColliderNode = nullptr;
    mScrResult.release();
    freeJointArrays();
}

// mJointNum is zero whenever one of these arrays may be missing. Code that has checked an index
// against it can therefore use the pose arrays without a null test.
void uCnsChain::freeJointArrays() {
    cnsChainFree(mpInputPose);
    cnsChainFree(mpOutputPose);
    cnsChainFree(mpRestLocalMatrix);
    cnsChainFree(mpInvBindMatrix);
    cnsChainFree(mJointIndexTable);
    mJointNum = 0;
}

void uCnsChain::freeNodes() {
    // Needs the old mGroupNum to reach each node array, so the count is cleared only after the
    // loop. Entries still null from a failed setChain are skipped.
    for (uint32_t g = 0; mppChainNodes && g < mGroupNum; ++g) cnsChainFree(mppChainNodes[g]);
    cnsChainFree(mppChainNodes);
    cnsChainFree(mpGroupLive);
    mGroupNum = 0;
    mCP.mChainInfoNum = 0;
}

// ---- binding ----

void uCnsChain::setModel(uModel* model) {
    if (model == mpModel) return;
    // Keeping the old model here makes move() see a difference, and its restart() then builds the
    // children for the new model. The old joints are released before the pointer changes.
    mPrevModel = mpModel;
    if (mpModel) remove();
    uConstraint::setModel(model);
    if (model && model != mPrevModel) {
        bindModel(model);
        buildNodes();
    }
}

// Sizes the pose and matrix arrays for the model and copies its joint number table. restart()
// calls this again for the same model, which discards all poses, so they have to be captured
// afterwards.
void uCnsChain::bindModel(uModel* model) {
    mpModel = model;
    freeJointArrays();
    if (!model) return;
    const uint32_t n = model->mJointNum;
    mJointIndexTable = cnsChainAlloc<uint8_t>(256);
    if (n) {
        mpInputPose = cnsChainAlloc<JointPose>(n);
        mpOutputPose = cnsChainAlloc<JointPose>(n);
        mpRestLocalMatrix = cnsChainAlloc<matrix44>(n);
        mpInvBindMatrix = cnsChainAlloc<matrix44>(n);
    }
    // mJointNum is still 0 here, so a partly allocated set is never indexed; the next
    // freeJointArrays frees what was obtained.
    if (!mJointIndexTable || (n && (!mpInputPose || !mpOutputPose || !mpRestLocalMatrix || !mpInvBindMatrix))) {
        mForcedInvalid = true;
        return;
    }
    mJointNum = n;
    // The table maps a joint number to a joint index. 0xFF marks a number the model lacks, and
    // users compare the result with mJointNum before indexing.
    std::memset(mJointIndexTable, 0xFF, 256);
    if (model->mpJointNoTable) std::memcpy(mJointIndexTable, model->mpJointNoTable, 256);
    if (n) {
        std::memset(static_cast<void*>(mpInputPose), 0, sizeof(JointPose) * n);
        std::memset(static_cast<void*>(mpOutputPose), 0, sizeof(JointPose) * n);
    }
    const rModel* res = model->mpModel;
    for (uint32_t j = 0; j < n; ++j) {
        // The live model may have more joints than its resource; the extra ones get identity
        // matrices.
        const bool has = res && j < res->mJointNum;
        mpRestLocalMatrix[j] = has && res->mpRestMatrices ? res->mpRestMatrices[j] : kIdentityMatrix;
        mpInvBindMatrix[j] = has && res->mpInvBindMatrices ? res->mpInvBindMatrices[j] : kIdentityMatrix;
    }
}

// True only while the node arrays match the resource's present data. After a reload the chain and
// node counts may differ, so reading new records against old arrays could run past their end.
bool uCnsChain::chainCurrent() const {
    return mpChain && mChainBound && !cnsLoading(mpChain) && mpChain->getStamp() == mChainStamp;
}

bool uCnsChain::collisionCurrent() const {
    return mpCollision && mCollisionBound && !cnsLoading(mpCollision) && mpCollision->getStamp() == mCollisionStamp;
}

// Swaps the chain resource and allocates one node array per chain. move() passes the resource
// already held to rebind it after a reload, and the destructor passes null. A resource still
// loading is kept by reference but stays unbound.
void uCnsChain::setChain(rChain* r) {
    // The new reference first: rebinding the resource held only here never frees it.
    if (r) r->addRef();
    if (mpChain) {
        mpChain->release();
        freeNodes();
    }
    mpChain = r;
    mChainBound = false;
    // A resource being loaded is bound once its load has ended (move).
    if (!r || cnsLoading(r)) return;
    const uint32_t n = r->getChainNum();
    mChainStamp = r->getStamp();
    if (n) {
        mppChainNodes = cnsChainAlloc<ChainNode*>(n);
        mpGroupLive = cnsChainAlloc<bool>(n);
        if (!mppChainNodes || !mpGroupLive) {
            cnsChainFree(mppChainNodes);
            cnsChainFree(mpGroupLive);
            mForcedInvalid = true;
            return;
        }
        std::memset(static_cast<void*>(mppChainNodes), 0, sizeof(ChainNode*) * n);
        std::memset(mpGroupLive, 0, n);
        // Set before the node arrays are filled, so that after a failure halfway freeNodes still
        // walks the zeroed table and frees those already made.
        mGroupNum = n;
    }
    for (uint32_t g = 0; g < n; ++g) {
        const uint32_t nodes = r->getChainInfo(g)->mNodeNum;
        // An empty chain keeps a null array. buildNodes accepts that and marks the group as not
        // live.
        if (!nodes) continue;
        ChainNode* a = cnsChainAlloc<ChainNode>(nodes);
        if (!a) {
            mForcedInvalid = true;
            return;
        }
        std::memset(static_cast<void*>(a), 0, sizeof(ChainNode) * nodes);
        for (uint32_t k = 0; k < nodes; ++k) a[k].mMatrix = kIdentityMatrix;
        mppChainNodes[g] = a;
    }
    mCP.mChainInfoNum = n;
    // Must come before restart(), whose buildNodes and buildChildren do nothing unless
    // chainCurrent() holds.
    mChainBound = true;
    restart();
}

void uCnsChain::freeShapes() {
    // The records were made with placement new, so their destructors are called by hand, last to
    // first. mShapeNum counts constructed records only and is 0 if the allocation failed.
    for (uint32_t i = mShapeNum; mpCollisionRecords && i-- > 0;) mpCollisionRecords[i].~ColInfo();
    cnsChainFree(mpCollisionRecords);
    mShapeNum = 0;
    mStaticColEnable = false;
}

// Follows the same order as setChain: take the new reference, release the old one, then bind
// unless the resource is loading. The records themselves are set up in bindShapes, which needs
// mCollisionBound to be set already.
void uCnsChain::setCollision(rChainCollision* r) {
    if (r) r->addRef();
    if (mpCollision) {
        mpCollision->release();
        freeShapes();
        mCP.mColInfoNum = 0;
    }
    mpCollision = r;
    mCollisionBound = false;
    if (!r || cnsLoading(r)) return;
    const uint32_t n = r->getShapeNum();
    mCP.mColInfoNum = n;
    mCollisionStamp = r->getStamp();
    mCollisionBound = true;
    // An empty set counts as bound with no records, so move() does not try to bind it again every
    // frame.
    if (!n) return;
    mpCollisionRecords = cnsChainAlloc<ColInfo>(n);
    if (!mpCollisionRecords) {
        mForcedInvalid = true;
        return;
    }
    for (uint32_t i = 0; i < n; ++i) new (&mpCollisionRecords[i]) ColInfo;
    mShapeNum = n;
    bindShapes();
}

// Builds the collision records from the resource's shapes and the collision model. It runs when
// shapes are set and again from restart(), since a record depends on the model it was built
// against.
void uCnsChain::bindShapes() {
    if (!mpCollision || !collisionCurrent() || !mpCollisionRecords) return;
    const uint32_t n = mShapeNum < mpCollision->getShapeNum() ? mShapeNum : mpCollision->getShapeNum();
    const ColShapeInfo* shapes = mpCollision->getShapes();
    for (uint32_t i = 0; i < n; ++i)
        if (!nChain::buildShape(mpCollisionRecords[i], shapes[i], mpColModel)) {
            mForcedInvalid = true;
            return;
        }
    mStaticColEnable = n != 0;
    // A shape starts at its joint, not swept in from the origin.
    updateShapeTargets();
    if (shapesOn()) nChain::snapShapes(mpCollisionRecords, mShapeNum);
}

void uCnsChain::updateShapeTargets() {
    if (!shapesOn() || !collisionCurrent()) return;
    const ColShapeInfo* shapes = mpCollision->getShapes();
    // The clamp is repeated here because this runs before stepGroup limits mSolve itself, so the
    // first frame after a large value would otherwise use it unbounded.
    const uint32_t solve = mCP.mSolve < kMaxSolve ? mCP.mSolve : kMaxSolve;
    for (uint32_t i = 0; i < mShapeNum && i < mpCollision->getShapeNum(); ++i) {
        const ColShapeInfo& R = shapes[i];
        // A null matrix is passed on when the collision model does not have the shape's joints.
        const matrix44* J = nChain::shapeJointsIn(R, mpColModel) ? nChain::jointMatrixOf(mpColModel, R.mJointNo) : nullptr;
        nChain::updateShapeTarget(mpCollisionRecords[i], R, J, solve);
    }
}

// ---- rest state, poses and children ----

void uCnsChain::restart() {
    uModel* m = mpModel;
    // Puts the chains back to rest. The model is posed with identity rotations just long enough
    // for buildNodes to read that pose, then its own rotations return and the current pose is
    // captured. Without a model or its joints nothing happens.
    if (mForcedInvalid || !m || !m->mJoint) return;
    ++mRestartCount;
    const bool enable = mEnable;
    // writeJoint returns at once while this is off, so a child applied during the temporary pose
    // neither simulates nor writes. Both ways out below put the caller's value back.
    mEnable = false;
    const uint32_t n = m->mJointNum;
    // The rest pose: every local rotation the identity, translations and scales kept.
    quaternion* saved = n ? cnsChainAlloc<quaternion>(n) : nullptr;
    if (n && !saved) {
        mForcedInvalid = true;
        mEnable = enable;
        return;
    }
    for (uint32_t j = 0; j < n; ++j) {
        saved[j] = m->mJoint[j].mQuat;
        m->mJoint[j].mQuat = nChain::kIdentityQuat;
    }
    m->updateWorldMatrix();
    bindModel(m);
    buildNodes();
    // The rotations must be back before the second world update; the poses captured after it would
    // otherwise be the rest pose.
    for (uint32_t j = 0; j < n; ++j) m->mJoint[j].mQuat = saved[j];
    cnsChainFree(saved);
    m->updateWorldMatrix();
    mEnable = enable;
    captureJointPoses();
    // No movement, and the present position as the baseline: the jump to a new place does not
    // reach the chains as motion in the next step.
    mCP.mTargetMove = {0.0f, 0.0f, 0.0f, 0.0f};
    mCP.mTargetRot = cnsRotationOf(m->mQuat);
    mCP.mPrevTargetPos = cnsModelPosition(m);
    buildChildren();
    if (mpColModel) {
        mpColModel->updateWorldMatrix();
        if (mpColModel->mModelStatus & 1) bindShapes();
    }
    updateBounds();
}

// Sets up each group's nodes from the model's present pose, which restart() has made the rest
// pose. It quietly does nothing until both the chain and the model are ready.
void uCnsChain::buildNodes() {
    uModel* m = mpModel;
    if (mForcedInvalid || !m || !chainCurrent() || !(m->mModelStatus & 1) || !mGroupNum) return;
    mCP.mChainInfoNum = mGroupNum;
    uint8_t depth[256];
    nChain::buildDepthTable(*m, depth);
    for (uint32_t g = 0; g < mGroupNum; ++g) {
        const ChainInfo* G = mpChain->getChainInfo(g);
        const ChainNodeInfo* infos = mpChain->getNodeInfo(g);
        bool ok = mppChainNodes[g] != nullptr || G->mNodeNum == 0;
        // A joint number above 255 names no joint.
        for (uint32_t i = 0; ok && i < G->mNodeNum; ++i) ok = infos[i].mJointNo <= 0xFF;
        // A group is live only if it has nodes, all its joint numbers fit the table and the setup
        // succeeds. context() refuses the others, so they are never stepped.
        mpGroupLive[g] = ok && G->mNodeNum &&
                         nChain::setupChainNodes(*m, mJointIndexTable, mJointNum, infos, mppChainNodes[g],
                                                 G->mNodeNum, depth);
    }
}

// Records all joints as the model has them now. samplePose differs in that it recomputes the
// driven joints from their local values.
void uCnsChain::captureJointPoses() {
    if (mForcedInvalid) return;
    mPoseReady = false;
    uModel* m = mpModel;
    if (!m || !cnsUnitAlive(m) || !mpInputPose) return;
    const bool scaled = cnsScaleMode(m);
    const uint32_t n = mJointNum < m->mJointNum ? mJointNum : m->mJointNum;
    for (uint32_t j = 0; j < n; ++j) cnsTakePose(m->mJoint[j], scaled, mpInputPose[j], mpOutputPose[j]);
    mPoseReady = true;
}

// Each child leaves its joint before it is deleted, so no joint keeps a pointer to it. Null
// entries are skipped, which lets buildChildren call this on a half-filled array.
void uCnsChain::destroyChildren() {
    for (uint32_t i = 0; mppChild && i < mChildNum; ++i) {
        if (!mppChild[i]) continue;
        mppChild[i]->detachJoint();
        delete mppChild[i];
    }
    cnsChainFree(mppChild);
    mChildNum = 0;
    cnsChainFree(mpRootJoint);
    mRootJointNum = 0;
}

// Gives every chain node a child on its joint, in chain and then node order, and works out two
// joint sets: mDrivenJoint, which samplePose recomputes, and mpRootJoint, which the children
// report as dependencies.
void uCnsChain::buildChildren() {
    uModel* m = mpModel;
    if (!m || !mpChain || !chainCurrent()) return;
    // The children and their root joints change the model's evaluation order.
    m->requestJointGraphUpdate();
    uint32_t n = 0;
    for (uint32_t g = 0; g < mGroupNum; ++g) n += mpChain->getChainInfo(g)->mNodeNum;
    // With an unchanged node count the existing children are kept and merely attached to their new
    // joints.
    if (n != mChildNum) {
        destroyChildren();
        if (n == 0) return;
        mppChild = cnsChainAlloc<cCnsChild*>(n);
        if (!mppChild) {
            mForcedInvalid = true;
            return;
        }
        // All entries are null before the first child is made, because destroyChildren may run in
        // the middle of the next loop.
        for (uint32_t i = 0; i < n; ++i) mppChild[i] = nullptr;
        mChildNum = n;
        for (uint32_t i = 0; i < n; ++i) {
            mppChild[i] = new cCnsChild;
            if (!mppChild[i]) {
                destroyChildren();
                mForcedInvalid = true;
                return;
            }
        }
    }
    uint32_t k = 0;
    for (uint32_t g = 0; g < mGroupNum; ++g) {
        const ChainInfo* G = mpChain->getChainInfo(g);
        const ChainNodeInfo* infos = mpChain->getNodeInfo(g);
        for (uint32_t i = 0; i < G->mNodeNum; ++i, ++k) {
            const uint32_t no = infos[i].mJointNo;
            const uint32_t idx = no > 0xFF ? 0xFFu : mJointIndexTable[no];
            // A node joint the model lacks: the chain drives nothing.
            if (idx >= mJointNum || !mpGroupLive[g]) {
                // One missing joint or dead group removes the children of all chains. With none
                // left to call writeJoint, the pending simulation is not started and the model
                // keeps its animation. It also ensures that the table lookups below give valid
                // indices.
                destroyChildren();
                return;
            }
            cCnsChild* c = mppChild[k];
            c->mpOwner = this;
            c->mJointIndex = idx;
            // Nodes with this flag later write only their position and keep the animated rotation.
            c->mPosOnly = (infos[i].mFlags & nChain::NODE_KEEP_MOTION) ? 1u : 0u;
            c->attachToJoint(&m->mJoint[idx]);
        }
    }
    mRootJointNum = 0;
    std::memset(mDrivenJoint, 0, sizeof mDrivenJoint);
    cnsChainFree(mpRootJoint);
    uint8_t needed[256] = {};
    auto parentOf = [&](uint32_t j) -> uint32_t { return j < mJointNum ? m->mJoint[j].mParent : 0xFFu; };
    for (uint32_t g = 0; g < mGroupNum; ++g) {
        const ChainInfo* G = mpChain->getChainInfo(g);
        const ChainNodeInfo* infos = mpChain->getNodeInfo(g);
        const ChainNode* nodes = mppChainNodes[g];
        for (uint32_t i = 0; i < G->mNodeNum; ++i) {
            // Only the first root node of a chain counts. Its joint is recomputed from the
            // animation, which requires the parent's world matrix to be final, so the parent
            // becomes a needed joint.
            if (nodes[i].mEndType != nChain::END_ROOT) continue;
            const uint32_t idx = mJointIndexTable[infos[i].mJointNo & 0xFF];
            mDrivenJoint[idx] = 1;
            if (parentOf(idx) < mJointNum) needed[parentOf(idx)] = 1;
            break;
        }
        if (G->mKind == nChain::KIND_LINKED) {
            for (uint32_t i = 0; i < G->mNodeNum; ++i) {
                const uint32_t idx = mJointIndexTable[infos[i].mJointNo & 0xFF];
                // In linked chains the fixed nodes are driven as well, along with the joints above
                // them. With joint 7 fixed and parents 5, 2 and 0, the walk marks 7, 5 and 2 and
                // stops at 0. It also ends at a joint already marked, and the step limit bounds it
                // should the parent links form a loop.
                if (!(infos[i].mFlags & nChain::NODE_FIXED) || mDrivenJoint[idx]) continue;
                mDrivenJoint[idx] = 1;
                for (uint32_t p = parentOf(idx), steps = 0; p < mJointNum && p != 0 && !mDrivenJoint[p] && steps < 256;
                     p = parentOf(p), ++steps)
                    mDrivenJoint[p] = 1;
            }
        } else if (G->mKind == nChain::KIND_SHAPE_KEEP) {
            // For this kind every node joint is sampled, not just the root's.
            for (uint32_t i = 0; i < G->mNodeNum; ++i) mDrivenJoint[mJointIndexTable[infos[i].mJointNo & 0xFF]] = 1;
        }
    }
    if (mpCollision && collisionCurrent()) {
        const ColShapeInfo* s = mpCollision->getShapes();
        for (uint32_t i = 0; i < mpCollision->getShapeNum(); ++i) {
            const uint32_t a = mJointIndexTable[s[i].mJointNo & 0xFF];
            // The table was indexed with the low byte, so the full number is checked as well: 260
            // would otherwise pass for joint 4. The second joint counts only for shape kind 1.
            if (s[i].mJointNo <= 0xFF && a < mJointNum) needed[a] = 1;
            const uint32_t b = mJointIndexTable[s[i].mJointNo2 & 0xFF];
            if (s[i].mShapeKind == 1 && s[i].mJointNo2 <= 0xFF && b < mJointNum) needed[b] = 1;
        }
    }
    // An ancestor of a needed joint comes before it anyway.
    for (uint32_t i = mJointNum; i-- > 1;) {
        // Clears all ancestors of a needed joint, leaving only the deepest ones. If 2, 5 and 7 are
        // needed and 7 hangs below 5 below 2, only 7 stays.
        if (!needed[i]) continue;
        for (uint32_t p = parentOf(i), steps = 0; p < mJointNum && steps < 256; p = parentOf(p), ++steps)
            needed[p] = 0;
    }
    uint32_t roots = 0;
    for (uint32_t i = 0; i < mJointNum; ++i) roots += needed[i];
    if (!roots) return;
    // mRootJointNum is still 0, so if this fails the children report no dependencies instead of
    // reading a null list.
    mpRootJoint = cnsChainAlloc<uint8_t>(roots);
    if (!mpRootJoint) {
        mForcedInvalid = true;
        return;
    }
    for (uint32_t i = 0; i < mJointNum; ++i)
        if (needed[i]) mpRootJoint[mRootJointNum++] = uint8_t(i);
}

// Attaches the children by joint index, looked up afresh in the model each time and not through a
// kept joint pointer.
void uCnsChain::update() {
    uModel* m = mpModel;
    for (uint32_t i = 0; m && mppChild && i < mChildNum; ++i)
        if (mppChild[i]) mppChild[i]->attachToJoint(m->getJoint(mppChild[i]->mJointIndex));
}

// Detaches the children but keeps them, so that update() or buildChildren can attach them again;
// kill() deletes them.
void uCnsChain::remove() {
    for (uint32_t i = 0; mppChild && i < mChildNum; ++i)
        if (mppChild[i]) mppChild[i]->detachJoint();
}

void uCnsChain::kill() {
    destroyChildren();
    uConstraint::kill();
}

// ---- the frame ----

void uCnsChain::move() {
    if (mForcedInvalid) return;
    // A stamp tells a reload even at the old address; while loading, nothing is rebound.
    if (mpChain && !cnsLoading(mpChain) && !chainCurrent()) setChain(mpChain);
    if (mpCollision && !cnsLoading(mpCollision) && !collisionCurrent()) setCollision(mpCollision);
    // The rebinding above may have failed and set the flag.
    if (mForcedInvalid) return;
    if (mpModel && !cnsUnitAlive(mpModel)) mpModel = nullptr;
    // Also true after setModel, which leaves the old model in mPrevModel on purpose. If the model
    // was dropped just above, restart() returns at once.
    if (mpModel != mPrevModel) {
        remove();
        restart();
        mPrevModel = mpModel;
    }
    if (!mpCollision) mStaticColEnable = false;
    if (mpColModel && !cnsUnitAlive(mpColModel)) mpColModel = nullptr;
    // The collision records were built against the previous collision model, so the whole state is
    // rebuilt.
    if (mpColModel != mPrevColModel) {
        restart();
        mPrevColModel = mpColModel;
    }
    updateBounds();
    if (mColliderCollision) {
        // Contacts last for one frame. The list is emptied before the new request, and
        // onColliderContact fills it again for the coming simulation.
        mContactNum = 0;
        sCollision* c = sCollision::get();
        if (c && mpColliderNode) {
            c->registerNode(mpColliderNode, mColliderType);
            c->requestContact(mpColliderNode, mColliderType, this,
                              static_cast<sCollision::ContactFn>(&uCnsChain::onColliderContact), 0, 0);
        }
    }
    // The simulation itself waits for the first writeJoint. By then the model has evaluated the
    // joints the children depend on, so the chains start from this frame's animation.
    mSimulatePending = true;
}

// Always removes the old node first, so calling it again with true builds a new one with the
// present mColliderFilter.
void uCnsChain::setColliderCollision(bool on) {
    delete mpColliderNode;
    mpColliderNode = nullptr;
    mColliderCollision = false;
    if (!on) return;
    mpColliderNode = new sCollision::Node(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
    mpColliderNode->setAttribute(mColliderFilter);
    // The box stays the chain's: borrowed, never deleted by the node.
    mpColliderNode->addGeometryWithParam(&mBounds, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    mColliderCollision = true;
}

void uCnsChain::updateBounds() {
    if (!mScrCollision && !mColliderCollision) return;
    if (!mpChain || !chainCurrent()) return;
    // The box starts inverted, so the first node sets both corners. If there are no nodes it stays
    // inverted.
    vector3 lo = {FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, hi = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    for (uint32_t g = 0; g < mGroupNum; ++g) {
        const ChainNode* nodes = mppChainNodes[g];
        const ChainNodeInfo* infos = mpChain->getNodeInfo(g);
        for (uint32_t k = 0; nodes && k < mpChain->getChainInfo(g)->mNodeNum; ++k) {
            const vector3& p = nodes[k].mPos;
            const float r = infos[k].mColRadius;
            // Each node widens the box by its radius: nodes at x 1 with radius 0.5 and at x 3 with
            // radius 1 give 0.5 to 4. fmin and fmax ignore a NaN operand, so such a position does
            // not spoil the box.
            lo = {std::fmin(lo.x, p.x - r), std::fmin(lo.y, p.y - r), std::fmin(lo.z, p.z - r), 0.0f};
            hi = {std::fmax(hi.x, p.x + r), std::fmax(hi.y, p.y + r), std::fmax(hi.z, p.z + r), 0.0f};
        }
    }
    mBounds.mAABB.minpos = lo;
    mBounds.mAABB.maxpos = hi;
    if (!mScrCollision) return;
    sCollision* sys = sCollision::get();
    if (!sys) return;
    sCollision::ScrColParam p(0x7FFFFFFFu, 0x3FFFFFFFu, 0, 0, 10, 0, 1, 0xFFFFFFFFu, 0, 1);
    p.setFilter(mSbcType, mSbcFilter, 0xFFFFFFFFu, 1, 0);
    // The result is kept in mScrResult, and stepGroup's static world hook collides the nodes with
    // it.
    sys->queryGeometry(mBounds, mScrResult, p);
}

int32_t uCnsChain::onColliderContact(uint32_t kind, sCollision::Node*, sCollision::Node* partner, KxHitInfo*, uint32_t,
                                     uint32_t, int32_t, int32_t partnerEntry, uint32_t) {
    // Only pair contacts with a real partner entry are collected; a negative entry names no
    // geometry.
    if (mForcedInvalid || kind != sCollision::CONTACT_PAIR || !partner || partnerEntry < 0) return 0;
    KxGeometry* g = partner->getGeometryObject(uint32_t(partnerEntry));
    // Room for eight: later contacts of the pass are dropped.
    if (g && mContactNum < kMaxContacts) mpContacts[mContactNum++] = g;
    return 0;
}

void uCnsChain::writeJoint(uint32_t index, uint32_t posOnly) {
    uModel* m = mpModel;
    // While disabled, a pending simulation stays pending and runs at the first write after
    // enabling.
    if (!m || !mEnable) return;
    if (mSimulatePending) {
        // Cleared before the run, so the children applied after this one only copy their results.
        mSimulatePending = false;
        updateSimulation();
    }
    if (index >= mJointNum || index >= m->mJointNum || !mpOutputPose) return;
    uModel::Joint& J = m->mJoint[index];
    const matrix44& R = mpOutputPose[index].mMatrix;
    // Only the translation row is replaced, leaving the animated axes in rows 0 to 2.
    if (posOnly) {
        J.WorldMat.m[3][0] = R.m[3][0];
        J.WorldMat.m[3][1] = R.m[3][1];
        J.WorldMat.m[3][2] = R.m[3][2];
        J.WorldMat.m[3][3] = 1.0f;
    } else {
        J.WorldMat = R;
    }
}

// Recomputes the world matrices of the driven joints from their local rotation, scale and
// translation and resets both pose records to them. This removes what the last simulation wrote,
// so each frame begins from the animation.
void uCnsChain::samplePose() {
    mPoseReady = false;
    uModel* m = mpModel;
    if (mForcedInvalid || !m || !mpInputPose || !m->mJoint) return;
    const bool scaled = cnsScaleMode(m);
    const uint32_t n = mJointNum < m->mJointNum ? mJointNum : m->mJointNum;
    for (uint32_t i = 0; i < n; ++i) {
        if (!mDrivenJoint[i]) continue;
        uModel::Joint& J = m->mJoint[i];
        matrix44 local = nChain::rotationMatrix(J.mQuat);
        for (int r = 0; r < 3; ++r) {
            // Scale multiplies the columns, so with row vectors it acts after the rotation: a row
            // (0.6, 0.8, 0) with scale (2, 1, 1) becomes (1.2, 0.8, 0).
            local.m[r][0] *= J.mScale.x;
            local.m[r][1] *= J.mScale.y;
            local.m[r][2] *= J.mScale.z;
            local.m[r][3] = 0.0f;
        }
        local.m[3][0] = J.mTrans.x, local.m[3][1] = J.mTrans.y, local.m[3][2] = J.mTrans.z, local.m[3][3] = 1.0f;
        // The loop runs in index order, so a driven parent with a lower index already has its new
        // matrix. A joint with no parent, or one outside the range, hangs from the model's own
        // matrix.
        const matrix44& parent =
            J.mParent != uModel::Joint::kNone && J.mParent < n ? m->mJoint[J.mParent].WorldMat : m->getJointMatrix(-1);
        J.WorldMat = local * parent;
        // Scaled motions: the axis lengths of the world matrix just computed.
        cnsTakePose(J, scaled, mpInputPose[i], mpOutputPose[i]);
    }
    mPoseReady = true;
}

// Runs one frame: sample the animation, measure the model's movement, do any requested
// stabilizing, then step every group. writeJoint calls it at most once per move().
void uCnsChain::updateSimulation() {
    uModel* m = mpModel;
    if (mForcedInvalid || !m || !mpChain || !chainCurrent()) return;
    samplePose();
    const vector3 at = cnsModelPosition(m);
    // The model's movement since the last simulated position: going from x 2 to x 5 gives 3.
    mCP.mTargetMove = {at.x - mCP.mPrevTargetPos.x, at.y - mCP.mPrevTargetPos.y, at.z - mCP.mPrevTargetPos.z, 0.0f};
    mCP.mTargetRot = cnsRotationOf(m->mQuat);
    if (mStabilizeCount) {
        const uint32_t n = mStabilizeCount;
        // Cleared so that the request is carried out once and not again every frame.
        mStabilizeCount = 0;
        stabilize(n);
    }
    // A long frame is cut to 2, so a delta of 3.5 at time scale 1 steps by 2 and the rest of the
    // time is dropped.
    const float dt = mDeltaTime < 2.0f ? mDeltaTime : 2.0f;
    mStep = mCP.mTimeScale * dt;
    updateShapeTargets();
    stepGroups();
    if (shapesOn()) nChain::snapShapes(mpCollisionRecords, mShapeNum);
    // The baseline moves only after the step; set earlier, it would make the next frame's movement
    // wrong.
    mCP.mPrevTargetPos = cnsModelPosition(m);
}

// Runs count steps of length 1 in a row without regard to the frame time, with the model held
// where it is. It is called by the property event or by updateSimulation. A count of 0 does no
// step but still calls afterStabilize and moves the baseline.
void uCnsChain::stabilize(uint32_t count) {
    uModel* m = mpModel;
    if (mForcedInvalid || !m || !mpChain || !chainCurrent()) return;
    samplePose();
    const vector3 at = cnsModelPosition(m);
    mCP.mTargetMove = {at.x - mCP.mPrevTargetPos.x, at.y - mCP.mPrevTargetPos.y, at.z - mCP.mPrevTargetPos.z, 0.0f};
    mCP.mTargetRot = cnsRotationOf(m->mQuat);
    for (uint32_t i = 0; i < count; ++i) {
        mStep = 1.0f;
        updateShapeTargets();
        stepGroups();
        if (shapesOn()) nChain::snapShapes(mpCollisionRecords, mShapeNum);
    }
    afterStabilize();
    mCP.mPrevTargetPos = cnsModelPosition(m);
}

void uCnsChain::stepGroups() {
    // mChainInfoNum sits in the shared parameters, so mGroupNum, the size of the arrays, is the
    // limit that keeps the index valid.
    for (uint32_t g = 0; g < mCP.mChainInfoNum && g < mGroupNum; ++g) stepGroup(g);
}

// Fills the view of one group that the nChain functions work on, or returns false for a group that
// must not be stepped. All pointers are borrowed and end with the next rebinding of model, chain
// or shapes, so a context is made anew for each use.
bool uCnsChain::context(uint32_t g, ChainContext& c) {
    if (g >= mGroupNum || !mpGroupLive[g] || !mppChainNodes[g] || !chainCurrent() || !mpInputPose) return false;
    c.mpParam = &mCP;
    c.mpInfo = mpChain->getChainInfo(g);
    c.mpNodeInfo = mpChain->getNodeInfo(g);
    c.mpNodes = mppChainNodes[g];
    c.mNodeNum = c.mpInfo->mNodeNum;
    c.mpJointTable = mJointIndexTable;
    c.mpJointsA = mpInputPose;
    c.mpJointsB = mpOutputPose;
    c.mJointNum = mJointNum;
    c.mpRandom = &mRandom;
    c.mKeepDegenerateAxes = true;
    c.mLinkTakesPush = true;
    c.mLimitStopsVelocity = false;   // the constraint's limit moves the node only
    c.mppContacts = mpContacts;
    c.mContactNum = mContactNum;
    c.mpShapes = mpCollisionRecords;
    // With shapes switched off the count is 0, so the records are not visited although the pointer
    // is set.
    c.mShapeNum = shapesOn() ? mShapeNum : 0;
    return true;
}

void uCnsChain::colliderPass(uint32_t g) {
    ChainContext c;
    if (context(g, c)) nChain::collideColliders(c);
}

void uCnsChain::stepGroup(uint32_t g) {
    ChainContext c;
    if (!context(g, c)) return;
    // Scene data sets the iterations: bounded, so that a frame cannot stall.
    if (mCP.mSolve > kMaxSolve) mCP.mSolve = kMaxSolve;
    // dt already holds the frame time through mStep, while ts leaves it out. With a time scale of
    // 0.5, a delta of 2 and a chain scale of 1, dt is 1 and ts is 0.5.
    const float dt = mStep * c.mpInfo->mTimeScale;
    const float ts = mCP.mTimeScale * c.mpInfo->mTimeScale;
    const bool draws = nChain::advanceRandomClock(c, ts);
    nChain::prepareNodes(c, draws);
    // The shape sweep has to be started before the sub-steps that move along it.
    if (shapesOn()) nChain::beginShapeSweep(mpCollisionRecords, mShapeNum);
    nChain::StepHooks hooks;
    hooks.mColliders = mColliderCollision;
    hooks.mSweep = hooks.mShapes = shapesOn();
    if (mScrCollision) {
        hooks.mpOwner = this;
        // The plus sign turns the lambda into a plain function pointer. It can capture nothing,
        // which is why the owner travels in mpOwner.
        hooks.mpStaticWorld = +[](void* o, ChainContext& ctx) {
            nChain::collideStaticWorld(ctx, static_cast<uCnsChain*>(o)->mScrResult);
        };
    }
    nChain::runSubSteps(c, dt, hooks);
    mSubSteps += uint64_t(mCP.mSolve) * c.mNodeNum;
    nChain::damp(c, dt);
    for (uint32_t k = 0; k < c.mNodeNum; ++k) {
        const ChainNode& n = c.mpNodes[k];
        // Checked after damping and before writeJoints, the last point at which a bad value can be
        // kept from the output pose. One bad node resets the whole group, since its neighbours are
        // tied to it.
        if (nChain::isFinite(n.mPos) && nChain::isFinite(n.mVelocity) && nChain::isFinite(n.mForce)) continue;
        // Overflowing data (huge masses, springs): the group hangs at rest at its joints again
        // instead of handing non-finite matrices to the model.
        for (uint32_t i = 0; i < c.mNodeNum; ++i) {
            ChainNode& r = c.mpNodes[i];
            const JointRecord* a = c.jointA(c.mpNodeInfo[i].mJointNo);
            // A node whose joint is not found goes to the origin. Equal present and previous
            // positions leave no motion behind.
            r.mPos = r.mPrevPos = a ? a->mTrans : vector3{0.0f, 0.0f, 0.0f, 0.0f};
            r.mVelocity = r.mForce = r.mExforce = {0.0f, 0.0f, 0.0f, 0.0f};
            r.mMatrix = kIdentityMatrix;
            JointRecord* b = c.jointB(c.mpNodeInfo[i].mJointNo);
            // Hands the animated matrix back as the output, because the return below skips
            // writeJoints.
            if (a && b) b->mMatrix = a->mMatrix;
        }
        ++mOverflowResets;
        return;
    }
    nChain::writeJoints(c);
}

// ---- pose helpers ----

matrix44 uCnsChain::getJointPoseA(uint32_t no) const {
    // A number above 255 would read past the table, so it becomes 0xFF like a missing joint.
    // Unknown joints give the identity matrix.
    const uint32_t i = no <= 0xFF && mJointIndexTable ? mJointIndexTable[no] : 0xFFu;
    return i < mJointNum ? mpInputPose[i].mMatrix : kIdentityMatrix;
}

matrix44 uCnsChain::getJointPoseB(uint32_t no) const {
    const uint32_t i = no <= 0xFF && mJointIndexTable ? mJointIndexTable[no] : 0xFFu;
    return i < mJointNum ? mpOutputPose[i].mMatrix : kIdentityMatrix;
}

void uCnsChain::setJointPoseB(uint32_t no, const matrix44& m) {
    const uint32_t i = no <= 0xFF && mJointIndexTable ? mJointIndexTable[no] : 0xFFu;
    // An unknown joint number is ignored.
    if (i < mJointNum) mpOutputPose[i].mMatrix = m;
}

// Derives each output rotation from the simulated matrix, with the input scale and the inverse
// bind matrix applied in front, then blends it through blendRotations. Needs a captured or sampled
// pose.
void uCnsChain::recomposeScaled() {
    if (!mPoseReady) return;
    for (uint32_t i = 0; i < mJointNum; ++i) {
        matrix44 S = kIdentityMatrix;
        S.m[0][0] = mpInputPose[i].mScale.x, S.m[1][1] = mpInputPose[i].mScale.y, S.m[2][2] = mpInputPose[i].mScale.z;
        const matrix44 M = S * mpInvBindMatrix[i] * mpOutputPose[i].mMatrix;
        quaternion q;
        const float t = M.m[0][0] + M.m[1][1] + M.m[2][2];
        // With a positive trace w is large enough to divide by: the identity has t 3, so s is 2, w
        // is 1 and x, y, z are 0.
        if (t > 0.0f) {
            const float s = std::sqrt(t + 1.0f);
            q = {(M.m[1][2] - M.m[2][1]) * 0.5f / s, (M.m[2][0] - M.m[0][2]) * 0.5f / s,
                 (M.m[0][1] - M.m[1][0]) * 0.5f / s, s / 2.0f};
        } else {
            // Otherwise the largest diagonal element is used, to keep the divisor away from zero.
            // For a half turn about x the diagonal is 1, -1, -1: a is 0, s is 2, and the result is
            // x 1 with w 0. b and d follow a in cyclic order, which gives w its right sign.
            uint32_t a = M.m[1][1] > M.m[0][0] ? 1 : 0;
            if (M.m[2][2] > M.m[a][a]) a = 2;
            const uint32_t b = (a + 1) % 3, d = (b + 1) % 3;
            const float s = std::sqrt(M.m[a][a] - M.m[b][b] - M.m[d][d] + 1.0f);
            float v[3];
            v[a] = s / 2.0f;
            v[b] = (M.m[a][b] + M.m[b][a]) * 0.5f / s;
            v[d] = (M.m[a][d] + M.m[d][a]) * 0.5f / s;
            q = {v[0], v[1], v[2], (M.m[b][d] - M.m[d][b]) * 0.5f / s};
        }
        mpOutputPose[i].mData = q;
    }
    blendRotations();
}

// Reads mData as the rotation to blend and overwrites it with the combined one. A second call
// without fresh data would therefore blend the combined rotation again.
void uCnsChain::blendRotations() {
    if (!mPoseReady) return;
    for (uint32_t i = 0; i < mJointNum; ++i) {
        const quaternion r = nChain::slerpToIdentity(mpOutputPose[i].mData, mResultWeight);
        const quaternion& p = mpInputPose[i].mData;
        // This is the quaternion product r times p: the input rotation comes first and r after it,
        // the same order as the row-vector matrix product below.
        mpOutputPose[i].mData = {r.w * p.x + r.x * p.w + r.y * p.z - r.z * p.y,
                                 r.w * p.y - r.x * p.z + r.y * p.w + r.z * p.x,
                                 r.w * p.z + r.x * p.y - r.y * p.x + r.z * p.w,
                                 r.w * p.w - r.x * p.x - r.y * p.y - r.z * p.z};
        mpOutputPose[i].mMatrix = mpInputPose[i].mMatrix * cnsRotationOf(r);
    }
}

// ---- world shift ----

void uCnsChain::notify(uintptr_t a, uintptr_t) {
    // The first argument is the address of the offset vector. Everything kept in world space moves
    // by it, so the shift does not look like motion to the chains; velocities and rotations stay
    // as they are.
    const auto* d = reinterpret_cast<const vector3*>(a);
    uModel* m = mpModel;
    if (!d || !m) return;
    for (JointPose* buffer : {mpInputPose, mpOutputPose}) {
        for (uint32_t i = 0; buffer && i < mJointNum; ++i) {
            JointPose& r = buffer[i];
            r.mMatrix.m[3][0] += d->x, r.mMatrix.m[3][1] += d->y, r.mMatrix.m[3][2] += d->z;
            r.mTrans.x += d->x, r.mTrans.y += d->y, r.mTrans.z += d->z;
        }
    }
    // Read from the model and not shifted by the offset, so the model's matrix must already
    // contain the shift. Otherwise the next mTargetMove would include it.
    mCP.mPrevTargetPos = cnsModelPosition(m);
    for (uint32_t i = 0; mpCollisionRecords && i < mShapeNum; ++i) {
        ColInfo& r = mpCollisionRecords[i];
        for (vector3* p : {&r.mTargetPos, &r.mPos, &r.mStartPos}) p->x += d->x, p->y += d->y, p->z += d->z;
    }
    // After a reload the new node counts may not fit the old arrays, and move() is going to
    // rebuild them anyway.
    if (!mpChain || !chainCurrent()) return;
    mCP.mChainInfoNum = mGroupNum;
    for (uint32_t g = 0; g < mGroupNum; ++g) {
        ChainNode* nodes = mppChainNodes[g];
        for (uint32_t k = 0; nodes && k < mpChain->getChainInfo(g)->mNodeNum; ++k) {
            ChainNode& n = nodes[k];
            n.mMatrix.m[3][0] += d->x, n.mMatrix.m[3][1] += d->y, n.mMatrix.m[3][2] += d->z;
            n.mPos.x += d->x, n.mPos.y += d->y, n.mPos.z += d->z;
            // The previous position moves with the present one, so their difference is unchanged.
            n.mPrevPos.x += d->x, n.mPrevPos.y += d->y, n.mPrevPos.z += d->z;
        }
    }
}

// ---- properties ----

namespace {

// The void pointer must have been made from a uCnsChain pointer, as the registrations below do by
// passing this.
uCnsChain* asCnsChain(void* o) { return static_cast<uCnsChain*>(o); }
KxObject* cnsGetChain(void* o, uint32_t) { return asCnsChain(o)->getChain(); }
void cnsSetChain(void* o, KxObject* v, uint32_t) { asCnsChain(o)->setChain(v ? kxCast<rChain>(v) : nullptr); }

} // namespace

void uCnsChain::createPropertyList(KxPropertyList* list) {
    uConstraint::createPropertyList(list);
    constexpr uint16_t kEvent = 10;
    list->addMarker(PT_GROUP, "Chain(basic)", 6);
    list->addField(this, PT_BOOL, "mForcedInvalid", &mForcedInvalid, 1);
    list->addField(this, PT_F32, "mCP.mGravity", &mCP.mGravity);
    list->addField(this, PT_F32, "mCP.mSpeedDump", &mCP.mSpeedDump);
    list->addField(this, PT_U32, "mCP.mChainInfoNum", &mCP.mChainInfoNum, 1);
    KxPropertyNode chain;
    // The resource goes through setChain and not straight into the field, so a change also handles
    // the references, rebuilds the nodes and restarts.
    chain.initCustomAccessor(this, "mpChain", "resource", kxPropFn(&cnsGetChain), kxPropFn(&cnsSetChain),
                             PF_ACCESSOR, nullptr, nullptr);
    list->addProperty(chain);
    list->addAccessor(this, PT_EVENT, "Restart", +[](void* o) { asCnsChain(o)->restart(); }, nullptr, kEvent);
    KxPropertyNode stabilize, demo;
    // Steps at once when triggered, whereas the demo event only passes its count to
    // requestStabilize.
    stabilize.initAccessor(this, PT_EVENT32, "Stabilize",
                           kxPropFn(+[](void* o, uint32_t n) { asCnsChain(o)->stabilize(n); }), nullptr, kEvent,
                           nullptr, nullptr);
    stabilize.mCount = 64;
    demo.initAccessor(this, PT_EVENT32, "StabilizeForDemo",
                      kxPropFn(+[](void* o, uint32_t n) { asCnsChain(o)->requestStabilize(n); }), nullptr, kEvent,
                      nullptr, nullptr);
    demo.mCount = 16;
    list->addProperty(stabilize);
    list->addProperty(demo);
    list->addMarker(PT_GROUPEND, nullptr, 2);

    nChain::addAdvancedProperties(list, this, mCP);

    nChain::addCollisionProperties(list, this);
}
