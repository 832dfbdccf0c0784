// Inside the software mixer: the sinks and the ADPCM block decoder.
#pragma once
#include "platform/audio/Audio.h"

#include <cstdint>
#include <memory>
#include <string>

namespace plat::audio {

class Sink {
public:
    virtual ~Sink() = default;
    // Frames of `channels` floats, interleaved.
    virtual void write(const float* frames, uint32_t count) = 0;
    virtual void close() {}
    // True when write blocks at the device's pace (otherwise the mixer
    // keeps real time itself).
    virtual bool paces() const { return false; }
};

// From QD7_AUDIO_OUT; null (and a fault line) when it cannot be opened.
std::unique_ptr<Sink> openSink(const char* target, uint32_t channels, std::string* error);
// QD7_AUDIO_CHANNELS: 6 or 2 (anything else gives 6).
uint32_t configuredChannels();

constexpr uint32_t kAdpcmBlockBytes = 70;
constexpr uint32_t kAdpcmBlockSamples = 128;
extern const AdpcmCoefficient kAdpcmCoefficients[7];
// One mono block into 128 samples; a bad predictor index gives silence.
void decodeAdpcmBlock(const uint8_t* block, int16_t* out);

void recordFault(const char* line);

} // namespace plat::audio
