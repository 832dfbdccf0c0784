// A small reverb: one early reflection and four damped combs, honouring the
// wet/dry mix, the room, reflections and reverb gains, both delays and the
// decay time. Gains at or below -100 dB are silence.
#include "platform/audio/AudioInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace plat::audio {

namespace {

// Turns a buffer of interleaved float frames into reverberated sound in place, with each channel
// run through its own delay lines. Locking for a format allocates those lines, so it must come
// before processing. Parameter blocks wait in the base class until the start of a buffer, where
// they are turned into gains, delays and feedback that stay fixed for that whole buffer. After the
// input falls silent, a frame counter keeps the effect running until the decay has died away.
const EffectRegistration kReverbRegistration = {
    {0x6A93130E, 0x1D53, 0x41D1, {0xA9, 0xCF, 0xE7, 0x58, 0x80, 0x0B, 0xB1, 0x79}},
    "Reverb",
    "",
    1,
    0,
    XAPO_FLAG_FRAMERATE_MUST_MATCH | XAPO_FLAG_BITSPERSAMPLE_MUST_MATCH | XAPO_FLAG_BUFFERCOUNT_MUST_MATCH |
        XAPO_FLAG_INPLACE_SUPPORTED,
    1,
    1,
    1,
    1};

constexpr uint32_t kCombs = 4;
constexpr float kCombMs[kCombs] = {29.7f, 37.1f, 41.1f, 43.7f};
constexpr uint32_t kLineLength = kMixRate / 2;   // 500 ms: 300 + 85 + the longest comb

// The cutoff gives exactly 0, which the silence test in Process relies on; -20 dB gives 0.1.
inline float gainOf(float dB) { return dB <= -100.0f ? 0.0f : std::pow(10.0f, dB / 20.0f); }

class Reverb final : public Effect {
public:
    // With these defaults the dry part and both wet gains come out as 0, so an enabled reverb is
    // silent until other parameters are set.
    Reverb() : Effect(&kReverbRegistration, sizeof(ReverbParameters)) {
        ReverbParameters p{};
        p.WetDryMix = 100.0f;
        p.ReflectionsDelay = 5;
        p.ReverbDelay = 5;
        p.RoomFilterMain = -100.0f;
        p.ReflectionsGain = -100.0f;
        p.ReverbGain = -100.0f;
        p.DecayTime = 1.0f;
        p.RoomSize = 100.0f;
        SetParameters(&p, sizeof p);
    }

    Result LockForProcess(uint32_t ni, const LockParameters* in, uint32_t no, const LockParameters* out) override {
        const Result r = Effect::LockForProcess(ni, in, no, out);
        if (failed(r)) return r;
        mLines.assign(size_t(mChannels), Lines{});
        for (Lines& l : mLines) {
            l.input.assign(kLineLength, 0.0f);
            // A comb's delay is its line's length: 29.7 ms is 1425.6 frames, cut to 1425, plus 1
            // makes 1426.
            for (uint32_t k = 0; k < kCombs; ++k) l.comb[k].assign(size_t(kCombMs[k] * kMixRate / 1000.0f) + 1, 0.0f);
        }
        return S_OK;
    }

