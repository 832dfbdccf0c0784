// Move type 9: each particle stands for one screen filter (a blur, a
// colour correction or god rays, by the block's filter kind). The particle
// keeps the filter's range values, which may grow every step, and its
// colour, whose components may exceed 1; fading moves that intensity toward
// 1 together with the colour.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/app/sUnit.h"
#include "engine/effect/particle/EffectCurveEval.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/render/rTexture.h"

#include <algorithm>
#include <cstring>

namespace {

// Bits of mFlags2. The first two choose, independently, whether the particle's own colour word or
// its own mAlphaValue replaces the block's part. The third is set at birth and makes each step
// evaluate the colour curve again.
constexpr uint32_t kFilterOwnColour = 0x1, kFilterOwnIntensity = 0x2, kFilterColourCurve = 0x20000;

// The largest component, but at least 1. Dividing by it therefore never divides by zero and never
// brightens a colour already within 0..1: (2, 1, 0.5) has intensity 2, and (0.3, 0.2, 0) has
// intensity 1.
float filterIntensity(float x, float y, float z) { return std::max({1.0f, x, y, z}); }

} // namespace

// Splits the block colour into a base within 1 and an intensity, swaps in whichever of the two the
// particle owns, and multiplies them back together. With c = (2, 1, 0.5) and an own intensity of
// 3, the base is (1, 0.5, 0.25) and the result (3, 1.5, 0.75). With neither bit set the block
// colour passes through unchanged.
vector4 cParticleGenerator::getParticleFilterColor3(const ParticleHeader* p, const float* c) const {
    const uint32_t bits = p->mFlags2 & (kFilterOwnColour | kFilterOwnIntensity);
    if (!bits) return {c[0], c[1], c[2], 0.0f};
    const float d = filterIntensity(c[0], c[1], c[2]);
    const float e = (bits & kFilterOwnIntensity) ? p->mAlphaValue : d;
    vector4 base;
    if (bits & kFilterOwnColour) {
        // The lowest byte is x, the next two are y and z; the top byte is left for
        // getParticleFilterColor4, which turns it into w.
        const uint32_t w = static_cast<const FilterParticle*>(p)->mColorWord;
        base = {float(w & 0xFF) / 255.0f, float((w >> 8) & 0xFF) / 255.0f, float((w >> 16) & 0xFF) / 255.0f, 0.0f};
    } else if (d > 1.0f) {
        base = {c[0] / d, c[1] / d, c[2] / d, 0.0f};
    } else {
        base = {c[0], c[1], c[2], 0.0f};
    }
    return {base.x * e, base.y * e, base.z * e, 0.0f};
}

vector4 cParticleGenerator::getParticleFilterColor4(const ParticleHeader* p, const float* c) const {
    vector4 r = getParticleFilterColor3(p, c);
    // The fourth component follows the own-colour bit alone; intensity does not scale it.
    r.w = (p->mFlags2 & kFilterOwnColour) ? float(static_cast<const FilterParticle*>(p)->mColorWord >> 24) / 255.0f : c[3];
    return r;
}

// Colour of a blur at fade t. The colour is parted into base and intensity again, because
// getParticleFilterColor4 returns them already multiplied; at t = 1 the result is that colour
// unchanged.
vector4 cParticleGenerator::fadeFilterColor(const ParticleHeader* p, float t) const {
    const float block[4] = {particleF(128), particleF(132), particleF(136), particleF(140)};
    vector4 c = getParticleFilterColor4(p, block);
    const float d = filterIntensity(c.x, c.y, c.z);
    if (d > 1.0f) c.x /= d, c.y /= d, c.z /= d;
    const uint32_t word = particle32(96);
    vector4 r;
    // Without this bit x, y and z ignore the fade and are simply put back together. The fourth
    // component has its own bit below, so either can fade without the other.
    if (!(word & 0x1000000)) {
        r = {c.x * d, c.y * d, c.z * d, 0.0f};
    } else {
        // The intensity runs from d at t = 1 down to 1 at t = 0. A low byte of zero fades the base
        // toward 1, another value toward 0. With d = 3, t = 0.5 and a base of 0.5, k is 2 and the
        // results are 0.75 * 2 = 1.5 and 0.25 * 2 = 0.5.
        const float k = (d - 1.0f) * t + 1.0f;
        auto fade = [&](float v) { return ((word & 0xFF) == 0 ? 1.0f - (1.0f - v) * t : v * t) * k; };
        r = {fade(c.x), fade(c.y), fade(c.z), 0.0f};
    }
    r.w = (word & 0x2000000) ? c.w * t : c.w;
    return r;
}

