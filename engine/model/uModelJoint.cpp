/*
 * Computes the joint matrices of an animated model and the order in which its joints are worked
 * out. Matrices act on row vectors: rows 0 to 2 are a joint's axes and row 3 its position.
 * initJointOrder or buildJointGraph fills mDepth and sorts the order array, runJoints then walks
 * that order so a parent's WorldMat is ready before its children read it, and writeSkinMatrices
 * turns the finished WorldMats into shader data. updateLocalFromWorld goes the other way and
 * recovers local values from world matrices.
 */
#include "engine/model/uModelJoint.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/uModelMath.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_ABSTRACT_FLAGS(uModelConstraint, KxObject, "uModel::Constraint", 0)
KX_IMPLEMENT_CLASS_FLAGS(uModelJoint, KxObject, "uModel::Joint", 0)
KX_IMPLEMENT_CLASS_FLAGS(uModelJointDAGNode, KxObject, "uModel::JointDAGNode", 0)

// ---- uModel::Joint ----

namespace {

uModelJoint* asJoint(void* o) { return static_cast<uModelJoint*>(o); }
uint32_t propGetAttr(void* o, uint32_t) { return asJoint(o)->mAttr; }
void propSetAttr(void* o, uint32_t v, uint32_t) { asJoint(o)->mAttr = uint8_t(v); }
uint32_t propGetParent(void* o, uint32_t) { return asJoint(o)->mParent; }
// An unacceptable parent is dropped silently and the joint keeps the one it had.
void propSetParent(void* o, uint32_t v, uint32_t) {
    uModelJoint* j = asJoint(o);
    // Scene files are outside input: the parent must stay in the array without a cycle.
    if (j->mpArray) {
        // The joint's own index comes from its place in the array, not from mNo.
        const uint32_t self = uint32_t(j - j->mpArray);
        if (!JointSkeleton::parentAcceptable(j->mpArray, j->mArrayNum, self, v & 0xFF)) return;
    } else if ((v & 0xFF) != uModelJoint::kNone) {
        // With no array there is nothing to check an index against, so only "no parent" is taken.
        return;
    }
    j->setParent(v);
}
uint32_t propGetSymmetry(void* o, uint32_t) { return asJoint(o)->mSymmetry; }
void propSetSymmetry(void* o, uint32_t v, uint32_t) { asJoint(o)->setSymmetry(v); }
uint32_t propGetType(void* o, uint32_t) { return asJoint(o)->getType(); }
void propSetType(void* o, uint32_t v, uint32_t) { asJoint(o)->setType(v); }
uint32_t propGetNo(void* o, uint32_t) { return asJoint(o)->mNo; }
void propSetNo(void* o, uint32_t v, uint32_t) { asJoint(o)->setNo(v); }
uint32_t propGetChildNum(void* o, uint32_t) { return asJoint(o)->getChildNum(); }
const void* propGetWorld(void* o, void*, uint32_t) { return &asJoint(o)->getWorldMatrix(); }
void propSetWorld(void* o, const void* v, uint32_t) {
    matrix44 m;
    std::memcpy(&m, v, sizeof m);
    asJoint(o)->setWorldMatrix(m);
}

} // namespace

uModelJoint::~uModelJoint() { mpOwner = nullptr; }

// Null means a root: the callers then use the unit's world matrix as the parent. An index outside
// the array counts as no parent too.
uModelJoint* uModelJoint::getParentJoint() const {
    if (mParent == kNone || !mpArray || mParent >= mArrayNum) return nullptr;
    return &mpArray[mParent];
}

// Rotation and translation only; mScale is not part of this matrix.
matrix44 uModelJoint::getLocalMatrix() const { return qmath::localMatrix(mQuat, mTrans); }

