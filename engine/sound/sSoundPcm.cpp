// The PCM voice and the sound system's calls on it.
#include "engine/core/KxAllocator.h"
#include "engine/sound/sSoundVoice.h"

#include <cmath>
#include <cstring>

using namespace plat::audio;

// The ring comes from the sound system's own allocator, and the destructor gives it back there.
// Without an allocator mpRing stays null, and copyIn() then refuses any write that is not empty.
// mWritePosition is the next byte to fill, mSubmittedEnd the place where bytes not yet submitted
// begin, and mPending their count while the voice is idle.
sSound::PcmVoice::PcmVoice() {
    KxAllocator* a = sSound::DTI.getAllocator();
    mpRing = a ? static_cast<uint8_t*>(a->alloc(kRingBytes, 16)) : nullptr;
    reset();
}

sSound::PcmVoice::~PcmVoice() {
    if (mpSource) mpSource->DestroyVoice();
    mpSource = nullptr;
    if (mpRing) sSound::DTI.getAllocator()->free(mpRing);
}

void sSound::PcmVoice::reset() {
    // mIndex is saved around Voice::reset(), so the voice keeps its index.
    const uint32_t index = mIndex;
    Voice::reset();
    mIndex = index;
    if (mpRing) std::memset(mpRing, 0, kRingBytes);
    mWritePosition = 0;
    mSubmittedEnd = 0;
    mSampleBits = 16;
    for (float& g : mGain) g = 1.0f;
    mPieceHead = mPieceCount = 0;
    mPending = 0;
}

// Cuts the ring to whole sample frames, so that wrapping does not split one. With six channels of
// 16 bits a frame is 12 bytes, and a ring of 65536 bytes would be used up to 65532. A frame of 0
// bytes must not reach the modulo. The length changes with the channel count.
uint32_t sSound::PcmVoice::ringLength() const {
    const uint32_t block = mChannels * (mSampleBits / 8);
    return block ? kRingBytes - kRingBytes % block : kRingBytes;
}

// The earlier source is destroyed first, so mpSource is null on each failing path. Two channels of
// 16 bits give a block of 4 bytes and 192000 bytes per second.
bool sSound::PcmVoice::createSource() {
    sSound* s = ISound();
    if (mpSource) mpSource->DestroyVoice();
    mpSource = nullptr;
    if (!s || !s->isRunning()) return false;
    const uint16_t block = uint16_t(mChannels * (mSampleBits / 8));
    const WaveFormat f = {WAVE_FORMAT_PCM, uint16_t(mChannels), 48000, uint32_t(block) * 48000u, block,
                          uint16_t(mSampleBits), 0};
    SourceVoice* v = nullptr;
    if (failed(s->mpEngine->CreateSourceVoice(&v, &f, 0, 2.0f, nullptr, nullptr, nullptr))) return false;
    mpSource = v;
    return true;
}

void sSound::PcmVoice::start() {
    sSound* s = ISound();
    if (!s || !s->isRunning() || mState != IDLE) return;
    mState = PLAYING;
    if (!createSource()) return;
    mpSource->Stop(0);
    mpSource->FlushSourceBuffers();
    // The voice sends straight to the mastering voice. This has to be set before applyLevels(),
    // whose matrix names that same destination.
    const SendDescriptor d = {0, s->mpMastering};
    const VoiceSends sends = {1, &d};
    mpSource->SetOutputVoices(&sends);
    // The first pieces play at the client's level, not at the reset's.
    computeLevels();
    applyLevels();
    // What was written while idle goes out as one piece.
    const uint32_t len = ringLength();
    if (mPending) {
        // A submitted buffer must be contiguous, so bytes that run over the ring's end go out in
        // two parts. With a length of 1000, mSubmittedEnd 900 and 300 pending, 100 bytes go from
        // 900 and 200 from 0.
        const uint32_t first = mPending < len - mSubmittedEnd ? mPending : len - mSubmittedEnd;
        submitRange(mSubmittedEnd, first);
        if (first < mPending) submitRange(0, mPending - first);
        mSubmittedEnd = mWritePosition;
        mPending = 0;
    }
    mpSource->Start(0);
}

// The source is gone before reset() clears the ring it reads from. Pending bytes are dropped too,
// so the next start plays only what is written after this.
void sSound::PcmVoice::stop() {
    mState = IDLE;
    if (mpSource) {
        mpSource->Stop(0);
        mpSource->FlushSourceBuffers();
        mpSource->DestroyVoice();
        mpSource = nullptr;
    }
    reset();
}

// The source voice keeps running: the client stops feeding it.
void sSound::PcmVoice::pause() {
    if (mState == PLAYING) mState = PAUSED;
}

void sSound::PcmVoice::resume() {
    if (mState == PAUSED) mState = PLAYING;
}