// Each group of modes fades toward a different end value: 0.5 for modes 2 to 5, 1 for modes 8 and
// 9, and 0 for the others. In mode 3 a component of 0.9 at t = 0.5 becomes 0.7. A mode added to
// the block must be put in the right group here, or it fades toward 0.
vector4 cParticleGenerator::fadeCorrectionColor(const ParticleHeader* p, float t) const {
    const uint32_t mode = particle8(128);
    // Mode 0 gives this constant whatever the particle's colour or fade.
    if (mode == 0) return {0.5f, 0.5f, 0.5f, 0.0f};
    const float block[3] = {particleF(96), particleF(100), particleF(104)};
    vector4 c = getParticleFilterColor3(p, block);
    const float d = filterIntensity(c.x, c.y, c.z);
    if (d > 1.0f) c.x /= d, c.y /= d, c.z /= d;
    auto fade = [&](float v) {
        if (mode >= 2 && mode <= 5) return 0.5f + (v - 0.5f) * t;
        if (mode == 8 || mode == 9) return 1.0f + (v - 1.0f) * t;
        return v * t;
    };
    // Multiplied in after the fade and equal to 1 at t = 0, so a fully faded particle lands
    // exactly on its mode's end value.
    const float k = (d - 1.0f) * t + 1.0f;
    return {fade(c.x) * k, fade(c.y) * k, fade(c.z) * k, 0.0f};
}

// The fade acts on the base and on the intensity, so bright colours drop faster than linearly: a
// component of 3 with d = 3 at f = 0.5 gives 1 * 0.5 * 2 = 1, not 1.5. At f = 0 all four
// components are 0.
vector4 cParticleGenerator::fadeGodRaysColor(const ParticleHeader* p, float f) const {
    const float block[4] = {particleF(144), particleF(148), particleF(152), particleF(156)};
    const vector4 c = getParticleFilterColor4(p, block);
    const float d = filterIntensity(c.x, c.y, c.z);
    const float k = (d - 1.0f) * f + 1.0f;
    auto scale = [&](float v) { return (d > 1.0f ? v / d : v) * f * k; };
    return {scale(c.x), scale(c.y), scale(c.z), c.w * f};
}

// Writes the newest slot from the older one, so the range grows by one increment per step. The
// start stops at 0 and the end is never less than the start: (10, 12) with increments 5 and 1
// becomes (15, 15). With growth off, both slots keep the range from birth; the fade is stored
// either way.
void cParticleGenerator::growFilterRange(ParticleHeader* p, float t) const {
    auto* f = static_cast<FilterParticle*>(p);
    const uint32_t k = p->newest(), prev = p->older();
    if (particle8(66)) {
        const float s = std::max(0.0f, f->mValues[prev].x + particleF(88));
        f->mValues[k].x = s;
        f->mValues[k].y = std::max(s, f->mValues[prev].y + particleF(92));
    }
    f->mFade[k] = t;
}

