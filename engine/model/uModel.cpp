/*
 * Plays up to eight motion layers on a jointed model, turns the poses into joint matrices and
 * bounds, and draws with them. Each move runs the motion, local and world steps in that order, as
 * each builds on the one before. setModel creates the joint array and what is sized by it: layer
 * buffers, joint order and skinning range. setMotion looks a motion up and flags the layer; the
 * next updateMotion then copies the current pose into the layer and binds the tracks. Drawing
 * reads the matrices the last world pass left.
 */
#include "engine/model/uModel.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/constraint/uConstraint.h"
#include "engine/model/rMotionList.h"
#include "engine/model/uModelDraw.h"
#include "engine/model/uModelMath.h"
#include "engine/model/uModelMotionSource.h"
#include "engine/render/cDraw.h"
#include "engine/render/sRender.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/sScene.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uModel, uBaseModel)

namespace {

// A table of 256 entries of 0xFF, meaning no joint. It stands in while there is no model, so
// lookups by joint number need no null check.
constexpr uint8_t kNoJointTable[256] = {
#define X8 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF
#define X64 X8, X8, X8, X8, X8, X8, X8, X8
    X64, X64, X64, X64
#undef X64
#undef X8
};

KxAllocator* modelAllocator() { return uModel::DTI.getAllocator(); }

// Chain followers by the first joint's type: count and the types given.
struct ChainRule {
    uint32_t count;
    uint8_t types[3];
};
// Gives the types for the joints whose numbers follow a chain's first joint. A first joint of type
// 3 gives the next three numbers the types 2, 19 and 2; a type not listed has no followers. With a
// count of 2 the third entry is only filler.
ChainRule chainRule(uint32_t type) {
    switch (type) {
    case 3: case 4: return {3, {2, 19, 2}};
    case 5: case 6: case 17: case 18: case 21: case 22: case 44: case 45: case 46: case 47: case 50: case 51:
        return {2, {2, 20, 0}};
    case 7: case 8: case 9: case 10: case 29: case 30: case 31: case 32: case 33: case 34: case 41:
        return {2, {2, 19, 0}};
    case 11: case 12: case 13: case 14: return {3, {2, 2, 19}};
    case 15: case 16: case 48: case 49: return {3, {2, 2, 20}};
    default: return {0, {0, 0, 0}};
    }
}

uModel* asUModel(void* o) { return static_cast<uModel*>(o); }
uint32_t propGetBlendNum(void* o, uint32_t) { return asUModel(o)->mBlendNum; }
// Goes through setBlendNum and not straight to the field, because the layer buffers have to be
// replaced together with the count.
void propSetBlendNum(void* o, uint32_t v, uint32_t) { asUModel(o)->setBlendNum(v); }
uint32_t propGetKeyFrameNum(void* o, uint32_t) { return asUModel(o)->KeyFrameNum; }
KxObject* propGetList(void* o, uint32_t i) { return asUModel(o)->getMotionList(i); }
void propSetList(void* o, KxObject* v, uint32_t i) {
    // Only a motion list fits a slot; another object from a scene file changes nothing.
    if (!v) asUModel(o)->setMotionList(nullptr, i);
    else if (rMotionList* l = kxCast<rMotionList>(v)) asUModel(o)->setMotionList(l, i);
}
uint32_t propCountLists(void*) { return uModel::kListSlots; }
void propResizeNothing(void*, uint32_t) {}
KxObject* propGetMotion(void* o, uint32_t i) { return &asUModel(o)->getMotion(i); }
uint32_t propCountMotions(void*) { return uModel::kLayers; }
KxObject* propGetJoint(void* o, uint32_t i) { return asUModel(o)->getJoint(i); }
uint32_t propCountJoints(void* o) { return asUModel(o)->mJointNum; }
void propRequestGraph(void* o) { asUModel(o)->requestJointGraphUpdate(); }

} // namespace

uModel::uModel() : mpJointNoTable(kNoJointTable), mpOwner(this) { mDrawMode = 0x827; }

uModel::~uModel() {
    // Constraints on these joints would keep pointers into the freed array.
    uConstraint::detachAll(mJoint, mJointNum);
    JointSkeleton::destroyArray(mJoint);
    mJoint = nullptr;
    if (mpJointOrder)
        if (KxAllocator* a = modelAllocator()) a->free(mpJointOrder);
    mpJointOrder = nullptr;
    // The scene is asked for again here because it may no longer exist when the model is
    // destroyed.
    if (mSkinRange != sScene::kNoJointBlock)
        if (sScene* s = IScene()) s->freeBitRange(mSkinRange);
    mSkinRange = sScene::kNoJointBlock;
    for (rMotionList*& l : mpMotionList) {
        if (l) l->release();
        l = nullptr;
    }
    if (mpKeyFrameWork)
        if (KxAllocator* a = modelAllocator()) a->free(mpKeyFrameWork);
    mpKeyFrameWork = nullptr;
    // The layers only point into the block freed above, so their pointers are cleared with it.
    for (uint32_t i = kLayers; i-- > 0;) mMotion[i].mpKeyFrameState = nullptr;
}

// ---- joints and model ----

bool uModel::allocJointWork(uint32_t layers) {
    KxAllocator* a = uModelMotion::DTI.getAllocator();
    for (uint32_t i = 0; i < layers && i < kLayers; ++i) {
        Motion& m = mMotion[i];
        // An earlier buffer goes first, so calling this again for a layer does not leak it.
        m.freeJointWork();
        if (!a || mJointNum == 0) continue;
        // A layer without a buffer plays without joint tracks.
        m.mpJointWork = static_cast<MotionJointWork*>(a->alloc(sizeof(MotionJointWork) * mJointNum, 16));
        // Zeroed, so joints that get no track start with empty cursors and no weight.
        if (m.mpJointWork) std::memset(static_cast<void*>(m.mpJointWork), 0, sizeof(MotionJointWork) * mJointNum);
    }
    return true;
}

