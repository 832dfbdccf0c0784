// The sound system. So far it keeps the "SeVoiceNum" item and the queued
// requests of the game's sound unit: sound-effect and stream commands are
// queued under the system's lock and carried out in its update. Voices
// come with the mixer; until then an update only takes the queues.
#pragma once
#include "engine/app/cResource.h"
#include "engine/app/cSystem.h"
#include "engine/core/KxMath.h"
#include "engine/sound/rSoundRequest.h"
#include "platform/audio/Audio.h"

#include <cstdint>

// A stream request table ("stq").
class rSoundStreamRequest : public cResource {
    KX_DECLARE_CLASS(rSoundStreamRequest, cResource)
public:
    rSoundStreamRequest() = default;
    const char* getExtension() override { return "stq"; }
};

struct SoundCommand {
    enum Kind : uint32_t {
        SE_START,
        SE_STOP,
        SE_VOLUME,
        SE_PAN,
        STREAM_START,
        STREAM_STOP,
        STREAM_LEVEL,
    };
    Kind kind;
    cResource* resource;   // null: any (stops) or no resource (starts on an empty slot)
    int32_t request;       // -1: any
    int32_t owner;         // -1: any
    int32_t arg0;          // start: the two ints; pan: direction; level: channel; stop: flag
    int32_t arg1;
    float value;           // volume or level, linear
    int32_t flag;
};

class sSound : public cSystem {
    KX_DECLARE_CLASS(sSound, cSystem)
public:
    // Voices and effects of the output graph (sSoundVoice.h, sSoundEQ.h).
    class Voice;
    class SeVoice;
    class MultiBandEQ;
    class DownMix;

    static constexpr uint32_t kSeQueueSize = 1024;
    static constexpr uint32_t kStreamQueueSize = 128;
    static constexpr uint32_t kMaxStreamVoices = 8;
    static constexpr float kMaxMasterVolume = 1.9953f;   // +6 dB

    sSound();
    ~sSound() override;
    void update() override;

    // Each answers false when its queue is full and the command is dropped.
    bool requestSe(rSoundRequest* request, int32_t no, int32_t owner, int32_t a, int32_t b);
    bool stopSe(rSoundRequest* request, int32_t no, int32_t owner, int32_t flag);
    bool setSeVolume(rSoundRequest* request, int32_t no, int32_t owner, float volume, int32_t flag);
    bool setSePan(rSoundRequest* request, int32_t no, int32_t owner, int32_t direction, int32_t flag);
    bool requestStream(rSoundStreamRequest* request, int32_t no, int32_t owner, int32_t a, int32_t b);
    bool stopStreams(rSoundStreamRequest* request, int32_t no, int32_t owner, int32_t chain);
    bool setStreamChannelLevel(rSoundStreamRequest* request, int32_t no, int32_t owner, int32_t channel, float level,
                               int32_t a, bool dB);
    void setStreamVoiceCount(uint32_t n);
    void setBgmVolume(float volume, bool dB);
    void setTotalVolume(float volume, bool dB);

    int32_t mSeVoiceNum = 64;
    uint32_t mUpdateCount = 0;
    uint32_t mStreamVoiceCount = 0;
    float mBgmVolume = 1.0f;
    float mTotalVolume = 1.0f;

    // Output graph ------------------------------------------------------
    static constexpr uint32_t kSeVoices = 128;
    static constexpr uint32_t kEqCount = 21;   // 0 main, 1-4 output submixes, 5-20 wet (4 + 4g + r - 4 + 1)
    enum : uint32_t { SLOT_OUTPUT = 0, SLOT_EQ = 4, SLOT_MAIN = 20, SLOT_FINAL = 21, SLOT_REVERB = 22, SLOT_COUNT = 26 };

    // I3DL2 reverb parameters of a group (52 bytes).
    struct I3DL2 {
        float WetDryMix;
        int32_t Room;
        int32_t RoomHF;
        float RoomRolloffFactor;
        float DecayTime;
        float DecayHFRatio;
        int32_t Reflections;
        float ReflectionsDelay;
        int32_t Reverb;
        float ReverbDelay;
        float Diffusion;
        float Density;
        float HFReference;
    };
    struct ReverbGroup {
        int32_t state = -1;   // 0 created, -1 not created
        float matrix[6] = {1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
        I3DL2 params{};
        float sendLevel = 1.0f;
    };
    static const I3DL2 kDefaultI3DL2;
    // Settings records of a reverb group and of an EQ target.
    struct ReverbRecord {
        uint32_t kind = 0;
        uint32_t group = 0;
        float wet = 1.0f;
        I3DL2 params{};
    };
    struct EqRecord {
        uint32_t kind = 1;
        uint32_t target = 0;   // 0-3 dry EQ, 4-7 wet EQs of route target - 4, 8 the master EQ
        uint32_t bands = 0;    // bit 0 Low, 1 MidLow, 2 MidHigh, 3 High
        uint32_t lowType = 0;
        uint32_t highType = 0;
        float freq[4] = {};
        float gain[4] = {};
        float q[4] = {};
    };
    void applySettings(const ReverbRecord& r);
    void applySettings(const EqRecord& r);
    bool getCurrentSettings(uint32_t group, ReverbRecord* out) const;
    bool getCurrentSettings(uint32_t target, EqRecord* out) const;
    static void convertI3DL2(const I3DL2& in, plat::audio::ReverbParameters* out);

