// The movie unit's decoding side: the stream over the movie resource, the
// decoding thread and the player with its reader and ring of frames.
#include "engine/core/KxAllocator.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxStream.h"
#include "engine/sound/rMovie.h"
#include "engine/sound/sSound.h"
#include "engine/sound/uMovie.h"
#include "platform/base/Time.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace pm = plat::media;
using Player = uMovie::Player;

namespace {

// SetOutputSetting takes its value by address with a size of 4 bytes, so these settings are 32-bit
// constants, not bools or literals.
constexpr uint32_t kBoolTrue = 1;
constexpr uint32_t kSpeakers51 = 6;
// Volumes run up to 127, so 127 becomes a gain of about 1.0 and 64 about 0.504.
constexpr float kVolumeScale = 0.007874016f;   // 1 / 127

uint32_t nowMs() { return plat::tickCountMs(); }

// Atomic and raised before use, so each player gets its own number even when two are constructed
// on different threads.
std::atomic<int32_t> gNextOwner{0x4D4F0000};   // PCM voice owners, one per player

} // namespace

// ---- the stream over the movie resource ----

uMovie::ResourceStream::~ResourceStream() { closeFile(); }

// The file stream works on mpFile, so it goes first. Both pointers are cleared, which makes a
// second call harmless and sends Read and Seek to the memory branch.
void uMovie::ResourceStream::closeFile() {
    delete mpFileStream;
    mpFileStream = nullptr;
    if (mpFile) {
        mpFile->close();
        delete mpFile;
        mpFile = nullptr;
    }
}

// The block is used in place, not copied, so it must outlive this stream; closeStep therefore
// releases the stream before the movie. A null block leaves size 0 and returns false, while a
// non-null block of size 0 opens and reads as already ended.
bool uMovie::ResourceStream::openMemory(const void* data, uint32_t size) {
    closeFile();
    mpData = static_cast<const uint8_t*>(data);
    mSize = data ? size : 0;
    mPosition = 0;
    return data != nullptr;
}

bool uMovie::ResourceStream::openFile(const char* path) {
    closeFile();
    // Read and Seek choose their source by which pointer is set, so an earlier memory block must
    // not survive a failed file open.
    mpData = nullptr;
    mSize = mPosition = 0;
    // A movie file that cannot be opened fails the open, not the program.
    if (!path || !path[0] || !fileExists(path)) return false;
    mpFile = new KxFile();
    if (!mpFile) return false;
    if (!mpFile->openWith(path, KxFile::MODE_READ, true)) {
        delete mpFile;
        mpFile = nullptr;
        return false;
    }
    mpFileStream = new KxFileStream(mpFile);
    if (!mpFileStream) {
        closeFile();
        return false;
    }
    mSize = mpFile->getSize();
    return true;
}

pm::Result uMovie::ResourceStream::QueryInterface(pm::Iid iid, void** out) {
    if (!out) return pm::E_POINTER;
    if (iid == pm::IID_IUnknown || iid == pm::IID_ISequentialStream || iid == pm::IID_IStream) {
        *out = this;
        AddRef();
        return pm::S_OK;
    }
    *out = nullptr;
    return pm::E_NOINTERFACE;
}

uint32_t uMovie::ResourceStream::AddRef() { return ++mRefs; }

// The destructor is private, so this is the way a stream dies. The count is kept in a local
// because no member may be touched after the delete.
uint32_t uMovie::ResourceStream::Release() {
    const uint32_t n = --mRefs;
    if (n == 0) delete this;
    return n;
}

pm::Result uMovie::ResourceStream::Read(void* buffer, uint32_t count, uint32_t* read) {
    uint32_t got = 0;
    pm::Result r = pm::S_OK;
    if (mpFileStream) {
        got = buffer ? mpFileStream->read(buffer, count) : 0;
        // Nothing read counts as the end of the stream and gives S_FALSE; a short read that got
        // something is still S_OK.
        if (got == 0) r = pm::S_FALSE;
    } else if (mPosition >= mSize || !mpData) {
        r = pm::S_FALSE;
    } else {
        const uint64_t left = mSize - mPosition;
        // With 100 bytes and the position at 90, a request for 32 copies 10 and returns S_OK; the
        // next request gets 0 bytes and S_FALSE.
        got = uint32_t(count < left ? count : left);
        if (buffer) std::memcpy(buffer, mpData + mPosition, got);
        mPosition += got;
    }
    if (read) *read = got;
    return r;
}

