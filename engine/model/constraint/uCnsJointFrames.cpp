// The matrix, scale-normalize, joint-offset, parent and rotate-limit constraints.
#include "engine/core/KxMatrixOps.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/constraint/CnsProperties.h"
#include "engine/model/constraint/rConstraint.h"
#include "engine/model/constraint/uCnsJointOffset.h"
#include "engine/model/constraint/uCnsMatrix.h"
#include "engine/model/constraint/uCnsParent.h"
#include "engine/model/constraint/uCnsRotateLimit.h"
#include "engine/model/constraint/uCnsScaleNormalize.h"
#include "engine/model/uModel.h"
#include "engine/model/uModelMath.h"

#include <cmath>

// Rewrites a joint's WorldMat in place in five ways: replacing it, stripping its scale, adding an
// offset, copying from a joint of another model, and clamping its angles. Settings arrive through
// properties or are copied out of a resource by setResource; a joint number then attaches the
// constraint, and apply does the work. Matrices hold the axes in rows 0-2 and the position in row
// 3, so a local matrix is world times inverse parent, and local times parent leads back. Each
// apply leaves the joint alone when mEnable is off or the joint is null, and all but the scale
// constraint weigh their result by mBlendWeight.
KX_IMPLEMENT_CLASS(uCnsMatrix, uConstraint)
KX_IMPLEMENT_CLASS(uCnsScaleNormalize, uConstraint)
KX_IMPLEMENT_CLASS(uCnsJointOffset, uConstraint)
KX_IMPLEMENT_CLASS(uCnsParent, uConstraint)
KX_IMPLEMENT_CLASS(uCnsRotateLimit, uConstraint)

namespace {

// A full cofactor inverse rather than a transpose, because joint matrices here can carry scale
// that has to be cancelled too.
matrix44 inverseOf(const matrix44& m) {
    matrix44 q;
    inverseByCofactors(&q.m[0][0], &m.m[0][0]);
    return q;
}

} // namespace

// A joint without a parent takes the model's matrix for index -1, or identity when there is no
// model either. The result is a reference to a live matrix, which is why the callers here copy it
// before they write to a joint; the static identity keeps the last case valid after return.
const matrix44& parentWorldOf(const uModelJoint* joint, uModel* model) {
    if (const uModelJoint* p = joint->getParentJoint()) return p->WorldMat;
    static const matrix44 identity = kIdentityMatrix;
    return model ? model->getJointMatrix(-1) : identity;
}

// ---- matrix ----

uCnsMatrix::~uCnsMatrix() {
    detachJoint();
    if (mpCnsMatrixRes) mpCnsMatrixRes->release();
    mpCnsMatrixRes = nullptr;
}

void uCnsMatrix::createPropertyList(KxPropertyList* list) {
    uConstraint::createPropertyList(list);
    cnsprop::addResource<uCnsMatrix, rCnsMatrix>(list, this, "mpCnsMatrixRes");
    // The setter runs setJointNo so that writing the number also moves the attachment. mMat can be
    // a plain field because apply reads it again on each call.
    list->addAccessor(
        this, PT_S32, "Joint", +[](void* o, uint32_t) -> uint32_t { return uint32_t(static_cast<uCnsMatrix*>(o)->mJointNo); },
        +[](void* o, uint32_t v, uint32_t) { static_cast<uCnsMatrix*>(o)->setJointNo(int32_t(v)); }, PF_ACCESSOR);
    list->addField(this, PT_MATRIX44, "mMat", &mMat);
}

// The first argument is the address of a vector3 passed as an integer, and zero is ignored. The
// shift adds to mMat's position, so two calls with (1, 0, 0) move the target by 2 in x.
void uCnsMatrix::notify(uintptr_t a, uintptr_t) {
    if (!a) return;
    const vector3& v = *reinterpret_cast<const vector3*>(a);
    mMat.m[3][0] += v.x, mMat.m[3][1] += v.y, mMat.m[3][2] += v.z;
}

// The number is stored even without a model or a matching joint. The result is false on every
// path, so it does not tell whether the joint was attached.
bool uCnsMatrix::setJointNo(int32_t no) {
    mJointNo = no;
    if (mpModel) attachToJointNo(mpModel, uint32_t(no));
    return false;
}

