/*
 * Moves sound data between streams and memory without half results: readWhole hands back a full
 * block or null, and Out drops writes after the first failed one, so a caller can test ok once at
 * the end.
 */
#include "engine/sound/SoundFile.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxDTI.h"
#include "engine/core/KxStream.h"

#include <cstring>

namespace nSoundFile {

uint8_t* readWhole(KxStream* stream, const KxDTI& type, uint32_t* size) {
    *size = 0;
    if (!stream) return nullptr;
    const uint32_t n = stream->getSize();
    KxAllocator* a = type.getAllocator();
    if (!n || n > KxAllocator::kMaxBlock || !a) return nullptr;
    uint8_t* block = static_cast<uint8_t*>(a->alloc(n, 16));
    if (!block) return nullptr;
    if (stream->read(block, n) != n) {
        a->free(block);
        return nullptr;
    }
    *size = n;
    return block;
}

void freeBlock(const KxDTI& type, void* block) {
    if (block) type.getAllocator()->free(block);
}

bool textInside(const uint8_t* block, uint32_t size, uint64_t offset) {
    if (offset >= size) return false;
    // The search ends with the block, so a text cut off there counts as not inside.
    return std::memchr(block + offset, 0, size - offset) != nullptr;
}

void Out::bytes(const void* p, uint32_t n) {
    if (!ok || !n) return;
    if (!stream || stream->write(p, n) != n) ok = false;
    else written += n;
}

void Out::zeros(uint32_t n) {
    static const uint8_t kZero[16] = {};
    // Goes out in pieces of at most 16 bytes: 40 zeros become 16, 16 and 8.
    while (n) {
        const uint32_t k = n < 16 ? n : 16;
        bytes(kZero, k);
        n -= k;
    }
}

} // namespace nSoundFile
