/*
 * Implements the constraint resources and their two file forms. The fixed binary kinds run
 * loadFixed, which clears the old content, checks the header, takes identifier and priority, and
 * fills a local byte buffer that the kind then decodes into its own data. The joint-list kind goes
 * on to read a variable-length array behind that block. The matrix and joint-offset kinds instead
 * hand themselves to the object serialiser, which relies on their property lists.
 */
#include "engine/model/constraint/rConstraint.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/model/constraint/uConstraint.h"

#include <cstring>

KX_IMPLEMENT_CLASS(rConstraint, cResource)
KX_IMPLEMENT_CLASS(rCnsRotateLimit, rConstraint)
KX_IMPLEMENT_CLASS(rCnsLookAt, rConstraint)
KX_IMPLEMENT_CLASS(rCnsParent, rConstraint)
KX_IMPLEMENT_CLASS(rCnsScaleNormalize, rConstraint)
KX_IMPLEMENT_CLASS(rCnsParentN, rConstraint)
KX_IMPLEMENT_CLASS(rCnsMatrix, rConstraint)
KX_IMPLEMENT_CLASS(rCnsJointOffset, rConstraint)

void rConstraint::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addField(this, PT_U32, "mPri", &mPri);
    // The property is called "mID" although the member is mCnsID; renaming the member must leave
    // this string alone.
    list->addField(this, PT_U32, "mID", &mCnsID);
}

// Copies the two values common to every constraint and nothing specific to a kind; a null
// constraint changes nothing.
void rConstraint::copyFromConstraint(uConstraint* constraint) {
    if (!constraint) return;
    mPri = constraint->mPri;
    mCnsID = constraint->mCnsID;
}

bool rConstraint::loadFixed(KxStream* stream, uint32_t magic, void* block, uint32_t blockSize) {
    // The call is virtual, so a kind that owns memory releases it here, before its load stores a
    // new pointer.
    unload();
    if (!stream) return false;
    KxDataReader r(stream, 4096);
    uint8_t head[kHeaderSize];
    // A truncated file is a failed load, never a half-read success.
    bool ok = r.read(head, 8) == 8;
    // The && chain keeps head from being examined after a short read. Numbers are little-endian:
    // the bytes 4C 49 4D 00 give 0x004D494C, the magic of rCnsRotateLimit.
    ok = ok && loadLE<uint32_t>(head) == magic && loadLE<uint32_t>(head + 4) == 0;
    ok = ok && r.read(head + 8, 8) == 8;
    if (ok) {
        // Identifier and priority are stored before the block is read, so a file cut off inside
        // the block returns false with these two already replaced.
        mCnsID = loadLE<uint32_t>(head + 8);
        mPri = loadLE<uint32_t>(head + 12);
        ok = r.read(block, blockSize) == blockSize;
    }
    return ok;
}

// ---- the fixed binary kinds ----

void rCnsRotateLimit::createPropertyList(KxPropertyList* list) {
    rConstraint::createPropertyList(list);
    list->addField(this, PT_U8, "mData.jointNo", &mData.jointNo);
    list->addField(this, PT_U8, "mData.order", &mData.order);
    list->addField(this, PT_U8, "mData.axis", &mData.axis);
    list->addField(this, PT_FLOAT3, "mData.rotMax", &mData.rotMax);
    list->addField(this, PT_FLOAT3, "mData.rotMin", &mData.rotMin);
}

bool rCnsRotateLimit::load(KxStream* stream) {
    // 4 single bytes plus two triples of floats: 4 + 12 + 12 = 28. Decoding from bytes with loadLE
    // keeps the result independent of the host's byte order.
    uint8_t b[28];
    if (!loadFixed(stream, kMagic, b, sizeof b)) return false;
    mData.jointNo = b[0], mData.order = b[1], mData.axis = b[2], mData.reserved = b[3];
    // The file holds the maximum triple before the minimum one.
    mData.rotMax = {loadLE<float>(b + 4), loadLE<float>(b + 8), loadLE<float>(b + 12)};
    mData.rotMin = {loadLE<float>(b + 16), loadLE<float>(b + 20), loadLE<float>(b + 24)};
    return true;
}

