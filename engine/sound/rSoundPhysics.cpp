/*
 * Reads, saves and indexes three tables that turn physical events into sound requests. The three
 * resources work alike: load fills the entry arrays through loadTable, then buildIndex orders the
 * entries that carry a value and notes array positions in mIndex, from which getIndex answers.
 * Because mIndex holds positions, buildIndex must run again after entries are added, removed or
 * edited, before getIndex is used. The arrays own their entries, and an entry holds a counted
 * reference to its request table until it is destroyed.
 */
#include "engine/sound/rSoundPhysics.h"

#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/sound/rSoundRequest.h"

#include <atomic>
#include <cmath>
#include <cstring>

using RigidBody = rSoundPhysicsRigidBody;
using SoftBody = rSoundPhysicsSoftBody;
using Joint = rSoundPhysicsJoint;

KX_IMPLEMENT_CLASS(rSoundPhysicsRigidBody, cResource)
KX_IMPLEMENT_CLASS(rSoundPhysicsRigidBody::cEntry, KxObject)
KX_IMPLEMENT_CLASS(rSoundPhysicsRigidBody::cSoundFirstRequestData, rSoundPhysicsRigidBody::cEntry)
KX_IMPLEMENT_CLASS(rSoundPhysicsRigidBody::cSoundFinishRequestData, rSoundPhysicsRigidBody::cEntry)
KX_IMPLEMENT_CLASS(rSoundPhysicsRigidBody::cSoundSlideRequestData, rSoundPhysicsRigidBody::cEntry)
KX_IMPLEMENT_CLASS(rSoundPhysicsRigidBody::cSoundRollRequestData, rSoundPhysicsRigidBody::cEntry)
KX_IMPLEMENT_CLASS(rSoundPhysicsRigidBody::cSoundPhysicsRequestData, rSoundPhysicsRigidBody::cEntry)
KX_IMPLEMENT_CLASS(rSoundPhysicsSoftBody, cResource)
KX_IMPLEMENT_CLASS(rSoundPhysicsSoftBody::cSoundPhysicsRequestData, KxObject)
KX_IMPLEMENT_CLASS(rSoundPhysicsJoint, cResource)
KX_IMPLEMENT_CLASS(rSoundPhysicsJoint::cSoundJointRequestData, KxObject)

namespace nSoundPhysics {

// The new table gains its reference before the old one loses its own. If both are the same table,
// the opposite order could drop the last reference and destroy the table about to be stored. Null
// is accepted on either side, and the destructor uses that to let go.
void RequestRef::set(rSoundRequest* table) {
    if (table) table->addRef();
    if (mpTable) mpTable->release();
    mpTable = table;
}

// Turns a threshold into an integer sort key with four decimal places: 1.25 gives 12500. A
// negative value goes through int32_t and wraps, so -0.5 becomes -5000 and then 4294962296, which
// sorts after the ordinary positive values.
uint32_t valueKey(float value) {
    const float x = std::trunc(value * 10000.0f);
    // NaN is the one value unequal to itself. It and the out-of-range values must be caught before
    // the casts below, since converting a float that the integer type cannot hold is undefined.
    if (!(x == x)) return 0;
    if (x >= 4294967296.0f) return 0xFFFFFFFFu;
    if (x < -2147483648.0f) return 0x80000000u;
    return x < 0.0f ? uint32_t(int32_t(x)) : uint32_t(x);
}

} // namespace nSoundPhysics

