// The equaliser measured in the mix, against eq_golden.py (the cookbook
// formulas evaluated independently in double precision).
#include "engine/sound/sSoundEQ.h"
#include "platform/audio/Trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

using namespace plat::audio;
using EQ = sSound::MultiBandEQ;

namespace {

// Holds the audio platform in stepped mode with a null output and six channels for as long as it
// lives. Each test that uses it declares it ahead of its sSound, so the settings are in place
// before the engine is built and, with locals destroyed in reverse order, are undone only after
// the engine is gone.
struct Stepped {
    Stepped() {
        setenv("QD7_AUDIO_OUT", "null", 1);
        setenv("QD7_AUDIO_CHANNELS", "6", 1);
        setStepped(true);
    }
    ~Stepped() {
        setStepped(false);
        unsetenv("QD7_AUDIO_OUT");
        unsetenv("QD7_AUDIO_CHANNELS");
    }
};

// The level (dB) of a sine of f Hz through the main submix's EQ, measured
// at the final submix after the filter has settled.
double measure(sSound& s, double f) {
    // One second at 48 kHz. The half that is measured then holds a whole number of cycles at the
    // frequencies used here, such as 10 cycles at 20 Hz, so no partial cycle biases the energy.
    const uint32_t frames = 48000;
    std::vector<int16_t> pcm(frames);
    // A peak of 8192 is a quarter of full scale, which leaves room for a band that adds 6 dB and
    // so doubles the amplitude.
    for (uint32_t i = 0; i < frames; ++i) pcm[i] = static_cast<int16_t>(std::lround(8192.0 * std::sin(2 * M_PI * f * i / 48000.0)));
    const WaveFormat fmt = {WAVE_FORMAT_PCM, 1, 48000, 96000, 2, 16, 0};
    const SendDescriptor d = {0, s.mpSubmix[sSound::SLOT_MAIN]};
    const VoiceSends sends = {1, &d};
    SourceVoice* v = nullptr;
    EXPECT_EQ(s.mpEngine->CreateSourceVoice(&v, &fmt, 0, 2.0f, nullptr, &sends), S_OK);
    Buffer b{};
    b.flags = XAUDIO2_END_OF_STREAM;
    b.audioBytes = frames * 2;
    b.audioData = reinterpret_cast<const uint8_t*>(pcm.data());
    v->SubmitSourceBuffer(&b);
    v->Start();
    Voice* out = s.mpSubmix[sSound::SLOT_FINAL];
    // Capture begins before the first step so that captured frame i lines up with pcm[i]. The step
    // count is in quanta, hence the division.
    startCapture(out, frames);
    step(frames / kQuantumFrames);
    std::vector<float> got(size_t(frames) * 6);
    uint32_t ch = 0;
    const uint32_t n = readCapture(out, got.data(), frames, &ch);
    stopCapture(out);
    v->DestroyVoice();
    double in = 0, outE = 0;
    // The first half is skipped to leave out the filter's start-up transient. Both energies are on
    // a scale where full amplitude is 1, and only the first channel of each captured frame counts.
    for (uint32_t i = n / 2; i < n; ++i) {
        in += double(pcm[i]) * pcm[i] / (32768.0 * 32768.0);
        outE += double(got[size_t(i) * ch]) * got[size_t(i) * ch];
    }
    // Energies are already squared, so the factor is 10 and not 20: twice the amplitude is four
    // times the energy, or 6.02 dB.
    return 10 * std::log10(outE / in);
}

} // namespace

