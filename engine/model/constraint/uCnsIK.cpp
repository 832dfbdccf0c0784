/*
 * Bends a chain of three or four model joints so that its last joint reaches a target point, then
 * blends the result into the joints' world matrices. The unit itself is the constraint on the
 * first joint, while each later entry owns a small constraint that calls back into writeJoint().
 * When the first joint is processed, apply() measures the chain, picks the target, applies ground
 * contact and limits, solves, and stores one matrix per entry. The later entries' constraints then
 * read those stored matrices, so the first joint has to be handled before them. Settings arrive
 * from a resource or through the property list, and the chain length is derived from the joint
 * numbers.
 */
#include "engine/model/constraint/uCnsIK.h"

#include "engine/core/KxPropertyList.h"
#include "engine/model/constraint/CnsProperties.h"
#include "engine/model/constraint/rCnsIK.h"
#include "engine/model/constraint/uCnsLookAt.h"
#include "engine/model/uModel.h"
#include "engine/model/uModelMath.h"

#include <cmath>

KX_IMPLEMENT_CLASS(uCnsIK, uConstraint)
KX_IMPLEMENT_CLASS_FLAGS(uCnsIK::uCnsJoint, uConstraint, "uCnsIK::uCnsJoint", KxDTI::FLAG_HIDDEN)
KX_IMPLEMENT_CLASS_FLAGS(uCnsIK::JointInfo, KxObject, "uCnsIK::JointInfo", 0)

namespace {

// Single-precision machine epsilon. It serves here as an absolute threshold for lengths and
// weights, so it is not scaled to the size of the model.
constexpr float kIkEps = 1.1920929e-7f;
constexpr float kDegToRad = 0.017453292f;

using V = vector3;
V v3(float x, float y, float z) { return {x, y, z, 0.0f}; }
V rowV(const matrix44& m, int r) { return v3(m.m[r][0], m.m[r][1], m.m[r][2]); }
V posV(const matrix44& m) { return rowV(m, 3); }
vector4 pos4(const matrix44& m) { return {m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]}; }
vector4 pos4(const V& p) { return {p.x, p.y, p.z, 1.0f}; }
V addV(const V& a, const V& b) { return v3(a.x + b.x, a.y + b.y, a.z + b.z); }
V subV(const V& a, const V& b) { return v3(a.x - b.x, a.y - b.y, a.z - b.z); }
V mulV(const V& a, float s) { return v3(a.x * s, a.y * s, a.z * s); }
float dotV(const V& a, const V& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float lenV(const V& a) { return std::sqrt(dotV(a, a)); }
V crossV(const V& a, const V& b) { return v3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x); }
// A vector shorter than epsilon comes back unchanged instead of being divided by almost nothing,
// so the result is not guaranteed to have unit length.
V unitV(const V& a) {
    const float l = lenV(a);
    return l >= kIkEps ? mulV(a, 1.0f / l) : a;
}
// Clears the fourth component as well, which suits the axis rows 0-2; used on row 3 it would wipe
// the 1 that marks a position.
void setRow(matrix44& m, int r, const V& v) { m.m[r][0] = v.x, m.m[r][1] = v.y, m.m[r][2] = v.z, m.m[r][3] = 0.0f; }

// The row of an axis code, negated for 3-5.
V axisRow(const matrix44& m, uint32_t code) {
    // Codes 0-5 name a row and a sign: 1 is row 1, 4 is row 1 negated.
    const V r = rowV(m, int(code % 3));
    return code >= 3 ? mulV(r, -1.0f) : r;
}

// Rows 0-2 each divided by its four-component length (kept below epsilon).
matrix44 normalisedRows(const matrix44& m) {
    matrix44 o = m;
    for (int r = 0; r < 3; ++r) {
        const float l = qmath::rowLength4(m.m[r]);
        if (!(l < kIkEps))
            for (int c = 0; c < 4; ++c) o.m[r][c] = m.m[r][c] / l;
    }
    return o;
}

// The inverse of a frame with orthonormal rows.
matrix44 rigidInverse(const matrix44& F) {
    // The transpose undoes the rotation, and the position is re-expressed on the frame's own axes
    // with its sign turned. This holds only while rows 0-2 are unit length and perpendicular.
    matrix44 inv = kIdentityMatrix;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) inv.m[r][c] = F.m[c][r];
    const V p = posV(F);
    for (int k = 0; k < 3; ++k) inv.m[3][k] = -dotV(p, rowV(F, k));
    return inv;
}

// Vectors are rows here, so a positive sine turns the X row towards Y.
matrix44 rotXY(float cosA, float sinA) {
    matrix44 m = kIdentityMatrix;
    m.m[0][0] = cosA, m.m[0][1] = sinA;
    m.m[1][0] = -sinA, m.m[1][1] = cosA;
    return m;
}

// Rounding, or side lengths that form no triangle, can push a computed cosine outside -1 to 1, and
// the square roots taken from it later would then give NaN.
float clampUnit(float c) { return c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c); }

bool aliveModel(const uModel* m) {
    const uint32_t s = m->getBeFlag();
    return s == cUnit::BE_NEW || s == cUnit::BE_ACTIVE;
}

quaternion quatOf(const matrix44& m) { return qmath::fromRotation(m); }

} // namespace

// ---- the chain entries ----

void uCnsIK::uCnsJoint::createPropertyList(KxPropertyList* list) {
    uConstraint::createPropertyList(list);
    list->addField(this, PT_BOOL, "mIsEffector", &mIsEffector);
}

// Does no solving of its own: it writes the matrix that the unit's apply() stored in this entry,
// and can be switched off separately through its own enable flag.
void uCnsIK::uCnsJoint::apply(uModelJoint* joint, uModel* model) {
    if (mpIK && mpInfo && mEnable) mpIK->writeJoint(*mpInfo, joint, model);
}

void uCnsIK::JointInfo::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    // Writes go through setJntNo() so that the constraint is attached again and the chain
    // recounted, which a plain field would not do.
    list->addAccessor(
        this, PT_S32, "mJntNo", +[](void* o, uint32_t) -> uint32_t { return uint32_t(static_cast<JointInfo*>(o)->mJntNo); },
        +[](void* o, uint32_t v, uint32_t) { static_cast<JointInfo*>(o)->setJntNo(int32_t(v)); }, PF_ACCESSOR);
    list->addField(this, PT_F32, "mRotMin", &mRotMin);
    list->addField(this, PT_F32, "mRotMax", &mRotMax);
    list->addField(this, PT_BOOL, "mReverse", &mReverse);
    list->addField(this, PT_F32, "mOffset", &mOffset);
    list->addField(this, PT_F32, "mScaleOffset", &mScaleOffset);
    list->addField(this, PT_F32, "mLen", &mLen, PF_READONLY);
    list->addField(this, PT_U32, "Dir", &mDir, PF_READONLY);
    list->addField(this, PT_U32, "Up", &mUp, PF_READONLY);
    list->addField(this, PT_CLASS, "mCnsJoint", &mCnsJoint, PF_NOSAVE);
    // The pointer is filled in by setupChain(), so the reference is listed only once a joint has
    // been looked up.
    if (mpJoint) list->addClassRef<uModelJoint>(this, "mpJoint", &mpJoint, 0x12);
}

// Any negative number is stored as -1, the mark for an empty entry. Entry 0 attaches the unit
// itself and the others attach their own constraint. Without a model only the number is kept, and
// update() can attach it later.
bool uCnsIK::JointInfo::setJntNo(int32_t no) {
    mJntNo = no < 0 ? -1 : no;
    if (mpIK && mpIK->mpModel) {
        uConstraint* c = mIndex == 0 ? static_cast<uConstraint*>(mpIK) : &mCnsJoint;
        c->attachToJointNo(mpIK->mpModel, uint32_t(mJntNo));
    }
    if (mpIK) mpIK->recount();
    return true;
}

// ---- the unit ----

