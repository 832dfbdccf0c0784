// The movie unit: plays a movie resource into a render target, its sound
// through the sound system's PCM voice. A decoding thread keeps up to 16
// decoded frames ahead; the unit takes the frame whose time has come,
// uploads its Y, U and V planes and draws them. Driven only through its
// properties and events ("Movie", "Play", "Pause", "Stop", "ShutDown",
// "Seek").
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxThread.h"
#include "platform/base/Sync.h"
#include "platform/media/Media.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class KxFile;
class KxFileStream;
class rMovie;
class rTexture;

namespace nDraw {
class Texture;
}

class uMovie : public cUnit {
    KX_DECLARE_CLASS(uMovie, cUnit)
public:
    class Player;
    class PlayerThread;
    class ResourceStream;

    enum Status : uint32_t {
        ST_NONE = 0,
        ST_LOAD = 1,
        ST_OPENING = 2,
        ST_READY = 3,
        ST_PLAYING = 4,
        ST_PAUSING = 5,
        ST_PAUSED = 6,
        ST_STOPPING = 7,
        ST_STOPPED = 8,
        ST_SHUTDOWN = 9,
        ST_SEEKING = 10,
        ST_SEEKED = 11,
    };
    static constexpr uint32_t kRing = 3;          // texture sets
    static constexpr uint32_t kMaxFetches = 8;    // late frames skipped per update
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    uMovie();
    ~uMovie() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void draw(cDraw* draw) override;

    // "Movie": taken in status 0, 3 or 8 only, by the next update.
    bool setMovie(rMovie* movie);
    rMovie* getMovie() const { return mpMovie; }
    void setRenderTarget(rTexture* target);
    void setVolume(uint32_t volume);
    void setCategory(uint32_t category);
    void play();
    void pause();
    void stop();
    void shutDown();
    void seek();
    // The player's state; 0 without a player.
    uint32_t getPlayerState() const;
    bool isDelaySound() const { return mDelaySound; }
    Player* getPlayer() const { return mpPlayer; }
    nDraw::Texture* getPlane(uint32_t set, uint32_t plane) const { return mpPlanes[set % kRing][plane % 3]; }
    uint32_t getRingIndex() const { return mRingIndex; }
    bool isUploaded() const { return mUploaded; }
    int32_t getWait() const { return mWait; }

    bool mLoop = false;
    bool mAudioEnable = true;
    int32_t mDrawFrame = -1;
    uint32_t mStatus = ST_NONE;
    uint32_t mPresentationMode = 0;
    uint32_t mVolume = 127;
    uint32_t mCategory = 1;
    rTexture* mpRenderTarget = nullptr;
    uint32_t mVideoWidth = 0;
    uint32_t mVideoHeight = 0;
    float mVideoFrameRate = 0.0f;
    float mClipDuration = 0.0f;
    uint32_t mAudioChannels = 0;
    uint32_t mAudioSampleRate = 0;
    uint32_t mAudioBitsPerSample = 0;
    bool mDelayVideo = false;
    float mSeekTime = 0.0f;

private:
    void releaseAll();
    bool createPlayer();
    void deletePlayer();
    bool createPlanes();
    void freePlanes();
    void playingStep();
    void upload();

    rMovie* mpMovie = nullptr;
    rMovie* mpPendingMovie = nullptr;
    Player* mpPlayer = nullptr;
    nDraw::Texture* mpPlanes[kRing][3] = {};
    uint8_t* mpBuffers[3] = {};   // Y, U, V of the next frame to show
    uint32_t mLastFetch = 0;      // ms; kNone: none
    int32_t mWait = -1;           // ms after the last fetch; negative: late
    uint32_t mPauseStart = 0;
    uint32_t mRingIndex = 0;
    bool mUploaded = false;
    bool mPending = false;
    bool mDelaySound = false;
};

// The movie resource as the reader's stream: its memory block or its file.
class uMovie::ResourceStream final : public plat::media::Stream {
public:
    ResourceStream() = default;
    // Each first closes an open file; false when nothing could be opened.
    bool openMemory(const void* data, uint32_t size);
    bool openFile(const char* path);

    plat::media::Result QueryInterface(plat::media::Iid iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    plat::media::Result Read(void* buffer, uint32_t count, uint32_t* read) override;
    plat::media::Result Write(const void*, uint32_t, uint32_t*) override { return plat::media::E_NOTIMPL; }
    plat::media::Result Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
    plat::media::Result SetSize(uint64_t) override { return plat::media::E_NOTIMPL; }
    plat::media::Result CopyTo(Stream*, uint64_t, uint64_t*, uint64_t*) override { return plat::media::E_NOTIMPL; }
    plat::media::Result Commit(uint32_t) override { return plat::media::E_NOTIMPL; }
    plat::media::Result Revert() override { return plat::media::E_NOTIMPL; }
    plat::media::Result LockRegion(uint64_t, uint64_t, uint32_t) override { return plat::media::E_NOTIMPL; }
    plat::media::Result UnlockRegion(uint64_t, uint64_t, uint32_t) override { return plat::media::E_NOTIMPL; }
    plat::media::Result Stat(plat::media::StatStg* out, uint32_t flags) override;
    plat::media::Result Clone(Stream**) override { return plat::media::E_NOTIMPL; }

private:
    ~ResourceStream() override;
    void closeFile();

    std::atomic<uint32_t> mRefs{1};
    const uint8_t* mpData = nullptr;
    uint64_t mSize = 0;
    uint64_t mPosition = 0;
    KxFile* mpFile = nullptr;
    KxFileStream* mpFileStream = nullptr;
};

class uMovie::PlayerThread final : public KxThread {
public:
    explicit PlayerThread(Player* player);
    ~PlayerThread() override;
    void run(uint32_t param) override;

