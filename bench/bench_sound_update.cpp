// One frame of the sound system: sSound::update with 128 playing 3D voices
// heard by four listeners and 64 queued commands, in microseconds, against
// the 33.3 ms frame of the cabinet (aim: below 2 %). The mixer is stepped,
// so only the update thread's work is measured.
#include "BenchSupport.h"
#include "content/SoundWriter.h"
#include "engine/app/sMain.h"
#include "engine/app/sResource.h"
#include "engine/sound/rSoundRequest.h"
#include "engine/sound/sSound.h"
#include "engine/sound/sSoundVoice.h"
#include "platform/audio/Trace.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace sw = nSoundWriter;

// A steady load is set up once in main and then driven frame by frame. main writes a wave package
// and a request table to a temporary folder, loads the table, places the listeners and starts 128
// looping voices with the ids 0 to 127. The benchmark addresses these voices by table, request
// number 1 and id, queues its commands and calls update(). gSound and gTable must therefore be set
// before the benchmarks run and be torn down after them.
sSound* gSound = nullptr;
rSoundRequest* gTable = nullptr;

void put(const std::string& path, const sw::Bytes& b) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Printed before the run and reported as a counter after it, so voices that stopped on the way
// show up beside the time.
uint32_t busyVoices() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < gSound->getSeVoiceNum(); ++i) n += gSound->getSeVoice(i)->isBusy() ? 1 : 0;
    return n;
}

void BM_SoundUpdate(benchmark::State& state) {
    uint32_t frame = 0;
    for (auto _ : state) {
        // Two commands for each of 32 voices make 64. The ids step by 4 and shift with the frame:
        // 0, 4 to 124, then 1, 5 to 125, so four frames reach all 128. Queueing is inside the
        // timed loop and is part of the result.
        for (int32_t i = 0; i < 32; ++i) {
            gSound->setSeVolume(gTable, 1, i * 4 + int32_t(frame & 3), 0.5f + 0.01f * float(i), 1);
            sSound::CommandValue p{};
            p.f[0] = 100.0f * std::cos(float(frame + i));
            p.f[2] = 100.0f * std::sin(float(frame + i));
            gSound->pushSeCommand(gTable, 1, i * 4 + int32_t(frame & 3), &p, 0, sSound::MODE_PARAM, 0);
        }
        gSound->update();
        ++frame;
    }
    state.counters["voices"] = double(busyVoices());
}

// Wall time is used because job threads can share the work. main prints the median as microseconds
// and relies on this unit.
BENCHMARK(BM_SoundUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    const std::string dir = bench::makeTempFolder();
    if (dir.empty()) return 1;
    std::filesystem::create_directories(dir + "/resource");
    std::filesystem::create_directories(dir + "/nativePC");
    std::filesystem::current_path(dir);

    sw::SpcPackage pkg;
    sw::SpcWave w;
    w.samples = sw::encodeAdpcm(sw::tone(440.0, 1.0));
    // The wave loops so that the voices last through runs of any length.
    w.loop = true;
    w.loopStart = 0;
    w.loopEnd = 128 * 300 - 1;
    pkg.waves.push_back(w);
    pkg.requests.push_back({0, 1, 0, 0});
    sw::SpcEntry e;
    e.wave = 0;
    pkg.entries.push_back(e);
    sw::SrqTable t;
    sw::SrqRequest r;
    // The number 1 that the benchmark and the start requests below pass.
    r.requestNo = 1;
    r.packageRequest = 0;
    r.priority = 64;
    t.requests.push_back(r);
    t.packages = {"snd\\pkg"};
    put(dir + "/nativePC/snd/pkg.spc", sw::writeSpc(pkg));
    put(dir + "/nativePC/snd/tbl.srq", sw::writeSrq(t));

    // Set before the sound system is created.
    plat::audio::setStepped(true);
    auto* main = new sMain;
    auto* res = new sResource;
    gSound = new sSound;
    gTable = static_cast<rSoundRequest*>(res->getResource(&rSoundRequest::DTI, "snd\\tbl", sResource::FLAG_NOW));
    if (!gSound->isEngineReady() || !gTable) {
        std::fprintf(stderr, "no engine or no table\n");
        return 1;
    }
    for (uint32_t l = 0; l < 4; ++l) {
        matrix44 m;
        m.setEulerXYZ({0.0f, 0.5f * float(l), 0.0f, 0.0f}, {50.0f * float(l), 0.0f, 0.0f, 0.0f});
        gSound->setListenerMatrix(m, l);
        gSound->setListenerActive(l, true);
    }
    // A grid of 16 by 8 voices, 40 apart: x from -300 to 300, z from -150 to 130. Voice 17 is at
    // (-260, -110).
    for (int32_t i = 0; i < 128; ++i) {
        const vector4 p = {float(i % 16) * 40.0f - 300.0f, 0.0f, float(i / 16) * 40.0f - 150.0f, 0.0f};
        gSound->requestSeAtPosition(gTable, 1, i, &p);
    }
    gSound->update();
    gSound->update();
    std::printf("playing 3D voices: %u\n", busyVoices());

    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double us = reporter.medians["BM_SoundUpdate"];   // reported unit: microseconds
    const double frameUs = 1e6 / 30.0;
    std::printf("\nprocessors: %u, job threads taking part: %u\n", std::thread::hardware_concurrency(),
                main->getActiveJobThreadCount());
    std::printf("%-40s %10.1f us\n", "reference: the 33.3 ms frame", frameUs);
    std::printf("%-40s %10.1f us   %.2f %% of the frame (aim below 2 %%)\n",
                "sSound::update, 128 voices, 64 commands", us, 100.0 * us / frameUs);

    // Voices stop before their table is released, and the sound system goes before the resource
    // system and main, the reverse of their creation.
    gSound->stopSeImmediately(nullptr, -1, -1);
    gTable->release();
    delete gSound;
    res->stopThreads();
    delete res;
    delete main;
    std::filesystem::remove_all(dir);
    benchmark::Shutdown();
    return 0;
}
