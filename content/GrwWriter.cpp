/*
 * Turns a grass-wind animation in memory into the bytes of its file, a fixed header followed by
 * the tracks one after another, and builds two ready-made animations whose key tables can be
 * handed to that writer.
 */
#include "content/GrwWriter.h"

#include "content/ByteWriter.h"

#include <cstring>

namespace content::grw {

// The frame takes the top 15 bits, the value the next 16, and bit 0 stays clear. Larger inputs are
// masked, not clamped: frame 32768 becomes 0. Key {30, 65535} gives 0x3C0000 | 0x1FFFE = 0x3DFFFE.
uint32_t keyWord(const Key& k) { return ((k.frame & 0x7FFF) << 17) | ((k.value & 0xFFFF) << 1); }

std::vector<uint8_t> write(const File& file) {
    std::vector<uint8_t> out;
    using bytes::put16;
    using bytes::put32;
    const auto putF = [&](float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        put32(out, w);
    };
    out.insert(out.end(), {'G', 'R', 'W', 0});
    put16(out, 3396);
    put16(out, 0);
    put32(out, file.dti);
    put32(out, file.maxFrame);
    put32(out, file.priority);
    out.push_back(file.loop ? 1 : 0);
    out.push_back(file.autoDeath ? 1 : 0);
    put32(out, uint32_t(file.tracks.size()));
    for (const Track& t : file.tracks) {
        // The length leaves out the zero byte that follows the name.
        put32(out, uint32_t(t.name.size()));
        out.insert(out.end(), t.name.begin(), t.name.end());
        out.push_back(0);
        putF(t.max);
        putF(t.min);
        put32(out, uint32_t(t.keys.size()));
        for (const Key& k : t.keys) put32(out, keyWord(k));
    }
    return out;
}

File gust(uint32_t dti) {
    File f;
    f.dti = dti;
    f.maxFrame = 90;
    f.loop = true;
    f.tracks.push_back({"mAmplification", 2.0f, 0.5f, {{0, 0}, {30, 65535}, {60, 16384}, {90, 0}}});
    return f;
}

File fadingMark(uint32_t dti) {
    File f;
    f.dti = dti;
    f.maxFrame = 60;
    f.autoDeath = true;
    f.tracks.push_back({"mAmplification", 1.0f, 0.0f, {{0, 65535}, {60, 0}}});
    return f;
}

} // namespace content::grw
