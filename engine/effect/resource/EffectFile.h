// What the effect resource loaders and savers share: the whole file in a
// TEMPORARY block, data blocks from a class's own allocator, and the one
// write of header and data.
#pragma once
#include <cstddef>
#include <cstdint>

class cResource;
class KxDTI;
class KxStream;

namespace effectfile {

// A block of the TEMPORARY allocator, freed when it goes.
class TempBlock {
public:
    TempBlock() = default;
    ~TempBlock();
    TempBlock(const TempBlock&) = delete;
    TempBlock& operator=(const TempBlock&) = delete;
    bool alloc(uint32_t size);
    uint8_t* data() const { return mpData; }
    uint32_t size() const { return mSize; }

private:
    uint8_t* mpData = nullptr;
    uint32_t mSize = 0;
};

// The whole remaining stream; false when it is empty, short or cannot be held.
bool readWhole(KxStream* stream, TempBlock& out);
// Header and data in one write; true when every byte was written.
bool writeWhole(KxStream* stream, const void* header, uint32_t headerSize, const void* data, uint32_t dataSize);

// Zeroed, 16-byte aligned, from the allocator of the record; null on failure.
void* allocZeroed(const KxDTI& record, size_t size);
void freeBlock(const KxDTI& record, void* block);
// A resource's own data block and its size: the held one freed, then a
// zeroed one of the new size; false, holding nothing, when none comes. A
// size of 0 changes nothing and fails.
bool replaceData(const KxDTI& record, uint8_t*& data, uint32_t& size, uint32_t newSize);
void releaseData(const KxDTI& record, uint8_t*& data, uint32_t& size);

// A resource a path names, from the resource manager with these flags; null
// without a manager, for an empty path, or when what answers is of another class.
cResource* acquireAs(KxDTI* type, const char* path, uint32_t flags);

} // namespace effectfile
