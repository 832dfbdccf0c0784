// The life rate of the value channels, the shared alpha and colour rules,
// and move types 11 (ramp), 16 (hook) and 22 (colour point).
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/core/KxEndian.h"
#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/EffectCurveEval.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/uEffect.h"

#include <cstring>
#include <initializer_list>


// Gives each particle a life rate at birth and steps it, along with the alpha, size, vector and
// colour values of the move types. initChannel sets up a curve or a fade-in, hold and fade-out
// envelope; moveChannels then has updateChannel store the new rate, raise 0x40 in mFlags when the
// rate has to be applied, and say whether the particle lives. Drawn values have two copies: birth
// code fills both, update code writes the newest() one. A value that goes on following a curve
// after birth has a bit in mFlags2 and keeps its random seed for later evaluations.
void shortenChannelPhases(ChannelEnvelope* r, uint32_t shift) {
    for (uint16_t* v : {&r->mFadeIn, &r->mHold, &r->mFadeOut})
        if (*v) {
            *v = uint16_t(*v >> shift);
            // A phase that had a length keeps at least one step: 20 >> 2 gives 5, while 3 >> 2
            // gives 0 and becomes 1. A phase of 0 stays absent.
            if (!*v) *v = 1;
        }
}

// A time base of 1 picks the manager's own age, any other the particle's. The owner, if there is
// one, turns that age into the curve's time.
uint32_t cParticleManager::getCurveTime(const void* curve, const ParticleHeader* p) const {
    const uint32_t age = cEffectCurve::timeBase(curve) == 1 ? mAge : p->mAge;
    return mpOwner ? mpOwner->getCurveTime(curve, age) : age;
}

// ---- life rate ----

namespace {

// The envelope's start state once its lengths are known.
void enterEnvelope(ChannelEnvelope* r) {
    if (r->mFadeIn) {
        // The rate starts one step above 0: with mFadeIn 3 it begins at 1/4, and updateEnvelope
        // raises it to 2/4, 3/4 and 1.
        r->mState = 1, r->mCounter = 0, r->mRate = 1.0f / float(r->mFadeIn + 1);
    } else if (r->mHold) {
        r->mState = 2, r->mCounter = r->mHold, r->mRate = 1.0f;
    } else {
        // If all three phases are 0 the counter is 1, so the first update ends the particle before
        // it could divide by an mFadeOut of 0.
        r->mState = 3, r->mCounter = r->mFadeOut ? r->mFadeOut : 1, r->mRate = 1.0f;
    }
}

} // namespace

void cParticleManager::initChannel(ParticleHeader* p, void* record) {
    const uint32_t kind = getChannelKind();
    if (kind == 3 || kind == 4) {
        auto* r = static_cast<ChannelCurve*>(record);
        if (mpChannelBlock == nullptr || mBlockBytes[2] < cEffectCurve::kHeaderSize || !channel32(0)) {
            r->mRate = 0.0f;
            return;
        }
        r->mSeed = effectRandomFloatA();
        const float v = cEffectCurve::evalFloat(mpChannelBlock, getCurveTime(mpChannelBlock, p), r->mSeed);
        r->mRate = v < 0.0f ? 0.0f : v;
        if (!cEffectCurve::isBirthOnly(mpChannelBlock)) p->mFlags2 |= 0x10000000u;
        return;
    }
    auto* r = static_cast<ChannelEnvelope*>(record);
    auto draw = [this](uint32_t at) {
        const uint16_t pair[2] = {uint16_t(channel16(at)), uint16_t(channel16(at + 2))};
        return uint16_t(pickRandomInRange(pair, effectRandomIntA()));
    };
    // One word holds two fields: bits 1 to 15 are the offset of a hold curve, bits 16 to 31 the
    // repeat count. 0x00030040 gives offset 0x20 and 3 repeats; offset 0 means the hold is drawn
    // from a pair.
    const uint32_t w = channel32(0x0C);
    r->mFadeIn = draw(0x00);
    if (const uint32_t at = (w >> 1) & 0x7FFF) {
        const uint8_t* c = mpChannelBlock + at;
        const int32_t h = cEffectCurve::evalInt(c, getCurveTime(c, p), effectRandomIntA());
        r->mHold = uint16_t(h);
    } else {
        r->mHold = draw(0x04);
    }
    r->mFadeOut = draw(0x08);
    // 2 keeps the phases as drawn, 0 quarters them and other values halve them, so a hold of 20
    // becomes 5 or 10. The start delay below is not shortened.
    const uint32_t volume = mpOwner ? mpOwner->getLifeFrameVolume() : 2;
    if (volume != 2) shortenChannelPhases(r, volume == 0 ? 2 : 1);
    r->mRepeats = uint16_t(w >> 16);
    r->mHoldFlag = (mType & TYPE_HOLD) ? 1 : 0;
    if (kind == 5 || kind == 6) {
        const uint16_t d = draw(0x10);
        // updateEnvelope decrements before it tests for 0, so a delay of 0 would step past the
        // test. The shortest wait is one step.
        r->mCounter = d ? d : 1;
        r->mState = 0;
        r->mRate = 0.0f;
        return;
    }
    enterEnvelope(r);
}

