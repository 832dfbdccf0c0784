#include "content/SceneTextures.h"

#include "content/TexWriter.h"

#include <filesystem>

namespace content {

bool writeSceneSystemTextures(const std::string& nativeDir) {
    const std::filesystem::path dir = std::filesystem::path(nativeDir) / "system" / "texture";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    TexWriter font(2, 39, 256, 256);
    font.setStoredLevels(1);
    TexWriter cube(6, 39, 16, 16);
    TexWriter compare(2, 39, 64, 64);
    compare.setStoredLevels(1);
    return font.write((dir / "sysfont_AM_NOMIP.tex").string()) && cube.write((dir / "DefaultCube_CM.tex").string()) &&
           compare.write((dir / "compare_BM_NOMIP.tex").string());
}

} // namespace content
