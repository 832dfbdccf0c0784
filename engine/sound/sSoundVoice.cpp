/*
 * Runs the state machine the voices share and the SE voice built on it, which plays one ADPCM
 * buffer through a source voice. A caller fills in wave, envelope and resources, then sets a delay
 * or a pending command. Each update turns a finished wave into a stop command, refreshes levels
 * and pitch, and then runs the delay and the command. The envelope step ends a voice the same way,
 * by leaving CMD_STOP for the next update. Every stop resets the voice to idle and drops its
 * resource references.
 */
#include "engine/sound/sSoundVoice.h"

#include "engine/collision/KxRandom.h"

#include <cmath>

using namespace plat::audio;

sSound::Voice::Voice() { reset(); }

// Leaves the source, output and send voice pointers alone, so a stopped SE voice keeps its source
// until the next start replaces it. Priority, group keys and the chained request also stay until
// takeRequest overwrites them.
void sSound::Voice::reset() {
    mRequestNo = -1;
    mAskedRequestNo = -1;
    mOwner = -1;
    mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    mRot = {0.0f, 0.0f, 0.0f, 1.0f};
    mCategory = 0;
    mpUnit = nullptr;
    mJoint = -1;
    mVolume1 = mVolume2 = mVolume3 = 0.0f;
    mSend = 0.0f;
    mPan = -1;
    mPitch = 0;
    mCenterPercent = 100;
    for (float& v : mUserVolume) v = 1.0f;
    for (float& v : mScale) v = 1.0f;
    mVolumeCurve = mSendCurve = mLowCurve = mDirectionalCurve = -1;
    mOutput = -1;
    mSendRoute = -1;
    mReverbGroup = 0;
    mListenerMask = 0;
    for (float& g : mGain) g = 0.0f;
    for (uint32_t i = 0; i < kLevelCount; ++i) mLevel[i] = 1.0f;
    for (auto& row : mEmitterDistance)
        for (float& v : row) v = 0.0f;
    for (auto& row : mEmitterPrevDistance)
        for (float& v : row) v = 0.0f;
    for (auto& row : mEmitterGain)
        for (float& v : row) v = 0.0f;
    for (auto& row : mEmitterAngle)
        for (uint16_t& v : row) v = 0;
    for (auto& row : mMatrix)
        for (float& v : row) v = 0.0f;
    for (float& v : mChannelSend) v = 0.0f;
    for (float& v : mDistance) v = 0.0f;
    for (uint16_t& a : mListenerAngle) a = 0;
    mMeanDistance = 0.0f;
    mDopplerPitch = 0;
    mDopplerFactor = 0.0f;
    mBlockTime = 0.0f;
    mDelay = 0.0f;
    mState = IDLE;
    mCommand = CMD_NONE;
    mPauseFlags = 0;
    mMode3D = MODE_NONE;
    mTrack3D = true;
    mUpdate3D = true;
    mpCallback = nullptr;
    mCallbackUser = 0;
    mpEmitterSet = nullptr;
}

void sSound::Voice::playOn() {
    // Update refreshes the levels of playing voices only, so a paused voice may hold old ones;
    // they are set before the source runs again.
    applyLevels();
    applyPitch();
    if (mpSource) {
        mpSource->Discontinuity();
        mpSource->Start(0);
    }
    mState = PLAYING;
}

uint32_t sSound::Voice::runDelayAndCommand(float dt) {
    // The delay stands still while any pause flag is set.
    if (mDelay > 0.0f && mPauseFlags == 0) {
        mDelay -= dt;
        if (mDelay <= 0.0f) {
            mDelay = 0.0f;
            start();
        }
    }
    // Read after the delayed start on purpose: a start that fails ends in stop, whose reset also
    // drops the pending command. Otherwise a command still runs in the same call, so a pause can
    // follow the start at once.
    const uint32_t c = mCommand;
    mCommand = CMD_NONE;
    switch (c) {
    case CMD_START: start(); return CMD_NONE;
    case CMD_STOP: stop(); return CMD_NONE;
    case CMD_PAUSE: pause(); return CMD_NONE;
    case CMD_RESUME: resume(); return CMD_NONE;
    default: return c;
    }
}