// One joint is driven per constraint, so entries after the first are ignored.
void uCnsMatrix::setJointList(uModelJoint** joints, uint32_t count) {
    if (count == 0 || !joints || !joints[0]) return;
    setJointNo(joints[0]->mNo);
}

cResource* uCnsMatrix::getResource() { return mpCnsMatrixRes; }

void uCnsMatrix::setResource(cResource* resource) {
    // A resource of another class is refused and the present one stays. Null passes this test and
    // is left to swapResource.
    if (resource && !resource->isKindOf(&rCnsMatrix::DTI)) return;
    // The lines below dereference the member, so a true result has to mean that a non-null
    // resource is now held.
    if (!swapResource(mpCnsMatrixRes, resource)) return;
    // This is a copy, so the shifts made by notify leave the resource's own matrix as it was.
    mMat = mpCnsMatrixRes->mMat;
    setJointNo(int32_t(mpCnsMatrixRes->mJoint));
}

void uCnsMatrix::apply(uModelJoint* joint, uModel* model) {
    if (!mEnable || !joint) return;
    matrix44& W = joint->WorldMat;
    // The old matrix is saved before W, a reference to the joint's own matrix, is overwritten;
    // both restore steps at the end read from it.
    const matrix44 S = W;
    // A partial weight blends the two matrices relative to the parent and then returns to world
    // space, so the parent's own motion is not part of the mix. At full weight mMat is taken as it
    // is, without the inverse and its rounding.
    if (mBlendWeight < 1.0f) {
        const matrix44 P = parentWorldOf(joint, model);
        const matrix44 Q = inverseOf(P);
        matrix44 C;
        C.blend(mMat * Q, W * Q, mBlendWeight);
        W = C * P;
    } else {
        W = mMat;
    }
    if (!mApplyTrans)
        for (int c = 0; c < 4; ++c) W.m[3][c] = S.m[3][c];
    // Rows 0-2 hold scale as well as rotation, so clearing mApplyRot keeps the joint's old scale
    // too.
    if (!mApplyRot)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) W.m[r][c] = S.m[r][c];
}

// ---- scale normalize ----

uCnsScaleNormalize::~uCnsScaleNormalize() {
    detachJoint();
    if (mpResource) mpResource->release();
    mpResource = nullptr;
}

void uCnsScaleNormalize::createPropertyList(KxPropertyList* list) {
    uConstraint::createPropertyList(list);
    cnsprop::addResource<uCnsScaleNormalize, rCnsScaleNormalize>(list, this, "mpResource");
    list->addAccessor(
        this, PT_U32, "Joint", +[](void* o, uint32_t) -> uint32_t { return static_cast<uCnsScaleNormalize*>(o)->mJointNo; },
        +[](void* o, uint32_t v, uint32_t) { static_cast<uCnsScaleNormalize*>(o)->setJointNo(v); }, PF_ACCESSOR);
}

// Attaches again with the stored number, and does nothing while the model has no such joint.
void uCnsScaleNormalize::update() {
    if (uModel::hasJointNo(mpModel, mJointNo)) attachToJointNo(mpModel, mJointNo);
}

// The check comes first, so a refused number leaves both the old attachment and mJointNo in place.
// This differs from uCnsMatrix, which stores any number.
bool uCnsScaleNormalize::setJointNo(uint32_t no) {
    if (!uModel::hasJointNo(mpModel, no)) return false;
    attachToJointNo(mpModel, no);
    mJointNo = no;
    return true;
}

void uCnsScaleNormalize::setJointList(uModelJoint** joints, uint32_t count) {
    if (count == 0 || !joints || !joints[0]) return;
    setJointNo(joints[0]->mNo);
}

cResource* uCnsScaleNormalize::getResource() { return mpResource; }

void uCnsScaleNormalize::setResource(cResource* resource) {
    if (resource && !resource->isKindOf(&rCnsScaleNormalize::DTI)) return;
    if (!swapResource(mpResource, resource)) return;
    setJointNo(mpResource->mJointNo);
}

