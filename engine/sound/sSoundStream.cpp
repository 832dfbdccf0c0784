// Music streams: the stream voice, the stream thread that prepares and
// feeds the voices every 50 ms, and what the frame update does with the
// stream queue (starts, limits, stealing, commands and fades).
#include "engine/app/cUnit.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxThread.h"
#include "engine/sound/rSoundRandom.h"
#include "engine/sound/sSoundVoice.h"
#include "platform/base/Thread.h"
#include "platform/base/Time.h"

#include <vorbis/vorbisfile.h>

#include <cstring>

using namespace plat::audio;
using nSoundLevel::clampCents;
using nSoundLevel::clampVolume;
using nSoundLevel::dbGain;
using nSoundMatch::groupMatch;
using nSoundMatch::matchesCommand;
using StreamVoice = sSound::StreamVoice;
using Entry = rSoundStreamRequest::Request;
using Command = sSound::RequestCommand;

namespace {

// Live: playing, waiting or about to play; only such voices are matched.
bool isLive(const StreamVoice& v) {
    // The stop test belongs to the three states only: a voice with a running delay counts as live
    // whatever its command.
    return ((v.mState == sSound::Voice::PLAYING || v.mState == sSound::Voice::PAUSED ||
             v.mState == sSound::Voice::PREPARING) &&
            v.mCommand != sSound::Voice::CMD_STOP) ||
           v.mCommand == sSound::Voice::CMD_START || v.mCommand == sSound::Voice::CMD_PREPARE || v.mDelay > 0.0f;
}

// -1..1, NaN 0, on the bits: compares of floats would keep the loop of
// the conversion from running on vectors.
inline float clampUnit(float f) {
    // 1.5 is 0x3FC00000, at or above the bits of 1.0, so it becomes 0x3F800000; -2.0 keeps its
    // sign bit and becomes -1.0. Infinity is exactly 0x7F800000, so it clamps to 1 as well, while
    // a NaN lies above that and is masked to 0.
    uint32_t b;
    std::memcpy(&b, &f, 4);
    const uint32_t mag = b & 0x7FFFFFFFu;
    const uint32_t r = ((b & 0x80000000u) | (mag >= 0x3F800000u ? 0x3F800000u : mag)) & (mag > 0x7F800000u ? 0u : ~0u);
    std::memcpy(&f, &r, 4);
    return f;
}

uint32_t loadRelaxed(const uint32_t& v) { return std::atomic_ref<const uint32_t>(v).load(std::memory_order_relaxed); }

} // namespace

// ---- the stream thread ----

class sSound::StreamThread : public KxThread {
    KX_DECLARE_CLASS(StreamThread, KxThread)
public:
    static constexpr uint32_t kPollMs = 50;
    // Without an owner the loop in run() only sleeps.
    StreamThread() : StreamThread(nullptr) {}
    explicit StreamThread(sSound* owner) : KxThread(4096, 0, "sSound::StreamThread"), mpOwner(owner) {}
    // Has to happen here and not in the base destructor, because run() still uses mpOwner and the
    // virtual functions of this class.
    ~StreamThread() override { stopAndWait(); }
    void run(uint32_t) override {
        while (!isStopRequested()) {
            if (mpOwner) mpOwner->serviceStreams();
            plat::sleepMs(kPollMs);
        }
    }

private:
    sSound* mpOwner;
};

KX_IMPLEMENT_CLASS_FLAGS(sSound::StreamThread, KxThread, "sSound::StreamThread", 0)

void sSound::serviceStreams() {
    // Read once without a lock, since the frame side owns this count; the loop also stops at
    // kStreamVoiceMax, the size of the array.
    const uint32_t n = loadRelaxed(mStreamVoiceNum);
    for (uint32_t i = 0; mpStreamVoices && i < n && i < kStreamVoiceMax; ++i) serviceStreamVoice(mpStreamVoices[i]);
}

// The lock is taken for one voice at a time and not for the whole pass, so stopAtOnce() on another
// thread waits for the work on a single voice at most.
void sSound::serviceStreamVoice(StreamVoice& v) {
    plat::ScopedLock service(mStreamServiceLock);
    if (v.requestFlags() & StreamVoice::REQUEST_PREPARE) {
        v.prepare();
        // Cleared only after the work is done: update() takes the missing flag as the sign that
        // the voice is prepared. The stop flag below works the same way.
        v.clearRequestFlag(StreamVoice::REQUEST_PREPARE);
    }
    // Comes after the prepare, so that when both are requested the decoder that prepare() opened
    // is closed again here.
    if (v.requestFlags() & StreamVoice::REQUEST_STOP) {
        v.serviceStop();
        v.clearRequestFlag(StreamVoice::REQUEST_STOP);
    }
    if (v.mState.load() != Voice::PLAYING) return;
    // Tops the queue up to four buffers. The state is read again each round because feed() adds to
    // it: with two queued, two rounds feed and the third finds four and leaves.
    for (uint32_t k = 0; k < 4; ++k) {
        SourceVoice* src = v.mpSource;
        VoiceState st{};
        if (src) src->GetState(&st);
        if (!src || st.buffersQueued > 3 || !v.feed()) break;
    }
}

KxThread* sSound::getStreamThread() const { return mpStreamThread; }

sSound::StreamVoice* sSound::getStreamVoice(uint32_t index) const {
    // The range is that of the whole array, not of the voices in use (mStreamVoiceNum).
    return mpStreamVoices && index < kStreamVoiceMax ? &mpStreamVoices[index] : nullptr;
}

void sSound::constructStreams() {
    // If this fails the pointer stays null, and the loops over the voices test for that.
    mpStreamVoices = new (std::nothrow) StreamVoice[kStreamVoiceMax];
    for (uint32_t i = 0; mpStreamVoices && i < kStreamVoiceMax; ++i) mpStreamVoices[i].mIndex = i;
    mpPcmVoice = new PcmVoice;
    mpStreamThread = new StreamThread(this);
    if (mpStreamThread) mpStreamThread->setPriority(plat::kPriorityNormal);
}

void sSound::endStreamThread() {
    // The destructor waits for run() to end, so after this no voice is being serviced and the
    // voices can be taken down.
    delete mpStreamThread;
    mpStreamThread = nullptr;
}

// Source voices first: they send to the submixes that go next.
void sSound::destroyStreams() {
    // No service lock is taken here, so the stream thread has to be gone first (endStreamThread).
    if (mpStreamVoices)
        for (uint32_t i = 0; i < kStreamVoiceMax; ++i)
            for (uint32_t k = 0; k < 6; ++k) mpStreamVoices[i].destroySource(k);
    delete mpPcmVoice;
    mpPcmVoice = nullptr;
}