bool sSound::Voice::isBusy() const {
    // An idle voice with a start or prepare pending already counts as taken. A voice about to stop
    // counts as free, unless a delay is still set.
    return (mState != IDLE && mCommand != CMD_STOP) || mCommand == CMD_START || mCommand == CMD_PREPARE ||
           mDelay > 0.0f;
}

// Adds to mPitch, so it has to run after takeRequest, which assigns it. With oneForChain the head
// draws the offset and stores it in chainPitch, and later members reuse it.
void sSound::Voice::addRandomPitch(int32_t minCents, int32_t maxCents, int32_t* chainPitch, bool oneForChain,
                                   bool chainHead) {
    int32_t o;
    if (oneForChain && !chainHead && chainPitch) {
        o = *chainPitch;
    } else {
        if (minCents == maxCents) o = minCents;
        else if (minCents > maxCents) o = 0;
        else {
            // Both ends are included: -100 to 100 gives a span of 201, a remainder of 0 to 200 and
            // an offset of -100 to 100.
            const uint32_t span = uint32_t(int64_t(maxCents) - minCents + 1);
            o = static_cast<int32_t>(int64_t(minCents) + gRandom.next() % span);
        }
        if (oneForChain && chainPitch) *chainPitch = o;
    }
    mPitch += o;
}

bool sSound::Voice::routeOutputs(SourceVoice* source) {
    sSound* s = ISound();
    if (!s || !s->isRunning() || !source) return false;
    mpOutputVoice = s->outputVoice(mOutput);
    mpSendVoice = s->sendVoice(mReverbGroup, mSendRoute);
    SendDescriptor d[2] = {{0, mpOutputVoice}, {0, mpSendVoice}};
    // The send entry stands last, so a count of 1 leaves it out when there is no send voice.
    const VoiceSends sends = {mpSendVoice ? 2u : 1u, d};
    if (!mpOutputVoice) return false;
    return succeeded(source->SetOutputVoices(&sends));
}

void sSound::Voice::applySourcePitch() {
    sSound* s = ISound();
    if (!mpSource || !s || !s->isRunning()) return;
    // Summed in 64 bits so that two large values cannot wrap before the clamp. 1200 cents double
    // the rate: 300 + 2300 is held to 2400, a ratio of 4.
    int64_t cents = int64_t(mDopplerPitch) + mPitch;
    if (cents < -2400) cents = -2400;
    if (cents > 2400) cents = 2400;
    mpSource->SetFrequencyRatio(std::pow(2.0f, float(cents) * 0.00083333335f));
}

// SE voice -----------------------------------------------------------------

sSound::SeVoice::SeVoice() = default;

sSound::SeVoice::~SeVoice() { releaseResources(); }

void sSound::SeVoice::setEnvelope(const Envelope& e) {
    mEnv = e;
    mReleaseTime = e.release;
    mEnvStage = 1;
    // Without an attack the level is full from the start, so getVolume is not silent before the
    // first envelope step.
    mEnvLevel = e.attack == 0 ? 1.0f : 0.0f;
    mEnvRate = 0.0f;
}

// Takes over references the caller already holds and adds none itself.
void sSound::SeVoice::setResources(cResource* requestTable, cResource* package) {
    releaseResources();
    mpRequestRef = requestTable;
    mpPackage = package;
}

bool sSound::SeVoice::waveLoops() const {
    // A loop outside its wave does not loop.
    return mWave.loopEnd > 0 && mWave.loopStart >= 0 && mWave.loopEnd > mWave.loopStart &&
           uint32_t(mWave.loopEnd) <= mWave.samples;
}

