/*
 * Loads, holds and writes back two kinds of effect data, each as one block behind a small
 * little-endian header. rVertices reads the whole file first and copies its data out once the
 * header has passed; rNulls reads straight from the stream into its block. Both release what they
 * held before a load starts, so a failed load leaves the object without data.
 */
#include "engine/effect/resource/rVertices.h"

#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/effect/resource/EffectFile.h"

#include <cstring>

KX_IMPLEMENT_CLASS(rVertices, cResource)
KX_IMPLEMENT_CLASS(rNulls, cResource)

namespace {

rVertices* asVertices(void* o) { return static_cast<rVertices*>(o); }
uint32_t propResourceSize(void* o, uint32_t) { return asVertices(o)->getDataSize() + uint32_t(sizeof(rVertices)); }
uint32_t propVertexNum(void* o, uint32_t) { return asVertices(o)->getVertexCount(); }
void propIgnore(void*, uint32_t, uint32_t) {}

} // namespace

// ---- rVertices ----

rVertices::rVertices() { mAttr = 22; }

rVertices::~rVertices() { freeData(); }

void rVertices::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addAccessor(this, PT_U32, "mResourceSize", &propResourceSize, &propIgnore, PF_ACCESSOR | PF_READONLY | PF_NOSAVE);
    list->addAccessor(this, PT_U32, "mVertexNum", &propVertexNum, &propIgnore, PF_ACCESSOR | PF_READONLY | PF_NOSAVE);
}

void rVertices::freeData() { effectfile::releaseData(DTI, mpData, mDataSize); }

bool rVertices::allocData(uint32_t size) { return effectfile::replaceData(DTI, mpData, mDataSize, size); }

// The simple effect reads vertex-count records from the data: a file whose
// data is shorter than that is refused.
bool rVertices::load(KxStream* stream) {
    unload();
    effectfile::TempBlock file;
    if (!effectfile::readWhole(stream, file) || file.size() < kHeaderSize) return false;
    const uint8_t* b = file.data();
    if (loadLE<uint32_t>(b) != kMagic || loadLE<uint32_t>(b + 4) != kVersion) return false;
    const uint32_t size = loadLE<uint32_t>(b + 8), count = loadLE<uint32_t>(b + 12);
    // The file is known to cover the header, so the subtraction cannot wrap. The product is taken
    // in 64 bits: a count of 0x10000001 would wrap to 16 bytes in 32 bits and pass against a tiny
    // block. Data beyond the counted records is allowed, and save() writes it back.
    if (size > file.size() - kHeaderSize || uint64_t(count) * kRecordSize > size || !allocData(size)) return false;
    mVertexNum = count;
    std::memcpy(mpData, b + kHeaderSize, size);
    return true;
}

bool rVertices::save(KxStream* stream) {
    if (!mpData) return false;
    uint8_t h[kHeaderSize];
    storeLE<uint32_t>(h, kMagic);
    storeLE<uint32_t>(h + 4, kVersion);
    storeLE<uint32_t>(h + 8, mDataSize);
    storeLE<uint32_t>(h + 12, mVertexNum);
    return effectfile::writeWhole(stream, h, kHeaderSize, mpData, mDataSize);
}

void rVertices::unload() {
    freeData();
    mVertexNum = 0;
    mAttr = 22;
}

// Reads the first 12 of a record's 16 bytes; the last four are ignored and w comes out as 0.
bool rVertices::getVertex(uint32_t i, vector3* out) const {
    if (!mpData || !out || i >= mVertexNum) return false;
    const uint8_t* r = mpData + size_t(i) * kRecordSize;
    *out = {loadLE<float>(r), loadLE<float>(r + 4), loadLE<float>(r + 8), 0.0f};
    return true;
}

// ---- rNulls ----

rNulls::rNulls() { mAttr = 18; }

rNulls::~rNulls() { freeRecords(); }

void rNulls::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addField(this, PT_U32, "NullsCount", &mRecordNum);
    list->addField(this, PT_U32, "mType", &mType);
}

// Leaves mRecordNum alone, so getRecord() and save() must also compare against mHeldNum, which is
// 0 from here until a load succeeds.
void rNulls::freeRecords() {
    effectfile::freeBlock(DTI, mpRecords);
    mpRecords = nullptr;
    mHeldNum = 0;
}

bool rNulls::load(KxStream* stream) {
    freeRecords();
    mLoaded = false;
    uint8_t h[kHeaderSize];
    if (!stream || stream->read(h, kHeaderSize) != kHeaderSize) return false;
    if (loadLE<uint32_t>(h) != kMagic || loadLE<uint16_t>(h + 4) != kVersion) return false;
    const uint32_t count = loadLE<uint16_t>(h + 6);
    // The count is 16 bits wide, so the largest block is 65535 * 240 = 15728400 bytes and the
    // product cannot overflow. A count of 0 is a valid file: no block is made and the load still
    // succeeds.
    const uint32_t bytes = count * kRecordSize;
    if (bytes) {
        mpRecords = static_cast<uint8_t*>(effectfile::allocZeroed(DTI, bytes));
        if (!mpRecords || stream->read(mpRecords, bytes) != bytes) {
            freeRecords();
            return false;
        }
    }
    mRecordNum = mHeldNum = count;
    mType = loadLE<uint32_t>(h + 8);
    mLoaded = true;
    return true;
}

// The write's own result: false when a byte is missing, and nothing is
// written for a list that holds no records any more.
bool rNulls::save(KxStream* stream) {
    // "NullsCount" is a property field, so mRecordNum may differ from what was loaded. A smaller
    // value writes fewer records; one above mHeldNum would read past the block and is refused,
    // which also keeps the 16-bit cast below lossless.
    if (!stream || !mLoaded || mRecordNum > mHeldNum) return false;
    uint8_t h[kHeaderSize];
    storeLE<uint32_t>(h, kMagic);
    storeLE<uint16_t>(h + 4, kVersion);
    storeLE<uint16_t>(h + 6, uint16_t(mRecordNum));
    storeLE<uint32_t>(h + 8, mType);
    return effectfile::writeWhole(stream, h, kHeaderSize, mpRecords, mRecordNum * kRecordSize);
}

void rNulls::unload() {
    freeRecords();
    mLoaded = false;
}
