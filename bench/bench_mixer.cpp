// The software mixer rendering 10 s of 128 ADPCM voices through the sound
// system's whole graph (21 one-band equalisers, the reverb groups, the
// down-mix to two channels), beside a plain loop that decodes and sums the
// same voices. Both are single-threaded; figures are real-time factors.
#include "engine/sound/sSoundEQ.h"
#include "engine/sound/sSoundVoice.h"
#include "platform/audio/Trace.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kVoices = 128;
constexpr uint32_t kSeconds = 10;
// A block decodes to 128 samples, so 375 blocks give 48000 samples, one second at 48 kHz.
constexpr uint32_t kBlocks = 375;   // one second of wave, looped

// Fills every 70-byte block with random codes, then overwrites its 7-byte header with usable
// values. The seed fixes the contents, so a voice has the same wave in both benchmarks and in
// every run.
std::vector<uint8_t> makeWave(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> w(kBlocks * 70);
    for (uint32_t b = 0; b < kBlocks; ++b) {
        uint8_t* p = &w[b * 70];
        for (uint32_t i = 0; i < 70; ++i) p[i] = static_cast<uint8_t>(rng());
        // The first byte selects a coefficient pair, and there are seven pairs, so it is kept in 0
        // to 6.
        p[0] = static_cast<uint8_t>(rng() % 7);
        const int16_t delta = 64, s1 = 0, s2 = 0;
        std::memcpy(p + 1, &delta, 2);
        std::memcpy(p + 3, &s1, 2);
        std::memcpy(p + 5, &s2, 2);
    }
    return w;
}

// The reference: a straightforward decoder and a sum into two channels.
void decodeBlock(const uint8_t* b, int16_t* out) {
    static const int c1t[7] = {256, 512, 0, 192, 240, 460, 392}, c2t[7] = {0, -256, 0, 64, 0, -208, -232};
    static const int adapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
    const int c1 = c1t[b[0] % 7], c2 = c2t[b[0] % 7];
    int delta = int16_t(b[1] | b[2] << 8), s1 = int16_t(b[3] | b[4] << 8), s2 = int16_t(b[5] | b[6] << 8);
    // The header carries two finished samples, and s2 is the older one, so it goes out first.
    out[0] = int16_t(s2);
    out[1] = int16_t(s1);
    int n = 2;
    // 63 data bytes with two codes each, high half first, give 126 samples. With the two from the
    // header that makes 128.
    for (int i = 7; i < 70; ++i)
        for (int sh = 4; sh >= 0; sh -= 4) {
            const int code = (b[i] >> sh) & 15;
            // Codes 8 to 15 stand for -8 to -1. With both past samples 0 and delta 64, code 3
            // gives 3 * 64 = 192 and code 13 gives -3 * 64 = -192. The next line clamps the result
            // to the 16-bit range before it becomes history.
            int v = ((s1 * c1 + s2 * c2) >> 8) + (code >= 8 ? code - 16 : code) * delta;
            v = v < -32768 ? -32768 : v > 32767 ? 32767 : v;
            out[n++] = int16_t(v);
            // The old s1 has to move to s2 before s1 is replaced, or the predictor would see the
            // same sample twice.
            s2 = s1;
            s1 = v;
            delta = (adapt[code] * delta) >> 8;
            if (delta < 16) delta = 16;
        }
}

// Filled once by waves() and shared by both benchmarks. The voices receive raw pointers into these
// vectors, so they must not change while an sSound is playing them.
std::vector<std::vector<uint8_t>> gWaves;
// Wall time of the latest iteration of each benchmark. Every iteration overwrites it, so main
// prints the last one and not an average.
double gMixerSeconds = 0, gPlainSeconds = 0;

void waves() {
    if (gWaves.empty())
        for (uint32_t i = 0; i < kVoices; ++i) gWaves.push_back(makeWave(i + 1));
}

