/*
 * Turns an obc stream into parts and records and writes them back in the same field order. load
 * wraps the stream in a buffered reader and passes it to loadData, which takes the head, the raw
 * records and then one part after the other, each reading its own shapes and tree. Counts from the
 * stream are held against the bytes left before they size an allocation. Once the old content is
 * dropped, failures go through freeAll, which relies on mPartsNum counting only constructed parts.
 */
#include "engine/collision/rCollisionObj.h"

#include "engine/collision/KxCollisionRead.h"
#include "engine/collision/KxGeometry.h"
#include "engine/collision/cBVHCollision.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(rCollisionObj, cResource)
KX_IMPLEMENT_CLASS_FLAGS(rCollisionObj::cPartsData, KxObject, "rCollisionObj::cPartsData", 0)

namespace {

// The bytes of a shape's stream form, by type; 0 for a type the format
// does not have.
uint32_t obcStreamBytes(uint32_t type) {
    // The size does not count the type word in front of the shape. cPartsData::read needs it
    // because a shape's own read gives no result that is tested there, so a short stream has to be
    // found beforehand.
    switch (type) {
    case GEOM_SPHERE: return 16;
    case GEOM_CAPSULE: return 36;
    case GEOM_AABB: return 32;
    case GEOM_OBB: return 80;
    case GEOM_TRIANGLE: return 48;
    default: return 0;
    }
}

} // namespace

// ---- parts ----

rCollisionObj::cPartsData::cPartsData() { mShapes.mAutoDelete = true; }

rCollisionObj::cPartsData::~cPartsData() { clear(); }

// Leaves the part reusable: the pointers go back to null, so a second call or the destructor frees
// nothing twice. mPartWord and mBox keep their values until the next read overwrites them.
void rCollisionObj::cPartsData::clear() {
    mShapes.deleteAll();
    delete mpBVH;
    mpBVH = nullptr;
    if (mpShapeWords) DTI.getAllocator()->free(mpShapeWords);
    mpShapeWords = nullptr;
}

KxGeometry* rCollisionObj::cPartsData::getShape(uint32_t i) const {
    return static_cast<KxGeometry*>(mShapes.getElement(i));
}

// The order is fixed: 40 bytes of head (two words and eight floats), n shape words, n shapes each
// behind its type, then the tree. A false return leaves what was read so far in place; loadData
// then drops all the parts.
bool rCollisionObj::cPartsData::read(KxDataReader& r) {
    clear();
    uint8_t b[40];
    if (!nCollision::readBytes(r, b, 40)) return false;
    const uint32_t n = loadLE<uint32_t>(b);
    mPartWord = loadLE<uint32_t>(b + 4);
    mBox.minpos = {loadLE<float>(b + 8), loadLE<float>(b + 12), loadLE<float>(b + 16), loadLE<float>(b + 20)};
    mBox.maxpos = {loadLE<float>(b + 24), loadLE<float>(b + 28), loadLE<float>(b + 32), loadLE<float>(b + 36)};
    // A word, a type and the smallest stream form per shape.
    if (!nCollision::fitsLeft(r, n, 4 + 4 + 16)) return false;
    // An empty part allocates nothing, so mpShapeWords stays null and write must test it.
    if (n) {
        mpShapeWords = static_cast<uint32_t*>(DTI.getAllocator()->alloc(size_t(n) * 4, 16));
        if (!mpShapeWords) return false;
        for (uint32_t i = 0; i < n; ++i) {
            if (!nCollision::readBytes(r, b, 4)) return false;
            mpShapeWords[i] = loadLE<uint32_t>(b);
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (!nCollision::readBytes(r, b, 4)) return false;
        const uint32_t type = loadLE<uint32_t>(b);
        const uint32_t bytes = obcStreamBytes(type);
        // The format has no other shapes; their stream forms are unknown.
        if (!bytes || nCollision::bytesLeft(r) < bytes) return false;
        KxGeometry* g = createGeometry(type);
        if (!g) return false;
        g->read(r);
        // The length before and after shows whether the array took the shape. If it did not,
        // nobody owns the shape and it has to be deleted here.
        const uint32_t before = mShapes.getLength();
        mShapes.add(g);
        if (mShapes.getLength() != before + 1) {
            delete g;
            return false;
        }
    }
    // The stream holds no tree block for a part without shapes, so reading one here would eat into
    // the next part.
    if (n == 0) return true;
    mpBVH = new cBVHCollision;
    // With 3 shapes an item bound of 3 passes and 4 fails, which keeps the tree from leading a
    // query to a shape that does not exist.
    return mpBVH && mpBVH->load(r) && mpBVH->getItemBound() <= n;
}

// Mirrors read field by field; a change to one needs the same change in the other.
bool rCollisionObj::cPartsData::write(KxDataWriter& w) const {
    const uint32_t n = mShapes.getLength();
    w.writeU32(n);
    w.writeU32(mPartWord);
    for (float f : {mBox.minpos.x, mBox.minpos.y, mBox.minpos.z, mBox.minpos.w, mBox.maxpos.x, mBox.maxpos.y,
                    mBox.maxpos.z, mBox.maxpos.w})
        w.writeF32(f);
    for (uint32_t i = 0; i < n; ++i) w.writeU32(mpShapeWords ? mpShapeWords[i] : 0);
    for (uint32_t i = 0; i < n; ++i) {
        KxGeometry* g = getShape(i);
        w.writeU32(g ? g->mType : 0);
        if (g) g->write(w);
    }
    return mpBVH ? mpBVH->save(w) : true;
}

// ---- resource ----

rCollisionObj::rCollisionObj() { mAttr = 22; }

rCollisionObj::~rCollisionObj() { freeAll(); }

void rCollisionObj::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_U32, "mMagic", &mMagic);
    list->addField(this, PT_U32, "mVersion", &mVersion);
    list->addField(this, PT_U32, "mPartsNum", &mPartsNum);
    cResource::createPropertyList(list);
}

