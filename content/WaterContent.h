// What the water and the heat haze read: the noise volume the haze scrolls
// ("system\filter\VolumeNoise"), the detail normal map and caustics pattern
// of a water, the ripple frames (an "ean" over a 4 x 2 sheet) and a small
// heat model (a box).
#pragma once
#include "content/ModWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace content {

constexpr const char* kVolumeNoisePath = "system\\filter\\VolumeNoise";
constexpr const char* kVolumeNoiseLinearPath = "system\\filter\\VolumeNoise_LIN";

// A size^3 volume of seeded noise in 8-bit ARGB, one level: each channel its
// own value, so the haze's shift differs per axis.
std::vector<uint8_t> volumeNoiseTexture(uint32_t size);
// A tiling normal map of size x size: n = normalize(-dh/dx, -dh/dy, 1) of a
// sum of two sine ripples, stored as (n + 1) / 2 in B, G, R and 255 alpha.
std::vector<uint8_t> waterDetailTexture(uint32_t size);
// A tiling pattern of bright lines: max of two crossed sine bands.
std::vector<uint8_t> causticsTexture(uint32_t size);
// One pattern of eight frames, the cells of a 4 x 2 sheet of cell x cell texels.
std::vector<uint8_t> rippleAnimation(uint32_t cell);
// A box of half size `half` around the origin as one primitive (28-byte vertices).
ModModel heatModel(float half);

// Writes NATIVE/system/filter/VolumeNoise.tex and VolumeNoise_LIN.tex (the same volume).
bool writeWaterSystemTextures(const std::string& nativeDir);

} // namespace content
