/*
 * Generates two tiny single-level textures in code, noise and a two-row mask, and writes them as
 * files under the native folder.
 */
#include "content/ScreenFilterContent.h"

#include "content/TexWriter.h"

#include <cstdio>
#include <filesystem>

namespace content {

namespace {

std::vector<uint8_t> plainTexture(uint32_t w, uint32_t h, std::vector<uint8_t> texels) {
    TexWriter t(2, kEffectArgbFormat, w, h, 1);
    t.setStoredLevels(1);
    t.setLevel(0, 0, std::move(texels));
    return t.build();
}

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and a failed close counts too, since buffered
    // bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

} // namespace

std::vector<uint8_t> tvNoiseTexture(uint32_t size) {
    std::vector<uint8_t> t(size_t(size) * size * 4);
    uint32_t s = 0x7E1E5EEDu;
    for (size_t i = 0; i < t.size(); ++i) {
        // One xorshift step per byte from a fixed non-zero seed, so the same size gives the same
        // texture. Alpha bytes advance it as well.
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        t[i] = (i % 4 == 3) ? 0xFF : uint8_t(s >> 24);
    }
    return plainTexture(size, size, std::move(t));
}

std::vector<uint8_t> tvMaskTexture() {
    // B, G, R, A by texel: white over black.
    return plainTexture(1, 2, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF});
}

bool writeScreenFilterTextures(const std::string& nativeDir) {
    const std::filesystem::path dir = std::filesystem::path(nativeDir) / "system" / "filter";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return writeFile(dir / "TVNoise_LIN.tex", tvNoiseTexture(64)) && writeFile(dir / "TVMask_LIN.tex", tvMaskTexture());
}

} // namespace content
