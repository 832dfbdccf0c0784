/*
 * Runs the processor side of a soft body whose state lives in textures: it binds a weight map,
 * collects collider contacts and decides how many simulation steps each frame owes. Binding checks
 * the resource's sizes, copies its settings and creates the textures; until that succeeds
 * moveAfter does nothing. Each frame, move registers the collider node and asks for contacts,
 * onContact stores the partners' geometry, and moveAfter advances the clock and then builds the
 * shape lists from what was stored. The clock must come first, because the step parity it sets
 * selects the textures those lists are written to.
 */
#include "engine/physics/softbody/uSimSoftBody.h"

#include "engine/app/sMain.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/uModel.h"
#include "engine/physics/softbody/rSoftBodyWeightMap.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"

#include <cstring>

KX_IMPLEMENT_CLASS(uSimSoftBody, cUnit)
KX_IMPLEMENT_ABSTRACT(rSoftBodyWeightMap, cResource)

namespace {

// Engine texture formats of the state and view textures.
constexpr uint32_t kFormatFloat4 = 1, kFormatHalf4 = 2, kFormatDepth24S8 = 15;

bool unitAlive(const cUnit* u) {
    const uint32_t s = u ? u->getBeFlag() : 0;
    return s == cUnit::BE_NEW || s == cUnit::BE_ACTIVE;
}

nDraw::Texture* makeTexture(uint32_t w, uint32_t h, uint32_t format, int32_t usage) {
    return IRender() ? nDraw::Texture::createEx(w, h, 1, 1, format, usage, 0, nullptr, nullptr) : nullptr;
}

// Takes the pointer by reference and clears it, so releasing the same set twice does no harm.
void releaseTexture(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}

} // namespace

uSimSoftBody::uSimSoftBody() {
    const sRender* r = IRender();
    const uint32_t caps = r ? r->mVertexTextureFlags : 0;
    // Without float vertex textures move stops after its reset check and moveAfter does nothing at
    // all.
    mEnableVTF = (caps & sRender::VTEX_A32B32G32R32F) != 0;
    // Rendering into vertex buffers is tested for and then never used.
    mEnableR2VB = (caps & sRender::VTEX_R2VB) != 0;
    mEnableR2VB = false;
    mColliderSphere.mMargin = 0.04f;
    // Remembered so that move can tell when the device has been reset since.
    mResetSeen = r ? r->getResetCount() : 0;
}

uSimSoftBody::~uSimSoftBody() {
    releaseResources();
    if (mpResWeightMap) mpResWeightMap->release();
    mpResWeightMap = nullptr;
    delete mpColliderNode;
    mpColliderNode = nullptr;
    // The entries came from this same global allocator in buildApproxCollisionMap.
    // releaseResources drops only the map's texture, so they are freed here.
    if (mpMapEntries) kxGetAllocator(kGlobalCategory)->free(mpMapEntries);
    mpMapEntries = nullptr;
}

// ---- binding ----

void uSimSoftBody::setResWeightMap(rSoftBodyWeightMap* res) {
    // The new reference first: setting the one bound never drops it to zero.
    if (res) res->addRef();
    if (mpResWeightMap) mpResWeightMap->release();
    mpResWeightMap = res;
    // With no resource bindResources returns at once, so the old textures stay until the next bind
    // or the destructor. Clearing mBound is what stops moveAfter.
    if (!res) mBound = false;
    // Without a target the resource is only held, and nothing is created for it here.
    if (mpTargetUnit) bindResources();
}

void uSimSoftBody::releaseResources() {
    for (auto*& t : mpState) releaseTexture(t);
    releaseTexture(mpDisplay);
    releaseTexture(mpAnchor);
    releaseTexture(mpAnchorSide);
    for (auto& copy : mpListTex)
        for (auto*& t : copy) releaseTexture(t);
    for (auto*& t : mpTexDepthNorm) releaseTexture(t);
    releaseTexture(mpDepthSpare);
    releaseTexture(mpDepthTarget);
    releaseTexture(mpMapTex);
    // The map's texture is gone, so moveAfter has to build the map again. Its entry array is kept
    // and reused.
    mMap.mBuilt = false;
}