pm::Result uMovie::ResourceStream::Seek(int64_t move, uint32_t origin, uint64_t* newPosition) {
    if (mpFileStream) {
        if (!mpFile || !mpFile->isOpen()) return pm::E_FAIL;
        // An origin that is neither current nor end counts as the beginning, as it does in the
        // memory branch below.
        const uint32_t from = origin == pm::STREAM_SEEK_CUR   ? KxStream::ORIGIN_CURRENT
                              : origin == pm::STREAM_SEEK_END ? KxStream::ORIGIN_END
                                                              : KxStream::ORIGIN_BEGIN;
        const uint32_t at = mpFileStream->seek(int32_t(move), from);
        if (newPosition) *newPosition = at;
        return pm::S_OK;
    }
    if (!mpData) return pm::E_FAIL;
    int64_t base = origin == pm::STREAM_SEEK_CUR ? int64_t(mPosition) : origin == pm::STREAM_SEEK_END ? int64_t(mSize) : 0;
    int64_t to = base + move;
    // A target outside the block is clamped, not refused: in a block of 100 bytes, end + 10 lands
    // on 100 and 50 - 200 lands on 0. The caller learns the real place from newPosition.
    if (to < 0) to = 0;
    if (uint64_t(to) > mSize) to = int64_t(mSize);
    mPosition = uint64_t(to);
    if (newPosition) *newPosition = mPosition;
    return pm::S_OK;
}

pm::Result uMovie::ResourceStream::Stat(pm::StatStg* out, uint32_t flags) {
    // No name is ever filled in, so only callers that say they don't want one are served.
    if (!out || flags != pm::STATFLAG_NONAME) return pm::E_INVALIDARG;
    if (!mpFileStream && !mpData) return pm::E_UNEXPECTED;
    std::memset(out, 0, sizeof *out);
    out->type = pm::STGTY_STREAM;
    out->cbSize = mSize;
    return pm::S_OK;
}

// ---- the decoding thread ----

uMovie::PlayerThread::PlayerThread(Player* player) : KxThread(16384, 0, "uMovie::PlayerThread"), mpPlayer(player) {}

// Waits for run() to finish before the object goes, since run() still uses mpPlayer.
uMovie::PlayerThread::~PlayerThread() { stopAndWait(); }

void uMovie::PlayerThread::run(uint32_t) {
    // The reader is created and read inside threadStep, so this thread needs its own
    // initialisation around the whole loop.
    pm::coInitialize();
    while (!isStopRequested()) {
        mpPlayer->threadStep();
        // Each step does at most one piece of work, such as one sample, and holds no lock here,
        // which lets the unit's calls in between steps.
        plat::sleepMs(1);
    }
    pm::coUninitialize();
}

// ---- the player ----

void* Player::operator new(size_t n) noexcept {
    // Because this operator is noexcept, returning null makes the new expression yield null
    // without running the constructor; the creator has to test for it.
    KxAllocator* a = uMovie::DTI.getAllocator();
    return a ? a->alloc(n, 16) : nullptr;
}

void Player::operator delete(void* p) noexcept {
    if (KxAllocator* a = uMovie::DTI.getAllocator(); a && p) a->free(p);
}

Player::Player() : mOwner(++gNextOwner) {}

Player::~Player() {
    // The thread writes into the slots and reads the movie, so it must have ended first. shutDown
    // also runs closeStep, so the lines after it normally find nothing left to free.
    shutDown();
    freeSlots();
    if (mpMovie) mpMovie->release();
    mpMovie = nullptr;
}

// mpMovie, mAudio and mLoop have to be set before this call, because the thread reads them without
// the lock.
void Player::start() {
    setState(OPEN_REQUESTED);
    mpThread = new PlayerThread(this);
    if (!mpThread || !mpThread->getHandle()) {
        // Without its thread the player would never leave the open request.
        delete mpThread;
        mpThread = nullptr;
        closeStep();
        return;
    }
    mpThread->setPriority(1);
    mpThread->start();
}

// Only the thread turns a close request into CLOSED, so the wait is made only when there is a
// thread. Without one, closeStep below does the whole job; after a normal close it finds
// everything already released and changes nothing that matters.
void Player::shutDown() {
    if (mpThread) {
        requestClose();
        while (getState() != CLOSED) plat::sleepMs(1);
        mpThread->stopAndWait();
    }
    closeStep();
    delete mpThread;
    mpThread = nullptr;
}

