// Writer of "mrl" material files, byte for byte as the material resource
// reads them: texture entries (a texture class id and path, or a curve
// description), material entries of any material class with their
// parameters of kinds 0-4 and their animations.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct MrlTexture {
    uint32_t classId = 0;   // 0: a curve texture
    std::string path;
    // Curve description.
    uint32_t mode = 1, format = 14, width = 8, levels = 1;
    float low = 0.0f, high = 1.0f, p = 1.0f;
    uint16_t control[16] = {};
};

struct MrlParam {
    uint32_t kind = 1;        // 0 bind, 1 constant, 2 copy, 3 texture, 4 render-texture request
    uint32_t handle = 0;      // the parameter's own handle
    uint32_t value = 0;       // kinds 0, 2, 4: a handle; kind 3: texture entry (1-based, 0 default)
    std::vector<float> data;  // kind 1
};

struct MrlAnim {
    uint32_t target = 0;
    uint32_t curve = 1, wrap = 0, timer = 0, floatIndex = 0;
    uint32_t period = 60;
    float start = 0.0f, end = 1.0f;
    std::vector<float> curveData;   // exponent, frequency or 16 points
};

struct MrlMaterial {
    uint32_t classId = 0;
    std::string name;
    uint32_t blend = 0x4D2C8151, depthStencil = 0xB8139183, rasterizer = 0;
    uint32_t flags = 0;      // the file's flag word (8-bit value, cut-off, stencil, reference, output, fog)
    uint32_t drawKind = 11;  // bits 0-4, further bits in 5-6
    float colour[4] = {1, 1, 1, 1};
    std::vector<MrlParam> params;
    std::vector<MrlAnim> anims;
};

// Offsets of the pieces, for tests that change them.
struct MrlLayout {
    uint32_t textureTable = 0, materialTable = 0;
    std::vector<uint32_t> paramOffsets, animOffsets;
};

std::vector<uint8_t> writeMrl(uint32_t rendererId, const std::vector<MrlTexture>& textures,
                              const std::vector<MrlMaterial>& materials, MrlLayout* layout = nullptr);

} // namespace content