namespace {

using nSoundPhysics::valueKey;

// "SoundRequest" (a referenced request table) and "ReqNo" of an entry.
template <class T>
void addRequest(KxPropertyList* list, T* e) {
    KxPropertyNode n;
    // The table goes through an accessor instead of a plain field so that each assignment passes
    // RequestRef::set and the reference counts stay right. The object travels as void*, so the
    // lambdas must cast back to the same T that was handed in here.
    n.initCustomAccessor(
        e, "SoundRequest", "resource",
        kxPropFn(+[](void* o, uint32_t) -> KxObject* { return static_cast<T*>(o)->mRequest.mpTable; }),
        kxPropFn(+[](void* o, KxObject* v, uint32_t) { static_cast<T*>(o)->mRequest.set(kxCast<rSoundRequest>(v)); }),
        0, nullptr, nullptr);
    list->addProperty(n);
    list->addField(e, PT_U32, "ReqNo", &e->mRequest.mReqNo);
}

// Fills the resource itself from the stream; a null or unreadable stream fails before anything is
// touched. It does not build mIndex, so the load methods call buildIndex once this has returned
// true.
bool loadTable(cResource& r, KxStream* stream) {
    if (!stream || !stream->isReadable()) return false;
    cResourceKeepState keep(r);
    KxSerializer s(65536);
    return s.loadBinary(stream, 1, &r) != nullptr;
}

bool saveTable(cResource& r, KxStream* stream) {
    KxSerializer s(65536);
    return s.saveBinary(stream, 1, &r, 0, r.getDTI());
}

// Ascending by a key: the sort's comparison is "x may stand after y".
template <class K>
void sortBy(KxArray& a, K key) {
    a.sort(
        +[](KxObject* x, KxObject* y, void* user) { return (*static_cast<K*>(user))(x) >= (*static_cast<K*>(user))(y); },
        &key);
}

// At each entry whose group differs from the previous entry's, the group's
// slot (when it has one) takes the entry's index.
template <class G, class S>
void firstOfRuns(const KxArray& a, int32_t* table, G groupOf, S slotOf) {
    // Marks that no entry has been seen yet. Without it a first run of group 0 would equal the
    // initial previous and never get its slot.
    bool first = true;
    int64_t previous = 0;
    for (uint32_t i = 0; i < a.getLength(); ++i) {
        KxObject* e = a.getElement(i);
        // Null elements are passed over without ending a run, which also lets the groupOf
        // callbacks use the entry unchecked.
        if (!e) continue;
        const int64_t group = groupOf(e);
        if (first || group != previous) {
            const int64_t slot = slotOf(group);
            if (slot >= 0) table[slot] = int32_t(i);
        }
        first = false;
        previous = group;
    }
}

} // namespace

// ---- rigid bodies ----

namespace {

// The index entry of a material: 0-63 itself, -1 the "any" entry; others none.
int64_t materialSlot(int8_t m) {
    // Material -1 lands in slot 64, just behind the slots of 0 to 63. The -2 for other numbers is
    // negative, so callers skip such entries.
    if (m == -1) return RigidBody::kAnyMaterial;
    return m >= 0 && uint32_t(m) < RigidBody::kMaterials ? m : -2;
}

RigidBody::cEntry* asEntry(KxObject* o) { return static_cast<RigidBody::cEntry*>(o); }

template <class T>
void addMaterial(KxPropertyList* list, T* e) {
    // The qualified call runs the base version directly. An unqualified call would dispatch to the
    // entry's own override, which called this function, and recurse without end.
    e->KxObject::createPropertyList(list);
    list->addField(e, PT_S8, "TargetMaterialNo", &e->mTargetMaterialNo);
}

} // namespace

void RigidBody::cSoundFirstRequestData::createPropertyList(KxPropertyList* list) {
    addMaterial(list, this);
    addRequest(list, this);
}

void RigidBody::cSoundFinishRequestData::createPropertyList(KxPropertyList* list) {
    addMaterial(list, this);
    addRequest(list, this);
}

void RigidBody::cSoundSlideRequestData::createPropertyList(KxPropertyList* list) {
    addMaterial(list, this);
    // getValue returns this field, so it decides the entry's place when buildIndex sorts.
    list->addField(this, PT_F32, "Speed", &mSpeed);
    addRequest(list, this);
}

void RigidBody::cSoundRollRequestData::createPropertyList(KxPropertyList* list) {
    addMaterial(list, this);
    // Kept in radians, edited in revolutions.
    list->addAccessor(
        this, PT_F32, "Revolution",
        +[](void* o, uint32_t) -> float { return static_cast<cSoundRollRequestData*>(o)->mRevolution * 0.15915494f; },
        +[](void* o, float v, uint32_t) { static_cast<cSoundRollRequestData*>(o)->mRevolution = v * 6.2831855f; });
    addRequest(list, this);
}

void RigidBody::cSoundPhysicsRequestData::createPropertyList(KxPropertyList* list) {
    addMaterial(list, this);
    list->addField(this, PT_F32, "Force", &mForce);
    addRequest(list, this);
}