// Takes the voice with the current bit depth and channel count, so the descriptor must be filled
// in first; openStep does that before it calls resetRing.
void Player::claimVoice() {
    if (sSound* s = ISound()) {
        s->acquirePcmVoice(mOwner, mBitsPerSample);
        s->setPcmChannels(mOwner, mChannels);
        s->setPcmVolume(mOwner, float(mVolume) * kVolumeScale, false);
    }
}

void Player::stopVoice() {
    if (sSound* s = ISound()) s->stopPcmVoice(mOwner);
    // Forgetting both the start and the first audio time makes the next delivered audio sample set
    // a new start time, at which fetch starts the voice again.
    mAudioStarted = false;
    mFirstAudioTime = kNoTime;
}

void Player::setVolume(uint32_t volume) {
    plat::ScopedLock<> lock(mLock);
    // Kept as well as applied, because claimVoice sets the volume anew after every pause, stop and
    // seek.
    mVolume = volume;
    if (sSound* s = ISound()) s->setPcmVolume(mOwner, float(volume) * kVolumeScale, false);
}

void Player::setCategory(uint32_t category) {
    plat::ScopedLock<> lock(mLock);
    mCategory = category;
}

// Only asks for the pause. The thread goes on decoding until the ring or the voice is full, or the
// stream has ended, and then decodeStep sets PAUSED. The voice is stopped and claimed again at
// once so that the audio decoded meanwhile has somewhere to go.
void Player::pause() {
    plat::ScopedLock<> lock(mLock);
    if (getState() != PLAYING) return;
    if (hasAudio()) {
        stopVoice();
        claimVoice();
    }
    setState(PAUSE_REQUESTED);
    mPauseTime = nowMs();
    mResumeTime = kNoTime;
}

// Leaves the state alone: the next fetch that finds PAUSED does the switch to PLAYING. A resume
// during PAUSE_REQUESTED is remembered until the thread has reached PAUSED.
void Player::resume() {
    plat::ScopedLock<> lock(mLock);
    if (getState() == PAUSED || getState() == PAUSE_REQUESTED) mResumeTime = nowMs();
}

// Not an end state: the player goes back to time 0 and prerolls again, so a later fetch plays from
// the start.
void Player::stop() {
    plat::ScopedLock<> lock(mLock);
    const uint32_t s = getState();
    if (s != PLAYING && s != PAUSED) return;
    if (hasAudio()) stopVoice();
    mSeekTime = 0.0f;
    resetRing();
}

void Player::seek(float seconds) {
    plat::ScopedLock<> lock(mLock);
    const uint32_t s = getState();
    // Not while closing: a seek would bring a closing player back.
    if (s != READY && s != PLAYING && s != PAUSED) return;
    if (hasAudio()) stopVoice();
    mSeekTime = seconds;
    resetRing();
}

// Common restart for open, stop and seek. It empties the ring and leaves a pending seek to
// mSeekTime, which the callers set under the same lock; PREROLLING then makes the thread decode
// again. Callers already hold mLock, so the lock has to allow being taken twice by one thread.
void Player::resetRing() {
    plat::ScopedLock<> lock(mLock);
    // A rewind before the first fetch measures from here.
    mClockBase = nowMs();
    mRead = mWrite = 0;
    mLoopOffset = 0;
    mLastSampleEnd = 0;
    mSeekPending = true;
    if (hasAudio()) claimVoice();
    mEndOfStream = false;
    setState(PREROLLING);
}

// Waits out an open in progress before asking, without holding the lock, because openStep needs
// the lock to finish. With no thread nobody would end that wait, hence the test of mpThread.
void Player::requestClose() {
    while (getState() == OPEN_REQUESTED && mpThread) plat::sleepMs(1);
    plat::ScopedLock<> lock(mLock);
    const uint32_t s = getState();
    if ((s == PLAYING || s == PAUSED) && hasAudio()) stopVoice();
    if (s != CLOSE_REQUESTED && s != CLOSED) setState(CLOSE_REQUESTED);
}

