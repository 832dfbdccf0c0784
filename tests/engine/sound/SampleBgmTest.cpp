// The sample pack's main-area music: what the content function writes
// loads through the system's loader, the whole table at its loudest leaves
// an effect room below full scale, and a minute of it played the main
// area's way into the WAV sink loops without a seam.
#include "StreamTestSupport.h"

#include "content/SampleBgm.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

using namespace soundtest;
using namespace streamtest;
namespace bgm = nSampleBgm;

namespace {

const Bytes* fileOf(const std::vector<sw::PackFile>& files, const std::string& path) {
    for (const sw::PackFile& f : files)
        if (f.path == path) return &f.bytes;
    return nullptr;
}

// The main area's music on a stepped mixer into `out` (QD7_AUDIO_OUT): a
// main system of 10 ms frames, the sound system with eight stream voices
// whose stream thread the frames serve (every fifth, its 50 ms poll), and
// the table. The sink closes when the rig goes.
struct MusicRig {
    std::unique_ptr<sMain> main;
    std::unique_ptr<sSound> snd;
    rSoundStreamRequest* table = nullptr;
    uint64_t quanta = 0;   // mixed so far

    MusicRig(sResource* res, const std::string& out) {
        setenv("QD7_AUDIO_OUT", out.c_str(), 1);
        setenv("QD7_AUDIO_CHANNELS", "6", 1);
        plat::audio::setStepped(true);
        main = std::make_unique<sMain>();
        main->mActualFps = 100.0f;
        snd = std::make_unique<sSound>();
        if (!snd->isEngineReady()) return;
        SoundQueueAccess::stopStreamThread(*snd);
        table = static_cast<rSoundStreamRequest*>(res->getResource(&rSoundStreamRequest::DTI, bgm::kTable, sResource::FLAG_NOW));
        snd->setStreamVoiceNum(8);
    }
    ~MusicRig() {
        if (table) {
            snd->stopStreamImmediately(table, -1, -1);
            table->release();
        }
        snd.reset();
        main.reset();
        unsetenv("QD7_AUDIO_OUT");
        unsetenv("QD7_AUDIO_CHANNELS");
        plat::audio::setStepped(false);
    }
    // The update, the stream thread's pass, `beforeMix`, one quantum.
    void frame(const std::function<void()>& beforeMix = {}) {
        snd->update();
        if (quanta % 5 == 0) snd->serviceStreams();
        if (beforeMix) beforeMix();
        plat::audio::step(1);
        ++quanta;
    }
    uint32_t playing() const {
        uint32_t n = 0;
        for (uint32_t i = 0; i < 8; ++i) n += snd->getStreamVoice(i)->mState == sSound::Voice::PLAYING ? 1 : 0;
        return n;
    }
};

} // namespace

class SampleBgm : public ManagerFolder {
protected:
    void SetUp() override {
        ManagerFolder::SetUp();
        // The same bytes every time: encoded once a process.
        static const std::vector<sw::PackFile> written = bgm::sampleBgmFiles();
        files = written;
        ASSERT_EQ(files.size(), 13u);
        for (const sw::PackFile& f : files) putNative(f.path, f.bytes);
    }
    std::vector<sw::PackFile> files;
};

TEST_F(SampleBgm, TheTableAndItsLayersLoadThroughTheLoader) {
    auto* t = static_cast<rSoundStreamRequest*>(
        mRes->getResource(&rSoundStreamRequest::DTI, bgm::kTable, sResource::FLAG_NOW));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->getRequestCount(), 12u);
    const std::map<int, int> chain = {{0, 1}, {26, 27}, {21, 22}, {5, 6}, {10, 11}};
    for (int no : {0, 1, 5, 6, 10, 11, 15, 21, 22, 26, 27, 31}) {
        const rSoundStreamRequest::Request* q = t->findRequest(uint32_t(no));
        ASSERT_NE(q, nullptr) << no;
        EXPECT_EQ(q->kind, uint32_t(rSoundStreamRequest::KIND_PLAY)) << no;
        EXPECT_EQ(q->nextRequest, chain.count(no) ? chain.at(no) : -1) << no;
        ASSERT_NE(q->stream, nullptr) << no;
        EXPECT_EQ(q->stream->getChannels(), 6u);
        EXPECT_EQ(q->stream->getLoopStart(), bgm::kLoopStart);
        EXPECT_EQ(q->stream->getLoopEnd(), bgm::kLoopEnd);
    }
    // Each source says the same of itself, and no two layers sound alike.
    std::vector<std::vector<float>> heads;
    for (uint32_t i = 0; i < 12; ++i) {
        auto* s = static_cast<rSoundSourceMusic*>(
            mRes->getResource(&rSoundSourceMusic::DTI, bgm::layerSource(i).c_str(), sResource::FLAG_NOW));
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->getChannelCount(), 6u);
        EXPECT_EQ(s->getTotalSamples(), bgm::kFrames);
        EXPECT_EQ(s->getLoopStart(), bgm::kLoopStart);
        EXPECT_EQ(s->getLoopEnd(), bgm::kLoopEnd);
        const Decoded d = decodeAll(*fileOf(files, bgm::layerSource(i) + ".sngw"));
        heads.emplace_back(d.frames.begin(), d.frames.begin() + 6 * 4800);
        s->release();
    }
    for (uint32_t i = 0; i < 12; ++i)
        for (uint32_t j = i + 1; j < 12; ++j) EXPECT_NE(heads[i], heads[j]) << i << " " << j;
    t->release();
}

