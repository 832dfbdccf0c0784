/*
 * Runs a four-band equaliser as an effect in the audio graph, and moves reverb and EQ settings
 * toward stored entries over time. The setters change the working values, recompute a band's
 * filter and publish the whole set under a lock; the mixer takes that set at the start of a buffer
 * and filters the samples in place. The working values are written outside the lock, so the
 * setters must not run on two threads at once. For settings, getCurrentSettings reads a record
 * from the graph, stepSettings moves it by one frame's worth and applySettings writes it back.
 */
#include "engine/sound/sSoundEQ.h"

#include "engine/core/KxPropertyList.h"
#include "engine/sound/rSoundSetting.h"

#include <cmath>
#include <cstring>

using namespace plat::audio;

KX_IMPLEMENT_CLASS_FLAGS(sSound::MultiBandEQ, KxObject, "sSound::MultiBandEQ", 0)

namespace {

const EffectRegistration kEqRegistration = {
    {0x2CE8EF0C, 0x092A, 0x45FA, {0xB6, 0x46, 0xD6, 0xF9, 0x91, 0x24, 0x24, 0x9C}},
    "XAPOBase",
    "",
    1,
    0,
    63,
    1,
    1,
    1,
    1};

// Type 0 is accepted by both end bands, 1 and 2 only by the low one, 3 and 4 only by the high one.
// recomputeBand leaves a band's coefficients alone while its type is not accepted.
bool lowTypeKnown(uint32_t t) { return t == 0 || t == 1 || t == 2; }
bool highTypeKnown(uint32_t t) { return t == 0 || t == 3 || t == 4; }

} // namespace

sSound::MultiBandEQ::Xapo::Xapo(MultiBandEQ* owner) : Effect(&kEqRegistration, 16), mpOwner(owner) {}

// Runs on the mixer's side. The filter reads and writes output->buffer and never touches the input
// samples, so the graph has to hand over the same memory as input and output. When disabled, or
// once the owner is gone, the samples stay as they came.
void sSound::MultiBandEQ::Xapo::Process(uint32_t, const ProcessBuffer* input, uint32_t, ProcessBuffer* output,
                                        bool enabled) {
    output->flags = input->flags;
    output->validFrameCount = input->validFrameCount;
    if (!enabled || !mpOwner) return;
    // A buffer not marked valid is still passed on, because processFrames must take published
    // changes and clear its history then too.
    mpOwner->processFrames(static_cast<float*>(output->buffer), input->validFrameCount,
                           input->flags == XAPO_BUFFER_VALID);
}

sSound::MultiBandEQ::MultiBandEQ() {
    // The allocation may fail and leave mpXapo null, which the destructor allows for.
    mpXapo = new (std::nothrow) Xapo(this);
    publish(true);
}

sSound::MultiBandEQ::~MultiBandEQ() {
    if (mpXapo) {
        // The effect is reference counted and the graph may keep it after this Release, so it is
        // cut off from the dying owner first.
        mpXapo->mpOwner = nullptr;
        mpXapo->Release();
    }
}

// Index of the only band in the mask, or -1 for none or several: mask 4 gives 2, mask 5 gives -1.
int32_t sSound::MultiBandEQ::singleBand(uint32_t mask) {
    switch (mask) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return -1;
    }
}

