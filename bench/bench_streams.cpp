// Music streams: eight stereo streams served by the stream thread's pass
// (decode, conversion to 16 bits, submission) in frames a second, beside
// the decoder's own ov_read_float on the same files in the same run (aim:
// the pass at least 0.85 of the decoder alone), and the real-time factor
// against the 8 x 48,000 frames a second the cabinet needs. Then ten
// minutes of virtual time with eight six-channel streams, polled every
// 50 ms as the thread does: the underruns (0 expected).
#include "BenchSupport.h"
#include "content/SoundWriter.h"
#include "engine/app/sMain.h"
#include "engine/app/sResource.h"
#include "engine/sound/SoundTest.h"
#include "engine/sound/rSoundStreamRequest.h"
#include "engine/sound/sSound.h"
#include "engine/sound/sSoundVoice.h"
#include "platform/audio/Trace.h"

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace sw = nSoundWriter;
using Clock = std::chrono::steady_clock;

// The calling thread's processor time: both sides are measured with it, so
// that other work on a shared machine weighs on neither.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

constexpr uint32_t kStreams = 8;
constexpr uint32_t kRate = 48000;
constexpr uint32_t kQuantum = plat::audio::kQuantumFrames;

sSound* gSound = nullptr;
std::vector<sw::Bytes> gStereo;   // the files, for the decoder alone

void put(const std::string& path, const sw::Bytes& b) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A table of one looping stream a request, from request 0 on.
rSoundStreamRequest* writeTable(sResource* res, const std::string& dir, const char* name, uint32_t channels,
                                uint32_t seconds, uint32_t storage, std::vector<sw::Bytes>* files) {
    sw::StqTable t;
    for (uint32_t i = 0; i < kStreams; ++i) {
        sw::OggWave w;
        w.channels = channels;
        const uint32_t frames = seconds * kRate;
        const double root = 110.0 * std::pow(2.0, i / 12.0);
        w.frames = sw::chordFrames(channels, frames, {root, root * 1.26, root * 1.5, root * 2.0}, 0.5, kRate / 2);
        w.serial = int(i + 1);
        const sw::Bytes ogg = sw::writeOgg(w);
        const std::string src = std::string("snd\\") + name + "_" + std::to_string(i);
        std::string rel = src;
        for (char& c : rel)
            if (c == '\\') c = '/';
        put(dir + "/nativePC/" + rel + ".sngw", ogg);
        if (files) files->push_back(ogg);
        t.streams.push_back(sw::streamOf(src, w, ogg, 0, int32_t(frames)));
        sw::StqRequest q;
        q.requestNo = uint16_t(i);
        q.streamIndex = int32_t(i);
        q.storageKind = storage;
        t.requests.push_back(q);
    }
    std::string rel = std::string("snd/") + name;
    put(dir + "/nativePC/" + rel + ".stq", sw::writeStq(t));
    return static_cast<rSoundStreamRequest*>(
        res->getResource(&rSoundStreamRequest::DTI, (std::string("snd\\") + name).c_str(), sResource::FLAG_NOW));
}

uint32_t playingVoices() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < kStreams; ++i) n += gSound->getStreamVoice(i)->mState == sSound::Voice::PLAYING;
    return n;
}

void startAll(rSoundStreamRequest* t) {
    for (int32_t i = 0; i < int32_t(kStreams); ++i) gSound->requestStream(t, i, i);
    for (uint32_t f = 0; f < 50 && playingVoices() < kStreams; ++f) {
        gSound->update();
        if (f % 5 == 0) gSound->serviceStreams();
        plat::audio::step(1);
    }
}

// One second of virtual time: 100 quanta mixed, the pass every fifth; only
// the passes are timed.
void BM_StreamService(benchmark::State& state) {
    uint64_t quanta = 0;
    for (auto _ : state) {
        double inPass = 0;
        for (uint32_t q = 0; q < 100; ++q, ++quanta) {
            gSound->update();
            if (quanta % 5 == 0) {
                const double t0 = threadSeconds();
                gSound->serviceStreams();
                inPass += threadSeconds() - t0;
            }
            plat::audio::step(1);
        }
        state.SetIterationTime(inPass);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStreams * kRate);
    state.counters["playing"] = playingVoices();
}

// The decoder alone: a second of each file a round, from memory, back to
// its start at its end.
struct Plain {
    OggVorbis_File vf;
    FILE* f = nullptr;
};
std::vector<Plain> gPlain;