// The order matters: the colour functions in the switch read mAlphaValue and mColorWord, so the
// alpha and the colour curve have to be set up before it.
void cParticleGenerator::initFilterParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* f = static_cast<FilterParticle*>(p);
    initAlpha(p);
    f->mColorSeed = 0;
    if (const uint8_t* curve = particleCurve(particle16(72))) {
        const uint32_t s = effectRandomIntB();
        // Gives a weight from 0 to 256 with both ends reachable: a nonzero low byte is used as it
        // is, and a zero one takes bit 8 instead. So 0x1FF gives 255, 0x100 gives 256 and 0x200
        // gives 0.
        const uint32_t pick = (s & 0xFF) ? (s & 0xFF) : (s & 0x100);
        const uint32_t h = cEffectCurve::header(curve);
        // A set top bit in the curve header means the colour worked out here stays for life;
        // otherwise updateFilterParticle evaluates it again each step.
        if (!(h & 0x80000000u)) p->mFlags2 |= kFilterColourCurve;
        // Kept so that later evaluations use the same weight; a fresh random number each step
        // would make the colour flicker.
        f->mColorSeed = uint16_t(pick);
        f->mColorWord = effectcurve::evaluateColorCurveByWeight(h & 0xFF, curve + 4, (h >> 30) & 1, (h >> 27) & 7,
                                                                getCurveTime(curve, p), pick);
    }
    initSize(p, 0.01f);
    const float fade = info->mChannel;
    vector4 values = {particleF(80), particleF(84), 0.0f, 0.0f}, colour;
    switch (particle8(64)) {
    case 0:
        // Only the blur kind uses z, which requestBlurFilters sends as the blur width. Its own bit
        // decides whether the width follows the fade.
        values.z = particleF(108) * ((particle32(96) & 0x4000000) ? fade : 1.0f);
        colour = fadeFilterColor(p, fade);
        break;
    case 1: colour = fadeCorrectionColor(p, fade); break;
    case 2: colour = fadeGodRaysColor(p, fade); break;
    // Any other kind gets no range or colour, and requestScreenFilters sends nothing for it.
    default: initPostMoveRecord(p); return;
    }
    // Both slots get the birth values, so interpolating before the first step returns them instead
    // of blending with unset data.
    f->mValues[0] = f->mValues[1] = values;
    f->mFilterColor[0] = f->mFilterColor[1] = colour;
    f->mFade[0] = f->mFade[1] = fade;
    initPostMoveRecord(p);
}

// Brings the alpha and the colour word up to date first, since the filter colour is computed from
// them, and then fills the newest slot of each pair.
bool cParticleGenerator::updateFilterParticle(ParticleHeader* p) {
    auto* f = static_cast<FilterParticle*>(p);
    updateAlpha(p);
    if (p->mFlags2 & kFilterColourCurve)
        if (const uint8_t* curve = particleCurve(particle16(72))) {
            const uint32_t h = cEffectCurve::header(curve);
            f->mColorWord = effectcurve::evaluateColorCurveByWeight(h & 0xFF, curve + 4, (h >> 30) & 1, (h >> 27) & 7,
                                                                    getCurveTime(curve, p), f->mColorSeed);
        }
    // A filter's size is held at its floor; it never ends the particle.
    if (p->mFlags2 & (0x100 | 0x100000)) updateSize(p, 0.01f);
    // One fade value serves the range, the blur width and the colour, so they stay in step with
    // each other.
    const float fade = channelValue(p);
    const uint32_t k = p->newest();
    const uint32_t kind = particle8(64);
    growFilterRange(p, fade);
    if (kind == 0) {
        // Without the bit neither slot's z is touched after birth, so the width stays constant.
        if (particle32(96) & 0x4000000) f->mValues[k].z = particleF(108) * fade;
        f->mFilterColor[k] = fadeFilterColor(p, fade);
    } else if (kind == 1) {
        f->mFilterColor[k] = fadeCorrectionColor(p, fade);
    } else if (kind == 2) {
        f->mFilterColor[k] = fadeGodRaysColor(p, fade);
    }
    return true;
}

void cParticleGenerator::moveFilterParticles() {
    // Following mpNext after the update is sound because the update returns true on its only path
    // and frees nothing.
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        ++mMoveCount;
        updateFilterParticle(p);
    }
}

