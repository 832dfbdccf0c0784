/*
 * Packs a target's fields into four masked 32-bit words and writes each one lowest byte first, so
 * the result is the same 16 bytes on any host.
 */
#include "content/RtexWriter.h"

namespace content {

std::vector<uint8_t> writeRtex(const RtexTarget& t) {
    const uint32_t words[4] = {0x00585452u, 153u | (t.kind & 0xF) << 28,
                               (t.format & 0xFF) << 8 | (t.screenRelative ? 1u << 29 : 0u) | 1u << 30,
                               (t.levels & 0x3F) | (t.width & 0x1FFF) << 6 | (t.height & 0x1FFF) << 19};
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) out.push_back(uint8_t(w >> (8 * b)));
    return out;
}

} // namespace content
