// Programs for the drawing device: shader-model-3 token streams with the
// dcl tokens of their inputs and samplers and the configuration block that
// chooses the device's shading (platform/gfx/ShadeConfig.h). Header only, so
// that the device's own tests build their programs with it.
#pragma once
#include "platform/gfx/ShadeConfig.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace content {

struct ShadeEntry {
    uint32_t role = 0;
    uint32_t reg = 0;
    uint32_t value = 0;
    std::vector<float> literal;   // 16 floats for a matrix, else 4
};

struct ShadeInput {
    uint32_t reg, usage, index;
};

struct ShadeSampler {
    uint32_t reg, type;   // 2 plain, 3 cube, 4 volume
};

// The block's words, comment token first.
inline std::vector<uint32_t> shadeBlock(uint32_t stage, const std::vector<ShadeEntry>& entries) {
    using namespace plat::gfx::shade;
    std::vector<uint32_t> b = {kShadeTag, kShadeVersion | stage << 16, uint32_t(entries.size())};
    for (const ShadeEntry& e : entries) {
        b.push_back(entry(e.role, e.reg, e.literal.empty() ? 0 : kEntryLiteral));
        b.push_back(e.value);
        for (float f : e.literal) {
            uint32_t w;
            std::memcpy(&w, &f, 4);
            b.push_back(w);
        }
    }
    b.insert(b.begin(), 0xFFFEu | uint32_t(b.size()) << 16);
    return b;
}

// version token, `head` (a constant table's comment, say), dcl tokens, the
// block, the end token.
inline std::vector<uint32_t> shadeProgram(bool pixel, const std::vector<ShadeInput>& inputs,
                                          const std::vector<ShadeSampler>& samplers,
                                          const std::vector<ShadeEntry>& entries,
                                          const std::vector<uint32_t>& head = {}) {
    using namespace plat::gfx::shade;
    std::vector<uint32_t> t = {pixel ? 0xFFFF0300u : 0xFFFE0300u};
    t.insert(t.end(), head.begin(), head.end());
    for (const ShadeInput& i : inputs) t.insert(t.end(), {kOpDcl, dclUsage(i.usage, i.index), dclInput(i.reg)});
    for (const ShadeSampler& s : samplers) t.insert(t.end(), {kOpDcl, dclSamplerType(s.type), dclSampler(s.reg)});
    const std::vector<uint32_t> b = shadeBlock(pixel ? kStagePixel : kStageVertex, entries);
    t.insert(t.end(), b.begin(), b.end());
    t.push_back(0x0000FFFFu);
    return t;
}

// The common vertex program: position v0, colour v1, texcoords v2 and v3.
inline std::vector<ShadeInput> standardInputs() {
    using namespace plat::gfx::shade;
    return {{0, kUsagePosition, 0}, {1, kUsageColor, 0}, {2, kUsageTexcoord, 0}, {3, kUsageTexcoord, 1}};
}

} // namespace content
