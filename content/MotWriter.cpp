/*
 * Fills the fixed 44-byte header first, then has appendMotionTracks add the tracks behind it in
 * the same buffer; a failure there discards the whole result.
 */
#include "content/MotWriter.h"

#include <cstring>

namespace content {

std::vector<uint8_t> writeMotion(const std::vector<MotionTrackDesc>& tracks) {
    std::vector<uint8_t> out(44, 0);
    const uint32_t magic = 0x00544F4D;   // "MOT\0"
    const uint16_t version = 57, count = uint16_t(tracks.size());
    std::memcpy(out.data(), &magic, 4);
    std::memcpy(out.data() + 4, &version, 2);
    std::memcpy(out.data() + 6, &count, 2);
    if (!appendMotionTracks(out, tracks, 0)) return {};
    return out;
}

} // namespace content
