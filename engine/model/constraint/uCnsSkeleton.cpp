/*
 * Manages a list of nodes with one child constraint each, and hangs each node's joint under a
 * joint of a parent model. setNodeNum builds both arrays and leaves everything detached; update
 * then attaches the skeleton and its children by the joint numbers in the nodes, all or none. When
 * a child is applied it calls applyNode with its index, and uCnsParentN mixes the parent joint's
 * matrix into the joint there. Arrays, count and the typed node pointer have to change together,
 * which is why resizing goes through setNodeNum.
 */
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/constraint/CnsProperties.h"
#include "engine/model/constraint/rConstraint.h"
#include "engine/model/constraint/uCnsParentN.h"
#include "engine/model/uModel.h"
#include "engine/model/uModelMath.h"

#include <new>

KX_IMPLEMENT_ABSTRACT_FLAGS(uCnsSkeleton, uConstraint, "uCnsSkeleton", 0)
KX_IMPLEMENT_CLASS_FLAGS(uCnsSkeleton::cNode, KxObject, "uCnsSkeleton::cNode", 0)
KX_IMPLEMENT_CLASS_FLAGS(uCnsSkeleton::cCnsChild, uConstraint, "uCnsSkeleton::cCnsChild", KxDTI::FLAG_HIDDEN)
KX_IMPLEMENT_CLASS(uCnsParentN, uCnsSkeleton)
KX_IMPLEMENT_CLASS_FLAGS(uCnsParentN::cParentNode, uCnsSkeleton::cNode, "uCnsParentN::cParentNode", 0)

// ---- nodes and children ----

void uCnsSkeleton::cNode::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_U32, "mJointNo", &mJointNo);
}

void uCnsParentN::cParentNode::createPropertyList(KxPropertyList* list) {
    cNode::createPropertyList(list);
    list->addField(this, PT_U8, "mParentJointNo", &mParentJointNo);
}

void uCnsSkeleton::cCnsChild::createPropertyList(KxPropertyList* list) {
    uConstraint::createPropertyList(list);
    // The back pointer and the index are set again whenever children are made, so neither is
    // saved.
    list->addClassRef<uCnsSkeleton>(this, "mpCnsSkeleton", &mpCnsSkeleton, PF_NOSAVE);
    list->addField(this, PT_U32, "mIndex", &mIndex, PF_NOSAVE);
}

void uCnsSkeleton::cCnsChild::apply(uModelJoint* joint, uModel*) {
    if (mpCnsSkeleton) mpCnsSkeleton->applyNode(mIndex, joint);
}

uint32_t uCnsSkeleton::cCnsChild::getDependJointNum() {
    return mpCnsSkeleton ? mpCnsSkeleton->getNodeDependJointNum(mIndex) : 0;
}

uModelJoint* uCnsSkeleton::cCnsChild::getDependJoint(uint32_t i) {
    return mpCnsSkeleton ? mpCnsSkeleton->getNodeDependJoint(mIndex, i) : nullptr;
}

// ---- the skeleton ----

namespace {

uCnsSkeleton* asSkel(void* o) { return static_cast<uCnsSkeleton*>(o); }

} // namespace

// Children let go of their joints before their array is deleted. The derived part is already gone
// here, so the onNodesChanged call inside freeNodes reaches the empty base version.
uCnsSkeleton::~uCnsSkeleton() {
    uConstraint::detachJoint();
    for (uint32_t i = 0; i < mNodeNum && mpChildren; ++i) mpChildren[i].detachJoint();
    delete[] mpChildren;
    mpChildren = nullptr;
    freeNodes();
}

void uCnsSkeleton::addNodeProperties(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "Node List", 6);
    list->addField(this, PT_U32, "mNodeNum", &mNodeNum, PF_READONLY | PF_NOSAVE);
    // The count setter is the way to resize from a property list, as mNodeNum itself is read-only.
    // The element setter does nothing because the nodes are created and owned here.
    KxPropertyList::withPointee(list->addAccessor(
        this, PT_CLASSREF, "mppNodes", +[](void* o, uint32_t i) -> KxObject* { return asSkel(o)->getNode(i); },
        +[](void*, KxObject*, uint32_t) {}, PF_ARRAY | PF_ACCESSOR, +[](void* o) -> uint32_t { return asSkel(o)->mNodeNum; },
        +[](void* o, uint32_t n) { asSkel(o)->setNodeNum(n); }), &cNode::DTI);
    list->addMarker(PT_GROUPEND, nullptr);
}

void uCnsSkeleton::createPropertyList(KxPropertyList* list) {
    uConstraint::createPropertyList(list);
    addNodeProperties(list);
}

void uCnsSkeleton::setPriority(uint32_t pri) {
    uConstraint::setPriority(pri);
    for (uint32_t i = 0; i < mNodeNum && mpChildren; ++i) mpChildren[i].setPriority(pri);
}