void uModel::freeJointWork() {
    for (Motion& m : mMotion) m.freeJointWork();
}

void uModel::releaseJoints() {
    if (mSkinRange != sScene::kNoJointBlock)
        if (sScene* s = IScene()) s->freeBitRange(mSkinRange);
    mSkinRange = sScene::kNoJointBlock;
    freeJointWork();
    // Constraints are detached while the array and its count are still valid. That is why
    // mJointNum is set to 0 only at the end.
    uConstraint::detachAll(mJoint, mJointNum);
    JointSkeleton::destroyArray(mJoint);
    mJoint = nullptr;
    if (mpJointOrder)
        if (KxAllocator* a = modelAllocator()) a->free(mpJointOrder);
    mpJointOrder = nullptr;
    mJointNum = 0;
}

void uModel::setModel(rModel* model) {
    if (model == mpModel) return;
    // One block serves all layers, with KeyFrameNum states each: when KeyFrameNum is 4, layer 2
    // starts at entry 8. Layers at or above mBlendNum get null.
    if (KeyFrameNum != 0 && !mpKeyFrameWork) {
        KxAllocator* a = modelAllocator();
        const size_t bytes = sizeof(MotionKeyFrameState) * KeyFrameNum * mBlendNum;
        void* p = a && bytes ? a->alloc(bytes, 16) : nullptr;
        // Leaves before anything about the model has changed, so the old model stays fully set up
        // when memory runs out.
        if (bytes && !p) return;
        if (p) std::memset(p, 0, bytes);
        mpKeyFrameWork = static_cast<MotionKeyFrameState*>(p);
        for (uint32_t i = 0; i < kLayers; ++i)
            mMotion[i].mpKeyFrameState = (mpKeyFrameWork && i < mBlendNum) ? mpKeyFrameWork + i * KeyFrameNum : nullptr;
    }
    mModelStatus = 0;
    // When the old and new models have the same number of joints and byte for byte the same joint
    // records, the joints live on with their pose, constraints and buffers. The test reads the old
    // model's records, so it must come before the base class swaps mpModel.
    const bool keep = model && mJoint && model->mJointNum == mJointNum && mpModel && mpModel->mpJoints &&
                      model->mpJoints &&
                      std::memcmp(model->mpJoints, mpModel->mpJoints, sizeof(ModelJointRecord) * mJointNum) == 0;
    if (!keep) releaseJoints();
    uBaseModel::setModel(model);
    if (!mpModel) {
        mpJointNoTable = kNoJointTable;
        return;
    }
    // The table belongs to the model resource, so it is pointed at the new model's even when the
    // joints are kept.
    mpJointNoTable = mpModel->mJointNoTable;
    // Joint indices are stored in bytes, with 0xFF for none, so the count is held to eight bits.
    const uint32_t n = mpModel->mJointNum & 0xFF;
    if (!mJoint && n) {
        mJoint = JointSkeleton::createArray(n);
        KxAllocator* a = modelAllocator();
        mpJointOrder = a ? static_cast<uint8_t*>(a->alloc(n, 16)) : nullptr;
        // With either array missing both are given back and the model is dropped, so the unit ends
        // up without a model instead of with half of its joints.
        if (!mJoint || !mpJointOrder) {
            JointSkeleton::destroyArray(mJoint);
            mJoint = nullptr;
            if (mpJointOrder && a) a->free(mpJointOrder);
            mpJointOrder = nullptr;
            uBaseModel::setModel(nullptr);
            mpJointNoTable = kNoJointTable;
            return;
        }
        for (uint32_t i = 0; i < n; ++i) mJoint[i].mpOwner = this;
        mJointNum = n;
        allocJointWork(mBlendNum);
        // The new layer buffers hold no cursors yet. The flag makes the next updateMotion bind
        // each layer's motion to the new joints.
        for (uint32_t i = 0; i < mBlendNum && i < kLayers; ++i) mMotion[i].mState |= Motion::STATE_RELOAD;
        sScene* s = IScene();
        mSkinRange = s ? s->allocJointBlocks(n) : sScene::kNoJointBlock;
    } else if (keep) {
        // Kept joints skip the setup below, which would reset their pose and remove their
        // constraints.
        return;
    }
    // The joints start over without constraints: those on them leave first.
    uConstraint::detachAll(mJoint, mJointNum);
    for (uint32_t k = 0; k < mJointNum; ++k) {
        Joint& j = mJoint[k];
        const ModelJointRecord& r = mpModel->mpJoints[k];
        j.mType = 0;
        j.mAttr = 0;
        j.mParent = r.mParent;
        j.mNo = r.mNo;
        j.mSymmetry = r.mSymmetry;
        j.mOffset = {r.mOffset[0], r.mOffset[1], r.mOffset[2], 0.0f};
        j.mLength = r.mLength;
        // Until the first world pass the joints stand at their rest matrices, or at the identity
        // when the model has none.
        j.WorldMat = mpModel->mpRestMatrices ? mpModel->mpRestMatrices[k] : kIdentityMatrix;
        j.mpConstraint = nullptr;
        j.mTrans = j.mOffset;
        j.mQuat = qmath::fromRotation(j.WorldMat);
        j.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        j.mOnConstraintPath = false;
        j.mDepth = 0;
        j.mpOwner = this;
    }
    JointSkeleton sk = skeleton();
    // The hierarchy is worked out after the loop, once each joint has its parent index.
    sk.countChildren();
    sk.initJointOrder();
}

