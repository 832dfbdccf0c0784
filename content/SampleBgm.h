// The sample pack's music. The main area's, "Sound\BGM\BGM_MAIN\BGM_MAIN": a stream
// request table of twelve layers, each a six-channel chord of its own that
// loops seamlessly after a short lead-in. Requests 0, 26 and 21 start their
// pairs 1, 27 and 22 through the chain, as 5 and 10 start 6 and 11.
// Six channels in the system's order (writeOgg); the LFE channel holds
// only the chord's root an octave down, at half the layer's peak.
#pragma once
#include "content/SoundWriter.h"

#include <cstdint>
#include <vector>

namespace nSampleBgm {

extern const char* const kTable;   // resource path of the table

struct Layer {
    uint16_t request;
    int16_t next;        // the chained request, or -1
    double rootHz;
    int semitones[4];    // the chord above the root; -1 ends it
};
extern const Layer kLayers[12];

constexpr uint32_t kChannels = 6;
constexpr uint32_t kPeriod = 24000;            // the chord repeats every half second
// A lead-in period, seven looped periods, and one more after the loop end
// that is never heard: the coding is least faithful at a file's very end.
constexpr uint32_t kFrames = 9 * kPeriod;
constexpr int32_t kLoopStart = int32_t(kPeriod);
constexpr int32_t kLoopEnd = int32_t(8 * kPeriod);
// The main area plays eight layers at once, each channel of each at most at
// level 1 and under a music master of at most +6 dB; beside them a station's
// speaker carries the one effect tone the banks' limit lets sound there.
// Every channel of a layer peaks at an eighth of what the tone leaves below
// full scale, less the coder's overshoot: a Vorbis encoder codes the last
// of six channels (here the right rear) as an LFE, up to 3 dB louder.
constexpr uint32_t kLayersAtOnce = 8;
constexpr double kMusicMaster = 1.9953;
constexpr double kCodingSpare = 0.65;
constexpr double kLayerPeak = kCodingSpare * (1.0 - nSoundWriter::kSampleTonePeak * nSoundWriter::kSampleInstanceLimit) /
                              (kLayersAtOnce * kMusicMaster);

// The source path of layer i (without its extension).
std::string layerSource(uint32_t i);
// The table and the twelve sources, paths with their extensions, relative
// to the native folder.
std::vector<nSoundWriter::PackFile> sampleBgmFiles();

// The party games' music, "Sound\BGM\BGM_PARTY\bgm_party": four layers of
// the same make, requests 0, 1, 4 and 5, none chained; each game plays two.
extern const char* const kPartyTable;
extern const Layer kPartyLayers[4];
std::string partyLayerSource(uint32_t i);
std::vector<nSoundWriter::PackFile> partyBgmFiles();

// The jackpot lottery's music, "Sound\BGM\BGM_JP\BGM_JP": one layer of
// the same make, request 0, which the lottery starts on its first frame.
extern const char* const kJpTable;
extern const Layer kJpLayers[1];
std::vector<nSoundWriter::PackFile> jpBgmFiles();

// The jackpot bonus area's music, "Sound\BGM\BGM_JP_BONUS\BGM_JP_BONUS"
// (requests 0 and 1), and the happy show's, "Sound\BGM\BGM_ENDING\BGM_ENDING"
// (requests 0, 1 and 5), of the same make.
extern const char* const kJpBonusTable;
extern const Layer kJpBonusLayers[2];
extern const char* const kEndingTable;
extern const Layer kEndingLayers[3];
std::vector<nSoundWriter::PackFile> jpBonusBgmFiles();
std::vector<nSoundWriter::PackFile> endingBgmFiles();

} // namespace nSampleBgm