// Divides each axis row by its length: (0, 3, 4, 0) has length 5 and becomes (0, 0.6, 0.8, 0).
// This works on the world matrix, so scale inherited from parents goes as well. Directions and
// position stay as they were.
void uCnsScaleNormalize::apply(uModelJoint* joint, uModel*) {
    if (!mEnable || !joint) return;
    matrix44& W = joint->WorldMat;
    for (int r = 0; r < 3; ++r) {
        const float l = qmath::rowLength4(W.m[r]);
        // A collapsed axis is skipped, since dividing by a length near zero would blow it up.
        if (l < qmath::kLengthEpsilon) continue;
        for (int c = 0; c < 4; ++c) W.m[r][c] /= l;
    }
}

// ---- joint offset ----

uCnsJointOffset::~uCnsJointOffset() {
    detachJoint();
    if (mpCnsJointOffsetRes) mpCnsJointOffsetRes->release();
    mpCnsJointOffsetRes = nullptr;
}

void uCnsJointOffset::createPropertyList(KxPropertyList* list) {
    uConstraint::createPropertyList(list);
    cnsprop::addResource<uCnsJointOffset, rCnsJointOffset>(list, this, "mpCnsJointOffsetRes");
    list->addAccessor(
        this, PT_S32, "Joint",
        +[](void* o, uint32_t) -> uint32_t { return uint32_t(static_cast<uCnsJointOffset*>(o)->mJointNo); },
        +[](void* o, uint32_t v, uint32_t) { static_cast<uCnsJointOffset*>(o)->setJointNo(int32_t(v)); }, PF_ACCESSOR);
    list->addField(this, PT_VECTOR3, "mScl", &mScl);
    list->addField(this, PT_U32, "mOrder", &mOrder);
    // Held in degrees; apply converts to radians at each call.
    list->addField(this, PT_VECTOR3, "mRot", &mRot);
    list->addField(this, PT_VECTOR3, "mTrans", &mTrans);
}

bool uCnsJointOffset::setJointNo(int32_t no) {
    mJointNo = no;
    if (mpModel) attachToJointNo(mpModel, uint32_t(no));
    return false;
}

// The model has to be set before the number, because setJointNo attaches only when mpModel is
// present.
void uCnsJointOffset::setup(uModel* model, int32_t no, uint32_t pri) {
    setModel(model);
    setPriority(pri);
    setJointNo(no);
}

void uCnsJointOffset::setJointList(uModelJoint** joints, uint32_t count) {
    if (count == 0 || !joints || !joints[0]) return;
    setJointNo(joints[0]->mNo);
}

cResource* uCnsJointOffset::getResource() { return mpCnsJointOffsetRes; }

void uCnsJointOffset::setResource(cResource* resource) {
    if (resource && !resource->isKindOf(&rCnsJointOffset::DTI)) return;
    if (!swapResource(mpCnsJointOffsetRes, resource)) return;
    const rCnsJointOffset& r = *mpCnsJointOffsetRes;
    mOrder = r.mOrder;
    mScl = {r.mScl.x, r.mScl.y, r.mScl.z, 0.0f};
    mRot = {r.mRot.x, r.mRot.y, r.mRot.z, 0.0f};
    mTrans = {r.mTrans.x, r.mTrans.y, r.mTrans.z, 0.0f};
    setJointNo(int32_t(r.mJoint));
}