uCnsIK::uCnsIK() : mColParam(sCollision::getDefaultParam()) {
    for (uint32_t i = 0; i < kEntries; ++i) {
        JointInfo& e = mJointInfo[i];
        // These back pointers have to be in place before the setJntNo() calls below, which recount
        // the chain through mpIK.
        e.mpIK = this;
        e.mIndex = int32_t(i);
        e.mCnsJoint.mpIK = this;
        e.mCnsJoint.mpInfo = &e;
    }
    for (uint32_t i = 0; i < 3; ++i) mJointInfo[i].setJntNo(int32_t(i + 1));
}

uCnsIK::~uCnsIK() {
    // Detaches the unit and its entries while the members are still alive, and only then gives
    // back the reference taken in setResource().
    remove();
    if (mpRes) mpRes->release();
    mpRes = nullptr;
}

const char* uCnsIK::getClassName() {
    return mpRes ? mpRes->mPath : DTI.getName();
}

void uCnsIK::move() {
    // A target model that is going or gone is dropped before it is read again.
    if (mpEffectorTargetModel && !aliveModel(mpEffectorTargetModel)) mpEffectorTargetModel = nullptr;
    if (mpUpVectorTargetModel && !aliveModel(mpUpVectorTargetModel)) mpUpVectorTargetModel = nullptr;
    uConstraint::move();
}

// The first argument is the address of a displacement. Adding it to both points moves the target
// and the up point together, so their relative position is kept; a zero address is ignored.
void uCnsIK::notify(uintptr_t a, uintptr_t) {
    if (!a) return;
    const V& v = *reinterpret_cast<const vector3*>(a);
    mEffectorPos = addV(mEffectorPos, v);
    mUpVectorPos = addV(mUpVectorPos, v);
}

// The chain ends at the first -1, so numbers 5, 6, -1, 8 count as two joints. An empty chain
// leaves mEffNo at its previous value.
void uCnsIK::recount() {
    int32_t n = 0;
    while (n < int32_t(kEntries) && mJointInfo[n].mJntNo != -1) ++n;
    mJointNum = n;
    if (n != 0) mEffNo = n - 1;
}

// Counts the target joints that can be read now: enabled, with a model, and with a joint of that
// number. It has to agree with the order in which getDependJoint() hands them out.
uint32_t uCnsIK::getDependJointNum() {
    uint32_t n = 0;
    if (mEffectorTargetModelEnable && mpEffectorTargetModel && mpEffectorTargetModel->getJointByNo(mEffectorTargetJointNo))
        ++n;
    if (mUpVectorTargetModelEnable && mpUpVectorTargetModel && mpUpVectorTargetModel->getJointByNo(mUpVectorTargetJointNo))
        ++n;
    return n;
}

uModelJoint* uCnsIK::getDependJoint(uint32_t i) {
    uModelJoint* eff = mpEffectorTargetModel ? mpEffectorTargetModel->getJointByNo(mEffectorTargetJointNo) : nullptr;
    uModelJoint* up = mpUpVectorTargetModel ? mpUpVectorTargetModel->getJointByNo(mUpVectorTargetJointNo) : nullptr;
    if (mEffectorTargetModelEnable && !mUpVectorTargetModelEnable) return eff;
    if (!mEffectorTargetModelEnable && mUpVectorTargetModelEnable) return up;
    if (!mEffectorTargetModelEnable) return nullptr;
    // With both targets enabled, index 0 falls back to the up joint when the effector joint is
    // missing, so a count of 1 still yields a valid joint at index 0.
    if (i == 0) return eff ? eff : up;
    return i == 1 ? up : nullptr;
}

// The entries' constraints share the unit's priority. The loop starts at 1 because entry 0 is the
// unit itself, which the base call has covered.
void uCnsIK::setPriority(uint32_t pri) {
    uConstraint::setPriority(pri);
    for (uint32_t i = 1; i < kEntries && mJointInfo[i].mJntNo != -1; ++i) mJointInfo[i].mCnsJoint.setPriority(pri);
}

// Rebuilds the attachments from the joint numbers. Everything is detached first, the leading run
// of valid entries is attached again, and entries behind a gap are cleared, so 1, 2, -1, 4 becomes
// 1, 2, -1, -1.
void uCnsIK::update() {
    remove();
    recount();
    for (uint32_t i = 0; i < kEntries; ++i) {
        if (int32_t(i) < mJointNum) mJointInfo[i].setJntNo(mJointInfo[i].mJntNo);
        else {
            mJointInfo[i].mJntNo = -1;
            mJointInfo[i].mCnsJoint.detachJoint();
        }
    }
    recount();
}

// Also drops a hand-placed effector position, so update(), which starts with this call, returns
// the effector to its computed target.
void uCnsIK::remove() {
    detachJoint();
    for (uint32_t i = 1; i < kEntries; ++i) mJointInfo[i].mCnsJoint.detachJoint();
    mManipEffectorPos = false;
}

cResource* uCnsIK::getResource() { return mpRes; }

// Both targets start out on the constrained model itself; a different model has to be set after
// this call.
void uCnsIK::setModel(uModel* model) {
    uConstraint::setModel(model);
    mpEffectorTargetModel = mpUpVectorTargetModel = model;
}

void uCnsIK::setJointList(uModelJoint** joints, uint32_t count) {
    // A null pointer in the list leaves that entry's old number in place, and joints beyond the
    // last entry are ignored.
    for (uint32_t i = 0; i < count && i < kEntries; ++i)
        if (joints && joints[i]) mJointInfo[i].setJntNo(joints[i]->mNo);
}

// Accepts the axis codes 0-5 that axisRow() reads; anything larger is refused and the old code
// stays.
bool uCnsIK::setDir(uint32_t code) {
    if (code > 5) return false;
    mDir = code;
    return true;
}

bool uCnsIK::setUp(uint32_t code) {
    if (code > 5) return false;
    mUp = code;
    return true;
}

// Choosing a target model ends manual placement, which would otherwise override the target joint
// in computeTargets().
void uCnsIK::setEffectorTargetModel(uModel* m) {
    mpEffectorTargetModel = m;
    mManipEffectorPos = false;
}

void uCnsIK::setUpVectorTargetModel(uModel* m) {
    mpUpVectorTargetModel = m;
    mManipUpVector = false;
}

