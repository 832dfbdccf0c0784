// One round of deterministic mutations of a binary file: 1-4 edits of
// flipped bits, 32-bit words set to edge values (word-aligned when
// `aligned`), random bytes, and cut ends (never below `keep` bytes).
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace worldtest {

inline void mutateBytes(std::vector<uint8_t>& f, std::mt19937& rng, const std::vector<uint32_t>& edges,
                        size_t keep, bool aligned) {
    const int edits = 1 + int(rng() % 4);
    for (int k = 0; k < edits && f.size() >= 4; ++k) {
        const size_t at = rng() % f.size();
        switch (rng() % 4) {
        case 0: f[at] ^= uint8_t(1u << (rng() % 8)); break;
        case 1: {
            const uint32_t v = edges[rng() % edges.size()];
            const size_t want = aligned ? at & ~size_t(3) : at;
            const size_t w = want + 4 <= f.size() ? want : f.size() - 4;
            std::memcpy(&f[w], &v, 4);
            break;
        }
        case 2: f[at] = uint8_t(rng()); break;
        default: f.resize(at < keep ? keep : at); break;
        }
    }
}

} // namespace worldtest
