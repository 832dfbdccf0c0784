/*
 * Places a collision resource into the static world as a registered body and keeps that body with
 * an owner unit or one of its joints. Registration is queued: setResource hands over the address
 * of mSbcHandle, and the unit waits until a handle has been written there. From then on move
 * compares the owner's pose with the stored one and queues a part move, a reset or nothing. The
 * joint switches and the offset decide which pose that is.
 */
#include "engine/collision/uScrollCollisionSbc.h"

#include "engine/collision/rCollision.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/uModel.h"

#include <cfloat>
#include <cmath>

KX_IMPLEMENT_CLASS_FLAGS(uScrollCollisionSbc, uScrollCollision, "uScrollCollisionSbc", 0)

uScrollCollisionSbc::~uScrollCollisionSbc() {
    if (sCollision* sys = sCollision::get()) {
        // A registration still queued would write into this unit once freed
        // and leave its body registered for good.
        sys->cancelSbcRegist(&mSbcHandle);
        // Cancelling deals with a request that is still waiting, and this release with a body that
        // is already registered; either may be the case here.
        sys->queueSbcRelease(mSbcHandle);
    }
    mSbcHandle = sCollision::kNoSbc;
    if (mpResource) mpResource->release();
    mpResource = nullptr;
}

void uScrollCollisionSbc::setResource(rCollision* r) {
    sCollision* sys = sCollision::get();
    // Type and group for a first body. When a body is being replaced, its own values are read
    // below, so a change of resource keeps the settings made on it.
    uint32_t type = 0xFFFFFFFFu;
    uint8_t group = 0;
    if (sys && sys->getSbc(mSbcHandle)) {
        if (sys->getSbcResource(mSbcHandle) == r) {
            // The body in use: it stays, and so does the one reference held.
            if (r != mpResource) {
                if (r) r->addRef();
                if (mpResource) mpResource->release();
                mpResource = r;
            }
            return;
        }
        type = sys->getSbcType(mSbcHandle);
        // The body reports its group as bits while queueSbcRegist takes a number, so the filter is
        // used to convert.
        ScrollCollisionFilter f;
        f.mGroup = sys->getSbcGroupBits(mSbcHandle);
        group = uint8_t(f.getGroupNo());
    }
    if (sys) {
        // An earlier request of this frame is replaced, not added to.
        sys->cancelSbcRegist(&mSbcHandle);
        sys->queueSbcRelease(mSbcHandle);
    }
    mSbcHandle = sCollision::kNoSbc;
    // Forgetting the keyed handle makes keyBody run for the next body even if that body receives
    // the same handle value.
    mKeyedHandle = sCollision::kNoSbc;
    if (mpResource) mpResource->release();
    mpResource = nullptr;
    if (!r) return;
    if (sys) sys->queueSbcRegist(r, &mSbcHandle, type, group);
    r->addRef();
    mpResource = r;
}

// Takes the owner and stores its present pose as the starting point for move. An owner on the same
// or a later move line is refused, and the previous owner is not restored.
void uScrollCollisionSbc::setOwner(cUnit* o) {
    if (o == mpOwner) return;
    mpOwner = o;
    // Makes the next move treat the body as just switched on, so the new owner's pose is sent even
    // if it has not changed.
    mMove = 0;
    if (!o) return;
    if (o->getMoveLine() >= getMoveLine()) {
        mpOwner = nullptr;
        return;
    }
    // Stays set when the owner goes. That is how move tells a lost owner, which ends this unit,
    // from one never given; setting null after a link therefore ends the unit at its next move.
    mOwnerLinked = 1;
    vector4 p;
    getOwnerPosition(&p);
    mPos = {p.x, p.y, p.z, 0.0f};
    mQt = *getOwnerRotation();
    // Does nothing while the registration is still queued; move calls it again once there is a
    // handle.
    keyBody();
}

// Marks the body with its owner's address as a number. The last handle and owner are remembered,
// so the key is set again only when one of the two changes.
void uScrollCollisionSbc::keyBody() {
    sCollision* sys = sCollision::get();
    if (!sys || !mpOwner || !sys->getSbc(mSbcHandle)) return;
    if (mKeyedHandle == mSbcHandle && mpKeyedOwner == mpOwner) return;
    sys->setSbcOwnerKey(mSbcHandle, reinterpret_cast<uintptr_t>(mpOwner));
    mKeyedHandle = mSbcHandle;
    mpKeyedOwner = mpOwner;
}

