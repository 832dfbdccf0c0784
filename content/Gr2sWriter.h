// Writer of the painted grass's setting file ("gr2s"), byte for byte as the
// resource reads it: the count in machine order, then each setting in the
// grass file's setting form.
#pragma once
#include "content/GrsWriter.h"

#include <cstdint>
#include <vector>

namespace content::gr2s {

// Writes the settings' count and the settings (the loader takes eight).
std::vector<uint8_t> write(const std::vector<grs::Setting>& settings);

// Eight settings: tall and short blades in green to straw tones, the blade
// length growing with the index (a setting's index is a painted channel's).
std::vector<grs::Setting> sampleSettings();

} // namespace content::gr2s
