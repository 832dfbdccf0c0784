/*
 * Builds three small system textures as files and one screen-sized render target as bytes in
 * memory; the two functions share no state.
 */
#include "content/SceneTextures.h"

#include "content/TexWriter.h"
#include "engine/core/KxStream.h"
#include "engine/render/rTexture.h"

#include <filesystem>

namespace content {

bool writeSceneSystemTextures(const std::string& nativeDir) {
    const std::filesystem::path dir = std::filesystem::path(nativeDir) / "system" / "texture";
    std::error_code ec;
    // With ec this does not throw on failure; ec is not read, so the result rests on the writes
    // below.
    std::filesystem::create_directories(dir, ec);
    TexWriter font(2, 39, 256, 256);
    font.setStoredLevels(1);
    TexWriter cube(6, 39, 16, 16);
    TexWriter compare(2, 39, 64, 64);
    compare.setStoredLevels(1);
    return font.write((dir / "sysfont_AM_NOMIP.tex").string()) && cube.write((dir / "DefaultCube_CM.tex").string()) &&
           compare.write((dir / "compare_BM_NOMIP.tex").string());
}

std::vector<uint8_t> screenTargetFile(uint32_t width, uint32_t height) {
    rSceneTexture t;
    t.mAttributes = rSceneTexture::ATTR_SCREEN_RELATIVE;
    t.mWidth = width;
    t.mHeight = height;
    t.mWidthRate = t.mHeightRate = 1.0f;
    t.mClearColor = 0xFF000000u;
    KxMemoryStream out;
    if (!t.save(&out)) return {};
    // The bytes are copied while out is still alive; tell() after the save serves as their count.
    const auto* p = static_cast<const uint8_t*>(out.getBuffer());
    return std::vector<uint8_t>(p, p + out.tell());
}

} // namespace content
