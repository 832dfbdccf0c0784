// Effect resources and GPU particles. 64 effect lists of 8 entries, each
// list naming its own texture, pattern animation and strip, are loaded
// through the resource manager beside read() plus memcpy of the same files.
// The GPU particle system's quads (kind 1) are prepared, pushed and drawn,
// 8,192 a frame, from 1, 4 and 8 draw threads (capped at the processor
// count) beside memcpy of the bytes they write.
#include "bench/BenchSupport.h"
#include "content/ArcWriter.h"
#include "content/EffectResourceWriters.h"
#include "content/EflWriter.h"
#include "content/SystemShaderTable.h"
#include "content/TexWriter.h"
#include "engine/app/cSystem.h"
#include "engine/app/sResource.h"
#include "engine/core/KxPath.h"
#include "engine/effect/system/sGpuParticle.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/render/cDraw.h"
#include "engine/render/sRender.h"
#include "engine/scene/rShader2.h"
#include "engine/scene/sShader2.h"
#include "platform/base/System.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kLists = 64;
constexpr uint32_t kEntries = 8;
// A texture is kEdge square at four bytes a pixel, so its single level holds 128 x 128 x 4 =
// 65,536 bytes.
constexpr uint32_t kEdge = 128;
constexpr uint32_t kParticles = 8192;
// With the 32-byte vertex that Particle asserts below, a quad is 4 x 32 + 6 x 2 = 140 bytes and a
// frame of 8,192 is 1,146,880. Both quad benchmarks count their bytes with this value, so their
// rates compare directly.
constexpr uint32_t kQuadBytes = 4 * sGpuParticle::kVertexSize + 6 * 2;   // four vertices, six indices

std::string gDir;
std::unique_ptr<sRender> gRender;
std::unique_ptr<sShader2> gShaders;
std::unique_ptr<sResource> gManager;
// Full paths of the files put() wrote. BM_ReadAndCopy reads this list, and gFileBytes is the sum
// of the same files, so the two must only grow together.
std::vector<std::string> gFiles;
uint64_t gFileBytes = 0;
uint32_t gProcessors = 1;

bool put(const std::string& rel, const std::vector<uint8_t>& bytes) {
    // The folder is made relative to the working directory while the file is written under gDir.
    // The two agree because prepare() enters gDir before its first put().
    std::filesystem::create_directories(std::filesystem::path("nativePC/" + rel).parent_path());
    const std::string path = gDir + "/nativePC/" + rel;
    if (!content::writeFile(path, bytes)) return false;
    gFiles.push_back(path);
    gFileBytes += bytes.size();
    return true;
}

// Builds one single-level texture whose bytes depend on the seed, so the lists do not share the
// same pixels. Byte i is (i * 7 + seed) cut to eight bits: with seed 3 the first bytes are 3, 10,
// 17.
std::vector<uint8_t> texture(uint32_t seed) {
    content::TexWriter w(2, 39, kEdge, kEdge);
    w.setStoredLevels(1);
    std::vector<uint8_t> pixels(size_t(kEdge) * kEdge * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + seed);
    w.setLevel(0, 0, std::move(pixels));
    return w.build();
}

std::vector<uint8_t> anim() {
    content::EanWriter w;
    std::vector<content::EanWriter::Cell> cells;
    // Sixteen 32 x 32 cells cover the 128 x 128 texture row by row: cell 6 starts at (6 % 4 * 32,
    // 6 / 4 * 32) = (64, 32).
    for (int16_t f = 0; f < 16; ++f) cells.push_back({int16_t(f % 4 * 32), int16_t(f / 4 * 32), 32, 32});
    w.addPattern(cells, 32, 32);
    return w.build();
}

std::vector<uint8_t> strip() {
    content::EfsWriter w;
    std::vector<content::EfsWriter::Vertex> v;
    for (int i = 0; i < 64; ++i) v.push_back({{float(i), float(i % 3), 0}, {}, {0, 0, 1}, {}});
    w.addPart(v);
    return w.build();
}