void uSimSoftBody::bindResources() {
    rSoftBodyWeightMap* res = mpResWeightMap;
    if (!res) return;
    // Comes before the checks, so a rejected resource also leaves no textures of the previous one
    // behind.
    releaseResources();
    mBound = false;
    // The resource sizes every texture and loop: one outside the bounds
    // binds nothing and the unit stays inert (reported once per resource).
    const uint32_t rows = res->getRows();
    uint32_t fault = BIND_OK;
    // The row check comes first so that the product in the vertex check is formed only from a
    // bounded row count. One texel stands for one vertex, kWidth to a row.
    if (rows < 1 || rows > kMaxRows) fault = BIND_ROWS;
    else if (res->getVertexNum() > kWidth * rows) fault = BIND_VERTICES;
    else if (res->getViewNum() > kMaxViews) fault = BIND_VIEWS;
    if (fault != BIND_OK) {
        // Counts a fault only when it differs from the last one. A good bind resets the record, so
        // the same fault after it is counted again.
        if (mBindFault != fault) ++mBindFaultReports;
        mBindFault = fault;
        return;
    }
    mBindFault = BIND_OK;
    // Overwrites the whole settings base, including values set earlier through the properties.
    static_cast<SoftBodySettings&>(*this) = res->getSettings();
    if (mMaxIterate > kMaxIterate) mMaxIterate = kMaxIterate;
    // Has to follow the settings copy, since the node takes its filter from mColliderFilter.
    if (mColliderWanted) enableColliderCollision();
    mStepFrames = 0;
    mFrameParity = 0;
    // The ring holds indices into mpState. Its middle entry is the newest state, so mNewestState
    // starts as 1 to match.
    mRing[0] = 0, mRing[1] = 1, mRing[2] = 2;
    mNewestState = 1;
    mAccumulator = 0.0f;
    mStepsDue = 0;
    mInitialised = 0;
    for (auto*& t : mpState) t = makeTexture(kWidth, rows, kFormatFloat4, nDraw::Buffer::USAGE_RENDERTARGET);
    mpDisplay = makeTexture(kWidth, rows, kFormatFloat4, nDraw::Buffer::USAGE_RENDERTARGET);
    mpAnchor = makeTexture(kWidth, rows, kFormatFloat4, nDraw::Buffer::USAGE_RENDERTARGET);
    mpAnchorSide = makeTexture(kWidth, rows, kFormatFloat4, nDraw::Buffer::USAGE_RENDERTARGET);
    for (auto& copy : mpListTex)
        for (auto*& t : copy) t = makeTexture(kWidth, 1, kFormatFloat4, nDraw::Buffer::USAGE_MANAGED);
    const uint32_t views = res->getViewNum();
    // The view check above keeps this index inside mpTexDepthNorm.
    for (uint32_t i = 0; i < views; ++i)
        mpTexDepthNorm[i] = makeTexture(64, 64, kFormatHalf4, nDraw::Buffer::USAGE_RENDERTARGET);
    mpDepthSpare = makeTexture(64, 64, kFormatHalf4, nDraw::Buffer::USAGE_RENDERTARGET);
    mpDepthTarget = makeTexture(64, 64, kFormatDepth24S8, nDraw::Buffer::USAGE_DEPTHSTENCIL);
    mBound = true;
}

// ---- the collider node ----

void uSimSoftBody::setColliderCollision(bool on) {
    if (on) {
        enableColliderCollision();
        return;
    }
    // Only the node is deleted; the sphere it borrowed is a member of the unit and stays.
    if (mColliderCollision) {
        delete mpColliderNode;
        mpColliderNode = nullptr;
    }
    mColliderCollision = false;
}