// Splits the local matrix into unit axes and lengths, turns the unit axes, and puts the lengths
// back at the end. Turning scaled axes directly would mix the lengths: a 90 degree turn about X
// makes the new Y axis out of the old Z axis and would bring Z's length with it.
void uCnsJointOffset::apply(uModelJoint* joint, uModel* model) {
    if (!mEnable || !joint) return;
    const float w = mBlendWeight;
    const matrix44 P = parentWorldOf(joint, model);
    matrix44 L = joint->WorldMat * inverseOf(P);
    float k[3];
    matrix44 Ln = L;
    for (int i = 0; i < 3; ++i) {
        const float s = qmath::rowLength4(L.m[i]);
        // The final length runs from the present s at weight 0 to s times mScl at weight 1. With s
        // = 2, mScl = 3 and w = 0.5 it is 3 + 1 = 4.
        k[i] = (&mScl.x)[i] * s * w + s * (1.0f - w);
        // A zero-length axis has no direction to keep: used as it is.
        if (!(s < qmath::kLengthEpsilon))
            for (int c = 0; c < 4; ++c) Ln.m[i][c] = L.m[i][c] / s;
    }
    // Row 3 of the local matrix is measured in the parent's axes, so the offset moves the joint
    // along those and not along its own.
    L.m[3][0] += mTrans.x * w, L.m[3][1] += mTrans.y * w, L.m[3][2] += mTrans.z * w;
    matrix44 Rp = kIdentityMatrix;
    matrix44 R;
    const vector3 rad = {mRot.x * 0.017453292f, mRot.y * 0.017453292f, mRot.z * 0.017453292f, 0.0f};
    // An order above 5 yields no rotation; Rp then stays identity, and the scale and position
    // offsets still apply.
    if (eulerRotationRows(R, rad, mOrder)) {
        quaternion q = quaternionByTrace(R);
        // q and -q are the same rotation. Choosing the one with w >= 0 makes the blend from
        // identity take the shorter way, and keeps its length away from zero for weights between 0
        // and 1.
        if (q.w < 0.0f) q = {-q.x, -q.y, -q.z, -q.w};
        // Moves in a straight line from the identity quaternion (0, 0, 0, 1) to q, then
        // normalises. For 90 degrees about X and w = 0.5, (0.707, 0, 0, 0.707) gives (0.354, 0, 0,
        // 0.854), which is 45 degrees. At other partial weights the angle is only roughly
        // proportional.
        const quaternion qi = {q.x * w, q.y * w, q.z * w, 1.0f + (q.w - 1.0f) * w};
        qmath::rotationRows(Rp, qmath::normalise(qi));
    }
    matrix44 N = L;
    // Rp stands on the left, so the turn is about the joint's own axes. N began as L and therefore
    // keeps the shifted position.
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c) N.m[i][c] = Rp.m[i][0] * Ln.m[0][c] + Rp.m[i][1] * Ln.m[1][c] + Rp.m[i][2] * Ln.m[2][c];
    matrix44 W = N * P;
    // Scaling a whole row after the product with P gives the same as scaling it before, so each
    // length follows its own turned axis.
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c) W.m[i][c] *= k[i];
    joint->WorldMat = W;
}

// Takes radians and an order code from 0 to 5; another code returns false and leaves R unwritten.
// uCnsRotateLimit passes in angles read by getEuler under the same code, so the table has to stay
// in step with getEuler.
bool eulerRotationRows(matrix44& R, const vector3& angles, uint32_t order) {
    if (order > 5) return false;
    using Rot3 = float[3][3];
    auto mul3 = [](Rot3& out, const Rot3& a, const Rot3& b) {
        // The product is built in a temporary because the second call below passes m as both input
        // and output.
        Rot3 t;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) t[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) out[i][j] = t[i][j];
    };
    const float sx = float(std::sin(double(angles.x))), cx = float(std::cos(double(angles.x)));
    const float sy = float(std::sin(double(angles.y))), cy = float(std::cos(double(angles.y)));
    const float sz = float(std::sin(double(angles.z))), cz = float(std::cos(double(angles.z)));
    const Rot3 X = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
    const Rot3 Y = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
    const Rot3 Z = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
    // With row vectors the leftmost factor acts first: order 0 turns about X, then Y, then Z.
    const Rot3* seq[6][3] = {{&X, &Y, &Z}, {&X, &Z, &Y}, {&Y, &X, &Z}, {&Y, &Z, &X}, {&Z, &X, &Y}, {&Z, &Y, &X}};
    Rot3 m;
    mul3(m, *seq[order][0], *seq[order][1]);
    mul3(m, m, *seq[order][2]);
    // Starting from identity fills the position row and the fourth column, which the 3x3 copy does
    // not touch.
    R = kIdentityMatrix;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) R.m[i][j] = m[i][j];
    return true;
}

// ---- parent ----

namespace {

bool aliveUnit(const cUnit* u) {
    const uint32_t s = u->getBeFlag();
    return s == cUnit::BE_NEW || s == cUnit::BE_ACTIVE;
}

// Gives the row a new length in the same direction: (0, 3, 4, 0) with toLength 10 becomes (0, 6,
// 8, 0). A zero row has no direction and stays zero.
void normaliseRow(float (&row)[4], float toLength) {
    const float l = qmath::rowLength4(row);
    if (l > 0.0f)
        for (float& x : row) x = x / l * toLength;
}

} // namespace

