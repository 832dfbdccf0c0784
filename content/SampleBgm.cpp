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

std::string layerSource(uint32_t i) {
    std::string n = std::to_string(kLayers[i].request);
    if (n.size() < 2) n = "0" + n;
    return std::string(kTable) + "_L" + n;
}

std::vector<nSoundWriter::PackFile> sampleBgmFiles() {
    namespace sw = nSoundWriter;
    std::vector<sw::PackFile> files;
    sw::StqTable t;
    for (uint32_t i = 0; i < 12; ++i) {
        const Layer& l = kLayers[i];
        std::vector<double> hz;
        for (int s : l.semitones)
            if (s >= 0) hz.push_back(l.rootHz * std::pow(2.0, s / 12.0));
        sw::OggWave w;
        w.channels = kChannels;
        w.frames = sw::chordFrames(kChannels, kFrames, hz, kLayerPeak, kPeriod);
        // The low-frequency channel: the root an octave down, alone.
        const std::vector<float> low = sw::chordFrames(1, kFrames, {l.rootHz / 2.0}, kLayerPeak / 2.0, kPeriod);
        for (uint32_t f = 0; f < kFrames; ++f) w.frames[size_t(f) * kChannels + 3] = low[f];
        w.comments = sw::loopComments(kLoopStart, kLoopEnd);
        w.serial = int(100 + i);
        const sw::Bytes ogg = sw::writeOgg(w);
        if (ogg.empty()) return {};
        t.streams.push_back(sw::streamOf(layerSource(i), w, ogg, kLoopStart, kLoopEnd));
        files.push_back({layerSource(i) + ".sngw", ogg});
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
    files.insert(files.begin(), {std::string(kTable) + ".stq", sw::writeStq(t)});
    return files;
}

} // namespace nSampleBgm