// 0 the particle ends, 1 it lives on, 2 it lives on with a rate computed now.
static int updateEnvelope(cParticleManager* g, ParticleHeader* p, ChannelEnvelope* r) {
    uint32_t f = p->mFlags & 0xFFFF;
    if (f & 1) return 0;
    if (f & 2) r->mHoldFlag = 0;
    const bool held = (g->mType & cParticleManager::TYPE_HOLD) && r->mHoldFlag;
    const bool finishing = g->mFlags & cParticleManager::STATE_FINISH_EVENT;
    int fresh = 1;
    // With no fade-out length the state becomes 4, which ends the particle at the next update, not
    // in this one.
    auto toFadeOut = [r] {
        if (r->mFadeOut) r->mState = 3, r->mCounter = r->mFadeOut;
        else r->mState = 4;
    };
    switch (r->mState) {
    case 0:
        // A finish event is not looked at while waiting, so the delay runs out first.
        if (--r->mCounter == 0) enterEnvelope(r), fresh = 2;
        f |= 0x40;
        break;
    case 1:
        ++r->mCounter;
        if (r->mCounter < r->mFadeIn) {
            r->mRate = float(r->mCounter + 1) / float(r->mFadeIn + 1);
        } else {
            r->mRate = 1.0f;
            // If mHold is 0 but the envelope is held, a counter of 1 lets it enter the hold state
            // and stay there until the release.
            if (r->mHold) r->mState = 2, r->mCounter = r->mHold;
            else if (held) r->mState = 2, r->mCounter = 1;
            else toFadeOut();
        }
        if (finishing) toFadeOut();
        f |= 0x40;
        fresh = 2;
        break;
    case 2:
        if (held) {
            // While held, mCounter stands still and mRepeats runs instead: 3 leads to the fade-out
            // on the third step, 0 holds until the release. After that mCounter goes on from where
            // it stood.
            if (r->mRepeats && --r->mRepeats == 0) r->mCounter = 0;
        } else {
            --r->mCounter;
        }
        if (r->mCounter == 0 || finishing) toFadeOut();
        break;
    case 3:
        // With mFadeOut 4 the rates are 3/4, 2/4 and 1/4, and the fourth step ends the particle. A
        // counter still above 0 here means mFadeOut is at least 2, so the divisor is not 0.
        if (--r->mCounter) {
            r->mRate = float(r->mCounter) / float(r->mFadeOut);
            f |= 0x40;
            fresh = 2;
        } else {
            r->mRate = 0.0f;
            r->mState = 4;
            return 0;
        }
        break;
    case 4: return 0;
    default: break;
    }
    p->mFlags |= f;
    return fresh;
}

// Returns false when the particle is to be freed. The squaring goes through a plain float pointer,
// so mRate has to stay the first member of both record types. A rate that was merely carried over
// must not be squared again, or 0.5 would sink to 0.25 and then 0.0625.
bool cParticleManager::updateChannel(ParticleHeader* p, void* record) {
    const uint32_t kind = getChannelKind();
    int r;
    if (kind == 3 || kind == 4) {
        auto* c = static_cast<ChannelCurve*>(record);
        uint32_t f = p->mFlags & 0xFFFF;
        r = (f & 1) ? 0 : 1;
        if (r && (mBlockBytes[2] < cEffectCurve::kHeaderSize || !channel32(0))) c->mRate = 0.0f, r = 0;
        if (r && (p->mFlags2 & 0x10000000u)) {
            const uint32_t t = getCurveTime(mpChannelBlock, p);
            const float v = cEffectCurve::evalFloat(mpChannelBlock, t, c->mSeed);
            c->mRate = v < 0.0f ? 0.0f : v;
            f |= 0x40;
            r = 2;
            const uint32_t n = cEffectCurve::keyCount(mpChannelBlock);
            const uint32_t last = n ? loadLE<uint32_t>(mpChannelBlock + 4 + (n - 1) * effectcurve::kFloatKey) : 0;
            // A curve that does not loop ends the particle at its last key if the rate is 0 there;
            // one that finishes on 0.5 lives on.
            if (!cEffectCurve::isLoop(mpChannelBlock) && t >= last && c->mRate == 0.0f) r = 0;
        }
        if (r) p->mFlags |= f;
    } else {
        r = updateEnvelope(this, p, static_cast<ChannelEnvelope*>(record));
    }
    // Only a rate computed in this step is squared.
    if (r == 2 && (mType & TYPE_SQUARE)) *static_cast<float*>(record) *= *static_cast<float*>(record);
    return r != 0;
}