// A resource of the wrong class or with an unusable joint count is turned away before anything
// changes. A null resource releases the old one but leaves the settings copied from it in force.
void uCnsIK::setResource(cResource* resource) {
    if (resource && !resource->isKindOf(&rCnsIK::DTI)) return;
    const rCnsIK* r = static_cast<const rCnsIK*>(resource);
    // Four entries held: a longer (or negative) chain is no chain of ours.
    if (r && (r->mJointNum < 0 || r->mJointNum > int32_t(kEntries))) return;
    if (mpRes) mpRes->release();
    mpRes = nullptr;
    if (!r) return;
    resource->addRef();
    mpRes = const_cast<rCnsIK*>(r);
    uConstraint::setResource(resource);
    // All entries are emptied first, so going from a four-joint resource to a three-joint one
    // leaves no old fourth joint behind.
    for (JointInfo& e : mJointInfo) e.setJntNo(-1);
    for (int32_t i = 0; i < r->mJointNum; ++i) {
        JointInfo& e = mJointInfo[i];
        const rCnsIK::JointInfo& s = r->mJoint[i];
        e.setJntNo(s.mJntNo);
        e.mRotMin = s.mRotMin, e.mRotMax = s.mRotMax, e.mReverse = s.mReverse;
        e.mOffset = s.mOffset, e.mScaleOffset = s.mScaleOffset;
    }
    // A negative axis code in the resource means the current axis is kept, and codes above 5 are
    // refused by the setter.
    if (r->mDir >= 0) setDir(uint32_t(r->mDir));
    if (r->mUp >= 0) setUp(uint32_t(r->mUp));
    mEffectorLimitEnable = r->mEffectorLimitEnable;
    mEffPitchMin = r->mEffPitchMin, mEffPitchMax = r->mEffPitchMax;
    mEffRotMin = r->mEffRotMin, mEffRotMax = r->mEffRotMax;
    mEffDistMin = r->mEffDistMin, mEffDistMax = r->mEffDistMax;
    mJointLimitEnable = r->mJointLimitEnable;
    mEffectorTargetModelEnable = r->mEffectorTargetModelEnable;
    mEffectorTargetJointNo = r->mEffectorTargetJointNo;
    // When this is set in the resource, the target model put there by setModel() is cleared, and
    // one has to be supplied through the setter. The same goes for the up vector below.
    if (r->mEffectorTargetModel) setEffectorTargetModel(nullptr);
    mUpVectorTargetModelEnable = r->mUpVectorTargetModelEnable;
    mUpVectorTargetJointNo = r->mUpVectorTargetJointNo;
    if (r->mUpVectorTargetModel) setUpVectorTargetModel(nullptr);
    mCollisionEnable = r->mCollisionEnable;
    mHeelOffset = r->mHeelOffset;
    // checkGround() compares this with a distance that is never below zero, so a negative height
    // would rule out contact altogether.
    mHeelHeight = r->mHeelHeight > 0.0f ? r->mHeelHeight : 0.0f;
    mFitHeel = r->mFit;
    mCheckUpper = r->mCheckGroundLengthUpper, mCheckLower = r->mCheckGroundLengthLower;
    mGroundLevel = r->mGroundLevel;
    mGroundDistAdapt = r->mGroundDistAdapt;
    mEffLimitMode = r->mEffLimitMode, mJointLimitMode = r->mJointLimitMode;
    mCollisionMode = r->mCollisionMode, mEffectorBehavior = r->mEffectorBehavior;
    mHalfChainLength = r->mHalfChainLength, mIgnorePose = r->mIgnorePose;
    mLimitCoord = r->mLimitCoord;
    mLimitCoordOffset = v3(r->mLimitCoordOffset.x, r->mLimitCoordOffset.y, r->mLimitCoordOffset.z);
    mEffectorControl = r->mEffectorControl;
    mOffsetMat = r->mOffsetMat;
    mCenterRefJntNo = r->mCenterRefJntNo;
    mCenterPosOffset = v3(r->mCenterPosOffset.x, r->mCenterPosOffset.y, r->mCenterPosOffset.z);
    mTransScale = v3(r->mTransScale.x, r->mTransScale.y, r->mTransScale.z);
}

// ---- properties ----

namespace {

uCnsIK* asIK(void* o) { return static_cast<uCnsIK*>(o); }

} // namespace

void uCnsIK::addCollisionProperties(KxPropertyList* list) {
    list->addField(this, PT_U32, "CollisionType", &mColParam.mTypeMask);
    list->addField(this, PT_U32, "CollisionFilter", &mColParam.mAttributeMask);
    list->addField(this, PT_U32, "CollisionCheckGroupBit", &mColParam.mGroupMask);
}

void uCnsIK::createPropertyList(KxPropertyList* list) {
    uConstraint::createPropertyList(list);
    cnsprop::addResource<uCnsIK, rCnsIK>(list, this, "mpCnsIKRes");
    list->addMarker(PT_GROUP, "UpVector", 6);
    // Both axes are set through their setters, so an out-of-range code typed into the property is
    // dropped instead of stored.
    list->addAccessor(
        this, PT_U32, "Dir", +[](void* o, uint32_t) -> uint32_t { return asIK(o)->mDir; },
        +[](void* o, uint32_t v, uint32_t) { asIK(o)->setDir(v); }, PF_ACCESSOR);
    list->addAccessor(
        this, PT_U32, "Up", +[](void* o, uint32_t) -> uint32_t { return asIK(o)->mUp; },
        +[](void* o, uint32_t v, uint32_t) { asIK(o)->setUp(v); }, PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
    // Both values are derived by recount() from the joint numbers, so they are shown but not
    // edited.
    list->addField(this, PT_S32, "mJointNum", &mJointNum, PF_READONLY);
    list->addField(this, PT_S32, "mEffNo", &mEffNo, PF_READONLY);
    list->addMarker(PT_GROUP, "Joint List", 6);
    // Assigning an entry copies only its joint number. Limits, offsets and direction are edited on
    // the entry itself.
    KxPropertyList::withPointee(list->addAccessor(
        this, PT_CLASSREF, "mJointInfo",
        +[](void* o, uint32_t i) -> KxObject* { return i < kEntries ? &asIK(o)->mJointInfo[i] : nullptr; },
        +[](void* o, KxObject* v, uint32_t i) {
            if (auto* e = kxCast<JointInfo>(v); e && i < kEntries) asIK(o)->mJointInfo[i].setJntNo(e->mJntNo);
        },
        0xA0, +[](void*) -> uint32_t { return kEntries; }), &JointInfo::DTI);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Effector Control", 2);
    list->addField(this, PT_U32, "mEffectorControl", &mEffectorControl);
    list->addField(this, PT_MATRIX44, "mOffsetMat", &mOffsetMat);
    list->addField(this, PT_S32, "mCenterRefJntNo", &mCenterRefJntNo);
    list->addField(this, PT_VECTOR3, "mCenterPosOffset", &mCenterPosOffset);
    list->addField(this, PT_VECTOR3, "mTransScale", &mTransScale);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Effector Pos", 2);
    list->addField(this, PT_BOOL, "Manipulate EffectorPos", &mManipEffectorPos);
    list->addField(this, PT_BOOL, "Manipulate Up Vector", &mManipUpVector);
    list->addField(this, PT_VECTOR3, "mEffectorPos", &mEffectorPos);
    list->addField(this, PT_VECTOR3, "mUpVectorPos", &mUpVectorPos);
    list->addField(this, PT_BOOL, "Manipulate EffectorRot", &mManipEffectorRot);
    // Reading builds a full transform in the scratch buffer from the stored rotation and
    // mEffectorPos. Writing stores the matrix but leaves mEffectorPos alone, so the position row
    // of a written matrix does not move the effector.
    list->addAccessor(
        this, PT_MATRIX44, "mEffectorRot",
        +[](void* o, void* scratch, uint32_t) -> const void* {
            matrix44& m = *static_cast<matrix44*>(scratch);
            m = asIK(o)->mEffectorRot;
            for (int c = 0; c < 3; ++c) m.m[c][3] = 0.0f;
            const V& p = asIK(o)->mEffectorPos;
            m.m[3][0] = p.x, m.m[3][1] = p.y, m.m[3][2] = p.z, m.m[3][3] = 1.0f;
            return scratch;
        },
        +[](void* o, const void* v, uint32_t) { asIK(o)->mEffectorRot = *static_cast<const matrix44*>(v); }, 0x880);
    list->addField(this, PT_BOOL, "mEffectorTargetModelEnable", &mEffectorTargetModelEnable);
    list->addField(this, PT_BOOL, "mUpVectorTargetModelEnable", &mUpVectorTargetModelEnable);
    cnsprop::addModel<uCnsIK, &uCnsIK::mpEffectorTargetModel, &uCnsIK::setEffectorTargetModel>(
        list, this, "mpEffectorTargetModel", 0x90);
    cnsprop::addModel<uCnsIK, &uCnsIK::mpUpVectorTargetModel, &uCnsIK::setUpVectorTargetModel>(
        list, this, "mpUpVectorTargetModel", 0x90);
    list->addField(this, PT_U32, "mEffectorTargetJointNo", &mEffectorTargetJointNo, 0x80);
    list->addField(this, PT_U32, "mUpVectorTargetJointNo", &mUpVectorTargetJointNo, 0x80);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Limit Option", 2);
    list->addField(this, PT_BOOL, "mEffectorLimitEnable", &mEffectorLimitEnable, 0x800);
    list->addField(this, PT_BOOL, "mJointLimitEnable", &mJointLimitEnable, 0x800);
    list->addField(this, PT_F32, "mEffPitchMin", &mEffPitchMin);
    list->addField(this, PT_F32, "mEffPitchMax", &mEffPitchMax);
    list->addField(this, PT_F32, "mEffRotMin", &mEffRotMin);
    list->addField(this, PT_F32, "mEffRotMax", &mEffRotMax);
    list->addField(this, PT_F32, "mEffDistMin", &mEffDistMin);
    list->addField(this, PT_F32, "mEffDistMax", &mEffDistMax);
    list->addField(this, PT_S32, "Effector Limit Mode", &mEffLimitMode, 0x800);
    list->addField(this, PT_S32, "Joint Limit Mode", &mJointLimitMode, 0x800);
    list->addField(this, PT_S32, "Limit Coordinate", &mLimitCoord);
    list->addField(this, PT_VECTOR3, "Limit Coordinate Offset", &mLimitCoordOffset);
    list->addField(this, PT_S32, "Effector Behavior", &mEffectorBehavior, 0x800);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Collision Option", 2);
    list->addField(this, PT_BOOL, "mCollisionEnable", &mCollisionEnable, 0x800);
    list->addField(this, PT_S32, "Collision Mode", &mCollisionMode, 0x800);
    list->addField(this, PT_F32, "mHeelOffset", &mHeelOffset, 0x800);
    list->addField(this, PT_F32, "mHeelHeight", &mHeelHeight, 0x800);
    list->addField(this, PT_BOOL, "Fit Heel", &mFitHeel);
    list->addField(this, PT_BOOL, "Ground Distance Adapt", &mGroundDistAdapt);
    list->addField(this, PT_F32, "Check Upper", &mCheckUpper, 0x800);
    list->addField(this, PT_F32, "Check Lower", &mCheckLower, 0x800);
    list->addField(this, PT_F32, "Ground Level", &mGroundLevel, 0x800);
    list->addField(this, PT_VECTOR3, "Ground Normal", &mGroundNormal, 0x800);
    list->addField(this, PT_U32, "Hit Ground", &mHitGround);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "SCollision Param", 2);
    addCollisionProperties(list);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Debug", 2);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addField(this, PT_F32, "mGroundDistance", &mGroundDistance);
}

