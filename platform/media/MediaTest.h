// Test control of the media services: a scripted source that readers play
// in place of a decoder, failures at chosen calls, the compressor choice's
// cancel button, and the trace of calls (one line per call).
#pragma once
#include "platform/media/Media.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat::media {

struct ScriptOutput {
    uint16_t stream = 1;
    std::vector<MediaType> formats;   // what GetOutputFormat enumerates; the first is the output's own
};

struct ScriptSample {
    uint16_t stream = 1;
    uint64_t time = 0;       // 100 ns units
    uint64_t duration = 0;
    uint32_t flags = WM_SF_CLEANPOINT;
    std::vector<uint8_t> data;
    bool unreadable = false;   // GetBuffer and GetBufferAndLength fail
};

struct Script {
    std::vector<ScriptOutput> outputs;
    std::vector<ScriptSample> samples;   // in reading order
    bool hasDuration = true;
    uint64_t duration = 0;               // the "Duration" attribute, 100 ns units
};

// Readers created from now on open with a copy of the script; null brings
// back the reader without a decoder.
void installScript(const Script* script);

// Helpers for scripts: a YV12 video format and a PCM audio format.
MediaType videoFormat(uint32_t width, uint32_t height, int64_t timePerFrame, uint32_t subtype = MEDIASUBTYPE_YV12,
                      bool temporal = false);
MediaType audioFormat(uint16_t channels, uint32_t samplesPerSecond, uint16_t bits, uint32_t subtype = MEDIASUBTYPE_PCM);

// The call of that name fails with code its nth time from now (1: the next
// call). Names are the methods' (reader, writer) and the AVI calls'
// ("AVIFileOpen", "AVIFileCreateStream", "AVIMakeCompressedStream",
// "AVIStreamSetFormat", "AVIStreamWrite"); "SetOutputSetting:<name>" fails
// one setting only.
void failCall(const char* name, uint32_t nth = 1, Result code = E_FAIL);
void cancelCompressorChoice(bool on);
void clearFaults();

void clearTrace();
std::vector<std::string> trace();
// Readers, writers and their objects, and AVI files and streams alive.
uint32_t liveObjects();

} // namespace plat::media