// Within READY, a frame whose time is lower than its predecessor's marks everything before it as
// stale. With times 500, 540, 100, 140 the first two become invalid. They keep their places in the
// ring, so fetch still hands them out, as lost frames.
void Player::dropStaleFrames() {
    plat::ScopedLock<> lock(mLock);
    if (getState() != READY || !mpSlots) return;
    uint32_t previous = 0;
    for (uint32_t i = mRead; i != mWrite; ++i) {
        Slot& s = mpSlots[i % kSlots];
        if (s.mValid && s.mTime < previous) {
            for (uint32_t j = mRead; j != i; ++j) mpSlots[j % kSlots].mValid = false;
            previous = 0;
        } else {
            previous = s.mTime;
        }
    }
}

// Besides copying a frame, this is where playing begins: the first fetch in READY or PAUSED sets
// the clock and changes the state, even if the ring turns out to be empty. The buffers must hold
// width * height bytes for Y and a quarter of that for U and V.
Player::FetchResult Player::fetch(uint8_t* y, uint8_t* u, uint8_t* v, int32_t* due) {
    plat::ScopedLock<> lock(mLock);
    const uint32_t t = nowMs();
    const uint32_t s = getState();
    if (s == READY) {
        setState(PLAYING);
        // Sample times count from the start of the clip, so the base lies before now by the seek
        // time: after a seek to 5 s, the frame stamped 5000 is due at once.
        mClockBase = t - uint32_t(mSeekTime * 1000.0f);
    } else if (s == PAUSED) {
        // Shifted by the pause's own length, not by the wait after it.
        setState(PLAYING);
        // A pause at 1000 resumed at 4000 moves the base by 3000, so a frame that was due at 1200
        // is now due at 4200.
        mClockBase += (mResumeTime != kNoTime ? mResumeTime : t) - mPauseTime;
        mResumeTime = kNoTime;
    } else if (s != PLAYING) {
        return FETCH_NONE;
    }
    // Compared unsigned: never while the first audio time is still unknown.
    if (!mAudioStarted && hasAudio() && uint32_t(t - mClockBase) > mFirstAudioTime) {
        // The voice is started by the same clock that times the frames, which is what holds sound
        // and picture together.
        if (sSound* snd = ISound()) snd->startPcmVoice(mOwner);
        mAudioStarted = true;
    }
    if (mRead == mWrite || !mpSlots) return FETCH_NONE;
    // mRead and mWrite count on without being reduced; 16 divides 2^32, so the slot index and the
    // difference stay right even when they wrap.
    const Slot& slot = mpSlots[mRead % kSlots];
    const size_t ySize = size_t(mWidth) * mHeight, cSize = ySize / 4;
    // With a slot time of 2000 and a base of 10000, a fetch at 11980 gives 20 ms still to wait,
    // and one at 12030 gives -30, late.
    if (slot.mValid) {
        std::memcpy(y, slot.mpY, ySize);
        std::memcpy(u, slot.mpU, cSize);
        std::memcpy(v, slot.mpV, cSize);
        *due = int32_t(slot.mTime + mClockBase - t);
    } else {
        // A lost frame is still returned as a frame, with zeroed planes and a due time already
        // past, so the ring moves on.
        std::memset(y, 0, ySize);
        std::memset(u, 0, cSize);
        std::memset(v, 0, cSize);
        *due = -1;
    }
    ++mRead;
    return FETCH_FRAME;
}

// ---- the thread's steps ----

void Player::threadStep() {
    uint32_t s;
    {
        plat::ScopedLock<> lock(mLock);
        // The lock covers only the look at the state; the steps take it for themselves around
        // short sections, so slow reader calls don't block the unit.
        s = getState();
    }
    switch (s) {
    case OPEN_REQUESTED: openStep(); break;
    case PREROLLING:
    case PLAYING:
    case PAUSE_REQUESTED:
    case 7: decodeStep(); break;
    case CLOSE_REQUESTED: closeStep(); break;
    // READY, PAUSED and CLOSED idle here until the unit's side changes the state.
    default: break;
    }
}