// ---- the solve ----

bool uCnsIK::chainUsable() const {
    // Tested by apply() before solving and again by writeJoint() before writing. The weight test
    // is phrased so that a NaN fails too. A joint number that appears twice is rejected, since two
    // entries would then write the same joint.
    if (!mEnable || !(mBlendWeight > kIkEps) || (mJointNum != 3 && mJointNum != 4)) return false;
    for (int32_t i = 0; i < mJointNum; ++i)
        for (int32_t k = i + 1; k < mJointNum; ++k)
            if (mJointInfo[i].mJntNo == mJointInfo[k].mJntNo) return false;
    return mDir <= 5 && mUp <= 5;
}

// Measures the chain as currently posed and gives each joint a rest frame whose X runs along the
// Dir axis. Returns false when a joint is missing or a segment has no length, and apply() then
// skips the solve.
bool uCnsIK::setupChain(uModel* model) {
    if (!model) return false;
    const int32_t n = mJointNum;
    for (int32_t i = 0; i < n; ++i) {
        JointInfo& e = mJointInfo[i];
        e.mDir = mDir, e.mUp = mUp;
        e.mpJoint = model->getJointByNo(uint32_t(e.mJntNo));
        if (!e.mpJoint) return false;
        e.mCnsJoint.mIsEffector = i == n - 1;
        // The later joints' matrices are needed here before their own constraints have run, so
        // they are computed now, from the top of the chain downwards. The root's matrix is taken
        // as it stands.
        if (i > 0) computeJointWorldMatrix(e.mpJoint, model);
        const matrix44& W = e.mpJoint->WorldMat;
        const V dir = axisRow(W, mDir), up = axisRow(W, mUp);
        // The solve works on unit axes; these lengths let writeJoint() put the joint's scale back
        // at the end.
        for (int r = 0; r < 3; ++r) e.mRowLen[r] = qmath::rowLength4(W.m[r]);
        // Taken from the root, this length scales the heel offset, the ground ray and the effector
        // distance limits, so those settings follow the size of the character.
        e.mAxisLen = lenV(dir);
        V p = posV(W);
        if (i > 0) {
            const matrix44& Fp = mJointInfo[i - 1].mRest;
            const V X = rowV(Fp, 0), pp = posV(Fp);
            // Drops the joint onto the previous frame's X axis so that the segments lie exactly on
            // the solver's lines. A joint at (3, 0.2, 0) in that frame is treated as lying at (3,
            // 0, 0), giving a segment of length 3.
            p = addV(pp, mulV(X, dotV(X, subV(p, pp))));
        }
        matrix44 F = kIdentityMatrix;
        makeAimMatrixXY(F, dir, up, pos4(p));
        e.mRest = F;
        matrix44 Wn = normalisedRows(W);
        // Stores how the joint's own axes sit relative to its rest frame. Multiplying this by a
        // solved frame later gives back the joint's axes whatever Dir and Up are.
        e.mOffsetFrame = Wn * rigidInverse(F);
    }
    for (int32_t i = 0; i + 1 < n; ++i) {
        JointInfo& e = mJointInfo[i];
        // The offset is added before scaling: a distance of 10 with offset 2 and scale 1.5 gives
        // 18. Zero or negative lengths stop the solve because the law of cosines divides by them.
        e.mLen = (lenV(subV(posV(mJointInfo[i + 1].mRest), posV(e.mRest))) + e.mOffset) * e.mScaleOffset;
        if (e.mLen <= kIkEps) return false;
    }
    mJointInfo[n - 1].mLen = 0.0f;
    return true;
}

