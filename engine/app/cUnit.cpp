/*
 * Implements the unit base, whose life state, move line, view mask and switches share the word
 * mUnitFlags, and uCoord, a unit with a place in the world. A uCoord stores its rotation as the
 * quaternion mQuat; Euler angles are worked out from it on request. updateLocalMatrix must run
 * before updateWorldMatrix, which combines the local matrix with the parent's matrix as it stands
 * at that moment, so a parent updated later leaves its child one update behind. The property
 * accessors expose packed or derived values as plain fields.
 */
#include "engine/app/cUnit.h"

#include "engine/core/KxPropertyList.h"

#include <cmath>

KX_IMPLEMENT_CLASS(cUnit, KxObject)
KX_IMPLEMENT_CLASS(uCoord, cUnit)

// ---- cUnit ----

// Bits 26-31 start cleared: a new C++ object has no earlier contents to keep.
cUnit::cUnit()
    : mUnitFlags(BE_NEW | (kNoLine << FLAG_LINE_SHIFT) | FLAG_MOVE | FLAG_DRAW | FLAG_DISP |
                 (0xFu << FLAG_VIEW_SHIFT)) {}

bool cUnit::isValid() {
    const uint32_t s = getBeFlag();
    return s == BE_NEW || s == BE_ACTIVE;
}

const char* cUnit::getClassName() { return getDTI()->getName(); }

// Only marks the unit and deletes nothing here. A unit already in BE_KILL or BE_DEAD keeps its
// state, so a second call cannot move a dead unit back to BE_KILL.
void cUnit::kill() {
    // A fixed unit ignores the request altogether; it is not remembered for when the flag is
    // cleared.
    if (mUnitFlags & FLAG_FIX) return;
    const uint32_t s = getBeFlag();
    if (s == BE_NEW || s == BE_ACTIVE) setBeFlag(BE_KILL);
}

namespace {

cUnit* asUnit(void* o) { return static_cast<cUnit*>(o); }

uint8_t propGetMove(void* o, uint32_t) { return asUnit(o)->isMovable() ? 1 : 0; }
void propSetMove(void* o, uint8_t v, uint32_t) { asUnit(o)->setBits(cUnit::FLAG_MOVE, v != 0); }
uint8_t propGetDraw(void* o, uint32_t) { return (asUnit(o)->mUnitFlags & cUnit::FLAG_DRAW) ? 1 : 0; }
void propSetDraw(void* o, uint8_t v, uint32_t) { asUnit(o)->setBits(cUnit::FLAG_DRAW, v != 0); }
uint8_t propGetFix(void* o, uint32_t) { return (asUnit(o)->mUnitFlags & cUnit::FLAG_FIX) ? 1 : 0; }
void propSetFix(void* o, uint8_t v, uint32_t) { asUnit(o)->setBits(cUnit::FLAG_FIX, v != 0); }
uint32_t propGetDrawMode(void* o, uint32_t) { return asUnit(o)->mDrawMode; }
void propSetDrawMode(void* o, uint32_t v, uint32_t) { asUnit(o)->mDrawMode = v; }
uint32_t propGetDrawView(void* o, uint32_t) { return asUnit(o)->getDrawView(); }
void propSetDrawView(void* o, uint32_t v, uint32_t) { asUnit(o)->setDrawView(v); }
const char* propGetName(void* o, uint32_t) { return asUnit(o)->getClassName(); }
uint32_t propGetMoveLine(void* o, uint32_t) { return asUnit(o)->getMoveLine(); }
void propSetMoveLine(void* o, uint32_t v, uint32_t) { asUnit(o)->setMoveLine(v); }
uint32_t propGetBeFlag(void* o, uint32_t) { return asUnit(o)->getBeFlag(); }
void propSetBeFlag(void* o, uint32_t v, uint32_t) { asUnit(o)->setBeFlag(v); }

} // namespace

