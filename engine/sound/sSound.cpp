#include "engine/sound/sSound.h"

#include "engine/app/sApp.h"

#include <cmath>

KX_IMPLEMENT_CLASS(sSound, cSystem)
KX_IMPLEMENT_CLASS(rSoundStreamRequest, cResource)

namespace {
constinit sSound* gSound = nullptr;

float masterVolume(float v, bool dB) {
    if (dB) v = std::pow(10.0f, v / 20.0f);
    if (!(v >= 0.0f)) return 0.0f;   // NaN too
    return v > sSound::kMaxMasterVolume ? sSound::kMaxMasterVolume : v;
}
} // namespace

sSound* ISound() { return gSound; }

sSound::sSound() {
    gSound = this;
    for (uint32_t i = 0; i < 4; ++i) {
        mListener[i].setIdentity();
        mListenerInverse[i].setIdentity();
    }
    constructOutput();
    if (sApp* app = IApp()) {
        KxPropertyNode n;
        n.initField(this, PT_S32, "SeVoiceNum", &mSeVoiceNum, 0);
        app->addIntItem(sApp::GROUP_SOUNDS, n, 16, 128, nullptr);
    }
}

sSound::~sSound() {
    destroyOutput();
    if (gSound == this) gSound = nullptr;
}

// With no voices there is nothing to start, stop or change: the queued
// commands are taken and dropped.
void sSound::update() {
    ++mUpdateCount;
    lock();
    mSeCount = 0;
    mStreamCount = 0;
    unlock();
}

bool sSound::push(SoundCommand* queue, uint32_t capacity, uint32_t* count, const SoundCommand& c) {
    lock();
    const bool room = *count < capacity;
    if (room) queue[(*count)++] = c;
    unlock();
    return room;
}

bool sSound::requestSe(rSoundRequest* request, int32_t no, int32_t owner, int32_t a, int32_t b) {
    return push(mSeQueue, kSeQueueSize, &mSeCount, {SoundCommand::SE_START, request, no, owner, a, b, 0.0f, 0});
}

bool sSound::stopSe(rSoundRequest* request, int32_t no, int32_t owner, int32_t flag) {
    return push(mSeQueue, kSeQueueSize, &mSeCount, {SoundCommand::SE_STOP, request, no, owner, flag, 0, 0.0f, flag});
}

bool sSound::setSeVolume(rSoundRequest* request, int32_t no, int32_t owner, float volume, int32_t flag) {
    return push(mSeQueue, kSeQueueSize, &mSeCount, {SoundCommand::SE_VOLUME, request, no, owner, 0, 0, volume, flag});
}

bool sSound::setSePan(rSoundRequest* request, int32_t no, int32_t owner, int32_t direction, int32_t flag) {
    return push(mSeQueue, kSeQueueSize, &mSeCount,
                {SoundCommand::SE_PAN, request, no, owner, direction & 255, 0, 0.0f, flag});
}

bool sSound::requestStream(rSoundStreamRequest* request, int32_t no, int32_t owner, int32_t a, int32_t b) {
    return push(mStreamQueue, kStreamQueueSize, &mStreamCount,
                {SoundCommand::STREAM_START, request, no, owner, a, b, 0.0f, 0});
}

bool sSound::stopStreams(rSoundStreamRequest* request, int32_t no, int32_t owner, int32_t chain) {
    return push(mStreamQueue, kStreamQueueSize, &mStreamCount,
                {SoundCommand::STREAM_STOP, request, no, owner, chain, 0, 0.0f, chain});
}

bool sSound::setStreamChannelLevel(rSoundStreamRequest* request, int32_t no, int32_t owner, int32_t channel,
                                   float level, int32_t a, bool dB) {
    if (dB) level = std::pow(10.0f, level / 20.0f);
    return push(mStreamQueue, kStreamQueueSize, &mStreamCount,
                {SoundCommand::STREAM_LEVEL, request, no, owner, channel, a, level, 0});
}

void sSound::setStreamVoiceCount(uint32_t n) { mStreamVoiceCount = n > kMaxStreamVoices ? kMaxStreamVoices : n; }
void sSound::setBgmVolume(float volume, bool dB) { mMasterVolume[MV_BGM] = mBgmVolume = masterVolume(volume, dB); }
void sSound::setTotalVolume(float volume, bool dB) { mMasterVolume[MV_TOTAL] = mTotalVolume = masterVolume(volume, dB); }
