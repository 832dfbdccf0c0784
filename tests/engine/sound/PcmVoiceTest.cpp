// The PCM voice a movie feeds: owner rules, what goes out when, the ring's
// wrap as two buffers, the speakers each channel count reaches, and that
// no byte still queued is ever written over.
#include "engine/app/sMain.h"
#include "engine/sound/SoundTest.h"
#include "engine/sound/sSoundVoice.h"
#include "platform/audio/Trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace plat::audio;
using Pcm = sSound::PcmVoice;

namespace {

struct PcmVoice : testing::Test {
    std::unique_ptr<sSound> snd;
    uint32_t outChannels = 6;   // the output device's
    void SetUp() override {
        setenv("QD7_AUDIO_OUT", "null", 1);
        setenv("QD7_AUDIO_CHANNELS", std::to_string(outChannels).c_str(), 1);
        setStepped(true);
        snd.reset(new sSound);
        ASSERT_TRUE(snd->isEngineReady());
        SoundQueueAccess::stopStreamThread(*snd);
    }
    void TearDown() override {
        snd.reset();
        setStepped(false);
        unsetenv("QD7_AUDIO_OUT");
        unsetenv("QD7_AUDIO_CHANNELS");
    }
    Pcm& pcm() { return *snd->getPcmVoice(); }
    uint32_t queued() {
        VoiceState st{};
        if (pcm().mpSource) pcm().mpSource->GetState(&st);
        return st.buffersQueued;
    }
    // 16-bit frames whose sample of channel c at frame f is value(f, c).
    template <class F>
    static std::vector<uint8_t> frames(uint32_t count, uint32_t channels, F value) {
        std::vector<uint8_t> b(size_t(count) * channels * 2);
        for (uint32_t f = 0; f < count; ++f)
            for (uint32_t c = 0; c < channels; ++c) {
                const int16_t v = value(f, c);
                std::memcpy(&b[(size_t(f) * channels + c) * 2], &v, 2);
            }
        return b;
    }
    void open(int32_t owner, uint32_t channels, float volume = 1.0f) {
        snd->acquirePcmVoice(owner, 16);
        snd->setPcmChannels(owner, channels);
        snd->setPcmVolume(owner, volume, false);
    }
    std::vector<float> mix(uint32_t quanta) {
        Voice* m = currentMasteringVoice();
        startCapture(m, quanta * kQuantumFrames);
        step(quanta);
        std::vector<float> out(size_t(quanta) * kQuantumFrames * 6);
        uint32_t ch = 0;
        const uint32_t n = readCapture(m, out.data(), quanta * kQuantumFrames, &ch);
        stopCapture(m);
        EXPECT_EQ(ch, outChannels);
        out.resize(size_t(n) * ch);
        return out;
    }
};

TEST_F(PcmVoice, OnlyTheOwnerChangesTheVoiceAndOthersAreToldItHasRoomAndNothingQueued) {
    open(7, 2);
    const auto data = frames(1200, 2, [](uint32_t, uint32_t) { return int16_t(1000); });
    snd->setPcmChannels(8, 6);
    snd->setPcmVolume(8, 0.25f, false);
    snd->submitPcm(8, data.data(), uint32_t(data.size()));
    snd->submitPcmSilence(8);
    snd->startPcmVoice(8);
    EXPECT_EQ(pcm().mChannels, 2u);
    EXPECT_FLOAT_EQ(pcm().mVolume1, 1.0f);
    EXPECT_EQ(pcm().getWritePosition(), 0u);
    EXPECT_EQ(pcm().mState, sSound::Voice::IDLE);

    snd->submitPcm(7, data.data(), uint32_t(data.size()));
    snd->startPcmVoice(7);
    EXPECT_EQ(pcm().mState, sSound::Voice::PLAYING);
    EXPECT_TRUE(snd->isPcmQueued(7));
    EXPECT_FALSE(snd->isPcmQueued(8));
    // Taken while another plays: nothing changes.
    snd->acquirePcmVoice(8, 16);
    EXPECT_EQ(pcm().mOwner, 7);
    snd->stopPcmVoice(8);
    EXPECT_EQ(pcm().mState, sSound::Voice::PLAYING);
    // Eight buffers queued: the owner waits, another caller is told yes.
    for (int i = 0; i < 7; ++i) snd->submitPcm(7, data.data(), uint32_t(data.size()));
    EXPECT_EQ(queued(), 8u);
    EXPECT_FALSE(snd->canSubmitPcm(7));
    EXPECT_TRUE(snd->canSubmitPcm(8));
    snd->stopPcmVoice(7);
    EXPECT_EQ(pcm().mState, sSound::Voice::IDLE);
    EXPECT_EQ(pcm().mpSource, nullptr);
    EXPECT_FALSE(snd->isPcmQueued(7));
    // Without a running engine there is no room for anyone who owns it.
    snd->acquirePcmVoice(9, 16);
    SoundQueueAccess::setEngineReady(*snd, false);
    EXPECT_FALSE(snd->canSubmitPcm(9));
    SoundQueueAccess::setEngineReady(*snd, true);
    EXPECT_TRUE(snd->canSubmitPcm(9));
}

TEST_F(PcmVoice, EachChannelCountReachesItsSpeakersAtTheMusicMasterVolume) {
    struct Case {
        uint32_t channels;
        float expect[6];   // per output, for sample value (c + 1) * 0.125 of channel c
    };
    const float g = 0.5f * 0.5f;   // Bgm master x the voice's volume
    const Case cases[] = {
        {1, {0, 0, 0.125f * g, 0, 0, 0}},
        {2, {0.125f * g, 0.25f * g, 0, 0, 0, 0}},
        {6, {0.125f * g, 0.25f * g, 0.375f * g, 0.5f * g, 0.625f * g, 0.75f * g}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        snd->setBgmVolume(0.5f, false);
        open(3, c.channels, 0.0f);
        snd->setPcmVolume(3, 20.0f * std::log10(0.5f), true);
        const auto data = frames(4800, c.channels, [](uint32_t, uint32_t ch) { return int16_t(4096 * (ch + 1)); });
        snd->submitPcm(3, data.data(), uint32_t(data.size()));
        snd->startPcmVoice(3);
        const auto out = mix(4);
        ASSERT_EQ(out.size(), size_t(4) * kQuantumFrames * 6);
        // From the first frame on: the start takes the client's levels.
        for (size_t f : {size_t(2), size_t(1000)})
            for (uint32_t o = 0; o < 6; ++o) EXPECT_NEAR(out[f * 6 + o], c.expect[o], 1e-6) << f << " " << o;
        snd->update();   // the frame's step keeps them
        const auto later = mix(1);
        for (uint32_t o = 0; o < 6; ++o) EXPECT_NEAR(later[100 * 6 + o], c.expect[o], 1e-6) << o;
        snd->stopPcmVoice(3);
    }
}

struct PcmVoiceOnAPair : PcmVoice {
    PcmVoiceOnAPair() { outChannels = 2; }
};

// The PCM voice bypasses the final submix and so its down-mix: on a pair it
// is folded as the effects are, L = FL + Cg C + LFEg LFE + LSg LS and
// R = FR + Cg C + LFEg LFE + RSg RS, at the gains of construction (-3 dB
// each) and at edited ones from the next frame on.
TEST_F(PcmVoiceOnAPair, MonoAndSixChannelsFoldIntoThePairWithTheDownMixGains) {
    struct Gains {
        float c, lfe, ls, rs;
    };
    const Gains first = {0.70794576f, 0.70794576f, 0.70794576f, 0.70794576f};
    const Gains edited = {0.5f, 0.25f, 0.125f, 1.0f};
    const float g = 0.5f * 0.5f;   // Bgm master x the voice's volume
    for (const uint32_t channels : {1u, 6u}) {
        SCOPED_TRACE(channels);
        for (uint32_t i = 0; i < 4; ++i) snd->setDownMixGainDb(i, 20.0f * std::log10(0.70794576f));
        snd->setBgmVolume(0.5f, false);
        open(3, channels, 0.5f);
        // Sample (c + 1) / 8 on channel c; a mono voice sounds on the centre.
        const auto data = frames(48000, channels, [](uint32_t, uint32_t ch) { return int16_t(4096 * (ch + 1)); });
        float six[6] = {};
        for (uint32_t c = 0; c < 6; ++c) six[c] = channels == 1 ? (c == 2 ? 0.125f * g : 0.0f) : 0.125f * (c + 1) * g;
        snd->submitPcm(3, data.data(), uint32_t(data.size()));
        snd->startPcmVoice(3);
        for (const bool edit : {false, true}) {
            const Gains& d = edit ? edited : first;
            if (edit) {
                const float e[4] = {d.c, d.lfe, d.ls, d.rs};
                for (uint32_t i = 0; i < 4; ++i) snd->setDownMixGainDb(i, 20.0f * std::log10(e[i]));
                snd->update();
            }
            const float l = six[0] + d.c * six[2] + d.lfe * six[3] + d.ls * six[4];
            const float r = six[1] + d.c * six[2] + d.lfe * six[3] + d.rs * six[5];
            const auto out = mix(2);
            ASSERT_EQ(out.size(), size_t(2) * kQuantumFrames * 2);
            for (size_t f : {size_t(2), size_t(kQuantumFrames + 7)}) {
                EXPECT_NEAR(out[f * 2 + 0], l, 1e-5) << f;
                EXPECT_NEAR(out[f * 2 + 1], r, 1e-5) << f;
            }
        }
        snd->stopPcmVoice(3);
    }
}

TEST_F(PcmVoice, AWriteAcrossTheRingsEndGoesOutAsTwoBuffersInOrder) {
    open(1, 2);
    snd->startPcmVoice(1);
    EXPECT_EQ(queued(), 0u);   // nothing written yet, nothing submitted
    const uint32_t lead = 0xC0000;
    const auto first = frames(lead / 4, 2, [](uint32_t, uint32_t) { return int16_t(0); });
    snd->submitPcm(1, first.data(), uint32_t(first.size()));
    EXPECT_EQ(queued(), 1u);
    step(lead / 4 / kQuantumFrames + 2);
    EXPECT_EQ(queued(), 0u);
    // A ramp so that order and place are seen.
    const uint32_t count = 0x80000 / 4;
    const auto ramp = frames(count, 2, [](uint32_t f, uint32_t c) { return int16_t((f % 30000) * (c ? -1 : 1)); });
    snd->submitPcm(1, ramp.data(), uint32_t(ramp.size()));
    EXPECT_EQ(queued(), 2u);
    EXPECT_EQ(pcm().getWritePosition(), (lead + 0x80000) % Pcm::kRingBytes);
    EXPECT_EQ(std::memcmp(pcm().getRing() + lead, ramp.data(), Pcm::kRingBytes - lead), 0);
    EXPECT_EQ(std::memcmp(pcm().getRing(), ramp.data() + (Pcm::kRingBytes - lead), 0x80000 - (Pcm::kRingBytes - lead)), 0);
    snd->update();
    const uint32_t quanta = count / kQuantumFrames;
    const auto out = mix(quanta + 2);
    // The partly played frame before the ramp may lead by a few frames.
    size_t at = 0;
    while (at < 8 && out[(at + 1) * 6] == 0.0f) ++at;
    for (uint32_t f = 0; f < count - 8; f += 97) {
        ASSERT_FLOAT_EQ(out[(at + f) * 6 + 0], float(f % 30000) / 32768.0f) << f;
        ASSERT_FLOAT_EQ(out[(at + f) * 6 + 1], -float(f % 30000) / 32768.0f) << f;
    }
}

TEST_F(PcmVoice, NoQueuedOrUnsubmittedByteIsWrittenOver) {
    open(1, 2);
    const auto a = frames(0x70000 / 4, 2, [](uint32_t, uint32_t) { return int16_t(111); });
    const auto b = frames(0x80000 / 4, 2, [](uint32_t, uint32_t) { return int16_t(222); });
    const auto c = frames(0x20000 / 4, 2, [](uint32_t, uint32_t) { return int16_t(333); });
    // While idle: what the start will submit is kept as well.
    snd->submitPcm(1, a.data(), uint32_t(a.size()));
    snd->submitPcm(1, b.data(), uint32_t(b.size()));
    snd->submitPcm(1, c.data(), uint32_t(c.size()));   // would reach the ring's start
    EXPECT_EQ(pcm().getWritePosition(), 0xF0000u);
    EXPECT_EQ(std::memcmp(pcm().getRing(), a.data(), a.size()), 0);
    snd->startPcmVoice(1);
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(pcm().queuedBytes(), 0xF0000u);
    // More than half the ring queued: no room, and the piece that would
    // run over the oldest queued bytes is refused as well.
    EXPECT_FALSE(snd->canSubmitPcm(1));
    snd->submitPcm(1, c.data(), uint32_t(c.size()));
    EXPECT_EQ(pcm().getWritePosition(), 0xF0000u);
    EXPECT_EQ(std::memcmp(pcm().getRing(), a.data(), 0x10000), 0);
    EXPECT_EQ(queued(), 1u);
    // Played out, the same piece goes in (and wraps as two buffers).
    step(0xF0000 / 4 / kQuantumFrames + 2);
    EXPECT_EQ(queued(), 0u);
    EXPECT_TRUE(snd->canSubmitPcm(1));
    snd->submitPcm(1, c.data(), uint32_t(c.size()));
    EXPECT_EQ(queued(), 2u);
    EXPECT_EQ(pcm().getWritePosition(), 0x10000u);
}

TEST_F(PcmVoice, SilenceIsWrittenButOnlyTheStartSubmitsIt) {
    open(1, 2);
    snd->submitPcmSilence(1);
    EXPECT_EQ(pcm().getWritePosition(), Pcm::kSilenceBytes);
    snd->startPcmVoice(1);
    EXPECT_EQ(queued(), 1u);
    snd->submitPcmSilence(1);
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(pcm().getWritePosition(), 2 * Pcm::kSilenceBytes);
}

TEST_F(PcmVoice, PauseSwitchesOnlyTheStateAndTheMainSystemsPauseDoesToo) {
    sMain main;
    open(1, 1);
    const auto data = frames(48000, 1, [](uint32_t, uint32_t) { return int16_t(8192); });
    snd->submitPcm(1, data.data(), uint32_t(data.size()));
    snd->startPcmVoice(1);
    main.mPause = true;
    snd->update();
    EXPECT_EQ(pcm().mState, sSound::Voice::PAUSED);
    // The source keeps running: its client stops feeding it.
    const auto out = mix(2);
    EXPECT_NEAR(out[500 * 6 + 2], 0.25f, 1e-6);
    main.mPause = false;
    snd->update();
    EXPECT_EQ(pcm().mState, sSound::Voice::PLAYING);
}

} // namespace