void sSound::SeVoice::start() {
    if (mState == PAUSED) {
        resume();
        return;
    }
    if (mState != IDLE) return;
    sSound* s = ISound();
    if (!s || !s->isRunning()) return;
    // Only whole 70-byte blocks count, each giving 128 samples. 7100 bytes make 101 blocks or
    // 12928 samples; a wave that states 12900 plays 12900.
    const uint32_t blocks = mWave.data ? mWave.bytes / 70 : 0;
    const uint32_t samples = mWave.samples < blocks * 128 ? mWave.samples : blocks * 128;
    if (samples == 0) {
        stop();
        return;
    }
    Buffer b{};
    b.audioData = mWave.data;
    b.audioBytes = blocks * 70;
    b.playLength = samples;
    if (waveLoops()) {
        b.loopBegin = uint32_t(mWave.loopStart);
        // The loop end is exclusive, so 100 to 612 gives a length of 512 with no correction.
        b.loopLength = uint32_t(mWave.loopEnd) - uint32_t(mWave.loopStart);
        b.loopCount = XAUDIO2_LOOP_INFINITE;
    } else {
        b.flags = XAUDIO2_END_OF_STREAM;
    }
    if (mpSource) mpSource->DestroyVoice();
    mpSource = s->createSeSource();
    if (!mpSource || !routeOutputs(mpSource)) {
        stop();
        return;
    }
    if (mReverbGroup >= 0) s->reapplyGroupMatrix(uint32_t(mReverbGroup));
    // Needs the output and send voices that routeOutputs has just stored, and comes before Start
    // so that the first samples already have their gain and pitch.
    applyLevels();
    applyPitch();
    if (failed(mpSource->SubmitSourceBuffer(&b))) {
        stop();
        return;
    }
    mpSource->Start(0);
    mState = PLAYING;
    // pause acts only on a PLAYING voice, so the state is set first. The buffer stays queued for a
    // later resume.
    if (mPauseFlags) pause();
}

// The source is halted and the wave pointer cleared before the package reference goes, as the wave
// data comes from that package.
void sSound::SeVoice::stop() {
    if (mpSource) {
        mpSource->Stop(0);
        mpSource->FlushSourceBuffers();
    }
    const uint32_t index = mIndex;
    reset();
    mIndex = index;
    mPackageRequestNo = 0;
    mPackageKey = 0;
    mEnvStage = 0;
    mReleaseTime = 0;
    mRetriggerGuard = 0.0f;
    mEnvLevel = 0.0f;
    mEnvRate = 0.0f;
    mWave = Wave{};
    releaseResources();
}

void sSound::SeVoice::pause() {
    if (mState != PLAYING) return;
    if (mpSource) mpSource->Stop(0);
    mState = PAUSED;
}

void sSound::SeVoice::resume() {
    if (mState == PAUSED) playOn();
}

void sSound::SeVoice::applyLevels() {
    sSound* s = ISound();
    if (!mpSource || !s || !s->isRunning() || !mpOutputVoice) return;
    // The wave is mono, so with an emitter set only the first matrix row and the first channel
    // send apply.
    const float* row = mpEmitterSet ? mMatrix[0] : mGain;
    mpSource->SetOutputMatrix(mpOutputVoice, 1, 6, row);
    if (mpSendVoice) {
        const uint32_t g = mReverbGroup >= 0 && mReverbGroup < 4 ? uint32_t(mReverbGroup) : 0;
        const float level = s->mReverb[g].sendLevel * (mpEmitterSet ? mChannelSend[0] : mSend);
        mpSource->SetOutputMatrix(mpSendVoice, 1, 1, &level);
    }
}

void sSound::SeVoice::applyPitch() { applySourcePitch(); }

// Clears each pointer after its release, so repeated calls from stop, setResources and the
// destructor release a reference once.
void sSound::SeVoice::releaseResources() {
    if (mpRequestRef) {
        mpRequestRef->release();
        mpRequestRef = nullptr;
    }
    if (mpPackage) {
        mpPackage->release();
        mpPackage = nullptr;
    }
}