RigidBody::rSoundPhysicsRigidBody() {
    mAttr = 22;
    // Makes the arrays owners of their entries before anything can be loaded into them.
    for (KxArray& a : mArrays) a.mAutoDelete = true;
    setDefaults();
}

RigidBody::~rSoundPhysicsRigidBody() {
    for (KxArray& a : mArrays) a.deleteAll();
}

// Gives the flag, conversion and index arrays their first values, as they have no initialisers of
// their own, and restores them on unload. The conversion table starts as identity, 5 to 5;
// getIndex does not apply it. An index of -1 means no entry.
void RigidBody::setDefaults() {
    for (bool& b : mIsUsingMaterialNo) b = true;
    for (uint32_t i = 0; i < kMaterials; ++i) mMaterialNoConvTbl[i] = int8_t(i);
    for (auto& t : mIndex)
        for (int32_t& x : t) x = -1;
}

void RigidBody::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    // The names are paired with mArrays by position, so their order must follow the Kind
    // enumeration. mIndex is not listed as a property; buildIndex derives it from the arrays.
    static const char* const kNames[KIND_COUNT] = {"mSoundFirstDataArray", "mSoundFinishDataArray",
                                                   "mSoundSlideDataArray", "mSoundRollDataArray",
                                                   "mSoundPhysicsDataArray"};
    for (uint32_t k = 0; k < KIND_COUNT; ++k) list->addField(this, PT_CLASS, kNames[k], &mArrays[k]);
    list->addField(this, PT_BOOL, "mIsUsingMaterialNo", mIsUsingMaterialNo, PF_ARRAY, KIND_COUNT);
    list->addField(this, PT_S8, "mMaterialNoConvTbl", mMaterialNoConvTbl, PF_ARRAY, kMaterials);
}

bool RigidBody::load(KxStream* stream) {
    if (!loadTable(*this, stream)) return false;
    buildIndex();
    return true;
}

bool RigidBody::save(KxStream* stream) { return saveTable(*this, stream); }

void RigidBody::unload() {
    for (KxArray& a : mArrays) a.deleteAll();
    // Resets mIndex too, so that getIndex gives -1 and not positions in the emptied arrays.
    setDefaults();
}

void RigidBody::buildIndex() {
    // The tables index the entries loaded now, nothing of an earlier load.
    for (auto& t : mIndex)
        for (int32_t& x : t) x = -1;
    // These two kinds have no threshold and keep their array order. Each entry overwrites its
    // material's slot, so among duplicates the last stays: with material 5 at positions 0 and 3,
    // the slot holds 3.
    for (uint32_t k : {FIRST, FINISH}) {
        if (!mIsUsingMaterialNo[k]) continue;
        const KxArray& a = mArrays[k];
        for (uint32_t i = 0; i < a.getLength(); ++i)
            if (KxObject* e = a.getElement(i)) {
                const int64_t slot = materialSlot(asEntry(e)->mTargetMaterialNo);
                if (slot >= 0) mIndex[k][slot] = int32_t(i);
            }
    }
    for (uint32_t k : {SLIDE, ROLL, FORCE}) {
        KxArray& a = mArrays[k];
        // Without materials the entries are ordered by value alone, and the kind's index stays at
        // -1 throughout.
        if (!mIsUsingMaterialNo[k]) {
            sortBy(a, [](KxObject* e) { return e ? asEntry(e)->getValue() : 0.0f; });
            continue;
        }
        sortBy(a, [](KxObject* e) -> uint32_t {
            if (!e) return 0;
            const RigidBody::cEntry* x = asEntry(e);
            // Unsigned arithmetic: material -1 gives the largest keys.
            return uint32_t(int32_t(x->mTargetMaterialNo)) * 65536u + valueKey(x->getValue());
        });
        firstOfRuns(
            a, mIndex[k], [](KxObject* e) -> int64_t { return asEntry(e)->mTargetMaterialNo; },
            [](int64_t m) { return materialSlot(int8_t(m)); });
    }
}

// Material -1 is a real query for the "any" slot, while 64, that slot's number, is refused. There
// is no fallback from a material without an entry to "any"; a caller wanting that must ask again
// with -1.
int32_t RigidBody::getIndex(uint32_t kind, int32_t material) const {
    if (kind >= KIND_COUNT) return -1;
    if (material == -1) return mIndex[kind][kAnyMaterial];
    return material >= 0 && uint32_t(material) < kMaterials ? mIndex[kind][material] : -1;
}

