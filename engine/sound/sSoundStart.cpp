// What the frame update does with each queued SE command: the request
// walk, the start of one request, limits, stealing and command matching;
// and the per-frame pass over the SE voices.
#include "engine/app/cUnit.h"
#include "engine/app/sMain.h"
#include "engine/collision/KxRandom.h"
#include "engine/core/KxThread.h"
#include "engine/sound/rSoundPackage.h"
#include "engine/sound/rSoundRandom.h"
#include "engine/sound/rSoundRequest.h"
#include "engine/sound/sSound.h"
#include "engine/sound/sSoundVoice.h"

#include <cmath>
#include <cstring>

namespace {

using RequestEntry = rSoundRequest::Request;
using Command = sSound::RequestCommand;

using nSoundLevel::clampCents;
using nSoundLevel::clampVolume;
using nSoundLevel::dbGain;

// A voice is live while it plays or waits: matched and counted only then.
bool isLive(const sSound::SeVoice& v) {
    // Command 2 asks for a stop and already takes a playing voice out, so one stopped earlier in
    // the queue no longer counts against the instance limit of a later start in the same frame.
    return ((v.mState == 1 || v.mState == 2) && v.mCommand != 2) || v.mCommand == 1 || v.mCommand == 5 ||
           v.mDelay > 0.0f;
}

using nSoundMatch::groupMatch;
using nSoundMatch::matchesCommand;

} // namespace

// Averages over the listeners in the voice's own mask, or in the default mask when it has none.
// With mask 5 and distances of 10 and 30 the mean is 20. A mask with no listener gives 0 instead
// of a division by zero.
float sSound::meanDistance(const Voice& v) const {
    uint32_t mask = v.mListenerMask ? v.mListenerMask : mDefaultListenerMask;
    float sum = 0.0f;
    uint32_t n = 0;
    for (uint32_t i = 0; i < kListenerNum; ++i)
        if (mask & (1u << i)) {
            sum += v.mDistance[i];
            ++n;
        }
    return n ? sum / float(n) : 0.0f;
}

// Without a group any live voice can be the victim. skipReleasing passes over envelope stages 7
// and 8, which are already on their way out.
sSound::SeVoice* sSound::findVictim(const RequestEntry* group, const cResource* table, int32_t owner, bool skipReleasing) {
    return victimOf(mpSeVoices, mSeVoiceNum, [&](const SeVoice& v) {
        return isLive(v) && (!group || groupMatch(v, *group, table, owner)) &&
               !(skipReleasing && (v.mEnvStage == 7 || v.mEnvStage == 8));
    });
}

// Looks through all commands of the pass, so an option counts whether it was queued before or
// after the start, and the last match wins. A null table or -1 matches anything. The keep flags
// mark the options meant to outlive resetUnkept() when the chain moves on.
void sSound::gatherOptions(const Command* queue, const Command& start, uint32_t count, StartOptions* o) {
    for (uint32_t i = 0; i < count; ++i) {
        const Command& c = queue[i];
        if (c.mMode != MODE_PARAM) continue;
        if (c.mpResource && c.mpResource != start.mpResource) continue;
        if (c.mRequestNo != -1 && c.mRequestNo != start.mRequestNo) continue;
        if (c.mOwner != -1 && c.mOwner != start.mOwner) continue;
        const bool keep = c.mFollowChain == 1;
        switch (c.mKind) {
        case 28: o->priority = uint8_t(c.mValue.u[0]); o->keepPriority = keep; break;
        case 29: o->stealEqual = c.mValue.i[0] ? 1 : 0; o->keepSteal = keep; break;
        // Taken as 16 bits, so 0xFFFF becomes -1, which playSe() reads as no override.
        case 33: o->packageRequest = int16_t(c.mValue.u[0] & 0xFFFF); o->keepRequest = keep; break;
        case 34: o->packageKey = int16_t(c.mValue.u[0] & 0xFFFF); o->keepKey = keep; break;
        case 35: o->chainVolume = (c.mValue.u[0] & 0xFF) != 0; break;
        case 36: o->chainPitch = (c.mValue.u[0] & 0xFF) != 0; break;
        case 37: o->chainVolume = o->chainPitch = (c.mValue.u[0] & 0xFF) != 0; break;
        default: break;
        }
    }
}