void cUnit::createPropertyList(KxPropertyList* list) {
    constexpr uint16_t RO = PF_READONLY, NS = PF_NOSAVE;
    list->addMarker(PT_GROUP, "Unit");
    list->addAccessor(this, PT_BOOL, "Move", &propGetMove, &propSetMove, 0);
    list->addAccessor(this, PT_BOOL, "Draw", &propGetDraw, &propSetDraw, 0);
    list->addAccessor(this, PT_BOOL, "Fix", &propGetFix, &propSetFix, 0);
    list->addAccessor(this, PT_U32, "mDrawMode", &propGetDrawMode, &propSetDrawMode, 0);
    list->addAccessor(this, PT_U32, "mDrawView", &propGetDrawView, &propSetDrawView, 0);
    list->addAccessor(this, PT_STRING, "Name", &propGetName, nullptr, RO | NS);
    list->addAccessor(this, PT_U32, "mMoveLine", &propGetMoveLine, &propSetMoveLine, RO);
    list->addAccessor(this, PT_U32, "mBeFlag", &propGetBeFlag, &propSetBeFlag, RO | NS);
    list->addField(this, PT_U32, "mRno", &mRno, RO);
    list->addField(this, PT_U32, "mUnitParam", &mUnitParam, RO);
    list->addField(this, PT_F32, "mDeltaTime", &mDeltaTime, RO);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "UnitGroup");
    list->addField(this, PT_U32, "mUnitGroup", mUnitGroup, PF_ARRAY | RO, kGroupWords);
    list->addMarker(PT_GROUPEND, nullptr);
    // These three share the accessors of Draw, mDrawMode and mDrawView, so both names show the
    // same value; PF_NOSAVE keeps the second name out of saved data.
    list->addAccessor(this, PT_BOOL, "Trans", &propGetDraw, &propSetDraw, RO | NS);
    list->addAccessor(this, PT_U32, "mTransMode", &propGetDrawMode, &propSetDrawMode, RO | NS);
    list->addAccessor(this, PT_U32, "mTransView", &propGetDrawView, &propSetDrawView, RO | NS);
}

// ---- uCoord ----

namespace {

float rowLength(const float (&row)[4]) {
    return std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2] + row[3] * row[3]);
}

uCoord* asCoord(void* o) { return static_cast<uCoord*>(o); }

const void* propGetPos(void* o, void*, uint32_t) { return &asCoord(o)->mPos; }
void propSetPos(void* o, const void* v, uint32_t) {
    const auto* p = static_cast<const vector3*>(v);
    // The fourth component is set to zero whatever the incoming vector holds there.
    asCoord(o)->mPos = {p->x, p->y, p->z, 0.0f};
}
// The angles exist nowhere as a field, so they are written to the caller's scratch space, and the
// result lasts only as long as that does.
const void* propGetAngleValue(void* o, void* scratch, uint32_t) {
    *static_cast<vector3*>(scratch) = asCoord(o)->getAngle();
    return scratch;
}
void propSetAngleValue(void* o, const void* v, uint32_t) { asCoord(o)->setAngle(*static_cast<const vector3*>(v)); }
const void* propGetScale(void* o, void*, uint32_t) { return &asCoord(o)->mScale; }
void propSetScale(void* o, const void* v, uint32_t) {
    const auto* p = static_cast<const vector3*>(v);
    asCoord(o)->mScale = {p->x, p->y, p->z, 0.0f};
}
uint32_t propGetParentFlags(void* o, uint32_t) { return asCoord(o)->mParentFlags; }
void propSetParentFlags(void* o, uint32_t v, uint32_t) { asCoord(o)->mParentFlags = static_cast<uint16_t>(v); }
uint32_t propGetOrder(void* o, uint32_t) { return asCoord(o)->mOrder; }
// Changing the order leaves mQuat alone: the unit keeps its rotation, but getAngle then reports it
// as different angles.
void propSetOrder(void* o, uint32_t v, uint32_t) { asCoord(o)->mOrder = static_cast<uint16_t>(v); }
KxObject* propGetParent(void* o, uint32_t) { return asCoord(o)->mpParent; }
// A loaded reference may name any object; only a coordinate unit can be a parent.
void propSetParent(void* o, KxObject* v, uint32_t) {
    // Null detaches the unit, while an object of another class leaves the present parent in place.
    if (!v) asCoord(o)->mpParent = nullptr;
    else if (uCoord* c = kxCast<uCoord>(v)) asCoord(o)->mpParent = c;
}

} // namespace

uCoord::uCoord() {
    mLocalMatrix = kIdentityMatrix;
    mWorldMatrix = kIdentityMatrix;
}

void uCoord::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Coord");
    list->addAccessor(this, PT_VECTOR3, "mPos", &propGetPos, &propSetPos, 0);
    list->addAccessor(this, PT_VECTOR3, "mAngle", &propGetAngleValue, &propSetAngleValue, 0);
    list->addAccessor(this, PT_VECTOR3, "mScale", &propGetScale, &propSetScale, 0);
    list->addField(this, PT_QUATERNION, "mQuat", &mQuat, 0);
    list->addAccessor(this, PT_U32, "mParentFlags", &propGetParentFlags, &propSetParentFlags, 0);
    list->addAccessor(this, PT_U32, "mOrder", &propGetOrder, &propSetOrder, 0);
    list->addField(this, PT_S32, "mParentNo", &mParentNo, 0);
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASSREF, "mpParent", &propGetParent, &propSetParent, 0),
                                &uCoord::DTI);
    list->addMarker(PT_GROUPEND, nullptr);
}

