// The renderer's lock-free frame memory and its texture loading. The three
// frame-memory allocators are called from 1, 4 and 8 threads (capped at the
// processor count) beside a bare std::atomic fetch-and-add of the same
// counter width; 64 "tex" files of 512 x 512 with full chains are loaded
// through the resource manager beside read() plus memcpy of the same bytes.
#include "bench/BenchSupport.h"
#include "content/TexWriter.h"
#include "engine/app/sResource.h"
#include "engine/core/KxPath.h"
#include "engine/core/KxStream.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "platform/base/System.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The closing report in main() spells out "64 tex files 512x512" as plain text, so a change to
// either constant needs the same change there.
constexpr uint32_t kFiles = 64;
constexpr uint32_t kEdge = 512;

std::string gDir;
std::unique_ptr<sRender> gRender;
std::unique_ptr<sResource> gManager;
// Sum of the files' sizes on disk, added up by prepare(). The three texture benchmarks multiply
// the same figure by their iterations, which makes their rates directly comparable.
uint64_t gFileBytes = 0;
std::vector<std::string> gPaths;
uint32_t gProcessors = 1;

// Must succeed before any benchmark runs: it fills gPaths and gFileBytes and builds the renderer
// and the manager. A folder or texture that cannot be made ends it with false, before either
// object exists.
bool prepare() {
    gDir = bench::makeTempFolder();
    if (gDir.empty()) return false;
    std::filesystem::current_path(gDir);
    std::filesystem::create_directories("nativePC/bench");
    std::filesystem::create_directories("resource");
    std::ofstream("config.ini") << "[DISPLAY]\r\nFullScreen=OFF\r\n";
    for (uint32_t i = 0; i < kFiles; ++i) {
        content::TexWriter w(2, 39, kEdge, kEdge);
        const std::string rel = "nativePC/bench/t" + std::to_string(i) + ".tex";
        if (!w.write(rel)) return false;
        // The write above uses the relative path, which works because the current folder is
        // already gDir. The stored path is absolute, so later readers do not depend on the current
        // folder.
        gPaths.push_back(gDir + "/" + rel);
        gFileBytes += std::filesystem::file_size(rel);
    }
    gRender = std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE,
                                        0x23E);
    gManager = std::make_unique<sResource>(0x100000);
    return true;
}

// ---- frame memory ----