// Stops (kind 0) or releases (kind 1) every live voice of the entry's group.
void sSound::stopGroup(const RequestEntry& e, const cResource* table, int32_t owner, int32_t kind) {
    for (uint32_t i = 0; i < mSeVoiceNum; ++i) {
        SeVoice& v = *getSeVoice(i);
        if (isLive(v) && groupMatch(v, e, table, owner)) stopVoice(v, kind);
    }
}

// A release needs a release time and a voice past its delay; otherwise it becomes a plain stop.
// Stage 8 is left alone, so a second release does not set the voice back to stage 7. Other kinds
// do nothing.
void sSound::stopVoice(SeVoice& v, int32_t kind) {
    if (kind == 0) {
        v.mCommand = 2;
    } else if (kind == 1) {
        if (v.mReleaseTime > 0 && !(v.mDelay > 0.0f)) {
            if (v.mEnvStage != 8) v.mEnvStage = 7;
        } else {
            v.mCommand = 2;
        }
    }
}

// Walks the request chain and carries out each entry. Returns the result of the last play in it,
// or 0 when nothing was played.
int32_t sSound::startSe(const Command& c, uint32_t count) {
    auto* table = static_cast<rSoundRequest*>(c.mpResource);
    if (!table) return 0;
    StartOptions o;
    gatherOptions(mSeQueue, c, count, &o);
    // A chain that comes back to an earlier request would walk for ever: no
    // walk takes more steps than the table has requests.
    const uint32_t limit = table->getRequestCount();
    int32_t n = c.mRequestNo;
    int32_t result = 0;
    for (uint32_t step = 0; step < limit; ++step) {
        const RequestEntry* e = n < 0 ? nullptr : table->findRequest(uint32_t(n));
        if (!e) break;
        switch (e->kind) {
        case rSoundRequest::KIND_PLAY: result = playSe(c, *e, n, &o, step == 0, count); break;
        case rSoundRequest::KIND_STOP_RELEASE: stopGroup(*e, c.mpResource, c.mOwner, 1); break;
        case rSoundRequest::KIND_STOP: stopGroup(*e, c.mpResource, c.mOwner, 0); break;
        // The picked request starts a chain of its own, which is walked before the outer chain
        // goes on. Its voices are started under n, the number of the random request, not under the
        // picked one. A pick that is itself random is skipped, so random requests do not nest.
        case rSoundRequest::KIND_RANDOM: {
            const int32_t pick = rSoundRandom::pick(table->getRandom(), e->randomEntry);
            const RequestEntry* pe = pick < 0 ? nullptr : table->findRequest(uint32_t(pick));
            if (!pe || pe->kind == 0 || pe->kind == rSoundRequest::KIND_RANDOM) break;
            int32_t m = pick;
            for (uint32_t j = 0; j < limit && pe; ++j) {
                if (pe->kind == rSoundRequest::KIND_PLAY) result = playSe(c, *pe, n, &o, step == 0 && j == 0, count);
                else if (pe->kind == rSoundRequest::KIND_STOP_RELEASE) stopGroup(*pe, c.mpResource, c.mOwner, 1);
                else if (pe->kind == rSoundRequest::KIND_STOP) stopGroup(*pe, c.mpResource, c.mOwner, 0);
                const int32_t next = pe->nextRequest;
                if (next == -1 || next == m) break;
                m = next;
                pe = table->findRequest(uint32_t(m));
            }
            break;
        }
        default: return result;
        }
        const int32_t next = e->nextRequest;
        // -1 or an entry naming itself ends the chain. Past this point only the options marked to
        // be kept still hold for the next request.
        if (next == -1 || next == n) break;
        o.resetUnkept();
        n = next;
    }
    return result;
}