void sSound::StreamVoice::createSources() {
    // A failure here can be passed over, because createSource() makes its slot anew for each
    // prepare.
    for (uint32_t k = 0; k < 6; ++k) makeSource(k);
}

// ---- the stream voice ----

// The ended buffer is the oldest uncounted one: its slot is not refilled
// before this count (feedSlot), so the slot still holds its frame count.
void sSound::StreamVoice::Callback::OnBufferEnd(void* context) {
    // Called by XAudio2 on its own thread, so everything touched here is atomic. The context is
    // the voice that submitSlot() or prepare() put into the buffer.
    auto* v = static_cast<StreamVoice*>(context);
    if (!v) return;
    const uint32_t r = v->mRingRead.load();
    // Moves the finished buffer into the running total, because the source's own samplesPlayed
    // starts again from zero after it. A short stream has 0 in its slot and adds nothing.
    v->mPlayedFrames.fetch_add(v->mSlotFrames[r % kSlots].load(std::memory_order_relaxed));
    v->mRingRead.store((r + 1) % kSlots);
    uint32_t n = v->mUncounted.load();
    // Counts down but stops at zero. A plain subtraction from 0 would wrap to 4294967295, and
    // feedSlot() would take the ring for full from then on. A failed exchange reloads n.
    while (n && !v->mUncounted.compare_exchange_weak(n, n - 1)) {
    }
}

sSound::StreamVoice::StreamVoice() {
    mStream = 1;
    KxAllocator* a = sSound::DTI.getAllocator();
    // With no allocator or no memory the pointer stays null, and prepare() then ends the stream
    // instead of decoding.
    mpBuffer = a ? static_cast<uint8_t*>(a->alloc(kBufferBytes, 16)) : nullptr;
    if (mpBuffer) std::memset(mpBuffer, 0, kBufferBytes);
    mpDecoder = new (std::nothrow) OggVorbis_File;
    if (mpDecoder) std::memset(mpDecoder, 0, sizeof *mpDecoder);
    clear();
}

sSound::StreamVoice::~StreamVoice() {
    // Must come before releaseResources(), which clears mpStreamData.
    if (mDecoderOpen && mpStreamData) mpStreamData->closeDecoder(mpDecoder);
    mDecoderOpen = false;
    // The sources go before mpBuffer is freed, since their queued buffers point into it.
    for (uint32_t k = 0; k < 6; ++k) destroySource(k);
    releaseResources();
    delete mpDecoder;
    if (mpBuffer) sSound::DTI.getAllocator()->free(mpBuffer);
}

void sSound::StreamVoice::destroySource(uint32_t k) {
    if (k >= 6 || !mpSources[k]) return;
    // mpSource is only a second pointer to one of the six, so it must not outlive the one it
    // points to.
    if (mpSource == mpSources[k]) mpSource = nullptr;
    mpSources[k]->DestroyVoice();
    mpSources[k] = nullptr;
}

void sSound::StreamVoice::clear() {
    // Kept across the reset, because constructStreams() sets the index just once.
    const uint32_t index = mIndex;
    Voice::reset();
    mIndex = index;
    mFadeMode = FADE_NONE;
    for (uint32_t i = 0; i < 3; ++i) mFadeTarget[i] = mFadeCurrent[i] = mFadeStep[i] = 0.0f;
    mFadeTime = 0;
    mStartPosition = 0;
    mStorageKind = 0;
    mDecoderPosition = 0;
    // Only forgets that the decoder was open. Whoever clears a voice in use must have closed it
    // before, as serviceStop() and stopAtOnce() do.
    mGivingWay = mEndOfStream = mDecoderOpen = false;
    mCategory = 1;
    mEntryNo = 0;
    mDecodedPosition = 0;
    mRingIndex = 0;
    mPlayPosition = 0;
    mLastPlayed = 0;
    resetRing();
    mShortStream = false;
    releaseResources();
}

void sSound::StreamVoice::resetRing() {
    for (std::atomic<uint32_t>& f : mSlotFrames) f.store(0, std::memory_order_relaxed);
    mRingRead.store(0);
    mPlayedFrames.store(0);
    // Zero here means that every slot of the ring is free to be filled.
    mUncounted.store(0);
}

void sSound::StreamVoice::setRequest(rSoundStreamRequest* table, rSoundStreamRequest::cStreamData* stream) {
    // Drops the earlier table first, so a voice holds one reference at a time. The stream is a
    // plain pointer without a count of its own and is given up together with the table.
    releaseResources();
    if (table) table->addRef();
    mpTable = table;
    mpRequestTable = table;
    mpStreamData = stream;
}

void sSound::StreamVoice::releaseResources() {
    if (mpTable) mpTable->release();
    mpTable = nullptr;
    mpRequestTable = nullptr;
    mpStreamData = nullptr;
}

uint32_t sSound::StreamVoice::requestFlags() {
    sSound* s = ISound();
    if (!s) return mRequestFlags;
    plat::ScopedLock lock(s->mFlagLock);
    return mRequestFlags;
}

// The flags carry requests from the frame update to the stream thread. Both threads change bits of
// the same word, so each change is made under the lock, or one could undo the other's.
void sSound::StreamVoice::setRequestFlag(uint32_t bit) {
    sSound* s = ISound();
    if (!s) return;
    plat::ScopedLock lock(s->mFlagLock);
    mRequestFlags |= bit;
}

void sSound::StreamVoice::clearRequestFlag(uint32_t bit) {
    sSound* s = ISound();
    if (!s) return;
    plat::ScopedLock lock(s->mFlagLock);
    mRequestFlags &= ~bit;
}

// Counted in floats of 4 bytes, because the slot first takes the decoder's output; the 16-bit
// result then fills only half of it. No channels gives 0 instead of a division by zero.
uint32_t sSound::StreamVoice::slotFrames() const { return mChannels ? kSlotBytes / (mChannels * 4) : 0; }

void sSound::StreamVoice::start() {
    // Nothing sounds yet from idle. The stream thread prepares the voice, update() then makes it
    // PAUSED, and a start in that state reaches the branch below, which starts the source.
    if (mState == IDLE) {
        mCommand = CMD_START;
        mState = PREPARING;
        setRequestFlag(REQUEST_PREPARE);
    } else if (mState == PAUSED) {
        if (mpSource) {
            mpSource->Discontinuity();
            mpSource->Start(0);
        }
        mState = PLAYING;
    } else if (mState == PREPARING) {
        mCommand = CMD_START;
    }
    // A pause that is still in force wins over the start: a voice that has just become PLAYING
    // goes straight back to PAUSED. While PREPARING, pause() does nothing.
    if (mPauseFlags) pause();
}