// The parts were built by placement new in raw memory, so their destructors are called by hand
// before the block goes back to the allocator it came from.
void rCollisionObj::freeAll() {
    if (mpParts) {
        for (uint32_t i = 0; i < mPartsNum; ++i) mpParts[i].~cPartsData();
        cPartsData::DTI.getAllocator()->free(mpParts);
    }
    mpParts = nullptr;
    mPartsNum = 0;
    if (mpRecords) DTI.getAllocator()->free(mpRecords);
    mpRecords = nullptr;
    mRecordNum = 0;
}

bool rCollisionObj::load(KxStream* stream) {
    if (!stream) return false;
    KxDataReader reader(stream, 4096);
    return loadData(reader);
}

bool rCollisionObj::loadData(KxDataReader& r) {
    uint8_t h[16];
    // The magic is kept as read and not checked.
    if (!nCollision::readBytes(r, h, 8) || loadLE<uint32_t>(h + 4) != kVersion) return false;
    // A second load replaces what the first built.
    freeAll();
    mMagic = loadLE<uint32_t>(h);
    mVersion = kVersion;
    if (!nCollision::readBytes(r, h + 8, 8)) return false;
    // The size test below is done in 64 bits: M = 0x08000000 records of 32 bytes make 2^32, which
    // would wrap to 0 in 32 bits and pass.
    const uint32_t M = loadLE<uint32_t>(h + 8), P = loadLE<uint32_t>(h + 12);
    // The records and the fixed words of every part must fit the bytes left.
    if (uint64_t(M) * kRecordBytes + uint64_t(P) * 40 > nCollision::bytesLeft(r)) return false;
    if (M) {
        mpRecords = static_cast<uint8_t*>(DTI.getAllocator()->alloc(size_t(M) * kRecordBytes, 16));
        if (!mpRecords || !nCollision::readBytes(r, mpRecords, M * kRecordBytes)) return freeAll(), false;
        mRecordNum = M;
    }
    if (P) {
        void* p = cPartsData::DTI.getAllocator()->alloc(size_t(P) * sizeof(cPartsData), 16);
        if (!p) return freeAll(), false;
        mpParts = static_cast<cPartsData*>(p);
        // All parts are constructed before mPartsNum is set, since freeAll destroys that many.
        for (uint32_t i = 0; i < P; ++i) new (&mpParts[i]) cPartsData;
        mPartsNum = P;
    }
    // A part that does not read fails the whole load.
    for (uint32_t i = 0; i < P; ++i)
        if (!mpParts[i].read(r)) return freeAll(), false;
    return true;
}

// A version other than kVersion is refused only after the two head words have gone out, so a
// refusal still leaves bytes in the writer.
bool rCollisionObj::saveData(KxDataWriter& w) {
    w.writeU32(mMagic);
    w.writeU32(mVersion);
    if (mVersion != kVersion) return false;
    w.writeU32(mRecordNum);
    w.writeU32(mPartsNum);
    if (mRecordNum) w.write(mpRecords, mRecordNum * kRecordBytes);
    bool ok = true;
    // The write stands before ok in the condition, so the parts after a failed one are still
    // written.
    for (uint32_t i = 0; i < mPartsNum; ++i) ok = mpParts[i].write(w) && ok;
    return ok;
}

bool rCollisionObj::save(KxStream* stream) {
    if (!stream) return false;
    KxDataWriter writer(stream, 4096, 4096);
    const bool ok = saveData(writer);
    // finishWrite comes first so that it also runs when saveData has refused.
    return nCollision::finishWrite(writer) && ok;
}