void uModel::move() {
    updateMotion();
    updateLocalMatrix();
    updateWorldMatrix();
}

void uModel::updateLocalMatrix() {
    uCoord::updateLocalMatrix();
    if (mSpecialJointEnable) updateSpecialJoints();
    crossFadeJoints();
    // Comes last, so an override replaces whatever rotation the motion, the special joints and the
    // cross-fade left in the joint.
    applyJointOverrides();
}

bool uModel::setJointRotationOverride(uint32_t no, const quaternion& q, bool on) {
    JointRotationOverride* free = nullptr;
    // One walk looks for an entry with this number and remembers the first free one on the way. An
    // existing entry is reused, so setting a joint twice takes one slot.
    for (JointRotationOverride& o : mJointOverride) {
        if (o.mNo == no) {
            if (on) o.mQuat = q;
            else o.mNo = 0xFFFFFFFFu;
            return true;
        }
        if (!free && o.mNo == 0xFFFFFFFFu) free = &o;
    }
    // Switching off an override that is not there counts as success. Switching one on fails when
    // the table is full or the number is above 255.
    if (!on) return true;
    if (!free || no > 0xFF) return false;
    free->mNo = no;
    free->mQuat = q;
    return true;
}

const quaternion* uModel::getJointRotationOverride(uint32_t no) const {
    for (const JointRotationOverride& o : mJointOverride)
        if (o.mNo == no) return &o.mQuat;
    return nullptr;
}

void uModel::applyJointOverrides() {
    for (const JointRotationOverride& o : mJointOverride)
        if (o.mNo != 0xFFFFFFFFu)
            if (Joint* j = getJointByNo(o.mNo)) j->mQuat = o.mQuat;
}

void uModel::updateWorldMatrix() { updateJoints(0); }

// The modes combine two choices: whether hooks run, and whether only marked joints are computed.
// Mode 1 is hooks with marked joints, 2 is no hooks with all joints, 3 is no hooks with marked
// joints; any other value runs hooks on all joints.
void uModel::updateJoints(int mode) {
    switch (mode) {
    case 1: runJointPass(true, true); break;
    case 2: runJointPass(false, false); break;
    case 3: runJointPass(false, true); break;
    default: runJointPass(true, false); break;
    }
    // Bit 0 tells that joint matrices have been computed for the current model; setModel clears
    // it.
    if (mpModel) mModelStatus |= 1;
}

void uModel::runJointPass(bool runHooks, bool markedOnly) {
    // A changed joint graph is rebuilt before the joints run on it, and clearing the flag keeps
    // this to once per change.
    if (mJointGraphDirty) {
        buildJointGraph();
        mJointGraphDirty = false;
    }
    // The unit's own world matrix must be current first, as it is handed to the joint run below.
    uBaseModel::updateWorldMatrix();
    uint32_t bits = 0;
    for (uint32_t i = 0; i < mBlendNum && i < kLayers; ++i) bits |= mMotion[i].mAttr;
    // The flag is only ever raised here. Once a pass has reported scale, the bounds keep using
    // scaled radii.
    if (skeleton().runJoints(mWorldMatrix, bits, runHooks, markedOnly)) mScaledJoints = true;
    // A pass over marked joints leaves the bounds as the last full pass set them.
    if (!markedOnly) updateBounds();
}

void uModel::updateLocalFromWorld() { skeleton().updateLocalFromWorld(mWorldMatrix); }

void uModelJoint::calcLocalFromWorld(uModel* model) {
    const uModelJoint* parent = getParentJoint();
    // A joint without a parent is measured against the model's world matrix, or against the
    // identity when no model is given.
    calcLocalFromWorld(parent ? parent->WorldMat : (model ? model->mWorldMatrix : kIdentityMatrix));
}

bool uModel::hasJointNo(uModel* model, uint32_t no) {
    if (no > 255) return false;
    if (!model) return true;
    // A number without a joint maps to 0xFF. The joint count is at most 255, so the comparison
    // fails for it with no separate test.
    return model->mpJointNoTable[no] < model->mJointNum;
}

void uModelJoint::setConstraint(uModelConstraint* constraint) {
    mpConstraint = constraint;
    if (!mpOwner) return;
    const uint32_t be = mpOwner->getBeFlag();
    // The constraint is stored in any case, but the path is marked only for a living owner and for
    // a joint that lies inside the owner's array.
    if (be != cUnit::BE_NEW && be != cUnit::BE_ACTIVE) return;
    if (this < mpOwner->mJoint || this >= mpOwner->mJoint + mpOwner->mJointNum) return;
    mpOwner->skeleton().markPath(this);
}

const matrix44& uModel::getJointMatrix(int32_t no) {
    if (no >= 0) {
        // Only the low byte of the number is looked up, so 259 reads entry 3. Negative numbers and
        // numbers without a joint fall through to the unit's own world matrix.
        const uint8_t i = mpJointNoTable[uint32_t(no) & 0xFF];
        if (i != 0xFF && i < mJointNum) return mJoint[i].WorldMat;
    }
    return mWorldMatrix;
}