void sSound::StreamVoice::stop() {
    if (mState == IDLE) {
        clear();
        return;
    }
    // Not cleared on the spot, because the stream thread may be using the decoder. It closes the
    // decoder for the flag, and update() clears the voice once the flag is gone.
    mState = STOPPING;
    setRequestFlag(REQUEST_STOP);
}

void sSound::StreamVoice::pause() {
    if (mState != PLAYING) return;
    mState = PAUSED;
    if (mpSource) mpSource->Stop(0);
}

void sSound::StreamVoice::resume() {
    if (mState == PAUSED) playOn();
    else if (mState == PREPARING) mCommand = CMD_RESUME;
    // Resuming lifts one pause only; if another flag is still set the voice is paused again.
    if (mPauseFlags) pause();
}

void sSound::StreamVoice::applyLevels() {
    sSound* s = ISound();
    if (!mpSource || !s || !s->isRunning() || !mpOutputVoice) return;
    const uint32_t ch = mChannels;
    if (ch != 1 && ch != 2 && ch != 6) return;
    // Large enough for six source channels to six outputs.
    float m[6 * 6] = {};
    float send[6] = {};
    // A group outside 0 to 3 uses the send level of group 0.
    const uint32_t g = mReverbGroup >= 0 && mReverbGroup < 4 ? uint32_t(mReverbGroup) : 0;
    const float level = s->mReverb[g].sendLevel;
    for (uint32_t c = 0; c < ch; ++c) {
        if (mpEmitterSet) {
            // XAudio2 wants the matrix by output first: for stereo, source channel 1 to output 2
            // is entry 2 * 2 + 1 = 5.
            for (uint32_t o = 0; o < 6; ++o) m[o * ch + c] = mMatrix[c][o];
            send[c] = level * mChannelSend[c];
        } else {
            send[c] = level * mSend;
        }
    }
    if (!mpEmitterSet) {
        // Without an emitter set, mono goes to all six outputs, stereo only to front left and
        // front right, and six channels each to their own output.
        if (ch == 1)
            for (uint32_t o = 0; o < 6; ++o) m[o] = mGain[o];
        else if (ch == 2)
            m[FL * 2 + 0] = mGain[FL], m[FR * 2 + 1] = mGain[FR];
        else
            for (uint32_t o = 0; o < 6; ++o) m[o * 6 + o] = mGain[o];
    }
    mpSource->SetOutputMatrix(mpOutputVoice, ch, 6, m);
    // The send has a single input, so there is one level for each source channel.
    if (mpSendVoice) mpSource->SetOutputMatrix(mpSendVoice, ch, 1, send);
}

void sSound::StreamVoice::applyPitch() { applySourcePitch(); }

float sSound::StreamVoice::getVolume() {
    sSound* s = ISound();
    return (s ? s->categoryGain(mCategory) : 0.0f) * mVolume1;
}

void sSound::StreamVoice::trackPlayPosition() {
    VoiceState st{};
    if (mpSource) mpSource->GetState(&st);
    // Frames of finished buffers plus those of the current one.
    const uint32_t t = uint32_t(st.samplesPlayed) + mPlayedFrames.load();
    // Between the source restarting its count and OnBufferEnd() adding the buffer the sum can dip
    // for a moment. Only growth past the highest value so far moves the position. On the first
    // call after prepare() it includes the start position, as mLastPlayed is 0 then.
    if (t > mLastPlayed) {
        mPlayPosition += t - mLastPlayed;
        mLastPlayed = t;
    }
    const int32_t loopEnd = mpStreamData ? mpStreamData->getLoopEnd() : -1;
    const int32_t loopStart = mpStreamData ? mpStreamData->getLoopStart() : 0;
    // With a loop from 200 to 1000, position 1010 becomes 1010 % 1000 + 200 = 210. Position 1000
    // itself is left as it is.
    if (loopEnd > 0 && uint32_t(loopEnd) < mPlayPosition)
        mPlayPosition = mPlayPosition % uint32_t(loopEnd) + uint32_t(loopStart > 0 ? loopStart : 0);
}

void sSound::StreamVoice::update() {
    sSound* s = ISound();
    const float dt = s ? s->mFrameTime : 1.0f;
    if (mState == PLAYING) {
        mBlockTime = mBlockTime > dt ? mBlockTime - dt : 0.0f;
        VoiceState st{};
        if (mpSource) mpSource->GetState(&st);
        // An empty queue alone may only mean that feeding is late; mEndOfStream tells that nothing
        // more will come. The block time also holds the voice until it has run out. Without a
        // source the queue count stays 0, so a voice whose prepare failed is stopped here too.
        if (st.buffersQueued == 0 && mEndOfStream && mBlockTime == 0.0f) mCommand = CMD_STOP;
        trackPlayPosition();
        applyLevels();
        applyPitch();
    } else if (mState == PREPARING) {
        // The flag is gone, so the stream thread has finished: the voice is ready and waits in
        // PAUSED for its start.
        if (!(requestFlags() & REQUEST_PREPARE)) mState = PAUSED;
    } else if (mState == STOPPING) {
        // serviceStop() has closed the decoder by now, so the table reference can go with clear().
        if (!(requestFlags() & REQUEST_STOP)) {
            clear();
            clearRequestFlag(REQUEST_PREPARE | REQUEST_STOP);
        }
    }
    if (runDelayAndCommand(dt) == CMD_PREPARE) {
        // The same request as in start(), but without setting CMD_START, so being prepared does
        // not in itself lead to playing.
        mState = PREPARING;
        setRequestFlag(REQUEST_PREPARE);
    }
}