// Needs mWidth and mHeight. On failure the slots allocated so far stay in mpSlots, and the
// caller's closeStep frees them.
bool Player::allocSlots() {
    KxAllocator* a = uMovie::DTI.getAllocator();
    if (!a) return false;
    mpSlots = static_cast<Slot*>(a->alloc(sizeof(Slot) * kSlots, 16));
    if (!mpSlots) return false;
    // Cleared first so that after a failure part way, the slots not reached hold null and not
    // garbage.
    std::memset(mpSlots, 0, sizeof(Slot) * kSlots);
    // U and V have half the width and half the height: 1280 x 720 gives 921600 bytes for Y and
    // 230400 for each of the others.
    const size_t ySize = size_t(mWidth) * mHeight, cSize = ySize / 4;
    for (uint32_t i = 0; i < kSlots; ++i) {
        Slot& s = mpSlots[i];
        s.mpY = static_cast<uint8_t*>(a->alloc(ySize, 16));
        s.mpU = static_cast<uint8_t*>(a->alloc(cSize, 16));
        s.mpV = static_cast<uint8_t*>(a->alloc(cSize, 16));
        if (!s.mpY || !s.mpU || !s.mpV) return false;
    }
    return true;
}

void Player::freeSlots() {
    plat::ScopedLock<> lock(mLock);
    if (!mpSlots) return;
    if (KxAllocator* a = uMovie::DTI.getAllocator()) {
        for (uint32_t i = 0; i < kSlots; ++i) {
            a->free(mpSlots[i].mpY);
            a->free(mpSlots[i].mpU);
            a->free(mpSlots[i].mpV);
        }
        a->free(mpSlots);
    }
    mpSlots = nullptr;
    mRead = mWrite = 0;
}

void Player::zeroDescriptor() {
    mWidth = mHeight = 0;
    mFrameRate = 0.0f;
    mChannels = mSampleRate = mBitsPerSample = 0;
    mDuration = 0.0f;
}

// Releases everything the player holds, and can be run again. It is called by the thread, by
// shutDown and by a start that failed, and also with mLock already held.
void Player::closeStep() {
    plat::ScopedLock<> lock(mLock);
    if (hasAudio()) stopVoice();
    if (mpReader) {
        // The reader reads through the stream, and the stream may read the movie's own memory, so
        // they go in the order reader, stream, movie.
        mpReader->Close();
        mpReader->Release();
        mpReader = nullptr;
    }
    if (mpStream) {
        mpStream->Release();
        mpStream = nullptr;
    }
    freeSlots();
    if (mpMovie) {
        mpMovie->release();
        mpMovie = nullptr;
    }
    // Only after stopVoice, because hasAudio() tests this value.
    mAudioStream = -1;
    zeroDescriptor();
    // Last, since shutDown polls the state without the lock and takes CLOSED to mean that the
    // resources are gone.
    setState(CLOSED);
}