// The new voice is filled only after the last check that can refuse the start. Each refusal has
// its own negative code, kept in mLastStartResult; 0 means a voice was set up.
int32_t sSound::playSe(const Command& c, const RequestEntry& e, int32_t no, StartOptions* o, bool head, uint32_t count) {
    const int32_t pr = o->packageRequest != -1 ? o->packageRequest : e.packageRequest;
    const int32_t key = o->packageKey != -1 ? o->packageKey : e.packageKey;
    rSoundPackage* pkg = e.package;
    if (!pkg) return mLastStartResult = -1;
    // Negative numbers are stopped here, before the casts would turn them into large indices.
    const rSoundPackage::Entry* pe = pr < 0 || key < 0 ? nullptr : pkg->findEntry(uint32_t(pr), uint32_t(key));
    if (!pe) return mLastStartResult = -2;
    rSoundPackage::cWaveData* wave = pe->wave;
    if (!wave || !wave->getHeader()) return mLastStartResult = -3;
    const rSoundPackage::Request* preq = pkg->findRequest(uint32_t(pr));
    if (!preq) return mLastStartResult = -4;
    if (wave->getSampleCount() == 0) return mLastStartResult = -5;
    const uint8_t p = o->priority != 255 ? o->priority : e.priority;
    const uint8_t s = o->stealEqual != 255 ? o->stealEqual : e.stealEqual;

    uint32_t instances = 0;
    for (uint32_t i = 0; i < mSeVoiceNum; ++i) {
        SeVoice& v = *getSeVoice(i);
        // The guard goes by sample data, not by group: the same wave is refused while another
        // voice still guards it, whoever owns that voice.
        if (v.mWave.data && v.mWave.data == wave->getSamples() && v.mRetriggerGuard > 0.0f) return mLastStartResult = -6;
        if (isLive(v) && groupMatch(v, e, c.mpResource, c.mOwner)) {
            if (v.mBlockTime > 0.0f) return mLastStartResult = -7;
            // Voices already releasing may still sound but do not fill a place.
            if (v.mEnvStage != 7 && v.mEnvStage != 8) ++instances;
        }
    }
    if (e.instanceLimit != 0) {
        // With a limit of 2 and two voices counted, one gives way and the new one makes two again.
        // A victim of higher priority refuses the start; one of equal priority does so unless s is
        // 1.
        while (instances >= e.instanceLimit) {
            SeVoice* victim = findVictim(&e, c.mpResource, c.mOwner, true);
            if (!victim) break;
            if (victim->mPriority > p || (victim->mPriority == p && s != 1)) return mLastStartResult = -8;
            // A victim not heard yet (its delay runs, or it was started in
            // this frame) is stopped: released, it would start all the same
            // and sound beside the new voice until its release ran out.
            if (victim->mDelay > 0.0f || (victim->mState == Voice::IDLE && victim->mCommand == Voice::CMD_START))
                victim->mCommand = Voice::CMD_STOP;
            else victim->mEnvStage = 7;
            --instances;
        }
    }

    SeVoice* v = nullptr;
    // A voice is sought in three steps: a free one, one already told to stop, then one taken by
    // priority. An idle state is not enough for the first, as a voice told to start or waiting out
    // its delay can be idle as well.
    for (uint32_t i = 0; i < mSeVoiceNum && !v; ++i) {
        SeVoice& w = *getSeVoice(i);
        if (w.mState == 0 && w.mCommand != 1 && !(w.mDelay > 0.0f)) v = &w;
    }
    for (uint32_t i = 0; i < mSeVoiceNum && !v; ++i) {
        SeVoice& w = *getSeVoice(i);
        if (w.mCommand == 2) {
            w.stop();
            v = &w;
        }
    }
    if (!v) {
        // Here a voice of any group can be taken, a releasing one too.
        SeVoice* victim = findVictim(nullptr, nullptr, -1, false);
        if (!victim || !(victim->mPriority < p || (victim->mPriority == p && s == 1))) return mLastStartResult = -10;
        victim->mCommand = 2;
        victim->stop();
        v = victim;
    }

    const float g = dbGain(preq->volumeDb) * dbGain(pe->volumeDb);
    v->reset();
    // The voice holds both tables until it stops.
    c.mpResource->addRef();
    pkg->addRef();
    v->setResources(c.mpResource, pkg);
    v->mpRequestTable = c.mpResource;
    SeVoice::Wave w;
    w.data = wave->getSamples();
    w.bytes = wave->getSampleSize();
    w.samples = wave->getSampleCount();
    w.loopStart = int32_t(wave->getLoopStart());
    w.loopEnd = int32_t(wave->getLoopEnd());
    v->setWave(w);
    v->takeRequest(c, e, no, p, s);
    v->mDelay = float(e.delay);
    v->mPackageRequestNo = uint32_t(pr);
    v->mPackageKey = uint32_t(key);
    v->mRetriggerGuard = float(pe->retrigger);
    v->mChannels = wave->getChannelCount();
    SeVoice::Envelope env;
    env.attack = pe->attack;
    env.decay = pe->decay;
    env.sustainTime = pe->sustainSlope;
    env.sustainLevel = pe->sustainLevel;
    env.release = pe->release;
    v->setEnvelope(env);   // stage 1; level 1 without attack, else 0
    // The three volumes share the gain of the package entry and its request, and each adds its own
    // part from the request table.
    v->mVolume1 = dbGain(e.volumeDb) * g;
    v->mVolume2 = dbGain(e.sendDb) * g;
    v->mVolume3 = dbGain(e.lfeDb) * g;
    for (float& d : v->mDistance) d = 0.0f;
    for (uint16_t& a : v->mListenerAngle) a = 0;
    // Stored relative to MV_SE, so 0 is the plain SE volume; categories other than 1 to 3 fall
    // back to it.
    v->mCategory = e.category == 1 ? MV_ENV - MV_SE : e.category == 2 ? MV_VOICE - MV_SE
                 : e.category == 3 ? MV_SYSTEM - MV_SE : 0;

    const bool positioned = startPosition(*v, c);

    const float factor = randomVolume(e.randomVolumeMinDb, e.randomVolumeMaxDb, o, head);
    v->mVolume1 *= factor;
    v->addRandomPitch(e.randomPitchMin, e.randomPitchMax, &o->chainPitchValue, o->chainPitch, head);
    v->mPitch += pe->pitchCents + preq->pitchCents;
    limitStart(*v, positioned);

    // Parameters of the same frame, also those queued after the start.
    for (uint32_t i = 0; i < count; ++i) {
        const Command& q = mSeQueue[i];
        if (q.mMode != MODE_PARAM || !nSoundMatch::reachesNewVoice(q, *v, c.mRequestNo)) continue;
        // applyParameter() leaves kind 24 out, so the delay is set here, before beginVoice()
        // decides by it whether the voice starts now.
        if (q.mKind == 24) v->mDelay = float(q.mValue.u[0]);
        else applyParameter(v, q);
    }
    beginVoice(*v, c);
    levelStep(*v);
    v->mStartSerial = ++mStartSerial;
    return mLastStartResult = 0;
}