void sSound::StreamVoice::fade(uint32_t kind, uint32_t ms, float v, float sv, float l) {
    // A fade-out ends in a stop and cannot be replaced by another fade.
    if (mFadeMode == FADE_OUT) return;
    float* vol[3] = {&mVolume1, &mVolume2, &mVolume3};
    const float n = float(ms);
    mFadeTime = ms;
    if (kind == 5) {
        const float t[3] = {v, sv, l};
        mFadeMode = FADE_IN;
        for (uint32_t i = 0; i < 3; ++i) {
            mFadeTarget[i] = t[i];
            // Steps are per millisecond: a gain of 0.8 over 400 ms is 0.002, so a frame of 16 ms
            // adds 0.032. Without a time the step is 1, and stepFade() sets the level back to its
            // target once it has passed it.
            mFadeStep[i] = ms ? t[i] / n : 1.0f;
            mFadeCurrent[i] = 0.0f;
            *vol[i] = 0.0f;
        }
        return;
    }
    if (kind == 6) {
        // A voice still in its delay has nothing to fade, so it is stopped directly.
        if (mDelay > 0.0f) {
            mCommand = CMD_STOP;
            return;
        }
        mFadeMode = FADE_OUT;
        bool any = false;
        for (uint32_t i = 0; i < 3; ++i) {
            mFadeTarget[i] = 0.0f;
            mFadeCurrent[i] = *vol[i];
            mFadeStep[i] = ms ? -mFadeCurrent[i] / n : 0.0f;
            any = any || mFadeStep[i] != 0.0f;
        }
        // With no time, or with all levels already 0, the steps would be 0 and stepFade() would
        // not see the fade end, leaving the voice without its stop. A step of -1 takes it to the
        // end.
        if (!ms || !any)
            for (float& st : mFadeStep) st = -1.0f;
        return;
    }
    if (kind < 7 || kind > 9) return;
    float t[3] = {v, sv, l};
    // Kind 7 gives the target levels themselves, kind 8 factors on the present levels, and kind 9
    // percentages of the entry's own levels: 50 on an own gain of 0.8 gives 0.4.
    if (kind == 8) {
        for (uint32_t i = 0; i < 3; ++i) t[i] *= *vol[i];
    } else if (kind == 9) {
        const Entry* e = mpTable ? mpTable->findRequest(mEntryNo) : nullptr;
        // If the entry is not found the own levels are 0, so a fade of kind 9 goes to silence.
        const float own[3] = {e ? dbGain(e->volumeDb) : 0.0f, e ? dbGain(e->sendDb) : 0.0f, e ? dbGain(e->lfeDb) : 0.0f};
        for (uint32_t i = 0; i < 3; ++i) t[i] = own[i] * t[i] * 0.01f;
    }
    mFadeMode = FADE_TO;
    bool any = false;
    for (uint32_t i = 0; i < 3; ++i) {
        mFadeTarget[i] = clampVolume(t[i]);
        mFadeCurrent[i] = *vol[i];
        mFadeStep[i] = ms ? (mFadeTarget[i] - mFadeCurrent[i]) / n : 0.0f;
        any = any || mFadeStep[i] != 0.0f;
    }
    // A step of 1 ends the fade in both directions: stepFade() only asks whether the level is at
    // or above its target, and then sets it exactly. From 1.0 to 0.2, the first step already
    // passes the test.
    if (!ms || !any)
        for (float& st : mFadeStep) st = 1.0f;
}

void sSound::StreamVoice::stepFade(float ms) {
    if (mFadeMode == FADE_NONE) return;
    bool done = false;
    // The steps are made so that all levels arrive together, so the first one to arrive ends the
    // fade for all three. A level with step 0 has nothing to change and does not count as arrived.
    for (uint32_t i = 0; i < 3; ++i) {
        mFadeCurrent[i] += mFadeStep[i] * ms;
        if (mFadeMode == FADE_OUT) {
            if (mFadeStep[i] < 0.0f && mFadeCurrent[i] <= 0.0f) done = true;
        } else if ((mFadeStep[i] > 0.0f && mFadeCurrent[i] >= mFadeTarget[i]) ||
                   (mFadeStep[i] < 0.0f && mFadeCurrent[i] <= mFadeTarget[i])) {
            done = true;
        }
    }
    if (done) {
        // Removes the overshoot of the last step.
        for (uint32_t i = 0; i < 3; ++i) mFadeCurrent[i] = mFadeTarget[i];
        if (mFadeMode == FADE_OUT) mCommand = CMD_STOP;
        mFadeMode = FADE_NONE;
    }
    for (float& c : mFadeCurrent) c = clampVolume(c);
    mVolume1 = mFadeCurrent[0];
    mVolume2 = mFadeCurrent[1];
    mVolume3 = mFadeCurrent[2];
}

void sSound::StreamVoice::stopAtOnce() {
    sSound* s = ISound();
    if (!s) return;
    // Does the stream thread's work on the caller's thread; the service lock keeps prepare() and
    // feed() out meanwhile. It is taken before the flag lock, in the same order as in
    // serviceStreamVoice(), so the two threads cannot block each other.
    plat::ScopedLock service(s->mStreamServiceLock);
    plat::ScopedLock flags(s->mFlagLock);
    if (mDecoderOpen) {
        if (mpSource) mpSource->Stop(0);
        if (mpStreamData) mpStreamData->closeDecoder(mpDecoder);
        mDecoderOpen = false;
    }
    clear();
    // Pending requests must go too, or the stream thread would carry them out on the next stream
    // that uses this voice.
    mRequestFlags = 0;
}

// Slots 0-5: 1, 2 and 6 channels, each plain and with the music flag.
bool sSound::StreamVoice::makeSource(uint32_t k) {
    sSound* s = ISound();
    destroySource(k);
    if (!s || !s->isRunning() || k >= 6) return false;
    static constexpr uint16_t kChannels[3] = {1, 2, 6};
    // Slot 3, for example, is 3 / 2 = 1, two channels, and being odd it has the music flag.
    const uint16_t ch = kChannels[k / 2];
    // 16-bit samples at 48000 Hz: stereo has 4 bytes per frame and 192000 bytes per second.
    const WaveFormat f = {WAVE_FORMAT_PCM, ch, 48000, ch * 96000u, uint16_t(ch * 2), 16, 0};
    SourceVoice* v = nullptr;
    // The highest frequency ratio is 2.0, so the pitch can rise by one octave at most.
    if (failed(s->mpEngine->CreateSourceVoice(&v, &f, (k & 1) ? XAUDIO2_VOICE_MUSIC : 0, 2.0f, &mCallback, nullptr,
                                              nullptr)))
        return false;
    mpSources[k] = v;
    return true;
}

bool sSound::StreamVoice::createSource() {
    mpSource = nullptr;
    // 3 stands for a channel count that has no slot.
    const uint32_t base = mChannels == 1 ? 0 : mChannels == 2 ? 1 : mChannels == 6 ? 2 : 3;
    if (base == 3) return false;
    // Category 1 takes the odd slots with the music flag: six channels in category 1 give 2 * 2 +
    // 1 = 5.
    const uint32_t k = base * 2 + (mCategory == 1 ? 1 : 0);
    // Made new each time, so the source begins with an empty queue and no samples played.
    if (!makeSource(k)) return false;
    mpSource = mpSources[k];
    return true;
}

