// The sound system's voices: each is the handle on one source voice of the
// audio engine, holding the playing request's parameters, its 3D and level
// state and a small state machine that the update thread runs. The SE voice
// plays one ADPCM wave of a sound package with its envelope.
#pragma once
#include "engine/core/KxMath.h"
#include "engine/sound/sSound.h"
#include "platform/audio/Audio.h"

#include <atomic>
#include <cmath>
#include <cstdint>

class cUnit;
struct OggVorbis_File;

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
    // Doppler pitch plus pitch, held to +-2400 cents, on the source voice.
    void applySourcePitch();
    bool waitsForDelay() const { return mDelay > 0.0f; }
    // The delay counts down (its end starts the voice), then the pending
    // command is cleared and run; a command other than start, stop, pause
    // and resume is handed back.
    uint32_t runDelayAndCommand(float dt);
    // A paused voice goes on: levels and pitch again, its source restarted.
    void playOn();
    // What effect and stream voices alike take from the start command and
    // the request entry they play.
    template <class E>
    void takeRequest(const sSound::RequestCommand& c, const E& e, int32_t no, uint8_t priority, uint8_t steal) {
        mRequestNo = no;
        mAskedRequestNo = c.mRequestNo;
        mOwner = c.mOwner;
        mPan = e.pan;
        mPitch = e.pitchCents;
        mMatchMode = e.matchMode;
        mGroupKey[0] = e.groupKey0;
        mGroupKey[1] = e.groupKey1;
        mGroupKey[2] = e.groupKey2;
        mPriority = priority;
        mStealEqual = steal;
        mInstanceLimit = e.instanceLimit;
        mChainedRequestNo = e.nextRequest;
        mBlockTime = float(e.blockTime);
        mVolumeCurve = e.volumeCurve;
        mSendCurve = e.sendCurve;
        mLowCurve = e.lfeCurve;
        mDirectionalCurve = e.directionalCurve;
        mOutput = e.output;
        mSendRoute = e.sendRoute;
        mReverbGroup = e.reverbGroup;
        mDopplerFactor = e.dopplerFactor;
        mListenerMask = 0;
        mpEmitterSet = e.emitters;
        mSpreadDistance = e.spreadDistance;
        mCenterPercent = e.centrePercent;
    }

    // Atomic: the stream thread reads a stream voice's state while the
    // update thread runs its commands.
    std::atomic<uint32_t> mState{IDLE};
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

// Start options gathered from the same queue before the walk.
struct sSound::StartOptions {
    uint8_t priority = 255, stealEqual = 255;
    bool keepPriority = false, keepSteal = false;
    int16_t packageRequest = -1, packageKey = -1;
    bool keepRequest = false, keepKey = false;
    bool chainVolume = false, chainPitch = false;
    float chainVolumeFactor = 1.0f;
    int32_t chainPitchValue = 0;

    void resetUnkept() {
        if (!keepPriority) priority = 255;
        if (!keepSteal) stealEqual = 255;
        if (!keepRequest) packageRequest = -1;
        if (!keepKey) packageKey = -1;
    }
};

// A stream voice decodes one stream request on the stream thread into a
// ring of four buffers of 16-bit PCM (or, for a stream that fits, one
// buffer the engine loops by itself), while the update thread runs its
// states, commands, fades and levels.
class sSound::StreamVoice : public sSound::Voice {
public:
    static constexpr uint32_t kBufferBytes = 0x80000;
    static constexpr uint32_t kSlotBytes = 0x20000;
    static constexpr uint32_t kSlots = 4;
    enum Fade : uint32_t { FADE_NONE = 0, FADE_IN = 1, FADE_TO = 2, FADE_OUT = 3 };
    enum RequestFlag : uint32_t { REQUEST_PREPARE = 1, REQUEST_STOP = 2 };

    // Of the engine's callbacks only the buffer end acts: the finished
    // slot's frames join the played frames.
    class Callback final : public plat::audio::VoiceCallback {
    public:
        void OnBufferEnd(void* context) override;
    };

    StreamVoice();
    ~StreamVoice() override;

    void start() override;
    void stop() override;
    void pause() override;
    void resume() override;
    void applyLevels() override;
    void applyPitch() override;
    void releaseResources() override;
    void update() override;
    float getVolume() override;