    void Process(uint32_t, const ProcessBuffer* input, uint32_t, ProcessBuffer* output, bool enabled) override {
        bool changed = false;
        const auto* p = static_cast<const ReverbParameters*>(beginProcess(&changed));
        if (changed) take(*p);
        output->validFrameCount = input->validFrameCount;
        // Processing is in place, so the input already sits in the output and passes through
        // unchanged. The lines and the tail stand still meanwhile.
        if (!enabled) {
            output->flags = input->flags;
            return;
        }
        auto* buf = static_cast<float*>(output->buffer);
        const bool valid = input->flags == XAPO_BUFFER_VALID;
        const uint32_t n = input->validFrameCount;
        // A silent buffer's contents are not relied on; real zeros let the loop below play the
        // tail out through it.
        if (!valid) std::memset(buf, 0, sizeof(float) * n * mChannels);
        if (!valid && mTail == 0) {
            output->flags = XAPO_BUFFER_SILENT;
            return;
        }
        if (mDry == 0.0f && mEarlyGain == 0.0f && mLateGain == 0.0f) {
            // Nothing can be heard: silence, and the lines start from rest
            // when the gains come back.
            std::memset(buf, 0, sizeof(float) * n * mChannels);
            if (!mAtRest) clearLines();
            output->flags = XAPO_BUFFER_SILENT;
            return;
        }
        mAtRest = false;
        float energy = 0.0f;
        for (uint32_t f = 0; f < n; ++f) {
            for (uint32_t c = 0; c < mChannels; ++c) {
                Lines& l = mLines[c];
                const float x = buf[size_t(f) * mChannels + c];
                l.input[l.pos] = x;
                // Adding the line length first keeps the unsigned subtraction from wrapping: at
                // position 0 a delay of 240 reads slot 23760.
                const float early = l.input[(l.pos + kLineLength - mEarlyDelay) % kLineLength];
                const float lateIn = l.input[(l.pos + kLineLength - mLateDelay) % kLineLength];
                float late = 0.0f;
                for (uint32_t k = 0; k < kCombs; ++k) {
                    std::vector<float>& line = l.comb[k];
                    float& slot = line[l.combPos[k]];
                    // The oldest sample must be read before the slot is overwritten, or the comb
                    // would lose its delay.
                    const float y = slot;
                    float fed = lateIn + y * mFeedback[k];
                    // Cuts off endlessly shrinking feedback, which would otherwise sink into slow
                    // denormal floats.
                    if (std::fabs(fed) < 1e-12f) fed = 0.0f;
                    slot = fed;
                    if (++l.combPos[k] == line.size()) l.combPos[k] = 0;
                    late += y;
                }
                const float wet = early * mEarlyGain + late * mLateGain * 0.25f;
                const float y = x * mDry + wet * mWet;
                buf[size_t(f) * mChannels + c] = y;
                energy += std::fabs(y);
                l.pos = (l.pos + 1) % kLineLength;
            }
        }
        // The tail lasts while the decay could still be heard.
        if (valid) mTail = mTailFrames;
        else mTail = mTail > n ? mTail - n : 0;
        output->flags = (valid || energy > 0.0f) ? XAPO_BUFFER_VALID : XAPO_BUFFER_SILENT;
    }

protected:
    bool validateParameters(const void* params, uint32_t) const override {
        const auto* p = static_cast<const ReverbParameters*>(params);
        const float f[] = {p->WetDryMix,      p->RoomFilterFreq, p->RoomFilterMain, p->RoomFilterHF,
                           p->ReflectionsGain, p->ReverbGain,    p->DecayTime,      p->Density,
                           p->RoomSize};
        // A NaN or infinity would reach the gains or feedback and keep circulating in the combs.
        for (float v : f)
            if (!std::isfinite(v)) return false;
        // The delay limits keep the furthest look-back at 385 ms, 18481 frames, inside the
        // 24000-frame line.
        return p->WetDryMix >= 0.0f && p->WetDryMix <= 100.0f && p->ReflectionsDelay <= 300 && p->ReverbDelay <= 85 &&
               p->DecayTime >= 0.0f;
    }

private:
    struct Lines {
        std::vector<float> input;
        std::vector<float> comb[kCombs];
        uint32_t pos = 0;
        size_t combPos[kCombs] = {};
    };

    // The positions may stay where they are, since every slot holds zero afterwards.
    void clearLines() {
        for (Lines& l : mLines) {
            std::fill(l.input.begin(), l.input.end(), 0.0f);
            for (auto& c : l.comb) std::fill(c.begin(), c.end(), 0.0f);
        }
        mTail = 0;
        mAtRest = true;
    }

    void take(const ReverbParameters& p) {
        mWet = p.WetDryMix * 0.01f;
        mDry = 1.0f - mWet;
        const float room = p.RoomFilterMain;
        mEarlyGain = gainOf(p.ReflectionsGain) * gainOf(room);
        mLateGain = gainOf(p.ReverbGain) * gainOf(room);
        mEarlyDelay = std::max<uint32_t>(1, p.ReflectionsDelay * kMixRate / 1000);
        mLateDelay = std::min<uint32_t>(kLineLength - 1, (p.ReflectionsDelay + p.ReverbDelay) * kMixRate / 1000 + 1);
        const float decay = std::max(0.1f, p.DecayTime);
        // Each pass loses enough for the sound to fall by 60 dB over the decay time: for 1 s the
        // 29.7 ms comb gets about 0.81. The 0.1 s floor above prevents a division by zero.
        for (uint32_t k = 0; k < kCombs; ++k) mFeedback[k] = std::pow(10.0f, -3.0f * (kCombMs[k] / 1000.0f) / decay);
        // A decay of 1 s gives 1.5 s, or 72000 frames, which is 150 silent quanta of 480.
        mTailFrames = static_cast<uint32_t>(std::min(30.0f, decay + 0.5f) * kMixRate);
    }

    std::vector<Lines> mLines;
    float mWet = 1.0f, mDry = 0.0f, mEarlyGain = 0.0f, mLateGain = 0.0f;
    uint32_t mEarlyDelay = 240, mLateDelay = 480;
    float mFeedback[kCombs] = {};
    uint32_t mTail = 0, mTailFrames = 0;
    bool mAtRest = true;
};

} // namespace

Result createReverb(Effect** effect) {
    if (!effect) return E_INVALIDARG;
    *effect = new Reverb;
    return S_OK;
}

} // namespace plat::audio
