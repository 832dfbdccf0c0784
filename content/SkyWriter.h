// Writers of the sky's setting ("sky", version 6) and star catalogue
// ("stc") files, field by field in the order the loaders read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct SkyFile {
    float sunIntensity[4] = {14, 14, 14, 0};
    float rayleighCoefficient = 0.00093280536f;   // the formula's value in single precision
    float wavelength[4] = {650, 570, 475, 0};
    float twilightColor[4] = {0, 0, 0, 0};
    float axialTilt = 23.4f;
    uint32_t reverseTime = 0;
    uint32_t seasonAngle = 0;
    float latitude = 34.6f;
    float sunDiscScale = 1.0f;
    float planetRadius = 6367.0f;
    float atmosphereHeight = 100.0f;
    float rayleighScaleHeight = 25.0f;
    float mieLayerHeight = 10.0f;
    float mieScaleHeight = 2.5f;
    float extinctionScale = 2.5f;
    float sunDiscFactor = 0.1f;
    float sunDiameter = 1392000.0f;
    float sunDistance = 149597870.0f;
    std::string sunTexture;
    float starrySkyColor[4][4] = {};
    float starrySkyThreshold[2] = {0.8660254f, 0.5f};
    float moonAge = 0.0f;
    float moonInclination = 5.1454f;
    float moonNodeAngle = 0.0f;
    float moonColor[4] = {1, 1, 1, 0};
    float moonDiscScale = 1.0f;
    float moonDiscFactor = 0.1f;
    float moonRadius = 1737.15f;
    float moonDistance = 384400.0f;
    float moonPhaseScale = 0.01f;
    std::string moonTexture;
    uint32_t version = 6;
};

struct StarRecord {
    float rightAscension, declination, temperature, luminance;
};

std::vector<uint8_t> writeSky(const SkyFile& sky);
std::vector<uint8_t> writeStarCatalog(const std::vector<StarRecord>& stars);
// The sample catalogue: a few hundred stars from the committed table.
const std::vector<StarRecord>& sampleStars();

} // namespace content