// Builds a second-order filter. The result is reset first, so each false return leaves the band
// without effect. The shelf types ignore q, and the pass types ignore both q and gain.
bool sSound::MultiBandEQ::computeCoefficients(uint32_t type, float frequency, float gainDb, float q,
                                              Coefficients* out) {
    *out = Coefficients{};
    // Values that give no filter (Q at or below 0, numbers that are not
    // finite) leave the band passing sound unchanged rather than NaN.
    if (!std::isfinite(frequency) || !std::isfinite(gainDb) || !std::isfinite(q)) return false;
    if (type == PEAKING && !(q > 0.0f)) return false;
    // Keeps the frequency below 24000 Hz, where w0 would reach pi, the sine would fall to zero and
    // the filter would degenerate.
    if (frequency > 23900.0f) frequency = 23900.0f;
    // The factor is 2 pi / 48000, so the filters are right only at a 48 kHz mix rate. 1000 Hz
    // gives about 0.131 radians per sample.
    const float w0 = frequency * 0.0001308997f;
    // A is the square root of the linear gain, because the peak and shelf formulas apply it twice.
    // +6 dB gives A of about 1.41 and a gain of about 2.0 at the peak.
    const float A = std::pow(10.0f, gainDb / 40.0f);
    const float cw = std::cos(w0);
    const float sw = std::sin(w0);
    float b0, b1, b2, a0, a1, a2;
    switch (type) {
    case PEAKING: {
        // A larger q gives a smaller alpha and so a narrower peak. At 0 dB, A is 1, numerator and
        // denominator are equal and the band changes nothing.
        const float alpha = sw / (2.0f * q);
        b0 = 1.0f + alpha * A;
        b1 = -2.0f * cw;
        b2 = 1.0f - alpha * A;
        a0 = 1.0f + alpha / A;
        a1 = -2.0f * cw;
        a2 = 1.0f - alpha / A;
        break;
    }
    case LOW_SHELF:
    case HIGH_SHELF: {
        // sin(w0) times 0.7071 fixes the shelf slope, as a Q of 0.7071 would.
        const float alpha = sw * 0.70710677f;
        const float s = 2.0f * std::sqrt(A) * alpha;
        if (type == LOW_SHELF) {
            b0 = A * ((A + 1.0f) - (A - 1.0f) * cw + s);
            b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * cw);
            b2 = A * ((A + 1.0f) - (A - 1.0f) * cw - s);
            a0 = (A + 1.0f) + (A - 1.0f) * cw + s;
            a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * cw);
            a2 = (A + 1.0f) + (A - 1.0f) * cw - s;
        } else {
            b0 = A * ((A + 1.0f) + (A - 1.0f) * cw + s);
            b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * cw);
            b2 = A * ((A + 1.0f) + (A - 1.0f) * cw - s);
            a0 = (A + 1.0f) - (A - 1.0f) * cw + s;
            a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * cw);
            a2 = (A + 1.0f) - (A - 1.0f) * cw - s;
        }
        break;
    }
    case HIGH_PASS:
    case LOW_PASS: {
        // Equals sin(w0) / (2Q) with Q fixed at 0.7071, the Butterworth response without a bump at
        // the cutoff.
        const float alpha = sw * 0.70710677f;
        if (type == HIGH_PASS) {
            b0 = (1.0f + cw) * 0.5f;
            b1 = -(1.0f + cw);
        } else {
            b0 = (1.0f - cw) * 0.5f;
            b1 = 1.0f - cw;
        }
        b2 = b0;
        a0 = 1.0f + alpha;
        a1 = -2.0f * cw;
        a2 = 1.0f - alpha;
        break;
    }
    default: return false;
    }
    // Divided by a0 so the sample loop needs no division, and with the feedback terms negated so
    // that it only adds.
    Coefficients c{b0 / a0, b1 / a0, b2 / a0, -a1 / a0, -a2 / a0};
    // Finite input can still overflow: a gain of 2000 dB makes A infinite. One non-finite
    // coefficient would stay in the feedback history, so the whole set is refused.
    if (!std::isfinite(c.b0) || !std::isfinite(c.b1) || !std::isfinite(c.b2) || !std::isfinite(c.c1) ||
        !std::isfinite(c.c2))
        return false;
    *out = c;
    return true;
}

