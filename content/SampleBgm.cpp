/*
 * Synthesizes the music packs: each pack function hands one constant layer table to tableFiles,
 * which renders a chord per layer, encodes it as Ogg and records a stream and a request for it.
 * The files come back with the request table first. Layer i, stream i and request entry i describe
 * the same source. sourceOf names it both for the pack and for the two source path functions, so
 * the names agree.
 */
#include "content/SampleBgm.h"

#include <cmath>
#include <string>

namespace nSampleBgm {

const char* const kTable = "Sound\\BGM\\BGM_MAIN\\BGM_MAIN";

const Layer kLayers[12] = {
    {0, 1, 110.00, {0, 3, 7, -1}},   {1, -1, 164.81, {0, 4, 7, -1}}, {5, 6, 146.83, {0, 3, 7, 10}},
    {6, -1, 174.61, {0, 4, 7, 11}},  {10, 11, 98.00, {0, 4, 7, -1}}, {11, -1, 130.81, {0, 4, 7, 9}},
    {15, -1, 123.47, {0, 3, 6, -1}}, {21, 22, 92.50, {0, 3, 7, -1}}, {22, -1, 138.59, {0, 4, 7, -1}},
    {26, 27, 116.54, {0, 4, 7, -1}}, {27, -1, 155.56, {0, 3, 7, -1}}, {31, -1, 103.83, {0, 5, 7, -1}},
};

const char* const kPartyTable = "Sound\\BGM\\BGM_PARTY\\bgm_party";
const char* const kJpTable = "Sound\\BGM\\BGM_JP\\BGM_JP";
const Layer kJpLayers[1] = {{0, -1, 146.83, {0, 4, 7, 11}}};
const char* const kJpBonusTable = "Sound\\BGM\\BGM_JP_BONUS\\BGM_JP_BONUS";
const Layer kJpBonusLayers[2] = {{0, -1, 164.81, {0, 4, 7, -1}}, {1, -1, 123.47, {0, 3, 7, 10}}};
const char* const kEndingTable = "Sound\\BGM\\BGM_ENDING\\BGM_ENDING";
const Layer kEndingLayers[3] = {
    {0, -1, 130.81, {0, 4, 7, 11}}, {1, -1, 174.61, {0, 4, 7, -1}}, {5, -1, 196.00, {0, 4, 7, 12}}};

// The jump game starts requests 0 and 1, the shooting game 4 and 5.
const Layer kPartyLayers[4] = {
    {0, -1, 130.81, {0, 4, 7, 12}}, {1, -1, 196.00, {0, 4, 7, -1}},
    {4, -1, 116.54, {0, 3, 7, 10}}, {5, -1, 174.61, {0, 3, 7, -1}},
};

namespace {

// Pads the number to two digits: request 5 of the main table ends in _L05, request 26 in _L26.
std::string sourceOf(const char* table, uint16_t request) {
    std::string n = std::to_string(request);
    if (n.size() < 2) n = "0" + n;
    return std::string(table) + "_L" + n;
}

// The table first, then each layer's source.
std::vector<nSoundWriter::PackFile> tableFiles(const char* table, const Layer* layers, uint32_t count, int serial) {
    namespace sw = nSoundWriter;
    std::vector<sw::PackFile> files;
    sw::StqTable t;
    for (uint32_t i = 0; i < count; ++i) {
        const Layer& l = layers[i];
        std::vector<double> hz;
        // A negative entry is skipped, so a triad carries -1 in its last place. Request 0 has the
        // root 110 Hz and the semitone 7, which gives 110 x 2^(7/12), about 164.8 Hz.
        for (int s : l.semitones)
            if (s >= 0) hz.push_back(l.rootHz * std::pow(2.0, s / 12.0));
        sw::OggWave w;
        w.channels = kChannels;
        w.frames = sw::chordFrames(kChannels, kFrames, hz, kLayerPeak, kPeriod);
        // The low-frequency channel: the root an octave down, alone.
        const std::vector<float> low = sw::chordFrames(1, kFrames, {l.rootHz / 2.0}, kLayerPeak / 2.0, kPeriod);
        // Frames are interleaved, so channel 3 of frame f lies at f x 6 + 3. This replaces the
        // chord chordFrames put there and has to come before writeOgg.
        for (uint32_t f = 0; f < kFrames; ++f) w.frames[size_t(f) * kChannels + 3] = low[f];
        w.comments = sw::loopComments(kLoopStart, kLoopEnd);
        w.serial = serial + int(i);
        const sw::Bytes ogg = sw::writeOgg(w);
        // One layer that fails to encode empties the whole pack, so no table goes out with a
        // stream missing.
        if (ogg.empty()) return {};
        const std::string source = sourceOf(table, l.request);
        t.streams.push_back(sw::streamOf(source, w, ogg, kLoopStart, kLoopEnd));
        files.push_back({source + ".sngw", ogg});
        sw::StqRequest q;
        q.requestNo = l.request;
        q.category = 1;
        q.kind = 1;
        q.storageKind = 1;   // read from its file while it plays
        q.nextRequest = l.next;
        q.volumeDb = 0;
        q.lfeDb = 0;
        q.streamIndex = int32_t(i);
        t.requests.push_back(q);
    }
    // Written last, once the streams and requests are complete, yet placed at the front.
    files.insert(files.begin(), {std::string(table) + ".stq", sw::writeStq(t)});
    return files;
}

} // namespace

std::string layerSource(uint32_t i) { return sourceOf(kTable, kLayers[i].request); }
std::string partyLayerSource(uint32_t i) { return sourceOf(kPartyTable, kPartyLayers[i].request); }

// The last argument is the first Ogg serial number; the twelve layers here take 100 to 111, clear
// of the next pack's 200.
std::vector<nSoundWriter::PackFile> sampleBgmFiles() { return tableFiles(kTable, kLayers, 12, 100); }
std::vector<nSoundWriter::PackFile> partyBgmFiles() { return tableFiles(kPartyTable, kPartyLayers, 4, 200); }
std::vector<nSoundWriter::PackFile> jpBgmFiles() { return tableFiles(kJpTable, kJpLayers, 1, 300); }
std::vector<nSoundWriter::PackFile> jpBonusBgmFiles() { return tableFiles(kJpBonusTable, kJpBonusLayers, 2, 400); }
std::vector<nSoundWriter::PackFile> endingBgmFiles() { return tableFiles(kEndingTable, kEndingLayers, 3, 500); }

} // namespace nSampleBgm
