// The three textures the scene manager loads at its construction, written
// as "tex" files under a native folder: the system font, the default cube
// and the compare texture.
#pragma once
#include <string>

namespace content {

// Writes NATIVE/system/texture/{sysfont_AM_NOMIP, DefaultCube_CM, compare_BM_NOMIP}.tex.
bool writeSceneSystemTextures(const std::string& nativeDir);

} // namespace content