// Recomputes one band from its stored values and publishes without clearing the history, so a
// sounding band can be adjusted without a break. The two middle bands are always peaking.
void sSound::MultiBandEQ::recomputeBand(uint32_t band) {
    if (band > 3) return;
    uint32_t type = PEAKING;
    if (band == LOW) {
        if (!lowTypeKnown(mLowType)) return;   // keeps the coefficients
        type = mLowType;
    } else if (band == HIGH) {
        if (!highTypeKnown(mHighType)) return;
        type = mHighType;
    }
    // The result can be ignored: on failure the coefficients are already reset and the band stays
    // on without effect.
    computeCoefficients(type, mFreq[band], mGain[band], mQ[band], &mCoef[band]);
    publish(false);
}

// Switches one band. Turning on a band that is already on recomputes nothing; setBandValues or the
// set...Band calls do that.
void sSound::MultiBandEQ::setBand(uint32_t band, bool enabled) {
    if (band > 3) return;
    const uint32_t before = mBandMask;
    const uint32_t bit = 1u << band;
    bool clear = false;
    if (enabled) {
        if (!(before & bit)) {
            mBandMask |= bit;
            // If the type is not accepted, recomputeBand returns early and these reset
            // coefficients are what the band runs with.
            mCoef[band] = Coefficients{};
            recomputeBand(band);
            clear = true;
        }
    } else {
        mBandMask &= ~bit;
        // Needed because with several bands on, processFrames runs all four, including those
        // switched off.
        mCoef[band] = Coefficients{};
    }
    // With a single band on, the other histories stand still, so they are stale when the mixer
    // changes between one filter and all four. Mask 3 to 1 crosses that line and clears; mask 7 to
    // 3 does not.
    if (!mEnable || mBandMask == 0 || ((singleBand(mBandMask) < 0) != (singleBand(before) < 0))) clear = true;
    publish(clear);
}

// Values for a band that is off are only stored; setBand uses them when it turns the band on.
void sSound::MultiBandEQ::setBandValues(uint32_t band, float frequency, float gain, float q) {
    if (band > 3) return;
    mFreq[band] = frequency;
    mGain[band] = gain;
    mQ[band] = q;
    if (mBandMask & (1u << band)) recomputeBand(band);
}

void sSound::MultiBandEQ::setLowType(uint32_t type) {
    // The type is stored even if it is not accepted; the band then keeps sounding with its
    // previous coefficients.
    mLowType = type;
    if ((mBandMask & 1) && lowTypeKnown(type)) recomputeBand(LOW);
}

void sSound::MultiBandEQ::setHighType(uint32_t type) {
    mHighType = type;
    if ((mBandMask & 8) && highTypeKnown(type)) recomputeBand(HIGH);
}

void sSound::MultiBandEQ::setLowBand(bool enabled, uint32_t type, float frequency, float gain, float q) {
    mLowType = type;
    mFreq[LOW] = frequency;
    mGain[LOW] = gain;
    mQ[LOW] = q;
    // A band that stays on is only recomputed, which keeps its history. stepSettings relies on
    // this, since it comes through here each frame of a move. A change of state goes through
    // setBand.
    if (enabled && (mBandMask & 1)) recomputeBand(LOW);
    else setBand(LOW, enabled);
}

void sSound::MultiBandEQ::setHighBand(bool enabled, uint32_t type, float frequency, float gain, float q) {
    mHighType = type;
    mFreq[HIGH] = frequency;
    mGain[HIGH] = gain;
    mQ[HIGH] = q;
    if (enabled && (mBandMask & 8)) recomputeBand(HIGH);
    else setBand(HIGH, enabled);
}

void sSound::MultiBandEQ::setMidBand(uint32_t band, bool enabled, float frequency, float gain, float q) {
    // The end bands are refused here because they also need a type.
    if (band != MID_LOW && band != MID_HIGH) return;
    mFreq[band] = frequency;
    mGain[band] = gain;
    mQ[band] = q;
    if (enabled && (mBandMask & (1u << band))) recomputeBand(band);
    else setBand(band, enabled);
}

void sSound::MultiBandEQ::setEnable(bool on) {
    mEnable = on;
    // Nothing is filtered while disabled, so clearing on the way out means the next enable starts
    // from silence.
    publish(!on || mBandMask == 0);
}

