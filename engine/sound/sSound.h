// The sound system. Callers only queue commands (start request n of a
// table, stop, pause, resume, set a parameter, fade) naming a table, a
// request number and an owner key; the frame update carries them out on
// the voices it owns, then updates every voice. The voices, the output
// graph and the level computation live in their own files.
#pragma once
#include "engine/app/cResource.h"
#include "engine/app/cSystem.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class cUnit;
class rSoundCurveSet;
class rSoundDirectionalSet;
class rSoundReverb;
class rSoundEQ;

// A sound-effect request table ("srq") and a stream request table ("stq").
class rSoundRequest : public cResource {
    KX_DECLARE_CLASS(rSoundRequest, cResource)
public:
    rSoundRequest() = default;
    const char* getExtension() override { return "srq"; }
};

class rSoundStreamRequest : public cResource {
    KX_DECLARE_CLASS(rSoundStreamRequest, cResource)
public:
    rSoundStreamRequest() = default;
    const char* getExtension() override { return "stq"; }
};

class sSound : public cSystem {
    KX_DECLARE_CLASS(sSound, cSystem)
public:
    class Voice;
    class SeVoice;

    static constexpr uint32_t kSeVoiceMax = 128;
    static constexpr uint32_t kStreamVoiceMax = 8;
    static constexpr uint32_t kSeQueueSize = 1024;
    static constexpr uint32_t kStreamQueueSize = 128;
    static constexpr uint32_t kListenerNum = 4;
    static constexpr float kMaxVolume = 1.9953f;   // +6 dB
    static constexpr float kDefaultSonicSpeed = 340029.0f;
    static constexpr float kDownMixDefaultGain = 0.70794576f;   // -3 dB

    enum Mode : int32_t { MODE_START = 1, MODE_STOP = 2, MODE_PAUSE = 3, MODE_RESUME = 4, MODE_PARAM = 5, MODE_FADE = 6 };
    enum MasterVolume : uint32_t {
        MV_TOTAL,
        MV_SE,
        MV_BGM,
        MV_ENV,
        MV_VOICE,
        MV_SYSTEM,
        MV_EVENT,
        MV_NUM,
    };

    // Called with a variable holding the voice and the caller's word.
    using Callback = void (*)(Voice** voice, uintptr_t user);

    // The 16-byte value of a command; a pointer takes words 0-1 here.
    union CommandValue {
        float f[4];
        int32_t i[4];
        uint32_t u[4];
        struct {
            void* p;
            int32_t i2, i3;
        } ptr;
    };

    struct RequestCommand {
        cResource* mpResource;
        int32_t mRequestNo;
        int32_t mOwner;
        int32_t mMode;
        int32_t mKind;
        CommandValue mValue;
        Callback mCallback;
        uintptr_t mUser;
        uint8_t mFollowChain;
        cResource* mpHeld;   // keeps the table alive while the command waits
    };

    sSound();
    ~sSound() override;
    void createPropertyList(KxPropertyList* list) override;
    void reset() override;
    void update() override;

    // Queueing calls: any thread; nothing is heard before the next update.
    // A full queue drops the command silently.
    void requestSe(rSoundRequest* table, int32_t no, int32_t owner, Callback cb = nullptr, uintptr_t user = 0);
    void requestSeAtPosition(rSoundRequest* table, int32_t no, int32_t owner, const vector4* position,
                             Callback cb = nullptr, uintptr_t user = 0);
    void requestSeOnJoint(rSoundRequest* table, int32_t no, int32_t owner, cUnit* unit, int32_t joint,
                          Callback cb = nullptr, uintptr_t user = 0);
    void stopSe(rSoundRequest* table, int32_t no, int32_t owner, uint8_t followChain = 0);
    void releaseSe(rSoundRequest* table, int32_t no, int32_t owner, uint8_t followChain = 0);
    void setSeVolume(rSoundRequest* table, int32_t no, int32_t owner, float volume, uint8_t followChain = 0);
    void setSePan(rSoundRequest* table, int32_t no, int32_t owner, int32_t angle, uint8_t followChain = 0);
    void requestStream(rSoundStreamRequest* table, int32_t no, int32_t owner, Callback cb = nullptr,
                       uintptr_t user = 0);
    void stopStream(rSoundStreamRequest* table, int32_t no, int32_t owner, uint8_t followChain = 0);
    void setStreamChannelLevel(rSoundStreamRequest* table, int32_t no, int32_t owner, int32_t channel, float level,
                               uint8_t followChain = 0, bool dB = false);
    int32_t pushSeCommand(cResource* table, int32_t no, int32_t owner, const CommandValue* value, uint8_t followChain,
                          int32_t mode, int32_t kind, Callback cb = nullptr, uintptr_t user = 0);
    int32_t pushStreamCommand(cResource* table, int32_t no, int32_t owner, const CommandValue* value,
                              uint8_t followChain, int32_t mode, int32_t kind, Callback cb = nullptr,
                              uintptr_t user = 0);

    // Immediate calls, under the system lock.
    void stopSeImmediately(rSoundRequest* table, int32_t no, int32_t owner, uint8_t followChain = 0);
    void stopStreamImmediately(rSoundStreamRequest* table, int32_t no, int32_t owner, uint8_t followChain = 0);
    bool isSeRequestLooped(rSoundRequest* table, int32_t no);
    void setSeVoiceNum(uint32_t n);
    void setStreamVoiceNum(uint32_t n);
    uint32_t getSeVoiceNum() const { return mSeVoiceNum; }
    uint32_t getStreamVoiceNum() const { return mStreamVoiceNum; }

