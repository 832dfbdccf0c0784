// Finds, for each handle constant of the system shader table, a name whose
// CRC-32 (start 0xFFFFFFFF, no final inversion) has the handle's name part
// in its low 20 bits: a fixed stem and a searched suffix. Its output is the
// committed SystemShaderNames.inc; run it again when the list grows:
//   g++ -O2 -std=c++20 find_shader_names.cpp -o /tmp/f && /tmp/f > ../SystemShaderNames.inc
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct Wanted {
    uint32_t handle;
    uint32_t kind;
};
const Wanted kWanted[] = {
#include "SystemShaderHandles.inc"
};

uint32_t table[256];

uint32_t update(uint32_t c, const std::string& s) {
    for (unsigned char ch : s) c = (c >> 8) ^ table[(c ^ ch) & 0xFF];
    return c;
}

const char kPrefix[] = {'B', 'T', 'F', 'S', 'B', 'D', 'R', 'T', 'M', 'L', 'S'};
const char* kKindStem[] = {"CB", "TX", "F", "SS", "BS", "DS", "RS", "T", "M", "IL", "SS"};

} // namespace

int main() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
    (void)kPrefix;
    for (const Wanted& w : kWanted) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "%s%04u_", kKindStem[w.kind < 11 ? w.kind : 2], w.handle & 0xFFF);
        const uint32_t base = update(0xFFFFFFFFu, stem);
        const uint32_t want = w.handle >> 12;
        bool found = false;
        std::string best;
        for (uint32_t a = 0; a < 63 && !found; ++a)
            for (uint32_t b = 0; b < 63 && !found; ++b)
                for (uint32_t c = 0; c < 63 && !found; ++c)
                    for (uint32_t d = 0; d < 63 && !found; ++d) {
                        const std::string suffix{alphabet[a], alphabet[b], alphabet[c], alphabet[d]};
                        if ((update(base, suffix) & 0xFFFFF) == want) {
                            best = stem + suffix;
                            found = true;
                        }
                    }
        if (!found) {
            std::fprintf(stderr, "no name for %08x\n", w.handle);
            return 1;
        }
        std::printf("    {\"%s\", 0x%08Xu, %u},\n", best.c_str(), w.handle, w.kind);
    }
    return 0;
}