// Make run's music at its loudest: eight voices (the most the main area
// plays), every channel of every layer at level 1 and the music master at
// its top, +6 dB. Any eight layers' peaks together leave below full scale
// the room of the effect tone a station's speaker carries beside them, and
// so does each arrangement of the table mixed through the sound system;
// the LFE channel carries only what lies below 120 Hz.
TEST_F(SampleBgm, TheWholeTableAtMakeRunsLevelsLeavesRoomForAnEffectBelowFullScale) {
    constexpr double kMaster = 1.9953;   // +6 dB, the top of the music master
    const double room = 1.0 - sw::kSampleTonePeak;
    std::vector<std::vector<double>> peaks(6);   // by channel, of each layer
    for (uint32_t i = 0; i < 12; ++i) {
        const Decoded d = decodeAll(*fileOf(files, bgm::layerSource(i) + ".sngw"));
        ASSERT_EQ(d.channels, 6u);
        double lfe = 0, lfeSteps = 0;
        for (uint32_t c = 0; c < 6; ++c) {
            double p = 0;
            for (uint32_t f = 0; f < d.count(); ++f) p = std::max(p, double(std::fabs(d.frames[size_t(f) * 6 + c])));
            peaks[c].push_back(p);
        }
        for (uint32_t f = 1; f < d.count(); ++f) {
            const double x = d.frames[size_t(f) * 6 + 3], step = x - d.frames[size_t(f - 1) * 6 + 3];
            lfe += x * x;
            lfeSteps += step * step;
        }
        // A sine of f Hz steps by 2 sin(pi f / 48000) of its level a sample.
        ASSERT_GT(lfe, 0.0) << i;
        const double hz = std::asin(std::sqrt(lfeSteps / lfe) / 2.0) * 48000.0 / M_PI;
        EXPECT_LT(hz, 120.0) << "layer " << i;
    }
    for (uint32_t c = 0; c < 6; ++c) {
        std::sort(peaks[c].rbegin(), peaks[c].rend());
        double sum = 0;
        for (uint32_t k = 0; k < 8; ++k) sum += peaks[c][k];
        EXPECT_LT(sum * kMaster, room) << "channel " << c;
    }

    MusicRig rig(mRes.get(), "null");
    ASSERT_NE(rig.table, nullptr);
    rig.snd->setBgmVolume(2.0f, false);   // the game's 16/8, held at +6 dB
    auto levelsOne = [&] {
        for (int32_t no : {0, 1, 5, 6, 10, 11, 15, 21, 22, 26, 27, 31})
            for (int32_t ch = 0; ch < 6; ++ch) rig.snd->setStreamChannelLevel(rig.table, no, 0, ch, 1.0f);
    };
    // The main area's start, and the table's other four layers in the
    // place of 0 and 5: between them every layer.
    const std::vector<std::vector<int32_t>> arrangements = {{0, 5, 10, 15, 31}, {21, 26, 10, 15, 31}};
    for (const std::vector<int32_t>& starts : arrangements) {
        SCOPED_TRACE(starts[0]);
        for (int32_t no : starts) rig.snd->requestStream(rig.table, no, 0);
        for (uint32_t i = 0; i < 100 && rig.playing() < 8; ++i) rig.frame(levelsOne);
        ASSERT_EQ(rig.playing(), 8u);
        // The lead-in and one whole loop.
        const uint32_t frames = bgm::kFrames;
        plat::audio::Voice* m = plat::audio::currentMasteringVoice();
        plat::audio::startCapture(m, frames);
        for (uint32_t i = 0; i < frames / plat::audio::kQuantumFrames; ++i) rig.frame(levelsOne);
        std::vector<float> out(size_t(frames) * 6);
        uint32_t ch = 0;
        const uint32_t n = plat::audio::readCapture(m, out.data(), frames, &ch);
        plat::audio::stopCapture(m);
        ASSERT_EQ(ch, 6u);
        ASSERT_EQ(n, frames);
        float peak[6] = {};
        for (uint32_t f = 0; f < n; ++f)
            for (uint32_t c = 0; c < 6; ++c) peak[c] = std::max(peak[c], std::fabs(out[size_t(f) * 6 + c]));
        for (uint32_t c = 0; c < 6; ++c) {
            EXPECT_LT(peak[c], room) << "channel " << c;
            EXPECT_GT(peak[c], room / 8) << "channel " << c;   // and the music is there
        }
        rig.snd->stopStreamImmediately(rig.table, -1, -1);
        for (uint32_t i = 0; i < 5; ++i) rig.frame();
    }
}

