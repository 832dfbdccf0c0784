// What the screen filters read: the television look's noise
// ("system\filter\TVNoise_LIN") and scan-line mask ("system\filter\TVMask_LIN").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace content {

constexpr const char* kTvNoisePath = "system\\filter\\TVNoise_LIN";
constexpr const char* kTvMaskPath = "system\\filter\\TVMask_LIN";

// size x size texels of seeded noise in 8-bit ARGB, one level: luma noise
// in red, the chroma's in green and blue, alpha 255.
std::vector<uint8_t> tvNoiseTexture(uint32_t size);
// One texel wide and two high: a lit row over a dark one (the scan line).
std::vector<uint8_t> tvMaskTexture();

// Writes NATIVE/system/filter/TVNoise_LIN.tex and TVMask_LIN.tex.
bool writeScreenFilterTextures(const std::string& nativeDir);

} // namespace content
