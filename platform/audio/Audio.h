// The audio engine the sound system plays through: an engine object with a
// mastering voice, submix voices in processing stages and source voices fed
// with buffers, each voice sending to others through output matrices and
// running an effect chain. There is no sound card behind it: it is a
// software mixer in virtual time (48000 Hz float, quanta of 480 frames),
// run by its own thread paced by the sink, or stepped by tests (Trace.h).
// The sink is chosen by QD7_AUDIO_OUT: unset or "null", "wav:PATH" or
// "alsa[:DEVICE]"; QD7_AUDIO_CHANNELS (6 or 2) sets the device's channels.
//
// Codes and numbers are the values the platform documents. Every call is
// serialised against the mix; voice callbacks run on the mixing thread,
// outside the engine's lock.
#pragma once
#include <cstdint>

namespace plat::audio {

using Result = int32_t;

constexpr Result S_OK = 0;
constexpr Result E_FAIL = static_cast<Result>(0x80004005u);
constexpr Result E_INVALIDARG = static_cast<Result>(0x80070057u);
constexpr Result E_OUTOFMEMORY = static_cast<Result>(0x8007000Eu);
constexpr Result E_NOTIMPL = static_cast<Result>(0x80004001u);
constexpr Result XAUDIO2_E_INVALID_CALL = static_cast<Result>(0x88960001u);
constexpr Result XAUDIO2_E_XAPO_CREATION_FAILED = static_cast<Result>(0x88960003u);
constexpr Result XAUDIO2_E_DEVICE_INVALIDATED = static_cast<Result>(0x88960004u);

constexpr bool succeeded(Result r) { return r >= 0; }
constexpr bool failed(Result r) { return r < 0; }

constexpr uint32_t kMixRate = 48000;
constexpr uint32_t kQuantumFrames = 480;
constexpr uint32_t kMaxChannels = 6;

constexpr uint32_t XAUDIO2_COMMIT_NOW = 0;
constexpr uint32_t XAUDIO2_DEFAULT_CHANNELS = 0;
constexpr uint32_t XAUDIO2_DEFAULT_SAMPLERATE = 0;
constexpr uint32_t XAUDIO2_DEFAULT_PROCESSOR = 1;
constexpr uint32_t XAUDIO2_END_OF_STREAM = 0x40;
constexpr uint32_t XAUDIO2_LOOP_INFINITE = 255;
constexpr uint32_t XAUDIO2_MAX_LOOP_COUNT = 254;
constexpr uint32_t XAUDIO2_VOICE_MUSIC = 0x10;
constexpr uint32_t XAUDIO2_VOICE_NOPITCH = 0x2;
constexpr float XAUDIO2_DEFAULT_FREQ_RATIO = 2.0f;
constexpr float XAUDIO2_MAX_FREQ_RATIO = 1024.0f;
constexpr float XAUDIO2_MIN_FREQ_RATIO = 1.0f / 1024.0f;

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_ADPCM = 2;

struct WaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t cbSize;   // bytes of format data after this part
};

struct AdpcmCoefficient {
    int16_t coef1;
    int16_t coef2;
};

// Mono 4-bit ADPCM: 70-byte blocks of 128 samples with the 7 standard pairs.
struct AdpcmWaveFormat {
    WaveFormat wfx;   // cbSize 32
    uint16_t samplesPerBlock;
    uint16_t numCoef;
    AdpcmCoefficient coef[7];
};

struct DeviceDetails {
    char deviceId[64];
    char displayName[64];
    uint32_t role;
    WaveFormat outputFormat;   // float, 48000 Hz, 6 or 2 channels
    uint32_t channelMask;
};

struct DebugConfiguration {
    uint32_t traceMask;
    uint32_t breakMask;
    bool logThreadId;
    bool logFileline;
    bool logFunctionName;
    bool logTiming;
};

struct Buffer {
    uint32_t flags;          // XAUDIO2_END_OF_STREAM
    uint32_t audioBytes;
    const uint8_t* audioData;
    uint32_t playBegin;      // samples
    uint32_t playLength;     // 0: to the end
    uint32_t loopBegin;
    uint32_t loopLength;     // 0: to the end of the play region
    uint32_t loopCount;      // 0 none, XAUDIO2_LOOP_INFINITE endless
    void* context;
};

struct VoiceState {
    void* currentBufferContext;
    uint32_t buffersQueued;
    uint64_t samplesPlayed;
};

struct VoiceDetails {
    uint32_t creationFlags;
    uint32_t inputChannels;
    uint32_t inputSampleRate;
};

class Voice;
class Effect;

struct SendDescriptor {
    uint32_t flags;
    Voice* outputVoice;
};

struct VoiceSends {
    uint32_t sendCount;
    const SendDescriptor* sends;
};

struct EffectDescriptor {
    Effect* effect;
    bool initialState;
    uint32_t outputChannels;
};

struct EffectChain {
    uint32_t effectCount;
    const EffectDescriptor* descriptors;
};