// Frames until the channel envelope ends, or -1 when no end is known: a channel kind without an
// envelope, no record, or an envelope held by a hold-type generator. The counter is added in
// states 0, 2 and 3, where it holds frames remaining, and subtracted in state 1, where it holds
// frames elapsed. With fade-in 10, hold 20 and fade-out 5, state 1 at counter 4 gives 31, and
// state 2 at counter 7 gives 12.
int32_t cParticleGenerator::getLifeFramesLeft(const void* channelRecord) const {
    const uint32_t kind = getChannelKind();
    if (!(kind == 1 || kind == 2 || kind == 5 || kind == 6) || !channelRecord) return -1;
    const auto* c = static_cast<const ChannelEnvelope*>(channelRecord);
    if ((c->mHoldFlag & 1) && (mType & TYPE_HOLD)) return -1;
    const int32_t in = c->mFadeIn, hold = c->mHold, out = c->mFadeOut, n = c->mCounter;
    switch (c->mState) {
    case 0: return in + hold + out + n;
    case 1: return in + hold + out - n;
    case 2: return out + n;
    case 3: return n;
    default: return 0;
    }
}

// Volume 2 keeps the full count, 0 takes a quarter and any other value a half. The floor of 2
// applies only to reduced counts: 6 samples become 2 at volume 0 and 3 at volume 1, while 1 at
// volume 2 stays 1.
uint32_t cParticleGenerator::blurSampleCount(uint32_t s, uint32_t volume) {
    if (volume == 2) return s;
    const uint32_t r = volume == 0 ? s >> 2 : s >> 1;
    return r < 2 ? 2 : r;
}

// Packs the block's bytes into one mode word. The two nibbles of form map differently: low 0, 1,
// other become 2, 1, 0, while high 0, 1, other become 0, 1, 2 in bits 4 and up. Form 0x10 with
// flags 0x01 and nothing else gives 0x10012.
uint32_t cParticleGenerator::godRaysModeWord(uint8_t form, uint8_t flags, uint8_t extra, bool angleFade,
                                             bool twoSided, bool keepSmaller, bool edgeFade) {
    const uint32_t lo = form & 0xF, hi = form >> 4;
    uint32_t w = (lo == 0 ? 2u : lo == 1 ? 1u : 0u) | (hi == 0 ? 0u : hi == 1 ? 1u : 2u) << 4;
    w |= uint32_t(extra) << 8;
    if (flags & 0x01) w |= 1u << 16;
    if (flags & 0x08) w |= 1u << 17;
    // Flag 0x10 sets this bit as well as bit 19, so bit 19 never appears without bit 18; flag 0x02
    // sets bit 18 alone.
    if (flags & 0x12) w |= 1u << 18;
    if (flags & 0x10) w |= 1u << 19;
    if (flags & 0x20) w |= 1u << 20;
    // The angle fade needs flag 0x01, the same flag that makes requestGodRaysFilters send the
    // particle's position and axis.
    if ((flags & 0x01) && angleFade) {
        w |= 1u << 24;
        if (twoSided) w |= 1u << 25;
        if (keepSmaller) w |= 1u << 26;
    }
    if (edgeFade) w |= 1u << 27;
    return w;
}

// ---- the screen filters' requests ----