    // Construction and teardown of the voices, effects and graph.
    void constructOutput();
    void destroyOutput();
    bool createReverbGroup(uint32_t group);
    void applyReverbParameters(uint32_t group);
    void reapplyGroupMatrix(uint32_t group);
    plat::audio::Voice* outputVoice(int32_t output) const;
    plat::audio::Voice* sendVoice(int32_t group, int32_t route) const;
    // Destroys and re-creates an SE voice's source voice in the fixed format.
    plat::audio::SourceVoice* createSeSource();
    MultiBandEQ* getEq(uint32_t index) const { return index < kEqCount ? mpEq[index] : nullptr; }
    SeVoice* getSeVoice(uint32_t index) const;
    bool isRunning() const { return mRunning; }

    plat::audio::Engine* mpEngine = nullptr;
    plat::audio::MasteringVoice* mpMastering = nullptr;
    uint32_t mOutputChannels = 0;
    bool mRunning = false;
    plat::audio::SubmixVoice* mpSubmix[SLOT_COUNT] = {};
    plat::audio::Effect* mpReverbFx[4] = {};
    ReverbGroup mReverb[4];
    MultiBandEQ* mpEq[kEqCount] = {};
    DownMix* mpDownMix = nullptr;
    SeVoice* mpSeVoices = nullptr;   // kSeVoices of them

    // Listeners, master volumes and doppler (read by the level computation).
    enum Master : uint32_t { MV_TOTAL, MV_SE, MV_BGM, MV_ENV, MV_VOICE, MV_SYSTEM, MV_EVENT, MV_COUNT };
    float mMasterVolume[MV_COUNT] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    matrix44 mListener[4];
    matrix44 mListenerInverse[4];
    uint32_t mDefaultListenerMask = 1;
    float mSonicSpeed = 340029.0f;
    float mDopplerScale = 1.0f;
    float mFrameTime = 1.0f;   // ms per frame
    // Total x the category's master volume; other categories are silent.
    float categoryGain(uint32_t category) const {
        return category < 6 ? mMasterVolume[MV_TOTAL] * mMasterVolume[MV_SE + category] : 0.0f;
    }

    // Speaker panning and the down-mix (sSoundPan.cpp) -------------------
    void setSpeakerAngles(float lf, float rf, float lr, float rr);
    int32_t sourceAngle(uint32_t listener, const vector3& p) const;
    void panGains(int32_t a, float* g) const;
    void spreadGains(float* g, float x, int32_t a) const;
    static void centreShare(float* g, uint32_t percent);
    void correctGains(float* g, uint32_t percent, float x) const;
    static void sanitiseGains(float* g, float* send);
    // The voice's six gains and send for this frame; extra is the envelope.
    void computeLevels(Voice& v, float extra);
    // Listener distances and doppler pitch; drops a unit no longer alive.
    void update3D(Voice& v);
    // The per-frame level job of SE voice i (envelope, 3D, levels).
    void seLevelJob(uint32_t index);
    // Four down-mix gains, each handed over whole to the mixer thread.
    void setDownMixGain(uint32_t which, float gain);
    float getDownMixGain(uint32_t which) const;
    void downMix(float* frames, uint32_t count) const;

    float mSpeakerAngle[4] = {0.25f, 0.25f, 0.75f, 0.75f};   // LeftFront, RightFront, LeftRear, RightRear
    int32_t mAngleLF = 512, mAngleRF = 1536, mAngleLR = 3584, mAngleRR = 2560;
    float mSpeakerVec[5][3] = {};   // FL, FR, C, LS, RS
    bool mCorrectVolume = true;
    bool mDownMixEdit = true;
    uint32_t mDownMixBits[4] = {};   // CenterGain, LFEGain, LsGain, RsGain as float bits
    static const float kCorrection[128];

private:
    friend struct SoundQueueAccess;
    bool push(SoundCommand* queue, uint32_t capacity, uint32_t* count, const SoundCommand& c);

    SoundCommand mSeQueue[kSeQueueSize];
    uint32_t mSeCount = 0;
    SoundCommand mStreamQueue[kStreamQueueSize];
    uint32_t mStreamCount = 0;
};

sSound* ISound();