// Null means that the owner's own pose is used. The index is tried before the number, and an index
// outside the model does not fall back to the number: index 12 in a model of 10 joints gives null.
const uModelJoint* uScrollCollisionSbc::followedJoint() const {
    if (!mConnect) return nullptr;
    const uModel* m = kxCast<uModel>(mpOwner);
    if (!m) return nullptr;
    if (mUseJointIndex)
        return mJointIndex != kNoJointIndex && mJointIndex < m->mJointNum ? m->getJoint(mJointIndex) : nullptr;
    // Joint numbers are bytes: a larger one names no joint.
    if (mUseJointNo) return mUseJointNoValue < 256 ? m->getJointByNo(mUseJointNoValue) : nullptr;
    return nullptr;
}

const quaternion* uScrollCollisionSbc::getOwnerRotation() const {
    // Static because its address is returned; a local would be gone by the time the caller reads
    // it.
    static const quaternion kNoTurn = {0.0f, 0.0f, 0.0f, 1.0f};
    const auto* c = kxCast<uCoord>(mpOwner);
    if (!c) return &kNoTurn;
    if (const uModelJoint* j = followedJoint()) return &j->mQuat;
    return &c->mQuat;
}

void uScrollCollisionSbc::getOwnerPosition(vector4* out) const {
    if (!out) return;
    *out = {0.0f, 0.0f, 0.0f, 0.0f};
    const auto* c = kxCast<uCoord>(mpOwner);
    if (!c) return;
    vector3 p = c->mPos;
    // The translation is in row 3 of the joint's world matrix.
    if (const uModelJoint* j = followedJoint()) p = {j->WorldMat.m[3][0], j->WorldMat.m[3][1], j->WorldMat.m[3][2], 0.0f};
    if (mOffsetMode == OFFSET_WORLD) {
        p.x += mOffset.x, p.y += mOffset.y, p.z += mOffset.z;
    } else if (mOffsetMode == OFFSET_ROTATED) {
        // The offset is turned with the owner: each component scales one row of the rotation
        // matrix. An offset of 2, 0, 0 adds twice row 0, so if that row is 0, 1, 0 the position
        // moves by 2 along y. The position passed in is zero because only the rotation is used.
        const matrix44 r = sCollision::matrixFromQuat({0.0f, 0.0f, 0.0f, 0.0f}, *getOwnerRotation());
        for (int k = 0; k < 3; ++k) {
            const float w = k == 0 ? mOffset.x : k == 1 ? mOffset.y : mOffset.z;
            p.x += w * r.m[k][0], p.y += w * r.m[k][1], p.z += w * r.m[k][2];
        }
    }
    *out = {p.x, p.y, p.z, 0.0f};
}

void uScrollCollisionSbc::move() {
    if (mOwnerLinked && (!mpOwner || mpOwner->getBeFlag() >= BE_KILL)) {
        // Dropped at once: a dead owner is freed after the lines have seen it.
        mpOwner = nullptr;
        kill();
        return;
    }
    if (!mpOwner) return;
    if (mSbcHandle == sCollision::kNoSbc) {
        // The body is not there yet, so its first move after the handle arrives must count as
        // switched on.
        mMove = 0;
        return;
    }
    sCollision* sys = sCollision::get();
    if (!sys) return;
    keyBody();
    const bool moving = mpOwner->getBeFlag() == BE_ACTIVE && (mpOwner->mUnitFlags & FLAG_MOVE) != 0;
    vector4 p;
    getOwnerPosition(&p);
    const quaternion q = *getOwnerRotation();
    // Compared part by part with the pose of the last active frame. From 2 upward neighbouring
    // floats lie further apart than FLT_EPSILON, so there every difference counts as a change.
    const bool changed = std::fabs(p.x - mPos.x) > FLT_EPSILON || std::fabs(p.y - mPos.y) > FLT_EPSILON ||
                         std::fabs(p.z - mPos.z) > FLT_EPSILON || std::fabs(q.x - mQt.x) > FLT_EPSILON ||
                         std::fabs(q.y - mQt.y) > FLT_EPSILON || std::fabs(q.z - mQt.z) > FLT_EPSILON ||
                         std::fabs(q.w - mQt.w) > FLT_EPSILON;
    // An exact test for the identity pose. A rotation of 0, 0, 0, -1 is the same turn but does not
    // pass, and gets an ordinary move instead.
    const bool atRest =
        p.x == 0.0f && p.y == 0.0f && p.z == 0.0f && q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f;
    if (!moving) {
        // The body rests with its owner. The stored pose is left alone, and clearing mMove makes
        // the return to motion count as switched on.
        sys->setSbcActive(mSbcHandle, 0);
        mMove = 0;
        return;
    }
    sys->setSbcActive(mSbcHandle, 1);
    const vector3 pos = {p.x, p.y, p.z, 0.0f};
    uint8_t reset = 1;
    // Away from the identity pose, switching on queues a move with 1. A changed frame then queues
    // one with 0, the first still frame after it one more with 1, and later still frames nothing,
    // because mLastReset is 1 again. At the identity pose each still frame queues a reset.
    if (!mMove || !changed) {
        // Switched on, at rest, or the one settling move after a motion.
        if (atRest) sys->queueSbcAllPartsMoveReset(mSbcHandle);
        else if (!mMove || mLastReset == 0) sys->queueSbcAllPartsMoveQuat(mSbcHandle, pos, q, 1);
    } else {
        sys->queueSbcAllPartsMoveQuat(mSbcHandle, pos, q, 0);
        reset = 0;
    }
    mLastReset = reset;
    mMove = 1;
    mPos = pos;
    mQt = q;
}

