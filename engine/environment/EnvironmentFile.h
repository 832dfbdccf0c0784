// What the sky's and the clouds' files share: zero-terminated paths, the
// textures they name and four-float vectors.
#pragma once
#include "engine/core/KxDataReader.h"

#include <cstdint>

class rTexture;

namespace envfile {

// A zero-terminated path: at most capacity - 1 characters are kept, the
// rest up to the zero byte skipped. False when the data ends first.
bool readPath(KxDataReader& r, char* out, uint32_t capacity);
// The texture a path names, loaded now; null for an empty path (it asks
// for nothing) or without a resource manager.
rTexture* textureAt(const char* path);

template <class V>
void writeVec4(KxDataWriter& w, const V& v) {
    w.writeF32(v.x), w.writeF32(v.y), w.writeF32(v.z), w.writeF32(v.w);
}

} // namespace envfile