void cParticleGenerator::moveChannels() {
    const uint32_t kind = getChannelKind();
    if (kind < 1 || kind > 6) return;
    // freeParticle hands back the next particle to visit, so mpNext is not read from a particle
    // that was just freed.
    for (ParticleHeader* p = mpActiveHead; p;) p = updateChannel(p, getChannelRecord(p)) ? p->mpNext : freeParticle(p);
}

// ---- parameters ----

void cParticleGenerator::initAlpha(ParticleHeader* p) {
    float v;
    // A curve result is limited to 0 to 127; a drawn value, base plus a random share of the range,
    // is stored as it comes.
    if (const uint8_t* c = particleCurve(particle16(56))) {
        const float seed = effectRandomFloatB();
        v = cEffectCurve::evalFloat(c, getCurveTime(c, p), seed);
        v = v < 0.0f ? 0.0f : v > 127.0f ? 127.0f : v;
        p->mAlphaSeed = bitsOfFloat(seed);
        if (!cEffectCurve::isBirthOnly(c)) p->mFlags2 |= 0x10000;
    } else {
        v = particleF(32) + effectRandomFloatB() * particleF(36);
    }
    p->mAlphaValue = v;
    p->mAlpha[0] = p->mAlpha[1] = uint32_t(effectTruncate(v * 256.0f));
}

void cParticleGenerator::updateAlpha(ParticleHeader* p) {
    if (p->mFlags2 & 0x10000)
        if (const uint8_t* c = particleCurve(particle16(56))) {
            const float v = cEffectCurve::evalFloat(c, getCurveTime(c, p), floatOfBits(p->mAlphaSeed));
            p->mAlphaValue = v < 0.0f ? 0.0f : v > 127.0f ? 127.0f : v;
        }
    p->mAlpha[p->newest()] = uint32_t(effectTruncate(p->mAlphaValue * 256.0f));
}

// Fills both copies and returns the size for callers that scale by it. mSizeSpeed has two uses:
// with 0x100000 set it holds the curve's seed, otherwise a speed per step, and 0x100 is set when
// that speed is not 0.
float cParticleGenerator::initSize(ParticleHeader* p, float minimum) {
    float size, speed = 0.0f;
    bool drawn = true;
    if (const uint8_t* c = particleCurve(particle16(58))) {
        const float seed = effectRandomFloatB();
        size = cEffectCurve::evalFloat(c, getCurveTime(c, p), seed);
        if (size < minimum) size = minimum;
        if (!cEffectCurve::isBirthOnly(c)) {
            p->mFlags2 |= 0x100000;
            speed = seed;   // the speed field keeps the curve's seed
            drawn = false;
        } else {
            speed = particleF(48) + effectRandomFloatB() * particleF(52);
        }
    } else {
        size = particleF(40) + effectRandomFloatB() * particleF(44);
        if (size < minimum) size = minimum;
        speed = particleF(48) + effectRandomFloatB() * particleF(52);
    }
    if (drawn && speed != 0.0f) p->mFlags2 |= 0x100;
    p->mSize[0] = p->mSize[1] = size;
    p->mSizeSpeed = speed;
    return size;
}