void BM_DecoderAlone(benchmark::State& state) {
    for (auto _ : state) {
        const double t0 = threadSeconds();
        for (Plain& p : gPlain) {
            uint32_t left = kRate;
            int bs = 0;
            while (left) {
                float** pcm = nullptr;
                const long n = ov_read_float(&p.vf, &pcm, int(std::min<uint32_t>(left, 1024)), &bs);
                if (n <= 0) {
                    ov_pcm_seek(&p.vf, 0);
                    continue;
                }
                benchmark::DoNotOptimize(pcm[0][0]);
                left -= uint32_t(n);
            }
        }
        state.SetIterationTime(threadSeconds() - t0);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStreams * kRate);
}

BENCHMARK(BM_StreamService)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DecoderAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

// Ten minutes of eight six-channel streams: a playing voice whose source
// has nothing queued before a quantum is mixed has run dry.
uint64_t underruns(rSoundStreamRequest* t, uint64_t* checks) {
    startAll(t);
    uint64_t dry = 0;
    *checks = 0;
    for (uint64_t q = 0; q < 600ull * 100; ++q) {
        gSound->update();
        if (q % 5 == 0) gSound->serviceStreams();
        for (uint32_t i = 0; i < kStreams; ++i) {
            sSound::StreamVoice* v = gSound->getStreamVoice(i);
            if (v->mState != sSound::Voice::PLAYING || !v->mpSource) {
                ++dry;   // a stream that stopped is one that ran dry
                continue;
            }
            plat::audio::VoiceState st{};
            v->mpSource->GetState(&st);
            ++*checks;
            if (st.buffersQueued == 0) ++dry;
        }
        plat::audio::step(1);
    }
    return dry;
}

} // namespace

int main(int argc, char** argv) {
    const std::string dir = bench::makeTempFolder();
    if (dir.empty()) return 1;
    std::filesystem::create_directories(dir + "/resource");
    std::filesystem::create_directories(dir + "/nativePC");
    std::filesystem::current_path(dir);
    setenv("QD7_AUDIO_OUT", "null", 1);
    setenv("QD7_AUDIO_CHANNELS", "6", 1);
    plat::audio::setStepped(true);
    auto* main = new sMain;
    main->mActualFps = 100.0f;   // a frame a quantum
    auto* res = new sResource;
    gSound = new sSound;
    if (!gSound->isEngineReady()) {
        std::fprintf(stderr, "no sound engine\n");
        return 1;
    }
    SoundQueueAccess::stopStreamThread(*gSound);
    gSound->setStreamVoiceNum(kStreams);

    // The stereo streams from memory, as the decoder alone reads them; the
    // six-channel ones from their files, as the cabinet's music plays.
    rSoundStreamRequest* stereo = writeTable(res, dir, "stereo", 2, 20, 0, &gStereo);
    rSoundStreamRequest* six = writeTable(res, dir, "six", 6, 10, 1, nullptr);
    if (!stereo || !six) {
        std::fprintf(stderr, "the stream tables did not load\n");
        return 1;
    }
    // The decoder's state points into itself: opened where it stays.
    gPlain.resize(gStereo.size());
    for (size_t i = 0; i < gStereo.size(); ++i) {
        Plain& p = gPlain[i];
        p.f = fmemopen(gStereo[i].data(), gStereo[i].size(), "rb");
        if (!p.f || ov_open(p.f, &p.vf, nullptr, 0) != 0) return 1;
    }
    startAll(stereo);
    std::printf("stereo streams playing: %u\n", playingVoices());

    benchmark::Initialize(&argc, argv);
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    gSound->stopStreamImmediately(nullptr, -1, -1);
    for (Plain& p : gPlain) ov_clear(&p.vf);

    const double served = reporter.rates["BM_StreamService"];
    const double alone = reporter.rates["BM_DecoderAlone"];
    const double need = double(kStreams) * kRate;
    std::printf("\n%-58s %12.0f frames/s\n", "reference: ov_read_float alone, 8 stereo files", alone);
    std::printf("%-58s %12.0f frames/s\n", "the stream pass: decode, convert, submit, 8 stereo", served);
    std::printf("%-58s %12.2f (aim at least 0.85)\n", "ratio, pass / decoder alone", alone > 0 ? served / alone : 0.0);
    std::printf("%-58s %12.1f x (need: 8 x 48000 frames a second)\n", "real-time factor of the pass", served / need);

    uint64_t checks = 0;
    const auto t0 = Clock::now();
    const uint64_t dry = underruns(six, &checks);
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("%-58s %12llu of %llu checks (0 expected; %.1f s to run)\n",
                "underruns, 8 six-channel streams, 10 min at the 50 ms poll", (unsigned long long)dry,
                (unsigned long long)checks, took);

    gSound->stopStreamImmediately(nullptr, -1, -1);
    stereo->release();
    six->release();
    delete gSound;
    res->stopThreads();
    delete res;
    delete main;
    plat::audio::setStepped(false);
    std::filesystem::remove_all(dir);
    benchmark::Shutdown();
    return 0;
}