void sSound::SeVoice::update() {
    sSound* s = ISound();
    const float dt = s ? s->mFrameTime : 1.0f;
    if (mState == PLAYING) {
        mBlockTime = mBlockTime > dt ? mBlockTime - dt : 0.0f;
        mRetriggerGuard = mRetriggerGuard > dt ? mRetriggerGuard - dt : 0.0f;
        VoiceState st{};
        if (mpSource) mpSource->GetState(&st);
        // An infinitely looping buffer stays queued, so such a voice ends by command or envelope.
        // For others the block time and retrigger guard can keep the voice taken after its wave
        // has ended.
        if (st.buffersQueued == 0 && mBlockTime == 0.0f && mRetriggerGuard == 0.0f) mCommand = CMD_STOP;
        applyLevels();
        applyPitch();
    }
    runDelayAndCommand(dt);
}

float sSound::SeVoice::getVolume() {
    sSound* s = ISound();
    return (s ? s->categoryGain(mCategory) : 0.0f) * mEnvLevel * mVolume1;
}

bool sSound::SeVoice::beginRelease() {
    // False for a voice already fading, so a second request to release one in stage 8 tells the
    // caller to stop it at once.
    if (mReleaseTime == 0 || mDelay > 0.0f || mEnvStage == 8) return false;
    mEnvStage = 7;
    return true;
}

// Odd stages set level and rate, then fall into the following even stage in the same call; even
// stages move the level by rate times dt. Stage 0 does nothing.
void sSound::SeVoice::advanceEnvelope(float dt) {
    const float A = float(mEnv.attack), D = float(mEnv.decay), S = float(mEnv.sustainTime);
    // The sustain level is a percentage below full: -30 gives 0.7.
    const float L = float(mEnv.sustainLevel + 100) * 0.01f;
    const float R = float(mReleaseTime);
    for (bool more = true; more;) {
        more = false;
        switch (mEnvStage) {
        case 1:
            if (A == 0.0f) {
                mEnvLevel = 1.0f;
                mEnvRate = 1.0f;
            } else {
                mEnvLevel = 0.0f;
                mEnvRate = 1.0f / A;
            }
            mEnvStage = 2;
            more = true;
            break;
        case 2:
            mEnvLevel += mEnvRate * dt;
            if (mEnvLevel >= 1.0f) {
                mEnvStage = 3;
                more = true;
            }
            break;
        case 3:
            mEnvLevel = 1.0f;
            // The rate spans the full scale, not the distance to the sustain level: a decay of
            // 1000 reaches 0.7 after about 300 ms.
            mEnvRate = D == 0.0f ? 1.0f : 1.0f / D;
            mEnvStage = 4;
            more = true;
            break;
        case 4:
            mEnvLevel -= mEnvRate * dt;
            if (mEnvLevel < L) {
                mEnvStage = 5;
                more = true;
            }
            break;
        case 5:
            mEnvLevel = L;
            // A negative time falls to silence, a positive one rises to full, and zero holds. With
            // L at 0.7, -1400 gives -0.0005 per ms.
            mEnvRate = S == 0.0f ? 0.0f : S < 0.0f ? L / S : (1.0f - L) / S;
            mEnvStage = 6;
            more = true;
            break;
        case 6: mEnvLevel += mEnvRate * dt; break;
        case 7:
            // Taken from the current level, so the release lasts R ms wherever it begins: 0.5 over
            // 200 ms is 0.0025 per ms.
            mEnvRate = R > 0.0f ? mEnvLevel / R : mEnvLevel;
            mEnvStage = 8;
            more = true;
            break;
        case 8: mEnvLevel -= mEnvRate * dt; break;
        default: break;
        }
    }
    // Silence ends the voice only in sustain or release; an attack also begins at 0 and must go
    // on. A sustain level of -100 therefore stops the voice as soon as its decay is over.
    if ((mEnvStage == 6 || mEnvStage == 8) && mEnvLevel <= 0.0f) mCommand = CMD_STOP;
    else mEnvLevel = mEnvLevel < 0.0f ? 0.0f : mEnvLevel > 1.0f ? 1.0f : mEnvLevel;
}
