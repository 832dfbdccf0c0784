// The sound system's own effects: the four-band equaliser that sits on the
// master, output and wet submixes, and the stereo down-mix on the final
// submix. Both run on the mixer's thread; settings come from the update
// thread and are handed over whole between two buffers.
#pragma once
#include "engine/sound/sSound.h"
#include "platform/audio/Audio.h"
#include "platform/base/Sync.h"

#include <atomic>
#include <cstdint>

class sSound::MultiBandEQ : public KxObject {
    KX_DECLARE_CLASS(MultiBandEQ, KxObject)
public:
    enum Band : uint32_t { LOW = 0, MID_LOW = 1, MID_HIGH = 2, HIGH = 3 };
    enum Type : uint32_t { PEAKING = 0, LOW_SHELF = 1, HIGH_PASS = 2, HIGH_SHELF = 3, LOW_PASS = 4 };
    static constexpr uint32_t kMaxChannels = 6;

    struct Coefficients {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, c1 = 0.0f, c2 = 0.0f;
    };

    // The effect part the audio engine runs.
    class Xapo : public plat::audio::Effect {
    public:
        explicit Xapo(MultiBandEQ* owner);
        void Process(uint32_t inputCount, const plat::audio::ProcessBuffer* input, uint32_t outputCount,
                     plat::audio::ProcessBuffer* output, bool enabled) override;
        MultiBandEQ* mpOwner;
    };

    MultiBandEQ();
    ~MultiBandEQ() override;
    void createPropertyList(KxPropertyList* list) override;

    plat::audio::Effect* effect() const { return mpXapo; }

    // Band enable (with the history rule), coefficient recomputation and the
    // low and high bands set whole.
    void setBand(uint32_t band, bool enabled);
    void recomputeBand(uint32_t band);
    void setLowBand(bool enabled, uint32_t type, float frequency, float gain, float q);
    void setHighBand(bool enabled, uint32_t type, float frequency, float gain, float q);
    void setMidBand(uint32_t band, bool enabled, float frequency, float gain, float q);
    void setEnable(bool on);
    void setBypass(bool on);
    void setChannels(uint32_t n) { mChannels = n < 1 ? 1 : n > kMaxChannels ? kMaxChannels : n; publish(true); }
    // Page writes of one band's values (stored; recomputed when enabled).
    void setBandValues(uint32_t band, float frequency, float gain, float q);
    void setLowType(uint32_t type);
    void setHighType(uint32_t type);
    // Clears the filter history at the next buffer.
    void clearHistory() { publish(true); }

    // Coefficients of one band from the cookbook formulas; false (and the
    // identity) when the values give no usable filter.
    static bool computeCoefficients(uint32_t type, float frequency, float gainDb, float q, Coefficients* out);
    // The single-band table: the only enabled band, or -1.
    static int32_t singleBand(uint32_t mask);
    // Runs one buffer in place, as the engine would (tests and the bench).
    void processFrames(float* frames, uint32_t count, bool valid);

    Coefficients mCoef[4];
    float mHistory[kMaxChannels][4][4] = {};   // x1, x2, y1, y2
    float mFreq[4] = {100.0f, 400.0f, 1000.0f, 4000.0f};
    float mGain[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mQ[4] = {0.70710677f, 0.70710677f, 0.70710677f, 0.70710677f};
    uint32_t mChannels = 6;
    bool mBypass = false;
    bool mEnable = false;
    uint32_t mBandMask = 0;
    uint32_t mLowType = PEAKING;
    uint32_t mHighType = PEAKING;

private:
    struct Published {
        Coefficients coef[4];
        uint32_t mask = 0;
        uint32_t channels = 6;
        bool enable = false;
        bool bypass = false;
        bool clear = false;
    };
    // Hands the current set to the mixer, whole; clear asks for a clean history.
    void publish(bool clear);
    void takePublished();

    Xapo* mpXapo = nullptr;
    plat::CriticalSection mPublishLock;
    Published mPending;
    std::atomic<bool> mDirty{false};
    Published mLive;   // the mixer's copy
};

class sSound::DownMix : public plat::audio::Effect {
public:
    explicit DownMix(sSound* owner);
    void Process(uint32_t inputCount, const plat::audio::ProcessBuffer* input, uint32_t outputCount,
                 plat::audio::ProcessBuffer* output, bool enabled) override;

private:
    sSound* mpOwner;
};