    Player* mpPlayer;
};

// The decoding side: its state, its reader and the ring of decoded frames.
// Everything is guarded by mLock except what the unit reads without it
// (the state and the descriptor).
class uMovie::Player {
public:
    enum State : uint32_t {
        OPEN_REQUESTED = 1,
        PREROLLING = 2,
        READY = 3,
        PLAYING = 4,
        PAUSE_REQUESTED = 5,
        PAUSED = 6,
        CLOSE_REQUESTED = 8,
        CLOSED = 9,
    };
    static constexpr uint32_t kSlots = 16;
    static constexpr uint32_t kNoTime = 0xFFFFFFFFu;

    struct Slot {
        uint8_t* mpY;
        uint8_t* mpU;
        uint8_t* mpV;
        bool mValid;
        uint32_t mTime;   // ms: loop offset + sample time
    };
    enum FetchResult { FETCH_NONE, FETCH_FRAME };

    Player();
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    static void* operator new(size_t n) noexcept;
    static void operator delete(void* p) noexcept;

    uint32_t getState() const { return mState.load(); }
    bool hasAudio() const { return mAudioStream >= 0; }
    // The thread writes these under the lock; so they are read.
    bool isAudioStarted() const {
        plat::ScopedLock<> lock(mLock);
        return mAudioStarted;
    }
    bool isEndOfStream() const {
        plat::ScopedLock<> lock(mLock);
        return mEndOfStream;
    }
    // Playing, at the end of the stream and past the last sample's end at
    // `now` (ms): the clip has ended. One look under the lock.
    bool hasPlayedOut(uint32_t now) const {
        plat::ScopedLock<> lock(mLock);
        return getState() == PLAYING && mEndOfStream && int32_t(now - mClockBase) >= int32_t(mLastSampleEnd);
    }
    int32_t getOwner() const { return mOwner; }
    uint32_t getWaitingFrames() const {
        plat::ScopedLock<> lock(mLock);
        return mWrite - mRead;
    }

    // The unit's side, each under the lock.
    void start();   // state 1, the thread started
    void setVolume(uint32_t volume);
    void setCategory(uint32_t category);
    void pause();
    // "Play" after a pause: the moment the pause ends, which the next
    // fetch shifts the clock by.
    void resume();
    void stop();
    void seek(float seconds);
    void requestClose();
    void dropStaleFrames();
    // The waiting frame into the three buffers: FETCH_FRAME with its due
    // time in *due (ms, negative when late; -1 for a lost frame).
    FetchResult fetch(uint8_t* y, uint8_t* u, uint8_t* v, int32_t* due);
    // The close step and the wait for the thread: what deletion runs.
    void shutDown();

    // The thread's side.
    void threadStep();
    void openStep();
    void decodeStep();
    void closeStep();

    bool mLoop = false;
    bool mAudio = true;
    rMovie* mpMovie = nullptr;
    uint32_t mVolume = 127;
    uint32_t mCategory = 1;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    float mFrameRate = 0.0f;
    uint32_t mChannels = 0;
    uint32_t mSampleRate = 0;
    uint32_t mBitsPerSample = 0;
    float mDuration = 0.0f;

private:
    void setState(uint32_t s) { mState.store(s); }
    void resetRing();
    void claimVoice();
    void stopVoice();
    bool rewind();
    void deliver(plat::media::NssBuffer* sample, uint32_t timeMs, uint32_t flags, uint16_t stream);
    bool allocSlots();
    void freeSlots();
    void zeroDescriptor();

    std::atomic<uint32_t> mState{0};
    mutable plat::CriticalSection mLock;
    uint32_t mClockBase = 0;
    uint32_t mPauseTime = 0;
    uint32_t mResumeTime = kNoTime;
    bool mEndOfStream = false;
    uint32_t mLastSampleEnd = 0;
    ResourceStream* mpStream = nullptr;
    PlayerThread* mpThread = nullptr;
    Slot* mpSlots = nullptr;
    uint32_t mRead = 0;
    uint32_t mWrite = 0;
    bool mAudioStarted = false;
    uint32_t mFirstAudioTime = kNoTime;
    uint16_t mVideoStream = 0;
    int32_t mAudioStream = -1;
    uint32_t mLoopOffset = 0;
    plat::media::SyncReader* mpReader = nullptr;
    uint32_t mVideoOutput = 0;
    uint32_t mAudioOutput = 0;
    bool mSeekPending = false;
    bool mSkipToClean = false;
    float mSeekTime = 0.0f;
    int32_t mOwner = 0;   // the PCM voice owner this player names
};
