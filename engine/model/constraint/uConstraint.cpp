/*
 * Chains the constraints of one joint in a doubly linked list, sorted by ascending mPri, and runs
 * them in that order. The joint stores a single hook, that of the chain's head; the hook forwards
 * apply() to its owner and follows mpNextCns through the rest. Attaching appends at the tail and
 * then sorts, and sorting or detaching the head hands the joint another hook, so the links and the
 * joint's pointer must change together. As a unit, a constraint also moves mBlendWeight toward
 * mBlend and lets go of a model that is no longer alive. The functions at the end build, look up
 * and blend joint matrices.
 */
#include "engine/model/constraint/uConstraint.h"

#include "engine/app/cResource.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/constraint/rConstraint.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "engine/model/uModelMath.h"

KX_IMPLEMENT_ABSTRACT_FLAGS(uConstraint, cUnit, "uConstraint", 0)
KX_IMPLEMENT_CLASS_FLAGS(uConstraint::cConstraint, uModelConstraint, "uConstraint::cConstraint", 0)

// ---- the hook ----

void uConstraint::cConstraint::createPropertyList(KxPropertyList* list) {
    list->addClassRef<uConstraint>(this, "mpParent", &mpParent, PF_READONLY | PF_NOSAVE);
}

// Starts at this hook's owner, not at the chain's head, so the full chain runs when the head's
// hook is the one called.
void uConstraint::cConstraint::apply(uModelJoint* joint, uModel* model) {
    // Bounded by the chain's size: links cannot hold the joint pass.
    uint32_t steps = 0;
    for (uConstraint* c = mpParent; c && steps < kMaxChain; c = c->mpNextCns, ++steps) c->apply(joint, model);
}

uint32_t uConstraint::cConstraint::getDependJointNum() { return mpParent ? mpParent->getDependJointNum() : 0; }

uModelJoint* uConstraint::cConstraint::getDependJoint(uint32_t i) {
    return mpParent ? mpParent->getDependJoint(i) : nullptr;
}

KxObject* uConstraint::cConstraint::getOwner() { return mpParent; }

uModelConstraint* uConstraint::cConstraint::getNext() {
    // The hook is a member of the neighbour, so the link is tested before mHook's address is taken
    // through it.
    return mpParent && mpParent->mpNextCns ? &mpParent->mpNextCns->mHook : nullptr;
}

uModelConstraint* uConstraint::cConstraint::getPrev() {
    return mpParent && mpParent->mpPrevCns ? &mpParent->mpPrevCns->mHook : nullptr;
}

// ---- the unit ----

namespace {

uConstraint* asCns(void* o) { return static_cast<uConstraint*>(o); }
uint32_t cnsGetPri(void* o, uint32_t) { return asCns(o)->mPri; }
void cnsSetPri(void* o, uint32_t v, uint32_t) { asCns(o)->setPriority(v); }
KxObject* cnsGetModel(void* o, uint32_t) { return asCns(o)->getModel(); }
void cnsSetModel(void* o, KxObject* v, uint32_t) {
    bool ok = false;
    uModel* m = uConstraint::modelFrom(v, &ok);
    // An object of another class leaves the current model as it is; null passes and clears it.
    if (ok) asCns(o)->setModelAndUpdate(m);
}

// A unit in any other state counts as gone, which makes move() drop its model pointer.
bool alive(const cUnit* u) {
    const uint32_t s = u->getBeFlag();
    return s == cUnit::BE_NEW || s == cUnit::BE_ACTIVE;
}

} // namespace

// Null is a valid answer, so the result alone cannot tell it from a refusal: ok is true for null
// or a uModel and false for any other object.
uModel* uConstraint::modelFrom(KxObject* o, bool* ok) {
    *ok = true;
    if (!o) return nullptr;
    if (uModel* m = kxCast<uModel>(o)) return m;
    *ok = false;
    return nullptr;
}

uConstraint::uConstraint() = default;

