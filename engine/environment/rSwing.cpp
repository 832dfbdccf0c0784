/*
 * Keeps a model's swing records and the vertex buffer they point into. A stream goes through load
 * to loadImage, which checks the header and sizes, then to setData, which checks the records and
 * copies them, and finally to replace, which swaps the new pair in. The old data is dropped only
 * in that last step, and each swap raises a stamp that tells readers the data changed.
 */
#include "engine/environment/rSwing.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxStream.h"
#include "engine/model/chain/ChainFileRead.h"
#include "engine/render/nDrawVertexBuffer.h"

#include <cstring>

KX_IMPLEMENT_CLASS(rSwing, cResource)

namespace {

// A record pointing into the data must start inside it: the device reads
// from the offset on.
bool swingRecordsValid(const rSwing::Record* r, uint32_t count, uint32_t dataSize) {
    // Records without swing data may hold any offset. With a data size of 0, a single present
    // record is enough to refuse the set.
    for (uint32_t i = 0; i < count; ++i)
        if (r[i].present() && r[i].mViewWord >= dataSize) return false;
    return true;
}

} // namespace

rSwing::rSwing() { mAttr = 18; }

rSwing::~rSwing() { replace(nullptr, 0, nullptr); }

// Takes ownership of both arguments; the records must come from this class's allocator, since they
// are freed into it.
void rSwing::replace(Record* records, uint32_t count, nDraw::VertexBuffer* buffer) {
    if (mpRecords) DTI.getAllocator()->free(mpRecords);
    if (mpBuffer) mpBuffer->release();
    mpRecords = records;
    mRecordNum = count;
    mpBuffer = buffer;
    // Raised after the pointers are stored, so a reader that sees the new stamp through getStamp
    // also sees the new fields.
    std::atomic_ref<uint32_t>(mStamp).fetch_add(1, std::memory_order_acq_rel);
}

void rSwing::unload() { replace(nullptr, 0, nullptr); }

bool rSwing::setData(const Record* records, uint32_t count, const void* data, uint32_t dataSize) {
    if (count > kMaxRecords || dataSize > kMaxData || (count && !records) || (dataSize && !data)) return false;
    if (!swingRecordsValid(records, count, dataSize)) return false;
    // The copy is made before replace frees the old records, so the source may be the current
    // array.
    Record* copy = nullptr;
    if (count) {
        copy = static_cast<Record*>(DTI.getAllocator()->alloc(size_t(count) * kRecordSize, 16));
        if (!copy) return false;
        std::memcpy(static_cast<void*>(copy), records, size_t(count) * kRecordSize);
    }
    replace(copy, count, dataSize ? new nDraw::VertexBuffer(dataSize, nDraw::Buffer::USAGE_DEFAULT, data) : nullptr);
    return true;
}

bool rSwing::loadImage(const uint8_t* b, uint32_t size) {
    if (!b || size < kHeaderSize) return false;
    if (loadLE<uint32_t>(b) != kMagic || loadLE<uint32_t>(b + 4) != kVersion) return false;
    const uint32_t count = loadLE<uint32_t>(b + 8), selector = loadLE<uint32_t>(b + 16);
    const uint32_t dataSize = loadLE<uint32_t>(b + 24);
    if (count > kMaxRecords || selector > 4 || dataSize > kMaxData) return false;
    // The sum is made in 64 bits and must match exactly: 2 records and 100 data bytes need 28 +
    // 128 + 100 = 256.
    if (kHeaderSize + uint64_t(count) * kRecordSize + dataSize != size) return false;
    // Copied out first: the file's bytes need not be aligned.
    Record* records = nullptr;
    if (count) {
        records = static_cast<Record*>(DTI.getAllocator()->alloc(size_t(count) * kRecordSize, 16));
        if (!records) return false;
        std::memcpy(static_cast<void*>(records), b + kHeaderSize, size_t(count) * kRecordSize);
    }
    const bool ok = setData(records, count, b + kHeaderSize + size_t(count) * kRecordSize, dataSize);
    if (records) DTI.getAllocator()->free(records);
    if (!ok) return false;
    // The settings change only after setData succeeds, so a refused image leaves them alone.
    mMode = b[12];
    std::memcpy(mSwitch, b + 13, 3);
    mSwitchSelector = selector;
    mFrequencyFactor = loadLE<float>(b + 20);
    return true;
}

bool rSwing::load(KxStream* stream) {
    // The upper limit is the largest image loadImage accepts: 28 + 4096 * 64 + 16777216 = 17039388
    // bytes.
    return loadChainStream(stream, DTI.getAllocator(), kHeaderSize,
                           uint64_t(kHeaderSize) + uint64_t(kMaxRecords) * kRecordSize + kMaxData,
                           [this](const uint8_t* b, uint32_t n) { return loadImage(b, n); });
}