    // Master volumes and listeners, written on the update thread.
    void setTotalVolume(float value, bool dB);
    void setBgmVolume(float value, bool dB);
    float getMasterVolume(uint32_t which) const { return which < MV_NUM ? mMasterVolume[which] : 0.0f; }
    void setMasterVolumeDb(uint32_t which, float dB);
    float getMasterVolumeDb(uint32_t which) const;
    // Total x the category's master: 0 Se, 1 Bgm, 2 Env, 3 Voice, 4 System, 5 Event; others silent.
    float getCategoryVolume(uint32_t category) const {
        return category < MV_NUM - 1 ? mMasterVolume[MV_TOTAL] * mMasterVolume[MV_SE + category] : 0.0f;
    }
    bool setListenerMatrix(const matrix44& m, uint32_t listener);
    const matrix44& getListenerMatrix(uint32_t listener) const { return mListener[listener & 3]; }
    const matrix44& getListenerInverse(uint32_t listener) const { return mListenerInverse[listener & 3]; }
    uint32_t getDefaultListenerMask() const { return mDefaultListenerMask; }
    void setListenerActive(uint32_t listener, bool on);

    void setSoundCurveSet(rSoundCurveSet* r);
    void setSoundDirectionalSet(rSoundDirectionalSet* r);
    void setSoundReverb(rSoundReverb* r);
    void setSoundEQ(rSoundEQ* r);
    void setSpeakerAngle(uint32_t which, float fraction);
    void setSpeakerAngles(float lf, float rf, float lr, float rr);
    void setDownMixGainDb(uint32_t which, float dB);
    float getDownMixGainDb(uint32_t which) const;

    // Internal operations of the update and the start.
    void clearSeQueue();
    void clearStreamQueue();
    void applyParameter(SeVoice* voice, const RequestCommand& c);
    void releaseAll();
    void setDefaults();
    void suspendAll();
    void resumeAll();
    SeVoice* getSeVoice(uint32_t i) { return i < kSeVoiceMax && mpSeVoice ? seVoiceAt(i) : nullptr; }
    bool isEngineReady() const { return mEngineReady; }
    bool isSuspended() const { return mSuspended; }
    float getFrameTime() const { return mFrameTime; }
    uint32_t getFrameCount() const { return mFrameCount; }
    uint32_t getSeQueueLength() const { return mSeQueueLength; }
    uint32_t getStreamQueueLength() const { return mStreamQueueLength; }
    const RequestCommand* getSeQueue() const { return mSeQueue; }
    const RequestCommand* getStreamQueue() const { return mStreamQueue; }

    // SE start (the request walk); the result of the last play, for tests and the debug view.
    int32_t startSe(const RequestCommand& c, uint32_t index);
    int32_t mLastStartResult = 0;

    // Fields read by the level computation and the output graph.
    float mMasterVolume[MV_NUM];
    uint32_t mDefaultListenerMask = 1;
    matrix44 mListener[kListenerNum];
    matrix44 mListenerInverse[kListenerNum];
    float mSonicSpeed = kDefaultSonicSpeed;
    float mDopplerScale = 1.0f;
    bool mCorrectVolume = true;
    float mSpeakerAngle[4] = {0.25f, 0.25f, 0.75f, 0.75f};   // LF, RF, LR, RR in half turns
    bool mDownMixEdit = true;
    float mDownMixGain[4] = {kDownMixDefaultGain, kDownMixDefaultGain, kDownMixDefaultGain,
                             kDownMixDefaultGain};   // C, LFE, Ls, Rs
    rSoundCurveSet* mpSoundCurveSet = nullptr;
    rSoundDirectionalSet* mpSoundDirectionalSet = nullptr;
    rSoundReverb* mpSoundReverb = nullptr;
    rSoundEQ* mpSoundEQ = nullptr;
    float mFrameTime = 1.0f;
    uint32_t mFrameCount = 0;
    uint32_t mStartSerial = 0;
    uint32_t mOutputChannels = 0;
    bool mEngineReady = false;
    bool mSuspended = false;

private:
    friend struct SoundQueueAccess;
    int32_t push(RequestCommand* queue, uint32_t capacity, uint32_t* length, cResource* table, int32_t no,
                 int32_t owner, const CommandValue* value, uint8_t followChain, int32_t mode, int32_t kind, Callback cb,
                 uintptr_t user);
    void clearQueue(RequestCommand* queue, uint32_t* length);
    void processSeQueue();
    void updateSeVoices();
    void processStreamQueue();
    SeVoice* seVoiceAt(uint32_t i);
    void createVoices();
    void destroyVoices();
    // The output graph: engine, submixes, effects (sets mEngineReady).
    void createEngine();
    void destroyEngine();
    // The reverb and EQ settings step of each frame.
    void updateOutputSettings();
    static void levelJob(void* self, uint32_t index);
    static void callbackJob(void* voice);

    SeVoice* mpSeVoice = nullptr;   // kSeVoiceMax, made once at construction
    RequestCommand mSeQueue[kSeQueueSize];
    RequestCommand mStreamQueue[kStreamQueueSize];
    uint32_t mSeQueueLength = 0;
    uint32_t mStreamQueueLength = 0;
    uint32_t mSeVoiceNum = kSeVoiceMax;
    uint32_t mStreamVoiceNum = 4;
    plat::CriticalSection mQueueLock;
};

sSound* ISound();
