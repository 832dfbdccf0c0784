// What the frame update does with each queued SE command: the request
// walk, the start of one request, limits, stealing and command matching.
#include "engine/sound/sSound.h"

#include <cstring>

void sSound::createVoices() {}
void sSound::destroyVoices() {}
sSound::SeVoice* sSound::seVoiceAt(uint32_t) { return nullptr; }
void sSound::createEngine() { mEngineReady = false; }
void sSound::destroyEngine() { mEngineReady = false; }
void sSound::updateOutputSettings() {}
void sSound::releaseAll() {
    clearSeQueue();
    clearStreamQueue();
}
void sSound::setDefaults() {
    for (float& v : mMasterVolume) v = 1.0f;
    mDopplerScale = 1.0f;
    clearSeQueue();
    clearStreamQueue();
    for (uint32_t i = 0; i < kListenerNum; ++i) {
        mListener[i].setIdentity();
        mListenerInverse[i].setIdentity();
    }
    mDefaultListenerMask = 1;
    mSonicSpeed = kDefaultSonicSpeed;
    mFrameTime = 1.0f;
    mStartSerial = 0;
    mCorrectVolume = true;
}
void sSound::suspendAll() {}
void sSound::resumeAll() {}
void sSound::processSeQueue() { clearSeQueue(); }
void sSound::applyParameter(SeVoice*, const RequestCommand&) {}
int32_t sSound::startSe(const RequestCommand&, uint32_t) { return 0; }
void sSound::stopSeImmediately(rSoundRequest*, int32_t, int32_t, uint8_t) {}
bool sSound::isSeRequestLooped(rSoundRequest*, int32_t) { return false; }
void sSound::setSoundCurveSet(rSoundCurveSet*) {}
void sSound::setSoundDirectionalSet(rSoundDirectionalSet*) {}
void sSound::setSoundReverb(rSoundReverb*) {}
void sSound::setSoundEQ(rSoundEQ*) {}
void sSound::setSpeakerAngle(uint32_t which, float f) { if (which < 4) mSpeakerAngle[which] = f; }
void sSound::setSpeakerAngles(float a, float b, float c, float d) {
    mSpeakerAngle[0] = a; mSpeakerAngle[1] = b; mSpeakerAngle[2] = c; mSpeakerAngle[3] = d;
}
void sSound::levelJob(void*, uint32_t) {}
void sSound::callbackJob(void*) {}
void sSound::updateSeVoices() {}
void sSound::createPropertyList(KxPropertyList*) {}