namespace {

// Blends from the older step at t = 0 to the newest at t = 1. The slots swap roles between steps,
// so they must be looked up through the particle, not by fixed index.
vector4 lerpPair(const vector4* pair, const ParticleHeader* p, float t) {
    const vector4 &a = pair[p->older()], &b = pair[p->newest()];
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

float lerpPair(const float* pair, const ParticleHeader* p, float t) {
    const float a = pair[p->older()], b = pair[p->newest()];
    return a + (b - a) * t;
}

vector4 lerpPoint(const ParticleHeader* p, float t) {
    vector4 v = lerpPair(p->mPos, p, t);
    v.w = 0.0f;
    return v;
}

void put3(float* out, const vector4& v) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }
void put4(float* out, const vector4& v) { out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = v.w; }

// The fades every kind of request carries: by the viewing angle (from the
// direction data, when the generator keeps post-move vectors) and at the
// screen's edge.
struct FilterFades {
    bool angle = false, twoSided = false, keepSmaller = false, edge = false;
    float start = 0.0f, end = 0.0f, floor = 0.0f, width = 0.0f, edgeFloor = 0.0f;
};

// The 16-bit value at 62 is the offset of a sub-block, with 0 meaning none. The angle fade also
// needs post-move records, because its axis comes from lerpPostMoveVector. Whatever is off stays
// at zero, so callers can copy the edge values without testing.
FilterFades readFilterFades(const cParticleGenerator& g) {
    FilterFades f;
    if (const uint32_t sub = g.particle16(62); sub && g.mPostMoveOffset) {
        const uint32_t w = g.particle32(sub);
        f.angle = true;
        f.twoSided = (w & 0x10000) != 0;
        f.keepSmaller = (w & 0x10000000) != 0;
        f.start = g.particleF(sub + 32), f.end = g.particleF(sub + 36), f.floor = g.particleF(sub + 40);
    }
    f.edge = g.particle8(67) != 0;
    if (f.edge) f.width = float(g.particle16(74)), f.edgeFloor = g.particleF(76);
    return f;
}

// The part of the keys shared by the whole generator, filled once before the loop. The two serials
// together with the particle index from fillParticleKeys tell entries apart.
void fillFilterKeys(uMultiFilter::EntryKeys& k, const cParticleGenerator& g) {
    k.mViewMask = g.mpOwner->getParticleDrawView();
    k.mPrimary = g.particle16(70);
    k.mTie[0] = g.mpOwner->mSerialNo;
    k.mTie[1] = g.mSerial;
}

void fillParticleKeys(uMultiFilter::EntryKeys& k, const cParticleGenerator& g, const ParticleHeader* p) {
    // The -1 for an unknown end turns into the largest unsigned value, so such a particle ranks as
    // having the longest life left.
    k.mSecondary = uint32_t(g.getLifeFramesLeft(g.getChannelRecord(p)));
    k.mTie[2] = p->mIndex;
}

template <class R>
void clearRequest(R& r) {
    std::memset(static_cast<void*>(&r), 0, sizeof r);   // the Part's zeros, not the filters' defaults
}

} // namespace

bool cParticleGenerator::mayRequestFilters() const {
    if (!mpOwner || !(mFlags & STATE_DRAW) || !mpOwner->isDrawable()) return false;
    sUnit* units = IUnit();
    const sUnit::MoveLine* line = units ? units->getMoveLine(mpOwner->getMoveLine()) : nullptr;
    return line && line->isDrawn();
}