uConstraint::~uConstraint() {
    // A concrete class has detached already; this covers one that did not.
    detachJoint();
}

void uConstraint::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Constraint Info", 6);
    // Writes go through setPriority(), so editing the value re-sorts the chain of an attached
    // constraint.
    list->addAccessor(this, PT_U32, "Pri", &cnsGetPri, &cnsSetPri, PF_ACCESSOR);
    list->addField(this, PT_U32, "mID", &mCnsID);
    list->addClassRef<uConstraint>(this, "mpPrevCns", &mpPrevCns, PF_READONLY | PF_NOSAVE);
    list->addClassRef<uConstraint>(this, "mpNextCns", &mpNextCns, PF_READONLY | PF_NOSAVE);
    list->addClassRef<uModelJoint>(this, "mpParentJnt", &mpParentJnt, PF_READONLY | PF_NOSAVE);
    list->addEvent(this, "update", +[](void* o) { asCns(o)->update(); });
    list->addEvent(this, "remove", +[](void* o) { asCns(o)->remove(); });
    list->addMarker(PT_GROUPEND, nullptr);
    list->addField(this, PT_BOOL, "mEnable", &mEnable);
    list->addMarker(PT_GROUP, "Blend", 6);
    list->addField(this, PT_F32, "mBlend", &mBlend);
    list->addField(this, PT_F32, "mBlendSpeed", &mBlendSpeed);
    // Read-only because move() drives this value; mBlend is the target to edit.
    list->addField(this, PT_F32, "mBlendWeight", &mBlendWeight, PF_READONLY);
    list->addMarker(PT_GROUPEND, nullptr);
    KxPropertyList::withPointee(
        list->addAccessor(this, PT_CLASSREF, "mpModel", &cnsGetModel, &cnsSetModel, PF_ACCESSOR), &uModel::DTI);
}

void uConstraint::start() { mDrawMode = 1; }

void uConstraint::move() {
    if (mpModel && !alive(mpModel)) {
        // remove() runs while mpModel is still set, so an override can still reach the model; the
        // pointer is cleared afterwards.
        remove();
        mpModel = nullptr;
    }
    // The weight moves by one step and is cut at the target: weight 0.49, target 0.5 and step 0.02
    // give 0.51, which becomes 0.5.
    const float step = mBlendSpeed * (mBlendTimeScaleOff ? 1.0f : mBlendTimeScale);
    if (mBlend > mBlendWeight) {
        mBlendWeight += step;
        if (mBlendWeight >= mBlend) mBlendWeight = mBlend;
    } else if (mBlend < mBlendWeight) {
        mBlendWeight -= step;
        if (mBlendWeight <= mBlend) mBlendWeight = mBlend;
    }
}

void uConstraint::kill() {
    cUnit::kill();
    remove();
}

void uConstraint::setPriority(uint32_t pri) {
    mPri = pri;
    sortChainByPriority();
}

void uConstraint::setResource(cResource* resource) {
    if (!resource || !resource->isKindOf(&rConstraint::DTI)) return;
    const rConstraint* r = static_cast<const rConstraint*>(resource);
    // Stored directly, without setPriority(), so this does not sort a chain the constraint is
    // already on.
    mPri = r->mPri;
    mCnsID = r->mCnsID;
}

void uConstraint::setModel(uModel* model) {
    // An override of remove() still sees the old model here. Null skips remove() and just clears
    // the pointer.
    if (model) remove();
    mpModel = model;
}

void uConstraint::setModelAndUpdate(uModel* model) {
    setModel(model);
    update();
}

