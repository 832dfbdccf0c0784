// The three textures the scene manager loads at its construction, written
// as "tex" files under a native folder: the system font, the default cube
// and the compare texture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

// Writes NATIVE/system/texture/{sysfont_AM_NOMIP, DefaultCube_CM, compare_BM_NOMIP}.tex.
bool writeSceneSystemTextures(const std::string& nativeDir);

} // namespace content

namespace content {

// A "stex" file in the object serialiser's form: a render target of the
// screen's size (screen-relative, rate 1), opaque black when cleared.
std::vector<uint8_t> screenTargetFile(uint32_t width = 1920, uint32_t height = 1080);

} // namespace content
