/*
 * Lays out chain and collision shape files by offset: each record's space is first appended as
 * zeros, then its fields are stored at fixed places, so bytes that no field claims stay zero. Both
 * writers start from header and use the at functions, which need the buffer to reach past the
 * place they write.
 */
#include "content/ChainWriter.h"

#include <cstring>

namespace content {

namespace {

void at32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void at16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
void atF(std::vector<uint8_t>& b, size_t at, float v) { std::memcpy(&b[at], &v, 4); }
void atF3(std::vector<uint8_t>& b, size_t at, const float (&v)[3]) {
    for (int i = 0; i < 3; ++i) atF(b, at + 4 * i, v[i]);
}

// Replaces whatever b held with 16 bytes; the last four stay zero.
void header(std::vector<uint8_t>& b, const char (&magic)[4], uint32_t count) {
    b.assign(16, 0);
    std::memcpy(&b[0], magic, 4);
    at32(b, 4, 1);
    at32(b, 8, count);
}

} // namespace

std::vector<uint8_t> writeChn(const std::vector<ChnChain>& chains) {
    std::vector<uint8_t> b;
    header(b, {'C', 'H', 'N', 0}, uint32_t(chains.size()));
    const size_t table = b.size();
    b.resize(table + 32 * chains.size(), 0);
    for (size_t c = 0; c < chains.size(); ++c) {
        const ChnChain& ch = chains[c];
        // Kept as indices, since each resize may move the buffer. With two chains, the first
        // having 2 nodes, the records start at 80 and 80 + 184 = 264, and the stored offsets are
        // 80 - 16 = 64 and 264 - 48 = 216.
        const size_t entry = table + 32 * c, first = b.size();
        b[entry + 0] = uint8_t(ch.nodes.size());
        b[entry + 1] = ch.kind;
        at32(b, entry + 4, uint32_t(first - entry));
        atF(b, entry + 16, ch.gravityScale);
        atF(b, entry + 20, ch.timeScale);
        atF(b, entry + 24, ch.speedDumpScale);
        b.resize(first + 92 * ch.nodes.size(), 0);
        for (size_t i = 0; i < ch.nodes.size(); ++i) {
            const ChnNode& n = ch.nodes[i];
            const size_t at = first + 92 * i;
            at32(b, at + 0, n.flags);
            at16(b, at + 4, n.jointNo);
            b[at + 6] = uint8_t(n.links.size());
            atF3(b, at + 16, n.angleMin);
            atF(b, at + 28, n.stiffness);
            atF3(b, at + 32, n.angleMax);
            atF(b, at + 44, n.linkDamping);
            atF(b, at + 48, n.mass);
            b[at + 52] = n.angleLimit;
            b[at + 53] = n.colShape;
            atF(b, at + 56, n.colRadius);
            atF(b, at + 60, n.damping);
            // The record has room for four links, bytes 64 to 67; friction follows at 68.
            for (size_t l = 0; l < n.links.size() && l < 4; ++l) b[at + 64 + l] = n.links[l];
            atF(b, at + 68, n.friction);
            atF(b, at + 72, n.followRatio);
            atF(b, at + 76, n.bendStiffness);
        }
    }
    return b;
}

// Shapes need no table: entry i starts at 16 + 64 * i. The angle ends at byte 60, leaving four
// zero bytes.
std::vector<uint8_t> writeCcl(const std::vector<CclShape>& shapes) {
    std::vector<uint8_t> b;
    header(b, {'C', 'C', 'L', 0}, uint32_t(shapes.size()));
    for (const CclShape& s : shapes) {
        const size_t at = b.size();
        b.resize(at + 64, 0);
        at32(b, at + 0, s.flags);
        at16(b, at + 4, s.jointA);
        at16(b, at + 6, s.jointB);
        b[at + 8] = s.kind;
        atF3(b, at + 20, s.pos0);
        atF3(b, at + 32, s.pos1);
        atF(b, at + 44, s.radius);
        atF3(b, at + 48, s.angle);
    }
    return b;
}

} // namespace content
