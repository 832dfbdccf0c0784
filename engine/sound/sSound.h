// The sound system. Callers only queue commands (start request n of a
// table, stop, pause, resume, set a parameter, fade) naming a table, a
// request number and an owner key; the frame update carries them out on
// the voices it owns, then updates every voice. The voices, the output
// graph and the level computation live in their own files.
#pragma once
#include "engine/app/cResource.h"
#include "engine/app/cSystem.h"
#include "engine/core/KxMath.h"
#include "engine/sound/rSoundRequest.h"
#include "engine/sound/rSoundStreamRequest.h"
#include "platform/audio/Audio.h"
#include "platform/base/Sync.h"

#include <cstdint>

class cUnit;
class KxThread;
class rSoundCurveSet;
class rSoundDirectionalSet;
class rSoundReverb;
class rSoundEQ;

class sSound : public cSystem {
    KX_DECLARE_CLASS(sSound, cSystem)
public:
    // Voices and effects of the output graph (sSoundVoice.h, sSoundEQ.h).
    class Voice;
    class SeVoice;
    class StreamVoice;
    class PcmVoice;
    class StreamThread;
    class MultiBandEQ;
    class DownMix;
    struct StartOptions;

    static constexpr uint32_t kStreamVoiceMax = 8;
    static constexpr uint32_t kSeQueueSize = 1024;
    static constexpr uint32_t kStreamQueueSize = 128;
    static constexpr uint32_t kListenerNum = 4;
    static constexpr float kMaxVolume = 1.9953f;   // +6 dB
    static constexpr float kDefaultSonicSpeed = 340029.0f;
    static constexpr float kDownMixDefaultGain = 0.70794576f;   // -3 dB

    enum Mode : int32_t { MODE_START = 1, MODE_STOP = 2, MODE_PAUSE = 3, MODE_RESUME = 4, MODE_PARAM = 5, MODE_FADE = 6 };

    // Called with a variable holding the voice and the caller's word.
    using Callback = void (*)(Voice** voice, uint32_t user);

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
        uint32_t mUser;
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
    void requestSe(rSoundRequest* table, int32_t no, int32_t owner, Callback cb = nullptr, uint32_t user = 0);
    void requestSeAtPosition(rSoundRequest* table, int32_t no, int32_t owner, const vector4* position,
                             Callback cb = nullptr, uint32_t user = 0);
    void requestSeOnJoint(rSoundRequest* table, int32_t no, int32_t owner, cUnit* unit, int32_t joint,
                          Callback cb = nullptr, uint32_t user = 0);
    void stopSe(rSoundRequest* table, int32_t no, int32_t owner, uint8_t followChain = 0);
    // True when the number is in the table and its package is loaded.
    static bool isSeReady(const rSoundRequest* table, int32_t no);
    void releaseSe(rSoundRequest* table, int32_t no, int32_t owner, uint8_t followChain = 0);
    void setSeVolume(rSoundRequest* table, int32_t no, int32_t owner, float volume, uint8_t followChain = 0);
    void setSePan(rSoundRequest* table, int32_t no, int32_t owner, int32_t angle, uint8_t followChain = 0);
    void requestStream(rSoundStreamRequest* table, int32_t no, int32_t owner, Callback cb = nullptr,
                       uint32_t user = 0);
    void stopStream(rSoundStreamRequest* table, int32_t no, int32_t owner, uint8_t followChain = 0);
    void setStreamChannelLevel(rSoundStreamRequest* table, int32_t no, int32_t owner, int32_t channel, float level,
                               uint8_t followChain = 0, bool dB = false);
    int32_t pushSeCommand(cResource* table, int32_t no, int32_t owner, const CommandValue* value, uint8_t followChain,
                          int32_t mode, int32_t kind, Callback cb = nullptr, uint32_t user = 0);
    int32_t pushStreamCommand(cResource* table, int32_t no, int32_t owner, const CommandValue* value,
                              uint8_t followChain, int32_t mode, int32_t kind, Callback cb = nullptr,
                              uint32_t user = 0);

    // Immediate calls, under the system lock.
    void stopSeImmediately(rSoundRequest* table, int32_t no, int32_t owner, uint8_t followChain = 0);
    void stopStreamImmediately(rSoundStreamRequest* table, int32_t no, int32_t owner, uint8_t followChain = 0);
    bool isSeRequestLooped(rSoundRequest* table, int32_t no);
    void setSeVoiceNum(uint32_t n);
    void setStreamVoiceNum(uint32_t n);
    uint32_t getSeVoiceNum() const { return mSeVoiceNum; }
    uint32_t getStreamVoiceNum() const { return mStreamVoiceNum; }