// Builds a list whose eight entries share one common block and one emission block, while each has
// a particle block of its own. The strip path therefore appears once, and the texture and
// animation paths are repeated in every particle block.
std::vector<uint8_t> list(const std::string& tex, const std::string& ean, const std::string& efs) {
    content::EflWriter w(kEntries, 1);
    w.setJointOffset(0, w.addJointBlock());
    const uint32_t common = w.addCommonBlock();
    // The new path block is given as its distance from the common block, not as its position in
    // the file, hence the subtraction.
    w.setCommonPath(common, content::EflWriter::COMMON_STRIP, w.addBlock(content::EflWriter::kPathSize) - common, efs);
    const uint32_t emission = w.addBlock(64);
    for (uint32_t e = 0; e < kEntries; ++e) {
        const uint32_t particle = w.addParticleBlock();
        w.setDrawParams(particle, 1000, 1000, 5.0f);
        w.setPath(particle + 112, tex);
        w.setPath(particle + 304, ean);
        w.setEntry(e, common, 0, particle, 0, emission, 1);
    }
    return w.build();
}

// The resource name leaves out the nativePC root and the extension and uses backslashes: list 5 is
// asked for as bench\efl\l5 and lies on disk as nativePC/bench/efl/l5.efl.
std::string listPath(uint32_t i) { return "bench\\efl\\l" + std::to_string(i); }

// Writes the files, then creates the renderer, the shader system and the resource manager in that
// order; main() takes them down in reverse. The working directory stays in gDir afterwards, so
// main() has to restore it.
bool prepare() {
    gDir = bench::makeTempFolder();
    if (gDir.empty()) return false;
    std::filesystem::current_path(gDir);
    std::filesystem::create_directories("resource");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the renderer is created.
    std::ofstream("config.ini") << "[DISPLAY]\r\nFullScreen=OFF\r\n";
    for (uint32_t i = 0; i < kLists; ++i) {
        const std::string n = std::to_string(i);
        if (!put("bench/tex/t" + n + ".tex", texture(i)) || !put("bench/ean/a" + n + ".ean", anim()) ||
            !put("bench/efs/s" + n + ".efs", strip()) ||
            !put("bench/efl/l" + n + ".efl", list("bench/tex/t" + n, "bench/ean/a" + n, "bench/efs/s" + n)))
            return false;
    }
    gRender = std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE,
                                        0x23E);
    const std::vector<uint8_t> file = content::systemShaderTableFile();
    auto* image = new uint8_t[file.size()];   // the table takes the image
    std::memcpy(image, file.data(), file.size());
    auto* table = new rShader2();
    if (!table->loadImage(image, uint32_t(file.size()))) return false;
    gShaders = std::make_unique<sShader2>(nullptr, table);
    gManager = std::make_unique<sResource>(0x100000);
    return true;
}

// ---- effect resources ----

void BM_ListsThroughResources(benchmark::State& state) {
    // Each entry keeps one reference until the whole round is loaded, so no list can go away while
    // later ones are still loading.
    std::vector<cResource*> held(kLists);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kLists; ++i) {
            cResource* r = gManager->getResource(&rEffectList::DTI, listPath(i).c_str(), sResource::FLAG_NOW);
            auto* l = kxCast<rEffectList>(r);
            // Loaded alone is not enough: the first entry's resource set must be complete too, so
            // a list whose texture, animation or strip is missing stops the run instead of giving
            // a flattering rate.
            if (!l || !l->isLoaded() || !l->getResourceSet(0)->isComplete()) {
                state.SkipWithError("a list did not load whole");
                if (r) r->release();
                // held[i] is not assigned yet at this point. The current list is released through
                // r, and the loop covers only the lists before it.
                for (uint32_t k = 0; k < i; ++k) held[k]->release();
                return;
            }
            held[i] = r;
        }
        // Everything goes: the next round reads every file again.
        for (cResource* r : held) r->release();
    }
    // A round loads every list with its own three resources, so gFileBytes, the total of all 256
    // files, is the work of one iteration.
    state.SetBytesProcessed(int64_t(state.iterations() * gFileBytes));
}

void BM_ReadAndCopy(benchmark::State& state) { bench::readAndCopyFiles(state, gFiles, gFileBytes, 1u << 20); }

// ---- GPU particles ----

