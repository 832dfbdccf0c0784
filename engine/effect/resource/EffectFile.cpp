/*
 * Moves whole effect files between a stream and memory, and manages the data blocks and references
 * that effect resources hold. Reading fills a TempBlock that the loader parses and that frees
 * itself on each way out; writing joins header and data in such a block first. Failures come back
 * as false or null, and sizes of 0 or above the allocator's largest block are refused before
 * allocating.
 */
#include "engine/effect/resource/EffectFile.h"

#include "engine/app/sResource.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxStream.h"

#include <cstring>

namespace effectfile {

namespace {
constexpr uint32_t kTemporary = 5;
} // namespace

TempBlock::~TempBlock() {
    if (mpData) kxGetAllocator(kTemporary)->free(mpData);
}

bool TempBlock::alloc(uint32_t size) {
    KxAllocator* a = kxGetAllocator(kTemporary);
    if (!a || size == 0 || size > KxAllocator::kMaxBlock) return false;
    mpData = static_cast<uint8_t*>(a->alloc(size, 16));
    mSize = mpData ? size : 0;
    return mpData != nullptr;
}

bool readWhole(KxStream* stream, TempBlock& out) {
    if (!stream) return false;
    const uint32_t size = stream->getSize();
    if (size == 0 || !out.alloc(size)) return false;
    return stream->read(out.data(), size) == size;
}

bool writeWhole(KxStream* stream, const void* header, uint32_t headerSize, const void* data, uint32_t dataSize) {
    if (!stream) return false;
    // Summed in 64 bits so that two large 32-bit sizes cannot wrap to a small total and pass the
    // limit check.
    const uint64_t total = uint64_t(headerSize) + dataSize;
    if (total > KxAllocator::kMaxBlock) return false;
    TempBlock block;
    if (!block.alloc(uint32_t(total))) return false;
    std::memcpy(block.data(), header, headerSize);
    if (dataSize) std::memcpy(block.data() + headerSize, data, dataSize);
    return stream->write(block.data(), uint32_t(total)) == total;
}

void* allocZeroed(const KxDTI& record, size_t size) {
    KxAllocator* a = record.getAllocator();
    if (!a || size == 0 || size > KxAllocator::kMaxBlock) return nullptr;
    void* p = a->alloc(size, 16, record.getClassId());
    if (p) std::memset(p, 0, size);
    return p;
}

void freeBlock(const KxDTI& record, void* block) {
    if (!block) return;
    if (KxAllocator* a = record.getAllocator()) a->free(block);
}

bool replaceData(const KxDTI& record, uint8_t*& data, uint32_t& size, uint32_t newSize) {
    if (newSize == 0) return false;
    // The old block goes before the new one is asked for, so its contents are lost even on
    // failure; callers should validate new input first.
    releaseData(record, data, size);
    data = static_cast<uint8_t*>(allocZeroed(record, newSize));
    if (!data) return false;
    size = newSize;
    return true;
}

void releaseData(const KxDTI& record, uint8_t*& data, uint32_t& size) {
    freeBlock(record, data);
    data = nullptr;
    size = 0;
}

cResource* acquireAs(KxDTI* type, const char* path, uint32_t flags) {
    sResource* m = IResource();
    if (!m || !type || !path || !*path) return nullptr;
    cResource* r = m->getResource(type, path, flags);
    // What answers must be of the class asked for.
    if (r && !r->getDTI()->isKindOf(type)) {
        // The manager's answer carries a reference, given back here because the caller gets null
        // and could not release it.
        r->release();
        return nullptr;
    }
    return r;
}

} // namespace effectfile