void uSimSoftBody::enableColliderCollision() {
    // The sphere is taken from the target, so without one nothing is switched on and the flag
    // keeps its value.
    if (!mpTargetUnit) return;
    mpTargetUnit->computeBounds();
    const vector4& w = mpTargetUnit->mWorldSphere;
    mColliderSphere.mSphere = {{w.x, w.y, w.z}, w.w};
    mColliderSphere.mMargin = kDefaultCollisionMargin;
    // Any earlier node is replaced, so enabling twice does not leak one.
    delete mpColliderNode;
    mpColliderNode = new sCollision::Node(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
    if (!mpColliderNode) return;
    mpColliderNode->setAttribute(mColliderFilter);
    // The sphere stays the unit's: borrowed, never deleted by the node.
    mpColliderNode->addGeometryWithParam(&mColliderSphere, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    mColliderCollision = true;
}

void uSimSoftBody::updateColliderSphere() {
    // The sphere follows the target for either collision mode. The node only borrows it, so
    // writing it here is enough and the node need not be rebuilt.
    if (!mScrCollision && !mColliderCollision) return;
    const vector4& w = mpTargetUnit->mWorldSphere;
    mColliderSphere.mSphere = {{w.x, w.y, w.z}, w.w};
    mColliderSphere.mMargin = kDefaultCollisionMargin;
}

// Receives the contacts that move requested and keeps the partner's geometry for
// buildColliderLists. The pointers are borrowed and are used again in the same frame's moveAfter.
int32_t uSimSoftBody::onContact(uint32_t kind, sCollision::Node*, sCollision::Node* partner, KxHitInfo*, uint32_t,
                                uint32_t, int32_t, int32_t partnerEntry, uint32_t) {
    // A negative entry names no geometry, so it must be rejected before the cast to unsigned.
    if (kind != sCollision::CONTACT_PAIR || !partner || partnerEntry < 0) return 0;
    KxGeometry* g = partner->getGeometryObject(uint32_t(partnerEntry));
    if (!g) return 0;
    // Once full, each further contact replaces the last.
    if (mContactNum < kMaxContacts) mpContacts[mContactNum++] = g;
    else mpContacts[kMaxContacts - 1] = g;
    return 0;
}

// The first argument carries a pointer to a position. It is copied at once, so the caller's vector
// need not outlive the call, and the warp itself is only requested here.
void uSimSoftBody::notify(uintptr_t a, uintptr_t) {
    const auto* v = reinterpret_cast<const vector3*>(a);
    if (!v) return;
    mWarp = {v->x, v->y, v->z, 0.0f};
    mWarpRequest = true;
}

// ---- the frame ----

bool uSimSoftBody::targetReady() const {
    return mpTargetUnit && mpTargetUnit->mpModel && (mpTargetUnit->mModelStatus & 1);
}

void uSimSoftBody::dropDeadTarget() {
    // A target that died, or an object that was never a model unit, is dropped.
    if (mpTargetUnit && (!unitAlive(mpTargetUnit) || !mpTargetUnit->isKindOf(&uModel::DTI))) mpTargetUnit = nullptr;
}

void uSimSoftBody::move() {
    if (const sRender* r = IRender(); r && r->getResetCount() != mResetSeen) {
        mResetSeen = r->getResetCount();
        // The state is kept in render targets, whose contents may not survive a device reset, so
        // it has to be initialised again.
        mInitialised = 0;
    }
    if (!mEnableVTF) return;
    dropDeadTarget();
    if (mColliderCollision) {
        // Cleared before the request, so the list holds only contacts reported from this frame on.
        mContactNum = 0;
        sCollision* c = sCollision::get();
        if (c && mpColliderNode) {
            c->registerNode(mpColliderNode, mColliderType);
            c->requestContact(mpColliderNode, mColliderType, this,
                              static_cast<sCollision::ContactFn>(&uSimSoftBody::onContact), 0, 0);
        }
    }
    // updateColliderSphere reads the target without a check of its own, and dropDeadTarget may
    // just have cleared it.
    if (mpTargetUnit && mpTargetUnit->mpModel) updateColliderSphere();
}

float uSimSoftBody::getTimeStep() const {
    // "Sim TimeStep" is published: zero, negative or NaN would never leave the step loop.
    return mTimeStep > 0.0f ? mTimeStep : kDefaultStep;
}

void uSimSoftBody::advanceTime() {
    const sMain* m = IMain();
    const float delta = m ? m->mDeltaTime : 1.0f;
    const float rate = m && m->mFps > 0.0f ? m->mFps : 30.0f;   // a rate of 0 (or NaN) counts as 30
    // Converts a delta counted in frames to seconds: a delta of 1 at a rate of 30 is about 0.033.
    float dt = delta / rate;
    // The negated test turns a NaN into zero as well as a negative time. The cap that follows
    // keeps one long frame from running up a backlog.
    if (!(dt > 0.0f)) dt = 0.0f;
    if (dt > kMaxFrameTime) dt = kMaxFrameTime;
    mAccumulator += dt;
    mStepsDue = 0;
    const float step = getTimeStep();
    // A copy is rotated, only to learn where the newest state will end up. mRing itself is left
    // unchanged for the draw.
    uint32_t ring[3] = {mRing[0], mRing[1], mRing[2]};
    while (mAccumulator >= step && mStepsDue < kMaxStepsPerFrame) {
        ++mStepsDue;
        // The rotation one step of the draw makes: the constraint swaps come in pairs.
        std::swap(ring[0], ring[1]);
        if (mImageSpaceCollision) std::swap(ring[1], ring[2]);
        // From 0, 1, 2 one step gives 1, 0, 2 and the newest state is 0. With image space
        // collision the second swap gives 1, 2, 0 and it is 2.
        mNewestState = ring[1];
        mAccumulator -= step;
    }
    // What is left after a step is dropped, so time carries over only across frames that were too
    // short for one. With a step of 0.01 and 0.033 gathered, three steps run if the cap allows and
    // 0.003 is lost.
    if (mStepsDue) mAccumulator = 0.0f;
    // Uses the limited frame time, and is set on frames without a step too: 1 at a thirtieth of a
    // second.
    mFrameStepFactor = dt * 30.0f;
    if (mStepsDue) {
        // Taken before the count rises, so stepping frames alternate 0, 1, 0. A frame without
        // steps keeps the last parity.
        mFrameParity = mStepFrames & 1;
        ++mStepFrames;
    }
}

void uSimSoftBody::moveAfter() {
    if (!mEnableVTF || !mpResWeightMap || !mBound) return;
    // Repeated here because the target may have died since move.
    dropDeadTarget();
    if (!targetReady()) return;
    advanceTime();
    if (mColliderCollision) buildColliderLists();
    // Cleared here because buildScrollPlanes has early returns, and the option may be off; either
    // way no triangles of an earlier frame remain.
    mLists[LIST_SCROLL].mCount = 0;
    if (mScrCollision) buildScrollPlanes();
    // While the option stays on the map is built once and does not follow the target. Switching it
    // off and on again rebuilds it around the target's current place.
    if (!mApproxScrCollision) mMap.mBuilt = false;
    else if (!mMap.mBuilt) buildApproxCollisionMap();
}

// ---- properties ----

namespace {

// The property callbacks receive the object as a bare pointer, which must be the one
// createPropertyList registered.
uSimSoftBody* asSim(void* o) { return static_cast<uSimSoftBody*>(o); }
KxObject* propGetWeightMap(void* o, uint32_t) { return asSim(o)->getResWeightMap(); }
void propSetWeightMap(void* o, KxObject* v, uint32_t) {
    // Only a weight map binds: another resource leaves the unit without one.
    asSim(o)->setResWeightMap(v ? kxCast<rSoftBodyWeightMap>(v) : nullptr);
}
uint8_t propGetCollider(void* o, uint32_t) { return asSim(o)->getColliderCollision() ? 1 : 0; }
// Goes through the setter because the flag and the node have to change together.
void propSetCollider(void* o, uint8_t v, uint32_t) { asSim(o)->setColliderCollision(v != 0); }

} // namespace

// Plain fields are published by address, so writing one runs no code of the unit. The collider
// switch and the weight map use accessors because a change must create or delete a node, or rebind
// the textures. Group markers come in pairs, and a field's place between them sets its group.
void uSimSoftBody::createPropertyList(KxPropertyList* list) {
    list->addClassRef(this, "mpTargetUnit", &mpTargetUnit, 1);
    list->addField(this, PT_BOOL, "mRecalcNormal", &mRecalcNormal, 1);
    list->addField(this, PT_BOOL, "mEnableVTF", &mEnableVTF, 1);
    list->addField(this, PT_BOOL, "mEnableR2VB", &mEnableR2VB, 1);
    list->addMarker(PT_GROUP, "GrassWind", 6);
    list->addField(this, PT_BOOL, "mGrassWind", &mGrassWind);
    list->addField(this, PT_BOOL, "mDetailedWind", &mDetailedWind);
    list->addField(this, PT_F32, "mWindScalePoint", &mWindScalePoint);
    list->addField(this, PT_F32, "mWindScaleDirection", &mWindScaleDirection);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Collision Test", 2);
    list->addField(this, PT_BOOL, "mColTest", &mColTest);
    list->addField(this, PT_F32, "mMaxForce", &mMaxForce);
    list->addField(this, PT_BOOL, "mColMode", &mColMode);
    list->addField(this, PT_VECTOR3, "mBlowSpPos", &mBlowSpPos);
    list->addField(this, PT_F32, "mBlowSpRad", &mBlowSpRad);
    list->addField(this, PT_F32, "mSphereFriction", &mSphereFriction);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Special Collision", 6);
    list->addField(this, PT_BOOL, "mNCollision", &mNCollision);
    list->addField(this, PT_F32, "mNCGlobalWeight", &mNCGlobalWeight);
    list->addField(this, PT_BOOL, "mImageSpaceCollision", &mImageSpaceCollision);
    list->addField(this, PT_BOOL, "mApproxScrCollision", &mApproxScrCollision);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Collision using <sCollision>", 6);
    list->addField(this, PT_BOOL, "mScrCollision", &mScrCollision);
    list->addField(this, PT_U32, "mSbcType", &mSbcType);
    list->addField(this, PT_U32, "mSbcFilter", &mSbcFilter);
    list->addAccessor(this, PT_BOOL, "mColliderCollision", &propGetCollider, &propSetCollider, PF_ACCESSOR);
    list->addClassRef(this, "mpColliderNode", &mpColliderNode, 0x10);
    list->addField(this, PT_U32, "mColliderFilter", &mColliderFilter);
    list->addField(this, PT_U32, "mColliderType", &mColliderType);
    list->addField(this, PT_F32, "mVtxColSize", &mVtxColSize);
    list->addField(this, PT_F32, "mAvoidZFight", &mAvoidZFight);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Weight Map Resource", 6);
    KxPropertyNode res;
    // Routing writes through propSetWeightMap keeps the reference count right and triggers the
    // binding, which a direct pointer write would skip.
    res.initCustomAccessor(this, "mpResWeightMap", "resource", kxPropFn(&propGetWeightMap),
                           kxPropFn(&propSetWeightMap), PF_ACCESSOR, nullptr, nullptr);
    list->addProperty(res);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Simulation Parameters", 6);
    list->addField(this, PT_BOOL, "mResetRestart", &mResetRestart);
    list->addField(this, PT_BOOL, "mSimCulling", &mSimCulling);
    // getTimeStep replaces a value that is not positive before the step loop uses it.
    list->addField(this, PT_F32, "Sim TimeStep", &mTimeStep, 1);
    list->addField(this, PT_F32, "mAlpha", &mAlpha);
    list->addField(this, PT_U32, "mMaxIterate", &mMaxIterate);
    list->addField(this, PT_F32, "mGravity", mGravity, PF_ARRAY, 3);
    list->addField(this, PT_F32, "mWeightOffset", &mWeightOffset);
    list->addField(this, PT_BOOL, "mIsDbDisp", &mIsDbDisp);
    list->addField(this, PT_U32, "mSimState", &mSimState, 1);
    list->addClassRef(this, "mpTexDepthNorm", mpTexDepthNorm, 3, kMaxViews);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    // The base class adds its own properties after those of this class.
    cUnit::createPropertyList(list);
}