// False tells the caller to end the particle and comes only from a speed that takes the size below
// minimum. A curve value below minimum is raised to it and the particle lives on.
bool cParticleGenerator::updateSize(ParticleHeader* p, float minimum) {
    float& current = p->mSize[p->newest()];
    if (p->mFlags2 & 0x100000) {
        if (const uint8_t* c = particleCurve(particle16(58))) {
            const float v = cEffectCurve::evalFloat(c, getCurveTime(c, p), p->mSizeSpeed);
            current = v < minimum ? minimum : v;
        }
        return true;
    }
    if (p->mFlags2 & 0x100) {
        // The step starts from the older copy and the speed is damped afterwards: size 10, speed 2
        // and factor 0.5 give 12, 13 and 13.5.
        const float v = p->mSize[p->older()] + p->mSizeSpeed;
        p->mSizeSpeed *= particleF(28);
        if (v < minimum) {
            current = minimum;
            return false;
        }
        current = v;
    }
    return true;
}

// Each axis has a base and a range, 8 bytes per pair. If the curve goes on after birth, speed
// receives its seeds instead, and 0x800000 tells the stepping code not to add them.
void cParticleGenerator::initVectorValue(ParticleHeader* p, vector4& value, vector4& speed, uint32_t valuePairs,
                                         uint32_t speedPairs, uint32_t curveOffset) {
    auto range = [this](uint32_t at) { return particleF(at) + effectRandomFloatB() * particleF(at + 4); };
    if (const uint8_t* c = particleCurve(curveOffset)) {
        vector4 seeds;
        if (drawCurveVector(p, c, value, seeds)) {
            p->mFlags2 |= 0x800000;
            speed = seeds;
        } else {
            const float x = range(speedPairs), y = range(speedPairs + 8), z = range(speedPairs + 16);
            speed = {x, y, z, 0.0f};
        }
        return;
    }
    float v[3], sp[3];
    for (uint32_t i = 0; i < 3; ++i) {
        v[i] = range(valuePairs + 8 * i);
        sp[i] = range(speedPairs + 8 * i);
    }
    value = {v[0], v[1], v[2], 0.0f};
    speed = {sp[0], sp[1], sp[2], 0.0f};
}

// The three seeds are used in reverse order of drawing, the third one for x. seeds keeps that
// order, so later evaluations can pass x, y, z straight on. True means the curve must be evaluated
// again after birth.
bool cParticleGenerator::drawCurveVector(ParticleHeader* p, const uint8_t* c, vector4& value, vector4& seeds) {
    const float s0 = effectRandomFloatB(), s1 = effectRandomFloatB(), s2 = effectRandomFloatB();
    const float in[3] = {s2, s1, s0};
    vector3 v = {};
    cEffectCurve::evalVector3(&v, c, getCurveTime(c, p), in);
    value = {v.x, v.y, v.z, 0.0f};
    seeds = {s2, s1, s0, 0.0f};
    return !cEffectCurve::isBirthOnly(c);
}

void cParticleGenerator::advanceVector(ParticleHeader* p, vector4& current, const vector4& previous, vector4& speed,
                                       uint32_t curveOffset, float damping) {
    // 0x8 stops the motion for good: with both bits cleared, later calls neither add a speed nor
    // read the curve, even if 0x8 goes away.
    if (p->mFlags & 0x8) {
        p->mFlags2 &= ~(0x200000u | 0x400u);
        current = previous;
    }
    if (p->mFlags2 & 0x200000) {
        if (const uint8_t* c = particleCurve(curveOffset)) {
            const float seeds[3] = {speed.x, speed.y, speed.z};
            vector3 v = {};
            cEffectCurve::evalVector3(&v, c, getCurveTime(c, p), seeds);
            const float m = (mInitParticleFlags2 & 0x4000) ? -1.0f : 1.0f;
            current = {v.x, v.y * m, v.z * m, 0.0f};
        }
        return;
    }
    if (!(p->mFlags2 & 0x400)) return;
    // The full speed is added before it is damped: from 0 with speed 10 and damping 0.5 the value
    // goes 10, 15, 17.5.
    current = {previous.x + speed.x, previous.y + speed.y, previous.z + speed.z, 0.0f};
    if (p->mFlags & 0x2000) damping *= static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p))->mBounceFactor;
    speed = {speed.x * damping, speed.y * damping, speed.z * damping, 0.0f};
}