// mScale keeps its old value, so a scale held in m does not end up there.
void uModelJoint::setLocalMatrix(const matrix44& m) {
    mQuat = qmath::fromRotation(m);
    mTrans = {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

void uModelJoint::createPropertyList(KxPropertyList* list) {
    constexpr uint16_t G = 0x06;
    list->addMarker(PT_GROUP, "State", G);
    list->addAccessor(this, PT_U32, "mAttr", &propGetAttr, &propSetAttr, 0x82);
    list->addAccessor(this, PT_U32, "mParent", &propGetParent, &propSetParent, 0x82);
    list->addAccessor(this, PT_U32, "mSymmetry", &propGetSymmetry, &propSetSymmetry, 0x82);
    list->addAccessor(this, PT_U32, "mType", &propGetType, &propSetType, 0x82);
    list->addAccessor(this, PT_U32, "mNo", &propGetNo, &propSetNo, 0x83);
    // The null setter makes this read-only: the number is derived from the parents by
    // countChildren.
    list->addAccessor(this, PT_U32, "mChildNum", &propGetChildNum, nullptr, 0x83);
    list->addField(this, PT_F32, "mLength", &mLength, 0x02);
    list->addField(this, PT_VECTOR3, "mOffset", &mOffset, 0x02);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Constraint", G);
    // Only a hook object fits: a scene file cannot put another class here.
    list->addClassRef<uModelConstraint>(this, "mpConstraint", &mpConstraint, 0x00);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Coord", G);
    list->addAccessor(this, PT_MATRIX44, "WorldMat", &propGetWorld, &propSetWorld, 0x82);
    list->addField(this, PT_QUATERNION, "mQuat", &mQuat, 0x00);
    list->addField(this, PT_VECTOR3, "mScale", &mScale, 0x00);
    list->addField(this, PT_VECTOR3, "mTrans", &mTrans, 0x00);
    list->addField(this, PT_U32, "mDepth", &mDepth, 0x00);
    list->addMarker(PT_GROUPEND, nullptr);
}

// Finds the rotation, scale and translation that give WorldMat under parentWorld, undoing
// calcJointWorldScaled with inherited scale. Example: parent rows of length 2 and own rows of
// length 6 give mScale 3; an offset of 10 along a parent axis gives mTrans 5, which the forward
// pass multiplies by 2 again.
void uModelJoint::calcLocalFromWorld(const matrix44& parentWorld) {
    matrix44 P = parentWorld, W = WorldMat;
    float lp[3], lw[3];
    for (int k = 0; k < 3; ++k) {
        lp[k] = qmath::rowLength4(P.m[k]);
        lw[k] = qmath::rowLength4(W.m[k]);
        for (int c = 0; c < 4; ++c) {
            // A row of zero length stays undivided; the scale and translation that would divide by
            // a zero parent length become 0 below.
            if (lp[k] != 0.0f) P.m[k][c] /= lp[k];
            if (lw[k] != 0.0f) W.m[k][c] /= lw[k];
        }
    }
    // Rigid inverse of Pn.
    matrix44 inv = kIdentityMatrix;
    // The transpose is the inverse only while the parent's normalised axes are perpendicular to
    // each other.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) inv.m[r][c] = P.m[c][r];
    const float tx = parentWorld.m[3][0], ty = parentWorld.m[3][1], tz = parentWorld.m[3][2];
    for (int k = 0; k < 3; ++k) inv.m[3][k] = -(tx * P.m[k][0] + ty * P.m[k][1] + tz * P.m[k][2]);
    W.m[3][0] = WorldMat.m[3][0];
    W.m[3][1] = WorldMat.m[3][1];
    W.m[3][2] = WorldMat.m[3][2];
    W.m[3][3] = WorldMat.m[3][3];
    const matrix44 L = W * inv;
    // The row lengths were divided out above, so they do not disturb the quaternion.
    mQuat = qmath::fromRotation(L);
    mScale = {lp[0] != 0.0f ? lw[0] / lp[0] : 0.0f, lp[1] != 0.0f ? lw[1] / lp[1] : 0.0f,
              lp[2] != 0.0f ? lw[2] / lp[2] : 0.0f, 0.0f};
    mTrans.x = lp[0] != 0.0f ? L.m[3][0] / lp[0] : 0.0f;
    mTrans.y = lp[1] != 0.0f ? L.m[3][1] / lp[1] : 0.0f;
    mTrans.z = lp[2] != 0.0f ? L.m[3][2] / lp[2] : 0.0f;
}

// ---- uModel::JointDAGNode ----

uModelJointDAGNode::~uModelJointDAGNode() {
    if (mpDepend)
        if (KxAllocator* a = DTI.getAllocator()) a->free(mpDepend);
}

// Capacity grows 0, 4, 20, 36 and so on. On a failed allocation the old list stays intact and the
// result is false. The same node may be added twice; that does not change a level, which is a
// maximum.
bool uModelJointDAGNode::addDepend(uModelJointDAGNode* node) {
    if (mDependNum == mDependCapacity) {
        const uint32_t cap = mDependCapacity == 0 ? 4 : mDependCapacity + 16;
        KxAllocator* a = DTI.getAllocator();
        auto* p = a ? static_cast<uModelJointDAGNode**>(a->alloc(cap * sizeof(void*), 16)) : nullptr;
        if (!p) return false;
        if (mpDepend) {
            std::memcpy(p, mpDepend, mDependNum * sizeof(void*));
            a->free(mpDepend);
        }
        mpDepend = p;
        mDependCapacity = cap;
    }
    mpDepend[mDependNum++] = node;
    return true;
}

// The level is the longest chain of dependencies below the node: 0 without any, else one more than
// its highest dependency. A joint whose parent has level 1 and whose constraint input has level 4
// gets 5.
uint32_t uModelJointDAGNode::calcLevel(uModelJointDAGNode* node) {
    node->mVisiting = true;
    uint32_t level = 0;
    for (uint32_t i = 0; i < node->mDependNum; ++i) {
        uModelJointDAGNode* d = node->mpDepend[i];
        if (d->mVisiting) continue;   // on the current path: a cycle
        const uint32_t l = calcLevel(d) + 1;
        if (l > level) level = l;
    }
    node->mLevel = level;
    // Cleared on the way out, so a node reached by two separate branches is not mistaken for a
    // cycle.
    node->mVisiting = false;
    return level;
}

// ---- the skeleton operations ----

uModelJoint* JointSkeleton::createArray(uint32_t n) {
    if (n == 0) return nullptr;
    KxAllocator* a = uModelJoint::DTI.getAllocator();
    if (!a) return nullptr;
    // The count sits in the first 16 bytes so the joints stay aligned.
    void* block = a->alloc(16 + size_t(n) * sizeof(uModelJoint), 16);
    if (!block) return nullptr;
    std::memcpy(block, &n, sizeof n);
    auto* joints = reinterpret_cast<uModelJoint*>(static_cast<uint8_t*>(block) + 16);
    for (uint32_t i = 0; i < n; ++i) {
        new (&joints[i]) uModelJoint;
        // getParentJoint and the parent check in propSetParent rely on these two fields, so each
        // joint gets them before the array is handed out.
        joints[i].mpArray = joints;
        joints[i].mArrayNum = n;
    }
    return joints;
}

// Takes only a pointer from createArray: the count is read from the 16 bytes in front of the first
// joint.
void JointSkeleton::destroyArray(uModelJoint* joints) {
    if (!joints) return;
    uint8_t* block = reinterpret_cast<uint8_t*>(joints) - 16;
    uint32_t n;
    std::memcpy(&n, block, sizeof n);
    for (uint32_t i = n; i-- > 0;) joints[i].~uModelJoint();
    if (KxAllocator* a = uModelJoint::DTI.getAllocator()) a->free(block);
}

// Example: with 1 under 0 and 2 under 1, putting joint 0 under 2 walks 2, 1, 0, meets the joint
// and is refused. A joint as its own parent fails at the first step.
bool JointSkeleton::parentAcceptable(const uModelJoint* joints, uint32_t n, uint32_t joint, uint32_t parent) {
    if (parent == uModelJoint::kNone) return true;
    if (parent >= n || joint >= n) return false;
    // Walking up from the new parent must end without meeting the joint.
    uint32_t p = parent;
    // The step limit ends the walk when the array already holds a cycle that does not include the
    // joint; that is refused as well.
    for (uint32_t steps = 0; steps <= n; ++steps) {
        if (p == joint) return false;
        p = joints[p].mParent;
        if (p == uModelJoint::kNone) return true;
        if (p >= n) return false;
    }
    return false;
}

// Marks the joint and all its ancestors, since a pass over marked joints alone still needs each
// parent's matrix brought up to date. It only sets flags; callers clear them first.
void JointSkeleton::markPath(uModelJoint* joint) {
    // Bounded by the joint count: a parent cycle cannot hold the walk.
    for (uint32_t steps = 0; joint && steps <= mJointNum; ++steps) {
        joint->mOnConstraintPath = true;
        if (joint->mParent == uModelJoint::kNone || joint->mParent >= mJointNum) break;
        joint = &mpJoint[joint->mParent];
    }
}

void JointSkeleton::countChildren() {
    // Cleared in a loop of its own because a parent may stand after its child in the array.
    for (uint32_t i = 0; i < mJointNum; ++i) mpJoint[i].mChildNum = 0;
    for (uint32_t i = 0; i < mJointNum; ++i) {
        const uint8_t p = mpJoint[i].mParent;
        if (p != uModelJoint::kNone && p < mJointNum) ++mpJoint[p].mChildNum;
    }
}

// Depth here is the number of ancestors, without regard to constraint inputs; buildJointGraph
// replaces it with a level that counts those too.
void JointSkeleton::initJointOrder() {
    for (uint32_t i = 0; i < mJointNum; ++i) {
        uint32_t depth = 0;
        // The depth test stops a parent cycle: with 3 joints in a ring the count ends at 4.
        for (uint32_t p = mpJoint[i].mParent; p != uModelJoint::kNone && p < mJointNum && depth <= mJointNum;
             p = mpJoint[p].mParent)
            ++depth;
        mpJoint[i].mDepth = depth;
        mpJoint[i].mOnConstraintPath = false;
    }
    // Runs after the loop above has cleared each flag, as markPath also sets flags on other
    // joints.
    for (uint32_t i = 0; i < mJointNum; ++i)
        if (mpJoint[i].mpConstraint && mpJoint[i].mpOwner == mpOwner) markPath(&mpJoint[i]);
    sortJointOrder();
}

// Sorts joint indices by rising mDepth. Joints of equal depth may change places: depths 1, 1, 0
// give the order 2, 1, 0. Nothing may therefore depend on the order within one depth. Indices are
// stored as bytes.
void JointSkeleton::sortJointOrder() {
    if (!mpOrder) return;
    const uint32_t n = mJointNum;
    for (uint32_t i = 0; i < n; ++i) mpOrder[i] = uint8_t(i);
    for (uint32_t j = 0; j + 1 < n; ++j)
        for (uint32_t k = j + 1; k < n; ++k)
            if (mpJoint[mpOrder[j]].mDepth > mpJoint[mpOrder[k]].mDepth) {
                const uint8_t t = mpOrder[j];
                mpOrder[j] = mpOrder[k];
                mpOrder[k] = t;
            }
}

// Orders the joints so that each comes after its parent and after the joints its constraints read,
// as far as cycles allow. If a node cannot be allocated it returns false and leaves mDepth and the
// order as they were.
bool JointSkeleton::buildJointGraph() {
    const uint32_t n = mJointNum;
    if (n == 0) return true;
    // Room for 256 nodes, so mJointNum must not exceed that.
    uModelJointDAGNode* nodes[256] = {};
    uint32_t made = 0;
    bool ok = true;
    for (; made < n; ++made) {
        mpJoint[made].mOnConstraintPath = false;
        nodes[made] = new uModelJointDAGNode;
        if (!nodes[made]) {
            ok = false;
            break;
        }
        nodes[made]->mpJoint = &mpJoint[made];
    }
    if (ok) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t p = mpJoint[i].mParent;
            if (p != uModelJoint::kNone && p < n) nodes[i]->addDepend(nodes[p]);
        }
        for (uint32_t i = 0; i < n; ++i) {
            uModelJoint& J = mpJoint[i];
            uModelConstraint* H = J.mpConstraint;
            if (!H) continue;
            if (J.mpOwner == mpOwner) markPath(&J);
            // Every hook of the chain from H on (a chain has at most 32): the
            // joint comes after the inputs of each of its constraints.
            uint32_t hooks = 0;
            for (uModelConstraint* C = H; C && hooks < 32; C = C->getNext(), ++hooks) {
                const uint32_t inputs = C->getDependJointNum();
                for (uint32_t k = 0; k < inputs; ++k) {
                    uModelJoint* X = C->getDependJoint(k);
                    // Inputs from another array or another owner get no edge: their matrices are
                    // not computed in this pass, so no order here could help.
                    if (!X || X < mpJoint || X >= mpJoint + n || X->mpOwner != mpOwner) continue;
                    markPath(X);
                    // The input's node is found through its joint number. Without a number table
                    // the path is still marked, but no edge is added.
                    const uint8_t idx = mpNoTable ? mpNoTable[X->mNo] : uModelJoint::kNone;
                    if (idx != uModelJoint::kNone && idx < n) nodes[i]->addDepend(nodes[idx]);
                }
            }
        }
        // Levels are taken only once all edges are in place, since a later edge could raise them.
        for (uint32_t i = 0; i < n; ++i) nodes[i]->mLevel = uModelJointDAGNode::calcLevel(nodes[i]);
        for (uint32_t i = 0; i < n; ++i) mpJoint[i].mDepth = nodes[i]->mLevel;
    }
    // Also reached after a failed allocation; made counts just the nodes that exist.
    for (uint32_t i = 0; i < made; ++i) delete nodes[i];
    if (ok) sortJointOrder();
    return ok;
}