// Settles mEffectorPos and mUpVectorPos and returns two frames: C, at the root, and Lf, against
// which limits are measured. The sources are applied in turn, rest pose, effector control, target
// joint, hand-placed position, and a later one overrides an earlier one.
void uCnsIK::computeTargets(uModel* model, matrix44& C, matrix44& Lf) {
    JointInfo& root = mJointInfo[0];
    JointInfo& eff = mJointInfo[mJointNum - 1];
    const V Root = posV(root.mRest), Z0 = rowV(root.mRest, 2);
    C = kIdentityMatrix;
    makeAimMatrixXZ(C, subV(posV(eff.mRest), Root), Z0, pos4(Root));
    bool effAllowed = true, upAllowed = true;
    // On one model, the same joint for both targets would make the up direction parallel to the
    // chain direction and leave no bend plane, so neither joint is read.
    if (mEffectorTargetModelEnable && mUpVectorTargetModelEnable && mEffectorTargetJointNo == mUpVectorTargetJointNo)
        effAllowed = upAllowed = false;
    // Kept aside because the control steps below overwrite mEffectorPos even when it is placed by
    // hand; it is put back after them.
    const V heldEff = mEffectorPos;
    if (!mManipEffectorPos && !mEffectorTargetModelEnable) mEffectorPos = posV(eff.mRest);
    if (mEffectorControl != 0) {
        matrix44 E = eff.mRest;
        if (mEffectorControl & CONTROL_ANIMATED) {
            // Rebuilds the effector's transform from local matrices up through the parents, so it
            // does not depend on world matrices that constraints have changed. The step limit
            // keeps a looped parent chain from hanging the solve.
            E = eff.mpJoint->getLocalMatrix();
            uint32_t steps = 0;
            for (const uModelJoint* j = eff.mpJoint->getParentJoint(); j && steps < 256; j = j->getParentJoint(), ++steps)
                E = E * j->getLocalMatrix();
            E = E * model->getJointMatrix(-1);
        }
        mEffectorPos = posV(E);
        const matrix44& MW = model->getJointMatrix(-1);
        const V r0 = rowV(MW, 0), r1 = rowV(MW, 1), r2 = rowV(MW, 2);
        if (mEffectorControl & CONTROL_SCALE) {
            const uModelJoint* cj = mCenterRefJntNo != -1 ? model->getJointByNo(uint32_t(mCenterRefJntNo)) : nullptr;
            V centre = cj ? v3(cj->mTrans.x, cj->mTrans.y, cj->mTrans.z) : v3(model->mPos.x, model->mPos.y, model->mPos.z);
            centre = addV(centre, addV(mulV(r0, mCenterPosOffset.x), addV(mulV(r1, mCenterPosOffset.y), mulV(r2, mCenterPosOffset.z))));
            const V d = subV(mEffectorPos, centre);
            // The offset from the centre is split along the model's axes, scaled on each and put
            // together again. With mTransScale.y at 0.5, the effector's height over the centre
            // along the model's Y axis is halved.
            const V s = v3(dotV(d, r0) * mTransScale.x, dotV(d, r1) * mTransScale.y, dotV(d, r2) * mTransScale.z);
            mEffectorPos = addV(centre, addV(mulV(r0, s.x), addV(mulV(r1, s.y), mulV(r2, s.z))));
        }
        if (mEffectorControl & CONTROL_PLANE) {
            // Treats rows 0 and 2 of the matrix as a tilted plane through the model: only the
            // height this gives is added, followed by the matrix's translation. With row 0 at
            // (0.8, 0.6, 0), dx 10 and dz 0, the effector rises by 6.
            const float dx = mEffectorPos.x - model->mPos.x, dz = mEffectorPos.z - model->mPos.z;
            const V v = addV(mulV(rowV(mOffsetMat, 0), dx), mulV(rowV(mOffsetMat, 2), dz));
            mEffectorPos.y += v.y;
            mEffectorPos = addV(mEffectorPos, posV(mOffsetMat));
        }
        // The turned matrix is put on the joint because apply() afterwards copies the joint's
        // matrix into mEffectorRot, unless the rotation is set by hand, and writeJoint() reads it
        // as well.
        if (mEffectorControl & CONTROL_ROT_OFFSET) eff.mpJoint->WorldMat = E * mOffsetMat;
        else mEffectorRot = E;
    }
    if (mEffectorTargetModelEnable && effAllowed && mpEffectorTargetModel)
        if (uModelJoint* tj = mpEffectorTargetModel->getJointByNo(mEffectorTargetJointNo)) mEffectorPos = posV(tj->WorldMat);
    if (mManipEffectorPos) mEffectorPos = heldEff;
    mEffectorPos.w = 0.0f;

    const V heldUp = mUpVectorPos;
    // Without a target, the up point is placed 100 units to the side of the chain's midpoint,
    // within the bend plane. C is not rebuilt from it and keeps the Z taken from the root's rest
    // frame.
    if (!mManipUpVector && !mUpVectorTargetModelEnable)
        mUpVectorPos = addV(mulV(addV(Root, mEffectorPos), 0.5f), mulV(unitV(crossV(Z0, subV(mEffectorPos, Root))), 100.0f));
    if (mUpVectorTargetModelEnable && upAllowed && mpUpVectorTargetModel) {
        if (uModelJoint* tj = mpUpVectorTargetModel->getJointByNo(mUpVectorTargetJointNo)) mUpVectorPos = posV(tj->WorldMat);
        // This runs even when the joint was not found, in which case the up point from an earlier
        // frame is used.
        makeAimMatrixXY(C, subV(mEffectorPos, Root), subV(mUpVectorPos, Root), pos4(Root));
    }
    if (mManipUpVector) {
        mUpVectorPos = heldUp;
        makeAimMatrixXY(C, subV(mEffectorPos, Root), subV(heldUp, Root), pos4(Root));
    }
    if (mLimitCoord == 1) {
        // These offsets are radians, unlike the limits, which are degrees. The rows below turn
        // about X first, then Y, then Z, and the result is applied ahead of the root's rest
        // matrix.
        const float x = mLimitCoordOffset.x, y = mLimitCoordOffset.y, z = mLimitCoordOffset.z;
        const float cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z), sz = std::sin(z);
        matrix44 R = kIdentityMatrix;
        setRow(R, 0, v3(cy * cz, cy * sz, -sy));
        setRow(R, 1, v3(sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy));
        setRow(R, 2, v3(cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy));
        const matrix44 G = R * getJointRestWorldMatrix(model, uint32_t(root.mJntNo));
        Lf = kIdentityMatrix;
        makeAimMatrixXY(Lf, axisRow(G, mDir), axisRow(G, mUp), pos4(G));
    } else {
        Lf = C;
    }
}

// Keeps the heading of M's X axis, measured in the XY plane of Lf, between two angles in degrees,
// and returns true only when M was turned. If edge is given, it remembers the limit last
// approached from inside. A target swinging round behind the joint then stays on that limit
// instead of jumping to the opposite one.
bool uCnsIK::limitYaw(matrix44& M, const matrix44& Lf, float minDeg, float maxDeg, vector3* edge) {
    const V X = rowV(M, 0);
    const float a = dotV(X, rowV(Lf, 0)), b = dotV(X, rowV(Lf, 1)), c = dotV(X, rowV(Lf, 2));
    const float r = std::sqrt(a * a + b * b);
    // X along Lf's Z: no yaw to measure, nothing to clamp.
    if (r < kIkEps) return false;
    const float hx = a / r, hy = b / r;
    const float mn = minDeg * kDegToRad, mx = maxDeg * kDegToRad;
    const float Ax = std::cos(mn), Ay = std::sin(mn), Bx = std::cos(mx), By = std::sin(mx);
    const float ab = Ax * Bx + Ay * By;
    float mxv, myv;
    // The two limits point the same way. With different angles, as in -180 to 180, that is a full
    // turn and nothing is clamped; with equal angles, the single allowed heading serves as the
    // middle.
    if (ab > 0.9999f) {
        if (minDeg != maxDeg) return false;
        mxv = Ax, myv = Ay;
    } else if (ab < -0.9999f) {
        // Limits half a turn apart add up to nearly nothing, so the middle is found by turning the
        // upper limit back by 90 degrees: -90 to 90 gives (1, 0).
        mxv = std::sin(mx), myv = -std::cos(mx);
    } else {
        mxv = Ax + Bx, myv = Ay + By;
        const float l = std::sqrt(mxv * mxv + myv * myv);
        mxv /= l, myv /= l;
        // For ranges wider than 180 degrees the sum of the limits points into the forbidden gap.
        // With -150 to 150 it gives (-1, 0), which is flipped to (1, 0).
        if (std::sin(mx - mn) <= 0.0f) mxv = -mxv, myv = -myv;
    }
    // An all-zero edge means none has been recorded yet, and the upper limit is taken to begin
    // with.
    if (edge && edge->x == 0.0f && edge->y == 0.0f && edge->z == 0.0f) *edge = v3(Bx, By, 0.0f);
    const float nearA = Bx * hx + By * hy < Ax * hx + Ay * hy;   // A nearer
    // A heading is inside when it is no further from the middle than the limits are. For -30 to 60
    // the middle is 15 and the limits are 45 away, so 50 passes and 70 is clamped.
    if (mxv * Ax + myv * Ay <= mxv * hx + myv * hy) {
        if (edge) *edge = nearA ? v3(Ax, Ay, 0.0f) : v3(Bx, By, 0.0f);
        return false;
    }
    V e = edge ? *edge : (nearA ? v3(Ax, Ay, 0.0f) : v3(Bx, By, 0.0f));
    const float el = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    if (el > 0.0f) e = mulV(e, 1.0f / el);
    // Only the heading changes, while the part along Lf's Z is kept. With limits 0 to 30 and no
    // stored edge, the direction (0, 0.8, 0.6) becomes about (0.693, 0.4, 0.6).
    const float nx = e.x * r, ny = e.y * r, nz = c;
    const V world = addV(mulV(rowV(Lf, 0), nx), addV(mulV(rowV(Lf, 1), ny), mulV(rowV(Lf, 2), nz)));
    makeAimMatrixXZ(M, world, rowV(M, 2), pos4(M));
    return true;
}