// Each thread takes blocks as the draw contexts do; the counter is shared.
void BM_FrameMemory(benchmark::State& state) {
    sRender* r = gRender.get();
    for (auto _ : state) benchmark::DoNotOptimize(r->allocFrameMemory(16));
    // Each thread reports its own iterations and the library adds them up, so the rate at 8
    // threads is the total of all eight, not the rate of one.
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_DynamicVertices(benchmark::State& state) {
    sRender* r = gRender.get();
    for (auto _ : state) benchmark::DoNotOptimize(r->allocDynamicVertices(32));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_DynamicIndices(benchmark::State& state) {
    sRender* r = gRender.get();
    for (auto _ : state) benchmark::DoNotOptimize(r->allocDynamicIndices(6));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Aligned to 64 bytes, the usual cache line, so the contention measured is on the counter itself.
// After 134217728 additions of 16 the value passes the int32_t maximum; atomic arithmetic is
// defined to wrap there, so long runs stay valid.
alignas(64) std::atomic<int32_t> gBare{0};

void BM_BareFetchAdd(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(gBare.fetch_add(16));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// ---- texture loading ----

void BM_TexThroughResources(benchmark::State& state) {
    for (auto _ : state) {
        for (uint32_t i = 0; i < kFiles; ++i) {
            // A resource path has neither the root folder nor the extension: i = 5 gives bench\t5
            // for the file nativePC/bench/t5.tex. The doubled backslash is one separator followed
            // by the letter t, not a tab.
            const std::string path = "bench\\t" + std::to_string(i);
            cResource* t = gManager->getResource(&rTexture::DTI, path.c_str(), sResource::FLAG_NOW);
            if (!t || !t->isLoaded()) {
                // SkipWithError only marks the run as failed, so the function has to return by
                // itself. A texture that exists but did not load still carries a reference, which
                // is given back first.
                state.SkipWithError("a texture did not load");
                if (t) t->release();
                return;
            }
            // Gives up the reference before the next file. Holding it would keep the texture alive
            // and turn later iterations into look-ups instead of loads.
            t->release();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * gFileBytes));
}

// The loader alone, from bytes already in memory.
void BM_TexFromMemory(benchmark::State& state) {
    // The library calls this function several times, to find an iteration count and for the
    // repetitions. The static keeps the files in memory after the first call, and the reading
    // stays outside the timed loop.
    static std::vector<std::vector<uint8_t>> files;
    if (files.empty())
        for (const std::string& p : gPaths) {
            std::ifstream f(p, std::ios::binary);
            files.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
    for (auto _ : state) {
        for (auto& bytes : files) {
            // A new stream for each turn starts at the first byte again. The texture is a local
            // too, so its destruction is part of the time measured.
            KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
            rTexture t;
            if (!t.load(&s)) {
                state.SkipWithError("a texture did not load");
                return;
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * gFileBytes));
}

void BM_ReadAndCopy(benchmark::State& state) { bench::readAndCopyFiles(state, gPaths, gFileBytes, 2u << 20); }

// With 4 processors this adds runs at 1 and 4 threads and leaves out 8. Apply() calls it during
// registration, so gProcessors must be set by then; that is why these benchmarks are registered
// inside main().
void threadArgs(benchmark::internal::Benchmark* b) {
    for (uint32_t t : {1u, 4u, 8u})
        if (t <= gProcessors) b->Threads(int(t));
}


} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    gProcessors = plat::processorCount();
    // Both values are taken before prepare() changes the current folder, and are put back once the
    // manager and the renderer are gone.
    const std::string start = std::filesystem::current_path().string();
    const std::string savedBase = getBaseDirectoryText();
    if (!prepare()) {
        std::fprintf(stderr, "bench_render: cannot prepare the files\n");
        return 1;
    }
    gRender->kickFrame();   // the dynamic buffers are locked while a frame is recorded
    for (auto* fn : {&BM_FrameMemory, &BM_DynamicVertices, &BM_DynamicIndices, &BM_BareFetchAdd}) {
        const char* name = fn == &BM_FrameMemory       ? "BM_FrameMemory"
                           : fn == &BM_DynamicVertices ? "BM_DynamicVertices"
                           : fn == &BM_DynamicIndices  ? "BM_DynamicIndices"
                                                       : "BM_BareFetchAdd";
        // Wall time is the basis for the rate, as the threads run side by side and their summed
        // processor time would not show the throughput.
        benchmark::RegisterBenchmark(name, fn)->Apply(threadArgs)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
    }
    benchmark::RegisterBenchmark("BM_TexThroughResources", &BM_TexThroughResources)
        ->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("BM_TexFromMemory", &BM_TexFromMemory)
        ->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("BM_ReadAndCopy", &BM_ReadAndCopy)
        ->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Taking down runs against the order of building: the frame opened by kickFrame() is
    // synchronised, the manager's threads stop, then the manager goes before the renderer that was
    // built ahead of it.
    gRender->syncFrame();
    gManager->stopThreads();
    gManager.reset();
    gRender.reset();
    std::filesystem::current_path(start);
    setBaseDirectoryText(savedBase.c_str());
    std::filesystem::remove_all(gDir);

    // A benchmark filtered out on the command line has no entry and counts as 0. The ratios below
    // test their divisor, so they print 0.00 instead of dividing by zero.
    auto rate = [&](const std::string& n) { return reporter.rates.count(n) ? reporter.rates[n] : 0.0; };
    std::printf("\nprocessors: %u\n", gProcessors);
    for (uint32_t t : {1u, 4u, 8u}) {
        if (t > gProcessors) continue;
        // One thread has no suffix in the key, four give "BM_FrameMemory/threads:4". The bare
        // counter is looked up with the same suffix, so each ratio compares equal thread counts.
        const std::string suffix = t > 1 ? "/threads:" + std::to_string(t) : "";
        const double bare = rate("BM_BareFetchAdd" + suffix);
        for (const char* n : {"BM_FrameMemory", "BM_DynamicVertices", "BM_DynamicIndices"}) {
            const double r = rate(std::string(n) + suffix);
            // n + 3 skips the "BM_" prefix in the printed name.
            std::printf("%-20s %u thread%s: %8.1f M/s  bare fetch-and-add %8.1f M/s  ratio %.2f\n", n + 3, t,
                        t == 1 ? " " : "s", r / 1e6, bare / 1e6, bare > 0 ? r / bare : 0.0);
        }
    }
    const double tex = rate("BM_TexThroughResources"), raw = rate("BM_ReadAndCopy");
    const double mem = rate("BM_TexFromMemory");
    // The size is in MiB (1048576 bytes) while the rates are in MB (1000000 bytes), so the two
    // figures do not divide into seconds directly.
    std::printf("64 tex files 512x512, full chains (%.1f MiB): through sResource %8.1f MB/s, read()+memcpy %8.1f MB/s, "
                "ratio %.2f\n",
                gFileBytes / 1048576.0, tex / 1e6, raw / 1e6, raw > 0 ? tex / raw : 0.0);
    std::printf("the same files from memory through the loader alone: %8.1f MB/s, ratio %.2f of read()+memcpy\n",
                mem / 1e6, raw > 0 ? mem / raw : 0.0);
    return 0;
}