// Decoded as floats into the slot, then turned into 16 bits in place.
uint32_t sSound::StreamVoice::decodeInto(uint32_t slot, uint32_t frames) {
    if (!mpBuffer || !mpStreamData) return 0;
    uint8_t* at = mpBuffer + size_t(slot) * kSlotBytes;
    // A short stream is decoded across all slots in one go, so the whole buffer is cleared for it.
    // What the decoder does not fill stays silent.
    std::memset(at, 0, slot == 0 && mShortStream ? kBufferBytes : kSlotBytes);
    const uint32_t got = mpStreamData->decode(mpDecoder, reinterpret_cast<float*>(at), frames);
    const size_t n = size_t(got) * mChannels;
    // In blocks through local copies: the 16-bit writes stay behind the
    // floats still to be read, and each block converts in one plain loop.
    constexpr size_t kBlock = 256;
    for (size_t i = 0; i < n; i += kBlock) {
        const size_t m = n - i < kBlock ? n - i : kBlock;
        float f[kBlock];
        int16_t v[kBlock];
        // The second block reads bytes 1024 to 2047 and writes 512 to 1023, where the floats have
        // already been used.
        std::memcpy(f, at + i * 4, m * 4);
        // The loop below runs over the full block each time, so the tail of the last one is filled
        // with zeros; only m values are written back.
        if (m < kBlock) std::memset(f + m, 0, (kBlock - m) * 4);
        // Scales both signs by 32767 and cuts off the fraction: 0.5 becomes 16383 and -1 becomes
        // -32767.
        for (size_t k = 0; k < kBlock; ++k) v[k] = int16_t(int32_t(clampUnit(f[k]) * 32767.0f));
        std::memcpy(at + i * 2, v, m * 2);
    }
    return got;
}

void sSound::StreamVoice::submitSlot(uint32_t slot, uint32_t frames) {
    if (!mpSource || !frames) return;
    // Counted before the submit, because the end of the buffer may be reported at once. Counting
    // afterwards, OnBufferEnd() could find 0 and skip, and the slot would stay taken for good.
    mUncounted.fetch_add(1);
    Buffer b{};
    // With this flag on each buffer, the source's samplesPlayed restarts per buffer, which is what
    // the sum in trackPlayPosition() relies on.
    b.flags = XAUDIO2_END_OF_STREAM;
    b.audioBytes = frames * mChannels * 2;
    b.audioData = mpBuffer + size_t(slot) * kSlotBytes;
    b.context = this;
    mpSource->SubmitSourceBuffer(&b);
}

void sSound::StreamVoice::prepare() {
    sSound* s = ISound();
    mDecoderPosition = 0;
    mEndOfStream = false;
    mShortStream = false;
    mRingIndex = 0;
    mPlayPosition = mLastPlayed = 0;
    // Runs on the stream thread under the service lock.
    const bool made = s && mpStreamData && mpBuffer && mpDecoder && createSource();
    // After the new source voice: the old one's buffer ends not yet
    // delivered went with it, and none can reach the fresh counts.
    resetRing();
    if (!made) {
        // Marks the stream as ended without anything queued, so that update() stops the voice once
        // it is PLAYING.
        mEndOfStream = true;
        return;
    }
    // Must come before applyLevels(), which needs the output voice to set the matrices on.
    routeOutputs(mpSource);
    if (mReverbGroup >= 0) s->reapplyGroupMatrix(uint32_t(mReverbGroup));
    applyLevels();
    applyPitch();

    const uint32_t total = mpStreamData->getTotalSamples();
    const int32_t loopStart = mpStreamData->getLoopStart();
    const int32_t loopEnd = mpStreamData->getLoopEnd();
    uint32_t a = mStartPosition;
    // A start at or behind the loop end moves to the loop start: with a loop from 200 to 1000, a
    // start at 1500 becomes 200. Without a loop, a start behind the end becomes 0.
    if (loopEnd >= 0 && a >= uint32_t(loopEnd)) a = uint32_t(loopStart);
    else if (a >= total) a = 0;

    mDataSource = {mpStreamData, &mDecoderPosition};
    if (!mpStreamData->openDecoder(&mDataSource, mpDecoder)) {
        mEndOfStream = true;
        return;
    }
    mDecoderOpen = true;
    mDecodedPosition = 0;
    // A stream that fits the buffer whole is decoded from its start and
    // played from the start position, so its loop points keep their meaning.
    if (uint64_t(total) * mChannels * 4 <= kBufferBytes) {
        // Set before decoding, because decodeInto() clears the whole buffer only when it sees
        // this.
        mShortStream = true;
        const uint32_t got = decodeInto(0, total);
        mDecodedPosition = got;
        // The source counts only what it plays itself, so the part skipped by playBegin is put in
        // here.
        mPlayedFrames.store(a < got ? a : 0);
        Buffer b{};
        b.flags = XAUDIO2_END_OF_STREAM;
        b.audioBytes = got * mChannels * 2;
        b.audioData = mpBuffer;
        b.playBegin = a < got ? a : 0;
        b.context = this;
        // XAudio2 repeats the loop by itself, so mEndOfStream stays false and the voice plays
        // until it is stopped. A loop from 200 to 1000 has a length of 800. If the loop end was
        // not decoded, the buffer plays through once.
        if (loopEnd >= 0 && uint32_t(loopEnd) <= got) {
            b.loopBegin = uint32_t(loopStart);
            b.loopLength = uint32_t(loopEnd - loopStart);
            b.loopCount = XAUDIO2_LOOP_INFINITE;
        } else {
            mEndOfStream = true;
        }
        if (got) {
            mUncounted.fetch_add(1);
            mpSource->SubmitSourceBuffer(&b);
        } else {
            mEndOfStream = true;
        }
        return;
    }
    // If the seek fails, the decoder is taken to stand at the start, and the position counts must
    // say the same.
    if (a != 0 && !mpStreamData->seekSample(mpDecoder, a)) a = 0;
    mDecodedPosition = a;
    mPlayedFrames.store(a);
    // Fills the ring ahead of time but leaves the source stopped; start() sets it going.
    for (uint32_t k = 0; k < kSlots && !mEndOfStream; ++k)
        if (!feedSlot(false)) break;
}

bool sSound::StreamVoice::feed() { return feedSlot(true); }

