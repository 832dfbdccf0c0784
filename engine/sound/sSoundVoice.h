// The sound system's voices: each is the handle on one source voice of the
// audio engine, holding the playing request's parameters, its 3D and level
// state and a small state machine that the update thread runs. The SE voice
// plays one ADPCM wave of a sound package with its envelope.
#pragma once
#include "engine/core/KxMath.h"
#include "engine/sound/sSound.h"
#include "platform/audio/Audio.h"

#include <cstdint>

class cUnit;

class sSound::Voice : public KxObject {
public:
    enum State : uint32_t { IDLE = 0, PLAYING = 1, PAUSED = 2, PREPARING = 3, STOPPING = 4 };
    enum Command : uint32_t { CMD_NONE = 0, CMD_START = 1, CMD_STOP = 2, CMD_PAUSE = 3, CMD_RESUME = 4, CMD_PREPARE = 5 };
    enum PauseFlag : uint32_t { PAUSE_COMMAND = 1, PAUSE_DELAY = 2, PAUSE_SUSPEND = 8 };
    enum Mode3D : uint32_t { MODE_NONE = 0, MODE_POSITION = 1, MODE_JOINT = 2 };
    enum Gain : uint32_t { FL = 0, FR = 1, C = 2, LFE = 3, LS = 4, RS = 5 };
    static constexpr uint32_t kLevelCount = 16;   // 6 channel levels, 4 listener levels, spare
    static constexpr uint32_t kMaxChannels = 6;
    static constexpr uint32_t kListeners = 4;

    Voice();
    ~Voice() override = default;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void applyLevels() = 0;
    virtual void applyPitch() = 0;
    virtual void releaseResources() = 0;
    virtual void update() = 0;
    virtual float getVolume() = 0;

    // Back to the values of construction (every stop uses it).
    void reset();
    // Pitch offset of a request's random range; chainPitch is read and written.
    void addRandomPitch(int32_t minCents, int32_t maxCents, int32_t* chainPitch, bool oneForChain, bool chainHead);
    // Output voice and send voice from the output index, send route and
    // reverb group; false when the sound system has no graph.
    bool routeOutputs(plat::audio::SourceVoice* source);
    bool isBusy() const;
    bool waitsForDelay() const { return mDelay > 0.0f; }

    uint32_t mState = IDLE;
    uint32_t mCommand = CMD_NONE;
    cResource* mpRequestTable = nullptr;   // not referenced here
    int32_t mRequestNo = -1;
    int32_t mAskedRequestNo = -1;
    int32_t mOwner = -1;
    int32_t mMatchMode = 0;
    int32_t mGroupKey[3] = {0, 0, 0};
    uint32_t mPriority = 0;
    uint32_t mStealEqual = 0;
    uint32_t mInstanceLimit = 0;
    uint32_t mStartSerial = 0;
    uint32_t mCategory = 0;

    vector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    quaternion mRot = {0.0f, 0.0f, 0.0f, 1.0f};
    cUnit* mpUnit = nullptr;
    int32_t mJoint = -1;

    float mVolume1 = 0.0f;
    int32_t mPan = -1;        // 0-255 a turn, 64 ahead; -1 from the 3D position
    int32_t mPitch = 0;       // cents
    float mVolume2 = 0.0f;
    float mSend = 0.0f;       // computed reverb send
    float mVolume3 = 0.0f;
    uint32_t mCenterPercent = 100;
    float mUserVolume[3] = {1.0f, 1.0f, 1.0f};

    uint32_t mChannels = 1;
    int32_t mVolumeCurve = -1;
    int32_t mSendCurve = -1;
    int32_t mLowCurve = -1;
    int32_t mDirectionalCurve = -1;
    int32_t mOutput = -1;
    int32_t mSendRoute = -1;
    int32_t mReverbGroup = 0;
    uint32_t mListenerMask = 0;   // 0: the system's default mask

    float mBlockTime = 0.0f;
    float mDelay = 0.0f;
    int32_t mChainedRequestNo = -1;

    float mDistance[kListeners] = {};
    float mMeanDistance = 0.0f;
    float mDopplerFactor = 0.0f;
    int32_t mDopplerPitch = 0;
    float mSpreadDistance = 0.0f;

    uint32_t mPauseFlags = 0;
    uint32_t mMode3D = MODE_NONE;

    float mGain[6] = {};
    float mLevel[kLevelCount] = {};   // 0-5 channel levels, 6-9 listener levels
    void (*mpCallback)(Voice** voice, uint32_t user) = nullptr;
    uint32_t mCallbackUser = 0;
    bool mTrack3D = true;
    bool mUpdate3D = true;
    uint16_t mListenerAngle[kListeners] = {};
    float mUserWord[2] = {};
    float mScale[3] = {1.0f, 1.0f, 1.0f};

    plat::audio::SourceVoice* mpSource = nullptr;
    plat::audio::Voice* mpOutputVoice = nullptr;
    plat::audio::Voice* mpSendVoice = nullptr;
    const void* mpEmitterSet = nullptr;   // the request's emitter set, none yet

    // Per-emitter data (channel x listener), the per-channel matrix and sends.
    float mEmitterDistance[kMaxChannels][kListeners] = {};
    float mEmitterPrevDistance[kMaxChannels][kListeners] = {};
    float mEmitterGain[kMaxChannels][kListeners] = {};
    uint16_t mEmitterAngle[kMaxChannels][kListeners] = {};
    float mMatrix[kMaxChannels][6] = {};
    float mChannelSend[kMaxChannels] = {};

    uint8_t mStream = 0;
    uint32_t mIndex = 0;
};

class sSound::SeVoice : public sSound::Voice {
public:
    // What a start takes from the package's wave (ADPCM, mono, 48 kHz).
    struct Wave {
        const uint8_t* data = nullptr;   // 70-byte blocks
        uint32_t bytes = 0;
        uint32_t samples = 0;
        int32_t loopStart = 0;
        int32_t loopEnd = 0;             // one past the last looped sample, as the package keeps it; 0: no loop
    };
    // The package entry's envelope: ms, sustain level in percent below full
    // (-100..0), sustain slope time signed.
    struct Envelope {
        uint32_t attack = 0;
        uint32_t decay = 0;
        int32_t sustainTime = 0;
        int32_t sustainLevel = 0;
        uint32_t release = 0;
    };

    SeVoice();
    ~SeVoice() override;

    void start() override;
    void stop() override;
    void pause() override;
    void resume() override;
    void applyLevels() override;
    void applyPitch() override;
    void releaseResources() override;
    void update() override;
    float getVolume() override;

    // Filled by the start before the start command runs; the references are
    // taken by the caller and released by releaseResources.
    void setWave(const Wave& wave) { mWave = wave; }
    void setEnvelope(const Envelope& e);
    void setResources(cResource* requestTable, cResource* package);
    // One envelope step of dt ms; may turn the pending command into stop.
    void advanceEnvelope(float dt);
    // Stop with release: true when the release stage began, false when the
    // voice must stop at once.
    bool beginRelease();
    // Whether the wave would loop (loop end above loop start, inside it).
    bool waveLoops() const;

    uint32_t mPackageRequestNo = 0;
    uint32_t mPackageKey = 0;
    float mRetriggerGuard = 0.0f;
    uint32_t mEnvStage = 0;
    float mEnvLevel = 0.0f;
    float mEnvRate = 0.0f;
    uint32_t mReleaseTime = 0;
    cResource* mpRequestRef = nullptr;
    cResource* mpPackage = nullptr;
    Wave mWave;
    Envelope mEnv;
};
