/*
 * Points one axis of a joint at a target by replacing the rotation rows of its world matrix.
 * setDir and setUp pack the chosen axes into mAxisBits; apply unpacks them to find the up row and
 * to pick one of the six builders, which all run through aimFrame. mTargetPos is a world point
 * while there is no target model and an offset from that model or its joint while there is one, so
 * its meaning changes with mpTargetModel. The setters for joint, resource and joint list attach
 * through update, and the target is read afresh in each apply.
 */
#include "engine/model/constraint/uCnsLookAt.h"

#include "engine/core/KxPropertyList.h"
#include "engine/model/constraint/CnsProperties.h"
#include "engine/model/constraint/rConstraint.h"
#include "engine/model/uModel.h"
#include "engine/model/uModelMath.h"

#include <cmath>

KX_IMPLEMENT_CLASS(uCnsLookAt, uConstraint)

// ---- aim frames ----

namespace {

constexpr float kAimEpsilon = 1.1920929e-7f;

vector3 crossOf(const vector3& a, const vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// A zero vector comes back unchanged, which avoids a division by zero.
vector3 unitOf(const vector3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0f ? vector3{v.x / l, v.y / l, v.z / l, 0.0f} : v;
}

void putRow(matrix44& m, int r, const vector3& v) {
    m.m[r][0] = v.x, m.m[r][1] = v.y, m.m[r][2] = v.z, m.m[r][3] = 0.0f;
}

void putPos(matrix44& m, const vector4& p) {
    m.m[3][0] = p.x, m.m[3][1] = p.y, m.m[3][2] = p.z, m.m[3][3] = p.w;
}

// The frame with row `aimRow` along aim and row `thirdRow` = n(first x
// second) of (aim, up) or (up, aim); the last row completes it right-handed.
matrix44& aimFrame(matrix44& out, const vector3& aim, const vector3& up, const vector4& pos, int aimRow,
                   int thirdRow, bool aimFirst) {
    // The operand order fixes the sign of the third row so that the frame stays right-handed: for
    // XY, aim x up is X x Y = +Z, while for XZ, up x aim is Z x X = +Y.
    const vector3 c = aimFirst ? crossOf(aim, up) : crossOf(up, aim);
    putPos(out, pos);
    // Row 3 is already written here, so parallel vectors still move the frame and leave just the
    // rotation rows alone. The test is on the unnormalized product, so a very short aim or up ends
    // here too.
    if (c.x * c.x + c.y * c.y + c.z * c.z < kAimEpsilon) return out;
    const vector3 a = unitOf(aim), t = unitOf(c);
    // The three row indices add up to 3, so aim row 0 and third row 2 leave row 1.
    const int last = 3 - aimRow - thirdRow;
    // Row `last` = row (last+1) x row (last+2), indices mod 3.
    vector3 rows[3];
    rows[aimRow] = a;
    rows[thirdRow] = t;
    // With last = 1 this is row 2 x row 0, or Z x X = Y. The result is up made perpendicular to
    // aim, since the given up need not be.
    rows[last] = crossOf(rows[(last + 1) % 3], rows[(last + 2) % 3]);
    for (int r = 0; r < 3; ++r) putRow(out, r, rows[r]);
    return out;
}

} // namespace

matrix44& makeAimMatrixXY(matrix44& o, const vector3& a, const vector3& u, const vector4& p) {
    return aimFrame(o, a, u, p, 0, 2, true);
}
matrix44& makeAimMatrixXZ(matrix44& o, const vector3& a, const vector3& u, const vector4& p) {
    return aimFrame(o, a, u, p, 0, 1, false);
}
matrix44& makeAimMatrixYX(matrix44& o, const vector3& a, const vector3& u, const vector4& p) {
    return aimFrame(o, a, u, p, 1, 2, false);
}
matrix44& makeAimMatrixYZ(matrix44& o, const vector3& a, const vector3& u, const vector4& p) {
    return aimFrame(o, a, u, p, 1, 0, true);
}
matrix44& makeAimMatrixZX(matrix44& o, const vector3& a, const vector3& u, const vector4& p) {
    return aimFrame(o, a, u, p, 2, 1, true);
}
matrix44& makeAimMatrixZY(matrix44& o, const vector3& a, const vector3& u, const vector4& p) {
    return aimFrame(o, a, u, p, 2, 0, false);
}

// ---- the unit ----

namespace {

uCnsLookAt* asLat(void* o) { return static_cast<uCnsLookAt*>(o); }
// Bits 0-2 name the up axis one-hot, bit 3 negates it, and bits 8-11 repeat the axis as a row
// index. Code 4 gives 0x10A: row 1, negated, Y.
constexpr uint32_t kUpBits[6] = {0x001, 0x102, 0x204, 0x009, 0x10A, 0x20C};
// Same scheme one nibble higher: bits 4-6 name the aim axis and bit 7 negates it, so code 3 gives
// 0x90, negative X.
constexpr uint32_t kAimBits[6] = {0x10, 0x20, 0x40, 0x90, 0xA0, 0xC0};

bool modelAlive(const uModel* m) {
    const uint32_t s = m->getBeFlag();
    return s == cUnit::BE_NEW || s == cUnit::BE_ACTIVE;
}

// Axis index 0-2 of a one-hot selection.
int axisOf(uint32_t bits) { return (bits & 1) ? 0 : (bits & 2) ? 1 : (bits & 4) ? 2 : -1; }

} // namespace

uCnsLookAt::uCnsLookAt() = default;

uCnsLookAt::~uCnsLookAt() {
    detachJoint();
    if (mpCnsLookAtRes) mpCnsLookAtRes->release();
    mpCnsLookAtRes = nullptr;
}

void uCnsLookAt::createPropertyList(KxPropertyList* list) {
    uConstraint::createPropertyList(list);
    cnsprop::addResource<uCnsLookAt, rCnsLookAt>(list, this, "mpCnsLookAtRes");
    // The setter goes through setJointNo, so a number the model does not have is refused and an
    // accepted one attaches at once.
    list->addAccessor(
        this, PT_S32, "Joint", +[](void* o, uint32_t) -> uint32_t { return asLat(o)->mJointNo; },
        +[](void* o, uint32_t v, uint32_t) { asLat(o)->setJointNo(v); }, PF_ACCESSOR);
    list->addMarker(PT_GROUP, "Direction", 6);
    list->addAccessor(
        this, PT_U8, "mDir", +[](void* o, uint32_t) -> uint8_t { return asLat(o)->mDir; },
        +[](void* o, uint8_t v, uint32_t) { asLat(o)->setDir(v); }, PF_ACCESSOR);
    list->addAccessor(
        this, PT_U8, "mUp", +[](void* o, uint32_t) -> uint8_t { return asLat(o)->mUp; },
        +[](void* o, uint8_t v, uint32_t) { asLat(o)->setUp(v); }, PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Target", 6);
    cnsprop::addModel<uCnsLookAt, &uCnsLookAt::mpTargetModel, &uCnsLookAt::setTargetModel>(list, this, "mpTargetModel",
                                                                                     PF_ACCESSOR);
    // The cast to a byte turns -1 into 255, the value that stands for no target joint.
    list->addAccessor(
        this, PT_S32, "mpTargetJoint", +[](void* o, uint32_t) -> uint32_t { return asLat(o)->mTargetJoint; },
        +[](void* o, uint32_t v, uint32_t) { asLat(o)->mTargetJoint = uint8_t(v); }, PF_ACCESSOR);
    list->addField(this, PT_VECTOR3, "mTargetPos", &mTargetPos);
    // Derived from mTargetPos and the target's current matrix, so it is marked PF_NOSAVE; the
    // getter builds the vector in the caller's scratch space.
    list->addAccessor(
        this, PT_VECTOR3, "TargetWPos",
        +[](void* o, void* scratch, uint32_t) -> const void* {
            *static_cast<vector3*>(scratch) = asLat(o)->getTargetWorldPos();
            return scratch;
        },
        +[](void* o, const void* v, uint32_t) { asLat(o)->setTargetWorldPos(*static_cast<const vector3*>(v)); },
        PF_ACCESSOR | PF_NOSAVE);
    list->addMarker(PT_GROUPEND, nullptr);
}

void uCnsLookAt::move() {
    // Once the model is neither new nor active the pointer is dropped, and mTargetPos is from then
    // on read as a world point without being converted.
    if (mpTargetModel && !modelAlive(mpTargetModel)) mpTargetModel = nullptr;
    uConstraint::move();
}

// The first argument carries the address of a displacement. It is added just when there is no
// target model, because with one mTargetPos is relative and follows the model's own matrix.
void uCnsLookAt::notify(uintptr_t a, uintptr_t) {
    if (mpTargetModel || !a) return;
    const vector3* v = reinterpret_cast<const vector3*>(a);
    mTargetPos.x += v->x, mTargetPos.y += v->y, mTargetPos.z += v->z;
}

uModelJoint* uCnsLookAt::getDependJoint(uint32_t) {
    return mpTargetModel ? mpTargetModel->getJointByNo(mTargetJoint) : nullptr;
}

const matrix44* uCnsLookAt::targetFrame() {
    if (!mpTargetModel) return nullptr;
    if (mTargetJoint != 255)
        if (uModelJoint* j = mpTargetModel->getJointByNo(mTargetJoint)) return &j->WorldMat;
    return &mpTargetModel->mWorldMatrix;
}

vector3 uCnsLookAt::getTargetWorldPos() {
    const matrix44* M = targetFrame();
    if (!M) return {mTargetPos.x, mTargetPos.y, mTargetPos.z, 0.0f};
    const float x = mTargetPos.x, y = mTargetPos.y, z = mTargetPos.z;
    vector3 out;
    out.x = x * M->m[0][0] + y * M->m[1][0] + z * M->m[2][0] + M->m[3][0];
    out.y = x * M->m[0][1] + y * M->m[1][1] + z * M->m[2][1] + M->m[3][1];
    out.z = x * M->m[0][2] + y * M->m[1][2] + z * M->m[2][2] + M->m[3][2];
    out.w = 0.0f;
    return out;
}

// Takes the offset from the frame's origin and projects it on each row, which undoes
// getTargetWorldPos when the rows are of unit length and perpendicular.
void uCnsLookAt::setTargetWorldPos(const vector3& p) {
    const matrix44* M = targetFrame();
    if (!M) {
        mTargetPos = {p.x, p.y, p.z, 0.0f};
        return;
    }
    const float d[3] = {p.x - M->m[3][0], p.y - M->m[3][1], p.z - M->m[3][2]};
    float t[3];
    for (int r = 0; r < 3; ++r) t[r] = d[0] * M->m[r][0] + d[1] * M->m[r][1] + d[2] * M->m[r][2];
    mTargetPos = {t[0], t[1], t[2], 0.0f};
}

// An unknown number leaves the old joint and its attachment as they were.
bool uCnsLookAt::setJointNo(uint32_t no) {
    if (!uModel::hasJointNo(mpModel, no)) return false;
    mJointNo = uint8_t(no);
    update();
    return true;
}

void uCnsLookAt::setDir(uint32_t code) {
    // A code above 5 is stored in mDir, but the axis bits keep their last valid choice, and apply
    // reads the bits alone. The mask clears the aim nibble and keeps both up fields.
    mDir = uint8_t(code);
    if (code <= 5) mAxisBits = (mAxisBits & 0xF0Fu) | kAimBits[code];
}

void uCnsLookAt::setUp(uint32_t code) {
    mUp = uint8_t(code);
    // Keeps the aim nibble and replaces the up axis and the up row together, as apply needs the
    // two to agree. Up code 1 with aim code 2 gives 0x102 | 0x40 = 0x142, the member's default.
    if (code <= 5) mAxisBits = (mAxisBits & 0x0F0u) | kUpBits[code];
}

// Takes the first joint; further entries are ignored, and an empty list or a null first entry
// changes nothing.
void uCnsLookAt::setJointList(uModelJoint** joints, uint32_t count) {
    if (count == 0 || !joints || !joints[0]) return;
    const uint32_t no = joints[0]->mNo;
    if (!uModel::hasJointNo(mpModel, no)) return;
    mJointNo = uint8_t(no);
    update();
}

cResource* uCnsLookAt::getResource() { return mpCnsLookAtRes; }

void uCnsLookAt::setResource(cResource* resource) {
    if (resource && !resource->isKindOf(&rCnsLookAt::DTI)) return;
    // The lines below dereference the member, so they rely on a true result meaning that a
    // resource is now held.
    if (!swapResource(mpCnsLookAtRes, resource)) return;
    const rCnsLookAt::Data& d = mpCnsLookAtRes->mData;
    setDir(d.dir);
    setUp(d.up);
    setJointNo(d.jointNo);
    mTargetJoint = d.targetJointNo;
    mTargetPos = {d.targetPos.x, d.targetPos.y, d.targetPos.z, 0.0f};
}

void uCnsLookAt::apply(uModelJoint* joint, uModel*) {
    if (!mEnable || !joint) return;
    vector3 T = {mTargetPos.x, mTargetPos.y, mTargetPos.z, 0.0f};
    if (mpTargetModel) {
        uModelJoint* tj = mTargetJoint != 255 ? mpTargetModel->getJointByNo(mTargetJoint) : nullptr;
        if (tj) {
            const matrix44& M = tj->WorldMat;
            const float x = T.x, y = T.y, z = T.z;
            const float w = x * M.m[0][3] + y * M.m[1][3] + z * M.m[2][3] + M.m[3][3];
            // A zero w gives a factor of 0, which puts the target at the world origin instead of
            // dividing by zero.
            const float h = w == 0.0f ? 0.0f : 1.0f / w;
            float o[3];
            for (int c = 0; c < 3; ++c) o[c] = (x * M.m[0][c] + y * M.m[1][c] + z * M.m[2][c] + M.m[3][c]) * h;
            T = {o[0], o[1], o[2], 0.0f};
        } else {
            const matrix44& M = mpTargetModel->mWorldMatrix;
            T = {T.x + M.m[3][0], T.y + M.m[3][1], T.z + M.m[3][2], 0.0f};
        }
    }
    // Stored before the early return below, so it is refreshed even when the joint is not turned.
    mTargetWorldPos = T;
    matrix44& W = joint->WorldMat;
    matrix44 N = W;
    const int upRow = int((mAxisBits >> 8) & 0xF);
    const float us = (mAxisBits & 0x8) ? -1.0f : 1.0f;
    // Up is the joint's own current row rather than a world direction, which is how the joint
    // keeps its roll.
    const vector3 u = {W.m[upRow][0] * us, W.m[upRow][1] * us, W.m[upRow][2] * us, 0.0f};
    const vector4 p = {W.m[3][0], W.m[3][1], W.m[3][2], W.m[3][3]};
    vector3 a = {T.x - p.x, T.y - p.y, T.z - p.z, 0.0f};
    // Flipping the aim turns the positive axis away from the target, so the negative one faces it.
    if (mAxisBits & 0x80) a = {-a.x, -a.y, -a.z, 0.0f};
    const vector3 c = crossOf(a, u);
    // The squared product grows with distance and up length, so the dead zone is not a fixed
    // angle. With a unit up row it is about 18 degrees at distance 1 and about 2 degrees at
    // distance 10. The limit lies far above kAimEpsilon, so the builders called below do not take
    // their own early return.
    if (c.x * c.x + c.y * c.y + c.z * c.z < 0.1f) return;
    const int aimAxis = axisOf((mAxisBits >> 4) & 7), upAxis = axisOf(mAxisBits & 7);
    // Aim axis times 3 plus up axis: the default aim Z and up Y give 2 * 3 + 1 = 7, the ZY
    // builder.
    switch (aimAxis * 3 + upAxis) {
    case 1 * 3 + 0: makeAimMatrixYX(N, a, u, p); break;
    case 2 * 3 + 0: makeAimMatrixZX(N, a, u, p); break;
    case 0 * 3 + 1: makeAimMatrixXY(N, a, u, p); break;
    case 2 * 3 + 1: makeAimMatrixZY(N, a, u, p); break;
    case 0 * 3 + 2: makeAimMatrixXZ(N, a, u, p); break;
    case 1 * 3 + 2: makeAimMatrixYZ(N, a, u, p); break;
    default: break;   // aim and up on one axis: no frame
    }
    // The builders return unit rows, so each is stretched to the length of the joint's matching
    // row to keep its scale.
    for (int r = 0; r < 3; ++r) {
        const float l = qmath::rowLength4(W.m[r]);
        for (int k = 0; k < 4; ++k) N.m[r][k] *= l;
    }
    blendJointMatrix(W, N, mBlendWeight);
}