    // Reset of a stop: the common reset, then the stream's own fields.
    void clear();
    void setRequest(rSoundStreamRequest* table, rSoundStreamRequest::cStreamData* stream);
    // Fade of the given stream request kind (5-9) over ms with three values.
    void fade(uint32_t kind, uint32_t ms, float v, float s, float l);
    void stepFade(float ms);
    // Under the service lock and the flag lock: stops the source voice and
    // closes the decoder at once, then resets.
    void stopAtOnce();

    // Stream thread, under the service lock.
    void prepare();
    void serviceStop();
    // One ring slot; false when nothing was fed.
    bool feed();
    // The six source voices of construction; one of them destroyed.
    void createSources();
    void destroySource(uint32_t slot);

    uint32_t requestFlags();
    void setRequestFlag(uint32_t bit);
    void clearRequestFlag(uint32_t bit);
    // Frames of one ring slot: 0x20000 bytes of float frames.
    uint32_t slotFrames() const;
    uint32_t getRingRead() const { return mRingRead.load(); }
    uint32_t getPlayedFrames() const { return mPlayedFrames.load(); }
    // Ring buffers submitted whose end the buffer-end callback has not
    // counted yet; a slot is refilled only once its end was counted.
    uint32_t getUncountedBuffers() const { return mUncounted.load(); }
    plat::audio::SourceVoice* getSourceSlot(uint32_t i) const { return i < 6 ? mpSources[i] : nullptr; }
    const int16_t* getBuffer() const { return reinterpret_cast<const int16_t*>(mpBuffer); }

    uint32_t mFadeMode = FADE_NONE;
    float mFadeTarget[3] = {};
    float mFadeCurrent[3] = {};
    float mFadeStep[3] = {};
    uint32_t mFadeTime = 0;
    uint32_t mStartPosition = 0;
    uint32_t mStorageKind = 0;
    uint32_t mDecoderPosition = 0;
    bool mGivingWay = false;
    std::atomic<bool> mEndOfStream{false};   // set on the stream thread, read on the update thread
    bool mDecoderOpen = false;
    rSoundStreamRequest* mpTable = nullptr;   // referenced
    rSoundStreamRequest::cStreamData* mpStreamData = nullptr;
    uint32_t mEntryNo = 0;   // the request entry played
    uint32_t mDecodedPosition = 0;
    uint32_t mRingIndex = 0;
    uint32_t mPlayPosition = 0;
    uint32_t mLastPlayed = 0;
    // The ring's counts, shared with the buffer-end callback.
    std::atomic<uint32_t> mSlotFrames[kSlots] = {};
    std::atomic<uint32_t> mRingRead{0};
    std::atomic<uint32_t> mPlayedFrames{0};
    std::atomic<uint32_t> mUncounted{0};
    bool mShortStream = false;

private:
    bool makeSource(uint32_t slot);
    bool createSource();
    bool feedSlot(bool mayStart);
    void resetRing();
    uint32_t decodeInto(uint32_t slot, uint32_t frames);
    void submitSlot(uint32_t slot, uint32_t frames);
    void trackPlayPosition();

    plat::audio::SourceVoice* mpSources[6] = {};   // 1, 2, 6 channels, plain then music
    uint32_t mRequestFlags = 0;
    uint8_t* mpBuffer = nullptr;
    rSoundStreamRequest::cStreamData::DataSource mDataSource = {nullptr, nullptr};
    OggVorbis_File* mpDecoder = nullptr;
    Callback mCallback;
};

// The PCM voice plays raw PCM that one client hands over piece by piece
// (a movie's sound), through a ring of 1 MiB, straight to the mastering
// voice at the music's master volume.
class sSound::PcmVoice : public sSound::Voice {
public:
    static constexpr uint32_t kRingBytes = 0x100000;
    static constexpr uint32_t kSilenceBytes = 2880;
    static constexpr uint32_t kMaxQueued = 8;
    static constexpr uint32_t kPieces = 64;

    PcmVoice();
    ~PcmVoice() override;

    void start() override;
    void stop() override;
    void pause() override;
    void resume() override;
    void applyLevels() override;
    void applyPitch() override {}
    void releaseResources() override {}
    void update() override;
    float getVolume() override;
    virtual void reset();
    virtual void computeLevels();

