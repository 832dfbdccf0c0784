// The fixed voice graph of the sound system: engine, mastering voice, the
// final submix with the down-mix, the main and output submixes with their
// equalisers, the reverb groups and the SE source voices.
#include "engine/sound/sSoundEQ.h"
#include "engine/sound/sSoundVoice.h"

#include <cmath>
#include <cstring>

using namespace plat::audio;

// Builds the mixing graph from the mastering voice backwards, because a voice must be given its
// destination when it is created, and takes it down starting from the sources. Sound flows from
// the sources into the output submixes or the wet equalisers, from those into main or a reverb,
// then through final to mastering, with a higher processing stage at each submix step. The
// mRunning flag gates the building and updating methods, so without a device they return early.
// Reverb groups are built one at a time, and their parameters are sent in a separate step.
const sSound::I3DL2 sSound::kDefaultI3DL2 = {100.0f, -10000, 0,    0.0f,  1.0f,   0.5f,   -10000,
                                             0.02f,  -10000, 0.04f, 100.0f, 100.0f, 5000.0f};

namespace {

const EffectRegistration kDownMixRegistration = {
    {0x4E49CACF, 0x325A, 0x4F1B, {0xA3, 0x9E, 0x51, 0x7D, 0x23, 0xBC, 0x56, 0xA7}},
    "XAPOBase",
    "",
    1,
    0,
    0x3f,
    1,
    1,
    1,
    1};

// Toward zero, with what a float cannot say as an integer held at the ends.
int32_t truncClamp(float v, int32_t lo, int32_t hi) {
    // Converting a float outside the integer's range is undefined, so the ends are tested before
    // the cast; a value that is not a number fails v == v and gives lo.
    if (!(v == v)) return lo;
    if (v <= float(lo)) return lo;
    if (v >= float(hi)) return hi;
    return static_cast<int32_t>(v);
}

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// The byte rate follows from the block: 48000 / 128 samples gives 375 blocks a second, times 70
// bytes is 26250. The final 32 counts the extension bytes: two 16-bit fields and seven coefficient
// pairs of 4 bytes.
WaveFormat seFormatHeader() { return {WAVE_FORMAT_ADPCM, 1, 48000, 26250, 70, 4, 32}; }

} // namespace

// Maps the I3DL2 description to the native reverb's parameters. Levels arrive in hundredths of a
// decibel and delays in seconds; the reverb takes decibels and whole milliseconds, so Room -10000
// becomes -100 dB and a delay of 0.02 becomes 20.
void sSound::convertI3DL2(const I3DL2& in, ReverbParameters* out) {
    // Fields that are not assigned below stay zero.
    std::memset(out, 0, sizeof *out);
    out->RearDelay = 5;
    out->PositionLeft = 6;
    out->PositionRight = 6;
    out->PositionMatrixLeft = 27;
    out->PositionMatrixRight = 27;
    out->RoomSize = 100.0f;
    out->LowEQCutoff = 4;
    out->HighEQCutoff = 6;
    out->RoomFilterMain = float(in.Room) * 0.01f;
    out->RoomFilterHF = float(in.RoomHF) * 0.01f;
    out->ReflectionsGain = float(in.Reflections) * 0.01f;
    out->ReverbGain = float(in.Reverb) * 0.01f;
    // Settings files are outside input: a value that is not a number takes
    // the default group's.
    const float r = finiteOr(in.DecayHFRatio, kDefaultI3DL2.DecayHFRatio);
    const float decay = finiteOr(in.DecayTime, kDefaultI3DL2.DecayTime);
    // The native reverb has no high-frequency decay ratio, so a shelf gain stands in for it, with
    // 8 as the neutral step. A ratio of 2 gives -1.2, cut to -1: the low gain becomes 7 and the
    // decay time doubles. A ratio of 0.5 lowers the high gain to 7 instead and keeps the decay
    // time.
    if (r >= 1.0f) {
        const int32_t i = truncClamp(-4.0f * std::log10(r), -8, 8);
        out->LowEQGain = static_cast<uint8_t>(i < 0 ? i + 8 : 8);
        out->HighEQGain = 8;
        out->DecayTime = decay * r;
    } else {
        // The logarithm needs a positive ratio; zero or less takes -8, which makes the high gain
        // 0.
        const int32_t i = r > 0.0f ? truncClamp(4.0f * std::log10(r), -8, 8) : -8;
        out->LowEQGain = 8;
        out->HighEQGain = static_cast<uint8_t>(i < 0 ? i + 8 : 8);
        out->DecayTime = decay;
    }
    // Limits come before the cast to unsigned: 300 ms or more becomes 299, and anything under 1
    // ms, negatives included, becomes 1.
    float rd = finiteOr(in.ReflectionsDelay, kDefaultI3DL2.ReflectionsDelay) * 1000.0f;
    if (rd >= 300.0f) rd = 299.0f;
    if (rd <= 1.0f) rd = 1.0f;
    out->ReflectionsDelay = static_cast<uint32_t>(rd);
    float vd = finiteOr(in.ReverbDelay, kDefaultI3DL2.ReverbDelay) * 1000.0f;
    if (vd >= 85.0f) vd = 84.0f;
    out->ReverbDelay = static_cast<uint8_t>(truncClamp(vd, 0, 84));
    const uint8_t diffusion = static_cast<uint8_t>(truncClamp(finiteOr(in.Diffusion, 100.0f) * 0.15f, 0, 15));
    out->EarlyDiffusion = diffusion;
    out->LateDiffusion = diffusion;
    out->Density = finiteOr(in.Density, 100.0f);
    out->RoomFilterFreq = finiteOr(in.HFReference, 5000.0f);
    out->WetDryMix = finiteOr(in.WetDryMix, 100.0f);
}

