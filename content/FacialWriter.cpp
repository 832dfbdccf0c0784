#include "content/FacialWriter.h"

#include "content/ByteWriter.h"

#include <cstring>

namespace content {

namespace {

void putFloat(std::vector<uint8_t>& out, float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    bytes::put32(out, w);
}

} // namespace

std::vector<uint8_t> writeFca(const FcaAnimation& a) {
    std::vector<uint8_t> out = {'F', 'C', 'A', 0};
    bytes::put32(out, 0x77CEF6CCu);
    bytes::put32(out, uint32_t(a.tracks.size()));
    bytes::put32(out, a.frameNum);
    bytes::put32(out, uint32_t(a.eyeJoint[0]));
    bytes::put32(out, uint32_t(a.eyeJoint[1]));
    out.push_back(a.eyeOff ? 1 : 0);
    out.resize(60, 0);
    for (const FcaTrack& t : a.tracks) {
        bytes::put32(out, uint32_t(t.keys.size()));
        putFloat(out, t.defaultValue);
        for (const FcaKey& k : t.keys) {
            bytes::put32(out, uint32_t(k.frame));
            bytes::put32(out, k.kind);
            for (float f : {k.value, k.outSlope, k.inSlope, k.leaveValue, k.arriveValue, k.outFrame, k.inFrame})
                putFloat(out, f);
        }
    }
    return out;
}

} // namespace content