void sSound::MultiBandEQ::setBypass(bool on) {
    mBypass = on;
    // The history stands still during bypass, so it is cleared on leaving it; otherwise old
    // samples would ring into the new sound.
    publish(!on);
}

// The whole set goes at once; the mixer takes it before its next buffer.
void sSound::MultiBandEQ::publish(bool clear) {
    mPublishLock.enter();
    for (uint32_t b = 0; b < 4; ++b) mPending.coef[b] = mCoef[b];
    mPending.mask = mBandMask;
    mPending.channels = mChannels;
    mPending.enable = mEnable;
    mPending.bypass = mBypass;
    // A clear request is kept until the mixer takes it. Without the "or", a second publish before
    // the next buffer would lose it.
    mPending.clear = mPending.clear || clear;
    mDirty.store(true, std::memory_order_release);
    mPublishLock.leave();
}

// Called by the mixer before each buffer. The flag is tested first so that the lock is entered
// only when something was published; a set published just after the test waits for the next
// buffer.
void sSound::MultiBandEQ::takePublished() {
    if (!mDirty.load(std::memory_order_acquire)) return;
    mPublishLock.enter();
    mLive = mPending;
    // Reset under the lock together with the copy, so a clear request is carried out once and a
    // later one is not lost.
    mPending.clear = false;
    mDirty.store(false, std::memory_order_relaxed);
    mPublishLock.leave();
    if (mLive.clear) std::memset(mHistory, 0, sizeof mHistory);
}

// Filters interleaved frames in place. The channel count must not exceed the channels mHistory has
// room for.
void sSound::MultiBandEQ::processFrames(float* frames, uint32_t count, bool valid) {
    takePublished();
    const Published& p = mLive;
    if (p.bypass || !p.enable || p.mask == 0) return;
    // A silent buffer ends the filters' tail: the samples are left alone and the next valid buffer
    // starts from an empty history.
    if (!valid) {
        std::memset(mHistory, 0, sizeof mHistory);
        return;
    }
    const uint32_t ch = p.channels;
    const int32_t single = singleBand(p.mask);
    // One band runs alone; otherwise all four run in series, each on the previous one's output,
    // with the switched-off bands passing sound through.
    const uint32_t first = single >= 0 ? uint32_t(single) : 0;
    const uint32_t last = single >= 0 ? uint32_t(single) : 3;
    for (uint32_t c = 0; c < ch; ++c) {
        for (uint32_t b = first; b <= last; ++b) {
            const Coefficients k = p.coef[b];
            float* h = mHistory[c][b];
            float x1 = h[0], x2 = h[1], y1 = h[2], y2 = h[3];
            float* s = frames + c;
            for (uint32_t f = 0; f < count; ++f, s += ch) {
                const float x = *s;
                float y = k.b0 * x + k.b1 * x1 + k.b2 * x2 + k.c1 * y1 + k.c2 * y2;
                // Results below one millionth (-120 dB) become zero before they enter the
                // feedback, so a decaying tail ends at exact zero instead of running on in very
                // small, slow denormal numbers.
                if (std::fabs(y) < 0.000001f) y = 0.0f;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                *s = y;
            }
            // Last two inputs, then last two outputs, kept per channel and band so the next buffer
            // continues without a click.
            h[0] = x1, h[1] = x2, h[2] = y1, h[3] = y2;
        }
    }
}

// Settings page ----------------------------------------------------------