// Called on the mixing thread, never under the engine's lock.
class VoiceCallback {
public:
    virtual void OnVoiceProcessingPassStart(uint32_t bytesRequired) { (void)bytesRequired; }
    virtual void OnVoiceProcessingPassEnd() {}
    virtual void OnStreamEnd() {}
    virtual void OnBufferStart(void* context) { (void)context; }
    virtual void OnBufferEnd(void* context) { (void)context; }
    virtual void OnLoopEnd(void* context) { (void)context; }
    virtual void OnVoiceError(void* context, Result error) { (void)context, (void)error; }

protected:
    ~VoiceCallback() = default;
};

class Voice {
public:
    virtual void GetVoiceDetails(VoiceDetails* details) = 0;
    // Null sends: the voice feeds the mastering voice (or nothing, for the
    // mastering voice itself). Submixes may only send to later stages.
    virtual Result SetOutputVoices(const VoiceSends* sends) = 0;
    virtual Result SetEffectChain(const EffectChain* chain) = 0;
    virtual Result EnableEffect(uint32_t index, uint32_t operationSet = XAUDIO2_COMMIT_NOW) = 0;
    virtual Result DisableEffect(uint32_t index, uint32_t operationSet = XAUDIO2_COMMIT_NOW) = 0;
    virtual void GetEffectState(uint32_t index, bool* enabled) = 0;
    // Handed to the effect between two buffers.
    virtual Result SetEffectParameters(uint32_t index, const void* params, uint32_t bytes,
                                       uint32_t operationSet = XAUDIO2_COMMIT_NOW) = 0;
    virtual Result GetEffectParameters(uint32_t index, void* params, uint32_t bytes) = 0;
    virtual Result SetVolume(float volume, uint32_t operationSet = XAUDIO2_COMMIT_NOW) = 0;
    virtual void GetVolume(float* volume) = 0;
    // levels[dst * sourceChannels + src]; a destination of null names the
    // only one. Without a matrix, channel i feeds channel i.
    virtual Result SetOutputMatrix(Voice* destination, uint32_t sourceChannels, uint32_t destinationChannels,
                                   const float* levels, uint32_t operationSet = XAUDIO2_COMMIT_NOW) = 0;
    virtual void GetOutputMatrix(Voice* destination, uint32_t sourceChannels, uint32_t destinationChannels,
                                 float* levels) = 0;
    // Refused (and logged as a fault) while another voice still sends here.
    virtual void DestroyVoice() = 0;

protected:
    ~Voice() = default;
};

class SourceVoice : public Voice {
public:
    virtual Result Start(uint32_t flags = 0, uint32_t operationSet = XAUDIO2_COMMIT_NOW) = 0;
    virtual Result Stop(uint32_t flags = 0, uint32_t operationSet = XAUDIO2_COMMIT_NOW) = 0;
    // The buffer's bytes stay the caller's until OnBufferEnd. A loop outside
    // the play region is refused.
    virtual Result SubmitSourceBuffer(const Buffer* buffer) = 0;
    virtual Result FlushSourceBuffers() = 0;
    virtual Result Discontinuity() = 0;
    virtual Result ExitLoop(uint32_t operationSet = XAUDIO2_COMMIT_NOW) = 0;
    virtual void GetState(VoiceState* state) = 0;
    // Clamped to 1/1024 .. the voice's maximum ratio.
    virtual Result SetFrequencyRatio(float ratio, uint32_t operationSet = XAUDIO2_COMMIT_NOW) = 0;
    virtual void GetFrequencyRatio(float* ratio) = 0;

protected:
    ~SourceVoice() = default;
};

class SubmixVoice : public Voice {
protected:
    ~SubmixVoice() = default;
};

class MasteringVoice : public Voice {
protected:
    ~MasteringVoice() = default;
};

class Engine {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual Result GetDeviceCount(uint32_t* count) = 0;
    virtual Result GetDeviceDetails(uint32_t index, DeviceDetails* details) = 0;
    // Opens the sink; fails when it cannot be opened.
    virtual Result Initialize(uint32_t flags = 0, uint32_t processor = XAUDIO2_DEFAULT_PROCESSOR) = 0;
    virtual Result CreateSourceVoice(SourceVoice** voice, const WaveFormat* format, uint32_t flags = 0,
                                     float maxFrequencyRatio = XAUDIO2_DEFAULT_FREQ_RATIO,
                                     VoiceCallback* callback = nullptr, const VoiceSends* sends = nullptr,
                                     const EffectChain* chain = nullptr) = 0;
    virtual Result CreateSubmixVoice(SubmixVoice** voice, uint32_t inputChannels, uint32_t inputSampleRate,
                                     uint32_t flags = 0, uint32_t processingStage = 0,
                                     const VoiceSends* sends = nullptr, const EffectChain* chain = nullptr) = 0;
    virtual Result CreateMasteringVoice(MasteringVoice** voice, uint32_t inputChannels = XAUDIO2_DEFAULT_CHANNELS,
                                        uint32_t inputSampleRate = XAUDIO2_DEFAULT_SAMPLERATE, uint32_t flags = 0,
                                        uint32_t deviceIndex = 0, const EffectChain* chain = nullptr) = 0;
    virtual Result StartEngine() = 0;
    virtual void StopEngine() = 0;
    virtual Result CommitChanges(uint32_t operationSet) = 0;
    virtual void SetDebugConfiguration(const DebugConfiguration* config) = 0;

protected:
    ~Engine() = default;
};

