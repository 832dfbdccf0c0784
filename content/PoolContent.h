// What the water and sand patches load by fixed path: the bottom under a
// water patch ("sample\texture\waterbottom", a tiling pattern of pale blue
// stones) and the sand's grain ("sample\texture\sandbox", a warm noise).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

constexpr const char* kWaterBottomPath = "sample\\texture\\waterbottom";
constexpr const char* kSandBoxPath = "sample\\texture\\sandbox";

// size x size, 8-bit ARGB, one level, tiling.
std::vector<uint8_t> waterBottomTexture(uint32_t size);
std::vector<uint8_t> sandBoxTexture(uint32_t size);

// A light shaft's cookie for the pool scenario: a soft round spot, white
// in the middle, black from radius 1/2 out.
std::vector<uint8_t> spotCookieTexture(uint32_t size);

// Writes the patches' textures under NATIVE/sample/texture/ as "tex" files.
bool writePoolTextures(const std::string& nativeDir);

} // namespace content