namespace {
using EQ = sSound::MultiBandEQ;
EQ* eqOf(void* o) { return static_cast<EQ*>(o); }

uint8_t getBypass(void* o, uint32_t) { return eqOf(o)->mBypass; }
// The page writes through the setters rather than the fields, since only they publish the change
// to the mixer.
void setBypassProp(void* o, uint8_t v, uint32_t) { eqOf(o)->setBypass(v != 0); }
uint8_t getEnable(void* o, uint32_t) { return eqOf(o)->mEnable; }
void setEnableProp(void* o, uint8_t v, uint32_t) { eqOf(o)->setEnable(v != 0); }

template <uint32_t B>
uint8_t getBandOn(void* o, uint32_t) {
    return (eqOf(o)->mBandMask >> B) & 1;
}
template <uint32_t B>
void setBandOn(void* o, uint8_t v, uint32_t) {
    eqOf(o)->setBand(B, v != 0);
}
// W picks the value: 0 frequency, 1 q, 2 gain. Note that setBandValues takes gain before q.
template <uint32_t B, int W>
float getBandValue(void* o, uint32_t) {
    EQ* e = eqOf(o);
    return W == 0 ? e->mFreq[B] : W == 1 ? e->mQ[B] : e->mGain[B];
}
template <uint32_t B, int W>
void setBandValue(void* o, float v, uint32_t) {
    EQ* e = eqOf(o);
    // Replaces one value and passes the other two back unchanged, so a band that is on is
    // recomputed for each edit.
    e->setBandValues(B, W == 0 ? v : e->mFreq[B], W == 2 ? v : e->mGain[B], W == 1 ? v : e->mQ[B]);
}
uint32_t getLowType(void* o, uint32_t) { return eqOf(o)->mLowType; }
void setLowTypeProp(void* o, uint32_t v, uint32_t) { eqOf(o)->setLowType(v); }
uint32_t getHighType(void* o, uint32_t) { return eqOf(o)->mHighType; }
void setHighTypeProp(void* o, uint32_t v, uint32_t) { eqOf(o)->setHighType(v); }

template <uint32_t B>
void addBand(KxPropertyList* list, EQ* e, const char* group, const char* on, const char* freq, const char* q,
             const char* gain, const char* type) {
    list->addMarker(PT_GROUP, group);
    list->addAccessor(e, PT_BOOL, on, &getBandOn<B>, &setBandOn<B>);
    // The middle bands pass a null type name and get no type entry.
    if (type) {
        if (B == 0) list->addAccessor(e, PT_U32, type, &getLowType, &setLowTypeProp);
        else list->addAccessor(e, PT_U32, type, &getHighType, &setHighTypeProp);
    }
    list->addAccessor(e, PT_F32, freq, &getBandValue<B, 0>, &setBandValue<B, 0>);
    list->addAccessor(e, PT_F32, q, &getBandValue<B, 1>, &setBandValue<B, 1>);
    list->addAccessor(e, PT_F32, gain, &getBandValue<B, 2>, &setBandValue<B, 2>);
    list->addMarker(PT_GROUPEND, group);
}
} // namespace

void sSound::MultiBandEQ::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "");
    list->addAccessor(this, PT_BOOL, "Bypass", &getBypass, &setBypassProp);
    list->addAccessor(this, PT_BOOL, "Enable", &getEnable, &setEnableProp);
    list->addMarker(PT_GROUPEND, "");
    addBand<0>(list, this, "Low", "LowEnable", "LowFreq", "LowQ", "LowGain", "LowType");
    addBand<1>(list, this, "MidLow", "MidLowEnable", "MidLowFreq", "MidLowQ", "MidLowGain", nullptr);
    addBand<2>(list, this, "MidHigh", "MidHighEnable", "MidHighFreq", "MidHighQ", "MidHighGain", nullptr);
    addBand<3>(list, this, "High", "HighEnable", "HighFreq", "HighQ", "HighGain", "HighType");
}

// Settings records ---------------------------------------------------------

void sSound::applySettings(const ReverbRecord& r) {
    if (r.group > 3) return;
    // The reverb of a group is created at its first settings, and only while the engine runs. If
    // that fails, the record is dropped.
    if (mReverb[r.group].state != 0 && mRunning) createReverbGroup(r.group);
    if (mReverb[r.group].state != 0) return;
    // Stored before the apply call, which is given only the group number. getCurrentSettings reads
    // the same fields back.
    mReverb[r.group].params = r.params;
    mReverb[r.group].sendLevel = r.wet;
    applyReverbParameters(r.group);
}