// A pan of -1 means none was set: a voice without a position gets 64, a positioned one keeps -1.
// Only the upper end of the pan is limited.
void sSound::limitStart(Voice& v, bool positioned) {
    if (v.mPan == -1 && !positioned) v.mPan = 64;
    v.mVolume1 = clampVolume(v.mVolume1);
    if (v.mPan > 255) v.mPan = 255;
    v.mPitch = clampCents(v.mPitch);
}

// A voice with a delay gets no start command yet. The callback is handed the address of a local
// pointer, so what it writes there does not reach the system.
void sSound::beginVoice(Voice& v, const Command& c) {
    v.mCommand = v.mDelay > 0.0f ? Voice::CMD_NONE : Voice::CMD_START;
    v.mpCallback = c.mCallback;
    v.mCallbackUser = c.mUser;
    if (v.mpCallback) {
        Voice* held = &v;
        v.mpCallback(&held, v.mCallbackUser);
    }
}

// Tells whether the voice sounds from a place. Only one-channel voices can; others ignore the
// position. Kind 1 fixes a point, kind 2 names a joint of a unit.
bool sSound::startPosition(Voice& v, const Command& c) {
    if (v.mChannels != 1) return false;
    switch (c.mKind) {
    case 0: return false;
    case 1: v.mPos = {c.mValue.f[0], c.mValue.f[1], c.mValue.f[2], 0.0f}; break;
    case 2:
        v.mpUnit = static_cast<cUnit*>(c.mValue.ptr.p);
        v.mJoint = c.mValue.ptr.i2;
        v.mMode3D = Voice::MODE_JOINT;
        // The fourth row of the joint matrix holds its translation. A unit that is no uCoord still
        // counts as positioned, with mPos as it was.
        if (uCoord* u = kxCast<uCoord>(v.mpUnit)) {
            const matrix44& j = u->getJointMatrix(v.mJoint);
            v.mPos = {j.m[3][0], j.m[3][1], j.m[3][2], 0.0f};
        }
        return true;
    default: break;
    }
    v.mMode3D = Voice::MODE_POSITION;
    return true;
}

