/*
 * Computes small textures texel by texel and packs each as a single-level texture file. The
 * generators share one path: they fill a blue, green, red, alpha buffer row by row, turn
 * brightness into bytes with poolByte and hand the buffer to poolLevel. A given size yields the
 * same picture on each call. writePoolTextures stores the water and sand pictures, while the spot
 * cookie is only returned to its caller.
 */
#include "content/PoolContent.h"

#include "content/EffectResourceWriters.h"
#include "content/TexWriter.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace content {

namespace {

std::vector<uint8_t> poolLevel(uint32_t size, std::vector<uint8_t> texels) {
    TexWriter t(2, kEffectArgbFormat, size, size, 1);
    t.setStoredLevels(1);
    t.setLevel(0, 0, std::move(texels));
    return t.build();
}

uint8_t poolByte(float v) { return uint8_t(std::lround(std::fmin(1.0f, std::fmax(0.0f, v)) * 255.0f)); }

} // namespace

std::vector<uint8_t> waterBottomTexture(uint32_t size) {
    std::vector<uint8_t> t(size_t(size) * size * 4);
    // One full turn over the side. The factor 4 below makes four whole waves, so opposite edges
    // meet, and the absolute value turns them into 8 cells a side.
    const float k = 6.2831853f / float(size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            // Rounded cells of two crossed waves: stones with darker joints.
            const float s = std::fabs(std::sin(4.0f * k * float(x))) * std::fabs(std::sin(4.0f * k * float(y)));
            const float c = 0.55f + 0.45f * std::sqrt(s);
            uint8_t* p = &t[(size_t(y) * size + x) * 4];
            p[0] = poolByte(0.95f * c);   // B
            p[1] = poolByte(0.80f * c);   // G
            p[2] = poolByte(0.45f * c);   // R
            p[3] = 0xFF;
        }
    return poolLevel(size, std::move(t));
}

std::vector<uint8_t> sandBoxTexture(uint32_t size) {
    std::vector<uint8_t> t(size_t(size) * size * 4);
    uint32_t s = 0x5A4DB0Cu;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            // One xorshift step a texel. The seed must not be zero, as zero would stay zero; the
            // top byte then gives a g of 0.8 to 1.0.
            s ^= s << 13, s ^= s >> 17, s ^= s << 5;
            const float g = 0.8f + 0.2f * float(s >> 24) / 255.0f;
            uint8_t* p = &t[(size_t(y) * size + x) * 4];
            p[0] = poolByte(0.55f * g);   // B
            p[1] = poolByte(0.80f * g);   // G
            p[2] = poolByte(0.95f * g);   // R
            p[3] = 0xFF;
        }
    return poolLevel(size, std::move(t));
}

std::vector<uint8_t> spotCookieTexture(uint32_t size) {
    std::vector<uint8_t> t(size_t(size) * size * 4);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float u = (float(x) + 0.5f) / float(size) - 0.5f, v = (float(y) + 0.5f) / float(size) - 0.5f;
            // r reaches about 1.4 towards the corners, where 1 - r * r is negative and poolByte
            // makes it 0. At r = 0.5 the result is 0.75, stored as 191.
            const float r = std::sqrt(u * u + v * v) * 2.0f;
            const uint8_t c = poolByte(1.0f - r * r);
            uint8_t* p = &t[(size_t(y) * size + x) * 4];
            p[0] = p[1] = p[2] = c;
            p[3] = 0xFF;
        }
    return poolLevel(size, std::move(t));
}

bool writePoolTextures(const std::string& nativeDir) {
    const std::filesystem::path dir = std::filesystem::path(nativeDir) / "sample" / "texture";
    std::error_code ec;
    // The error code is not read: a directory that could not be made shows up as a failed open
    // below.
    std::filesystem::create_directories(dir, ec);
    bool ok = true;
    auto put = [&](const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ok = ok && bool(out);
    };
    put("waterbottom.tex", waterBottomTexture(64));
    put("sandbox.tex", sandBoxTexture(64));
    return ok;
}

} // namespace content