// Writes one record to each equaliser the target stands for. Targets 0-3 are one each, 8 is the
// master, and 4-7 are the same route in all four groups: target 5 reaches mpEq 6, 10, 14 and 18.
void sSound::applySettings(const EqRecord& r) {
    if (r.target > 8) return;
    MultiBandEQ* eqs[4] = {};
    uint32_t n = 0;
    if (r.target < 4) eqs[n++] = mpEq[1 + r.target];
    else if (r.target < 8)
        for (uint32_t g = 0; g < 4; ++g) eqs[n++] = mpEq[5 + 4 * g + (r.target - 4)];
    else eqs[n++] = mpEq[0];
    for (uint32_t i = 0; i < n; ++i) {
        MultiBandEQ* e = eqs[i];
        if (!e) continue;
        const bool hadNone = e->mBandMask == 0;
        // Written directly, without a publish of its own; the middle-band calls below publish in
        // every case and carry it to the mixer.
        e->mEnable = r.bands != 0;
        // Starts from an empty history when the equaliser goes silent or comes from having no band
        // on; a change between two working sets keeps it.
        if (r.bands == 0 || hadNone) e->clearHistory();
        e->setLowBand((r.bands & 1) != 0, r.lowType, r.freq[0], r.gain[0], r.q[0]);
        e->setMidBand(MultiBandEQ::MID_LOW, (r.bands & 2) != 0, r.freq[1], r.gain[1], r.q[1]);
        e->setMidBand(MultiBandEQ::MID_HIGH, (r.bands & 4) != 0, r.freq[2], r.gain[2], r.q[2]);
        e->setHighBand((r.bands & 8) != 0, r.highType, r.freq[3], r.gain[3], r.q[3]);
    }
}

// Returns false and leaves out untouched if the group has no reverb yet.
bool sSound::getCurrentSettings(uint32_t group, ReverbRecord* out) const {
    if (group > 3 || mReverb[group].state != 0) return false;
    out->kind = 0;
    out->group = group;
    out->wet = mReverb[group].sendLevel;
    out->params = mReverb[group].params;
    return true;
}

bool sSound::getCurrentSettings(uint32_t target, EqRecord* out) const {
    if (target > 8) return false;
    // For a wet target the equaliser of group 0 answers for all four groups, as applySettings
    // writes them alike.
    const MultiBandEQ* e = target < 4 ? mpEq[1 + target] : target < 8 ? mpEq[5 + (target - 4)] : mpEq[0];
    if (!e) return false;
    out->kind = 1;
    out->target = target;
    // A disabled equaliser reads as having no bands, the form in which applySettings disables one.
    out->bands = e->mEnable ? e->mBandMask : 0;
    out->lowType = e->mLowType;
    out->highType = e->mHighType;
    for (uint32_t b = 0; b < 4; ++b) {
        out->freq[b] = e->mFreq[b];
        out->gain[b] = e->mGain[b];
        out->q[b] = e->mQ[b];
    }
    return true;
}

// Settings step --------------------------------------------------------------