// Draw threads kept between frames: the calling thread draws share 0 and
// n - 1 workers the others, started together for each frame.
class Workers {
public:
    static constexpr uint32_t kSpins = 1u << 14;
    // Share 0 belongs to the caller, so n = 1 starts no thread. run() then only calls the job, and
    // its wait ends at once because zero workers are expected.
    explicit Workers(uint32_t n) {
        for (uint32_t t = 1; t < n; ++t) mThreads.emplace_back([this, t] { loop(t); });
    }
    ~Workers() {
        // The stop flag is set before the generation moves. A worker that notices the new
        // generation then finds mStop set and leaves without touching mJob.
        mStop = true;
        mGeneration.fetch_add(1);
        mGeneration.notify_all();
        for (std::thread& t : mThreads) t.join();
    }
    void run(const std::function<void(uint32_t)>& job) {
        // The job pointer is a plain member, published by the generation increment below, so it
        // has to be written first. The counter is cleared first as well, or a quick worker's
        // increment would be lost and the wait would never end. run() returns after all workers
        // have counted themselves, so the caller's job need only live that long.
        mJob = &job;
        mDone.store(0);
        mGeneration.fetch_add(1);
        mGeneration.notify_all();
        job(0);
        // Spin a while first: the workers are done in tens of microseconds.
        for (uint32_t d, spins = 0; (d = mDone.load()) != mThreads.size();)
            if (++spins > kSpins) mDone.wait(d);
    }

private:
    void loop(uint32_t t) {
        // The generation also starts at 0. A thread that gets going only after the first run() has
        // raised it to 1 still sees a difference and takes its share.
        uint32_t seen = 0;
        for (;;) {
            uint32_t g;
            for (uint32_t spins = 0; (g = mGeneration.load()) == seen;)
                if (++spins > kSpins) mGeneration.wait(seen);
            seen = g;
            if (mStop) return;
            (*mJob)(t);
            // Counted after the job returns, even if the job gave up early, so a failed share
            // cannot hang run(). One notify is enough because only the caller of run() waits on
            // mDone.
            mDone.fetch_add(1);
            mDone.notify_one();
        }
    }
    std::vector<std::thread> mThreads;
    std::atomic<uint32_t> mGeneration{0}, mDone{0};
    std::atomic<bool> mStop{false};
    const std::function<void(uint32_t)>* mJob = nullptr;
};

struct Particle {
    float x, y, z;
    uint32_t colour;
    float u, v;
    uint32_t corner;
    float size;
};
// Eight four-byte fields make 32 bytes. The particle system works with vertices of kVertexSize, so
// a field added here must be matched there.
static_assert(sizeof(Particle) == sGpuParticle::kVertexSize);

void camera(cDraw& d) {
    // With an identity view and a right-handed projection the camera looks down negative z, which
    // is why the particles are placed at z from -100 to -112.
    matrix44 view = kIdentityMatrix, proj;
    proj.setPerspectiveFovRH(1.0f, 100000.0f, 1.0f, 16.0f / 9.0f);
    d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 1280, 720}, 1.0f);
}

void BM_GpuQuads(benchmark::State& state) {
    // On four processors the argument 8 also runs with four threads; the threads counter shows the
    // number really used.
    const uint32_t threads = std::min<uint32_t>(uint32_t(state.range(0)), gProcessors);
    sGpuParticle gpu(0x300000, 0x100000);
    // A context's capacity is each draw context's share.
    sGpuParticle::Context* c = gpu.createContext(sGpuParticle::KIND_QUAD, (kParticles + threads - 1) / threads);
    if (!c) {
        state.SkipWithError("no context");
        return;
    }
    std::vector<Particle> source(kParticles);
    for (uint32_t i = 0; i < kParticles; ++i)
        source[i] = {float(i % 97), float(i % 31), -100.0f - float(i % 13), 0xFFFFFFFFu, 0.5f, 0.5f, 0, 2.0f};
    const uint32_t plain[2] = {0, 0};
    std::unique_ptr<cDraw[]> children(new cDraw[threads]);
    std::atomic<uint32_t> drawn{0};
    const std::function<void(uint32_t)> job = [&](uint32_t t) {
        cDraw& d = children[t];
        // The shares meet without gaps or overlap. Three threads would get 0-2730, 2730-5461 and
        // 5461-8192, and none of them exceeds the context's rounded-up capacity of 2,731.
        const uint32_t from = kParticles * t / threads, to = kParticles * (t + 1) / threads;
        if (c->prepare(&d) != sGpuParticle::RESULT_OK) return;
        for (uint32_t i = from; i < to; ++i) c->push(&d, &source[i]);
        // Only a successful draw adds its share, so a failed prepare or draw shows up as a frame
        // total below kParticles.
        if (c->draw(&d, 11, to - from, plain, 5) == sGpuParticle::RESULT_OK) drawn.fetch_add(to - from);
    };
    // Declared after the job and the draw contexts, so the threads are joined before the things
    // they use are destroyed.
    Workers workers(threads);
    sRender* r = gRender.get();
    uint64_t short_ = 0;
    for (auto _ : state) {
        // The renderer's buffer positions are set back by hand for every iteration, since this
        // loop drives the draw context directly instead of running a renderer frame.
        r->mDrawBufferPt = r->mTempVertexBufPt = r->mTempIndexBufPt = 0;
        gpu.beginFrame();
        cDraw& d = r->mDraw;
        d.begin(r->mpItems[r->mBufferIndex], sRender::kItemCount);
        d.setViewport({0, 0, 1280, 720});
        camera(d);
        // Camera and viewport are set on the parent before it is split, and the children are
        // merged back before finish(). Each thread touches only its own child in between.
        d.split(children.get(), threads);
        drawn.store(0);
        setMultiThreadFlag(true);
        workers.run(job);
        setMultiThreadFlag(false);
        d.merge(children.get(), threads);
        benchmark::DoNotOptimize(d.finish());
        gpu.endFrame();
        // Short frames are only counted here; a single one turns the whole run into an error after
        // the loop.
        if (drawn.load() != kParticles) ++short_;
    }
    if (short_) state.SkipWithError("a frame drew fewer particles than pushed");
    state.counters["threads"] = threads;
    state.SetBytesProcessed(int64_t(state.iterations()) * kParticles * kQuadBytes);
    gpu.destroyContext(c);
}

