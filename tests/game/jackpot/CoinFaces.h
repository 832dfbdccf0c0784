// The pack's coin: the colour each part is written in, read back from the
// written model's vertices, so a test can tell which face a coin shows.
#pragma once
#include "content/ModWriter.h"
#include "content/PartyJumpContent.h"

#include <cstdint>
#include <cstring>

namespace coinfaces {

struct Rgb {
    float r = -1, g = -1, b = -1;
};

// The colour of the coin model's part (r = -1 when it has none).
inline Rgb partColour(uint32_t part) {
    static const content::ModModel m = content::partyjump::coinModel();
    for (const content::ModPrimitive& p : m.primitives) {
        if (p.partId != part || p.firstIndex >= m.indices.size()) continue;
        const size_t at = size_t(m.indices[p.firstIndex]) * 28 + 12;
        if (at + 16 > m.vertices.size()) continue;
        float c[4];
        std::memcpy(c, &m.vertices[at], sizeof c);
        return {c[0], c[1], c[2]};
    }
    return {};
}

inline bool red(const Rgb& c) { return c.r > 0.7f && c.g < 0.3f && c.b < 0.3f; }
inline bool gold(const Rgb& c) { return c.r > 0.8f && c.g > 0.6f && c.b < 0.3f; }

} // namespace coinfaces