sSound::DownMix::DownMix(sSound* owner) : Effect(&kDownMixRegistration, 16), mpOwner(owner) {}

// Works in place: no samples are copied from input to output, so both must name the same buffer.
// Flags and frame count are passed on even when the fold is skipped.
void sSound::DownMix::Process(uint32_t, const ProcessBuffer* input, uint32_t, ProcessBuffer* output, bool enabled) {
    output->flags = input->flags;
    output->validFrameCount = input->validFrameCount;
    // Folding applies to a valid six-channel buffer on a two-channel device; otherwise the six
    // channels go through unchanged.
    if (!enabled || input->flags != XAPO_BUFFER_VALID || mChannels != 6 || mpOwner->mOutputChannels != 2) return;
    mpOwner->downMix(static_cast<float*>(output->buffer), input->validFrameCount);
}

sSound::SeVoice* sSound::getSeVoice(uint32_t index) const {
    return (mpSeVoices && index < kSeVoices) ? &mpSeVoices[index] : nullptr;
}

// Outputs 0 to 3 have their own submix and any other number means main. The result is null when
// that slot was not built.
Voice* sSound::outputVoice(int32_t output) const {
    if (output >= 0 && output < 4) return mpSubmix[SLOT_OUTPUT + output];
    return mpSubmix[SLOT_MAIN];
}

// Routes 0 to 3 enter the group's reverb through one of its four equalisers; any other route goes
// straight to the reverb.
Voice* sSound::sendVoice(int32_t group, int32_t route) const {
    if (group < 0 || group > 3) return nullptr;
    if (route >= 0 && route < 4) return mpSubmix[SLOT_EQ + 4 * group + route];
    return mpSubmix[SLOT_REVERB + group];
}

SourceVoice* sSound::createSeSource() {
    if (!mRunning) return nullptr;
    AdpcmWaveFormat f{};
    f.wfx = seFormatHeader();
    f.samplesPerBlock = 128;
    f.numCoef = 7;
    const AdpcmCoefficient coef[7] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    std::memcpy(f.coef, coef, sizeof coef);
    SourceVoice* v = nullptr;
    // With no send list the source plays into the mastering voice until sends are set. The ratio
    // 2.0 limits upward pitch to one octave.
    if (failed(mpEngine->CreateSourceVoice(&v, &f.wfx, 0, 2.0f, nullptr, nullptr, nullptr))) return nullptr;
    return v;
}