// ---- soft bodies ----

void SoftBody::cSoundPhysicsRequestData::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_U32, "Id", &mId);
    list->addField(this, PT_F32, "Distance", &mDistance);
    addRequest(list, this);
}

SoftBody::rSoundPhysicsSoftBody() {
    mAttr = 22;
    mArray.mAutoDelete = true;
    setDefaults();
}

SoftBody::~rSoundPhysicsSoftBody() { mArray.deleteAll(); }

// Conversion table and index both have kIds elements, so one loop sets the identity mapping and
// clears the index.
void SoftBody::setDefaults() {
    for (uint32_t i = 0; i < kIds; ++i) {
        mIdConvTbl[i] = i;
        mIndex[i] = -1;
    }
}

void SoftBody::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addField(this, PT_CLASS, "mSoundPhysicsDataArray", &mArray);
    list->addField(this, PT_U32, "mIdConvTbl", mIdConvTbl, PF_ARRAY, kIds);
}

bool SoftBody::load(KxStream* stream) {
    if (!loadTable(*this, stream)) return false;
    buildIndex();
    return true;
}

bool SoftBody::save(KxStream* stream) { return saveTable(*this, stream); }

void SoftBody::unload() {
    mArray.deleteAll();
    setDefaults();
}

void SoftBody::buildIndex() {
    for (int32_t& x : mIndex) x = -1;
    using E = cSoundPhysicsRequestData;
    // The id fills the upper 32 bits and the distance key the lower, so distance orders entries
    // only within one id. Id 3 at distance 0.5 gives 3 x 4294967296 + 5000 = 12884906888. Null
    // elements get 0 and gather at the front.
    sortBy(mArray, [](KxObject* o) -> uint64_t {
        const E* e = static_cast<const E*>(o);
        return e ? (uint64_t(e->mId) << 32) + valueKey(e->mDistance) : 0;
    });
    // Entries with an id of 64 or more stay in the array but get no slot. Widening to 64 bits
    // keeps large ids positive, so none is mistaken for the -1 that means no slot.
    firstOfRuns(
        mArray, mIndex, [](KxObject* o) -> int64_t { return static_cast<E*>(o)->mId; },
        [](int64_t id) -> int64_t { return id < kIds ? id : -1; });
}

// ---- joints ----

void Joint::cSoundJointRequestData::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_U32, "JointNo", &mJointNo);
    list->addField(this, PT_F32, "Speed", &mSpeed);
    // Takes no part in the sort or the index.
    list->addField(this, PT_S32, "SoundJointNo", &mSoundJointNo);
    addRequest(list, this);
}

Joint::rSoundPhysicsJoint() {
    mAttr = 22;
    mArray.mAutoDelete = true;
    setDefaults();
}

Joint::~rSoundPhysicsJoint() { mArray.deleteAll(); }

void Joint::setDefaults() {
    for (uint32_t i = 0; i < kJoints; ++i) {
        mJointNoConvTbl[i] = i;
        mIndex[i] = -1;
    }
}

void Joint::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addField(this, PT_CLASS, "mSoundJointDataArray", &mArray);
    list->addField(this, PT_U32, "mJointNoConvTbl", mJointNoConvTbl, PF_ARRAY, kJoints);
}

bool Joint::load(KxStream* stream) {
    if (!loadTable(*this, stream)) return false;
    buildIndex();
    return true;
}

bool Joint::save(KxStream* stream) { return saveTable(*this, stream); }

void Joint::unload() {
    // Destroying the entries also drops their references to request tables.
    mArray.deleteAll();
    setDefaults();
}

void Joint::buildIndex() {
    for (int32_t& x : mIndex) x = -1;
    using E = cSoundJointRequestData;
    sortBy(mArray, [](KxObject* o) -> uint32_t {
        const E* e = static_cast<const E*>(o);
        return e ? e->mJointNo * 65536u + valueKey(e->mSpeed) : 0;
    });
    // Joint numbers from 500 up have no slot in mIndex, and getIndex answers -1 for them.
    firstOfRuns(
        mArray, mIndex, [](KxObject* o) -> int64_t { return static_cast<E*>(o)->mJointNo; },
        [](int64_t j) -> int64_t { return j < kJoints ? j : -1; });
}