// World matrix without mScale: local rotation times the parent's matrix. The parent's rows are
// used as they are, so any scale in them carries through. The parent's WorldMat must already be
// current.
void JointSkeleton::calcJointWorld(uModelJoint& j, const matrix44& unitWorld) const {
    const uModelJoint* parent = j.getParentJoint();
    // Local copies: the stores into WorldMat cannot alias the parent's rows.
    const matrix44 P = parent ? parent->WorldMat : unitWorld;
    matrix44 R;
    qmath::rotationRows(R, j.mQuat);
    matrix44 W;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) W.m[r][c] = R.m[r][0] * P.m[0][c] + R.m[r][1] * P.m[1][c] + R.m[r][2] * P.m[2][c];
    const float tx = j.mTrans.x, ty = j.mTrans.y, tz = j.mTrans.z;
    for (int c = 0; c < 4; ++c) W.m[3][c] = tx * P.m[0][c] + ty * P.m[1][c] + tz * P.m[2][c] + P.m[3][c];
    j.WorldMat = W;
}

// World matrix with mScale. The rotation is applied to the parent's normalised axes and the scale
// to the joint's own rows, so unequal parent scale does not shear a rotated child. Example: parent
// rows of length 2 and mScale 3 give rows of length 6 with inheritScale, 3 without; mTrans.x 5
// moves the joint 10 either way.
void JointSkeleton::calcJointWorldScaled(uModelJoint& j, const matrix44& unitWorld, bool inheritScale) const {
    const uModelJoint* parent = j.getParentJoint();
    matrix44 R;
    qmath::rotationRows(R, j.mQuat);
    float s[3] = {j.mScale.x, j.mScale.y, j.mScale.z};
    // A root takes the unit's matrix unnormalised, so the unit's scale reaches it whatever
    // inheritScale says.
    if (!parent) {
        const matrix44& P = unitWorld;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                j.WorldMat.m[r][c] = s[r] * (R.m[r][0] * P.m[0][c] + R.m[r][1] * P.m[1][c] + R.m[r][2] * P.m[2][c]);
        for (int c = 0; c < 4; ++c)
            j.WorldMat.m[3][c] = j.mTrans.x * P.m[0][c] + j.mTrans.y * P.m[1][c] + j.mTrans.z * P.m[2][c] + P.m[3][c];
        return;
    }
    const matrix44& P = parent->WorldMat;
    float l[3];
    matrix44 Pn = P;
    for (int k = 0; k < 3; ++k) {
        l[k] = qmath::rowLength4(P.m[k]);
        if (inheritScale) s[k] *= l[k];
        // A row of almost no length is left as it is, which avoids dividing by zero.
        if (!(l[k] < qmath::kLengthEpsilon))
            for (int c = 0; c < 4; ++c) Pn.m[k][c] = P.m[k][c] / l[k];
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            j.WorldMat.m[r][c] = s[r] * (R.m[r][0] * Pn.m[0][c] + R.m[r][1] * Pn.m[1][c] + R.m[r][2] * Pn.m[2][c]);
    // Multiplying by the length again restores the parent's scale for the position, even when the
    // axes do not inherit it.
    for (int c = 0; c < 4; ++c)
        j.WorldMat.m[3][c] = j.mTrans.x * l[0] * Pn.m[0][c] + j.mTrans.y * l[1] * Pn.m[1][c] +
                             j.mTrans.z * l[2] * Pn.m[2][c] + P.m[3][c];
}

// Bit 0x40 or 0x4000 selects the scaled path, and 0x4000 also stops children from inheriting
// scale. So 0x40 scales with inheritance, 0x4000 without it, and neither bit ignores mScale. The
// result tells the caller whether the scaled path ran.
bool JointSkeleton::runJoints(const matrix44& unitWorld, uint32_t layerBits, bool runHooks, bool markedOnly) {
    const bool scaled = (layerBits & 0x4040) != 0;
    const bool inherit = (layerBits & 0x4000) == 0;
    for (uint32_t i = 0; i < mJointNum; ++i) {
        // Without an order array the joints run in array order, which then has to put parents
        // first.
        const uint8_t idx = mpOrder ? mpOrder[i] : uint8_t(i);
        if (idx >= mJointNum) continue;
        uModelJoint& j = mpJoint[idx];
        if (markedOnly && !j.mOnConstraintPath) continue;
        if (scaled) calcJointWorldScaled(j, unitWorld, inherit);
        else calcJointWorld(j, unitWorld);
        // The hook runs straight after its joint's matrix and before later joints, so a change it
        // makes to WorldMat reaches the children computed after it.
        if (runHooks && j.mpConstraint) j.mpConstraint->apply(&j, mpOwner);
    }
    return scaled;
}

// Array order is enough here: world matrices are only read and local values only written, so no
// joint depends on another's result.
void JointSkeleton::updateLocalFromWorld(const matrix44& unitWorld) {
    for (uint32_t i = 0; i < mJointNum; ++i) {
        const uModelJoint* parent = mpJoint[i].getParentJoint();
        mpJoint[i].calcLocalFromWorld(parent ? parent->WorldMat : unitWorld);
    }
}

// Writes 12 floats for each joint, in array order rather than sorted order, so out needs 12 times
// mJointNum floats and invBind one matrix per joint. Each block is inverse bind times world,
// transposed, with the fourth column dropped: the translation lands in elements 3, 7 and 11.
void JointSkeleton::writeSkinMatrices(float* out, const matrix44* invBind) const {
    for (uint32_t i = 0; i < mJointNum; ++i, out += 12) {
        const matrix44 B = invBind[i];
        const matrix44 W = mpJoint[i].WorldMat;
        float o[12];
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 4; ++r)
                o[c * 4 + r] =
                    B.m[r][0] * W.m[0][c] + B.m[r][1] * W.m[1][c] + B.m[r][2] * W.m[2][c] + B.m[r][3] * W.m[3][c];
        std::memcpy(out, o, sizeof o);
    }
}
