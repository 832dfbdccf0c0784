/*
 * Turns a sky setting and a list of stars into the bytes of their files, and holds the sample
 * list. Both writers append to a fresh buffer through the same small helpers. The setting has no
 * offsets or field tags, so the order of the calls is the format itself, and moving one shifts
 * everything after it.
 */
#include "content/SkyWriter.h"

#include "content/ByteWriter.h"

#include <cstring>

namespace content {

namespace {

// Copies the float's bit pattern into an integer, so the value is stored exactly, with no
// rounding.
void putF(std::vector<uint8_t>& out, float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    bytes::put32(out, w);
}
void putF4(std::vector<uint8_t>& out, const float* v) {
    for (int i = 0; i < 4; ++i) putF(out, v[i]);
}
// The closing zero is the text's only end mark, as no length is written; an empty string takes one
// byte.
void putText(std::vector<uint8_t>& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

} // namespace

std::vector<uint8_t> writeSky(const SkyFile& s) {
    std::vector<uint8_t> out;
    bytes::put32(out, 0x20594B53u);
    // The version is only stored; it does not change which fields follow.
    bytes::put32(out, s.version);
    putF4(out, s.sunIntensity);
    putF(out, s.rayleighCoefficient);
    putF4(out, s.wavelength);
    putF4(out, s.twilightColor);
    putF(out, s.axialTilt);
    bytes::put32(out, s.reverseTime);
    bytes::put32(out, s.seasonAngle);
    for (float v : {s.latitude, s.sunDiscScale, s.planetRadius, s.atmosphereHeight, s.rayleighScaleHeight,
                    s.mieLayerHeight, s.mieScaleHeight, s.extinctionScale, s.sunDiscFactor, s.sunDiameter,
                    s.sunDistance})
        putF(out, v);
    putText(out, s.sunTexture);
    for (const auto& c : s.starrySkyColor) putF4(out, c);
    putF(out, s.starrySkyThreshold[0]);
    putF(out, s.starrySkyThreshold[1]);
    putF(out, s.moonAge);
    putF(out, s.moonInclination);
    putF(out, s.moonNodeAngle);
    putF4(out, s.moonColor);
    for (float v : {s.moonDiscScale, s.moonDiscFactor, s.moonRadius, s.moonDistance, s.moonPhaseScale}) putF(out, v);
    putText(out, s.moonTexture);
    return out;
}

std::vector<uint8_t> writeStarCatalog(const std::vector<StarRecord>& stars) {
    std::vector<uint8_t> out;
    bytes::put32(out, 0x52415453u);
    bytes::put32(out, 0);
    bytes::put32(out, uint32_t(stars.size()));
    for (const StarRecord& r : stars)
        for (float v : {r.rightAscension, r.declination, r.temperature, r.luminance}) putF(out, v);
    return out;
}

const std::vector<StarRecord>& sampleStars() {
    static const std::vector<StarRecord> k = [] {
        // Right ascension in hours, declination in degrees, colour temperature, luminance.
        static const float table[][4] = {
#include "content/SampleStars.inc"
        };
        // Converts to radians: an hour is pi/12 and a degree pi/180, so 6 hours and 90 degrees
        // both become about 1.5708.
        std::vector<StarRecord> v;
        for (const auto& t : table)
            v.push_back({t[0] * 0.2617993878f, t[1] * 0.0174532925f, t[2], t[3]});
        return v;
    }();
    return k;
}

} // namespace content