    void setSampleBits(uint32_t bits) { mSampleBits = bits; }
    // Copies the bytes at the write position; while the voice plays they
    // are submitted at once (two buffers when the copy wraps). A piece that
    // would overwrite bytes still queued or not yet submitted is not
    // written: false.
    bool write(const void* bytes, uint32_t n);
    bool writeSilence();
    bool hasRoom();
    bool isQueued();
    // Bytes of the pieces the engine still holds.
    uint32_t queuedBytes();
    uint32_t getWritePosition() const { return mWritePosition; }
    uint32_t getSubmittedEnd() const { return mSubmittedEnd; }
    uint32_t getSampleBits() const { return mSampleBits; }
    const uint8_t* getRing() const { return mpRing; }
    // The ring wraps after its last whole frame.
    uint32_t ringLength() const;

private:
    bool createSource();
    bool copyIn(const void* bytes, uint32_t n);
    void submitRange(uint32_t at, uint32_t n);
    // Bytes from the oldest one still needed up to the write position.
    uint32_t occupiedBytes();

    uint8_t* mpRing = nullptr;
    uint32_t mWritePosition = 0;
    uint32_t mSubmittedEnd = 0;
    uint32_t mSampleBits = 16;
    // The pieces submitted, oldest first (a ring of kPieces).
    uint32_t mPieceAt[kPieces] = {};
    uint32_t mPieceBytes[kPieces] = {};
    uint32_t mPieceHead = 0;
    uint32_t mPieceCount = 0;
    uint32_t mPending = 0;   // written while idle, submitted by the start
};

// Level helpers of the starts.
namespace nSoundLevel {
// dB to a linear gain; -96 dB or less (and not a number) is silence.
inline float dbGain(float dB) { return dB <= -96.0f || !(dB == dB) ? 0.0f : std::pow(10.0f, dB / 20.0f); }
inline float clampVolume(float v) {
    if (!(v >= 0.0f)) return 0.0f;
    return v > sSound::kMaxVolume ? sSound::kMaxVolume : v;
}
inline int32_t clampCents(int32_t c) { return c < -2400 ? -2400 : (c > 2400 ? 2400 : c); }
} // namespace nSoundLevel

// Command and group matching shared by the SE and stream queues.
namespace nSoundMatch {

template <class V>
bool matchesCommand(const V& v, const cResource* table, int32_t no, int32_t owner) {
    return (!table || table == v.mpRequestTable) && (no == -1 || no == v.mRequestNo) &&
           (owner == -1 || owner == v.mOwner);
}

template <class V, class E>
bool keysMatch(const V& v, const E& e) {
    return (e.groupKey0 == -1 || e.groupKey0 == v.mGroupKey[0]) &&
           (e.groupKey1 == -1 || e.groupKey1 == v.mGroupKey[1]) && (e.groupKey2 == -1 || e.groupKey2 == v.mGroupKey[2]);
}

template <class V, class E>
bool groupMatch(const V& v, const E& e, const cResource* table, int32_t owner) {
    const bool ownerOk = owner == -1 || owner == v.mOwner;
    if (e.matchMode == 0 || v.mMatchMode == 0) return (!table || table == v.mpRequestTable) && keysMatch(v, e) && ownerOk;
    if (e.matchMode == 2) return keysMatch(v, e) && ownerOk;
    return keysMatch(v, e);
}

// A parameter command of the same frame reaches a new voice directly, or
// through the chain of the start command's request.
inline bool reachesNewVoice(const sSound::RequestCommand& q, const sSound::Voice& v, int32_t startNo) {
    const bool direct = matchesCommand(v, q.mpResource, q.mRequestNo, q.mOwner);
    const bool chained = q.mFollowChain == 1 && (!q.mpResource || q.mpResource == v.mpRequestTable) &&
                         (q.mRequestNo == -1 || q.mRequestNo == startNo) && (q.mOwner == -1 || q.mOwner == v.mOwner);
    return direct || chained;
}

} // namespace nSoundMatch

// Lowest priority, then farthest from its listeners, then oldest; a later
// voice replaces the choice only when strictly better.
template <class V, class Accept>
V* sSound::victimOf(V* voices, uint32_t n, Accept accept) const {
    V* best = nullptr;
    float bestDist = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        V& v = voices[i];
        if (!accept(v)) continue;
        const float d = meanDistance(v);
        if (!best || v.mPriority < best->mPriority ||
            (v.mPriority == best->mPriority &&
             (d > bestDist || (d == bestDist && v.mStartSerial < best->mStartSerial)))) {
            best = &v;
            bestDist = d;
        }
    }
    return best;
}