    // The PCM voice, taken by one client at a time (its owner key); every
    // call but the acquire acts only for the owner. Any thread.
    void acquirePcmVoice(int32_t owner, uint32_t sampleBits);
    void setPcmChannels(int32_t owner, uint32_t count);
    void setPcmVolume(int32_t owner, float value, bool dB);
    void startPcmVoice(int32_t owner);
    void stopPcmVoice(int32_t owner);
    bool canSubmitPcm(int32_t owner);
    void submitPcm(int32_t owner, const void* bytes, uint32_t n);
    void submitPcmSilence(int32_t owner);
    bool isPcmQueued(int32_t owner);
    PcmVoice* getPcmVoice() const { return mpPcmVoice; }

    // One pass of the stream thread over the served stream voices (tests
    // call it directly).
    void serviceStreams();
    StreamVoice* getStreamVoice(uint32_t index) const;
    KxThread* getStreamThread() const;
    int32_t startStream(const RequestCommand& c, uint32_t count);
    int32_t mLastStreamResult = 0;

    // Master volumes and listeners, written on the update thread.
    void setTotalVolume(float value, bool dB);
    void setBgmVolume(float value, bool dB);
    float getMasterVolume(uint32_t which) const { return which < MV_COUNT ? mMasterVolume[which] : 0.0f; }
    void setMasterVolumeDb(uint32_t which, float dB);
    float getMasterVolumeDb(uint32_t which) const;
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
    void setDownMixGainDb(uint32_t which, float dB);
    float getDownMixGainDb(uint32_t which) const;

    // Internal operations of the update and the start.
    void clearSeQueue();
    void clearStreamQueue();
    void applyParameter(Voice* voice, const RequestCommand& c);
    void releaseAll();
    void setDefaults();
    void suspendAll();
    void resumeAll();
    bool isEngineReady() const { return mRunning; }
    bool isSuspended() const { return mSuspended; }
    float getFrameTime() const { return mFrameTime; }
    uint32_t getFrameCount() const { return mFrameCount; }
    uint32_t getSeQueueLength() const { return mSeQueueLength; }
    uint32_t getStreamQueueLength() const { return mStreamQueueLength; }
    const RequestCommand* getSeQueue() const { return mSeQueue; }
    const RequestCommand* getStreamQueue() const { return mStreamQueue; }

    // SE start (the request walk over the first count queued commands); the
    // result of the last play, for tests and the debug view.
    int32_t startSe(const RequestCommand& c, uint32_t count);
    int32_t mLastStartResult = 0;

    rSoundCurveSet* mpSoundCurveSet = nullptr;
    rSoundDirectionalSet* mpSoundDirectionalSet = nullptr;
    rSoundReverb* mpSoundReverb = nullptr;
    rSoundEQ* mpSoundEQ = nullptr;
    uint32_t mFrameCount = 0;
    uint32_t mStartSerial = 0;
    bool mSuspended = false;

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
    // Settings slots: reverb slot i moves group i, EQ slot i EQ target i,
    // toward an entry of the held reverb or EQ settings over timeLeft ms.
    struct ReverbSlot {
        int32_t id = -1;
        uint32_t state = 0;   // 0 idle, 1 start, 2 running
        float timeLeft = 0.0f;
        ReverbRecord current;
        ReverbRecord delta;
    };
    struct EqSlot {
        int32_t id = -1;
        uint32_t state = 0;
        float timeLeft = 0.0f;
        EqRecord current;
        EqRecord delta;
    };
    ReverbSlot mReverbSlot[4];
    EqSlot mEqSlot[9];
    void stepSettings();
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
    float directionalGain(const Voice& v, int32_t angle) const;
    bool emitterPlace(Voice& v, uint32_t channel, uint32_t listener, vector3* q, float* gain) const;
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
    // Six levels (FL, FR, C, LFE, LS, RS) folded into the front pair with
    // the current down-mix gains, as downMix folds a frame.
    void foldToPair(const float* six, float* left, float* right) const;

