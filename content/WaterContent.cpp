/*
 * Generates the texels for the water and haze textures in code and wraps them through oneLevel()
 * into texture files held in memory. The ripple animation and the heat box are built the same way,
 * from arithmetic alone, so equal arguments give equal results. Only writeWaterSystemTextures()
 * touches the disk.
 */
#include "content/WaterContent.h"

#include "content/EffectResourceWriters.h"
#include "content/TexWriter.h"

#include <cmath>
#include <filesystem>

namespace content {

namespace {

std::vector<uint8_t> oneLevel(uint32_t kind, uint32_t w, uint32_t h, uint32_t d, std::vector<uint8_t> texels) {
    TexWriter t(kind, kEffectArgbFormat, w, h, d);
    // Without this the writer would count a full chain and fill the lower levels with its test
    // pattern.
    t.setStoredLevels(1);
    t.setLevel(0, 0, std::move(texels));
    return t.build();
}

uint8_t unitByte(float v) {
    const float c = std::fmin(1.0f, std::fmax(0.0f, v));
    return uint8_t(std::lround(c * 255.0f));
}

} // namespace

std::vector<uint8_t> volumeNoiseTexture(uint32_t size) {
    std::vector<uint8_t> t(size_t(size) * size * size * 4);
    uint32_t s = 0x5EED1234u;
    for (size_t i = 0; i < t.size(); ++i) {
        // A xorshift generator: the fixed seed repeats the same volume on each call, and it must
        // not be 0, which would stay 0 forever. It steps for alpha bytes too, although their value
        // is discarded.
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        t[i] = (i % 4 == 3) ? 0xFF : uint8_t(s >> 24);
    }
    return oneLevel(3, size, size, size, std::move(t));
}

std::vector<uint8_t> waterDetailTexture(uint32_t size) {
    std::vector<uint8_t> t(size_t(size) * size * 4);
    // One full turn over the texture. The whole-number wave counts in a and b make opposite edges
    // meet.
    const float k = 6.2831853f / float(size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            // h = 0.5 sin(2 k x + k y) + 0.3 sin(3 k y - k x), in texels.
            const float a = 2.0f * k * float(x) + k * float(y), b = 3.0f * k * float(y) - k * float(x);
            const float dx = 0.5f * 2.0f * k * std::cos(a) - 0.3f * k * std::cos(b);
            const float dy = 0.5f * k * std::cos(a) + 0.3f * 3.0f * k * std::cos(b);
            // The slopes per texel are small, so 8 steepens them before normalising. At size 64,
            // texel (0, 0) gives about (-0.55, -1.10, 1), stored as B 208, G 39, R 83.
            float n[3] = {-dx * 8.0f, -dy * 8.0f, 1.0f};
            const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            uint8_t* p = &t[(size_t(y) * size + x) * 4];
            p[0] = unitByte((n[2] / l + 1.0f) * 0.5f);   // B
            p[1] = unitByte((n[1] / l + 1.0f) * 0.5f);   // G
            p[2] = unitByte((n[0] / l + 1.0f) * 0.5f);   // R
            p[3] = 0xFF;
        }
    return oneLevel(2, size, size, 1, std::move(t));
}

std::vector<uint8_t> causticsTexture(uint32_t size) {
    std::vector<uint8_t> t(size_t(size) * size * 4);
    const float k = 6.2831853f / float(size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float u = std::fabs(std::sin(k * float(x + y))), v = std::fabs(std::sin(k * float(2 * x - y)));
            // The eighth power thins the bands to lines: 0.9 becomes 110 of 255, 0.5 only 1.
            const uint8_t c = unitByte(std::pow(std::fmax(u, v), 8.0f));
            uint8_t* p = &t[(size_t(y) * size + x) * 4];
            p[0] = p[1] = p[2] = c;
            p[3] = 0xFF;
        }
    return oneLevel(2, size, size, 1, std::move(t));
}

std::vector<uint8_t> rippleAnimation(uint32_t cell) {
    EanWriter w;
    std::vector<EanWriter::Cell> cells;
    // Frames run along the rows: with four columns and 32-texel cells, frame 5 starts at (32, 32).
    // Offsets are stored as int16_t, which limits the cell size.
    for (uint32_t k = 0; k < kCellSheetColumns * kCellSheetRows; ++k)
        cells.push_back({int16_t((k % kCellSheetColumns) * cell), int16_t((k / kCellSheetColumns) * cell),
                         int16_t(cell), int16_t(cell)});
    w.addPattern(cells, uint16_t(cell), uint16_t(cell));
    return w.build();
}

ModModel heatModel(float half) {
    ModModel m;
    const float c[3] = {0.0f, 0.0f, 0.0f}, h[3] = {half, half, half};
    ModPrimitive p;
    p.firstIndex = appendBox(m, c, h, 0xFFFFFFFFu);
    p.indexCount = 36;
    p.bounds.push_back({});
    m.primitives = {p};
    m.materials = {"heat"};
    for (int i = 0; i < 3; ++i) m.boxMin[i] = -half, m.boxMax[i] = half;
    return m;
}

bool writeWaterSystemTextures(const std::string& nativeDir) {
    const std::filesystem::path dir = std::filesystem::path(nativeDir) / "system" / "filter";
    // The error code keeps a folder failure from throwing; it then shows as a failed open below.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::vector<uint8_t> noise = volumeNoiseTexture(16);
    // The screen filters read the same volume under its linear name.
    bool ok = true;
    for (const char* name : {"VolumeNoise.tex", "VolumeNoise_LIN.tex"}) {
        FILE* f = std::fopen((dir / name).string().c_str(), "wb");
        if (!f) return false;
        ok = std::fwrite(noise.data(), 1, noise.size(), f) == noise.size() && ok;
        // Closing flushes buffered data and can fail on its own, so it counts towards the result.
        // It stands before && ok so that it runs even after a short write.
        ok = std::fclose(f) == 0 && ok;
    }
    return ok;
}

} // namespace content