// Integers in thousandths between the two limits.
float sSound::randomVolume(float minDb, float maxDb, StartOptions* o, bool head) {
    // In a chain with shared volume the first request draws and the later ones repeat its factor.
    if (o->chainVolume && !head) return o->chainVolumeFactor;
    const float lo = dbGain(minDb), hi = dbGain(maxDb);
    const int32_t a = int32_t(lo * 1000.0f), b = int32_t(hi * 1000.0f);
    int32_t r;
    // With gains of 0.5 and 1.0, a is 500 and b is 1000; the + 1 lets 1000 itself come up, so the
    // factor runs from 0.5 to 1.0. Limits in the wrong order give 1.0.
    if (b > a) r = a + int32_t(gRandom.next() % uint32_t(b - a + 1));
    else if (b == a) r = a;
    else r = 1000;
    const float factor = float(r) * 0.001f;
    if (o->chainVolume) o->chainVolumeFactor = factor;
    return factor;
}

// ---- commands on voices ----

void sSound::commandSe(const Command& c) {
    auto* table = static_cast<rSoundRequest*>(c.mpResource);
    // Follow-chain walks are bounded as the start walk is.
    int32_t n = c.mRequestNo;
    // Each step goes over the SE voices with the current request number n; nextInChain() then
    // gives the next number or ends the walk.
    for (uint32_t step = 0;; ++step) {
        for (uint32_t i = 0; i < mSeVoiceNum; ++i) {
            SeVoice& v = *getSeVoice(i);
            if (!v.isBusy() || !matchesCommand(v, c.mpResource, n, c.mOwner)) continue;
            switch (c.mMode) {
            case MODE_STOP: stopVoice(v, c.mKind); break;
            case MODE_PAUSE:
                if (v.mState == Voice::PLAYING) v.mCommand = Voice::CMD_PAUSE;
                // The flags collect the separate reasons for a pause. A voice still in its delay
                // is not playing and gets no pause command, so PAUSE_DELAY marks it instead.
                v.mPauseFlags |= Voice::PAUSE_COMMAND | (v.waitsForDelay() ? Voice::PAUSE_DELAY : 0u);
                break;
            case MODE_RESUME:
                v.mPauseFlags &= ~(Voice::PAUSE_COMMAND | (v.waitsForDelay() ? Voice::PAUSE_DELAY : 0u));
                // The voice runs again only when no reason is left: one that suspendAll() also
                // paused stays paused until resumeAll().
                if (v.mState == Voice::PAUSED && v.mPauseFlags == 0) v.mCommand = Voice::CMD_RESUME;
                break;
            case MODE_PARAM: applyParameter(&v, c); break;
            default: break;
            }
        }
        if (!nextInChain(table, c.mFollowChain, step, &n)) break;
    }
}