// Limits the effector's pitch, then its yaw, then its distance, rewriting both d and target to
// match and building the aim frame T. The return value reports a yaw clamp only; a pitch or
// distance clamp does not show in it.
bool uCnsIK::limitEffector(matrix44& T, vector3& d, vector3& target, const vector3& up, vector3* edge,
                           const matrix44& Lf, float pitchMin, float pitchMax, float yawMin, float yawMax,
                           float distMin, float distMax) {
    V n = unitV(v3(dotV(d, rowV(Lf, 0)), dotV(d, rowV(Lf, 1)), dotV(d, rowV(Lf, 2))));
    // Positive pitch leans towards -Z, so the smaller pitch gives the larger Z bound: a pitchMin
    // of -30 allows Z up to 0.5.
    const float zmax = std::sin(-pitchMin * kDegToRad), zmin = std::sin(-pitchMax * kDegToRad);
    float clampTo = 0.0f;
    bool clamp = false;
    if (n.z > zmax) clamp = true, clampTo = pitchMin;
    else if (n.z < zmin) clamp = true, clampTo = pitchMax;
    if (clamp) {
        n.z = 0.0f;
        const float l2 = n.x * n.x + n.y * n.y;
        if (l2 > kIkEps) {
            // Shrinks or stretches the XY part so that the vector is unit length again once Z is
            // set. With pitchMin at -30, (0, 0.6, 0.8) becomes (0, 0.866, 0.5).
            const float s = std::cos(-clampTo * kDegToRad) / std::sqrt(l2);
            n.x *= s, n.y *= s;
            n.z = std::sin(-clampTo * kDegToRad);
        }
    }
    const V w = addV(mulV(rowV(Lf, 0), n.x), addV(mulV(rowV(Lf, 1), n.y), mulV(rowV(Lf, 2), n.z)));
    makeAimMatrixXZ(T, w, up, pos4(Lf));
    const bool result = limitYaw(T, Lf, yawMin, yawMax, edge);
    // limitYaw() aimed T with T's own Z, so the frame is aimed once more with the requested up
    // axis along the clamped direction.
    makeAimMatrixXZ(T, rowV(T, 0), up, pos4(T));
    // The distance is the target's projection onto the clamped direction, so a target 10 away and
    // 60 degrees to the side gives 5, before the distance range is applied.
    float t = dotV(subV(target, posV(T)), rowV(T, 0));
    if (t < distMin) t = distMin;
    else if (t > distMax) t = distMax;
    d = mulV(rowV(T, 0), t);
    target = addV(posV(T), d);
    return result;
}

// Looks for ground under p and returns 1 only when the heel is at or below it. It also leaves the
// distance, normal and hit details behind for apply() and fitHeel(), and may move p up or down.
// When nothing is hit, a flat plane at mGroundLevel stands in.
uint32_t uCnsIK::checkGround(vector3& p, sCollision::TriangleInfo& hit) {
    const float a = mJointInfo[0].mAxisLen;
    const linesegment seg(v3(p.x, p.y + mCheckUpper * a, p.z), v3(p.x, p.y - mCheckLower * a, p.z));
    mGroundDistance = mCheckLower;
    sCollision* col = sCollision::get();
    mCastResult = col ? col->castSegment(seg, false, &hit, mColParam) : 0;
    const float baseY = mpModel ? mpModel->mPos.y : 0.0f;
    if (mCastResult) {
        const float hy = hit.mHitPos.y;
        if (!mGroundDistAdapt || mManipEffectorPos) {
            // Height of the heel over the hit point, with penetration counted as zero. For p.y
            // 1.2, scale 1, heel offset 0.1 and ground at 1.3, the result is -0.2, so contact is
            // reported and apply() lifts the effector to 1.4.
            float g = p.y - mHeelOffset * a - hy;
            mGroundDistance = g < 0.0f ? 0.0f : g;
        } else {
            // Here the height comes from the model's base and is carried over to the ground that
            // was hit. With base 0, p.y 0.4, heel offset 0.1 and ground at 0.5, the clearance of
            // 0.3 is kept and p.y becomes 0.9.
            float g = p.y - mHeelOffset - baseY;
            if (g < 0.0f) g = 0.0f;
            mGroundDistance = g;
            p.y = g + mHeelOffset + hy;
            mLastGroundHeight = hy;
        }
        // Further up than the heel height the foot counts as off the ground, and mGroundNormal
        // keeps its last value. In between, the return is still 0 but the normal is refreshed, so
        // fitHeel() can start leaning the foot early.
        if (mGroundDistance > mHeelHeight) return 0;
        // The ground's own normal: a segment's hit normal only reverses the segment.
        mGroundNormal = unitV(v3(hit.mPlane.x, hit.mPlane.y, hit.mPlane.z));
        return mGroundDistance == 0.0f ? 1 : 0;
    }
    float g = p.y - mHeelOffset * a - mGroundLevel;
    if (g < 0.0f) g = 0.0f;
    mGroundDistance = g;
    if (mGroundDistAdapt && !mManipEffectorPos) {
        const float u = g < mCheckLower ? g : mLastGroundHeight;
        const float above = p.y - mHeelOffset - baseY;
        p.y = mHeelOffset + u + (above > 0.0f ? above : 0.0f);
    }
    if (mGroundDistance > mHeelHeight) return 0;
    // Close enough to the flat plane, a hit is filled in by hand so that apply() and other readers
    // find a point and normal as they would after a real cast.
    mCastResult = 1;
    hit.mHitNormal = {mGroundNormal.x, mGroundNormal.y, mGroundNormal.z, 0.0f};
    hit.mPlane = {mGroundNormal.x, mGroundNormal.y, mGroundNormal.z, 0.0f};
    hit.mHitPos = {p.x, mGroundLevel, p.z, 1.0f};
    return mGroundDistance == 0.0f ? 1 : 0;
}

namespace {

// The in-plane turns of two segments of lengths La, Lb reaching distance D
// by the law of cosines (clamped): Ra at the first joint, Rb at the second
// (placed La along the first); reverse bends the other way.
void twoSegmentBend(float La, float Lb, float D, bool reverse, matrix44& Ra, matrix44& Rb) {
    // With lengths 3 and 4 and distance 5, cosA is 0.6 and cosB is 0, a right angle at the middle
    // joint. At distance 8 the values 1.19 and -1.63 are clamped to 1 and -1, which lays both
    // segments out straight. Callers must rule out zero lengths and a zero distance.
    const float cosA = clampUnit((D * D + La * La - Lb * Lb) / (2.0f * La * D));
    const float cosB = clampUnit((Lb * Lb + La * La - D * D) / (2.0f * La * Lb));
    const float sinA = std::sqrt(1.0f - cosA * cosA), sinB = std::sqrt(1.0f - cosB * cosB);
    const float s = reverse ? -1.0f : 1.0f;
    Ra = rotXY(cosA, s * sinA);
    Rb = kIdentityMatrix;
    // cosB is the angle between the segments, while the second frame turns by what is left to 180
    // degrees, hence the negated cosine.
    setRow(Rb, 0, v3(-cosB, -s * sinB, 0.0f));
    setRow(Rb, 1, v3(s * sinB, -cosB, 0.0f));
    Rb.m[3][0] = La;
}

} // namespace

// Solves the chain with two segments. The bends are placed on T, then the root is limited, and the
// second joint is rebuilt on the limited root before its own limit is applied.
void uCnsIK::solveTwo(const matrix44& T, const vector3& d, const matrix44& Lf) {
    JointInfo &e0 = mJointInfo[0], &e1 = mJointInfo[1];
    const float L0 = e0.mLen, L1 = e1.mLen, D = lenV(d);
    // This only records the fact; the clamped cosines already stretch the chain towards the
    // target.
    if (D >= L0 + L1) mSolveFlags |= SOLVE_OUT_OF_REACH;
    twoSegmentBend(L0, L1, D, e1.mReverse, e0.mBend, e1.mBend);
    const matrix44& R1 = e1.mBend;
    e0.mSolved = e0.mBend * T;
    e1.mSolved = R1 * e0.mSolved;
    if (!mJointLimitEnable) return;
    const matrix44 rootLimit = mLimitCoord == 1 ? Lf : e0.mRest;
    e0.mLimited = limitYaw(e0.mSolved, rootLimit, e0.mRotMin, e0.mRotMax, mJointLimitMode == 0 ? &e0.mEdge : nullptr);
    // The root may just have been turned, so the second joint has to be carried along with it.
    e1.mSolved = R1 * e0.mSolved;
    float mn = e1.mRotMin, mx = e1.mRotMax;
    // Whatever the configured range, the middle joint may bend only to its own side: without
    // reverse, -120 to 10 becomes -120 to 0.
    if (!e1.mReverse) mx = mx < 0.0f ? mx : 0.0f;
    else mn = mn > 0.0f ? mn : 0.0f;
    // After a clamp the triangle no longer ends at the target, so the second segment is aimed at
    // it afresh. If that direction runs along the root's Z axis, no bend plane exists and the
    // rebuilt frame is kept.
    if (e0.mLimited || mEffectorLimited) {
        const V v = unitV(subV(addV(posV(e0.mSolved), d), posV(e1.mSolved)));
        if (1.0f - std::fabs(dotV(v, rowV(e0.mSolved, 2))) <= kIkEps) return;
        makeAimMatrixZX(e1.mSolved, rowV(e0.mSolved, 2), v, pos4(e1.mSolved));
    }
    e1.mLimited = limitYaw(e1.mSolved, e0.mSolved, mn, mx, mJointLimitMode == 0 ? &e1.mEdge : nullptr);
}