TEST_F(SampleBgm, AMinuteThroughTheWavSinkLoopsWithoutASeam) {
    const std::string wav = mDir.path() + "/bgm.wav";
    constexpr uint32_t kSeconds = 60;
    int64_t startedAt = -1;
    {
        MusicRig rig(mRes.get(), "wav:" + wav);
        ASSERT_NE(rig.table, nullptr);
        // The main area's start: eight voices, streams 0, 5, 10, 15 and 31
        // (1, 6 and 11 through their chains), every layer silent on the
        // stations' channels; then the first pair raised on all four.
        for (int32_t no : {0, 5, 10, 15, 31}) rig.snd->requestStream(rig.table, no, 0);
        for (int32_t no : {0, 1, 5, 6, 10, 11, 15, 31})
            for (int32_t ch : {0, 1, 4, 5}) rig.snd->setStreamChannelLevel(rig.table, no, 0, ch, no <= 1 ? 1.0f : 0.0f);
        auto started = [&] {
            if (startedAt < 0 && rig.playing() == 8) startedAt = int64_t(rig.quanta * plat::audio::kQuantumFrames);
        };
        for (uint32_t i = 0; i < kSeconds * 100 + 50; ++i) rig.frame(started);
        ASSERT_GE(startedAt, 0);
    }

    uint16_t channels = 0;
    const std::vector<int16_t> out = wavSamples(wav, &channels);
    ASSERT_EQ(channels, 6);
    const size_t frames = out.size() / 6;
    ASSERT_GE(frames, size_t(startedAt) + kSeconds * 48000);

    // The stations' speakers hear layers 0 and 1 and none of the silent
    // ones, each as its decode laid round its loop, to the 16-bit step of
    // the voices and the sink.
    const Decoded a = decodeAll(*fileOf(files, bgm::layerSource(0) + ".sngw"));
    const Decoded b = decodeAll(*fileOf(files, bgm::layerSource(1) + ".sngw"));
    ASSERT_EQ(a.count(), bgm::kFrames);
    ASSERT_EQ(b.count(), bgm::kFrames);
    const uint32_t kLoop = uint32_t(bgm::kLoopEnd - bgm::kLoopStart);
    uint32_t wrong = 0;
    int worst = 0;
    for (uint64_t p = 0; p < uint64_t(kSeconds) * 48000; ++p) {
        const uint32_t i = p < uint64_t(bgm::kLoopEnd) ? uint32_t(p) : uint32_t(bgm::kLoopStart + (p - bgm::kLoopStart) % kLoop);
        for (uint32_t c : {0u, 1u, 4u, 5u}) {
            const float v = (float(toVoice16(a.frames[size_t(i) * 6 + c])) + float(toVoice16(b.frames[size_t(i) * 6 + c]))) /
                            32768.0f;
            const int want = int(v * 32767.0f);
            const int got = out[(size_t(startedAt) + p) * 6 + c];
            worst = std::max(worst, std::abs(got - want));
            if (std::abs(got - want) > 2) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0u) << "worst " << worst;

    // And the seam itself: the music repeats every half second, so across
    // each loop join of the minute every sample is close to the one a
    // period before (as close as the coding lets two periods be).
    int peak = 0;
    for (size_t f = size_t(startedAt); f < size_t(startedAt) + 48000; ++f) peak = std::max(peak, std::abs(int(out[f * 6])));
    ASSERT_GT(peak, 1000);
    // Inside the loop, half a loop from every join, the same is measured:
    // what two periods of the coded music differ by anyway.
    auto periodDifference = [&](uint64_t centre) {
        int worst = 0;
        for (uint64_t p = centre - 480; p < centre + 480; ++p)
            for (uint32_t c : {0u, 1u, 4u, 5u}) {
                const int d = out[(size_t(startedAt) + p) * 6 + c] - out[(size_t(startedAt) + p - bgm::kPeriod) * 6 + c];
                worst = std::max(worst, std::abs(d));
            }
        return worst;
    };
    uint32_t joins = 0;
    int worstJoin = 0, worstInside = 0;
    for (uint64_t j = bgm::kLoopEnd; j + 480 < uint64_t(kSeconds) * 48000; j += kLoop, ++joins) {
        worstJoin = std::max(worstJoin, periodDifference(j));
        worstInside = std::max(worstInside, periodDifference(j - kLoop / 2));
    }
    EXPECT_EQ(joins, 16u);
    EXPECT_LE(worstJoin, worstInside * 3 / 2 + 8) << "peak " << peak;
    EXPECT_LT(worstJoin, peak / 2);
}
