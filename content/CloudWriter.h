// Writer of the cloud kind files ("cld", version 2), field by field in the
// order the loader reads, and the two sample clouds with their textures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct CloudElement {
    float pos[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float size = 0.0f;
    uint16_t start = 0;
    uint16_t rect[4] = {0, 0, 0, 0};   // u, v, width, height in texels
    float angle[3] = {0, 0, 0};         // degrees
    uint32_t order = 0;
    float scale = 1.0f;
};

struct CloudFile {
    int16_t seed = -1;
    uint8_t frameRate30 = 0;
    uint8_t elementNum = 0;
    uint8_t rotate = 0;
    uint8_t mirror = 0;
    CloudElement element[16];
    float posJitter = 0.0f, velocityJitter = 0.0f, sizeJitter = 0.0f;
    uint16_t startJitter = 0;
    float reserved[3] = {0, 0, 0};
    float fadeRate = 1.0f, reservedFloat = 1.0f, growRate = 1.0f;
    uint32_t lifeTime = 7200;
    float lightRange0 = 10000.0f, lightRange1 = -10000.0f;
    float sunWeight0 = 0.25f, sunWeight1 = 0.125f, sunWeight2 = 0.0625f;
    uint8_t color0[4] = {255, 255, 255, 255};
    uint8_t color1[4] = {128, 128, 128, 255};
    std::string texture;
    uint32_t version = 2;
};

std::vector<uint8_t> writeCloud(const CloudFile& cloud);

// The samples: a billboard heap of puffs ("cumulus") and a flat sheet of
// world-space quads ("stratus"), each on a sheet of soft puffs of
// kCloudSheetCell texels a cell (2 x 2 cells).
constexpr uint32_t kCloudSheetCell = 32;
CloudFile sampleCumulus(const std::string& texturePath);
CloudFile sampleStratus(const std::string& texturePath);
std::vector<uint8_t> cloudSheetTexture();

} // namespace content
