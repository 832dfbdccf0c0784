/*
 * Serialises facial curves and face patterns into byte vectors, each opening with a four-byte tag.
 * The curve writer streams tracks and their keys in order behind a padded header; the pattern
 * writer fills fixed records that hold offsets to value arrays appended behind them.
 */
#include "content/FacialWriter.h"

#include "content/ByteWriter.h"

#include <cstring>

namespace content {

std::vector<uint8_t> writeFca(const FcaAnimation& a) {
    std::vector<uint8_t> out = {'F', 'C', 'A', 0};
    bytes::put32(out, 0x77CEF6CCu);
    bytes::put32(out, uint32_t(a.tracks.size()));
    bytes::put32(out, a.frameNum);
    bytes::put32(out, uint32_t(a.eyeJoint[0]));
    bytes::put32(out, uint32_t(a.eyeJoint[1]));
    out.push_back(a.eyeOff ? 1 : 0);
    // The fields so far end at byte 25; zeros pad the header so that the first track starts at
    // byte 60.
    out.resize(60, 0);
    for (const FcaTrack& t : a.tracks) {
        bytes::put32(out, uint32_t(t.keys.size()));
        bytes::putF32(out, t.defaultValue);
        for (const FcaKey& k : t.keys) {
            bytes::put32(out, uint32_t(k.frame));
            bytes::put32(out, k.kind);
            for (float f : {k.value, k.outSlope, k.inSlope, k.leaveValue, k.arriveValue, k.outFrame, k.inFrame})
                bytes::putF32(out, f);
        }
    }
    return out;
}

std::vector<uint8_t> writeFpt(const std::vector<FptEntry>& entries) {
    std::vector<uint8_t> out = {'F', 'P', 'T', 0};
    bytes::put32(out, 1);
    std::vector<uint8_t> block(24, 0);
    block[6] = uint8_t(entries.size());
    block[7] = uint8_t(entries.size() >> 8);
    block.resize(24 + 16 * entries.size(), 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const FptEntry& e = entries[i];
        // Value arrays start on a 16-byte boundary of the block: with one entry, 24 + 16 = 40
        // rounds up to 48. This resize may move the buffer, so rec is taken after it and not used
        // once floats are appended.
        block.resize((block.size() + 15) & ~size_t(15), 0);
        uint8_t* rec = &block[24 + 16 * i];
        rec[0] = e.mode;
        rec[1] = e.channel;
        rec[3] = e.jointNo;
        rec[4] = uint8_t(e.values.size());
        rec[5] = uint8_t(e.values.size() >> 8);
        // Counted from the start of the block, which follows 8 bytes of file header: offset 48 is
        // file byte 56.
        const uint32_t at = uint32_t(block.size());
        std::memcpy(rec + 12, &at, 4);
        const size_t floats = e.channel == 0 ? 4 : 3;
        for (const std::vector<float>& v : e.values)
            for (size_t k = 0; k < floats; ++k) {
                uint32_t w;
                // A vector with too few floats is filled up with zeros; surplus floats are
                // dropped.
                const float f = k < v.size() ? v[k] : 0.0f;
                std::memcpy(&w, &f, 4);
                bytes::put32(block, w);
            }
    }
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

} // namespace content