// The skeleton itself sits on the first node's joint, and each child on its own node's. If any
// attach fails, remove also takes down those that succeeded, so mAttached is true just when the
// whole set is in place.
void uCnsSkeleton::update() {
    mAttached = false;
    if (!mpModel || mNodeNum == 0 || !mppNodes) return;
    if (!attachToJointNo(mpModel, mppNodes[0]->mJointNo)) {
        remove();
        return;
    }
    for (uint32_t i = 0; i < mNodeNum; ++i) {
        cCnsChild& c = mpChildren[i];
        if (!c.attachToJointNo(mpModel, mppNodes[c.mIndex]->mJointNo)) {
            remove();
            return;
        }
    }
    mAttached = true;
}

void uCnsSkeleton::remove() {
    for (uint32_t i = 0; i < mNodeNum && mpChildren; ++i) mpChildren[i].detachJoint();
    detachJoint();
    mAttached = false;
}

bool uCnsSkeleton::rebuildChildren() {
    cCnsChild* made = nullptr;
    if (mNodeNum > 0) {
        made = new (std::nothrow) cCnsChild[mNodeNum];
        if (!made) return false;
        for (uint32_t i = 0; i < mNodeNum; ++i) made[i].mIndex = i, made[i].mpCnsSkeleton = this;
    }
    // The old children must leave their joints before the array goes, or the joints would be left
    // with deleted constraints.
    if (mpChildren)
        for (uint32_t i = 0; i < mNodeNum; ++i) mpChildren[i].detachJoint();
    delete[] mpChildren;
    mpChildren = made;
    // New children start with the default priority, so the skeleton's own is handed on to them.
    setPriority(mPri);
    return true;
}

// Reads mNodeNum but does not reset it, so a caller that keeps the object must zero the count
// afterwards.
void uCnsSkeleton::freeNodes() {
    if (mppNodes) {
        for (uint32_t i = 0; i < mNodeNum; ++i) delete mppNodes[i];
        if (KxAllocator* a = DTI.getAllocator()) a->free(mppNodes);
    }
    mppNodes = nullptr;
    onNodesChanged();
}

// Resizes the list, keeping the nodes both sizes share along with their settings. An unchanged
// count returns at once and stays attached; any other count detaches first, and the caller has to
// run update to attach again.
bool uCnsSkeleton::setNodeNum(uint32_t n) {
    if (n == mNodeNum) return true;
    remove();
    const uint32_t old = mNodeNum;
    if (n == 0) {
        delete[] mpChildren;
        mpChildren = nullptr;
        freeNodes();
        mNodeNum = 0;
        onNodesChanged();
        return true;
    }
    // Everything new is made before anything old goes: a failure on the
    // way leaves the list and its children as they were (and detached).
    KxAllocator* a = DTI.getAllocator();
    cNode** nodes = a ? static_cast<cNode**>(a->alloc(sizeof(cNode*) * n, 16)) : nullptr;
    cCnsChild* children = nodes ? new (std::nothrow) cCnsChild[n] : nullptr;
    bool ok = nodes && children;
    // One past the last node that exists, so a failure deletes new nodes alone. Growing from 2 to
    // 5 with node 4 failing leaves created at 4, and nodes 2 and 3 are deleted.
    uint32_t created = old;
    for (uint32_t i = 0; ok && i < n; ++i) {
        if (i < old) {
            // Shared with the old array until the switch below, so the failure path must not
            // delete it.
            nodes[i] = mppNodes[i];
            continue;
        }
        nodes[i] = createNode();
        if (!nodes[i]) ok = false;
        else created = i + 1;
    }
    if (!ok) {
        for (uint32_t i = old; i < created; ++i) delete nodes[i];
        if (nodes) a->free(nodes);
        delete[] children;
        return false;
    }
    // Surplus nodes are reached through the old array, so they go before it is freed.
    for (uint32_t i = n; i < old; ++i) delete mppNodes[i];
    if (mppNodes && a) a->free(mppNodes);
    delete[] mpChildren;
    mppNodes = nodes;
    mpChildren = children;
    // Set before setPriority, which walks mpChildren up to this count.
    mNodeNum = n;
    for (uint32_t i = 0; i < n; ++i) mpChildren[i].mIndex = i, mpChildren[i].mpCnsSkeleton = this;
    setPriority(mPri);
    onNodesChanged();
    return true;
}

// ---- parent-N ----

namespace {


bool parentAlive(const uModel* m) {
    const uint32_t s = m->getBeFlag();
    return s == cUnit::BE_NEW || s == cUnit::BE_ACTIVE;
}

// Writes dir rescaled to length len: a dir of length 2 with len 6 is tripled. A zero dir is copied
// as it is, since it has no direction to scale.
void rowTo(float (&row)[4], const float (&dir)[4], float len) {
    const float l = qmath::rowLength4(dir);
    for (int c = 0; c < 4; ++c) row[c] = l > 0.0f ? dir[c] / l * len : dir[c];
}

} // namespace

