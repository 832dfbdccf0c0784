/*
 * Turns calls for sound effects and streams into commands on two fixed-size queues, which update
 * hands on for processing once per call while the game runs. The request, stop and parameter
 * methods only pack their arguments and push them, so nothing they ask for happens before a later
 * update. Master volumes, listeners, down-mix gains and speaker angles bypass the queues and are
 * set at once. mQueueLock guards the queue slots and lengths, while lock() and unlock() bracket
 * the releasing of voices and changes to the voice counts. The constructor publishes the single
 * instance that ISound returns, and the destructor withdraws it.
 */
#include "engine/sound/sSound.h"

#include "engine/app/sApp.h"
#include "engine/app/sMain.h"
#include "engine/core/KxMatrixOps.h"
#include "engine/core/KxPropertyList.h"
#include "engine/sound/sSoundVoice.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(sSound, cSystem)

namespace {
constinit sSound* gSound = nullptr;

using nSoundLevel::clampVolume;

float dbToGain(float dB) { return dB <= -96.0f ? 0.0f : std::pow(10.0f, dB / 20.0f); }

// Zero, negative and NaN gains fail the test and read as -96 dB, which keeps log10 away from them.
// A gain of 0.1 gives -20 dB.
float gainToDb(float g) { return g > 0.0f ? 20.0f * std::log10(g) : -96.0f; }

bool finite(const matrix44& m) {
    for (const auto& row : m.m)
        for (float v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

bool inRange(float v, int32_t lo, int32_t hi) {
    // trunc as a 32-bit integer; values far outside cannot pass.
    if (!(v > -2.0e9f && v < 2.0e9f)) return false;
    // The cast drops the fraction, so the upper bound admits nearly one unit more: with 999 to
    // 1001, 1001.9 passes and 1002.0 does not. NaN has already failed the negated comparison
    // above.
    const int32_t t = static_cast<int32_t>(v);
    return t >= lo && t <= hi;
}

// A result that is not finite gives the identity too.
matrix44 inverseOf(const matrix44& a) {
    matrix44 r;
    inverseByCofactors(&r.m[0][0], &a.m[0][0]);
    if (finite(r)) return r;
    r.setIdentity();
    return r;
}

// Settings page accessors.
sSound* soundOf(void* o) { return static_cast<sSound*>(o); }
} // namespace

sSound* ISound() { return gSound; }

sSound::sSound() {
    // push tests mpHeld in the slot it fills, so the slots must start out null.
    std::memset(static_cast<void*>(mSeQueue), 0, sizeof mSeQueue);
    std::memset(static_cast<void*>(mStreamQueue), 0, sizeof mStreamQueue);
    for (float& v : mMasterVolume) v = 1.0f;
    for (uint32_t i = 0; i < kListenerNum; ++i) {
        mListener[i].setIdentity();
        mListenerInverse[i].setIdentity();
    }
    gSound = this;
    mOwnLock = 1;
    mSeVoiceNum = kSeVoices;
    mStreamVoiceNum = 4;
    // Voices, effects, speaker set, down-mix gains and the engine with its graph.
    constructOutput();
    setDefaults();
    if (sApp* app = IApp()) {
        KxPropertyNode n;
        // The accessors get this object back as a plain pointer and cast it in soundOf. Writing
        // the item runs setSeVoiceNum, with its releaseAll and setDefaults, not a bare assignment.
        n.initAccessor(this, PT_U32, "SeVoiceNum",
                       kxPropFn(+[](void* o, uint32_t) -> uint32_t { return soundOf(o)->getSeVoiceNum(); }),
                       kxPropFn(+[](void* o, uint32_t v, uint32_t) { soundOf(o)->setSeVoiceNum(v); }), 0, nullptr,
                       nullptr);
        app->addIntItem(sApp::GROUP_SOUNDS, n, 16, 128, nullptr);
    }
}

sSound::~sSound() {
    lock();
    releaseAll();
    unlock();
    endStreamThread();
    destroyOutput();
    // The pointer is cleared only while it still names this object, so an instance constructed
    // later stays reachable.
    if (gSound == this) gSound = nullptr;
    setSoundReverb(nullptr);
    setSoundEQ(nullptr);
    // Commands still waiting each hold a reference to their table, and emptying the queues gives
    // those back.
    clearSeQueue();
    clearStreamQueue();
}

void sSound::reset() {
    lock();
    // The queue lock is taken inside the outer lock. Code that needs both must keep this order, or
    // two threads could block each other.
    mQueueLock.enter();
    releaseAll();
    setDefaults();
    mQueueLock.leave();
    unlock();
}

void sSound::update() {
    if (!mRunning || !mpSeVoices) return;
    sMain* main = IMain();
    const float fps = main ? main->mActualFps : 0.0f;
    // Milliseconds per frame, 60 fps giving about 16.7. Without a main object, or with a zero,
    // negative or non-finite rate, it falls back to 1, which avoids a division by zero.
    mFrameTime = fps > 0.0f && std::isfinite(fps) ? 1000.0f / fps : 1.0f;
    const bool paused = main && main->isPausedNow();
    // mSuspended remembers the last state, so suspendAll and resumeAll run only when the pause
    // state changes, not on each frame.
    if (paused && !mSuspended) {
        mSuspended = true;
        suspendAll();
    } else if (!paused && mSuspended) {
        mSuspended = false;
        resumeAll();
    }
    if (mSuspended) {
        // Commands pushed during a pause are dropped, stops and parameter changes included, so
        // they do not pile up and burst out on resuming.
        clearSeQueue();
        clearStreamQueue();
    } else {
        processSeQueue();
        processStreamQueue();
        stepPcmVoice();
        stepSettings();
    }
    ++mFrameCount;
}

// ---- queues ----

int32_t sSound::push(RequestCommand* queue, uint32_t capacity, uint32_t* length, cResource* table, int32_t no,
                     int32_t owner, const CommandValue* value, uint8_t followChain, int32_t mode, int32_t kind,
                     Callback cb, uint32_t user) {
    // Shared by both queues. The value is copied into the slot, so callers may pass a local. When
    // the queue is full the command is dropped, and the result is 0 either way.
    mQueueLock.enter();
    if (*length < capacity) {
        RequestCommand& c = queue[*length];
        // A slot that still holds a reference gives it up before being overwritten, or that count
        // would never be released.
        if (c.mpHeld) c.mpHeld->release();
        c.mpResource = table;
        c.mRequestNo = no;
        c.mOwner = owner;
        c.mMode = mode;
        c.mKind = kind;
        if (value) c.mValue = *value;
        else std::memset(&c.mValue, 0, sizeof c.mValue);
        c.mCallback = cb;
        c.mUser = user;
        c.mFollowChain = followChain;
        c.mpHeld = table;
        // The reference keeps the table alive between the request and its processing, even if the
        // caller lets go of it meanwhile.
        if (table) table->addRef();
        ++*length;
    }
    mQueueLock.leave();
    return 0;
}

int32_t sSound::pushSeCommand(cResource* table, int32_t no, int32_t owner, const CommandValue* value,
                              uint8_t followChain, int32_t mode, int32_t kind, Callback cb, uint32_t user) {
    return push(mSeQueue, kSeQueueSize, &mSeQueueLength, table, no, owner, value, followChain, mode, kind, cb, user);
}

int32_t sSound::pushStreamCommand(cResource* table, int32_t no, int32_t owner, const CommandValue* value,
                                  uint8_t followChain, int32_t mode, int32_t kind, Callback cb, uint32_t user) {
    return push(mStreamQueue, kStreamQueueSize, &mStreamQueueLength, table, no, owner, value, followChain, mode, kind,
                cb, user);
}

void sSound::clearQueue(RequestCommand* queue, uint32_t* length) {
    mQueueLock.enter();
    for (uint32_t i = 0; i < *length; ++i) {
        if (queue[i].mpHeld) queue[i].mpHeld->release();
        // Zeroing also nulls mpHeld, so the next push into this slot does not release the same
        // reference twice.
        std::memset(static_cast<void*>(&queue[i]), 0, sizeof queue[i]);
    }
    *length = 0;
    mQueueLock.leave();
}

void sSound::clearSeQueue() { clearQueue(mSeQueue, &mSeQueueLength); }
void sSound::clearStreamQueue() { clearQueue(mStreamQueue, &mStreamQueueLength); }

void sSound::requestSe(rSoundRequest* table, int32_t no, int32_t owner, Callback cb, uint32_t user) {
    pushSeCommand(table, no, owner, nullptr, 0, MODE_START, 0, cb, user);
}

void sSound::requestSeAtPosition(rSoundRequest* table, int32_t no, int32_t owner, const vector4* position,
                                 Callback cb, uint32_t user) {
    // A null position is still queued as a positioned request, with all four components zero.
    CommandValue v{};
    if (position) {
        v.f[0] = position->x;
        v.f[1] = position->y;
        v.f[2] = position->z;
        v.f[3] = position->w;
    }
    pushSeCommand(table, no, owner, &v, 0, MODE_START, 1, cb, user);
}

void sSound::requestSeOnJoint(rSoundRequest* table, int32_t no, int32_t owner, cUnit* unit, int32_t joint,
                              Callback cb, uint32_t user) {
    CommandValue v{};
    // The unit goes in as a bare pointer; the reference push takes covers the table only.
    v.ptr.p = unit;
    v.ptr.i2 = joint;
    pushSeCommand(table, no, owner, &v, 0, MODE_START, 2, cb, user);
}

void sSound::stopSe(rSoundRequest* table, int32_t no, int32_t owner, uint8_t followChain) {
    pushSeCommand(table, no, owner, nullptr, followChain, MODE_STOP, 0);
}

bool sSound::isSeReady(const rSoundRequest* table, int32_t no) {
    // Negative numbers are refused before the cast, since -1 would turn into 4294967295.
    const rSoundRequest::Request* r = table && no >= 0 ? table->findRequest(uint32_t(no)) : nullptr;
    return r && r->package;
}

void sSound::releaseSe(rSoundRequest* table, int32_t no, int32_t owner, uint8_t followChain) {
    pushSeCommand(table, no, owner, nullptr, followChain, MODE_STOP, 1);
}

void sSound::setSeVolume(rSoundRequest* table, int32_t no, int32_t owner, float volume, uint8_t followChain) {
    CommandValue v{};
    v.f[0] = volume;
    pushSeCommand(table, no, owner, &v, followChain, MODE_PARAM, 3);
}

void sSound::setSePan(rSoundRequest* table, int32_t no, int32_t owner, int32_t angle, uint8_t followChain) {
    CommandValue v{};
    v.i[0] = angle;
    pushSeCommand(table, no, owner, &v, followChain, MODE_PARAM, 10);
}

void sSound::requestStream(rSoundStreamRequest* table, int32_t no, int32_t owner, Callback cb, uint32_t user) {
    pushStreamCommand(table, no, owner, nullptr, 0, MODE_START, 0, cb, user);
}

void sSound::stopStream(rSoundStreamRequest* table, int32_t no, int32_t owner, uint8_t followChain) {
    pushStreamCommand(table, no, owner, nullptr, followChain, MODE_STOP, 0);
}

void sSound::setStreamChannelLevel(rSoundStreamRequest* table, int32_t no, int32_t owner, int32_t channel,
                                   float level, uint8_t followChain, bool dB) {
    CommandValue v{};
    v.i[0] = channel;
    // Decibels are converted here, so the queue carries a linear gain whichever unit the caller
    // used.
    v.f[1] = dB ? dbToGain(level) : level;
    pushStreamCommand(table, no, owner, &v, followChain, MODE_PARAM, 23);
}

// ---- voice counts ----

void sSound::setSeVoiceNum(uint32_t n) {
    lock();
    // Voices are released before the count changes, and the lock is held until the defaults are
    // set again.
    releaseAll();
    mSeVoiceNum = n < kSeVoices ? n : kSeVoices;
    setDefaults();
    unlock();
}

void sSound::setStreamVoiceNum(uint32_t n) {
    lock();
    releaseAll();
    // The stream thread reads the count while it serves.
    std::atomic_ref<uint32_t>(mStreamVoiceNum).store(n < kStreamVoiceMax ? n : kStreamVoiceMax);
    setDefaults();
    unlock();
}

// ---- master volumes, listeners and settings ----

void sSound::setTotalVolume(float value, bool dB) { mMasterVolume[MV_TOTAL] = clampVolume(dB ? dbToGain(value) : value); }
void sSound::setBgmVolume(float value, bool dB) { mMasterVolume[MV_BGM] = clampVolume(dB ? dbToGain(value) : value); }

void sSound::setMasterVolumeDb(uint32_t which, float dB) {
    if (which < MV_COUNT) mMasterVolume[which] = clampVolume(dbToGain(dB));
}

float sSound::getMasterVolumeDb(uint32_t which) const { return which < MV_COUNT ? gainToDb(mMasterVolume[which]) : -96.0f; }

bool sSound::setListenerMatrix(const matrix44& m, uint32_t listener) {
    if (listener >= kListenerNum) return false;
    // A non-finite matrix would reach the integer conversions below and the level jobs.
    if (!finite(m)) return false;
    float q1 = 0.0f, q2 = 0.0f;
    for (int c = 0; c < 4; ++c) {
        q1 += m.m[1][c] * m.m[1][c];
        q2 += m.m[2][c] * m.m[2][c];
    }
    // Rows 1 and 2 must have nearly unit length, and the sum is the tighter test: squared lengths
    // of 0.9992 each pass alone as 999, but together give 1998.4, which truncates to 1998 and is
    // refused. A refused matrix leaves the previous listener and its inverse in place.
    if (!inRange(q1 * 1000.0f, 999, 1001) || !inRange(q2 * 1000.0f, 999, 1001) ||
        !inRange((q1 + q2) * 1000.0f, 1999, 2001))
        return false;
    mListener[listener] = m;
    mListenerInverse[listener] = inverseOf(m);
    return true;
}

void sSound::setListenerActive(uint32_t listener, bool on) {
    if (listener >= kListenerNum) return;
    const uint32_t bit = 1u << listener;
    mDefaultListenerMask = on ? (mDefaultListenerMask | bit) : (mDefaultListenerMask & ~bit);
    // At least one of the low four bits stays set: switching off listener 1 when the mask is 2
    // gives 0, which becomes 1, so listener 0 takes over.
    if ((mDefaultListenerMask & 15u) == 0) mDefaultListenerMask = 1;
}

void sSound::setDownMixGainDb(uint32_t which, float dB) {
    // The gains change only while the edit flag is on.
    if (which < 4 && mDownMixEdit && std::isfinite(dB)) setDownMixGain(which, std::pow(10.0f, dB / 20.0f));
}

// An index out of range reads as -96, the same as a gain of zero.
float sSound::getDownMixGainDb(uint32_t which) const { return which < 4 ? gainToDb(getDownMixGain(which)) : -96.0f; }

void sSound::setSpeakerAngle(uint32_t which, float fraction) {
    if (which >= 4 || !std::isfinite(fraction)) return;
    // setSpeakerAngles takes all four values together, so the other three are passed back
    // unchanged.
    float a[4] = {mSpeakerAngle[0], mSpeakerAngle[1], mSpeakerAngle[2], mSpeakerAngle[3]};
    a[which] = fraction;
    setSpeakerAngles(a[0], a[1], a[2], a[3]);
}