// A new engine object (one reference), not yet initialised.
Result createEngine(Engine** engine);

// Effects ------------------------------------------------------------------

constexpr uint32_t XAPO_FLAG_CHANNELS_MUST_MATCH = 0x1;
constexpr uint32_t XAPO_FLAG_FRAMERATE_MUST_MATCH = 0x2;
constexpr uint32_t XAPO_FLAG_BITSPERSAMPLE_MUST_MATCH = 0x4;
constexpr uint32_t XAPO_FLAG_BUFFERCOUNT_MUST_MATCH = 0x8;
constexpr uint32_t XAPO_FLAG_INPLACE_SUPPORTED = 0x10;
constexpr uint32_t XAPO_FLAG_INPLACE_REQUIRED = 0x20;

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

struct EffectRegistration {
    Guid clsid;
    char friendlyName[256];
    char copyrightInfo[256];
    uint32_t majorVersion;
    uint32_t minorVersion;
    uint32_t flags;
    uint32_t minInputBufferCount;
    uint32_t maxInputBufferCount;
    uint32_t minOutputBufferCount;
    uint32_t maxOutputBufferCount;
};

struct LockParameters {
    const WaveFormat* format;   // float, 32 bits
    uint32_t maxFrameCount;
};

enum BufferFlags : uint32_t { XAPO_BUFFER_SILENT = 0, XAPO_BUFFER_VALID = 1 };

struct ProcessBuffer {
    void* buffer;   // float frames, interleaved
    BufferFlags flags;
    uint32_t validFrameCount;
};

// Base of every effect: registration properties, locking for a format, and
// parameter blocks handed from any thread to the processing pass between
// two buffers (the newest block set before a buffer is the one it sees).
class Effect {
public:
    static constexpr uint32_t kMaxParameterBytes = 128;

    // registration is kept by pointer; parameterBytes 0 for none.
    Effect(const EffectRegistration* registration, uint32_t parameterBytes);
    virtual ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    uint32_t AddRef();
    uint32_t Release();   // deletes at 0

    Result GetRegistrationProperties(EffectRegistration* out) const;
    virtual Result IsInputFormatSupported(const WaveFormat* output, const WaveFormat* requested) const;
    // Refused when the counts or formats break the registration's flags.
    virtual Result LockForProcess(uint32_t inputCount, const LockParameters* input, uint32_t outputCount,
                                  const LockParameters* output);
    virtual void UnlockForProcess();
    bool IsLocked() const { return mLocked; }
    uint32_t channels() const { return mChannels; }

    // In place: buffers[0] of input and output are the same memory.
    virtual void Process(uint32_t inputCount, const ProcessBuffer* input, uint32_t outputCount,
                         ProcessBuffer* output, bool enabled) = 0;

    // Any thread. bytes must be the effect's parameter size.
    Result SetParameters(const void* params, uint32_t bytes);
    Result GetParameters(void* params, uint32_t bytes) const;

protected:
    // On the mixing thread before a buffer: the newest parameters, and
    // whether they changed since the previous buffer.
    const void* beginProcess(bool* changed);
    // Checks a parameter block before it is stored (false refuses it).
    virtual bool validateParameters(const void* params, uint32_t bytes) const;

    const EffectRegistration* mRegistration;
    uint32_t mChannels = 0;

private:
    uint32_t mRefs = 1;
    bool mLocked = false;
    uint32_t mParameterBytes;
    void* mParamLock;   // a platform lock, kept opaque here
    uint8_t mPending[kMaxParameterBytes] = {};
    uint8_t mCurrent[kMaxParameterBytes] = {};
    bool mDirty = false;
};

// The reverb, as its native parameters (52 bytes).
struct ReverbParameters {
    float WetDryMix;            // percent wet
    uint32_t ReflectionsDelay;  // ms
    uint8_t ReverbDelay;        // ms after the reflections
    uint8_t RearDelay;
    uint8_t PositionLeft;
    uint8_t PositionRight;
    uint8_t PositionMatrixLeft;
    uint8_t PositionMatrixRight;
    uint8_t EarlyDiffusion;
    uint8_t LateDiffusion;
    uint8_t LowEQGain;
    uint8_t LowEQCutoff;
    uint8_t HighEQGain;
    uint8_t HighEQCutoff;
    float RoomFilterFreq;
    float RoomFilterMain;       // dB
    float RoomFilterHF;         // dB
    float ReflectionsGain;      // dB
    float ReverbGain;           // dB
    float DecayTime;            // s
    float Density;
    float RoomSize;
};
static_assert(sizeof(ReverbParameters) == 52);

// A new reverb effect (one reference); gains of -100 dB or less are silence.
Result createReverb(Effect** effect);

} // namespace plat::audio