TEST(SoundEQ, GainsInTheMixMatchTheCookbook) {
    Stepped st;
    sSound s;
    ASSERT_TRUE(s.isRunning());
    EQ* eq = s.getEq(0);
    EXPECT_NEAR(measure(s, 400), 0.0, 0.01);   // constructed: passes unchanged
    eq->setEnable(true);
    EXPECT_NEAR(measure(s, 400), 0.0, 0.01);   // on, all bands off: unchanged
    eq->setBandValues(EQ::MID_LOW, 400.0f, 6.0f, 0.7071f);
    eq->setBand(EQ::MID_LOW, true);
    // The full gain appears at the band's centre, while a decade above it the peak has almost died
    // away.
    EXPECT_NEAR(measure(s, 400), 6.0000, 0.1);
    EXPECT_NEAR(measure(s, 4000), 0.1234, 0.1);
    // Low type 2 is a high-pass at its frequency whatever its gain.
    eq->setBand(EQ::MID_LOW, false);
    eq->setLowType(EQ::HIGH_PASS);
    // The 12 dB is there to be ignored; a type that used it would shift both results below.
    eq->setBandValues(EQ::LOW, 100.0f, 12.0f, 0.7071f);
    eq->setBand(EQ::LOW, true);
    // A second-order high-pass falls with the square of the frequency ratio: 100 / 20 is 5,
    // squared 25, and 20 log10(25) is about 27.96 dB.
    EXPECT_NEAR(measure(s, 20), -27.9660, 0.5);
    EXPECT_NEAR(measure(s, 1000), -0.0004, 0.1);
    // Bypass has to win over an enabled band, and 20 Hz is where the filter had just cut the most,
    // so a bypass that did nothing would miss by 28 dB.
    eq->setBypass(true);
    EXPECT_NEAR(measure(s, 20), 0.0, 0.01);
}

TEST(SoundEQ, ValuesThatGiveNoFilterPassSoundUnchanged) {
    // The flag is the expected return value. A q of 0 spoils a peaking filter but not the low-pass
    // or high-shelf rows, and type 7 is refused although its numbers are good.
    struct Case {
        uint32_t type;
        float f, g, q;
        bool usable;
    } cases[] = {
        {EQ::PEAKING, 400, 6, 0.0f, false},     {EQ::PEAKING, 400, 6, -1.0f, false},
        {EQ::PEAKING, NAN, 6, 1.0f, false},     {EQ::PEAKING, 400, INFINITY, 1.0f, false},
        {EQ::PEAKING, 400, 6, NAN, false},      {EQ::LOW_SHELF, 400, NAN, 1.0f, false},
        {EQ::PEAKING, 30000, 6, 1.0f, true},    {EQ::LOW_PASS, 1000, 0, 0.0f, true},
        {EQ::HIGH_SHELF, 4000, -6, 0.0f, true}, {7, 400, 6, 1.0f, false},
    };
    for (const Case& c : cases) {
        EQ::Coefficients k;
        EXPECT_EQ(EQ::computeCoefficients(c.type, c.f, c.g, c.q, &k), c.usable) << c.type << " " << c.f << " " << c.q;
        if (!c.usable) {
            // A refused call must still write the output, and write the identity, so that a caller
            // who ignores the result filters nothing.
            EXPECT_EQ(k.b0, 1.0f);
            EXPECT_EQ(k.b1, 0.0f);
            EXPECT_EQ(k.c1, 0.0f);
        }
    }
    // Above 23900 Hz is computed as 23900 Hz.
    EQ::Coefficients a, b;
    EQ::computeCoefficients(EQ::PEAKING, 30000, 6, 1, &a);
    EQ::computeCoefficients(EQ::PEAKING, 23900, 6, 1, &b);
    EXPECT_EQ(a.b0, b.b0);
    // Through the page: the band stays the identity and the mix stays finite.
    EQ eq;
    eq.setChannels(1);
    eq.setEnable(true);
    // A q of 0 is refused for this band too, so switching it on must leave the sound as it was.
    eq.setBandValues(EQ::MID_HIGH, 1000.0f, 6.0f, 0.0f);
    eq.setBand(EQ::MID_HIGH, true);
    std::vector<float> x(480);
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(float(i));
    std::vector<float> y = x;
    eq.processFrames(y.data(), 480, true);
    // Equality is exact because an identity band may not even round. Samples under 0.000001 in
    // size are expected as zero, which applies to x[0], the sine of 0.
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[i], std::fabs(x[i]) < 0.000001f ? 0.0f : x[i]);
}

