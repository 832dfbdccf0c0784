/*
 * Writes a counted list of grass settings through the grass file's own putSetting, and builds
 * eight sample settings for it.
 */
#include "content/Gr2sWriter.h"

#include <cstring>

namespace content::gr2s {

std::vector<uint8_t> write(const std::vector<grs::Setting>& settings) {
    std::vector<uint8_t> out(4);
    const uint32_t count = uint32_t(settings.size());
    std::memcpy(out.data(), &count, 4);   // machine order, as the loader reads it
    for (const grs::Setting& s : settings) grs::putSetting(out, s);
    return out;
}

std::vector<grs::Setting> sampleSettings() {
    std::vector<grs::Setting> out;
    for (uint32_t i = 0; i < 8; ++i) {
        // t goes from 0 to 1 over the eight indices, so the first component of one climbs from 50
        // to 150 while the scale goes from 4 to 7.5.
        const float t = float(i) / 7.0f;
        const uint8_t one[4] = {uint8_t(50 + 100 * t), uint8_t(130 + 50 * t), uint8_t(40 + 20 * t), 255};
        const uint8_t two[4] = {uint8_t(110 + 90 * t), uint8_t(190 + 20 * t), uint8_t(70 + 40 * t), 255};
        grs::Setting s = grs::shapedSetting(4.0f + 0.5f * float(i), 3.0f + 0.25f * float(i), one, two);
        s.ratio = 1.0f;
        s.action[0] = 30.0f + 5.0f * float(i);   // sway amplitude
        s.action[1] = 1.0f;
        out.push_back(s);
    }
    return out;
}

} // namespace content::gr2s
