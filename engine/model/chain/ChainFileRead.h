// The chain files' loads: the rest of a stream read into one block of the
// resource's allocator and handed to its image loader.
#pragma once
#include "engine/core/KxAllocator.h"
#include "engine/core/KxStream.h"

#include <cstdint>

// False when the stream holds fewer than minSize or more than maxSize bytes,
// cannot be read whole, or the image is refused.
template <class ImageLoader>
bool loadChainStream(KxStream* stream, KxAllocator* a, uint32_t minSize, uint64_t maxSize, ImageLoader&& image) {
    if (!stream || !a) return false;
    const uint32_t total = stream->getSize(), at = stream->tell();
    if (total < at) return false;
    const uint32_t size = total - at;
    if (size < minSize || size > maxSize) return false;
    auto* bytes = static_cast<uint8_t*>(a->alloc(size, 16));
    if (!bytes) return false;
    const bool ok = stream->read(bytes, size) == size && image(bytes, size);
    a->free(bytes);
    return ok;
}
