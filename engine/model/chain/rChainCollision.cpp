/*
 * Turns a collision shape file into two buffers of equal count: a copy of the raw entries and the
 * same shapes converted to the records the chain code reads. Stream loading ends in loadImage,
 * which checks and builds everything before replace swaps it in, so a refused file leaves the old
 * data in use. Both buffers belong to the resource and come from its class allocator.
 */
#include "engine/model/chain/rChainCollision.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxStream.h"
#include "engine/model/chain/ChainFileRead.h"

#include <cstring>

KX_IMPLEMENT_CLASS(rChainCollision, cResource)

namespace {

// An empty set still asks for 16 bytes, so loadImage can read a null result as a failed allocation
// even when the count is 0.
void* cclAlloc(size_t n) { return rChainCollision::DTI.getAllocator()->alloc(n ? n : 16, 16); }

void cclFree(void* p) {
    if (p) rChainCollision::DTI.getAllocator()->free(p);
}

void cclFloats(float* out, const uint8_t* at, int n) {
    for (int i = 0; i < n; ++i) out[i] = loadLE<float>(at + 4 * i);
}

// The file's entry in the unit's layout; the id is the entry's index.
void cclConvert(ColShapeInfo& s, const uint8_t* e, uint32_t index) {
    std::memset(&s, 0, sizeof s);
    s.mFlags = loadLE<uint32_t>(e);
    s.mJointNo = loadLE<uint16_t>(e + 4);
    s.mJointNo2 = loadLE<uint16_t>(e + 6);
    s.mShapeKind = e[8];
    cclFloats(s.mPosA, e + 20, 3);
    s.mId = index;
    cclFloats(s.mPosB, e + 32, 3);
    s.mRadius = loadLE<float>(e + 44);
    cclFloats(s.mAngle, e + 48, 3);
}

} // namespace

rChainCollision::rChainCollision() { mAttr = 18; }

rChainCollision::~rChainCollision() {
    cclFree(mpEntries);
    cclFree(mpShapes);
}

// Takes ownership of both buffers. The stamp is raised last, so a holder that compares stamps
// finds its binding outdated; unload raises it too.
void rChainCollision::replace(uint8_t* entries, ColShapeInfo* shapes, uint32_t count) {
    cclFree(mpEntries);
    cclFree(mpShapes);
    mpEntries = entries;
    mpShapes = shapes;
    mShapeNum = count;
    std::atomic_ref<uint32_t>(mStamp).fetch_add(1, std::memory_order_acq_rel);
}

void rChainCollision::unload() { replace(nullptr, nullptr, 0); }

bool rChainCollision::loadImage(const uint8_t* bytes, uint32_t size) {
    if (!bytes || size < kHeaderSize) return false;
    if (loadLE<uint32_t>(bytes) != kMagic || loadLE<uint32_t>(bytes + 4) != kVersion) return false;
    const uint32_t count = loadLE<uint32_t>(bytes + 8);
    // The product is taken in 64 bits: 3 entries need 192 bytes, so the image must have at least
    // 208.
    if (count > kMaxEntries || uint64_t(count) * kEntrySize > size - kHeaderSize) return false;
    auto* entries = static_cast<uint8_t*>(cclAlloc(size_t(count) * kEntrySize));
    auto* shapes = static_cast<ColShapeInfo*>(cclAlloc(size_t(count) * sizeof(ColShapeInfo)));
    if (!entries || !shapes) {
        cclFree(entries);
        cclFree(shapes);
        return false;
    }
    std::memcpy(entries, bytes + kHeaderSize, size_t(count) * kEntrySize);
    for (uint32_t i = 0; i < count; ++i) cclConvert(shapes[i], entries + size_t(i) * kEntrySize, i);
    replace(entries, shapes, count);
    return true;
}

bool rChainCollision::load(KxStream* stream) {
    // Entries past the count are not read; a file far larger than the most it can hold is refused.
    return loadChainStream(stream, DTI.getAllocator(), kHeaderSize, kHeaderSize + (uint64_t(kMaxEntries) + 1) * kEntrySize,
                           [this](const uint8_t* b, uint32_t n) { return loadImage(b, n); });
}