// Builds a mono reverb with four mono equaliser submixes in front of it. Main must exist first.
// The group's parameters are not sent here; applyReverbParameters does that afterwards.
bool sSound::createReverbGroup(uint32_t g) {
    if (g > 3 || !mRunning) return false;
    // State 0 means already built, so repeated calls are harmless and create no second set of
    // voices.
    if (mReverb[g].state == 0) return true;
    Effect* fx = nullptr;
    if (failed(createReverb(&fx))) return false;
    const SendDescriptor toMain = {0, mpSubmix[SLOT_MAIN]};
    const VoiceSends mainSends = {1, &toMain};
    const EffectDescriptor rd = {fx, true, 1};
    const EffectChain rc = {1, &rd};
    SubmixVoice* rev = nullptr;
    if (!mpSubmix[SLOT_MAIN] || failed(mpEngine->CreateSubmixVoice(&rev, 1, 48000, 0, 2, &mainSends, &rc))) {
        fx->Release();
        return false;
    }
    // The reference is kept until destroyOutput has destroyed the voice that runs the effect.
    mpReverbFx[g] = fx;
    mpSubmix[SLOT_REVERB + g] = rev;
    rev->SetOutputMatrix(mpSubmix[SLOT_MAIN], 1, 6, mReverb[g].matrix);
    const SendDescriptor toRev = {0, rev};
    const VoiceSends revSends = {1, &toRev};
    for (uint32_t r = 0; r < 4; ++r) {
        // Equaliser 0 belongs to main and 1 to 4 to the outputs, so the wet ones start at 5: group
        // 1, route 2 uses 5 + 4 + 2 = 11.
        MultiBandEQ* eq = mpEq[5 + 4 * g + r];
        if (!eq) continue;
        eq->setChannels(1);
        const EffectDescriptor ed = {eq->effect(), true, 1};
        const EffectChain ec = {1, &ed};
        SubmixVoice* v = nullptr;
        // A wet submix that cannot be created leaves its slot null, and the group still counts as
        // built.
        if (succeeded(mpEngine->CreateSubmixVoice(&v, 1, 48000, 0, 1, &revSends, &ec))) mpSubmix[SLOT_EQ + 4 * g + r] = v;
    }
    mReverb[g].state = 0;
    return true;
}

void sSound::applyReverbParameters(uint32_t g) {
    if (g > 3 || !mRunning || !mpSubmix[SLOT_REVERB + g]) return;
    ReverbParameters p;
    convertI3DL2(mReverb[g].params, &p);
    mpSubmix[SLOT_REVERB + g]->SetEffectParameters(0, &p, sizeof p);
}

void sSound::reapplyGroupMatrix(uint32_t g) {
    if (g > 3 || !mRunning || !mpSubmix[SLOT_REVERB + g] || !mpSubmix[SLOT_MAIN]) return;
    mpSubmix[SLOT_REVERB + g]->SetOutputMatrix(mpSubmix[SLOT_MAIN], 1, 6, mReverb[g].matrix);
}