uCnsParent::~uCnsParent() {
    detachJoint();
    if (mpCnsParentRes) mpCnsParentRes->release();
    mpCnsParentRes = nullptr;
}

void uCnsParent::createPropertyList(KxPropertyList* list) {
    uConstraint::createPropertyList(list);
    cnsprop::addResource<uCnsParent, rCnsParent>(list, this, "mpCnsParentRes");
    list->addAccessor(
        this, PT_S32, "Joint", +[](void* o, uint32_t) -> uint32_t { return static_cast<uCnsParent*>(o)->mJointNo; },
        +[](void* o, uint32_t v, uint32_t) { static_cast<uCnsParent*>(o)->setJointNo(v); }, PF_ACCESSOR);
    cnsprop::addModel<uCnsParent, &uCnsParent::mpParentModel, &uCnsParent::setParentModel>(list, this, "mpParentModel",
                                                                                      PF_ACCESSOR);
    // The write keeps the low 8 bits only, so 300 is stored as 44.
    list->addAccessor(
        this, PT_S32, "mpParentJoint", +[](void* o, uint32_t) -> uint32_t { return static_cast<uCnsParent*>(o)->mParentJoint; },
        +[](void* o, uint32_t v, uint32_t) { static_cast<uCnsParent*>(o)->mParentJoint = uint8_t(v); }, PF_ACCESSOR);
    list->addAccessor(
        this, PT_U32, "mAttr", +[](void* o, uint32_t) -> uint32_t { return static_cast<uCnsParent*>(o)->mAttr; },
        +[](void* o, uint32_t v, uint32_t) { static_cast<uCnsParent*>(o)->mAttr = uint16_t(v); }, PF_ACCESSOR);
}

void uCnsParent::move() {
    // Once the parent model is neither new nor active the pointer is dropped, after which apply
    // returns early and getDependJoint yields null.
    if (mpParentModel && !aliveUnit(mpParentModel)) mpParentModel = nullptr;
    uConstraint::move();
}

void uCnsParent::kill() {
    remove();
    cUnit::kill();
}

// Reports the joint whose matrix apply reads, found by the same lookup, whatever index is asked
// for.
uModelJoint* uCnsParent::getDependJoint(uint32_t) {
    return mpParentModel ? mpParentModel->getJointByNo(mParentJoint) : nullptr;
}

bool uCnsParent::setJointNo(uint32_t no) {
    mJointNo = uint8_t(no);
    return attachToJointNo(mpModel, no);
}

void uCnsParent::setJointList(uModelJoint** joints, uint32_t count) {
    if (count == 0 || !joints || !joints[0]) return;
    mJointNo = joints[0]->mNo;
    attachToJointNo(mpModel, mJointNo);
}

cResource* uCnsParent::getResource() { return mpCnsParentRes; }

void uCnsParent::setResource(cResource* resource) {
    if (resource && !resource->isKindOf(&rCnsParent::DTI)) return;
    if (!swapResource(mpCnsParentRes, resource)) return;
    mAttr = mpCnsParentRes->mData.attr;
    mJointNo = mpCnsParentRes->mData.jointNo;
    mParentJoint = mpCnsParentRes->mData.parentNo;
}

// mAttr works as three bits: 1 takes the source joint's position, 2 its axis directions, 4 its
// axis lengths. A value of 5 thus keeps the joint's own directions but takes the lengths and the
// position. Zero and values above 7 change nothing.
void uCnsParent::apply(uModelJoint* joint, uModel*) {
    if (!mEnable || !mpParentModel || !joint) return;
    const uModelJoint* G = mpParentModel->getJointByNo(mParentJoint);
    if (!G || mBlendWeight == 0.0f) return;
    if (mAttr < 1 || mAttr > 7) return;
    const matrix44& M = G->WorldMat;
    matrix44& W = joint->WorldMat;
    // Starting from the joint's own matrix means that whatever mAttr does not select is kept.
    matrix44 N = W;
    switch (mAttr) {
    case 2:
    case 3:
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 4; ++c) N.m[r][c] = M.m[r][c];
            // W is not written until the final blend, so this still reads the joint's own length
            // and puts it on the copied direction.
            normaliseRow(N.m[r], qmath::rowLength4(W.m[r]));
        }
        break;
    case 4:
    case 5:
        for (int r = 0; r < 3; ++r) normaliseRow(N.m[r], qmath::rowLength4(M.m[r]));
        break;
    case 6:
    case 7:
        // With directions and lengths both wanted, the rows can be copied whole.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) N.m[r][c] = M.m[r][c];
        break;
    default: break;
    }
    if (mAttr & 1)
        for (int c = 0; c < 4; ++c) N.m[3][c] = M.m[3][c];
    blendJointMatrix(W, N, mBlendWeight);
}