void rCnsLookAt::createPropertyList(KxPropertyList* list) {
    rConstraint::createPropertyList(list);
    list->addField(this, PT_U8, "mData.jointNo", &mData.jointNo);
    list->addField(this, PT_U8, "mData.dir", &mData.dir);
    list->addField(this, PT_U8, "mData.up", &mData.up);
    list->addField(this, PT_U8, "mData.targetJointNo", &mData.targetJointNo);
    list->addField(this, PT_FLOAT3, "mData.targetPos", &mData.targetPos);
}

bool rCnsLookAt::load(KxStream* stream) {
    uint8_t b[16];
    // loadFixed calls this class's unload, which resets mData, so a failed load leaves default
    // values and not those of the previous file.
    if (!loadFixed(stream, kMagic, b, sizeof b)) return false;
    mData.dir = b[0], mData.up = b[1], mData.jointNo = b[2], mData.targetJointNo = b[3];
    mData.targetPos = {loadLE<float>(b + 4), loadLE<float>(b + 8), loadLE<float>(b + 12)};
    return true;
}

void rCnsParent::createPropertyList(KxPropertyList* list) {
    rConstraint::createPropertyList(list);
    list->addField(this, PT_U16, "mData.attr", &mData.attr);
    list->addField(this, PT_U8, "mData.jointNo", &mData.jointNo);
    list->addField(this, PT_U8, "mData.parentNo", &mData.parentNo);
}

bool rCnsParent::load(KxStream* stream) {
    uint8_t b[4];
    if (!loadFixed(stream, kMagic, b, sizeof b)) return false;
    // The low byte comes first: the block 01 02 05 03 gives attr 0x0201, joint 5 and parent 3.
    mData.attr = loadLE<uint16_t>(b);
    mData.jointNo = b[2], mData.parentNo = b[3];
    return true;
}

void rCnsScaleNormalize::createPropertyList(KxPropertyList* list) {
    rConstraint::createPropertyList(list);
    list->addField(this, PT_U32, "mJointNo", &mJointNo);
}

bool rCnsScaleNormalize::load(KxStream* stream) {
    uint8_t b[4];
    if (!loadFixed(stream, kMagic, b, sizeof b)) return false;
    mJointNo = loadLE<uint32_t>(b);
    return true;
}

namespace {

rCnsParentN* asPan(void* o) { return static_cast<rCnsParentN*>(o); }
uint8_t panGetNo(void* o, uint32_t i) {
    rCnsParentN* r = asPan(o);
    // The array holds jointNum joints followed by as many parents, hence the factor 2. With
    // jointNum 3 the indices 0 to 5 are valid, and index 6 reads as 0.
    return r->mpJointNo && i < 2 * r->mData.jointNum ? r->mpJointNo[i] : 0;
}
void panSetNo(void* o, uint8_t v, uint32_t i) {
    rCnsParentN* r = asPan(o);
    if (r->mpJointNo && i < 2 * r->mData.jointNum) r->mpJointNo[i] = v;
}
// Reports no elements while there is no array, so the count agrees with the bounds the getter and
// setter enforce.
uint32_t panCount(void* o) { return asPan(o)->mpJointNo ? 2 * asPan(o)->mData.jointNum : 0; }

} // namespace

rCnsParentN::~rCnsParentN() { unload(); }

void rCnsParentN::createPropertyList(KxPropertyList* list) {
    rConstraint::createPropertyList(list);
    list->addField(this, PT_U32, "mData.attr", &mData.attr);
    // Read-only because this count describes the size of the mpJointNo allocation; changing it
    // alone would let the accessors run past the array.
    list->addField(this, PT_U32, "mData.jointNum", &mData.jointNum, PF_READONLY);
    list->addAccessor(this, PT_U8, "mpJointNo", &panGetNo, &panSetNo, PF_ARRAY | PF_ACCESSOR, &panCount);
}