// Probes the reader into local variables without the lock, then publishes the result in one locked
// block at the end, so the unit never sees a half-filled descriptor. A clip without usable audio
// still opens; one without usable video does not.
void Player::openStep() {
    auto fail = [&] { closeStep(); };
    rMovie* movie = mpMovie;
    auto* stream = new ResourceStream();
    bool opened = false;
    if (stream && movie) {
        // A movie already in memory is read from there; only without data is its file opened.
        if (const void* data = movie->getData()) opened = stream->openMemory(data, movie->getDataSize());
        else opened = stream->openFile(movie->getFilePath());
    }
    if (!opened) {
        // Not yet in mpStream, so closeStep would not release it.
        if (stream) stream->Release();
        fail();
        return;
    }
    {
        plat::ScopedLock<> lock(mLock);
        mpStream = stream;
    }
    pm::SyncReader* reader = nullptr;
    if (pm::failed(pm::createSyncReader(nullptr, pm::WMT_RIGHT_PLAYBACK, &reader)) || !reader) return fail();
    {
        plat::ScopedLock<> lock(mLock);
        mpReader = reader;
    }
    if (pm::failed(reader->OpenStream(stream))) return fail();

    uint32_t outputs = 0;
    if (pm::failed(reader->GetOutputCount(&outputs))) return fail();
    bool video = false, audio = false;
    uint32_t width = 0, height = 0, videoOut = 0, audioOut = 0, channels = 0, rate = 0, bits = 0;
    uint16_t videoStream = 0, audioStream = 0;
    float frameRate = 0.0f;
    for (uint32_t o = 0; o < outputs; ++o) {
        pm::MediaProps* props = nullptr;
        if (pm::failed(reader->GetOutputProps(o, &props)) || !props) continue;
        pm::MediaType type{};
        const bool typed = pm::succeeded(props->GetMediaType(&type));
        props->Release();
        if (!typed) continue;
        const bool isVideo = type.majortype == pm::MEDIATYPE_Video;
        const bool isAudio = type.majortype == pm::MEDIATYPE_Audio && type.formattype == pm::FORMAT_WaveFormatEx;
        // One video and one audio output are taken, the first of each that can be set up. An
        // output that fails below leaves its flag false, so a later one still gets its chance.
        if ((!isVideo && !isAudio) || (isVideo && video) || (isAudio && (audio || !mAudio))) continue;
        uint32_t wanted = 0;
        if (isAudio) {
            if (pm::failed(reader->SetOutputSetting(o, "EnableDiscreteOutput", pm::WMT_TYPE_BOOL, &kBoolTrue, 4)) ||
                pm::failed(reader->SetOutputSetting(o, "SpeakerConfig", pm::WMT_TYPE_DWORD, &kSpeakers51, 4)))
                continue;
            // The output's first format is set only to learn its channel count; the search below
            // then wants 48 kHz PCM with exactly that many channels.
            pm::MediaProps* first = nullptr;
            if (pm::failed(reader->GetOutputFormat(o, 0, &first)) || !first) continue;
            pm::MediaType t0{};
            const bool ok = pm::succeeded(reader->SetOutputProps(o, first)) && pm::succeeded(first->GetMediaType(&t0));
            first->Release();
            if (!ok) continue;
            wanted = t0.wave.nChannels;
        }
        uint32_t formats = 0;
        if (pm::failed(reader->GetOutputFormatCount(o, &formats))) continue;
        for (uint32_t f = 0; f < formats; ++f) {
            pm::MediaProps* candidate = nullptr;
            if (pm::failed(reader->GetOutputFormat(o, f, &candidate)) || !candidate) break;
            pm::MediaType t{};
            if (pm::failed(candidate->GetMediaType(&t))) {
                candidate->Release();
                continue;
            }
            bool accept = !t.bTemporalCompression;
            if (isVideo)
                accept = accept && t.majortype == pm::MEDIATYPE_Video && t.formattype == pm::FORMAT_VideoInfo &&
                         t.subtype == pm::MEDIASUBTYPE_YV12;
            else
                accept = accept && t.majortype == pm::MEDIATYPE_Audio && t.formattype == pm::FORMAT_WaveFormatEx &&
                         t.subtype == pm::MEDIASUBTYPE_PCM && t.wave.nSamplesPerSec == 48000 &&
                         t.wave.wBitsPerSample >= 16 && t.wave.nChannels == wanted;
            if (!accept) {
                candidate->Release();
                continue;
            }
            // The first acceptable format decides: if the reader refuses it, the output is given
            // up and no further format is tried.
            const bool set = pm::succeeded(reader->SetOutputProps(o, candidate));
            candidate->Release();
            if (!set) break;
            uint16_t number = 0;
            reader->GetStreamNumberForOutput(o, &number);
            if (isVideo) {
                const pm::VideoInfoHeader& v = t.video;
                width = uint32_t(std::abs(v.bmiHeader.biWidth));
                // A bitmap header uses a negative height for top-down rows; only the size matters
                // here.
                height = uint32_t(std::abs(v.bmiHeader.biHeight));
                // The frame time is in units of 100 ns: 333667 gives about 29.97 frames per
                // second. Zero gives a rate of 0 instead of a division by zero.
                frameRate = v.AvgTimePerFrame > 0 ? 10000000.0f / float(v.AvgTimePerFrame) : 0.0f;
                videoOut = o;
                videoStream = number;
                video = true;
            } else {
                channels = t.wave.nChannels;
                rate = t.wave.nSamplesPerSec;
                bits = t.wave.wBitsPerSample;
                audioOut = o;
                audioStream = number;
                audio = true;
            }
            break;
        }
    }
    // Planes of half width and height need even sizes.
    if (!video || !width || !height || (width & 1) || (height & 1)) return fail();
    // decodeStep adds a sample's duration to its time to find where the clip ends, which both
    // looping and hasPlayedOut depend on.
    if (pm::failed(reader->SetOutputSetting(videoOut, "VideoSampleDurations", pm::WMT_TYPE_BOOL, &kBoolTrue, 4)))
        return fail();
    float duration = 0.0f;
    pm::HeaderInfo* header = nullptr;
    if (pm::succeeded(reader->QueryInterface(pm::IID_IWMHeaderInfo, reinterpret_cast<void**>(&header))) && header) {
        // The attribute is a 64-bit count of 100 ns units, hence the length of 8: 95000000 becomes
        // 9.5 s. When it can't be read, the duration stays 0 and the open goes on.
        uint16_t streamZero = 0, length = 8;
        pm::AttrType type = pm::WMT_TYPE_QWORD;
        uint64_t value = 0;
        if (pm::succeeded(header->GetAttributeByName(&streamZero, "Duration", &type, &value, &length)))
            duration = float(double(value) * 1e-7);
        header->Release();
    }
    // False asks for decoded samples instead of compressed ones, which deliver relies on for the
    // plane layout and the PCM data.
    if (pm::failed(reader->SetReadStreamSamples(videoStream, false))) return fail();
    if (audio) reader->SetReadStreamSamples(audioStream, false);

    plat::ScopedLock<> lock(mLock);
    mWidth = width;
    mHeight = height;
    mFrameRate = frameRate;
    mChannels = audio ? channels : 0;
    mSampleRate = audio ? rate : 0;
    mBitsPerSample = audio ? bits : 0;
    mDuration = duration;
    mVideoOutput = videoOut;
    mVideoStream = videoStream;
    mAudioOutput = audioOut;
    mAudioStream = audio ? int32_t(audioStream) : -1;
    // closeStep runs here with mLock held and takes it again.
    if (!allocSlots()) return fail();
    mSeekTime = 0.0f;
    // Read before resetRing, which sets PREROLLING whatever the state was.
    const uint32_t before = getState();
    resetRing();
    mAudioStarted = false;
    mFirstAudioTime = kNoTime;
    // A close requested meanwhile stands.
    if (before != OPEN_REQUESTED) setState(before);
}

