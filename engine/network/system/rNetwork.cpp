/*
 * Reads a settings file whole into a block the resource owns, and takes it over only once length,
 * tag and version have passed, so a failed load leaves an earlier block untouched.
 */
#include "engine/network/system/rNetwork.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxStream.h"

#include <cstring>

KX_IMPLEMENT_CLASS(rNetwork, cResource)

namespace {
void netFree(uint8_t* p) {
    if (p) rNetwork::DTI.getAllocator()->free(p);
}
} // namespace

rNetwork::rNetwork() { mAttr = 18; }

rNetwork::~rNetwork() { netFree(mpBlock); }

bool rNetwork::load(KxStream* stream) {
    if (!stream) return false;
    const uint32_t size = stream->getSize();
    if (size == 0) return false;
    auto* block = static_cast<uint8_t*>(DTI.getAllocator()->alloc(size, 16));
    if (!block) return false;
    const bool whole = stream->read(block, size) == size;
    // The size test comes first, so the compares stay inside the block; bytes 57 and 0 make
    // version 57.
    const bool header = size >= kHeaderSize && std::memcmp(block, "NET\0", 4) == 0 &&
                        uint16_t(block[4] | (block[5] << 8)) == kVersion;
    if (!whole || !header) {
        netFree(block);
        return false;
    }
    netFree(mpBlock);
    mpBlock = block;
    mBlockSize = size;
    return true;
}