// Shifts the unit when the world origin moves; the first word carries the address of the offset
// vector. The world matrix is moved at once so that readers see the new place before the next
// update.
void uCoord::notify(uintptr_t a, uintptr_t) {
    const auto* offset = reinterpret_cast<const vector3*>(a);
    if (!offset) return;
    mWorldMatrix.m[3][0] += offset->x;
    mWorldMatrix.m[3][1] += offset->y;
    mWorldMatrix.m[3][2] += offset->z;
    // A child's mPos is relative to its parent, which gets the shift itself, so adding it here too
    // would move the child twice. With an unrotated, unscaled parent at x 100, a child at mPos.x 5
    // and an offset of -100, the parent goes to 0, the child keeps 5 and its world x goes from 105
    // to 5.
    if (!mpParent) {
        mPos.x += offset->x;
        mPos.y += offset->y;
        mPos.z += offset->z;
    }
}

// Holds rotation and position only. Scale is left out because updateWorldMatrix applies it last,
// after the parent mode has changed the axis rows.
void uCoord::updateLocalMatrix() {
    setRotationRows(mLocalMatrix, mQuat);
    mLocalMatrix.m[3][0] = mPos.x;
    mLocalMatrix.m[3][1] = mPos.y;
    mLocalMatrix.m[3][2] = mPos.z;
    mLocalMatrix.m[3][3] = 1.0f;
}

void uCoord::updateWorldMatrix() {
    uint32_t parentState = mpParent ? mpParent->getBeFlag() : BE_NONE;
    // A parent that is going away is dropped: the manager keeps it valid only
    // until every line has moved once after its death.
    if (parentState == BE_KILL || parentState == BE_DEAD) {
        mpParent = nullptr;
        parentState = BE_NONE;
    }
    if (parentState == BE_NEW || parentState == BE_ACTIVE) {
        // A negative mParentNo follows the parent itself, and zero or more names one of its
        // joints.
        const matrix44& parent = mParentNo < 0 ? mpParent->mWorldMatrix : mpParent->getJointMatrix(mParentNo);
        // The whole product is taken before the mode is looked at, so in every mode the position
        // in row 3 follows the parent's rotation and scale; the modes below rewrite only the three
        // axis rows.
        mWorldMatrix = mLocalMatrix * parent;
        auto& m = mWorldMatrix.m;
        switch (mParentFlags) {
        // The axes become those of the world, which drops this unit's own rotation along with the
        // parent's.
        case PARENT_POS:
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) m[r][c] = kIdentityMatrix.m[r][c];
            break;
        case PARENT_POS_ROT:
            for (int r = 0; r < 3; ++r) {
                const float len = rowLength(m[r]);
                // A row of almost no length has no usable direction, and dividing by it would blow
                // up, so it stays as it is.
                if (len < kNormaliseEpsilon) continue;
                for (int c = 0; c < 4; ++c) m[r][c] /= len;
            }
            break;
        // Each axis keeps its length but is laid along the matching world axis, so both rotations
        // are lost. The length must be read before the row is cleared. Rows of length 2 become a
        // diagonal of 2, 2, 2.
        case PARENT_POS_SCALE:
            for (int r = 0; r < 3; ++r) {
                const float len = rowLength(m[r]);
                for (int c = 0; c < 4; ++c) m[r][c] = 0.0f;
                m[r][r] = len;
            }
            break;
        default:
            break;
        }
    } else {
        // Also reached with a parent in none of the states tested above: it is not followed, but
        // the pointer is kept.
        mWorldMatrix = mLocalMatrix;
    }
    // The unit's own scale comes after the mode, so no mode removes it, and row 3 is untouched, so
    // it never moves the unit. Under a parent scaled evenly by 3, an mScale.x of 2 gives a first
    // row of length 6 by default and 2 with PARENT_POS_ROT.
    const float s[3] = {mScale.x, mScale.y, mScale.z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) mWorldMatrix.m[r][c] *= s[r];
}

// The joint number is ignored here, so a child attached to joint 4 of a plain uCoord follows its
// world matrix.
const matrix44& uCoord::getJointMatrix(int32_t) { return mWorldMatrix; }

// Goes from quaternion to matrix to angles, so the result describes the same rotation but may not
// be the numbers once given to setAngle. An order beyond ORDER_ZYX gives zeros.
vector3 uCoord::getAngle() const {
    if (mOrder > ORDER_ZYX) return {0.0f, 0.0f, 0.0f, 0.0f};
    matrix44 m = kIdentityMatrix;
    setRotationRows(m, mQuat);
    return m.getEuler(mOrder);
}

void uCoord::setAngle(const vector3& angles) {
    if (mOrder > ORDER_ZYX) {
        // With an unknown order the angles cannot be read, so the rotation is reset to none
        // instead of being kept.
        mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    mQuat.setEuler(angles, mOrder);
}

// The other two angles make the round trip through mQuat and may come back as an equivalent set,
// so repeated calls can change x and z. With an order beyond ORDER_ZYX the given angle is dropped
// and the rotation is reset.
void uCoord::setAngleY(float angle) {
    vector3 a = getAngle();
    a.y = angle;
    setAngle(a);
}
