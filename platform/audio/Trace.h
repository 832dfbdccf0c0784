// Test control of the software mixer: stepped mode, what each voice holds
// and what the submixes and the mastering voice put out, and the faults
// the engine refused. The calls act on the newest initialised engine.
#pragma once
#include "platform/audio/Audio.h"

#include <cstdint>

namespace plat::audio {

// Stepped: engines initialised afterwards run no mixing thread; step()
// mixes quanta on the caller's thread (callbacks run there, after the lock).
void setStepped(bool on);
bool isStepped();
// Mixes n quanta of 480 frames; the number mixed (0 without an engine).
uint32_t step(uint32_t quanta);
uint64_t framesMixed();
// Stepped: while held, step() mixes but keeps the voices' callbacks, as a
// busy mixer thread may run them late; releasing runs every kept one.
void holdCallbacks(bool on);

// The newest initialised engine, and its mastering voice.
Engine* currentEngine();
MasteringVoice* currentMasteringVoice();

enum class VoiceKind : uint32_t { SOURCE, SUBMIX, MASTERING };

struct VoiceTrace {
    VoiceKind kind;
    uint32_t channels;            // input channels
    uint32_t stage;               // submixes
    uint32_t sendCount;
    uint32_t effectCount;
    bool started;                 // source voices
    uint32_t buffersQueued;
    uint64_t samplesPlayed;
    float frequencyRatio;
    float maxFrequencyRatio;
    float volume;
    uint16_t formatTag;
};
// False for a voice the engine does not hold.
bool traceVoice(Voice* voice, VoiceTrace* out);
Voice* traceSend(Voice* voice, uint32_t index);   // null outside
uint32_t liveVoiceCount();

// Output capture: the frames a submix or the mastering voice (null) put out
// after its effects, kept from the start of the capture up to maxFrames.
void startCapture(Voice* voice, uint32_t maxFrames);
// Copies up to maxFrames frames (interleaved); frames copied. channels gets
// the voice's count.
uint32_t readCapture(Voice* voice, float* out, uint32_t maxFrames, uint32_t* channels);
void stopCapture(Voice* voice);
// Whether the voice's last buffer was flagged silent (no voice fed it).
bool lastBufferSilent(Voice* voice);

// The WAV sink's length limit in frames for sinks opened afterwards (0: the
// ten minutes).
void setWavLimitFrames(uint64_t frames);

// Refusals and failures, one line each ("SubmitSourceBuffer: loop outside
// the buffer"), newest last; cleared by clearFaults.
uint32_t faultCount();
const char* faultLine(uint32_t index);
void clearFaults();

} // namespace plat::audio