TEST(SoundEQ, TypesOutsideTheirSetKeepTheCoefficients) {
    EQ eq;
    eq.setHighType(EQ::HIGH_SHELF);
    eq.setBandValues(EQ::HIGH, 4000.0f, 6.0f, 1.0f);
    eq.setBand(EQ::HIGH, true);
    // A copy, so that later calls cannot change what they are compared with.
    const EQ::Coefficients before = eq.mCoef[EQ::HIGH];
    // Without a real filter here, the equalities below would hold for an untouched band and prove
    // nothing.
    EXPECT_NE(before.b0, 1.0f);
    eq.setHighType(2);   // not a high band type
    EXPECT_EQ(eq.mHighType, 2u);
    EXPECT_EQ(eq.mCoef[EQ::HIGH].b0, before.b0);
    // The unsupported type is still stored, so new values for the band must not trigger a
    // recompute either.
    eq.setBandValues(EQ::HIGH, 8000.0f, 6.0f, 1.0f);
    EXPECT_EQ(eq.mCoef[EQ::HIGH].b0, before.b0);
    eq.setLowBand(true, 9, 100.0f, 6.0f, 1.0f);
    EXPECT_EQ(eq.mCoef[EQ::LOW].b0, 1.0f);
    // The argument is a band mask: a mask with one bit gives that bit's index, so 8 gives 3, while
    // two bits or none give -1.
    EXPECT_EQ(EQ::singleBand(1), 0);
    EXPECT_EQ(EQ::singleBand(8), 3);
    EXPECT_EQ(EQ::singleBand(3), -1);
    EXPECT_EQ(EQ::singleBand(0), -1);
}