// Objects that need no device are made first, so voices and equalisers exist even when the engine
// cannot be created and the method returns early.
void sSound::constructOutput() {
    mpSeVoices = new (std::nothrow) SeVoice[kSeVoices];
    if (mpSeVoices)
        for (uint32_t i = 0; i < kSeVoices; ++i) mpSeVoices[i].mIndex = i;
    constructStreams();
    for (uint32_t i = 0; i < kEqCount; ++i) mpEq[i] = new MultiBandEQ;
    mpDownMix = new (std::nothrow) DownMix(this);
    setSpeakerAngles(0.25f, 0.25f, 0.75f, 0.75f);
    mDownMixEdit = true;
    // The construction value of the four gains: -3 dB.
    for (uint32_t i = 0; i < 4; ++i) setDownMixGain(i, 0.70794576f);
    for (uint32_t i = 0; i < 4; ++i) {
        mReverb[i].params = kDefaultI3DL2;
        mReverb[i].sendLevel = 1.0f;
    }

    Engine* e = nullptr;
    if (failed(createEngine(&e))) return;
    if (failed(e->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR))) {
        e->Release();
        return;
    }
    mpEngine = e;
    DeviceDetails d;
    if (succeeded(e->GetDeviceDetails(0, &d))) mOutputChannels = d.outputFormat.channels;
    const DebugConfiguration quiet = {};
    e->SetDebugConfiguration(&quiet);
    if (failed(e->CreateMasteringVoice(&mpMastering, XAUDIO2_DEFAULT_CHANNELS, XAUDIO2_DEFAULT_SAMPLERATE, 0, 0,
                                       nullptr)))
        return;
    // Must be set before the calls below: createReverbGroup and createSeSource refuse to work
    // while it is false.
    mRunning = true;

    const SendDescriptor toMaster = {0, mpMastering};
    const VoiceSends masterSends = {1, &toMaster};
    if (mpDownMix) {
        const EffectDescriptor dd = {mpDownMix, true, 6};
        const EffectChain dc = {1, &dd};
        mpEngine->CreateSubmixVoice(&mpSubmix[SLOT_FINAL], 6, 48000, 0, 4, &masterSends, &dc);
    }
    // Each level is built only if its destination exists; without final there is no main, and then
    // no reverb group or output submix either.
    if (mpSubmix[SLOT_FINAL] && mpEq[0]) {
        const EffectDescriptor ed = {mpEq[0]->effect(), true, 6};
        const EffectChain ec = {1, &ed};
        const SendDescriptor toFinal = {0, mpSubmix[SLOT_FINAL]};
        const VoiceSends finalSends = {1, &toFinal};
        mpEngine->CreateSubmixVoice(&mpSubmix[SLOT_MAIN], 6, 48000, 0, 3, &finalSends, &ec);
    }
    createReverbGroup(0);
    if (mpSubmix[SLOT_MAIN]) {
        const SendDescriptor toMain = {0, mpSubmix[SLOT_MAIN]};
        const VoiceSends mainSends = {1, &toMain};
        for (uint32_t i = 0; i < 4; ++i) {
            const EffectDescriptor ed = {mpEq[1 + i]->effect(), true, 6};
            const EffectChain ec = {1, &ed};
            mpEngine->CreateSubmixVoice(&mpSubmix[SLOT_OUTPUT + i], 6, 48000, 0, 2, &mainSends, &ec);
        }
    }
    if (mpSeVoices)
        for (uint32_t i = 0; i < kSeVoices; ++i) mpSeVoices[i].mpSource = createSeSource();
    for (uint32_t i = 0; mpStreamVoices && i < kStreamVoiceMax; ++i) mpStreamVoices[i].createSources();
    applyReverbParameters(0);
}

// Senders go before their destinations, since a voice that still receives sends cannot be
// destroyed. It also copes with a partly built graph, because each pointer is tested and then
// cleared.
void sSound::destroyOutput() {
    if (mpSeVoices)
        for (uint32_t i = 0; i < kSeVoices; ++i)
            if (mpSeVoices[i].mpSource) {
                mpSeVoices[i].mpSource->DestroyVoice();
                mpSeVoices[i].mpSource = nullptr;
            }
    destroyStreams();
    // The last two slots in this list, 20 and 21, come after 22 to 25 because other submixes feed
    // them.
    static constexpr uint32_t kOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 22, 23, 24, 25, 20, 21};
    for (uint32_t slot : kOrder)
        if (mpSubmix[slot]) {
            mpSubmix[slot]->DestroyVoice();
            mpSubmix[slot] = nullptr;
        }
    for (Effect*& fx : mpReverbFx)
        if (fx) {
            fx->Release();
            fx = nullptr;
        }
    if (mpMastering) {
        mpMastering->DestroyVoice();
        mpMastering = nullptr;
    }
    mRunning = false;
    if (mpEngine) {
        mpEngine->Release();
        mpEngine = nullptr;
    }
    // Marks the groups as not built, so a later createReverbGroup makes new voices instead of
    // returning early.
    for (uint32_t i = 0; i < 4; ++i) mReverb[i].state = -1;
    // The effects outlive the voices because the mixer thread calls into them until those voices
    // are gone.
    if (mpDownMix) {
        mpDownMix->Release();
        mpDownMix = nullptr;
    }
    for (MultiBandEQ*& eq : mpEq) {
        delete eq;
        eq = nullptr;
    }
    if (mpSeVoices) {
        for (uint32_t i = 0; i < kSeVoices; ++i) mpSeVoices[i].releaseResources();
        delete[] mpSeVoices;
        mpSeVoices = nullptr;
    }
    delete[] mpStreamVoices;
    mpStreamVoices = nullptr;
}