// ---- rotate limit ----

uCnsRotateLimit::~uCnsRotateLimit() {
    detachJoint();
    if (mpRes) mpRes->release();
    mpRes = nullptr;
}

void uCnsRotateLimit::createPropertyList(KxPropertyList* list) {
    uConstraint::createPropertyList(list);
    cnsprop::addResource<uCnsRotateLimit, rCnsRotateLimit>(list, this, "mpResouce");
    using L = uCnsRotateLimit;
    list->addAccessor(
        this, PT_U32, "Joint", +[](void* o, uint32_t) -> uint32_t { return static_cast<L*>(o)->getJointNo(); },
        +[](void* o, uint32_t v, uint32_t) { static_cast<L*>(o)->setJointNo(v); }, PF_ACCESSOR);
    list->addAccessor(
        this, PT_U32, "Order", +[](void* o, uint32_t) -> uint32_t { return static_cast<L*>(o)->getOrderBits(); },
        +[](void* o, uint32_t v, uint32_t) { static_cast<L*>(o)->setOrderBits(v); }, PF_ACCESSOR);
    list->addAccessor(
        this, PT_U32, "Axis", +[](void* o, uint32_t) -> uint32_t { return static_cast<L*>(o)->getAxisBits(); },
        +[](void* o, uint32_t v, uint32_t) { static_cast<L*>(o)->setAxisBits(v); }, PF_ACCESSOR);
    // Limits are stored in radians and shown in degrees. The converted value is written to the
    // caller's scratch buffer, since a pointer to a local would not outlive the getter.
    list->addAccessor(
        this, PT_VECTOR3, "RotMax",
        +[](void* o, void* scratch, uint32_t) -> const void* {
            const vector3& r = static_cast<L*>(o)->mRotMax;
            *static_cast<vector3*>(scratch) = {r.x * 57.295776f, r.y * 57.295776f, r.z * 57.295776f, 0.0f};
            return scratch;
        },
        +[](void* o, const void* v, uint32_t) { static_cast<L*>(o)->setRotMaxDegrees(*static_cast<const vector3*>(v)); },
        PF_ACCESSOR);
    list->addAccessor(
        this, PT_VECTOR3, "RotMin",
        +[](void* o, void* scratch, uint32_t) -> const void* {
            const vector3& r = static_cast<L*>(o)->mRotMin;
            *static_cast<vector3*>(scratch) = {r.x * 57.295776f, r.y * 57.295776f, r.z * 57.295776f, 0.0f};
            return scratch;
        },
        +[](void* o, const void* v, uint32_t) { static_cast<L*>(o)->setRotMinDegrees(*static_cast<const vector3*>(v)); },
        PF_ACCESSOR);
}

bool uCnsRotateLimit::setJointNo(uint32_t no) {
    if (!uModel::hasJointNo(mpModel, no)) return false;
    attachToJointNo(mpModel, no);
    // Replaces only the low byte, so the order and axis bits packed above it survive.
    mLimit = (mLimit & ~0xFFu) | (no & 0xFF);
    return true;
}

// setResource packs the joint number without attaching, and here it takes effect. The old
// attachment is removed before the check, so it does not linger when the model lacks the new
// number.
void uCnsRotateLimit::update() {
    remove();
    const uint32_t no = getJointNo();
    if (uModel::hasJointNo(mpModel, no)) {
        attachToJointNo(mpModel, no);
        mLimit = (mLimit & ~0xFFu) | no;
    }
}