// Called both on a voice being started and on running ones. The limits at the end run after every
// kind, so a case may store its raw value.
void sSound::applyParameter(Voice* vp, const Command& c) {
    if (!vp) return;
    Voice& v = *vp;
    const CommandValue& x = c.mValue;
    const bool started = v.mState != Voice::IDLE;
    switch (c.mKind) {
    case 0:
        if (v.mUpdate3D) v.mPos = {x.f[0], x.f[1], x.f[2], 0.0f};
        break;
    case 1: v.mVolume1 = x.f[0]; break;
    case 2: v.mVolume1 *= x.f[0]; break;
    case 3: v.mUserVolume[0] = x.f[0]; break;
    case 4: v.mVolume2 = x.f[0]; break;
    case 5: v.mVolume2 *= x.f[0]; break;
    case 6: v.mUserVolume[1] = x.f[0]; break;
    case 7: v.mVolume3 = x.f[0]; break;
    case 8: v.mVolume3 *= x.f[0]; break;
    case 9: v.mUserVolume[2] = x.f[0]; break;
    case 10: v.mPan = x.i[0]; break;
    case 11: {
        // The sum is made in 64 bits, as two int32 values can overflow. A pan of 200 plus 100
        // gives 255.
        const int64_t p = int64_t(v.mPan) + x.i[0];
        v.mPan = int32_t(p > 255 ? 255 : p < INT32_MIN ? INT32_MIN : p);
        break;
    }
    case 12: v.mPitch = x.i[0]; break;
    case 13: {
        const int64_t p = int64_t(v.mPitch) + x.i[0];
        v.mPitch = int32_t(p < -2400 ? -2400 : p > 2400 ? 2400 : p);
        break;
    }
    case 14: v.mVolumeCurve = x.i[0]; break;
    // % 32 keeps the shift defined. Index 2 gives mask 4; index 5 gives 32, which the check below
    // turns to 0, and 0 stands for the default listeners.
    case 15: v.mListenerMask = 1u << (x.u[0] % 32u); break;
    case 16: v.mListenerMask = x.u[0]; break;
    case 17:
        if (!started) v.mOutput = x.i[0];
        break;
    case 18:
        if (!started) v.mSendRoute = x.i[0];
        break;
    case 19:
        if (!started) v.mReverbGroup = x.i[0];
        break;
    case 20: v.mDopplerFactor = x.f[0]; break;
    case 21:
        // Ends the tracking after one more 3D update: levelStep() clears mUpdate3D once it has
        // run.
        v.mTrack3D = false;
        v.mUpdate3D = true;
        break;
    case 22:
        if (x.i[0] == 0 || x.i[0] == 1) v.mUserWord[x.i[0]] = x.f[1];
        break;
    case 23:
        if (x.i[0] >= 0 && x.i[0] < 6) v.mLevel[x.i[0]] = x.f[1];
        break;
    case 25: v.mScale[0] = x.f[0]; break;
    case 26: v.mScale[1] = x.f[0]; break;
    case 27: v.mScale[2] = x.f[0]; break;
    case 28: v.mPriority = x.u[0] & 0xFF; break;
    case 29: v.mStealEqual = x.i[0] ? 1 : 0; break;
    case 30: v.mRot = {x.f[0], x.f[1], x.f[2], x.f[3]}; break;
    case 31: v.mpUnit = static_cast<cUnit*>(x.ptr.p); break;
    case 32:
        // A stream's start position, taken while it waits to start.
        if (v.mStream && v.mState == Voice::IDLE) static_cast<StreamVoice&>(v).mStartPosition = x.u[0];
        break;
    default: break;   // 24 and 33-38 are start options
    }
    v.mVolume1 = clampVolume(v.mVolume1);
    if (v.mPan > 255) v.mPan = 255;
    v.mPitch = clampCents(v.mPitch);
    for (float* f : {&v.mVolume2, &v.mVolume3}) {
        if (!(*f > -1.0f)) *f = 0.0f;   // integer part negative, and NaN
        else if (*f > kMaxVolume) *f = kMaxVolume;
    }
    if (v.mListenerMask >= 16) v.mListenerMask = 0;
    // As unsigned, negative numbers are large too, so one comparison catches both ends.
    if (uint32_t(v.mOutput) >= 4) v.mOutput = -1;
    if (uint32_t(v.mSendRoute) >= 4) v.mSendRoute = -1;
    if (uint32_t(v.mReverbGroup) >= 4) v.mReverbGroup = 0;
    if (!(v.mDopplerFactor >= 0.0f)) v.mDopplerFactor = 0.0f;
    else if (v.mDopplerFactor > 40.0f) v.mDopplerFactor = 40.0f;
    if (v.mPriority > 127) v.mPriority = 127;
    v.mStealEqual = v.mStealEqual ? 1 : 0;
}

// ---- the frame pass ----

void sSound::levelStep(SeVoice& v) {
    if (v.mUpdate3D) update3D(v);
    if (v.mState == Voice::PLAYING) v.advanceEnvelope(mFrameTime);
    computeLevels(v, v.mEnvLevel);
    if (!v.mTrack3D) v.mUpdate3D = false;
}