TEST(SoundEQ, HistoryClearsOnSilenceAndOnPathChanges) {
    // The response to an impulse from rest, on a fresh equaliser.
    auto configured = [](EQ& eq, bool two) {
        eq.setChannels(1);
        eq.setEnable(true);
        eq.setBandValues(EQ::MID_LOW, 400.0f, 6.0f, 0.7071f);
        eq.setBand(EQ::MID_LOW, true);
        if (two) {
            eq.setBandValues(EQ::LOW, 100.0f, 3.0f, 0.7071f);
            eq.setBand(EQ::LOW, true);
        }
    };
    // Any history left in the filter adds to this response, so comparing it exactly with that of a
    // fresh equaliser shows whether the history was cleared.
    auto impulse = [](EQ& eq) {
        std::vector<float> x(480, 0.0f);
        x[0] = 1.0f;
        eq.processFrames(x.data(), 480, true);
        return x;
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> noise(480);
    for (float& v : noise) v = d(rng);

    EQ fresh;
    configured(fresh, false);
    const auto want = impulse(fresh);
    EQ used;
    configured(used, false);
    // Processing works in place, so the noise is copied to be used again below.
    auto n = noise;
    used.processFrames(n.data(), 480, true);
    std::vector<float> silent(480, 0.0f);
    used.processFrames(silent.data(), 480, false);   // a silent buffer: history cleared
    EXPECT_EQ(impulse(used), want);

    EQ fresh2;
    configured(fresh2, true);
    const auto want2 = impulse(fresh2);
    EQ used2;
    configured(used2, false);
    n = noise;
    used2.processFrames(n.data(), 480, true);
    used2.setBandValues(EQ::LOW, 100.0f, 3.0f, 0.7071f);
    used2.setBand(EQ::LOW, true);   // single band to the cascade: history cleared
    EXPECT_EQ(impulse(used2), want2);
}

TEST(SoundEQ, SettingsRecordsReachTheirEqualisers) {
    Stepped st;
    sSound s;
    sSound::EqRecord r;
    r.target = 5;   // the wet EQs of route 1 in every group
    r.bands = 2;
    r.freq[1] = 400.0f;
    r.gain[1] = 6.0f;
    r.q[1] = 0.7071f;
    s.applySettings(r);
    // For groups 0 to 3 this reaches equalisers 6, 10, 14 and 18. The one just before each, route
    // 0 of the group, has to stay off.
    for (uint32_t g = 0; g < 4; ++g) {
        EXPECT_TRUE(s.getEq(5 + 4 * g + 1)->mEnable) << g;
        EXPECT_EQ(s.getEq(5 + 4 * g + 1)->mBandMask, 2u);
        EXPECT_FALSE(s.getEq(5 + 4 * g)->mEnable);
    }
    sSound::EqRecord back;
    ASSERT_TRUE(s.getCurrentSettings(5, &back));
    EXPECT_EQ(back.bands, 2u);
    EXPECT_EQ(back.freq[1], 400.0f);
    r.target = 9;
    s.applySettings(r);   // ignored
    // A reverb record for group 2 creates the group first.
    sSound::ReverbRecord rv;
    rv.group = 2;
    rv.wet = 0.5f;
    rv.params = sSound::kDefaultI3DL2;
    // Room is set to 0 so that the expected RoomFilterMain below is exactly 0.
    rv.params.Room = 0;
    s.applySettings(rv);
    EXPECT_EQ(s.mReverb[2].state, 0);
    EXPECT_EQ(s.mReverb[2].sendLevel, 0.5f);
    plat::audio::ReverbParameters p;
    ASSERT_EQ(s.mpSubmix[sSound::SLOT_REVERB + 2]->GetEffectParameters(0, &p, sizeof p), S_OK);
    EXPECT_EQ(p.RoomFilterMain, 0.0f);
    rv.group = 4;
    s.applySettings(rv);   // ignored
}

#include "content/SoundWriter.h"
#include "engine/sound/rSoundSetting.h"
#include "tests/engine/sound/SoundTestSupport.h"

namespace sw = nSoundWriter;
using soundtest::loadBytes;

TEST(SoundEQ, SettingsStepMovesTowardAnEntryThenAppliesItExactly) {
    Stepped st;
    sSound s;
    std::vector<sw::EquRecord> records(1);
    records[0].id = 3;
    // A band mask: 2 is bit 1, the same band whose frequency and gain are filled in at index 1.
    records[0].enable = 2;
    records[0].band[1][0] = 400.0f;
    records[0].band[1][1] = 6.0f;
    rSoundEQ eq;
    ASSERT_TRUE(loadBytes(eq, sw::writeEqu(records)));
    s.mpSoundEQ = &eq;
    s.mFrameTime = 10.0f;
    sSound::EqSlot& slot = s.mEqSlot[8];   // the master EQ
    slot.id = 3;
    slot.state = 1;
    slot.timeLeft = 100.0f;
    s.stepSettings();
    EXPECT_EQ(slot.state, 2u);
    // One frame of 10 out of the 100 left covers a tenth of the way from 0 to 6 dB. The band mask
    // does not glide; it is complete after this first step.
    EXPECT_NEAR(s.getEq(0)->mGain[EQ::MID_LOW], 0.6f, 1e-5f);
    EXPECT_EQ(s.getEq(0)->mBandMask, 2u);
    // Nine steps use up the remaining 90 and the tenth is to spare. The gain must then equal the
    // entry exactly, with no error left from the small steps.
    for (int i = 0; i < 10; ++i) s.stepSettings();
    EXPECT_EQ(slot.state, 0u);
    EXPECT_EQ(s.getEq(0)->mGain[EQ::MID_LOW], 6.0f);
    // An entry that is gone zeroes the slot's records.
    slot.id = 99;
    slot.state = 1;
    slot.timeLeft = 50.0f;
    s.stepSettings();
    EXPECT_EQ(slot.current.bands, 0u);
    EXPECT_EQ(slot.current.freq[1], 0.0f);
    // The local eq is destroyed before s, so the pointer is cleared while both still exist.
    s.mpSoundEQ = nullptr;
}