vector4 cParticleGenerator::lerpPostMoveVector(const ParticleHeader* p, float t) const {
    if (!mPostMoveOffset) return {0.0f, 0.0f, 0.0f, 0.0f};
    // Each record is found by particle index, not list order. Its vector 0 is skipped; vectors 1
    // and 2 are the pair for slots 0 and 1.
    const auto* r = reinterpret_cast<const vector4*>(mpBuffer + mPostMoveOffset + size_t(p->mIndex) * mPostMoveStride);
    const uint32_t n = p->newest();
    const vector4 &a = r[1 + (n ^ 1)], &b = r[1 + n];
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

void cParticleGenerator::requestScreenFilters() {
    switch (particle8(64)) {
    case 0: requestBlurFilters(); break;
    case 1: requestColorCorrectFilters(); break;
    case 2: requestGodRaysFilters(); break;
    default: break;
    }
}

// One request is reused for all particles: the block's values are set once, and the loop
// overwrites what differs. A new per-particle field must be written on every pass, or it carries
// over from the particle before.
void cParticleGenerator::requestBlurFilters() {
    sEffect* fx = IEffect();
    if (!fx || !mayRequestFilters()) return;
    BlurFilterRequest r;
    clearRequest(r);
    fillFilterKeys(r.mKeys, *this);
    RadialBlurParam& q = r.mParam;
    const uint32_t type = particle8(98);
    // These two types take their centre and extents from the block, so the particle's position,
    // depth range and angle fade are not put in the request.
    const bool onScreen = type == 0 || type == 3;
    const FilterFades fades = readFilterFades(*this);
    if (onScreen) {
        q.mCenter[0] = particleF(144), q.mCenter[1] = particleF(148);
        q.mStartH = particleF(120), q.mEndH = particleF(124);
        q.mStartW = particleF(112), q.mEndW = particleF(116);
    } else {
        q.mStartZ = particleF(80), q.mEndZ = particleF(84);
        if (fades.angle) {
            q.mAngleStart = fades.start, q.mAngleEnd = fades.end, q.mAngleFloor = fades.floor;
            q.mAngleFade = true, q.mAngleTwoSided = fades.twoSided, q.mAngleUseMinimum = fades.keepSmaller;
        }
    }
    q.mMode = uint8_t(type);
    q.mSamples = uint8_t(blurSampleCount(particle8(97), mpOwner->getFilterVolume()));
    q.mBlendStateType = uint8_t(particle8(96));
    q.mBlurStart = particleF(104);
    q.mBrightThreshold = particleF(100);
    q.mEdgeFade = fades.edge, q.mEdgeDistance = fades.width, q.mEdgeFloor = fades.edgeFloor;
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    cResource* texture = set ? set->mpTexture[0] : nullptr;
    const float t = mInterpRate;
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        const auto* f = static_cast<const FilterParticle*>(p);
        const vector4 v = lerpPair(f->mValues, p, t), at = lerpPoint(p, t);
        fillParticleKeys(r.mKeys, *this, p);
        if (!onScreen) put4(q.mWPos, at), q.mStartZ = v.x, q.mEndZ = v.y;
        q.mBlurWidth = v.z;
        vector4 c;
        mpOwner->filterParticleVector4(c, this, &at, lerpPair(f->mFilterColor, p, t));
        put4(q.mColor, c);
        q.mMaskScale = lerpPair(p->mSize, p, t);
        if (q.mAngleFade) put3(q.mAngleAxis, lerpPostMoveVector(p, t));
        fx->requestBlurFilter(r, texture);
    }
}

void cParticleGenerator::requestColorCorrectFilters() {
    sEffect* fx = IEffect();
    if (!fx || !mayRequestFilters()) return;
    ColorCorrectFilterRequest r;
    clearRequest(r);
    // Has to follow clearRequest, which zeroes the whole request and would wipe whatever the reset
    // sets.
    r.mState.reset();
    fillFilterKeys(r.mKeys, *this);
    ColorCorrectParams& s = r.mState;
    const FilterFades fades = readFilterFades(*this);
    if (fades.angle) {
        s.mConeStart = fades.start, s.mConeEnd = fades.end, s.mConeFloor = fades.floor;
        s.mConeEnable = 1, s.mConeTwoSided = fades.twoSided, s.mConeUseMinimum = fades.keepSmaller;
    }
    s.mEdgeFadeEnable = fades.edge, s.mEdgeDistance = fades.width, s.mEdgeFloor = fades.edgeFloor;
    const uint32_t type = particle8(128), blend = particle8(129);
    const float gamma[3] = {particleF(112), particleF(116), particleF(120)};
    ColorCorrectEntry& first = s.mEntry[0];
    ColorCorrectEntry& second = s.mEntry[1];
    const float t = mInterpRate;
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        const auto* f = static_cast<const FilterParticle*>(p);
        const vector4 at = lerpPoint(p, t), values = lerpPair(f->mValues, p, t);
        const float fade = lerpPair(f->mFade, p, t);
        vector4 c;
        mpOwner->filterParticleVector4(c, this, &at, lerpPair(f->mFilterColor, p, t));
        // The blend byte is the same for every particle, so the second entry is either written on
        // each pass or left as the reset made it.
        if (blend) {
            // The constant is 1/255, bringing the blend byte to 0..1. The two entries get weights
            // that add up to 1: blend 128 at fade 0.5 gives v of about 0.251, and the first
            // entry's factors are about 0.749.
            const float v = fade * float(blend) * 0.003921569f;
            first.mType = 8;
            first.mFactor[0] = first.mFactor[1] = first.mFactor[2] = 1.0f - v;
            second.mType = type;
            second.mFactor[0] = c.x * v, second.mFactor[1] = c.y * v, second.mFactor[2] = c.z * v;
        } else {
            first.mType = type;
            first.mFactor[0] = c.x, first.mFactor[1] = c.y, first.mFactor[2] = c.z;
        }
        s.setDepthRange(values.x, values.y);
        fillParticleKeys(r.mKeys, *this, p);
        put4(s.mPos, at);
        // Gamma fades toward 1: a block value of 2.2 at fade 0.5 gives 1.6.
        for (uint32_t k = 0; k < 3; ++k) s.mGamma[k] = 1.0f + (gamma[k] - 1.0f) * fade;
        s.mGamma[3] = 0.0f;
        if (fades.angle) put4(s.mConeAxis, lerpPostMoveVector(p, t));
        fx->requestColorCorrectFilter(r);
    }
}

