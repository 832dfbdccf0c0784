/*
 * Reads a stored path byte by byte and turns a path into a loaded texture.
 */
#include "engine/environment/EnvironmentFile.h"

#include "engine/app/sResource.h"
#include "engine/render/rTexture.h"

namespace envfile {

bool readPath(KxDataReader& r, char* out, uint32_t capacity) {
    uint32_t n = 0;
    for (;;) {
        uint8_t c;
        // After a short read, out has no terminator yet.
        if (r.read(&c, 1) != 1) return false;
        if (!c) break;
        // One byte is kept for the zero, so capacity must be at least 1.
        if (n + 1 < capacity) out[n++] = char(c);
    }
    out[n] = 0;
    return true;
}

rTexture* textureAt(const char* path) {
    if (!path[0]) return nullptr;
    sResource* m = IResource();
    return m ? kxCast<rTexture>(m->getResource(&rTexture::DTI, path, sResource::FLAG_NOW)) : nullptr;
}

} // namespace envfile
