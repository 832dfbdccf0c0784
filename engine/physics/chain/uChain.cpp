/*
 * Binds a chain resource and a collision resource to a target model and advances the strands every
 * frame. setChain and setCollision build arrays from the resources and remember their stamps;
 * refresh compares the stamps, re-binds what has changed, drops models that are gone and restarts
 * on a new target. Once refresh agrees, moveAfter measures the target's movement, steps shapes and
 * chains, copies the joints to the model and records the target position for the next frame. A
 * failed allocation sets mForcedInvalid, after which the frame methods return without work.
 */
#include "engine/physics/chain/uChain.h"

#include "engine/collision/sCollisionNode.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/chain/rChain.h"
#include "engine/model/chain/rChainCollision.h"
#include "engine/model/uModel.h"
#include "engine/physics/chain/ChainMath.h"
#include "engine/physics/chain/ChainCollisionProperties.h"

#include <cfloat>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(uChain, uJointAnimator)

// ---- shape states ----

ColInfo::ColInfo() {
    mScale.w = mTargetPos.w = mPos.w = mStartPos.w = mPosStep.w = 0.0f;
}

// Each record owns its geometry, so records built with placement new need their destructors called
// by hand before their block is freed.
ColInfo::~ColInfo() { delete mpGeometry; }

namespace {

KxAllocator* chainGlobal() { return kxGetAllocator(kGlobalCategory); }

// n records of size bytes, 16-byte aligned; null when the size overflows.
void* chainArrayAlloc(KxAllocator* a, uint64_t n, uint64_t size, uint64_t header = 0) {
    const uint64_t bytes = n * size + header;
    // The first test keeps n * size within 32 bits before bytes is relied on: for 64-byte records
    // the limit is 67108863. The size is a divisor and must not be zero.
    if (n > 0xFFFFFFFFu / size || bytes > KxAllocator::kMaxBlock || !a) return nullptr;
    return a->alloc(size_t(bytes), 16);
}

bool modelAlive(const uModel* m) {
    const uint32_t s = m ? m->getBeFlag() : 0;
    return s == cUnit::BE_NEW || s == cUnit::BE_ACTIVE;
}

// A null resource counts as not loading, so refresh can pass both pointers without testing them.
bool isLoading(const cResource* r) { return r && (r->getState() & cResource::STATE_LOADING) != 0; }

} // namespace

uChain::uChain() {
    mDrawMode = 1;
    mBounds.mMargin = 0.04f;
    // The box starts inverted, low ends at the top of the range and high ends at the bottom, so
    // the first point merged into it sets both.
    mBounds.mAABB = {{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}};
}

uChain::~uChain() {
    // Binding null drops the reference and frees the slots and their node arrays in one call.
    setChain(nullptr);
    if (mpCollision) mpCollision->release();
    mpCollision = nullptr;
    freeColInfos();
    delete mpColliderNode;
    mpColliderNode = nullptr;
    mStaticList.release();
}

// ---- binding ----

void uChain::freeChains() {
    // Two allocators are in play: node arrays come from the global one and the slot table from the
    // class's own. Each block must go back where it came from.
    KxAllocator* g = chainGlobal();
    for (uint32_t i = 0; i < mSlotNum; ++i)
        if (mpSlots[i].mpNodes) g->free(mpSlots[i].mpNodes);
    if (mpSlots) DTI.getAllocator()->free(mpSlots);
    mpSlots = nullptr;
    mSlotNum = 0;
}

void uChain::freeColInfos() {
    if (!mpColInfos) return;
    // Last to first, as the block's count says.
    auto* block = reinterpret_cast<uint8_t*>(mpColInfos) - 16;
    uint32_t n;
    // The count is taken from the block's own header. It is lowered before each destructor call,
    // so a count of 3 destroys records 2, 1 and 0.
    std::memcpy(&n, block, 4);
    while (n) mpColInfos[--n].~ColInfo();
    chainGlobal()->free(block);
    mpColInfos = nullptr;
    mColInfoBuilt = 0;
}