// Flag 0x01 decides where the rays come from: the particle's point and depth range, or the block's
// fixed direction. With a fixed direction the particle still supplies the colour, scale and fade.
void cParticleGenerator::requestGodRaysFilters() {
    sEffect* fx = IEffect();
    if (!fx || !mayRequestFilters()) return;
    GodRaysFilterRequest r;
    clearRequest(r);
    fillFilterKeys(r.mKeys, *this);
    GodRaysSetting& s = r.mSetting;
    const FilterFades fades = readFilterFades(*this);
    const uint32_t flags = particle8(161);
    const bool fromParticle = (flags & 0x01) != 0, thirdByFade = (flags & 0x04) != 0;
    s.mFlags = godRaysModeWord(uint8_t(particle8(160)), uint8_t(flags), uint8_t(particle8(162)), fades.angle,
                               fades.twoSided, fades.keepSmaller, fades.edge);
    s.mMaskRadius = particleF(96), s.mMaskWeight = particleF(100), s.mDecay = particleF(104);
    s.mThreshold = particleF(108), s.mGamma = particleF(112);
    if (!fromParticle) {
        s.mDirectionLength = particleF(124);
        s.mDirection[0] = particleF(128), s.mDirection[1] = particleF(132), s.mDirection[2] = particleF(136);
    } else if (fades.angle) {
        s.mAngleFadeStart = fades.start, s.mAngleFadeEnd = fades.end, s.mAngleFadeFloor = fades.floor;
    }
    s.mShadowThreshold = particleF(120);
    s.mEdgeFadeDistance = fades.width, s.mEdgeFadeFloor = fades.edgeFloor;
    const float third = particleF(104), intensity = particleF(116);
    const float t = mInterpRate;
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        const auto* f = static_cast<const FilterParticle*>(p);
        const vector4 at = lerpPoint(p, t);
        const float fade = lerpPair(f->mFade, p, t);
        fillParticleKeys(r.mKeys, *this, p);
        vector4 c;
        mpOwner->filterParticleVector4(c, this, &at, lerpPair(f->mFilterColor, p, t));
        put4(s.mColor, c);
        // Computed from the saved block value each time; scaling s.mDecay itself would compound
        // the fades of successive particles.
        s.mDecay = thirdByFade ? third * fade : third;
        if (fromParticle) {
            put4(s.mPoint, at);
            const vector4 v = lerpPair(f->mValues, p, t);
            s.mStartZ = v.x, s.mEndZ = v.y;
            if (s.mFlags & GodRaysSetting::kUseAngleFade) put4(s.mAngleFadeAxis, lerpPostMoveVector(p, t));
        }
        const float size = lerpPair(p->mSize, p, t);
        // Clamped to 0..1; a NaN fails both comparisons and also ends up as 0.
        s.mScale = size > 1.0f ? 1.0f : size > 0.0f ? size : 0.0f;
        s.mShadowFactor = intensity * fade;
        fx->requestGodRaysFilter(r);
    }
}