uCnsParentN::~uCnsParentN() {
    if (mpResource) mpResource->release();
    mpResource = nullptr;
}

void uCnsParentN::createPropertyList(KxPropertyList* list) {
    // Skips the uCnsSkeleton version on purpose: that one adds the node list too, which would then
    // appear twice.
    uConstraint::createPropertyList(list);
    cnsprop::addResource<uCnsParentN, rCnsParentN>(list, this, "mpResource");
    cnsprop::addModel<uCnsParentN, &uCnsParentN::mpParentModel, &uCnsParentN::setParentModel>(
        list, this, "mpParentModel", PF_ACCESSOR);
    addNodeProperties(list);
    list->addField(this, PT_U32, "mAttr", &mAttr);
}

void uCnsParentN::move() {
    // Without a parent model applyNode returns early, so the joints keep their own pose while the
    // children stay attached.
    if (mpParentModel && !parentAlive(mpParentModel)) mpParentModel = nullptr;
    uConstraint::move();
}

void uCnsParentN::setParentModel(uModel* model) {
    mpParentModel = model;
    // The children report a joint of the parent model as their dependency, so they are attached
    // anew when it changes.
    update();
}

cResource* uCnsParentN::getResource() { return mpResource; }

void uCnsParentN::setResource(cResource* resource) {
    if (resource && !resource->isKindOf(&rCnsParentN::DTI)) return;
    if (!swapResource(mpResource, resource)) return;
    const rCnsParentN& r = *mpResource;
    mAttr = r.mData.attr;
    if (!setNodeNum(r.mData.jointNum)) return;
    // The number array holds all node joints first and then all parent joints: with jointNum 3,
    // node 1 reads entries 1 and 4. The numbers are just stored here and take effect at the next
    // update.
    for (uint32_t i = 0; i < mNodeNum && r.mpJointNo; ++i) {
        mppParentNodes[i]->mJointNo = r.mpJointNo[i];
        mppParentNodes[i]->mParentJointNo = r.mpJointNo[r.mData.jointNum + i];
    }
}

// Gives each node the same number on both sides, so a joint follows its namesake by number in the
// parent model. A null entry leaves its node's numbers alone, and a count of 0 empties the list.
void uCnsParentN::setJointList(uModelJoint** joints, uint32_t count) {
    if (!setNodeNum(count)) return;
    for (uint32_t i = 0; i < count && joints; ++i) {
        if (!joints[i]) continue;
        mppParentNodes[i]->mJointNo = joints[i]->mNo;
        mppParentNodes[i]->mParentJointNo = joints[i]->mNo;
    }
}

uModelJoint* uCnsParentN::getNodeDependJoint(uint32_t i, uint32_t) {
    if (!mpParentModel || i >= mNodeNum || !mppParentNodes) return nullptr;
    return mpParentModel->getJointByNo(mppParentNodes[i]->mParentJointNo);
}

void uCnsParentN::applyNode(uint32_t i, uModelJoint* joint) {
    if (!mpParentModel || !joint || i >= mNodeNum || !mppParentNodes) return;
    const uModelJoint* G = mpParentModel->getJointByNo(mppParentNodes[i]->mParentJointNo);
    // Values outside 1-7 switch the node off entirely, even if their low bits are set.
    if (!G || mAttr < 1 || mAttr > 7) return;
    const matrix44& M = G->WorldMat;
    matrix44& W = joint->WorldMat;
    matrix44 N = W;
    // Rotation without scale takes the parent's row directions at the joint's own lengths, and
    // scale without rotation does the reverse. With both, whole rows are copied; with 2 alone,
    // rows 0-2 stay as they are.
    const bool rotFromParent = mAttr == 1 || mAttr == 3, scaleFromParent = mAttr == 4 || mAttr == 6;
    const bool allFromParent = mAttr == 5 || mAttr == 7, posFromParent = mAttr == 2 || mAttr == 3 || mAttr == 6 || mAttr == 7;
    for (int r = 0; r < 3; ++r) {
        if (rotFromParent) rowTo(N.m[r], M.m[r], qmath::rowLength4(W.m[r]));
        else if (scaleFromParent) rowTo(N.m[r], W.m[r], qmath::rowLength4(M.m[r]));
        else if (allFromParent)
            for (int c = 0; c < 4; ++c) N.m[r][c] = M.m[r][c];
    }
    if (posFromParent)
        for (int c = 0; c < 4; ++c) N.m[3][c] = M.m[3][c];
    blendJointMatrix(W, N, mBlendWeight);
}