void uChain::setChain(rChain* res) {
    // The new reference first: re-binding the one bound never drops it to zero.
    if (res) res->addRef();
    if (mpChain) {
        mpChain->release();
        freeChains();
        mCP.mChainInfoNum = 0;
    }
    mpChain = res;
    // Stays false on every early return below. The reference is kept meanwhile, so refresh can
    // call setChain again with the same resource and build the arrays then.
    mChainBuilt = false;
    // A resource being loaded is built once its load has ended (refresh).
    if (!res || isLoading(res)) return;
    // Read before the arrays are sized: if the data changes during the build, the stored stamp no
    // longer matches and chainCurrent reports it.
    const uint32_t stamp = res->getStamp();
    const uint32_t n = res->getChainNum();
    if (n) {
        mpSlots = static_cast<ChainSlot*>(chainArrayAlloc(DTI.getAllocator(), n, sizeof(ChainSlot)));
        if (!mpSlots) {
            mForcedInvalid = true;
            return;
        }
        for (uint32_t i = 0; i < n; ++i) new (&mpSlots[i]) ChainSlot;
        // Set before any node array exists, so freeChains can clean up a build that stops halfway;
        // slots not yet filled hold null.
        mSlotNum = n;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t nodes = res->getChainInfo(i)->mNodeNum;
        // An empty chain keeps its slot, so slot numbers stay equal to the resource's chain
        // numbers.
        if (!nodes) continue;
        auto* a = static_cast<ChainNode*>(chainArrayAlloc(chainGlobal(), nodes, sizeof(ChainNode)));
        if (!a) {
            mForcedInvalid = true;
            return;
        }
        std::memset(static_cast<void*>(a), 0, sizeof(ChainNode) * nodes);
        mpSlots[i].mpNodes = a;
        mpSlots[i].mNodeNum = nodes;
    }
    mCP.mChainInfoNum = n;
    mChainStamp = stamp;
    mChainBuilt = true;
    // Returns early without a loaded target; refresh then restarts once there is one.
    restart();
}

void uChain::setCollision(rChainCollision* res) {
    if (res) res->addRef();
    if (mpCollision) {
        mpCollision->release();
        freeColInfos();
        mCP.mColInfoNum = 0;
    }
    mpCollision = res;
    mCollisionBuilt = false;
    if (!res || isLoading(res)) return;
    const uint32_t n = res->getShapeNum();
    mCP.mColInfoNum = n;
    mCollisionStamp = res->getStamp();
    mCollisionBuilt = true;
    if (!n) {
        setupColInfos();
        return;
    }
    auto* block = static_cast<uint8_t*>(chainArrayAlloc(chainGlobal(), n, sizeof(ColInfo), 16));
    if (!block) {
        mForcedInvalid = true;
        return;
    }
    // The count goes into a 16-byte header, and the records start right after it. A header of 16
    // keeps them on the 16-byte alignment of the block; freeColInfos steps back by the same
    // amount.
    std::memcpy(block, &n, 4);
    mpColInfos = reinterpret_cast<ColInfo*>(block + 16);
    for (uint32_t i = 0; i < n; ++i) new (&mpColInfos[i]) ColInfo;
    mColInfoBuilt = n;
    setupColInfos();
}

bool uChain::chainCurrent() const {
    // The pointer alone can't show that the resource's data was replaced in place, so the stamp is
    // compared as well.
    return mpChain && mChainBuilt && !isLoading(mpChain) && mpChain->getStamp() == mChainStamp;
}

bool uChain::collisionCurrent() const {
    return mpCollision && mCollisionBuilt && !isLoading(mpCollision) && mpCollision->getStamp() == mCollisionStamp;
}

// Must be called before a step, and a step may go ahead only when it returns true. It can rebuild
// arrays and restart, so pointers to nodes or shapes taken earlier may be stale afterwards.
bool uChain::refresh() {
    if (mForcedInvalid) return false;
    // While a resource is being loaded its data is being written: neither step nor re-bind.
    if (isLoading(mpChain) || isLoading(mpCollision)) return false;
    if (mpChain && !chainCurrent()) setChain(mpChain);
    if (mpCollision && !collisionCurrent()) setCollision(mpCollision);
    // Tested again because the re-binding above may have run out of memory.
    if (mForcedInvalid) return false;
    if (mpTargetModel && !modelAlive(mpTargetModel)) mpTargetModel = nullptr;
    if (!mpTargetModel) mpRestartTarget = nullptr;   // a later target at the same address restarts too
    if (mpTargetModel != mpRestartTarget) restart();
    if (!mpCollision) mStaticColEnable = false;
    if (mpColModel && !modelAlive(mpColModel)) mpColModel = nullptr;
    // mpLastColModel is updated only by a restart that runs to its end, so a restart that returned
    // early is tried again on the next call.
    if (mpColModel != mpLastColModel) restart();
    // The last comparison rejects a target whose restart did not complete, since the nodes would
    // still be set up for another model or for none.
    return !mForcedInvalid && mpTargetModel && mpChain && (mpTargetModel->mModelStatus & 1) &&
           mpRestartTarget == mpTargetModel;
}