namespace {

// Returns false without touching out when there is no resource or no entry with this id.
bool reverbEntry(const rSoundReverb* r, int32_t id, uint32_t group, sSound::ReverbRecord* out) {
    const rSoundReverb::cSoundReverbData* d = r ? r->find(id) : nullptr;
    if (!d) return false;
    out->kind = 0;
    out->group = group;
    out->wet = d->mOutputLevel;
    // Filled by position, so the order must follow the fields of I3DL2.
    out->params = {d->flWetDryMix,  d->lRoom,       d->lRoomHF,         d->flRoomRolloffFactor, d->flDecayTime,
                   d->flDecayHFRatio, d->lReflections, d->flReflectionsDelay, d->lReverb,        d->flReverbDelay,
                   d->flDiffusion,  d->flDensity,   d->flHFReference};
    return true;
}

bool eqEntry(const rSoundEQ* r, int32_t id, uint32_t target, sSound::EqRecord* out) {
    const rSoundEQ::cEQData* d = r ? r->find(id) : nullptr;
    if (!d) return false;
    out->kind = 1;
    out->target = target;
    out->bands = d->mEnable;
    out->lowType = d->mLowType;
    out->highType = d->mHighType;
    const float f[4] = {d->mLowFreq, d->mMidLowFreq, d->mMidHighFreq, d->mHighFreq};
    const float g[4] = {d->mLowGain, d->mMidLowGain, d->mMidHighGain, d->mHighGain};
    const float q[4] = {d->mLowQ, d->mMidLowQ, d->mMidHighQ, d->mHighQ};
    for (uint32_t b = 0; b < 4; ++b) out->freq[b] = f[b], out->gain[b] = g[b], out->q[b] = q[b];
    return true;
}

// Change per millisecond; the time must be above zero, which stepSettings checks before calling.
float stepF(float from, float to, float time) { return (to - from) / time; }
// Whole steps per millisecond, cut toward zero: -1000 to -400 over 200 ms gives 3, over 1000 ms
// gives 0, and the field then waits for the final entry. A quotient too large for an int gives 0,
// as converting it would be undefined.
int32_t stepI(int32_t from, int32_t to, float time) {
    const float d = (float(to) - float(from)) / time;
    return std::isfinite(d) && std::fabs(d) < 2.0e9f ? static_cast<int32_t>(d) : 0;
}
// Computed in double and held within two thousand million either way, so the sum cannot overflow
// an int.
int32_t addI(int32_t v, int32_t d, float dt) {
    const double r = double(v) + double(d) * double(dt);
    return r < -2.0e9 ? -2000000000 : r > 2.0e9 ? 2000000000 : static_cast<int32_t>(r);
}

} // namespace