bool uConstraint::attachToJoint(uModelJoint* joint) {
    detachJoint();
    if (!joint) return false;
    uModelConstraint* hook = joint->mpConstraint;
    if (hook && hook->isKindOf(&cConstraint::DTI) && static_cast<cConstraint*>(hook)->mpParent) {
        uConstraint* c = static_cast<cConstraint*>(hook)->mpParent;
        uConstraint* tail = nullptr;
        int32_t n = 0;
        // Renumbers the chain while looking for its tail; n ends as the chain's length.
        for (; c && n < int32_t(kMaxChain); c = c->mpNextCns, ++n) {
            if (c == this) return false;
            c->mOrder = n;
            tail = c;
        }
        // A full chain refuses a 33rd: the sort's list never overflows.
        if (n >= int32_t(kMaxChain)) return false;
        mOrder = n;
        mpPrevCns = tail;
        tail->mpNextCns = this;
        mpParentJnt = joint;
        // Called with the unchanged value for the sort it does, so the tail place is provisional:
        // priorities 10 and 30 plus a new 20 end as 10, 20, 30 with orders 0, 1, 2.
        setPriority(mPri);
        return true;
    }
    // With no uConstraint chain on the joint, this hook takes the slot, even from a hook of
    // another class.
    joint->setConstraint(&mHook);
    mpParentJnt = joint;
    mOrder = 0;
    return true;
}

bool uConstraint::attachToJointNo(uModel* model, uint32_t no) {
    detachJoint();
    // The number is checked before it indexes the table, and a table entry at or above mJointNum
    // means no such joint. The constraint has left its old joint by then, so a failed lookup
    // leaves it detached.
    if (!model || no > 255 || !model->mJoint) return false;
    const uint8_t i = model->mpJointNoTable[no];
    if (i >= model->mJointNum) return false;
    attachToJoint(&model->mJoint[i]);
    return true;
}

// The mOrder of those left is not touched: taking 1 out of 0, 1, 2 leaves 0 and 2 until the next
// attach renumbers them.
bool uConstraint::detachJoint() {
    if (!mpParentJnt) return false;
    // No previous link means this is the head, so the joint must be given the next hook, or null
    // when the chain is now empty.
    if (!mpPrevCns) {
        if (mpNextCns) mpNextCns->mpPrevCns = nullptr;
        mpParentJnt->setConstraint(mpNextCns ? &mpNextCns->mHook : nullptr);
    } else {
        mpPrevCns->mpNextCns = mpNextCns;
        if (mpNextCns) mpNextCns->mpPrevCns = mpPrevCns;
    }
    mpParentJnt = nullptr;
    mpPrevCns = mpNextCns = nullptr;
    mOrder = -1;
    return true;
}

void uConstraint::sortChainByPriority() {
    if (!mpParentJnt) return;
    uConstraint* head = this;
    for (uint32_t steps = 0; head->mpPrevCns && steps < kMaxChain; ++steps) head = head->mpPrevCns;
    uConstraint* list[kMaxChain];
    uint32_t n = 0;
    for (uConstraint* c = head; c && n < kMaxChain; c = c->mpNextCns) list[n++] = c;
    if (n < 2) return;
    for (uint32_t i = 0; i < n; ++i) {
        // The links can be cut because list now holds the whole chain in order.
        list[i]->mpPrevCns = list[i]->mpNextCns = nullptr;
        list[i]->mOrder = -1;
    }
    // Exchange sort, lowest mPri first: 30, 10, 20 becomes 10, 30, 20 and then 10, 20, 30.
    for (uint32_t i = 0; i + 1 < n; ++i)
        for (uint32_t j = i + 1; j < n; ++j)
            if (list[i]->mPri > list[j]->mPri) {
                uConstraint* t = list[i];
                list[i] = list[j];
                list[j] = t;
            }
    for (uint32_t i = 0; i < n; ++i) {
        list[i]->mOrder = int32_t(i);
        list[i]->mpPrevCns = i > 0 ? list[i - 1] : nullptr;
        list[i]->mpNextCns = i + 1 < n ? list[i + 1] : nullptr;
    }
    // The head may have changed, and the joint reaches the chain through this hook alone.
    mpParentJnt->setConstraint(&list[0]->mHook);
}