void BM_MemcpyQuads(benchmark::State& state) {
    // Both buffers are filled at construction, so their first-touch page faults fall outside the
    // timed loop.
    std::vector<uint8_t> from(kParticles * kQuadBytes, 1), to(kParticles * kQuadBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kParticles * kQuadBytes);
}

BENCHMARK(BM_ListsThroughResources)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadAndCopy)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
// Wall time is needed here because the workers' share of the frame does not appear in the calling
// thread's CPU time.
BENCHMARK(BM_GpuQuads)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MemcpyQuads)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The processors this run may use (a taskset narrows them), not the machine's.
    gProcessors = std::max(1u, plat::processorCount());
    cpu_set_t allowed;
    // A result of 0 means the call succeeded. On 16 processors with a taskset of four this leaves
    // 4; if the call fails, the machine's count stands.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        gProcessors = std::min(gProcessors, std::max(1u, unsigned(CPU_COUNT(&allowed))));
    const std::string start = std::filesystem::current_path().string();
    const std::string savedBase = getBaseDirectoryText();
    if (!prepare()) {
        std::fprintf(stderr, "bench_effect_resources: cannot write the files\n");
        return 1;
    }
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The manager's threads are stopped before the manager goes, and the manager goes before the
    // shaders and renderer that were created ahead of it.
    gManager->stopThreads();
    gManager.reset();
    gShaders.reset();
    gRender.reset();
    // The process leaves the temporary folder before it is deleted, so its working directory never
    // points at a removed folder.
    std::filesystem::current_path(start);
    setBaseDirectoryText(savedBase.c_str());
    std::filesystem::remove_all(gDir);

    // A benchmark that was filtered out or failed gives 0. The ratios below test their divisor for
    // that reason.
    auto rate = [&](const std::string& n) { return reporter.rates.count(n) ? reporter.rates[n] : 0.0; };
    const double lists = rate("BM_ListsThroughResources"), copy = rate("BM_ReadAndCopy");
    std::printf("\nprocessors: %u\n", gProcessors);
    std::printf("%u lists of %u entries, %u files, %.2f MiB\n", kLists, kEntries, unsigned(gFiles.size()),
                gFileBytes / 1048576.0);
    std::printf("effect lists through the resource manager: %8.1f MB/s  (%.2f of read() + memcpy %.1f MB/s)\n",
                lists / 1e6, copy > 0 ? lists / copy : 0.0, copy / 1e6);
    const double mem = rate("BM_MemcpyQuads");
    std::printf("memcpy of a frame's quad bytes (%u x %u):   %8.1f MB/s\n", kParticles, kQuadBytes, mem / 1e6);
    for (uint32_t n : {1u, 4u, 8u}) {
        const double q = rate("BM_GpuQuads/" + std::to_string(n));
        std::printf("kind 1, %u draw thread%s asked, %u used:      %8.1f MB/s  (%.2f of memcpy)\n", n,
                    n == 1 ? " " : "s", std::min(n, gProcessors), q / 1e6, mem > 0 ? q / mem : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