bool sSound::StreamVoice::feedSlot(bool mayStart) {
    if (!mDecoderOpen || !mpStreamData) {
        mEndOfStream = true;
        return false;
    }
    const uint32_t total = mpStreamData->getTotalSamples();
    // A short stream was submitted whole in prepare(), and at the total there is nothing left to
    // decode.
    if (mShortStream || mDecodedPosition >= total) return false;
    // The slot to fill still waits for its buffer's end to be counted.
    if (mUncounted.load() >= kSlots) return false;
    const int32_t loopStart = mpStreamData->getLoopStart();
    const int32_t loopEnd = mpStreamData->getLoopEnd();
    uint32_t n = slotFrames();
    const uint32_t limit = loopEnd >= 0 ? uint32_t(loopEnd) : total;
    // Cuts the last piece to fit: with slots of 2000 frames, position 9000 and limit 10000, n
    // becomes 1000. The sum is taken in 64 bits so that it cannot wrap.
    if (uint64_t(mDecodedPosition) + n >= limit) {
        n = limit > mDecodedPosition ? limit - mDecodedPosition : 0;
        // With a loop, reaching the limit is not the end, as decoding goes on from the loop start.
        if (loopEnd < 0) mEndOfStream = true;
    }
    bool fed = false;
    if (n > 0) {
        const uint32_t got = decodeInto(mRingIndex, n);
        // A file that ends before its table says ends the stream.
        if (got == 0) {
            mEndOfStream = true;
            return false;
        }
        mDecodedPosition += got;
        if (mDecodedPosition <= total) {
            // Stored before the submit, because OnBufferEnd() reads it as soon as the buffer has
            // played.
            mSlotFrames[mRingIndex].store(got, std::memory_order_relaxed);
            VoiceState st{};
            // Read before the submit, so that 0 means the source had run dry and not that it holds
            // only the new buffer.
            mpSource->GetState(&st);
            submitSlot(mRingIndex, got);
            mRingIndex = (mRingIndex + 1) % kSlots;
            // Starts a source again after it ran dry. Not done from prepare(), where the voice is
            // not meant to sound yet.
            if (mayStart && st.buffersQueued == 0) mpSource->Start(0);
            fed = true;
        }
    }
    if (loopEnd >= 0 && mDecodedPosition >= uint32_t(loopEnd)) {
        // The piece before ended exactly at the loop end, so the next slot carries on from the
        // loop start and the seam falls between two buffers. If the seek fails, what is queued
        // plays out and the voice ends.
        if (mpStreamData->seekLoopStart(mpDecoder)) mDecodedPosition = uint32_t(loopStart);
        else mEndOfStream = true;
    }
    return fed;
}

void sSound::StreamVoice::serviceStop() {
    // Leaves the rest of the voice, its table reference included, to update() on the frame side.
    if (mpSource) mpSource->Stop(0);
    if (mDecoderOpen && mpStreamData) mpStreamData->closeDecoder(mpDecoder);
    mDecoderOpen = false;
}

// ---- the stream queue pass ----

void sSound::processStreamQueue() {
    mQueueLock.enter();
    // Fixed for the whole pass: a start also looks through the queue up to this count for options
    // and parameters meant for its new voice, even those queued behind it.
    const uint32_t count = mStreamQueueLength;
    for (uint32_t i = 0; i < count && mpStreamVoices; ++i) {
        const Command& c = mStreamQueue[i];
        switch (c.mMode) {
        case MODE_START: startStream(c, count); break;
        case MODE_STOP:
        case MODE_PAUSE:
        case MODE_RESUME:
        case MODE_PARAM:
        case MODE_FADE: commandStream(c); break;
        default: break;
        }
    }
    // Also done when there are no voices, so the commands do not pile up.
    dropTaken(mStreamQueue, &mStreamQueueLength, count);
    mQueueLock.leave();
    // Called after the queue lock is released, because the voices' callbacks run in there.
    updateStreamVoices();
}

void sSound::updateStreamVoices() {
    for (uint32_t i = 0; mpStreamVoices && i < mStreamVoiceNum; ++i) {
        StreamVoice& v = mpStreamVoices[i];
        if (v.mpUnit) {
            const uint32_t be = v.mpUnit->getBeFlag();
            // Done before the callback and the 3D update, so that neither sees a unit that is no
            // longer new or active.
            if (be != cUnit::BE_NEW && be != cUnit::BE_ACTIVE) v.mpUnit = nullptr;
        }
        if (v.mState == Voice::PLAYING || v.mState == Voice::PAUSED || v.waitsForDelay()) {
            if (v.mpCallback) {
                Voice* held = &v;
                v.mpCallback(&held, v.mCallbackUser);
            }
            if (v.mUpdate3D) update3D(v);
            // Only while playing, so a paused voice keeps its fade where it stood. It comes before
            // computeLevels() and update(), so the new levels can be heard in this frame.
            if (v.mState == Voice::PLAYING) v.stepFade(mFrameTime);
            computeLevels(v, 1.0f);
            // Without tracking, the 3D levels are worked out once and then kept.
            if (!v.mTrack3D) v.mUpdate3D = false;
        }
        v.update();
    }
}

// ---- stream starts ----

sSound::StreamVoice* sSound::findStreamVictim(const Entry* group, const cResource* table, int32_t owner,
                                              bool skipGivingWay) {
    // Without a group, every live voice can be the victim. Voices already giving way can be left
    // out, so that the same one is not chosen twice.
    return victimOf(mpStreamVoices, mStreamVoiceNum, [&](const StreamVoice& v) {
        return isLive(v) && (!group || groupMatch(v, *group, table, owner)) && !(skipGivingWay && v.mGivingWay);
    });
}

namespace {
// The three levels a request-kind fade takes from its entry: gains for
// kinds 7 and 8, percentages for kind 9.
void fadeLevels(const Entry& e, uint32_t kind, float out[3]) {
    if (kind == 9) {
        out[0] = e.volumeDb, out[1] = e.sendDb, out[2] = e.lfeDb;
    } else {
        out[0] = dbGain(e.volumeDb), out[1] = dbGain(e.sendDb), out[2] = dbGain(e.lfeDb);
    }
}
} // namespace