vector3 uChain::targetPosition() const {
    const matrix44& w = mpTargetModel->mWorldMatrix;
    // The matrix keeps its translation in row 3.
    return {w.m[3][0], w.m[3][1], w.m[3][2], 0.0f};
}

void uChain::restart() {
    uModel* t = mpTargetModel;
    if (mForcedInvalid || !t || !(t->mModelStatus & 1)) return;
    bindTarget(t);
    // bindTarget can invalidate the unit, and the nodes must not be set up after that.
    if (mForcedInvalid) return;
    setupNodes();
    uJointAnimator::moveAfter();
    // Movement starts from zero at the present position, so a target that was placed 100 units
    // away does not drag the strands across that distance on the first frame.
    mCP.mTargetMove = {0.0f, 0.0f, 0.0f, 0.0f};
    mCP.mTargetRot = nChain::rotationMatrix(t->mQuat);
    mCP.mPrevTargetPos = targetPosition();
    if (mpColModel && (mpColModel->mModelStatus & 1)) setupColInfos();
    // Remembered only once it ran: a target not loaded yet restarts when it is.
    mpRestartTarget = t;
    mpLastColModel = mpColModel;
    ++mRestartCount;
}

// ---- the frame ----

void uChain::framePrepare() {
    // Both callers have had refresh return true, which guarantees the target used below. The
    // movement is the change since the last recorded position: from x = 2 to x = 2.5 gives 0.5.
    uJointAnimator::moveAfter();
    const vector3 p = targetPosition();
    mCP.mTargetMove = nChain::sub(p, mCP.mPrevTargetPos);
    mCP.mTargetRot = nChain::rotationMatrix(mpTargetModel->mQuat);
}

void uChain::move() {
    if (mForcedInvalid) return;
    updateCollisionBounds();
    if (!mColliderCollision) return;
    // Reset before new contacts are requested, so those of the previous frame are not counted
    // again.
    mContactNum = 0;
    sCollision* c = sCollision::get();
    if (!c || !mpColliderNode) return;
    c->registerNode(mpColliderNode, mColliderType);
    c->requestContact(mpColliderNode, mColliderType, this,
                      static_cast<sCollision::ContactFn>(&uChain::onColliderContact), 0, 0);
}

void uChain::moveAfter() {
    if (mForcedInvalid || !refresh()) return;
    framePrepare();
    // Serves a count left by setStabilizeForDemo once, ahead of the frame's own step.
    if (mCP.mStabilizeCount) {
        stabilize(mCP.mStabilizeCount);
        mCP.mStabilizeCount = 0;
    }
    // A long frame is cut to 2, so it can't produce one huge step. A delta of 5 with a time scale
    // of 0.5 gives a frame step of 1.0.
    const float dt = mDeltaTime < 2.0f ? mDeltaTime : 2.0f;
    mCP.mFrameStep = dt * mCP.mTimeScale;
    updateShapeTargets();
    simulateChains();
    applyJointMatrices();
    snapColInfos();
    // Recorded last, because the next framePrepare subtracts it; the steps above use the movement
    // already stored in mTargetMove.
    mCP.mPrevTargetPos = targetPosition();
}

void uChain::stabilize(uint32_t n) {
    if (mForcedInvalid || !refresh()) return;
    framePrepare();
    // The cap bounds the time one call can take: 5000 requested steps become 1024.
    if (n > kMaxStabilizeSteps) n = kMaxStabilizeSteps;
    for (uint32_t i = 0; i < n; ++i) {
        // Every settling step has length 1, whatever the frame's delta or the time scale. The
        // joints are copied to the model once, after the last step.
        mCP.mFrameStep = 1.0f;
        updateShapeTargets();
        simulateChains();
        snapColInfos();
    }
    applyJointMatrices();
    mCP.mPrevTargetPos = targetPosition();
}