// Called from decodeStep after it has made sure of a free slot. Video goes into the ring, audio to
// the PCM voice, and samples of other streams are ignored.
void Player::deliver(pm::NssBuffer* sample, uint32_t timeMs, uint32_t flags, uint16_t stream) {
    if (stream == mVideoStream) {
        uint32_t slotIndex, loopOffset;
        {
            plat::ScopedLock<> lock(mLock);
            // This slot lies outside the range from mRead to mWrite, so fetch can't look at it yet
            // and the planes can be copied without the lock.
            slotIndex = mWrite % kSlots;
            loopOffset = mLoopOffset;
        }
        Slot& slot = mpSlots[slotIndex];
        const size_t ySize = size_t(mWidth) * mHeight, cSize = ySize / 4;
        uint8_t* data = nullptr;
        uint32_t length = 0;
        // A sample shorter than its planes counts as lost.
        const bool ok = !(flags & pm::WM_SF_DATALOSS) && pm::succeeded(sample->GetBufferAndLength(&data, &length)) &&
                        data && length >= ySize + 2 * cSize;
        if (ok) {
            std::memcpy(slot.mpY, data, ySize);
            std::memcpy(slot.mpV, data + ySize, cSize);   // YV12: V before U
            std::memcpy(slot.mpU, data + ySize + cSize, cSize);
        }
        plat::ScopedLock<> lock(mLock);
        // Flag and time are set before mWrite moves, since that step makes the slot visible to
        // fetch. A lost sample takes a slot too and keeps its time.
        slot.mValid = ok;
        slot.mTime = loopOffset + timeMs;
        ++mWrite;
        return;
    }
    if (!hasAudio() || stream != uint16_t(mAudioStream)) return;
    {
        plat::ScopedLock<> lock(mLock);
        // Only the first sample after a stopped voice sets this; fetch starts the voice once the
        // clock has passed it.
        if (mFirstAudioTime == kNoTime) mFirstAudioTime = mLoopOffset + timeMs;
    }
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (pm::succeeded(sample->GetBufferAndLength(&data, &length)) && data && length)
        if (sSound* s = ISound()) s->submitPcm(mOwner, data, length);
}