void sSound::streamGroup(const Entry& e, const cResource* table, int32_t owner, uint32_t kind) {
    float lv[3];
    fadeLevels(e, kind, lv);
    for (uint32_t i = 0; i < mStreamVoiceNum; ++i) {
        StreamVoice& v = mpStreamVoices[i];
        if (!isLive(v) || !groupMatch(v, e, table, owner)) continue;
        switch (kind) {
        // Only sets the command; the voice acts on it in its update at the end of the pass.
        case rSoundStreamRequest::KIND_STOP: v.mCommand = Voice::CMD_STOP; break;
        case rSoundStreamRequest::KIND_PAUSE:
            if (v.mState == Voice::PLAYING) v.mCommand = Voice::CMD_PAUSE;
            // Set even if the voice is not playing yet: start() looks at the flags and pauses it
            // as soon as it would play.
            v.mPauseFlags |= Voice::PAUSE_COMMAND | (v.waitsForDelay() ? Voice::PAUSE_DELAY : 0u);
            break;
        case rSoundStreamRequest::KIND_RESUME:
            // A voice that has only been told to prepare has nothing to resume, so its command is
            // turned into a start.
            if (v.mState == Voice::PAUSED || v.mState == Voice::PREPARING) v.mCommand = Voice::CMD_RESUME;
            else if (v.mCommand == Voice::CMD_PREPARE) v.mCommand = Voice::CMD_START;
            v.mPauseFlags &= ~(Voice::PAUSE_COMMAND | (v.waitsForDelay() ? Voice::PAUSE_DELAY : 0u));
            break;
        default: v.fade(kind, e.fadeTime, lv[0], lv[1], lv[2]); break;
        }
    }
}

int32_t sSound::startStream(const Command& c, uint32_t count) {
    auto* table = static_cast<rSoundStreamRequest*>(c.mpResource);
    if (!table || !mpStreamVoices) return 0;
    StartOptions o;
    gatherOptions(mStreamQueue, c, count, &o);
    // A chain that comes back to an earlier request ends after as many
    // steps as the table has requests.
    const uint32_t limit = table->getRequestCount();
    int32_t n = c.mRequestNo;
    int32_t result = 0;
    // Carries out one request and returns false for a kind it does not handle. The number n is
    // taken by reference, so a voice started by a random pick is given the number of the random
    // request, not that of the pick.
    auto act = [&](const Entry& e, bool head) {
        switch (e.kind) {
        case rSoundStreamRequest::KIND_PLAY:
        case rSoundStreamRequest::KIND_FADE_IN:
        case rSoundStreamRequest::KIND_PREPARED: result = playStream(c, e, n, &o, head, count); return true;
        case rSoundStreamRequest::KIND_STOP:
        case rSoundStreamRequest::KIND_PAUSE:
        case rSoundStreamRequest::KIND_RESUME:
        case rSoundStreamRequest::KIND_FADE_OUT:
        case rSoundStreamRequest::KIND_FADE_TO:
        case rSoundStreamRequest::KIND_FADE_RELATIVE:
        case rSoundStreamRequest::KIND_FADE_PERCENT: streamGroup(e, c.mpResource, c.mOwner, e.kind); return true;
        default: return false;
        }
    };
    for (uint32_t step = 0; step < limit; ++step) {
        const Entry* e = n < 0 ? nullptr : table->findRequest(uint32_t(n));
        if (!e) {
            // Only a missing first request is an error; a chain that later points to nothing
            // simply ends.
            if (step == 0) result = mLastStreamResult = -1;
            break;
        }
        if (e->kind == rSoundStreamRequest::KIND_RANDOM) {
            const int32_t pick = rSoundRandom::pick(table->getRandom(), e->randomEntry);
            const Entry* pe = pick < 0 ? nullptr : table->findRequest(uint32_t(pick));
            // A pick that is empty or itself random is passed over, so random requests do not
            // nest.
            if (pe && pe->kind != 0 && pe->kind != rSoundStreamRequest::KIND_RANDOM) {
                int32_t m = pick;
                // Plays the picked request and its own chain, under the same limit. Afterwards the
                // outer chain goes on from the random request, not from the pick.
                for (uint32_t j = 0; j < limit && pe; ++j) {
                    act(*pe, step == 0 && j == 0);
                    const int32_t next = pe->nextRequest;
                    if (next == -1 || next == m) break;
                    m = next;
                    pe = table->findRequest(uint32_t(m));
                }
            }
        } else if (!act(*e, step == 0)) {
            return result;
        }
        const int32_t next = e->nextRequest;
        if (next == -1 || next == n) break;
        // Only the priority and steal-on-equal options hold for one request.
        if (!o.keepPriority) o.priority = 255;
        if (!o.keepSteal) o.stealEqual = 255;
        n = next;
    }
    return result;
}