// Frees through the same class allocator that load uses. Clearing the pointer and the count makes
// a second call harmless, which matters because both loadFixed and the destructor call it.
void rCnsParentN::unload() {
    if (mpJointNo)
        if (KxAllocator* a = DTI.getAllocator()) a->free(mpJointNo);
    mpJointNo = nullptr;
    mData = Data{};
}

bool rCnsParentN::load(KxStream* stream) {
    uint8_t b[8];
    if (!loadFixed(stream, kMagic, b, sizeof b)) return false;
    const uint32_t n = loadLE<uint32_t>(b);
    const uint32_t attr = loadLE<uint32_t>(b + 4);
    // An empty list is a valid file: attr is kept and mpJointNo stays null from the unload in
    // loadFixed.
    if (n == 0) {
        mData = {0, attr};
        return true;
    }
    // The count is outside data: it must fit in what the stream still holds
    // before anything is allocated for it.
    const uint32_t size = stream->getSize(), at = stream->tell();
    // Doubled in 64 bits so that it cannot wrap: n = 0x80000001 gives 0x100000002, where 32 bits
    // would give 2 and pass the size check.
    const uint64_t want = 2ull * n;
    KxAllocator* a = DTI.getAllocator();
    // Testing at > size first keeps size - at from wrapping. With size 40 and at 24, 16 bytes
    // remain and n may be at most 8. Passing this check also means that want fits the 32-bit casts
    // below.
    if (at > size || want > size - at || !a) return false;
    uint8_t* p = static_cast<uint8_t*>(a->alloc(uint32_t(want), 16));
    if (!p) return false;
    if (stream->read(p, uint32_t(want)) != want) {
        a->free(p);
        return false;
    }
    // Pointer and count are set together, and only after a complete read, so the accessors never
    // see a count without its array.
    mpJointNo = p;
    mData = {n, attr};
    return true;
}

// ---- the serialiser kinds ----

bool loadSerializedResource(cResource* r, KxStream* stream, uint16_t tag) {
    if (!r || !stream || !stream->isReadable()) return false;
    // Must be constructed before loadBinary and live until it has returned, since it preserves the
    // resource's manager fields across the load.
    cResourceKeepState keep(*r);
    KxSerializer s(KxSerializer::kMaxBinaryObjects);
    // Passing r makes the serialiser fill the existing object; a null result means failure.
    return s.loadBinary(stream, tag, r) != nullptr;
}

bool saveSerializedResource(cResource* r, KxStream* stream, uint16_t tag) {
    if (!r || !stream) return false;
    KxSerializer s(KxSerializer::kMaxBinaryObjects);
    // Uses the object's runtime class, so this one function serves every serialised kind.
    return s.saveBinary(stream, tag, r, 0, r->getDTI());
}

void rCnsMatrix::createPropertyList(KxPropertyList* list) {
    rConstraint::createPropertyList(list);
    list->addField(this, PT_U32, "mJoint", &mJoint);
    list->addField(this, PT_MATRIX44, "mMat", &mMat);
}

// Load and save have to agree on tag 0, as they do for rCnsJointOffset below.
bool rCnsMatrix::load(KxStream* stream) { return loadSerializedResource(this, stream, 0); }
bool rCnsMatrix::save(KxStream* stream) { return saveSerializedResource(this, stream, 0); }

void rCnsJointOffset::createPropertyList(KxPropertyList* list) {
    rConstraint::createPropertyList(list);
    list->addField(this, PT_U32, "mOrder", &mOrder);
    list->addField(this, PT_VECTOR3, "mRot", &mRot);
    list->addField(this, PT_VECTOR3, "mScl", &mScl);
    list->addField(this, PT_VECTOR3, "mTrans", &mTrans);
    list->addField(this, PT_U32, "mJoint", &mJoint);
}

bool rCnsJointOffset::load(KxStream* stream) { return loadSerializedResource(this, stream, 0); }
bool rCnsJointOffset::save(KxStream* stream) { return saveSerializedResource(this, stream, 0); }