void uConstraint::detachAll(uModelJoint* joints, uint32_t n) {
    if (!joints) return;
    for (uint32_t i = 0; i < n; ++i) {
        uModelJoint& j = joints[i];
        // Each detach of the head moves the hook on to the next one.
        for (uint32_t steps = 0; j.mpConstraint && steps <= kMaxChain; ++steps) {
            uModelConstraint* h = j.mpConstraint;
            uConstraint* owner = h->isKindOf(&cConstraint::DTI) ? static_cast<cConstraint*>(h)->mpParent : nullptr;
            // A hook without an owner, or whose owner sits on another joint, cannot be unlinked
            // here, so the pointer is cleared and the next joint follows.
            if (!owner || owner->mpParentJnt != &j || !owner->detachJoint()) {
                j.mpConstraint = nullptr;
                break;
            }
        }
    }
}

// The parent index is looked up in mpModel, while the matrices come from the model passed in.
// Without a parent the model's own world matrix is used.
matrix44 uConstraint::getJointRestWorldMatrix(uModel* model, uint32_t no) {
    const matrix44 rest = getModelJointRestMatrix(model, no);
    const uModelJoint* own = mpModel ? mpModel->getJointByNo(no) : nullptr;
    const uint8_t parent = own ? own->mParent : uModelJoint::kNone;
    if (!model) return rest;
    const matrix44& P = parent != uModelJoint::kNone && parent < model->mJointNum ? model->mJoint[parent].WorldMat
                                                                                  : model->mWorldMatrix;
    return rest * P;
}

// ---- joint-matrix helpers ----

void computeJointWorldMatrix(uModelJoint* joint, uModel* model) {
    const uModelJoint* parent = joint->getParentJoint();
    matrix44 P = parent ? parent->WorldMat : (model ? model->getJointMatrix(-1) : kIdentityMatrix);
    // A root joint takes scale 1, so its own mScale has no effect here.
    const float s[3] = {parent ? joint->mScale.x : 1.0f, parent ? joint->mScale.y : 1.0f,
                        parent ? joint->mScale.z : 1.0f};
    // P becomes the parent's axes at unit length, with their lengths kept in L; P0 keeps the
    // unchanged rows. A near-zero row is left undivided.
    const matrix44 P0 = P;
    float L[3];
    for (int k = 0; k < 3; ++k) {
        L[k] = qmath::rowLength4(P0.m[k]);
        if (!(L[k] < qmath::kLengthEpsilon))
            for (int c = 0; c < 4; ++c) P.m[k][c] = P0.m[k][c] / L[k];
    }
    matrix44 R;
    qmath::rotationRows(R, joint->mQuat);
    matrix44 W;
    // Scale multiplies the finished rows, so it follows the joint's own axes and an uneven parent
    // scale does not shear them. Parent length 2 and joint scale 3 on x give row 0 a length of 6.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            W.m[r][c] = L[r] * s[r] * (R.m[r][0] * P.m[0][c] + R.m[r][1] * P.m[1][c] + R.m[r][2] * P.m[2][c]);
    const vector3 t = joint->mTrans;
    for (int c = 0; c < 4; ++c)
        W.m[3][c] = t.x * L[0] * P.m[0][c] + t.y * L[1] * P.m[1][c] + t.z * L[2] * P.m[2][c] + P0.m[3][c];
    joint->WorldMat = W;
}

matrix44 getModelJointRestMatrix(uModel* model, uint32_t no) {
    if (!model || !model->mpModel || !model->mpModel->mpRestMatrices) return kIdentityMatrix;
    // An index outside the resource's joints falls back to identity, like a missing model or
    // table.
    const uint8_t i = model->mpModel->getJointIndex(no);
    if (i >= model->mpModel->mJointNum) return kIdentityMatrix;
    return model->mpModel->mpRestMatrices[i];
}

void blendJointMatrix(matrix44& W, const matrix44& N, float weight) {
    if (weight == 1.0f) {
        W = N;
        return;
    }
    // The blend reads W, so it goes to a separate matrix first.
    matrix44 out;
    out.blend(N, W, weight);
    W = out;
}