int32_t sSound::playStream(const Command& c, const Entry& e, int32_t no, StartOptions* o, bool head,
                           uint32_t count) {
    if (!e.stream) return mLastStreamResult = -2;
    const uint8_t p = o->priority != 255 ? o->priority : e.priority;
    const uint8_t s = o->stealEqual != 255 ? o->stealEqual : e.stealEqual;

    uint32_t instances = 0;
    for (uint32_t i = 0; i < mStreamVoiceNum; ++i) {
        const StreamVoice& v = mpStreamVoices[i];
        if (!isLive(v) || !groupMatch(v, e, c.mpResource, c.mOwner)) continue;
        // A voice of the group is still in its block time, which refuses the new start outright.
        if (v.mBlockTime > 0.0f) return mLastStreamResult = -3;
        // A voice that is already fading out to make room does not count against the limit.
        if (!v.mGivingWay) ++instances;
    }
    if (e.instanceLimit != 0) {
        while (instances >= e.instanceLimit) {
            StreamVoice* victim = findStreamVictim(&e, c.mpResource, c.mOwner, true);
            if (!victim) break;
            // A start takes the place of a lower priority, or of an equal one only if s is 1: with
            // 5 against 5 and s at 0 it is refused with -4, with 6 against 5 it goes ahead.
            if (victim->mPriority > p || (victim->mPriority == p && s != 1)) return mLastStreamResult = -4;
            const Entry* own = victim->mpTable ? victim->mpTable->findRequest(victim->mEntryNo) : nullptr;
            // The fade time is that of the stolen voice's own entry. Such a voice goes on sounding
            // for a while, so the new stream needs another voice.
            if (own && own->stealFadeTime > 0) {
                victim->fade(rSoundStreamRequest::KIND_FADE_OUT, own->stealFadeTime, 0.0f, 0.0f, 0.0f);
                victim->mGivingWay = true;
            } else {
                victim->mCommand = Voice::CMD_STOP;
            }
            --instances;
        }
    }

    StreamVoice* v = nullptr;
    for (uint32_t i = 0; i < mStreamVoiceNum && !v; ++i) {
        StreamVoice& w = mpStreamVoices[i];
        // An idle voice with a start or prepare pending, or a delay running, is already taken.
        if (w.mState == Voice::IDLE && w.mCommand != Voice::CMD_START && w.mCommand != Voice::CMD_PREPARE &&
            !(w.mDelay > 0.0f))
            v = &w;
    }
    for (uint32_t i = 0; i < mStreamVoiceNum && !v; ++i) {
        StreamVoice& w = mpStreamVoices[i];
        // Next best is a voice that is about to stop anyway; its stop is finished here and now
        // instead of on the stream thread.
        if (w.mCommand == Voice::CMD_STOP) {
            w.stopAtOnce();
            v = &w;
        }
    }
    if (!v) {
        // As a last resort any live voice may be taken, even one that is giving way, under the
        // same priority rule as above.
        StreamVoice* victim = findStreamVictim(nullptr, nullptr, -1, false);
        if (!victim || !(victim->mPriority < p || (victim->mPriority == p && s == 1))) return mLastStreamResult = -5;
        victim->mCommand = Voice::CMD_STOP;
        victim->stopAtOnce();
        v = victim;
    }

    // Must come before setRequest(), because it releases the voice's table.
    v->clear();
    v->setRequest(static_cast<rSoundStreamRequest*>(c.mpResource), e.stream);
    v->takeRequest(c, e, no, p, s);
    // Number of the entry itself, used later to find its steal fade time and its own levels for a
    // percentage fade.
    v->mEntryNo = e.requestNo;
    v->mChannels = e.stream->getChannels();
    v->mStorageKind = e.storageKind;
    v->mVolume1 = dbGain(e.volumeDb);
    v->mVolume2 = dbGain(e.sendDb);
    v->mVolume3 = dbGain(e.lfeDb);
    v->mCategory = e.category <= 5 ? e.category : 1;
    if (e.kind == rSoundStreamRequest::KIND_PREPARED) {
        // The voice is prepared but held by its pause flag until a resume, so the entry's delay
        // does not apply.
        v->mPauseFlags |= Voice::PAUSE_COMMAND;
        v->mDelay = 0.0f;
    } else {
        v->mDelay = float(e.delay);
    }
    const bool positioned = startPosition(*v, c);
    v->mVolume1 *= randomVolume(e.randomVolumeMinDb, e.randomVolumeMaxDb, o, head);
    v->addRandomPitch(e.randomPitchMin, e.randomPitchMax, &o->chainPitchValue, o->chainPitch, head);
    limitStart(*v, positioned);
    // Comes after the random volume, because the levels reached so far become the targets before
    // fade() sets them to 0.
    if (e.kind == rSoundStreamRequest::KIND_FADE_IN) v->fade(5, e.fadeTime, v->mVolume1, v->mVolume2, v->mVolume3);

    // Parameters queued for this start are applied now, so the voice begins with them instead of
    // changing after it has started.
    for (uint32_t i = 0; i < count; ++i) {
        const Command& q = mStreamQueue[i];
        if (q.mMode != MODE_PARAM || !nSoundMatch::reachesNewVoice(q, *v, c.mRequestNo)) continue;
        // Kind 24 replaces the entry's delay. A prepared request keeps 0.
        if (q.mKind == 24) {
            if (e.kind != rSoundStreamRequest::KIND_PREPARED) v->mDelay = float(q.mValue.u[0]);
        } else {
            applyParameter(v, q);
        }
    }
    beginVoice(*v, c);
    if (v->mUpdate3D) update3D(*v);
    computeLevels(*v, 1.0f);
    if (!v->mTrack3D) v->mUpdate3D = false;
    v->mStartSerial = ++mStartSerial;
    return mLastStreamResult = 0;
}

// ---- commands on stream voices ----

void sSound::commandStream(const Command& c) {
    // For streams only a stop of kind 0 is carried out.
    if (c.mMode == MODE_STOP && c.mKind != 0) return;
    // Turns the command's kinds 0 to 4 into those of fade(): 0 fades in, 1 to 3 fade to a level,
    // and 4 fades out.
    static constexpr uint32_t kFadeKind[5] = {5, 7, 8, 9, 6};
    auto* table = static_cast<rSoundStreamRequest*>(c.mpResource);
    int32_t n = c.mRequestNo;
    // One round for each request of the chain; nextInChain() moves n on and ends the loop.
    for (uint32_t step = 0;; ++step) {
        for (uint32_t i = 0; i < mStreamVoiceNum; ++i) {
            StreamVoice& v = mpStreamVoices[i];
            if (!isLive(v) || !matchesCommand(v, c.mpResource, n, c.mOwner)) continue;
            switch (c.mMode) {
            case MODE_STOP: v.mCommand = Voice::CMD_STOP; break;
            case MODE_PAUSE:
                if (v.mState == Voice::PLAYING) v.mCommand = Voice::CMD_PAUSE;
                v.mPauseFlags |= Voice::PAUSE_COMMAND | (v.waitsForDelay() ? Voice::PAUSE_DELAY : 0u);
                break;
            case MODE_RESUME:
                if (v.mState == Voice::PAUSED || v.mState == Voice::PREPARING) v.mCommand = Voice::CMD_RESUME;
                else if (v.mCommand == Voice::CMD_PREPARE) v.mCommand = Voice::CMD_START;
                v.mPauseFlags &= ~(Voice::PAUSE_COMMAND | (v.waitsForDelay() ? Voice::PAUSE_DELAY : 0u));
                break;
            case MODE_PARAM: applyParameter(&v, c); break;
            case MODE_FADE:
                if (c.mKind >= 0 && c.mKind < 5)
                    v.fade(kFadeKind[c.mKind], c.mValue.u[0], c.mValue.f[1], c.mValue.f[2], c.mValue.f[3]);
                break;
            default: break;
            }
        }
        if (!nextInChain(table, c.mFollowChain, step, &n)) break;
    }
}

void sSound::stopStreamImmediately(rSoundStreamRequest* table, int32_t no, int32_t owner, uint8_t followChain) {
    // Works on the voices directly instead of through the queue, so they are free on return. A
    // start still waiting in the queue is not touched.
    lock();
    if (mpStreamVoices) {
        int32_t n = no;
        for (uint32_t step = 0;; ++step) {
            for (uint32_t i = 0; i < mStreamVoiceNum; ++i) {
                StreamVoice& v = mpStreamVoices[i];
                // Asks isBusy() and not isLive(), which leaves out a voice that has already been
                // told to stop.
                if (v.isBusy() && matchesCommand(v, table, n, owner)) v.stopAtOnce();
            }
            if (!nextInChain(table, followChain, step, &n)) break;
        }
    }
    unlock();
}
