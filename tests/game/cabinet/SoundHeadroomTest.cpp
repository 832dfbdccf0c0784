// The sample pack as a listener hears it: the main area's music started
// the main area's way, the sound unit opening a layer on every station's
// channel, and a burst of medal inserts at all four stations counted in
// through the satellite managers, mixed into the WAV sink at the volume
// settings' top. No sample reaches full scale, and each station's speaker
// carries the music at the level the sound unit gives it.
#include "SoundPackRig.h"

namespace {

namespace sw = nSoundWriter;
namespace bgm = nSampleBgm;

struct SoundHeadroom : soundpack::SoundPackTest {};

TEST_F(SoundHeadroom, MusicOnEveryStationAndAMedalBurstBesideItStayBelowFullScale) {
    for (uint32_t s = 0; s < 4; ++s) ASSERT_NE(snd().mpBank[s][0], nullptr) << s;
    snd().mpBgm = static_cast<rSoundStreamRequest*>(res->getResource(&rSoundStreamRequest::DTI, bgm::kTable,
                                                                     sResource::FLAG_NOW));
    ASSERT_NE(snd().mpBgm, nullptr);
    // The volume settings at their top, as the configuration area hands
    // them over: music n / 8 = 2.0 (held at +6 dB), effects 1.0.
    snd().mVolumeBgm = snd().mVolumeSe = 16;
    snd().mBgmUpdate = true;
    // The main area's start (display mode 0): the layers play, silent on
    // the stations' channels, and station 0's reel game asks for layer 0.
    const int32_t layers[8] = {0, 1, 5, 6, 10, 11, 15, 31};
    for (int32_t no : {0, 5, 10, 15, 31}) snd().playBgm(no);
    for (uint32_t j = 0; j < 8; ++j) {
        snd().mLayerRequest[j] = uint32_t(layers[j]);
        for (uint32_t s = 0; s < 4; ++s) snd().setStationLayerLevel(s, layers[j], 0.0f);
    }
    snd().raiseLayerDemand(0, 0);

    // Until every layer plays and layer 0 is fully open on all stations.
    auto allOn = [&] {
        for (uint32_t i = 0; i < 8; ++i)
            if (cab->sound.getStreamVoice(i)->mState != sSound::Voice::PLAYING) return false;
        for (uint32_t s = 0; s < 4; ++s)
            if (snd().mLayerState[s][0] != cQdUnitSound::LAYER_ON) return false;
        return true;
    };
    for (int i = 0; i < 300 && !allOn(); ++i) frame();
    ASSERT_TRUE(allOn());
    EXPECT_FLOAT_EQ(cab->sound.getMasterVolume(sSound::MV_BGM), sSound::kMaxVolume);
    for (int i = 0; i < 3; ++i) frame();
    const uint64_t musicFrom = plat::audio::framesMixed();
    for (int i = 0; i < 30; ++i) frame();   // a second of music alone
    const uint64_t burstFrom = plat::audio::framesMixed();
    // 50 medals: eight at every station in one frame, then the rest one by
    // one round the stations.
    for (uint32_t s = 0; s < 4; ++s) cab->node(s).mInserted = 8;
    frame();
    for (uint32_t i = 0; i < 18; ++i) {
        cab->node(i % 4).mInserted = 1;
        frame();
    }
    for (int i = 0; i < 30; ++i) frame();
    const uint64_t end = plat::audio::framesMixed();
    cab.reset();   // the sink closes with the engine

    uint16_t channels = 0;
    const std::vector<int16_t> out = streamtest::wavSamples(wav, &channels);
    ASSERT_EQ(channels, 6);
    ASSERT_GE(out.size() / 6, end);
    // No sample of any channel at full scale.
    uint32_t full[6] = {};
    int16_t peak[6] = {};
    for (size_t f = 0; f < end; ++f)
        for (uint32_t c = 0; c < 6; ++c) {
            const int16_t v = out[f * 6 + c];
            if (v >= 32767 || v <= -32767) ++full[c];
            peak[c] = std::max<int16_t>(peak[c], int16_t(std::abs(v)));
        }
    for (uint32_t c = 0; c < 6; ++c) EXPECT_EQ(full[c], 0u) << "channel " << c << " peak " << peak[c];

    // Each station's speaker: layer 0's channel of the station at level 1
    // under the music master, over a whole period of the chord.
    const streamtest::Decoded layer = streamtest::decodeAll(fileOf(bgm::layerSource(0) + ".sngw"));
    ASSERT_EQ(layer.count(), bgm::kFrames);
    for (uint32_t c : {0u, 1u, 4u, 5u}) {
        double want = 0, got = 0;
        for (uint32_t f = 0; f < bgm::kPeriod; ++f) {
            const double w = double(layer.frames[size_t(bgm::kLoopStart + f) * 6 + c]) * sSound::kMaxVolume;
            const double g = double(out[size_t(musicFrom + f) * 6 + c]) / 32768.0;
            want += w * w;
            got += g * g;
        }
        want = std::sqrt(want / bgm::kPeriod);
        got = std::sqrt(got / bgm::kPeriod);
        EXPECT_GT(want, 0.005) << c;
        EXPECT_NEAR(got, want, want * 0.03) << "channel " << c;
    }
    // And the burst was heard on every station's speaker beside it.
    for (uint32_t c : {0u, 1u, 4u, 5u}) {
        int loud = 0;
        for (uint64_t f = burstFrom; f < burstFrom + 9600; ++f) loud = std::max(loud, std::abs(int(out[f * 6 + c])));
        EXPECT_GT(loud, int(32767 * sw::kSampleTonePeak * 0.8)) << c;
    }
}

} // namespace