namespace {

// Entry limits of the three-segment solve: within +-180, bent one way.
void bentLimits(const uCnsIK::JointInfo& e, bool enable, float& mn, float& mx) {
    // Even with joint limits switched off the bend stays one-sided: -180 to 0, or 0 to 180 when
    // reversed. An enabled range of -200 to 30 without reverse becomes -180 to 0.
    mn = enable ? e.mRotMin : -180.0f;
    mx = enable ? e.mRotMax : 180.0f;
    if (!e.mReverse) {
        mn = mn > -180.0f ? mn : -180.0f;
        mx = mx < 0.0f ? mx : 0.0f;
    } else {
        mn = mn > 0.0f ? mn : 0.0f;
        mx = mx < 180.0f ? mx : 180.0f;
    }
}

} // namespace

// Three segments leave one angle free. The root's turn is therefore chosen first, between two
// extreme shapes, and the remaining two segments are solved as a triangle from the root's end to
// the target.
void uCnsIK::solveThree(const matrix44& T, const vector3& d, const matrix44& Lf) {
    JointInfo &e0 = mJointInfo[0], &e1 = mJointInfo[1], &e2 = mJointInfo[2], &e3 = mJointInfo[3];
    const float L0 = e0.mLen, L1 = e1.mLen, L2 = e2.mLen, D = lenV(d);
    const V target = addV(posV(T), d);
    if (D >= L0 + L1 + L2) mSolveFlags |= SOLVE_OUT_OF_REACH;
    // a1 is the root's angle with the last two segments in line, a2 the angle with the first two
    // in line. For three segments of length 1 and distance 2 they are about 75.5 and 29 degrees.
    const float c1 = clampUnit((L0 * L0 + D * D - (L1 + L2) * (L1 + L2)) / (2.0f * L0 * D));
    const float c2 = clampUnit(((L0 + L1) * (L0 + L1) + D * D - L2 * L2) / (2.0f * (L0 + L1) * D));
    float a1 = std::atan2(std::sqrt(1.0f - c1 * c1), c1), a2 = std::atan2(std::sqrt(1.0f - c2 * c2), c2);
    if (e1.mReverse) a1 = -a1;
    if (e2.mReverse) a2 = -a2;
    // The target distance, held between mNearDist and mFarDist, slides the blend from mNearWeight
    // to mFarWeight; halfway gives their mean. The two distances must differ, since their gap is
    // the divisor.
    float Dc = D < mNearDist ? mNearDist : (D > mFarDist ? mFarDist : D);
    const float rr = (Dc - mNearDist) / (mFarDist - mNearDist);
    float k = (1.0f - rr) * mNearWeight + rr * mFarWeight;
    matrix44 M = kIdentityMatrix;
    makeAimMatrixZX(M, rowV(T, 2), subV(posV(e3.mRest), posV(e0.mRest)), pos4(M));
    const V X0 = rowV(e0.mRest, 0);
    // The root's angle in the current pose, measured from the line between the rest root and rest
    // effector. Its place between a1 and a2 becomes the weight p, and equal angles are caught
    // because they would divide by zero.
    const float phi = std::atan2(dotV(X0, rowV(M, 1)), dotV(X0, rowV(M, 0)));
    float p = a2 == a1 ? 1.0f : (phi - a1) / (a2 - a1);
    p = p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
    mHalfChainLength = (L0 + L1 + L2 + 0.0f) * 0.5f;
    // How far the target has moved from the rest effector, in half chain lengths and capped at 1.
    // With lengths 1, 1, 1 and a shift of 0.75 it is 0.5, so the current pose and the distance
    // weight count equally; a small shift stays close to the pose.
    float s = lenV(subV(posV(e3.mRest), target)) / mHalfChainLength;
    s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
    if (!mIgnorePose) k = (1.0f - s) * p + s * k;
    const float t = (1.0f - k) * a1 + k * a2;
    e0.mBend = rotXY(std::cos(t), std::sin(t));
    e0.mSolved = e0.mBend * T;
    if (mJointLimitEnable) {
        const matrix44 rootLimit = mLimitCoord == 1 ? Lf : e0.mRest;
        e0.mLimited = limitYaw(e0.mSolved, rootLimit, e0.mRotMin, e0.mRotMax, mJointLimitMode == 0 ? &e0.mEdge : nullptr);
    }
    // Taken after the root limit, so the last two segments are aimed from where the root really
    // leaves them.
    const V p1 = addV(posV(e0.mSolved), mulV(rowV(e0.mSolved, 0), L0));
    const float Dp = lenV(subV(target, p1));
    // The target on p1: no plane to bend in, the rest pose stays this frame.
    // Within the rounding of the two points (epsilon of their size) the
    // direction between them is noise and would fold the chain sideways.
    const float noise = kIkEps * (lenV(target) + L0 + L1 + L2);
    if (!(Dp >= (noise > kIkEps ? noise : kIkEps))) {
        for (uint32_t i = 0; i < 4; ++i) mJointInfo[i].mSolved = mJointInfo[i].mRest;
        return;
    }
    matrix44 S = kIdentityMatrix;
    makeAimMatrixZX(S, rowV(T, 2), subV(target, p1), pos4(p1));
    twoSegmentBend(L1, L2, Dp, e2.mReverse, e1.mBend, e2.mBend);
    const matrix44& R2 = e2.mBend;
    e1.mSolved = e1.mBend * S;
    float mn, mx;
    // Unlike solveTwo(), this runs with joint limits off as well, because the one-sided range
    // still applies. No edge is passed here, so a clamp goes to the nearer limit.
    bentLimits(e1, mJointLimitEnable, mn, mx);
    e1.mLimited = limitYaw(e1.mSolved, e0.mSolved, mn, mx, nullptr);
    e2.mSolved = R2 * e1.mSolved;
    // A clamped second joint moves the third one, which is then aimed at the target again before
    // its own limit is checked.
    if (e1.mLimited) makeAimMatrixZX(e2.mSolved, rowV(e1.mSolved, 2), subV(target, posV(e2.mSolved)), pos4(e2.mSolved));
    bentLimits(e2, mJointLimitEnable, mn, mx);
    e2.mLimited = limitYaw(e2.mSolved, e1.mSolved, mn, mx, nullptr);
}