// v becomes a factor in 256ths, so 1 leaves a byte as it is. Odd kinds scale the top byte, even
// kinds the three low ones: with 0.5, 0xFF804020 becomes 0x7F804020 or 0xFF402010.
uint32_t cParticleGenerator::applyChannelToColor(uint32_t c, float v) const {
    const int32_t w = effectTruncate(v * 256.0f);
    // Only the low 8 bits of each product stay: a value above 1 wraps.
    auto scale = [w](uint32_t b) { return uint32_t((int64_t(b) * w) >> 8) & 0xFF; };
    switch (getChannelKind()) {
    case 1: case 3: case 5: return (c & 0x00FFFFFFu) | scale(c >> 24) << 24;
    case 2: case 4: case 6:
        return (c & 0xFF000000u) | scale(c & 0xFF) | scale((c >> 8) & 0xFF) << 8 | scale((c >> 16) & 0xFF) << 16;
    default: return c;
    }
}

// If the low four mode bits are clear the first colour is returned without a random draw. 0x10
// gives each byte a weight of its own; otherwise one shared weight keeps the result on the line
// between both colours.
uint32_t cParticleGenerator::pickColorBetween(const uint32_t pair[2], uint32_t mode) {
    if ((mode & 0xF) == 0) return pair[0];
    int32_t w[4];   // weights of bytes 0-3
    if (mode & 0x10) {
        w[3] = effectTruncate(effectRandomFloatB() * 256.0f);
        w[2] = effectTruncate(effectRandomFloatB() * 256.0f);
        w[1] = effectTruncate(effectRandomFloatB() * 256.0f);
        w[0] = effectTruncate(effectRandomFloatB() * 256.0f);
    } else {
        w[0] = w[1] = w[2] = w[3] = effectTruncate(effectRandomFloatB() * 256.0f);
    }
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const int32_t a = int32_t((pair[0] >> (8 * i)) & 0xFF), b = int32_t((pair[1] >> (8 * i)) & 0xFF);
        // Bytes 100 and 200 with weight 128 give 150. The difference may be negative, so the
        // product is signed: 200 and 100 also give 150.
        out |= (uint32_t(a + ((int64_t(b - a) * w[i]) >> 8)) & 0xFF) << (8 * i);
    }
    return out;
}

// ---- move type 11: ramp ----

void cParticleGenerator::initRampParticle(ParticleHeader* p, const ParticleBirthInfo*) {
    auto* r = static_cast<RampParticle*>(p);
    float start, range, rate;
    if (mpCollisionBlock) rate = collisionF(4), start = collisionF(8), range = collisionF(12);
    else start = particleF(64), range = particleF(68), rate = particleF(72);
    r->mRampValue = start;
    r->mLimit = start + range;
    r->mRate = rate;
    if (rate != 0.0f) p->mFlags2 |= 1;
    r->mScaled[0] = r->mScaled[1] = start * mEffectiveScale;
}

void cParticleGenerator::moveRampParticles() {
    for (ParticleHeader* p = mpActiveHead; p;) {
        auto* r = static_cast<RampParticle*>(p);
        ++mMoveCount;
        if (p->mFlags2 & 1) {
            float v = r->mRampValue + r->mRate;
            // A falling ramp ends the particle below 0. A rising one is cut at mLimit and loses
            // its bit: start 0, range 10 and rate 4 give 4, 8, 10 and then stay at 10.
            if (v < 0.0f) {
                p = freeParticle(p);
                continue;
            }
            if (v > r->mLimit) v = r->mLimit, p->mFlags2 &= ~1u;
            r->mRampValue = v;
        }
        r->mScaled[p->newest()] = r->mRampValue * mEffectiveScale;
        p = p->mpNext;
    }
}

// ---- move type 16: hook ----

void cParticleGenerator::initHookParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    if (mpOwner) mpOwner->initCustomParticle(this, p, bitsOfFloat(info->mChannel));
}

void cParticleGenerator::moveHookParticles() {
    for (ParticleHeader* p = mpActiveHead; p;) {
        ++mMoveCount;
        p = (mpOwner && mpOwner->moveCustomParticle(this, p)) ? p->mpNext : freeParticle(p);
    }
    filterMovedColors([](ParticleHeader* q) { return static_cast<HookParticle*>(q)->mColor; });
}

// ---- move type 22: colour point ----

