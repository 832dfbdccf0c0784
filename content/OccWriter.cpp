/*
 * Appends the header and one fixed-size record a quad to a single buffer, splitting numbers by
 * shifts so that the bytes do not depend on the host's order.
 */
#include "content/OccWriter.h"

#include <cstring>

namespace content {

std::vector<uint8_t> writeOcc(const std::vector<OccQuad>& quads, uint16_t version, uint16_t reserved) {
    std::vector<uint8_t> out;
    auto put = [&out](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    const uint8_t magic[4] = {'O', 'C', 'C', 0};
    put(magic, 4);
    const uint8_t v[4] = {uint8_t(version), uint8_t(version >> 8), uint8_t(reserved), uint8_t(reserved >> 8)};
    put(v, 4);
    const uint32_t n = uint32_t(quads.size());
    const uint8_t c[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    put(c, 4);
    for (const OccQuad& q : quads) {
        out.push_back(q.active ? 1 : 0);
        for (const auto& corner : q.corners)
            for (float f : corner) {
                // The float's bits are needed as an integer for the shifts; 16 floats add 64 bytes
                // behind the active byte.
                uint32_t w;
                std::memcpy(&w, &f, 4);
                const uint8_t b[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
                put(b, 4);
            }
    }
    return out;
}

} // namespace content