// Levels that change during a pause are still computed by stepPcmVoice() but reach the source only
// after resume().
void sSound::PcmVoice::update() {
    if (mState == PLAYING) applyLevels();
}

float sSound::PcmVoice::getVolume() {
    sSound* s = ISound();
    return (s ? s->getMasterVolume(MV_BGM) : 0.0f) * mVolume1;
}

// Mono fills one slot, stereo two and six channels all of them. Other counts leave silence, and
// applyLevels() sets no matrix for them.
void sSound::PcmVoice::computeLevels() {
    const float g = getVolume();
    for (float& x : mGain) x = 0.0f;
    if (mChannels == 1) mGain[C] = g;
    else if (mChannels == 2) mGain[FL] = mGain[FR] = g;
    else if (mChannels == 6)
        for (float& x : mGain) x = g;
}

void sSound::PcmVoice::applyLevels() {
    sSound* s = ISound();
    if (!mpSource || !s || !s->isRunning() || !s->mpMastering) return;
    VoiceDetails d{};
    s->mpMastering->GetVoiceDetails(&d);
    // The matrix runs by output, then source channel: index o * ch + c. For stereo, output 1 takes
    // channel 1 at index 1 * 2 + 1 = 3. The limit of 6 keeps the indices inside m.
    const uint32_t out = d.inputChannels < 6 ? d.inputChannels : 6;
    const uint32_t ch = mChannels;
    if (ch != 1 && ch != 2 && ch != 6) return;
    float m[6 * 6] = {};
    if (out == 2) {
        // The voice bypasses the final submix and its down-mix: each
        // channel's six levels are folded into the pair here, with the
        // down-mix gains of this frame.
        for (uint32_t c = 0; c < ch; ++c) {
            float six[6] = {};
            if (ch == 1) std::memcpy(six, mGain, sizeof six);
            else six[c] = mGain[c];
            s->foldToPair(six, &m[c], &m[ch + c]);
        }
    } else {
        for (uint32_t o = 0; o < out; ++o) {
            if (ch == 1) m[o] = mGain[o];
            else if (ch == 2 && o < 2) m[o * 2 + o] = mGain[o];
            else if (ch == 6) m[o * 6 + o] = mGain[o];
        }
    }
    mpSource->SetOutputMatrix(s->mpMastering, ch, out, m);
}

// The engine reads the bytes from the ring itself, so they must stay untouched until played; the
// piece list records where they lie. A failed submit leaves no record.
void sSound::PcmVoice::submitRange(uint32_t at, uint32_t n) {
    if (!mpSource || !n) return;
    Buffer b{};
    b.audioData = mpRing + at;
    b.audioBytes = n;
    if (failed(mpSource->SubmitSourceBuffer(&b))) return;
    // The slot is taken before the head moves. With kPieces 4, head 1 and 4 pieces, it is (1 + 4)
    // % 4 = 1: the oldest record is overwritten and the head goes on to 2.
    const uint32_t slot = (mPieceHead + mPieceCount) % kPieces;
    if (mPieceCount == kPieces) mPieceHead = (mPieceHead + 1) % kPieces;
    else ++mPieceCount;
    mPieceAt[slot] = at;
    mPieceBytes[slot] = n;
}

// Drops the records of finished pieces from the head, then adds up the rest. A piece partly played
// counts in full.
uint32_t sSound::PcmVoice::queuedBytes() {
    if (!mpSource) {
        mPieceHead = mPieceCount = 0;
        return 0;
    }
    VoiceState st{};
    mpSource->GetState(&st);
    // The engine holds the newest buffersQueued pieces.
    while (mPieceCount > st.buffersQueued) {
        mPieceHead = (mPieceHead + 1) % kPieces;
        --mPieceCount;
    }
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < mPieceCount; ++i) bytes += mPieceBytes[(mPieceHead + i) % kPieces];
    return bytes;
}

uint32_t sSound::PcmVoice::occupiedBytes() {
    if (mPending) return mPending;
    const uint32_t len = ringLength();
    if (queuedBytes() == 0) return 0;
    const uint32_t oldest = mPieceAt[mPieceHead];
    // With a length of 1000, the oldest piece at 900 and the write position at 200, 300 bytes are
    // taken; adding len first keeps the unsigned subtraction from wrapping. A distance of 0 with
    // pieces queued means a full ring, not an empty one.
    const uint32_t dist = (mWritePosition + len - oldest) % len;
    return dist ? dist : len;
}