void sSound::levelJob(void* self, uint32_t index) { static_cast<sSound*>(self)->seLevelJob(index); }

void sSound::callbackJob(void* voice) {
    auto* v = static_cast<Voice*>(voice);
    Voice* held = v;
    if (v->mpCallback) v->mpCallback(&held, v->mCallbackUser);
}

// Decision: the queue is drained under its lock over the commands present
// when the pass began; what a start callback queues waits for the next frame.
// The first count commands are done: their tables let go, the rest moved up.
void sSound::dropTaken(RequestCommand* queue, uint32_t* length, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (queue[i].mpHeld) queue[i].mpHeld->release();
    // With a length of 5 and 3 taken, entries 3 and 4 move to 0 and 1, and slots 2 to 4 are
    // cleared so that no old table pointer stays behind. The ranges can overlap, hence memmove.
    const uint32_t rest = *length - count;
    std::memmove(static_cast<void*>(queue), &queue[count], rest * sizeof(RequestCommand));
    std::memset(static_cast<void*>(&queue[rest]), 0, count * sizeof(RequestCommand));
    *length = rest;
}

// Commands run in the order queued, so a stop queued before a start does not touch the new voice.
// The voices are updated after the queue lock is left.
void sSound::processSeQueue() {
    mQueueLock.enter();
    const uint32_t count = mSeQueueLength;
    for (uint32_t i = 0; i < count; ++i) {
        const Command& c = mSeQueue[i];
        switch (c.mMode) {
        case MODE_START: startSe(c, count); break;
        case MODE_STOP:
        case MODE_PAUSE:
        case MODE_RESUME:
        case MODE_PARAM: commandSe(c); break;
        default: break;
        }
    }
    dropTaken(mSeQueue, &mSeQueueLength, count);
    mQueueLock.leave();
    updateSeVoices();
}

// Three passes in a fixed order: callbacks, levels, then update(). What a callback changes on its
// voice can thus count in this frame's levels. Jobs are used when sMain exists; otherwise the same
// work runs here in turn.
void sSound::updateSeVoices() {
    sMain* main = IMain();
    uint32_t callbacks = 0;
    for (uint32_t i = 0; i < mSeVoiceNum; ++i) {
        SeVoice& v = *getSeVoice(i);
        const bool active = v.mState == Voice::PLAYING || v.mState == Voice::PAUSED || v.waitsForDelay();
        if (!active || !v.mpCallback) continue;
        if (main) {
            main->addJob(&v, &callbackJob);
            ++callbacks;
        } else {
            callbackJob(&v);
        }
    }
    if (main && callbacks) main->runJobs(sMain::JOB_PLAIN);
    if (main && mSeVoiceNum) {
        for (uint32_t i = 0; i < mSeVoiceNum; ++i) main->addJob(this, &levelJob, i);
        main->runJobs(sMain::JOB_VALUE);
    } else {
        for (uint32_t i = 0; i < mSeVoiceNum; ++i) seLevelJob(i);
    }
    for (uint32_t i = 0; i < mSeVoiceNum; ++i) getSeVoice(i)->update();
}

// Stops the matching voices directly instead of queueing a command, and holds the system lock
// while it does. Starts still waiting in the queue are not touched.
void sSound::stopSeImmediately(rSoundRequest* table, int32_t no, int32_t owner, uint8_t followChain) {
    lock();
    if (mpSeVoices) {
        int32_t n = no;
        for (uint32_t step = 0;; ++step) {
            for (uint32_t i = 0; i < mSeVoiceNum; ++i) {
                SeVoice& v = *getSeVoice(i);
                if (v.isBusy() && matchesCommand(v, table, n, owner)) v.stop();
            }
            if (!nextInChain(table, followChain, step, &n)) break;
        }
    }
    unlock();
}

// Looks only at the request's own wave: a random pick or a chain is not followed, and anything
// that cannot be found counts as not looped.
bool sSound::isSeRequestLooped(rSoundRequest* table, int32_t no) {
    if (!table || no < 0) return false;
    const RequestEntry* e = table->findRequest(uint32_t(no));
    if (!e || !e->package || e->packageRequest < 0 || e->packageKey < 0) return false;
    const rSoundPackage::Entry* pe = e->package->findEntry(uint32_t(e->packageRequest), uint32_t(e->packageKey));
    if (!pe || !pe->wave) return false;
    return pe->wave->isLooped();
}