uint32_t cParticleGenerator::initBaseColor(ParticleHeader* p, uint16_t& seed) {
    seed = 0;
    if (const uint8_t* curve = particleCurve(particle16(66))) {
        const uint32_t s = effectRandomIntB();
        // One draw gives 0 to 256: the low byte if it is not 0, else bit 8. 0x1234 gives 52, 0x100
        // gives 256 and 0x200 gives 0.
        const uint32_t pick = (s & 0xFF) ? (s & 0xFF) : (s & 0x100);
        const uint32_t h = cEffectCurve::header(curve);
        if (!(h & 0x80000000u)) p->mFlags2 |= 0x20000;
        seed = uint16_t(pick);
        return effectcurve::evaluateColorCurveByWeight(h & 0xFF, curve + 4, (h >> 30) & 1, (h >> 27) & 7,
                                                       getCurveTime(curve, p), pick);
    }
    const uint32_t pair[2] = {particle32(72), particle32(76)};
    return pickColorBetween(pair, particle8(64));
}

uint32_t cParticleGenerator::updateBaseColor(ParticleHeader* p, uint32_t base, uint16_t seed) const {
    if (p->mFlags2 & 0x20000)
        if (const uint8_t* curve = particleCurve(particle16(66))) {
            const uint32_t h = cEffectCurve::header(curve);
            base = effectcurve::evaluateColorCurveByWeight(h & 0xFF, curve + 4, (h >> 30) & 1, (h >> 27) & 7,
                                                           getCurveTime(curve, p), seed);
        }
    return base;
}

void cParticleGenerator::initPostMoveRecord(ParticleHeader* p) {
    initPostMoveRecord(p, mpJoint ? mpJoint->mMatrix : kIdentityMatrix);
}

void cParticleGenerator::initPostMoveRecord(ParticleHeader* p, const matrix44& m) {
    if (!mPostMoveOffset) return;
    auto* r = reinterpret_cast<vector4*>(mpBuffer + mPostMoveOffset + size_t(p->mIndex) * mPostMoveStride);
    vector3 base = {};
    if (const uint32_t sub = particle16(62)) {
        const uint32_t w = particle32(sub);
        const vector3 a = {particleF(sub + 4), particleF(sub + 8), particleF(sub + 12), 0.0f};
        rotateAxisVector(base, a, (w >> 12) & 0xF, (w >> 8) & 0xF);
    }
    const vector3 v = transformVector(base, m);
    r[0] = {base.x, base.y, base.z, 0.0f};
    r[1] = r[2] = {v.x, v.y, v.z, 0.0f};
}

// Runs only with an owner and one of the top four bits of mType set. The filter gets copy 0 and
// the result is copied to copy 1, so initAlpha has to come first.
void cParticleGenerator::filterBirthColor(ParticleHeader* p, uint32_t colour[2]) {
    if (!(mType & 0xF000000u) || !mpOwner) return;
    mpOwner->filterParticleColors(this, &colour[0], 1, &p->mAlpha[0]);
    colour[1] = colour[0];
    p->mAlpha[1] = p->mAlpha[0];
}

void cParticleGenerator::filterMovedColors(uint32_t* (*colours)(ParticleHeader*)) {
    if (!(mType & 0xF000000u) || !mpOwner) return;
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        uint32_t* c = colours(p);
        mpOwner->filterParticleColors(this, &c[p->newest()], 1, &p->mAlpha[p->newest()]);
    }
}

void cParticleGenerator::initColorPoint(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* c = static_cast<ColorPointParticle*>(p);
    p->mPattern = particle8(3) * 32;
    p->mValue = mDrawFlags;
    initAlpha(p);
    c->mBaseColor = initBaseColor(p, c->mColorSeed);
    c->mColor[0] = c->mColor[1] = applyChannelToColor(c->mBaseColor, info->mChannel);
    initPostMoveRecord(p);
    filterBirthColor(p, c->mColor);
}

bool cParticleGenerator::updateColorPoint(ParticleHeader* p) {
    auto* c = static_cast<ColorPointParticle*>(p);
    updateAlpha(p);
    c->mBaseColor = updateBaseColor(p, c->mBaseColor, c->mColorSeed);
    // mBaseColor stays unscaled, so the rate is applied to the full colour and does not pile up
    // over the steps.
    c->mColor[p->newest()] = (p->mFlags & 0x40) ? applyChannelToColor(c->mBaseColor, channelValue(p)) : c->mBaseColor;
    return true;
}

void cParticleGenerator::moveColorPoints() {
    for (ParticleHeader* p = mpActiveHead; p;) {
        ++mMoveCount;
        p = updateColorPoint(p) ? p->mpNext : freeParticle(p);
    }
    filterMovedColors([](ParticleHeader* q) { return static_cast<ColorPointParticle*>(q)->mColor; });
}