void uChain::simulateChains() {
    for (uint32_t i = 0; i < mSlotNum; ++i) stepChain(i);
}

// ---- hooks ----

matrix44& uChain::readJointMatrix(matrix44& out, uint32_t jointNo) const {
    // The joint number is cut to 8 bits to index the table, so 300 looks up entry 44. The value
    // 0xFF means the model has no such joint, and the identity matrix is returned for it.
    const uint8_t e = mpJointTable ? mpJointTable[jointNo & 0xFF] : 0xFF;
    out = e != 0xFF && e < mJointNum && mpJointsA ? mpJointsA[e].mMatrix : kIdentityMatrix;
    return out;
}

void uChain::writeJointMatrix(uint32_t jointNo, const matrix44& m) {
    // Reads come from buffer A and writes go to buffer B. A write to a joint that isn't there is
    // dropped.
    const uint8_t e = mpJointTable ? mpJointTable[jointNo & 0xFF] : 0xFF;
    if (e != 0xFF && e < mJointNum && mpJointsB) mpJointsB[e].mMatrix = m;
}

void uChain::applyJointMatrices() {
    uModel* m = mpTargetModel;
    if (!mReady || !m || !m->mJoint || !mpJointsB || !mpJointTable) return;
    // The smaller count guards both arrays: with 60 buffer joints and 50 model joints, entries
    // from 50 up are left out.
    const uint32_t joints = mJointNum < m->mJointNum ? mJointNum : m->mJointNum;
    for (uint32_t c = 0; c < mSlotNum; ++c) {
        const ChainSlot& s = mpSlots[c];
        // Chains that are not live leave the model's joints as they are.
        if (!s.mLive) continue;
        for (uint32_t k = 0; k < s.mNodeNum; ++k) {
            const uint8_t e = mpJointTable[uint32_t(s.mpNodes[k].mJointNo) & 0xFF];
            if (e < joints) m->mJoint[e].WorldMat = mpJointsB[e].mMatrix;
        }
    }
}

// Shifts the simulated state by an offset, passed as a pointer in the first argument. A zero
// argument still retakes the target position and re-binds a changed chain, then stops.
void uChain::notify(uintptr_t a, uintptr_t b) {
    uJointAnimator::notify(a, b);
    const auto* d = reinterpret_cast<const vector3*>(a);
    if (mpTargetModel) mCP.mPrevTargetPos = targetPosition();
    // The arrays built are what is shifted: a resource whose data changed is re-bound first.
    if (mpChain && !chainCurrent() && !isLoading(mpChain)) setChain(mpChain);
    if (!d) return;
    const vector3 off = {d->x, d->y, d->z, 0.0f};
    if (mpChain) {
        mCP.mChainInfoNum = mSlotNum;
        for (uint32_t c = 0; c < mSlotNum; ++c)
            for (uint32_t k = 0; k < mpSlots[c].mNodeNum; ++k) {
                // Current and previous positions move by the same amount, so their difference
                // survives: 10 and 9 shifted by -1000 are still 1 apart. Shifting just one of them
                // would look like a sudden movement.
                ChainNode& n = mpSlots[c].mpNodes[k];
                n.mMatrix.m[3][0] += off.x;
                n.mMatrix.m[3][1] += off.y;
                n.mMatrix.m[3][2] += off.z;
                n.mPos = {n.mPos.x + off.x, n.mPos.y + off.y, n.mPos.z + off.z, n.mPos.w};
                n.mPrevPos = {n.mPrevPos.x + off.x, n.mPrevPos.y + off.y, n.mPrevPos.z + off.z, n.mPrevPos.w};
            }
    }
    if (mpCollision)
        for (uint32_t i = 0; i < mColInfoBuilt; ++i) {
            ColInfo& s = mpColInfos[i];
            // The three positions move together to keep their distances from each other; w is
            // carried over unchanged.
            for (vector3* v : {&s.mTargetPos, &s.mPos, &s.mStartPos}) *v = {v->x + off.x, v->y + off.y, v->z + off.z, v->w};
        }
}