// Advances the active slots by one frame. A slot starts in state 1, where the per-millisecond
// change is worked out once, moves in state 2 and returns to 0 when its entry has been applied.
// Without the matching resource, its slots wait unchanged.
void sSound::stepSettings() {
    const float dt = mFrameTime;
    for (uint32_t i = 0; i < 4; ++i) {
        ReverbSlot& s = mReverbSlot[i];
        if (!mpSoundReverb || s.state == 0) continue;
        ReverbRecord entry;
        if (s.state == 1) {
            if (s.timeLeft > 0.0f) {
                // With the entry not found, the slot stays in state 1 with its time untouched and
                // tries again next frame.
                if (!reverbEntry(mpSoundReverb, s.id, i, &entry)) {
                    s.current = ReverbRecord{};
                    s.delta = ReverbRecord{};
                    continue;
                }
                ReverbRecord live;
                // Without a live reverb to start from, the move begins at the entry itself: the
                // changes are zero, and applying it creates the group.
                if (!getCurrentSettings(i, &live)) live = entry;
                s.current = live;
                const float t = s.timeLeft;
                I3DL2& d = s.delta.params;
                const I3DL2& a = live.params;
                const I3DL2& b = entry.params;
                s.delta.wet = stepF(live.wet, entry.wet, t);
                d = {stepF(a.WetDryMix, b.WetDryMix, t),       stepI(a.Room, b.Room, t),
                     stepI(a.RoomHF, b.RoomHF, t),             stepF(a.RoomRolloffFactor, b.RoomRolloffFactor, t),
                     stepF(a.DecayTime, b.DecayTime, t),       stepF(a.DecayHFRatio, b.DecayHFRatio, t),
                     stepI(a.Reflections, b.Reflections, t),   stepF(a.ReflectionsDelay, b.ReflectionsDelay, t),
                     stepI(a.Reverb, b.Reverb, t),             stepF(a.ReverbDelay, b.ReverbDelay, t),
                     stepF(a.Diffusion, b.Diffusion, t),       stepF(a.Density, b.Density, t),
                     stepF(a.HFReference, b.HFReference, t)};
            }
            s.state = 2;
        }
        // Also reached in the frame the slot starts. With 50 ms left and 20 ms frames, three
        // frames take a step and the fourth applies the entry.
        if (s.timeLeft > 0.0f) {
            I3DL2& c = s.current.params;
            const I3DL2& d = s.delta.params;
            s.current.wet += s.delta.wet * dt;
            c.WetDryMix += d.WetDryMix * dt;
            c.Room = addI(c.Room, d.Room, dt);
            c.RoomHF = addI(c.RoomHF, d.RoomHF, dt);
            c.RoomRolloffFactor += d.RoomRolloffFactor * dt;
            c.DecayTime += d.DecayTime * dt;
            c.DecayHFRatio += d.DecayHFRatio * dt;
            c.Reflections = addI(c.Reflections, d.Reflections, dt);
            c.ReflectionsDelay += d.ReflectionsDelay * dt;
            c.Reverb = addI(c.Reverb, d.Reverb, dt);
            c.ReverbDelay += d.ReverbDelay * dt;
            c.Diffusion += d.Diffusion * dt;
            c.Density += d.Density * dt;
            c.HFReference += d.HFReference * dt;
            s.current.group = i;
            // The slot's own copy is written each frame, so a change made elsewhere to this group
            // lasts only until the next step.
            applySettings(s.current);
            s.timeLeft -= dt;
        } else {
            // Ends on the entry's exact values, which removes rounding and the overrun of the last
            // step. If the entry has gone, the last applied values stay. A slot started with no
            // time comes straight here.
            if (reverbEntry(mpSoundReverb, s.id, i, &entry)) applySettings(entry);
            else s.current = s.delta = ReverbRecord{};
            s.state = 0;
            s.timeLeft = 0.0f;
        }
    }
    // Same course as the reverb slots, with one slot for each of the nine targets.
    for (uint32_t i = 0; i < 9; ++i) {
        EqSlot& s = mEqSlot[i];
        if (!mpSoundEQ || s.state == 0) continue;
        EqRecord entry;
        if (s.state == 1) {
            if (s.timeLeft > 0.0f) {
                if (!eqEntry(mpSoundEQ, s.id, i, &entry)) {
                    s.current = EqRecord{};
                    s.delta = EqRecord{};
                    continue;
                }
                EqRecord live;
                if (!getCurrentSettings(i, &live)) live = entry;
                // Frequencies, gains and q start from the live values, also for bands that are
                // off, since those keep their stored values.
                s.current = live;
                // Flags and types are not numbers to move: the entry's hold.
                s.current.bands = entry.bands;
                s.current.lowType = entry.lowType;
                s.current.highType = entry.highType;
                for (uint32_t b = 0; b < 4; ++b) {
                    // Frequency moves evenly in Hz and gain evenly in dB; the filters are
                    // recomputed from them at each step.
                    s.delta.freq[b] = stepF(live.freq[b], entry.freq[b], s.timeLeft);
                    s.delta.gain[b] = stepF(live.gain[b], entry.gain[b], s.timeLeft);
                    s.delta.q[b] = stepF(live.q[b], entry.q[b], s.timeLeft);
                }
            }
            s.state = 2;
        }
        if (s.timeLeft > 0.0f) {
            for (uint32_t b = 0; b < 4; ++b) {
                s.current.freq[b] += s.delta.freq[b] * dt;
                s.current.gain[b] += s.delta.gain[b] * dt;
                s.current.q[b] += s.delta.q[b] * dt;
            }
            s.current.target = i;
            // The band flags stay the same for the whole move, so after the first step the bands
            // that are on keep their history.
            applySettings(s.current);
            s.timeLeft -= dt;
        } else {
            // Looked up again at the end, so the entry as it is now decides the final values.
            if (eqEntry(mpSoundEQ, s.id, i, &entry)) applySettings(entry);
            else s.current = s.delta = EqRecord{};
            s.state = 0;
            s.timeLeft = 0.0f;
        }
    }
}