// Connects by joint number, starting at number 0, and drops any index chosen before.
void uScrollCollisionSbc::connectOn() {
    mConnect = 1, mUseJointIndex = 0, mJointIndex = 0, mUseJointNo = 1, mUseJointNoValue = 0;
}

void uScrollCollisionSbc::connectOff() {
    mConnect = 0, mUseJointIndex = 0, mJointIndex = 0, mUseJointNo = 0, mUseJointNoValue = 0;
}

// Index and number exclude each other. Switching on keeps mJointIndex and clears the number;
// switching off disconnects altogether, even if the number was the one in use.
void uScrollCollisionSbc::setUseJointIndex(bool on) {
    if (!on) {
        connectOff();
        return;
    }
    mConnect = 1, mUseJointIndex = 1, mUseJointNo = 0, mUseJointNoValue = 0;
}

// The counterpart for numbers: the chosen number is kept and the index is cleared.
void uScrollCollisionSbc::setUseJointNo(bool on) {
    if (!on) {
        connectOff();
        return;
    }
    mConnect = 1, mUseJointIndex = 0, mJointIndex = 0, mUseJointNo = 1;
}

namespace {
uScrollCollisionSbc* asPlaced(void* o) { return static_cast<uScrollCollisionSbc*>(o); }
KxObject* placedGetOwner(void* o, uint32_t) { return asPlaced(o)->getOwner(); }
// Goes through setOwner, so an owner set from the list is also checked against the move line.
void placedSetOwner(void* o, KxObject* v, uint32_t) { asPlaced(o)->setOwner(kxCast<cUnit>(v)); }
KxObject* placedGetResource(void* o, uint32_t) { return asPlaced(o)->getResource(); }
void placedSetResource(void* o, KxObject* v, uint32_t) { asPlaced(o)->setResource(kxCast<rCollision>(v)); }
uint32_t placedGetType(void* o, uint32_t) {
    const sCollision* sys = sCollision::get();
    return sys ? sys->getSbcType(asPlaced(o)->mSbcHandle) : 0;
}
// Type is not stored in this unit; it is read from and written to the registered body.
void placedSetType(void* o, uint32_t v, uint32_t) {
    if (sCollision* sys = sCollision::get()) sys->setSbcType(asPlaced(o)->mSbcHandle, v);
}
// The group number both ways, so a saved group reloads as itself.
uint8_t placedGetGroup(void* o, uint32_t) {
    const sCollision* sys = sCollision::get();
    if (!sys) return 0;
    ScrollCollisionFilter f;
    f.mGroup = sys->getSbcGroupBits(asPlaced(o)->mSbcHandle);
    return uint8_t(f.getGroupNo());
}
void placedSetGroup(void* o, uint8_t v, uint32_t) {
    if (sCollision* sys = sCollision::get()) sys->setSbcGroup(asPlaced(o)->mSbcHandle, v);
}
uint8_t placedGetConnect(void* o, uint32_t) { return asPlaced(o)->mConnect; }
// The state is only shown here. It changes through the two events or the switches for number and
// index.
void placedSetConnect(void*, uint8_t, uint32_t) {}
void placedConnectOn(void* o) { asPlaced(o)->connectOn(); }
void placedConnectOff(void* o) { asPlaced(o)->connectOff(); }
uint8_t placedGetUseNo(void* o, uint32_t) { return asPlaced(o)->mUseJointNo; }
void placedSetUseNo(void* o, uint8_t v, uint32_t) { asPlaced(o)->setUseJointNo(v != 0); }
uint8_t placedGetUseIndex(void* o, uint32_t) { return asPlaced(o)->mUseJointIndex; }
void placedSetUseIndex(void* o, uint8_t v, uint32_t) { asPlaced(o)->setUseJointIndex(v != 0); }
} // namespace