// Runs for the root joint: solves the whole chain, stores a matrix for each entry, and writes the
// root alone. The other joints are written when their own constraints are applied.
void uCnsIK::apply(uModelJoint* joint, uModel* model) {
    if (!chainUsable()) return;
    mSolveFlags = 0;
    if (!setupChain(model)) return;
    matrix44 C, Lf;
    computeTargets(model, C, Lf);
    JointInfo& eff = mJointInfo[mJointNum - 1];
    // Taken after computeTargets(), which may have turned the effector's matrix, and before any
    // joint is written.
    if (!mManipEffectorRot) mEffectorRot = eff.mpJoint->WorldMat;
    eff.mSolved = eff.mRest;
    mHitGround = 0;
    if (mCollisionEnable && mCollisionMode == 0) {
        mHitGround = checkGround(mEffectorPos, mHit);
        if (mHitGround == 1) {
            mSolveFlags |= SOLVE_GROUND;
            // The ground correction comes before d is measured, so the chain is solved for the
            // lifted position.
            mEffectorPos.y = mHit.mHitPos.y + mHeelOffset * mJointInfo[0].mAxisLen;
        }
    }
    mEffectorLimited = false;
    V d = subV(mEffectorPos, posV(C));
    V work = mEffectorPos;
    matrix44 T = kIdentityMatrix;
    if (mEffectorLimitEnable) {
        const float a = mJointInfo[0].mAxisLen;
        mEffectorLimited = limitEffector(T, d, work, rowV(C, 2), mEffLimitMode == 0 ? &mEffectorEdge : nullptr, Lf,
                                         mEffPitchMin, mEffPitchMax, mEffRotMin, mEffRotMax, mEffDistMin * a,
                                         mEffDistMax * a);
    } else {
        makeAimMatrixXZ(T, d, rowV(C, 2), pos4(C));
    }
    // Keeps the limited position as the current effector position, but leaves a hand-placed one
    // untouched so that limits do not drag it along.
    if (!mManipEffectorPos) mEffectorPos = work;
    // A target on the root has no direction: the rest frames stay this frame.
    if (lenV(d) < kIkEps) {
        for (int32_t i = 0; i < mJointNum; ++i) mJointInfo[i].mSolved = mJointInfo[i].mRest;
    } else if (mJointNum == 3) {
        solveTwo(T, d, Lf);
    } else {
        solveThree(T, d, Lf);
    }
    // Turns the solver's X-along-segment frames back into the joints' own axes, using the offsets
    // measured by setupChain().
    for (int32_t i = 0; i < mJointNum; ++i) mJointInfo[i].mWorld = mJointInfo[i].mOffsetFrame * mJointInfo[i].mSolved;
    // Has to be set before the call below, since writeJoint() writes nothing until it is true.
    mSolved = true;
    writeJoint(mJointInfo[0], joint, model);
}

// Leans the effector's Y axis towards the ground normal, more strongly the closer the heel is to
// the ground. Only rotation rows are replaced, and M has to be free of scale for the quaternion
// conversion.
void uCnsIK::fitHeel(matrix44& M) {
    const quaternion q0 = quatOf(M);
    matrix44 G = mEffectorRot;
    makeAimMatrixYZ(G, mGroundNormal, rowV(M, 2), pos4(M));
    quaternion q1 = quatOf(G);
    const float h = mHeelHeight, g = mGroundDistance < h ? mGroundDistance : h;
    quaternion q;
    // A heel height this small leaves no room to blend and could divide by zero, so the foot is
    // fitted fully on contact and not at all otherwise.
    if (h <= 0.1f) {
        q = (mSolveFlags & SOLVE_GROUND) ? q1 : q0;
    } else {
        // A height of 1 and a distance of 0.25 give 0.75. At the full heel height the weight is 0,
        // so the fit sets in without a jump.
        const float t = (h - g) / h;
        // A quaternion and its negative are the same rotation; flipping one keeps the blend on the
        // shorter way round.
        if (qmath::dot4(q0, q1) < 0.0f) q1 = {-q1.x, -q1.y, -q1.z, -q1.w};
        q = qmath::normalise({q0.x + (q1.x - q0.x) * t, q0.y + (q1.y - q0.y) * t, q0.z + (q1.z - q0.z) * t,
                              q0.w + (q1.w - q0.w) * t});
    }
    matrix44 R;
    qmath::rotationRows(R, q);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) M.m[r][c] = R.m[r][c];
}

void uCnsIK::writeJoint(JointInfo& e, uModelJoint* joint, uModel* model) {
    // Until a solve has completed there is nothing to write: identity
    // matrices would turn the joints to the world axes.
    if (!joint || !mSolved || !chainUsable()) return;
    const uModelJoint* parent = joint->getParentJoint();
    // The parent's matrix as it stands now, so a chain joint follows what has already been written
    // to its parent. A joint without a parent hangs from the model's own matrix.
    const matrix44 P = parent ? parent->WorldMat : (model ? model->getJointMatrix(-1) : kIdentityMatrix);
    const matrix44 Pn = normalisedRows(P);
    const matrix44 Wn = normalisedRows(joint->WorldMat);
    matrix44 PnInv = kIdentityMatrix;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) PnInv.m[r][c] = Pn.m[c][r];
    matrix44 local = Wn * PnInv;
    const V dp = subV(posV(joint->WorldMat), posV(P));
    V t = v3(dotV(dp, rowV(Pn, 0)), dotV(dp, rowV(Pn, 1)), dotV(dp, rowV(Pn, 2)));
    // Keeps the direction of the offset from the parent but sets its length to the segment's
    // solved length, so mOffset and mScaleOffset really move the joint. An offset of (0, 3, 4)
    // with length 10 becomes (0, 6, 8).
    if (e.mIndex > 0 && dotV(t, t) > kIkEps) t = mulV(unitV(t), mJointInfo[e.mIndex - 1].mLen);
    const V place = addV(addV(mulV(rowV(Pn, 0), t.x), addV(mulV(rowV(Pn, 1), t.y), mulV(rowV(Pn, 2), t.z))), posV(P));
    matrix44 M = kIdentityMatrix;
    // The effector does not use its solved frame: it keeps its rotation relative to its parent, or
    // takes mEffectorRot when that is set by hand or requested by the behavior setting. It returns
    // before the blend below, so mBlendWeight does not scale its result.
    if (e.mCnsJoint.mIsEffector) {
        for (int r = 0; r < 3; ++r) local.m[r][3] = 0.0f;
        local.m[3][0] = local.m[3][1] = local.m[3][2] = 0.0f;
        local.m[3][3] = 1.0f;
        M = local * Pn;
        if (mManipEffectorRot || mEffectorBehavior == 1)
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) M.m[r][c] = mEffectorRot.m[r][c];
        M.m[3][0] = place.x, M.m[3][1] = place.y, M.m[3][2] = place.z, M.m[3][3] = 1.0f;
        // Fitting comes before the scale is restored, because the conversion to a quaternion
        // expects unit rows.
        if (mFitHeel) fitHeel(M);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) M.m[r][c] *= e.mRowLen[r];
        joint->WorldMat = M;
        return;
    }
    quaternion q0 = quatOf(local);
    // Both rotations are taken relative to the parent, so the weight blends the joint's own bend
    // and not the motion it inherits.
    const quaternion q1 = quatOf(e.mWorld * PnInv);
    const float w = mBlendWeight;
    float c = qmath::dot4(q0, q1);
    if (c < 0.0f) {
        c = -c;
        q0 = {-q0.x, -q0.y, -q0.z, -q0.w};
    }
    quaternion q;
    // The usual case is a spherical blend. When the rotations almost coincide the sine of the
    // angle nears zero, so a plain weighted sum is used there instead.
    if (c < 0.99999988f) {
        const float a = std::acos(c), sa = std::sin(a);
        const float k0 = std::sin((1.0f - w) * a) / sa, k1 = std::sin(w * a) / sa;
        q = {q0.x * k0 + q1.x * k1, q0.y * k0 + q1.y * k1, q0.z * k0 + q1.z * k1, q0.w * k0 + q1.w * k1};
    } else {
        q = {q0.x * (1.0f - w) + q1.x * w, q0.y * (1.0f - w) + q1.y * w, q0.z * (1.0f - w) + q1.z * w,
             q0.w * (1.0f - w) + q1.w * w};
    }
    matrix44 R = kIdentityMatrix;
    qmath::rotationRows(R, q);
    M = R * Pn;
    M.m[3][0] = place.x, M.m[3][1] = place.y, M.m[3][2] = place.z, M.m[3][3] = 1.0f;
    for (int r = 0; r < 3; ++r) {
        // Restores the joint's own scale and stretches the row of the Dir axis by mScaleOffset,
        // matching the lengthened segment. Codes 1 and 4 both stretch row 1, as the sign does not
        // matter here.
        const float k = e.mRowLen[r] * (uint32_t(r) == e.mDir % 3 ? e.mScaleOffset : 1.0f);
        for (int col = 0; col < 4; ++col) M.m[r][col] *= k;
    }
    joint->WorldMat = M;
}