void uModel::updateBounds() {
    if (!mpModel) return;
    // With no joints or joint records there are no radii to work from, so the base class computes
    // the bounds.
    if (mJointNum == 0 || !mpModel->mpJoints) {
        computeBounds();
        return;
    }
    // Two passes: the first grows a box around the joints' spheres, the second finds the radius
    // about the box centre that holds them. Joints at x 0 and 4 with radius 1 give a box from -1
    // to 5, a centre at 2 and a radius of 2 + 1 = 3.
    float mn[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, mx[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    auto extend = [&](const matrix44& m, float r) {
        for (int c = 0; c < 3; ++c) {
            mn[c] = std::fmin(mn[c], m.m[3][c] - r);
            mx[c] = std::fmax(mx[c], m.m[3][c] + r);
        }
    };
    auto scaleOf = [](const matrix44& m) {
        // The longest axis is used, so the scaled radius still covers a joint stretched in one
        // direction only.
        return std::fmax(qmath::rowLength4(m.m[0]), std::fmax(qmath::rowLength4(m.m[1]), qmath::rowLength4(m.m[2])));
    };
    for (uint32_t i = 0; i < mJointNum; ++i) {
        const float r = mpModel->mpJoints[i].mRadius;
        if (mScaledJoints) {
            extend(mJoint[i].WorldMat, r * scaleOf(mJoint[i].WorldMat));
        } else {
            extend(mJoint[i].WorldMat, r);
            // The child's radius is applied at the parent's position too, so the box covers both
            // ends of the stretch between them.
            if (const Joint* p = mJoint[i].getParentJoint()) extend(p->WorldMat, r);
        }
    }
    const vector3 c = {(mn[0] + mx[0]) * 0.5f, (mn[1] + mx[1]) * 0.5f, (mn[2] + mx[2]) * 0.5f, 0.0f};
    float R = 0.0f;
    for (uint32_t i = 0; i < mJointNum; ++i) {
        const matrix44& w = mJoint[i].WorldMat;
        const float r = mpModel->mpJoints[i].mRadius * (mScaledJoints ? scaleOf(w) : 1.0f);
        const vector3 p = {w.m[3][0], w.m[3][1], w.m[3][2], 0.0f};
        R = std::fmax(R, qmath::length(qmath::sub(p, c)) + r);
    }
    mWorldSphere = {c.x, c.y, c.z, R};
    // The box keeps the identity rotation, so it lies along the world axes; only its centre and
    // half sizes change.
    mWorldOBB.coord = kIdentityMatrix;
    mWorldOBB.coord.m[3][0] = c.x, mWorldOBB.coord.m[3][1] = c.y, mWorldOBB.coord.m[3][2] = c.z;
    mWorldOBB.extent = {(mx[0] - mn[0]) * 0.5f, (mx[1] - mn[1]) * 0.5f, (mx[2] - mn[2]) * 0.5f, 0.0f};
    // The reference position is joint 0's, where the base takes its sphere's centre.
    const matrix44& root = mJoint[0].WorldMat;
    mLightReceiver.x = root.m[3][0], mLightReceiver.y = root.m[3][1], mLightReceiver.z = root.m[3][2];
}

// ---- drawing ----

void uModel::selectSkinningVariant(cDraw* draw, uint32_t jointNum, uint32_t border) {
    if (!draw) return;
    // The border is tested before the limit of 32, so a lower border wins. With a border of 64, 20
    // joints take the 32 variant, 40 the border variant and 70 the slots' own default. With no
    // renderer the border is 0 and any jointed model takes that default.
    if (jointNum > border) {
        draw->selectDefault(SKIN_SLOT_A, SKIN_SLOT_A);
        draw->selectDefault(SKIN_SLOT_B, SKIN_SLOT_B);
    } else if (jointNum <= 32) {
        draw->selectDefault(SKIN_SLOT_A, SKIN_32);
        draw->selectDefault(SKIN_SLOT_B, SKIN_32_B);
    } else {
        draw->selectDefault(SKIN_SLOT_A, SKIN_BORDER);
        draw->selectDefault(SKIN_SLOT_B, SKIN_SLOT_B);
    }
}

void uModel::setupObjectDraw(cDraw* draw) {
    uBaseModel::setupObjectDraw(draw);
    // Draws into two contexts at once (a shadow's casters beside the main
    // pass) write it on two job threads.
    std::atomic_ref<int32_t> bound(mLastSkinBind);
    // Set to 0 before the early returns and to 1 only after the palette is bound, so a draw that
    // stops halfway reads as not bound. Relaxed order is enough for a lone flag that publishes no
    // other data.
    bound.store(0, std::memory_order_relaxed);
    if (mJointNum == 0 || !draw) return;
    const sRender* render = IRender();
    selectSkinningVariant(draw, mJointNum, render ? render->mSkinningBorder : 0);
    sScene* scene = IScene();
    if (!scene) return;
    // A null block skips only the writing of the matrices; the palette is still set up from the
    // range.
    if (float* out = scene->acquireJointBlock(mSkinRange))
        if (mpModel && mpModel->mpInvBindMatrices) skeleton().writeSkinMatrices(out, mpModel->mpInvBindMatrices);
    scene->setupJointPalette(draw, mSkinRange);
    bound.store(1, std::memory_order_relaxed);
}

void uModel::drawPrimitives(cDraw* draw, rModel* model, nDraw::Material** materials, const vector4& c,
                            int32_t visibility, int32_t shadowResult) {
    if (mJointNum == 0) {
        uBaseModel::drawPrimitives(draw, model, materials, c, visibility, shadowResult);
        return;
    }
    drawJointPrimitiveLoop(draw, model, materials, c, nullptr);
}

void uModel::drawPrimitivesWith(cDraw* draw, const vector4& c, int32_t visibility, modeldraw::PrimitiveHook* hook) {
    if (mJointNum == 0) drawPrimitiveLoop(draw, mpModel, mpMaterials, c, visibility, hook);
    else drawJointPrimitiveLoop(draw, mpModel, mpMaterials, c, hook);
}

void uModel::drawJointPrimitiveLoop(cDraw* draw, rModel* model, nDraw::Material** materials, const vector4& c,
                                    modeldraw::PrimitiveHook* hook) {
    if (!draw || !model || !model->getPrimitiveCount()) return;
    const float* view = draw->getViewMatrix();
    const float depthC = modeldraw::viewDepth(view, c.x, c.y, c.z);
    // In the velocity pass a model whose centre is deeper than mMotionBlurDist is left out
    // altogether.
    if ((draw->mGroupMask & PASS_VELOCITY) && depthC > mMotionBlurDist) return;
    draw->setIndices(model->getIndexBuffer());
    const float bias = float(mPriorityBias);
    const uint32_t lod = selectLOD(draw, c);
    // This key falls with distance: a clamped depth of 100 gives 32767 - 100 = 32667 in the upper
    // 15 bits. The low 12 bits are left free for a primitive's sort bias.
    const uint32_t k15 = (0x7FFF - uint32_t(modeldraw::clampKey(mWorldSphere.w + depthC + bias, 0x7FFF))) << 12;
    // This key rises with distance instead. Its limit of 27 bits leaves room for the shift by 5
    // when the pass is added below.
    const uint32_t u = uint32_t(modeldraw::clampKey(mWorldSphere.w + depthC, 0x7FFFFFF));
    const uint32_t savedSort = draw->mSortPass;
    modeldraw::MaterialPasses passes;
    bool batch = false;
    // No material number yet, so the first shown primitive counts as a change of material.
    uint32_t currentMaterial = ~0u;
    if (hook) hook->begin(draw);
    for (uint32_t i = 0; i < model->getPrimitiveCount(); ++i) {
        const ModelPrimitive& p = model->mpPrimitives[i];
        if (hook) hook->select(i);
        // Hidden primitives are dropped before the material switch, so they cause no state
        // changes.
        if (!modeldraw::isShown(*this, draw, p, lod)) continue;
        const uint32_t lastMaterial = currentMaterial;
        modeldraw::switchMaterial(draw, passes, batch, currentMaterial, p.getMaterialNo(), materials,
                                  mMaterialInstanceNum);
        if (hook) hook->material(draw, currentMaterial != lastMaterial, currentMaterial);
        setDrawStates(draw, p);
        draw->setStream(0, model->getVertexBuffer(), p.getVertexOffset(), p.getStride());
        // The pass the material's batch selected, not the one the context came in with.
        const uint32_t kind = draw->getPass();
        // Depth-sorted by the material's own pass kind, not the context's.
        const uint32_t materialKind = passes.mpMaterial ? passes.mpMaterial->getDrawKind() : 0;
        uint32_t key = u;
        // Kinds 14 and 16 take the inverted key, the others keep the rising one. A primitive with
        // its own sort centre is keyed by that point's depth, moved by its joint; the rest share
        // the model's key and differ by their sort bias.
        if (materialKind == 14 || materialKind == 16) {
            const ModelPrimitiveBounds* b = model->getBounds(p);
            if (p.hasOwnSortCenter() && b) {
                // The point record's first word names the joint; past the joints, the unit itself.
                uint32_t joint;
                std::memcpy(&joint, b->mReserved, sizeof joint);
                const matrix44& w = joint < mJointNum ? mJoint[joint].WorldMat : mWorldMatrix;
                const vector3 pc = transformPoint({b->mSphere.x, b->mSphere.y, b->mSphere.z, 0.0f}, w);
                const float depth = modeldraw::viewDepth(view, pc.x, pc.y, pc.z);
                const uint32_t tp = uint32_t(modeldraw::clampKey(depth + bias, 0x7FFF));
                key = ((0x7FFF - tp) << 12) + p.getSortBias();
            } else {
                key = k15 + p.getSortBias();
            }
        }
        // The pass goes into the low five bits under the depth key.
        draw->mSortPass = key << 5 | kind;
        if (hook) hook->beforeDraw(draw, p);
        modeldraw::addDraw(draw, p, kind);
    }
    // A multi-pass batch may still be open from the last material, and it has to end before the
    // hook and the caller go on.
    if (batch) draw->endMultiPass();
    if (hook) hook->end(draw);
    // The sort value belongs to the context, so later draws get back the one they had set.
    draw->mSortPass = savedSort;
}

// ---- motion lists and layers ----

bool uModel::setMotionList(rMotionList* list, uint32_t slot) {
    if (slot >= kListSlots) return false;   // sixteen slots; nothing changes
    // The new list gains its reference before the old one is released, so setting the same list
    // again cannot drop its last reference.
    if (list) list->addRef();
    if (mpMotionList[slot]) mpMotionList[slot]->release();
    mpMotionList[slot] = list;
    for (uint32_t i = 0; i < mBlendNum && i < kLayers; ++i)
        if (((mMotion[i].mMotionNo >> 8) & 0xF) == slot) mMotion[i].mState = Motion::STATE_RELOAD;
    return true;
}

void uModel::setBlendNum(uint32_t n) {
    if (n > kLayers) n = kLayers;   // eight layers exist
    if (n == mBlendNum) return;
    KxAllocator* a = modelAllocator();
    // Runs while mBlendNum still has the old value, and covers all eight layers, so none keeps a
    // buffer from the larger count.
    freeJointWork();
    // The key-frame block is sized by the layer count: it goes with it.
    if (mpKeyFrameWork && a) a->free(mpKeyFrameWork);
    mpKeyFrameWork = nullptr;
    for (Motion& m : mMotion) m.mpKeyFrameState = nullptr;
    mBlendNum = n;
    if (!mpModel || mJointNum == 0) {
        // Without a model there are no buffers to make now; setModel creates them later from the
        // new count.
        if (!mpModel) return;
    } else {
        allocJointWork(n);
    }
    if (KeyFrameNum != 0 && n != 0 && a) {
        const size_t bytes = sizeof(MotionKeyFrameState) * KeyFrameNum * n;
        mpKeyFrameWork = static_cast<MotionKeyFrameState*>(a->alloc(bytes, 16));
        if (mpKeyFrameWork) std::memset(static_cast<void*>(mpKeyFrameWork), 0, bytes);
    }
    for (uint32_t i = 0; i < kLayers; ++i)
        mMotion[i].mpKeyFrameState = (mpKeyFrameWork && i < n) ? mpKeyFrameWork + i * KeyFrameNum : nullptr;
}

bool uModel::setMotion(uint32_t layer, uint32_t motionNo, float interFrames, float startFrame, float speed,
                       uint32_t attr) {
    if (layer >= mBlendNum || layer >= kLayers) return false;   // only active layers have buffers
    Motion& m = mMotion[layer];
    // A relative start is moved on by the layer's mOverFrame: start frame 2 with mOverFrame 0.5
    // begins at 2.5.
    const float effective = (attr & Motion::ATTR_RELATIVE_START) ? startFrame + m.mOverFrame : startFrame;
    m.mState = Motion::STATE_RELOAD;
    m.mPrevState = Motion::STATE_RELOAD;
    m.mInterFrame = interFrames;
    // The first motion on an empty layer 0 starts with no interpolation, as no earlier motion is
    // there to blend from. In other cases the rate starts at 1.
    if (layer == 0 && m.mMotionNo == 0xFFFF) {
        m.mInterCount = 0.0f;
        m.mInterRate = 0.0f;
    } else {
        m.mInterCount = interFrames;
        m.mInterRate = 1.0f;
    }
    m.mMotionNo = uint16_t(motionNo);
    m.mSpeed = speed;
    m.mAttr = attr;
    m.mBlend = 1.0f;
    m.mLoopFrame = 0.0f;
    motionsrc::MotionInfo info;
    // 0xFFFF in the low 16 bits means no motion and is not looked up. Otherwise bits 8 to 11 pick
    // the list and the low byte the motion in it.
    const bool found = (motionNo & 0xFFFF) != 0xFFFF &&
                       motionsrc::findMotion(mpMotionList[(motionNo >> 8) & 0xF], motionNo & 0xFF, info);
    if (mpModel && found) {
        // No frames: the last frame is 0 and the motion ends at once.
        m.mFrameMax = info.mFrameCount ? float(info.mFrameCount - 1) : 0.0f;
        const float s = std::fmin(std::fmax(startFrame, 0.0f), m.mFrameMax);
        const float e = std::fmin(effective, m.mFrameMax);
        // A negative loop frame in the data adds the no-loop flag to the caller's attributes; a
        // loop frame of 0 or more does not remove it.
        if (info.mLoopFrame < 0) m.mAttr |= Motion::ATTR_NO_LOOP;
        m.mNextFrame = e;
        m.mFrame = e;
        m.mStartFrame = startFrame;
        for (int c = 0; c < 4; ++c) m.mpSequence[c] = info.mSequence[c];
        // The sequence bits are asked for the span from the clamped start to the effective frame,
        // so frames jumped by a relative start are part of the query.
        for (uint32_t c = 0; c < 4; ++c) m.mSequence[c] = m.sequenceBits(c, motionFrameToInt(s), motionFrameToInt(e));
        if (m.mpKeyFrameState)
            for (uint32_t i = 0; i < KeyFrameNum; ++i) {
                // The last value is saved before it is cleared, so the previous motion's final
                // state can still be read.
                m.mpKeyFrameState[i].mPrevValue = m.mpKeyFrameState[i].mValue;
                m.mpKeyFrameState[i].mValue = 0;
                m.mpKeyFrameState[i].mCursor = 0;
            }
        // The track count is held to the smallest of the motion's, the model's and the layer's
        // array size. A motion with 6 tracks on a model with KeyFrameNum 4 uses 4.
        m.KeyFrameNum = std::min(std::min(info.mKeyFrameTrackNum, KeyFrameNum), Motion::kMaxKeyFrame);
        for (uint32_t i = 0; i < Motion::kMaxKeyFrame; ++i)
            m.mpKeyFrameTrack[i] = i < m.KeyFrameNum ? info.mKeyFrameTrack[i] : MotionKeyFrameTrackView{};
        // Evaluated at once, so the key-frame values fit the start frame before the layer first
        // advances.
        m.evaluateKeyFrames(float(motionFrameToInt(e)));
        return true;
    }
    // With no model or no such motion the layer is emptied and marked 0xFFFF. The reload flag set
    // above stays, so the next update still copies the pose but binds nothing.
    m.mNextFrame = m.mStartFrame = m.mFrame = m.mFrameMax = 0.0f;
    m.mAttr &= ~uint32_t(Motion::ATTR_HAS_SCALE);
    for (uint32_t& s : m.mSequence) s = 0;
    m.mMotionNo = 0xFFFF;
    m.KeyFrameNum = 0;
    for (MotionKeyFrameTrackView& t : m.mpKeyFrameTrack) t = {};
    if (m.mpKeyFrameState)
        for (uint32_t i = 0; i < KeyFrameNum; ++i) m.mpKeyFrameState[i].mCursor = 0;
    return false;
}

void uModel::reloadMotionLayers() {
    for (uint32_t l = 0; l < mBlendNum && l < kLayers; ++l) {
        Motion& m = mMotion[l];
        if (!(m.mState & Motion::STATE_RELOAD)) continue;
        m.mState &= ~uint16_t(Motion::STATE_RELOAD);
        if (m.mpJointWork) {
            for (uint32_t j = 0; j < mJointNum; ++j) {
                // The joints' pose of this moment goes into the layer's own buffer, before the new
                // motion's tracks can change the joints.
                m.mpJointWork[j].mQuat = mJoint[j].mQuat;
                m.mpJointWork[j].mTrans = {mJoint[j].mTrans.x, mJoint[j].mTrans.y, mJoint[j].mTrans.z, 0.0f};
                m.mpJointWork[j].mScale = {mJoint[j].mScale.x, mJoint[j].mScale.y, mJoint[j].mScale.z, 0.0f};
            }
            // Only the layer's copy of joint 0 is raised by mWaistAdjust; the joint itself is left
            // alone.
            if (mJointNum) m.mpJointWork[0].mTrans.y += mWaistAdjust;
        }
        if (m.mMotionNo == 0xFFFF) continue;
        m.mRootTrans = {0.0f, 0.0f, 0.0f, 0.0f};
        m.mRootQuat = qmath::kIdentityQuat;
        m.mRootTransCursor = {};
        m.mRootQuatCursor = {};
        m.mPrevQuat = m.mBaseQuat = qmath::kIdentityQuat;
        m.mPrevTrans = m.mBaseTrans = {0.0f, 0.0f, 0.0f, 0.0f};
        // The old views are cleared before binding because bindMotion returns early when the
        // motion is not found. The layer then holds no pointers into a list that may be gone.
        for (MotionSequenceView& s : m.mpSequence) s = {};
        m.KeyFrameNum = 0;
        for (MotionKeyFrameTrackView& t : m.mpKeyFrameTrack) t = {};
        if (m.mpJointWork)
            for (uint32_t j = 0; j < mJointNum; ++j) {
                // bindMotion sets cursors only for joints the new motion has tracks for, so the
                // others must be emptied here or they would go on with the old motion.
                m.mpJointWork[j].mRotCursor = {};
                m.mpJointWork[j].mTransCursor = {};
                m.mpJointWork[j].mScaleCursor = {};
            }
        bindMotion(l, m.mMotionNo);
    }
}

void uModel::bindMotion(uint32_t layer, uint32_t motionNo) {
    Motion& m = mMotion[layer];
    motionsrc::MotionInfo info;
    if (!motionsrc::findMotion(mpMotionList[(motionNo >> 8) & 0xF], motionNo & 0xFF, info)) return;
    // Frames count from 0, so a motion of 30 frames ends at frame 29.
    m.mFrameMax = info.mFrameCount ? float(info.mFrameCount - 1) : 0.0f;
    for (int c = 0; c < 4; ++c) m.mpSequence[c] = info.mSequence[c];
    m.KeyFrameNum = std::min(std::min(info.mKeyFrameTrackNum, KeyFrameNum), Motion::kMaxKeyFrame);
    for (uint32_t i = 0; i < Motion::kMaxKeyFrame; ++i)
        m.mpKeyFrameTrack[i] = i < m.KeyFrameNum ? info.mKeyFrameTrack[i] : MotionKeyFrameTrackView{};
    if (info.mLoopFrame < 0) {
        m.mAttr |= Motion::ATTR_NO_LOOP;
        m.mLoopFrame = 0.0f;
    } else {
        m.mLoopFrame = float(info.mLoopFrame);
    }
    for (uint32_t t = 0; t < info.mTrackNum; ++t) {
        motionsrc::TrackInfo tr;
        MotionKeyCursor cursor;
        if (!motionsrc::bindTrack(info, t, tr, cursor)) continue;
        const uint8_t idx = mpJointNoTable[tr.mJointNo & 0xFF];
        const bool exists = idx != 0xFF && idx < mJointNum;
        // Stays null when the model lacks the joint or the layer has no buffer. The root tracks
        // below need neither, so they are bound even then.
        MotionJointWork* w = exists && m.mpJointWork ? &m.mpJointWork[idx] : nullptr;
        switch (tr.mKind) {
        case motionsrc::TRACK_ROT: if (w) w->mRotCursor = cursor; break;
        case motionsrc::TRACK_TRANS: if (w) w->mTransCursor = cursor; break;
        case motionsrc::TRACK_SCALE:
            if (w) {
                w->mScaleCursor = cursor;
                // Raised only when a scale cursor was really bound to a joint. updateWorldMatrix
                // later passes the layers' attributes on to the joint run.
                m.mAttr |= Motion::ATTR_HAS_SCALE;
            }
            break;
        case motionsrc::TRACK_ROOT_ROT: m.mRootQuatCursor = cursor; break;
        case motionsrc::TRACK_ROOT_TRANS: m.mRootTransCursor = cursor; break;
        default: break;
        }
        if (!exists) continue;
        Joint& J = mJoint[idx];
        // A track of type 2 leaves the joint's type alone, which lets a chain follower keep the
        // type its first joint gave it. When the type does change, the translation goes back to
        // the model's offset.
        if (tr.mJointType != 2 && tr.mJointType != J.mType) {
            J.mType = uint8_t(tr.mJointType);
            J.mTrans = J.mOffset;
        }
        const ChainRule rule = chainRule(J.mType);
        if (rule.count == 0 || !w) continue;
        // The weight of the first joint's translation cursor is copied to its rotation and to the
        // followers, so the whole chain blends with one weight.
        const float weight = w->mTransCursor.mWeight;
        w->mRotCursor.mWeight = weight;
        w->mTransCursor.mWeight = weight;
        for (uint32_t k = 0; k < rule.count; ++k) {
            // Followers are found by joint number, not by array index: a chain starting at number
            // 10 takes 11, 12 and 13. Numbers this model lacks are skipped.
            const uint8_t f = mpJointNoTable[(tr.mJointNo + 1 + k) & 0xFF];
            if (f == 0xFF || f >= mJointNum) continue;
            mJoint[f].mType = rule.types[k];
            m.mpJointWork[f].mRotCursor.mWeight = weight;
            m.mpJointWork[f].mTransCursor.mWeight = weight;
        }
    }
    // Comes after the loop, when the root rotation and translation cursors have been bound.
    initRootState(m);
}

void uModel::advanceMotionLayers() {
    for (uint32_t l = 0; l < mBlendNum && l < kLayers; ++l) mMotion[l].advance(mDeltaTime, KeyFrameNum);
}

void uModel::updateMotion() {
    if (!mpModel) return;
    // Reloading comes first, so a motion set since the last frame has its cursors before it is
    // sampled. Advancing comes last, so the start frame itself is shown once.
    reloadMotionLayers();
    updateRootMotion();
    // Layer 0's flag alone decides whether joint poses are sampled. The layers advance either way,
    // so their frames keep running.
    if (!(mMotion[0].mAttr & Motion::ATTR_NO_SAMPLE)) sampleJointPoses();
    advanceMotionLayers();
}

// ---- properties ----

void uModel::createPropertyList(KxPropertyList* list) {
    uBaseModel::createPropertyList(list);
    list->addMarker(PT_GROUP, "ModelStatus", 0x06);
    list->addField(this, PT_U32, "mModelStatus", &mModelStatus, 0x03);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    // The extra fields go right behind a group the base class may have added, and are left out
    // when it is not found. They are inserted as copies, so the local list can end with this
    // block.
    if (KxPropertyNode* debug = list->findByTypeAndName(PT_GROUP, "Debug")) {
        KxPropertyList extra;
        extra.addField(this, PT_F32, "mMotionBlurDist", &mMotionBlurDist, 0x00);
        extra.addField(this, PT_F32, "mMotionBlurLimite", &mMotionBlurLimite, 0x00);
        extra.addField(this, PT_BOOL, "mUpdateNormal", &mUpdateNormal, 0x00);
        list->insertListCopyAfter(extra, debug);
    }
    if (KxPropertyNode* parts = list->findByTypeAndName(PT_GROUP, "Parts")) {
        KxPropertyList extra;
        extra.addMarker(PT_GROUP, "MotionData", 0x06);
        KxPropertyNode lists;
        lists.initCustomAccessor(this, "mpMotionList", "resource", kxPropFn(&propGetList), kxPropFn(&propSetList),
                                 PF_ARRAY | 0x80, &propCountLists, &propResizeNothing);
        extra.addProperty(lists);
        list->insertListCopyAfter(extra, parts);
    }
    list->addMarker(PT_GROUP, "Motion", 0x06);
    // The layers and the joints are given without a setter: their objects can be edited in place,
    // but the arrays themselves cannot be replaced or resized.
    list->addAccessor(this, PT_CLASS, "mMotion", &propGetMotion, nullptr, PF_ARRAY | 0x80, &propCountMotions,
                      &propResizeNothing);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "Motion KeyFrame", 0x06);
    list->addAccessor(this, PT_U32, "KeyFrameNum", &propGetKeyFrameNum, nullptr, 0x83);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "Motion Speed", 0x06);
    list->addField(this, PT_VECTOR3, "mNullTransScale", &mNullTransScale, 0x00);
    list->addField(this, PT_VECTOR3, "mDeltaPos", &mDeltaPos, 0x00);
    list->addField(this, PT_QUATERNION, "mDeltaQuat", &mDeltaQuat, 0x00);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "Motion Desc", 0x02);
    list->addAccessor(this, PT_U32, "mBlendNum", &propGetBlendNum, &propSetBlendNum, 0x80);
    list->addField(this, PT_F32, "mWaistOffset", &mWaistOffset, 0x00);
    list->addField(this, PT_EASECURVE, "mWaistAdjustCurve", &mWaistAdjustCurve, 0x00);
    list->addField(this, PT_F32, "mWaistAdjustFactor", &mWaistAdjustFactor, 0x00);
    list->addField(this, PT_F32, "mWaistAdjustSpeed", &mWaistAdjustSpeed, 0x00);
    list->addField(this, PT_F32, "mWaistAdjust", &mWaistAdjust, 0x01);
    list->addField(this, PT_F32, "mHeelHeight", &mHeelHeight, 0x00);
    list->addField(this, PT_BOOL, "mAnkleAdjust", &mAnkleAdjust, 0x00);
    list->addField(this, PT_BOOL, "mFootAdjust", &mFootAdjust, 0x00);
    list->addField(this, PT_F32, "mRotInverseWeight", &mRotInverseWeight, 0x00);
    list->addField(this, PT_VECTOR4, "mBasePlane", &mBasePlane, 0x01);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "Debug Selected Joint", 0x06);
    list->addEvent(this, "Update Joint Dependency", &propRequestGraph);
    list->addField(this, PT_BOOL, "mShowJointNo", &mShowJointNo, 0x00);
    list->addMarker(PT_GROUP, "Joint", 0x06);
    // The count is asked for through a function, because the number of joints changes with the
    // model.
    list->addAccessor(this, PT_CLASS, "mJoint", &propGetJoint, nullptr, 0xA2, &propCountJoints, &propResizeNothing);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
}