void uScrollCollisionSbc::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASSREF, "Owner", &placedGetOwner, &placedSetOwner, 0x90),
                                &cUnit::DTI);
    addCollisionResourceItem(list, this, "Resource(rCollision)", kxPropFn(&placedGetResource),
                             kxPropFn(&placedSetResource), 0x80);
    list->addField(this, PT_U32, "SbcHandle", &mSbcHandle, 3);
    list->addAccessor(this, PT_U32, "SbcType", &placedGetType, &placedSetType, 0x82);
    list->addAccessor(this, PT_U8, "SbcGroup", &placedGetGroup, &placedSetGroup, 0x82);
    list->addMarker(PT_PAGEBEGIN, "JointConnect", 6);
    list->addAccessor(this, PT_BOOL, "ConnectEnable", &placedGetConnect, &placedSetConnect, 0x83);
    list->addMarker(PT_GROUP, "JointConnectSwitch", 6);
    list->addEvent(this, "Connect ON", &placedConnectOn)->mFlags = 0x0A;
    list->addEvent(this, "Connect OFF", &placedConnectOff)->mFlags = 0x0A;
    list->addMarker(PT_GROUPEND, "", 2);
    list->addMarker(PT_GROUP, "JointConnectGroup", 6);
    list->addAccessor(this, PT_BOOL, "UseJointNo(Flag)", &placedGetUseNo, &placedSetUseNo, 0x82);
    list->addAccessor(this, PT_BOOL, "UseJointIndex(Flag)", &placedGetUseIndex, &placedSetUseIndex, 0x82);
    list->addField(this, PT_U32, "UseJointNo", &mUseJointNoValue, 2);
    list->addField(this, PT_U32, "JointIndex", &mJointIndex, 2);
    list->addMarker(PT_GROUPEND, "", 2);
    list->addField(this, PT_U32, "OffsetMode", &mOffsetMode, 0);
    list->addField(this, PT_VECTOR3, "Offset", &mOffset, 0);
    list->addMarker(PT_PAGEEND, "", 2);
    list->addMarker(PT_PAGEBEGIN, "BeforeFrameOwnerInfo", 2);
    list->addField(this, PT_BOOL, "Move", &mMove, 1);
    list->addField(this, PT_VECTOR3, "Pos", &mPos, 1);
    list->addField(this, PT_QUATERNION, "Qt", &mQt, 1);
    list->addMarker(PT_PAGEEND, "", 2);
    list->addMarker(PT_PAGEBEGIN, "For Serialize UI", 2);
    list->addMarker(PT_GROUP, "JointConnectGroup(IO)", 6);
    // These fields reach the same members directly. Going through the switches would lose values:
    // setUseJointIndex with false calls connectOff, which clears the joint number as well.
    list->addField(this, PT_BOOL, "ConnectModelJoint(IO)", &mConnect, 1);
    list->addField(this, PT_BOOL, "ConnectModelJointIndex(IO)", &mUseJointIndex, 1);
    list->addField(this, PT_U32, "UseJointIndex(IO)", &mJointIndex, 1);
    list->addField(this, PT_BOOL, "ConnectJointNo(IO)", &mUseJointNo, 1);
    list->addField(this, PT_U32, "UseJointNo(IO)", &mUseJointNoValue, 1);
    list->addMarker(PT_GROUPEND, "", 2);
    list->addMarker(PT_PAGEEND, "", 2);
}
