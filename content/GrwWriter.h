// Writer of the grass-wind animation file ("grw"), byte for byte as the
// resource reads it, and the two sample animations: a gust that loops and
// a mark that fades and ends.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content::grw {

struct Key {
    uint32_t frame = 0;   // 0 .. 32767
    uint32_t value = 0;   // 0 .. 65535, meaning value / 65535
};

struct Track {
    std::string name;
    float max = 1.0f, min = 0.0f;
    std::vector<Key> keys;
};

struct File {
    uint32_t dti = 0;   // the class id of the unit it is meant for
    uint32_t maxFrame = 100;
    uint32_t priority = 0;
    bool loop = false, autoDeath = false;
    std::vector<Track> tracks;
};

uint32_t keyWord(const Key& k);
std::vector<uint8_t> write(const File& file);

// "mAmplification" rising and falling over 90 frames, again and again.
File gust(uint32_t dti);
// "mAmplification" fading from 1 to 0 over 60 frames; the unit then ends.
File fadingMark(uint32_t dti);

} // namespace content::grw
