/*
 * Serialises a swing model into one byte buffer: a 28-byte header, one 64-byte record a primitive,
 * then the vertex data copied unchanged, which with two records starts at byte 156.
 */
#include "content/SwingWriter.h"

#include "content/ByteWriter.h"


namespace content {

std::vector<uint8_t> writeSwg(const SwgFile& f) {
    std::vector<uint8_t> out = {'S', 'W', 'G', 0};
    bytes::put32(out, 1);
    bytes::put32(out, uint32_t(f.records.size()));
    out.push_back(f.mode);
    out.insert(out.end(), f.switches, f.switches + 3);
    bytes::put32(out, f.selector);
    bytes::putF32(out, f.frequencyFactor);
    bytes::put32(out, uint32_t(f.vertexData.size()));
    for (const SwgRecord& r : f.records) {
        for (float v : r.a) bytes::putF32(out, v);
        bytes::put32(out, 0);
        bytes::put32(out, r.offset);
        for (int k = 0; k < 3; ++k) bytes::put32(out, 0);
        for (float v : r.b) bytes::putF32(out, v);
        bytes::put32(out, 0);
        // The stride takes bits 16-23 and each flag one bit from 24 up, so a stride of 12 with
        // noWind set gives 0x010C0000.
        bytes::put32(out, uint32_t(r.stride) << 16 | uint32_t(r.noWind) << 24 | uint32_t(r.switches) << 25 |
                         uint32_t(r.firstVariant) << 26 | uint32_t(r.secondVariant) << 27);
        for (int k = 0; k < 3; ++k) bytes::put32(out, 0);
    }
    out.insert(out.end(), f.vertexData.begin(), f.vertexData.end());
    return out;
}

} // namespace content