// Runs when a looping clip has no more samples, often with frames still waiting. It moves the
// clock base to now and places the next pass right after the end of this one.
bool Player::rewind() {
    if (pm::failed(mpReader->SetRange(0, 0))) {
        closeStep();
        return false;
    }
    plat::ScopedLock<> lock(mLock);
    const uint32_t t = nowMs();
    // For example, base 1000 and now 10500 give 9500. A frame stamped 9800 was due at 10800;
    // restamped 300 on the new base of 10500, it still is.
    const uint32_t elapsed = t - mClockBase;
    // Waiting frames stay due at the same moment on the new clock base.
    for (uint32_t i = mRead; i != mWrite; ++i) {
        Slot& s = mpSlots[i % kSlots];
        s.mTime = s.mTime > elapsed ? s.mTime - elapsed : 0;
    }
    mClockBase = t;
    // Time left in the current pass: with a last sample end of 10000, no loop offset and 9500
    // elapsed, the new pass starts 500 ms from now. If the end has already gone by, it starts at
    // once.
    const int64_t left = int64_t(mLastSampleEnd) + int64_t(mLoopOffset) - int64_t(elapsed);
    mLoopOffset = left <= 0 ? 0 : uint32_t(left);
    mSkipToClean = true;
    return true;
}

// Does one thing per call: end of stream, a pending seek, one sample, or the change to READY or
// PAUSED when nothing more fits.
void Player::decodeStep() {
    bool audio;
    {
        plat::ScopedLock<> lock(mLock);
        if (!mpReader || !mpSlots) return;
        audio = hasAudio();
        if (mEndOfStream) {
            // While the stream stays at its end, each step offers the voice silence. A clip too
            // short to fill the ring also gets from PREROLLING to READY in this block.
            if (audio)
                if (sSound* s = ISound()) s->submitPcmSilence(mOwner);
            // A pause asked for at the end would otherwise never be reached.
            if (getState() == PREROLLING) setState(READY);
            else if (getState() == PAUSE_REQUESTED) setState(PAUSED);
            return;
        }
    }
    bool seek = false;
    float seekTime = 0.0f;
    {
        plat::ScopedLock<> lock(mLock);
        // Taken and cleared under one lock, so a seek asked for during SetRange below sets the
        // flag again and is served by the next step.
        seek = mSeekPending;
        seekTime = mSeekTime;
        mSeekPending = false;
    }
    if (seek) {
        // The reader counts in 100 ns units: 2.5 s becomes 25000000. The second argument of 0
        // means up to the end.
        if (pm::failed(mpReader->SetRange(uint64_t(double(seekTime) * 10000000.0), 0))) closeStep();
        return;
    }
    bool room;
    {
        plat::ScopedLock<> lock(mLock);
        // Still true after the lock is released: only this thread adds frames, and a fetch in
        // between can only make more room.
        room = mWrite - mRead < kSlots;
    }
    sSound* snd = ISound();
    // Which stream the next sample belongs to is known only once it is read, so ring and voice
    // must both have room first.
    if (room && (!audio || !snd || snd->canSubmitPcm(mOwner))) {
        pm::NssBuffer* sample = nullptr;
        uint64_t time = 0, duration = 0;
        uint32_t flags = 0, output = 0;
        uint16_t stream = 0;
        const pm::Result r = mpReader->GetNextSample(0, &sample, &time, &duration, &flags, &output, &stream);
        if (r == pm::NS_E_NO_MORE_SAMPLES) {
            if (mLoop) {
                rewind();
            } else {
                plat::ScopedLock<> lock(mLock);
                // The state stays as it is; the next step handles the end, and hasPlayedOut waits
                // until the clock has passed the last sample.
                mEndOfStream = true;
            }
            return;
        }
        if (pm::failed(r) || !sample) {
            if (sample) sample->Release();
            closeStep();
            return;
        }
        bool skip = false;
        {
            plat::ScopedLock<> lock(mLock);
            // After a loop, samples are dropped until a video sample or one flagged as a
            // discontinuity or clean point arrives.
            if (mSkipToClean) {
                if ((flags & (pm::WM_SF_DISCONTINUITY | pm::WM_SF_CLEANPOINT)) || stream == mVideoStream)
                    mSkipToClean = false;
                else
                    skip = true;
            }
        }
        if (!skip) {
            deliver(sample, uint32_t(time / 10000), flags, stream);
            plat::ScopedLock<> lock(mLock);
            // Without the loop offset, which rewind adds for itself.
            mLastSampleEnd = uint32_t((time + duration) / 10000);
        }
        // The data belongs to the sample, so it is released only after deliver is done with it.
        sample->Release();
        return;
    }
    // Reached when the ring or the voice is full: the preroll is complete, or a requested pause
    // has enough decoded to resume from.
    plat::ScopedLock<> lock(mLock);
    if (getState() == PREROLLING) setState(READY);
    else if (getState() == PAUSE_REQUESTED) setState(PAUSED);
}