    float mSpeakerAngle[4] = {0.25f, 0.25f, 0.75f, 0.75f};   // LeftFront, RightFront, LeftRear, RightRear
    int32_t mAngleLF = 512, mAngleRF = 1536, mAngleLR = 3584, mAngleRR = 2560;
    float mSpeakerVec[5][3] = {};   // FL, FR, C, LS, RS
    bool mCorrectVolume = true;
    bool mDownMixEdit = true;
    uint32_t mDownMixBits[4] = {};   // CenterGain, LFEGain, LsGain, RsGain as float bits
    static const float kCorrection[128];

private:
    friend struct SoundQueueAccess;
    int32_t push(RequestCommand* queue, uint32_t capacity, uint32_t* length, cResource* table, int32_t no,
                 int32_t owner, const CommandValue* value, uint8_t followChain, int32_t mode, int32_t kind, Callback cb,
                 uint32_t user);
    void clearQueue(RequestCommand* queue, uint32_t* length);
    void processSeQueue();
    void updateSeVoices();
    void processStreamQueue();
    void dropTaken(RequestCommand* queue, uint32_t* length, uint32_t count);
    static void levelJob(void* self, uint32_t index);
    static void callbackJob(void* voice);
    void levelStep(SeVoice& v);
    float meanDistance(const Voice& v) const;
    template <class V, class Accept>
    V* victimOf(V* voices, uint32_t n, Accept accept) const;
    // Fixed position or joint of a start command (mono only); whether set.
    bool startPosition(Voice& v, const RequestCommand& c);
    SeVoice* findVictim(const rSoundRequest::Request* group, const cResource* table, int32_t owner, bool skipReleasing);
    static void gatherOptions(const RequestCommand* queue, const RequestCommand& start, uint32_t count,
                              StartOptions* o);
    // The random volume factor of a request's limits (chain option kept).
    static float randomVolume(float minDb, float maxDb, StartOptions* o, bool head);
    void stopGroup(const rSoundRequest::Request& e, const cResource* table, int32_t owner, int32_t kind);
    // Streams (sSoundStream.cpp).
    using StreamEntry = rSoundStreamRequest::Request;
    void constructStreams();
    void destroyStreams();
    void endStreamThread();
    void serviceStreamVoice(StreamVoice& v);
    void streamGroup(const StreamEntry& e, const cResource* table, int32_t owner, uint32_t kind);
    int32_t playStream(const RequestCommand& c, const StreamEntry& e, int32_t no, StartOptions* o, bool head,
                       uint32_t count);
    StreamVoice* findStreamVictim(const StreamEntry* group, const cResource* table, int32_t owner, bool skipGivingWay);
    void commandStream(const RequestCommand& c);
    void updateStreamVoices();
    void stepPcmVoice();
    static void stopVoice(SeVoice& v, int32_t kind);
    int32_t playSe(const RequestCommand& c, const rSoundRequest::Request& e, int32_t no, StartOptions* o, bool head,
                   uint32_t count);
    void commandSe(const RequestCommand& c);
    // The pan default and the level limits of a voice being started.
    static void limitStart(Voice& v, bool positioned);
    // Marks a voice being started to start (or wait for its delay) and
    // hands it to the start's callback.
    static void beginVoice(Voice& v, const RequestCommand& c);
    // Moves n on along the chain of a follow-chain command after step;
    // false where the walk ends, bounded by the table's requests.
    template <class Table>
    static bool nextInChain(const Table* table, uint8_t followChain, uint32_t step, int32_t* n) {
        if (followChain != 1 || !table || step + 1 >= table->getRequestCount()) return false;
        const auto* e = *n < 0 ? nullptr : table->findRequest(uint32_t(*n));
        if (!e || e->nextRequest == -1 || e->nextRequest == *n) return false;
        *n = e->nextRequest;
        return true;
    }

    RequestCommand mSeQueue[kSeQueueSize];
    RequestCommand mStreamQueue[kStreamQueueSize];
    uint32_t mSeQueueLength = 0;
    uint32_t mStreamQueueLength = 0;
    uint32_t mSeVoiceNum = 128;
    uint32_t mStreamVoiceNum = 4;
    plat::CriticalSection mQueueLock;

public:
    // Streams: held by the stream thread while it serves one voice and by
    // the update thread while it stops one at once; the flag lock guards
    // the voices' request flags. Order: service lock, then flag lock.
    plat::CriticalSection mStreamServiceLock;
    plat::CriticalSection mFlagLock;
    StreamVoice* mpStreamVoices = nullptr;   // kStreamVoiceMax of them
    PcmVoice* mpPcmVoice = nullptr;
    StreamThread* mpStreamThread = nullptr;
};

sSound* ISound();