// Takes all n bytes or none. A null source writes zeros.
bool sSound::PcmVoice::copyIn(const void* bytes, uint32_t n) {
    const uint32_t len = ringLength();
    if (!mpRing || n == 0) return n == 0;
    // Never over bytes the engine still plays or the start will submit.
    if (n > len - occupiedBytes()) return false;
    // The ring may have become shorter since the last write, when the channel count changed.
    if (mWritePosition >= len) mWritePosition = 0;
    const uint32_t at = mWritePosition;
    const uint32_t first = n < len - at ? n : len - at;
    if (bytes) {
        std::memcpy(mpRing + at, bytes, first);
        std::memcpy(mpRing, static_cast<const uint8_t*>(bytes) + first, n - first);
    } else {
        std::memset(mpRing + at, 0, first);
        std::memset(mpRing, 0, n - first);
    }
    mWritePosition = (at + n) % len;
    return true;
}

bool sSound::PcmVoice::write(const void* bytes, uint32_t n) {
    if (!bytes) return false;
    // Has to be read before copyIn() moves the position, with the same return to 0.
    const uint32_t at = mWritePosition < ringLength() ? mWritePosition : 0;
    if (!copyIn(bytes, n)) return false;
    if (mState == IDLE) {
        mPending += n;
        return true;
    }
    const uint32_t len = ringLength();
    const uint32_t first = n < len - at ? n : len - at;
    submitRange(at, first);
    if (first < n) submitRange(0, n - first);
    mSubmittedEnd = mWritePosition;
    return true;
}

bool sSound::PcmVoice::writeSilence() {
    if (!copyIn(nullptr, kSilenceBytes)) return false;
    if (mState == IDLE) mPending += kSilenceBytes;
    return true;
}

bool sSound::PcmVoice::hasRoom() {
    sSound* s = ISound();
    if (!s || !s->isRunning()) return false;
    // Idle writes gather until start(), so no source means room; copyIn() still refuses what does
    // not fit.
    if (!mpSource) return true;
    VoiceState st{};
    mpSource->GetState(&st);
    return st.buffersQueued < kMaxQueued && queuedBytes() <= kRingBytes / 2;
}

bool sSound::PcmVoice::isQueued() {
    sSound* s = ISound();
    if (!s || !s->isRunning() || !mpSource) return false;
    VoiceState st{};
    mpSource->GetState(&st);
    return st.buffersQueued > 0;
}

// ---- the calls of sSound ----

void sSound::acquirePcmVoice(int32_t owner, uint32_t sampleBits) {
    cSystemLock lock(this);
    // Only an idle voice can be taken, even one that another owner held.
    if (!mpPcmVoice || mpPcmVoice->mState != Voice::IDLE) return;
    mpPcmVoice->reset();
    mpPcmVoice->mOwner = owner;
    mpPcmVoice->setSampleBits(sampleBits);
}

void sSound::setPcmChannels(int32_t owner, uint32_t count) {
    cSystemLock lock(this);
    if (mpPcmVoice && mpPcmVoice->mOwner == owner) mpPcmVoice->mChannels = count;
}

void sSound::setPcmVolume(int32_t owner, float value, bool dB) {
    cSystemLock lock(this);
    if (!mpPcmVoice || mpPcmVoice->mOwner != owner) return;
    // Decibels become a factor: -20 gives 0.1, and -96 or less gives silence.
    mpPcmVoice->mVolume1 = !dB ? value : value <= -96.0f ? 0.0f : std::pow(10.0f, value / 20.0f);
}

void sSound::startPcmVoice(int32_t owner) {
    cSystemLock lock(this);
    if (mpPcmVoice && mpPcmVoice->mOwner == owner) mpPcmVoice->start();
}

void sSound::stopPcmVoice(int32_t owner) {
    cSystemLock lock(this);
    if (mpPcmVoice && mpPcmVoice->mOwner == owner) mpPcmVoice->stop();
}

bool sSound::canSubmitPcm(int32_t owner) {
    cSystemLock lock(this);
    // A caller that does not own the voice is told yes; submitPcm() then drops its bytes.
    if (!mpPcmVoice || mpPcmVoice->mOwner != owner) return true;
    return mpPcmVoice->hasRoom();
}

void sSound::submitPcm(int32_t owner, const void* bytes, uint32_t n) {
    cSystemLock lock(this);
    if (mpPcmVoice && mpPcmVoice->mOwner == owner) mpPcmVoice->write(bytes, n);
}

void sSound::submitPcmSilence(int32_t owner) {
    cSystemLock lock(this);
    if (mpPcmVoice && mpPcmVoice->mOwner == owner) mpPcmVoice->writeSilence();
}

bool sSound::isPcmQueued(int32_t owner) {
    cSystemLock lock(this);
    if (!mpPcmVoice || mpPcmVoice->mOwner != owner) return false;
    return mpPcmVoice->isQueued();
}

void sSound::stepPcmVoice() {
    cSystemLock lock(this);
    if (!mpPcmVoice) return;
    if (mpPcmVoice->mState == Voice::PLAYING || mpPcmVoice->mState == Voice::PAUSED) mpPcmVoice->computeLevels();
    mpPcmVoice->update();
}