namespace {
// Suspension is one more reason beside a pause by command, so the two do not undo each other.
void suspendVoice(sSound::Voice& v) {
    v.pause();
    if (v.waitsForDelay()) v.mPauseFlags |= sSound::Voice::PAUSE_DELAY;
    v.mPauseFlags |= sSound::Voice::PAUSE_SUSPEND;
}
void resumeVoice(sSound::Voice& v) {
    if (v.waitsForDelay()) v.mPauseFlags &= ~uint32_t(sSound::Voice::PAUSE_DELAY);
    v.mPauseFlags &= ~uint32_t(sSound::Voice::PAUSE_SUSPEND);
    if (v.mPauseFlags == 0) v.resume();
}
} // namespace

void sSound::suspendAll() {
    for (uint32_t i = 0; mpSeVoices && i < mSeVoiceNum; ++i) suspendVoice(*getSeVoice(i));
    for (uint32_t i = 0; mpStreamVoices && i < mStreamVoiceNum; ++i) suspendVoice(*getStreamVoice(i));
    if (mpPcmVoice) mpPcmVoice->pause();
}

void sSound::resumeAll() {
    for (uint32_t i = 0; mpSeVoices && i < mSeVoiceNum; ++i) resumeVoice(*getSeVoice(i));
    for (uint32_t i = 0; mpStreamVoices && i < mStreamVoiceNum; ++i) resumeVoice(*getStreamVoice(i));
    if (mpPcmVoice) mpPcmVoice->resume();
}

// The queues go first, so that nothing waiting in them starts later. The loops cover the whole
// voice arrays, not just the current voice counts.
void sSound::releaseAll() {
    clearSeQueue();
    clearStreamQueue();
    if (mRunning && mpSeVoices)
        for (uint32_t i = 0; i < kSeVoices; ++i) mpSeVoices[i].stop();
    // The stream thread may still be in a service: stream voices change
    // only under its lock.
    if (mRunning && mpStreamVoices) {
        plat::ScopedLock service(mStreamServiceLock);
        for (uint32_t i = 0; i < kStreamVoiceMax; ++i) mpStreamVoices[i].stopAtOnce();
    }
    if (KxThread* t = getStreamThread()) t->suspend();
    // Dropped last, when the voices have been stopped and the stream thread suspended.
    setSoundCurveSet(nullptr);
    setSoundDirectionalSet(nullptr);
    setSoundReverb(nullptr);
    setSoundEQ(nullptr);
}

// Brings volumes, voices and listeners back to their starting state. The reverb and EQ references
// are kept, unlike in releaseAll().
void sSound::setDefaults() {
    for (float& v : mMasterVolume) v = 1.0f;
    mDopplerScale = 1.0f;
    clearSeQueue();
    clearStreamQueue();
    if (mpSeVoices)
        for (uint32_t i = 0; i < kSeVoices; ++i) {
            mpSeVoices[i].stop();
            // Written after the stop, so that the index matches the place in the array whatever
            // the stop did to it.
            mpSeVoices[i].mIndex = i;
        }
    if (mpStreamVoices) {
        plat::ScopedLock service(mStreamServiceLock);
        for (uint32_t i = 0; i < kStreamVoiceMax; ++i) {
            mpStreamVoices[i].stopAtOnce();
            mpStreamVoices[i].mIndex = i;
        }
    }
    if (mpPcmVoice) mpPcmVoice->stop();
    for (uint32_t i = 0; i < kListenerNum; ++i) {
        // The inverse is stored beside the matrix and must change with it.
        mListener[i].setIdentity();
        mListenerInverse[i].setIdentity();
    }
    mDefaultListenerMask = 1;
    setSoundCurveSet(nullptr);
    setSoundDirectionalSet(nullptr);
    if (KxThread* t = getStreamThread()) t->start();
    mSonicSpeed = kDefaultSonicSpeed;
    mFrameTime = 1.0f;
    mStartSerial = 0;
    mCorrectVolume = true;
}