// ---- properties ----

void nChain::addAdvancedProperties(KxPropertyList* list, void* owner, ChainParam& cp) {
    list->addMarker(PT_GROUP, "Chain(advanced)", 6);
    list->addField(owner, PT_BOOL, "mCP.mTransApplyWorld", &cp.mTransApplyWorld);
    list->addField(owner, PT_BOOL, "mCP.mExforceFlag", &cp.mExforceFlag);
    list->addField(owner, PT_BOOL, "mCP.mExforceApplyWorld", &cp.mExforceApplyWorld);
    list->addField(owner, PT_BOOL, "mCP.mRandomDumpingFlag", &cp.mRandomDumpingFlag);
    list->addField(owner, PT_U32, "mCP.mSolve", &cp.mSolve);
    list->addField(owner, PT_F32, "mCP.mMotionBlendRatio", &cp.mMotionBlendRatio);
    list->addField(owner, PT_F32, "mCP.mTimeScale", &cp.mTimeScale);
    list->addField(owner, PT_F32, "mCP.mLooseRange", &cp.mLooseRange);
    list->addField(owner, PT_F32, "mCP.mBendRegistRatio", &cp.mBendRegistRatio);
    list->addField(owner, PT_F32, "mCP.mRandomForceStep", &cp.mRandomForceStep);
    list->addField(owner, PT_VECTOR3, "mCP.mRandomExforce", &cp.mRandomExforce);
    list->addField(owner, PT_VECTOR3, "mCP.mConstantExforce", &cp.mConstantExforce);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

namespace {

uChain* asChain(void* o) { return static_cast<uChain*>(o); }
KxObject* propGetChain(void* o, uint32_t) { return asChain(o)->getChain(); }
// Goes through setChain so that the reference count, the node arrays and the restart follow the
// new resource; a null value unbinds.
void propSetChain(void* o, KxObject* v, uint32_t) { asChain(o)->setChain(v ? kxCast<rChain>(v) : nullptr); }

} // namespace

void uChain::createPropertyList(KxPropertyList* list) {
    uJointAnimator::createPropertyList(list);
    constexpr uint16_t kEvent = 10, kRef = PF_REFONLY;
    list->addMarker(PT_GROUP, "Chain(basic)", 6);
    list->addField(this, PT_BOOL, "mForcedInvalid", &mForcedInvalid, 1);
    list->addClassRef(this, "mpTargetModel", &mpTargetModel, kRef);
    list->addField(this, PT_F32, "mCP.mGravity", &mCP.mGravity);
    list->addField(this, PT_F32, "mCP.mSpeedDump", &mCP.mSpeedDump);
    KxPropertyNode chain;
    // The chain is exposed through accessors because writing mpChain directly would leave the old
    // arrays in place.
    chain.initCustomAccessor(this, "mpChain", "resource", kxPropFn(&propGetChain), kxPropFn(&propSetChain),
                             PF_ACCESSOR, nullptr, nullptr);
    list->addProperty(chain);
    list->addField(this, PT_U32, "mCP.mChainInfoNum", &mCP.mChainInfoNum, 1);
    list->addAccessor(this, PT_EVENT, "Restart", +[](void* o) { asChain(o)->restart(); }, nullptr, kEvent);
    KxPropertyNode stabilize, demo;
    // This event steps the chains at once, whereas StabilizeForDemo below only stores a count that
    // the next successful moveAfter uses up.
    stabilize.initAccessor(this, PT_EVENT32, "Stabilize",
                           kxPropFn(+[](void* o, uint32_t n) { asChain(o)->stabilize(n); }), nullptr, kEvent, nullptr,
                           nullptr);
    stabilize.mCount = 64;
    demo.initAccessor(this, PT_EVENT32, "StabilizeForDemo",
                      kxPropFn(+[](void* o, uint32_t n) { asChain(o)->setStabilizeForDemo(n); }), nullptr, kEvent,
                      nullptr, nullptr);
    demo.mCount = 16;
    list->addProperty(stabilize);
    list->addProperty(demo);
    list->addMarker(PT_GROUPEND, nullptr, 2);

    nChain::addAdvancedProperties(list, this, mCP);

    nChain::addCollisionProperties(list, this);
}
