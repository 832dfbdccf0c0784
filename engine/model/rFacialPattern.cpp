/*
 * Checks a pattern file once, copies its block to aligned memory and serves entries that point
 * straight into that copy. Loading and unloading both go through replace, which swaps block, size
 * and entry count and then raises the stamp. Value pointers from getEntry die with the block, so a
 * holder compares the stamp to learn that it must fetch them again.
 */
#include "engine/model/rFacialPattern.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxStream.h"
#include "engine/model/chain/ChainFileRead.h"

#include <cstring>

KX_IMPLEMENT_CLASS(rFacialPattern, cResource)

namespace {

bool patternBlockValid(const uint8_t* b, uint32_t size) {
    if (size < rFacialPattern::kEntryTable) return false;
    const uint32_t entries = loadLE<uint16_t>(b + 6);
    if (rFacialPattern::kEntryTable + uint64_t(entries) * rFacialPattern::kEntrySize > size) return false;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = b + rFacialPattern::kEntryTable + size_t(i) * rFacialPattern::kEntrySize;
        // Unknown channels are passed over, since getEntry never follows their value offset.
        if (e[1] > rFacialPattern::CHANNEL_SCALE) continue;
        const uint64_t bytes = (e[1] == rFacialPattern::CHANNEL_ROTATION ? 16u : 12u) * uint64_t(loadLE<uint16_t>(e + 4));
        const uint32_t at = loadLE<uint32_t>(e + 12);
        // Needs at least the base value, 4-byte alignment because the values are read in place as
        // floats, and an end inside the block. Five rotations take 80 bytes, so in a block of 200
        // they may start at 120 at the latest. The sum is 64-bit and cannot wrap.
        if (bytes == 0 || (at & 3) != 0 || at + bytes > size) return false;
    }
    return true;
}

} // namespace

rFacialPattern::rFacialPattern() { mAttr = 18; }

rFacialPattern::~rFacialPattern() {
    if (mpBlock) DTI.getAllocator()->free(mpBlock);
    mpBlock = nullptr;
}

void rFacialPattern::replace(uint8_t* block, uint32_t size, uint32_t entries) {
    if (mpBlock) DTI.getAllocator()->free(mpBlock);
    mpBlock = block;
    mBlockSize = size;
    mEntryNum = entries;
    // Raised after the new block is in place; unload raises it too.
    std::atomic_ref<uint32_t>(mStamp).fetch_add(1, std::memory_order_acq_rel);
}

void rFacialPattern::unload() { replace(nullptr, 0, 0); }

bool rFacialPattern::loadImage(const uint8_t* bytes, uint32_t size) {
    if (!bytes || size < kHeaderSize) return false;
    if (loadLE<uint32_t>(bytes) != kMagic || loadLE<uint32_t>(bytes + 4) != kVersion) return false;
    const uint32_t blockSize = size - kHeaderSize;
    if (blockSize > kMaxBlock || !patternBlockValid(bytes + kHeaderSize, blockSize)) return false;
    auto* block = static_cast<uint8_t*>(DTI.getAllocator()->alloc(blockSize, 16));
    // Up to here nothing of the object has changed, so every refusal keeps the old patterns and
    // their stamp.
    if (!block) return false;
    std::memcpy(block, bytes + kHeaderSize, blockSize);
    replace(block, blockSize, loadLE<uint16_t>(block + 6));
    return true;
}

bool rFacialPattern::load(KxStream* stream) {
    return loadChainStream(stream, DTI.getAllocator(), kHeaderSize, uint64_t(kHeaderSize) + kMaxBlock,
                           [this](const uint8_t* b, uint32_t n) { return loadImage(b, n); });
}

rFacialPattern::Entry rFacialPattern::getEntry(uint32_t i) const {
    // An index past the end yields this inert entry: no values and a channel that matches none of
    // the known ones.
    Entry out{0, 0xFF, 0, 0, nullptr};
    if (i >= mEntryNum || !mpBlock) return out;
    const uint8_t* e = mpBlock + kEntryTable + size_t(i) * kEntrySize;
    out.mMode = e[0];
    out.mChannel = e[1];
    out.mJointNo = e[3];
    // Inert entries keep mode, channel and joint number but have a count of 0 and null values.
    if (out.mChannel > CHANNEL_SCALE) return out;
    out.mValueNum = loadLE<uint16_t>(e + 4);
    out.mpValues = reinterpret_cast<const float*>(mpBlock + loadLE<uint32_t>(e + 12));
    return out;
}