void uCnsRotateLimit::setJointList(uModelJoint** joints, uint32_t count) {
    if (count != 0 && joints && joints[0]) setJointNo(joints[0]->mNo);
}

namespace {

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

// The upper limit is held within 0 to pi and the lower one, in the setter below, within -pi to 0.
// Zero is therefore inside any range set this way, and the two limits cannot cross: 200 degrees
// becomes pi, and an upper limit of -30 becomes 0.
void uCnsRotateLimit::setRotMaxDegrees(const vector3& v) {
    mRotMax = {clampf(v.x * 0.017453292f, 0.0f, kPi), clampf(v.y * 0.017453292f, 0.0f, kPi),
               clampf(v.z * 0.017453292f, 0.0f, kPi), 0.0f};
}

void uCnsRotateLimit::setRotMinDegrees(const vector3& v) {
    mRotMin = {clampf(v.x * 0.017453292f, -kPi, 0.0f), clampf(v.y * 0.017453292f, -kPi, 0.0f),
               clampf(v.z * 0.017453292f, -kPi, 0.0f), 0.0f};
}

// Axis bits 0, 1 and 2 switch the limit on for x, y and z, and an axis whose bit is clear turns
// freely. A mask of 3 limits x and y only. The pointer walk relies on x, y and z lying next to
// each other.
void uCnsRotateLimit::limitAngles(vector3& a) {
    const uint32_t axis = getAxisBits();
    float* v = &a.x;
    const float* mn = &mRotMin.x;
    const float* mx = &mRotMax.x;
    for (int i = 0; i < 3; ++i) {
        if (!(axis & (1u << i))) continue;
        if (v[i] < mn[i]) v[i] = mn[i];
        else if (v[i] > mx[i]) v[i] = mx[i];
    }
}

cResource* uCnsRotateLimit::getResource() { return mpRes; }

void uCnsRotateLimit::setResource(cResource* resource) {
    if (resource && !resource->isKindOf(&rCnsRotateLimit::DTI)) return;
    if (!swapResource(mpRes, resource)) return;
    const rCnsRotateLimit::Data& d = mpRes->mData;
    // Joint number in bits 0-7, order in 8-11, axis mask in 12-15: joint 5, order 2 and mask 3
    // pack to 0x3205.
    mLimit = d.jointNo | (uint32_t(d.order & 0xF) << 8) | (uint32_t(d.axis & 0xF) << 12);
    // Copied without conversion, so the resource's limits are taken as radians, the unit
    // limitAngles compares in.
    mRotMax = {d.rotMax.x, d.rotMax.y, d.rotMax.z, 0.0f};
    mRotMin = {d.rotMin.x, d.rotMin.y, d.rotMin.z, 0.0f};
}

void uCnsRotateLimit::apply(uModelJoint* joint, uModel*) {
    if (!mEnable || !joint) return;
    const uModelJoint* P = joint->getParentJoint();
    // The limits are relative to a parent joint, so a root joint is left as it is.
    if (!P) return;
    const matrix44 L = joint->WorldMat * inverseOf(P->WorldMat);
    matrix44 Lp = L;
    const uint32_t order = getOrderBits();
    // A larger code means no limiting: Lp stays equal to L and the joint comes back where it was,
    // apart from rounding.
    if (order <= 5) {
        vector3 a = L.getEuler(int(order));
        a.w = 0.0f;
        limitAngles(a);
        matrix44 R;
        // Built with the order the angles were read in, since the same three angles under another
        // order give a different rotation.
        eulerRotationRows(R, a, order);
        for (int r = 0; r < 3; ++r) {
            // R has unit rows, so the joint's local scale becomes 1 here even when no angle was
            // cut. The position row still comes from L.
            for (int c = 0; c < 3; ++c) Lp.m[r][c] = R.m[r][c];
            Lp.m[r][3] = 0.0f;
        }
    }
    const matrix44 N = Lp * P->WorldMat;
    matrix44 out;
    // This blend is done in world space, unlike the one in uCnsMatrix. It goes to a separate
    // matrix because the joint's present one is an input.
    out.blend(N, joint->WorldMat, mBlendWeight);
    joint->WorldMat = out;
}