void BM_MixerWholeGraph(benchmark::State& state) {
    waves();
    setenv("QD7_AUDIO_OUT", "null", 1);
    setenv("QD7_AUDIO_CHANNELS", "2", 1);
    // Stepped mode is switched on before the sSound is constructed and off after the inner scope
    // has destroyed it. In between, the timed loop asks for audio through step().
    plat::audio::setStepped(true);
    {
        sSound s;
        for (uint32_t g = 1; g < 4; ++g) s.createReverbGroup(g);
        for (uint32_t i = 0; i < sSound::kEqCount; ++i) {
            sSound::MultiBandEQ* eq = s.getEq(i);
            eq->setEnable(true);
            eq->setBandValues(sSound::MultiBandEQ::MID_LOW, 1000.0f, 3.0f, 0.7071f);
            eq->setBand(sSound::MultiBandEQ::MID_LOW, true);
        }
        for (uint32_t i = 0; i < kVoices; ++i) {
            sSound::SeVoice& v = *s.getSeVoice(i);
            v.reset();
            v.mVolume1 = v.mVolume2 = 0.05f;
            // The settings are spread by voice index so that the voices take different paths: pan
            // runs from 0 to 254, output and send route from -1 to 3, and the reverb group from 0
            // to 3.
            v.mPan = int32_t(i * 2);
            v.mOutput = int32_t(i % 5) - 1;
            v.mReverbGroup = int32_t(i % 4);
            v.mSendRoute = int32_t(i % 5) - 1;
            // Gives -150 to 150 in steps of 50. The value is 0 when i % 7 is 3, so about one voice
            // in seven has no pitch offset.
            v.mPitch = int32_t(i % 7) * 50 - 150;   // resampled, as pitched sounds are
            // 375 * 128 is 48000 samples, and the last argument, 47999, is the index of the final
            // one. The wave data is passed by pointer and stays owned by gWaves.
            v.setWave({gWaves[i].data(), uint32_t(gWaves[i].size()), kBlocks * 128, 0, int32_t(kBlocks * 128 - 1)});
            v.setEnvelope({});
            // Levels are worked out after volume, pan and routing have been set and before the
            // voice starts.
            s.computeLevels(v, 1.0f);
            v.start();
        }
        for (auto _ : state) {
            const auto t0 = std::chrono::steady_clock::now();
            // 1000 steps stand for the ten seconds, so one step is 10 ms of sound. Setting up the
            // voices lies outside the measured time.
            plat::audio::step(kSeconds * 100);
            gMixerSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            // Seconds of sound per second of work: ten seconds rendered in 0.5 s gives 20.
            state.counters["rt_factor"] = kSeconds / gMixerSeconds;
        }
    }
    plat::audio::setStepped(false);
}

void BM_PlainDecodeAndSum(benchmark::State& state) {
    waves();
    // One second of interleaved stereo, 96000 floats, which is exactly 375 blocks of 256.
    std::vector<float> out(48000 * 2);
    int16_t block[128];
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (uint32_t sec = 0; sec < kSeconds; ++sec) {
            // The voices are added into the buffer, so it has to be cleared before each second is
            // mixed.
            std::fill(out.begin(), out.end(), 0.0f);
            for (uint32_t v = 0; v < kVoices; ++v) {
                const float gl = 0.05f * float(v % 3), gr = 0.05f * float((v + 1) % 3);
                for (uint32_t b = 0; b < kBlocks; ++b) {
                    decodeBlock(&gWaves[v][b * 70], block);
                    float* o = &out[size_t(b) * 256];
                    for (int i = 0; i < 128; ++i) {
                        const float x = block[i] * (1.0f / 32768.0f);
                        o[2 * i] += x * gl;
                        o[2 * i + 1] += x * gr;
                    }
                }
            }
            benchmark::DoNotOptimize(out.data());
        }
        gPlainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.counters["rt_factor"] = kSeconds / gPlainSeconds;
    }
}

BENCHMARK(BM_MixerWholeGraph)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDecodeAndSum)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    // The last figure compares times, so a value above 1 means the mixer took longer than the
    // plain loop.
    std::printf("mixer: %.1f x real time, plain loop: %.1f x real time, mixer / plain time ratio: %.2f\n",
                kSeconds / gMixerSeconds, kSeconds / gPlainSeconds, gMixerSeconds / gPlainSeconds);
    return 0;
}
