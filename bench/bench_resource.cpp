// Archive loading and resource look-ups. One archive of 800 entries (each
// 256 KiB, under 64 KiB compressed; 200 MiB in all) is loaded in the
// sequential form and in the parallel form with 1, 2 and 3 inflate threads
// (processor count injected), beside single-threaded zlib inflate of the
// same entries from memory. Look-ups by key are measured beside
// std::unordered_map with the same 64-bit keys.
#include "bench/BenchSupport.h"
#include "content/ArcWriter.h"
#include "engine/app/rArchive.h"
#include "engine/app/sResource.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPath.h"
#include "platform/base/System.h"
#include "platform/base/TestClock.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// Reads its entry as a game resource would, into a scratch buffer.
class rBenchBlob : public cResource {
    KX_DECLARE_CLASS(rBenchBlob, cResource)
public:
    const char* getExtension() override { return "bbl"; }
    bool load(KxStream* stream) override {
        // One 64 KiB buffer for each loading thread: entries loaded at the same time cannot
        // overwrite each other's data, and a thread allocates only on its first load.
        thread_local std::vector<uint8_t> scratch(1 << 16);
        uint32_t total = 0;
        // Reads until the stream returns 0. If each read fills the buffer, an entry of 256 KiB
        // takes four reads and a fifth that ends the loop.
        for (uint32_t n; (n = stream->read(scratch.data(), static_cast<uint32_t>(scratch.size()))) != 0;) total += n;
        // The contents are not looked at, but a stream that ends early makes the load fail, so a
        // truncated entry cannot pass as a fast one.
        return total == stream->getSize();
    }
};
KX_IMPLEMENT_CLASS(rBenchBlob, cResource)

namespace {

constexpr uint32_t kEntries = 800;
constexpr uint32_t kEntrySize = 256 * 1024;
// The total is 209715200 bytes. It is held in 64 bits because the benchmarks multiply it by their
// iterations, and 21 of those already exceed 32 bits.
constexpr uint64_t kTotal = uint64_t(kEntries) * kEntrySize;

std::string gDir;
std::vector<std::vector<uint8_t>> gPacked;   // each entry's zlib stream
// The machine's real count, read in main() before makeManager() injects others; it is used only in
// the report.
uint32_t gMachineProcessors = 0;

// Text of words from a small vocabulary: about 5:1 under deflate.
std::vector<uint8_t> makeEntry(uint32_t seed) {
    // The vocabulary is built on the first call from a fixed start value and shared by all
    // entries, so each run of the program packs the same text.
    static std::vector<std::string> words;
    if (words.empty()) {
        uint32_t x = 1;
        for (int i = 0; i < 48; ++i) {
            std::string w;
            // The top three bits give 0 to 7, so a word has 2 to 9 letters. Below, the top five
            // bits give 0 to 31, and the remainder folds 26 to 31 back onto a to f, which
            // therefore come up twice as often.
            const int len = 2 + int((x = x * 1664525u + 1013904223u) >> 29);
            for (int k = 0; k < len; ++k) w += char('a' + ((x = x * 1664525u + 1013904223u) >> 27) % 26);
            words.push_back(w);
        }
    }
    std::vector<uint8_t> out;
    // The loop can start its last turn at one byte short of the size and add 9 letters and a
    // space, which is 9 bytes too many. The 16 spare bytes cover that without a reallocation.
    out.reserve(kEntrySize + 16);
    // The multiplier is odd, so different seeds always give different start values: seed 0 starts
    // at 7, seed 1 at 2654435768. Entries therefore differ although they share the words.
    uint32_t x = seed * 2654435761u + 7;
    while (out.size() < kEntrySize) {
        // The upper 16 bits are used because the low bits of such a generator repeat after short
        // periods.
        const std::string& w = words[((x = x * 1664525u + 1013904223u) >> 16) % words.size()];
        out.insert(out.end(), w.begin(), w.end());
        out.push_back(' ');
    }
    // Cuts the overhang, if need be in the middle of a word, so that every entry has exactly the
    // size the totals assume.
    out.resize(kEntrySize);
    return out;
}

// Packs each entry twice from the same raw bytes: once into gPacked for the plain zlib benchmark
// and once into the archive. Both sides thus inflate equal contents. It runs before the
// benchmarks, which need gDir and the archive.
bool makeArchive() {
    gDir = bench::makeTempFolder();
    if (gDir.empty()) return false;
    std::filesystem::create_directories(gDir + "/nativePC");
    std::filesystem::create_directories(gDir + "/resource");
    content::ArcWriter w;
    for (uint32_t i = 0; i < kEntries; ++i) {
        std::vector<uint8_t> raw = makeEntry(i);
        // compressBound gives the worst case for the buffer; compress2 then replaces size with the
        // length really used, and the vector is cut to it.
        uLongf size = compressBound(kEntrySize);
        std::vector<uint8_t> packed(size);
        compress2(packed.data(), &size, raw.data(), kEntrySize, 6);
        packed.resize(size);
        // Preparation fails if an entry packs to more than 65536 bytes, that is worse than 4:1,
        // since the benchmark is meant for entries below that size.
        if (size > 64 * 1024) return false;
        gPacked.push_back(std::move(packed));
        // The raw bytes are moved away here, so this has to come after compress2 has read them.
        w.add("bench\\e" + std::to_string(i), &rBenchBlob::DTI, std::move(raw));
    }
    return w.write(gDir + "/nativePC/bench.arc");
}

// A manager in the bench folder whose inflate threads follow processors.
std::unique_ptr<sResource> makeManager(uint32_t processors) {
    // The injected count is in place only while the constructor runs and is set back to 0 right
    // after, so it does not carry over to later managers.
    plat::setProcessorCountForTest(processors);
    std::filesystem::current_path(gDir);
    std::unique_ptr<sResource> m(new sResource(0x100000));
    plat::setProcessorCountForTest(0);
    return m;
}

void BM_ZlibInflateFromMemory(benchmark::State& state) {
    std::vector<uint8_t> out(kEntrySize);
    for (auto _ : state) {
        for (const auto& p : gPacked) {
            // n goes in as the room in the buffer and comes out as the bytes written, so it is set
            // again for each entry. The shared output buffer keeps allocation out of the timing.
            uLongf n = kEntrySize;
            if (uncompress(out.data(), &n, p.data(), static_cast<uLong>(p.size())) != Z_OK || n != kEntrySize)
                state.SkipWithError("inflate failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_ArchiveSequential(benchmark::State& state) {
    auto m = makeManager(2);
    for (auto _ : state) {
        // FLAG_NOW returns with the load finished, so the call itself is what is timed. The
        // release below drops the archive, so the next round loads it again.
        cResource* a = m->getResource(&rArchive::DTI, "bench", sResource::FLAG_NOW);
        if (!a) {
            state.SkipWithError("archive failed");
            break;
        }
        a->release();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
    m->stopThreads();
}

void BM_ArchiveParallel(benchmark::State& state) {
    const uint32_t threads = static_cast<uint32_t>(state.range(0));
    // One processor more than the inflate threads wanted: an argument of 3 injects 4. The check
    // below confirms the manager really made that many; if not, the error raised before the loop
    // keeps the loop from running at all.
    auto m = makeManager(threads + 1);
    if (m->getArchiveThreadCount() != threads) state.SkipWithError("thread count not as injected");
    for (auto _ : state) {
        cResource* a = m->getResource(&rArchive::DTI, "bench", sResource::FLAG_QUEUE);
        while (a && !a->isDone()) std::this_thread::sleep_for(std::chrono::microseconds(500));
        // The loader's reference goes right after; the next round must load anew.
        while (a && a->getRefCount() > 1) std::this_thread::yield();
        // Besides a failed load, a loaded size other than 0 is rejected: it is taken as the sign
        // that the archive came in through the sequential form, which would make the figure
        // meaningless here.
        if (!a || !a->isLoaded() || static_cast<rArchive*>(a)->getLoadedSize() != 0) {
            state.SkipWithError("archive not loaded in the parallel form");
            if (a) a->release();
            break;
        }
        a->release();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
    m->stopThreads();
}

// Must stay a power of two, because the benchmarks wrap their index with & (kLookupCount - 1):
// turn 4097 uses entry 1. It also keeps the cycle unbroken when the 32-bit counter overflows.
constexpr uint32_t kLookupCount = 4096;

// The four vectors run in parallel: index i is one registered resource with its key and path, and
// a key that was never registered. held owns one reference to each resource, which main() gives
// back before the manager goes.
struct LookupSet {
    std::unique_ptr<sResource> manager;
    std::vector<cResource*> held;
    std::vector<uint64_t> keys;
    std::vector<uint64_t> missing;
    std::vector<std::string> paths;
};

// Built on first use and then shared by the look-up benchmarks, so the cost of registering 4096
// resources falls outside their loops.
LookupSet& lookups() {
    static LookupSet s;
    if (!s.manager) {
        s.manager = makeManager(4);
        for (uint32_t i = 0; i < kLookupCount; ++i) {
            // Sixty-four names share a folder: i = 130 gives gui\stage2\part130. No files of these
            // names are written; the resources are only registered.
            s.paths.push_back("gui\\stage" + std::to_string(i / 64) + "\\part" + std::to_string(i));
            cResource* r = s.manager->getResource(&rBenchBlob::DTI, s.paths.back().c_str(), sResource::FLAG_REGISTER);
            s.held.push_back(r);
            s.keys.push_back(r->mID);
            // Made with the same class as the hits, so a miss differs from a hit only in its path.
            s.missing.push_back(sResource::makeKey(&rBenchBlob::DTI, ("absent\\" + std::to_string(i)).c_str()));
        }
    }
    return s;
}

void BM_LookupByKey(benchmark::State& state) {
    LookupSet& s = lookups();
    uint32_t i = 0;
    for (auto _ : state) {
        cResource* r = s.manager->findResourceByKey(s.keys[i++ & (kLookupCount - 1)]);
        benchmark::DoNotOptimize(r);
        // The look-up hands out a reference, so each turn gives one back to keep the count level.
        // The reference in held means this is never the last one, and no resource is destroyed
        // inside the loop.
        s.manager->releaseResource(r);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Measures the same entries as BM_LookupByKey, but starts from the text, so the difference between
// the two is the price of getting from a path to its entry.
void BM_LookupByPath(benchmark::State& state) {
    LookupSet& s = lookups();
    uint32_t i = 0;
    for (auto _ : state) {
        cResource* r = s.manager->getResource(&rBenchBlob::DTI, s.paths[i++ & (kLookupCount - 1)].c_str(),
                                              sResource::FLAG_LOOKUP);
        benchmark::DoNotOptimize(r);
        s.manager->releaseResource(r);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_LookupMiss(benchmark::State& state) {
    LookupSet& s = lookups();
    uint32_t i = 0;
    for (auto _ : state) {
        // A missing key yields no resource, so there is no reference to give back.
        cResource* r = s.manager->findResourceByKey(s.missing[i++ & (kLookupCount - 1)]);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The floor of a look-up that hands out a reference: the reference taken
// and given back on a held resource, two interlocked operations and no table.
void BM_ReferenceOnly(benchmark::State& state) {
    LookupSet& s = lookups();
    uint32_t i = 0;
    for (auto _ : state) {
        cResource* r = s.held[i++ & (kLookupCount - 1)];
        s.manager->addRefResource(r);
        benchmark::DoNotOptimize(r);
        s.manager->releaseResource(r);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_UnorderedMapLookup(benchmark::State& state) {
    LookupSet& s = lookups();
    std::unordered_map<uint64_t, cResource*> map;
    // The map is filled before the timed loop with the same keys, and its find touches no
    // reference count. That is the part BM_ReferenceOnly accounts for when the two are compared.
    for (uint32_t k = 0; k < kLookupCount; ++k) map[s.keys[k]] = s.held[k];
    uint32_t i = 0;
    for (auto _ : state) {
        auto it = map.find(s.keys[i++ & (kLookupCount - 1)]);
        benchmark::DoNotOptimize(it);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Misses get their own map figure, because a failed find costs something different from a
// successful one; the report divides BM_LookupMiss by this.
void BM_UnorderedMapMiss(benchmark::State& state) {
    LookupSet& s = lookups();
    std::unordered_map<uint64_t, cResource*> map;
    for (uint32_t k = 0; k < kLookupCount; ++k) map[s.keys[k]] = s.held[k];
    uint32_t i = 0;
    for (auto _ : state) {
        auto it = map.find(s.missing[i++ & (kLookupCount - 1)]);
        benchmark::DoNotOptimize(it);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_ZlibInflateFromMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ArchiveSequential)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);
// Real time is essential here: the inflating happens on the manager's threads while the
// benchmark's own thread mostly sleeps, so its processor time would make the rate absurdly high.
BENCHMARK(BM_ArchiveParallel)->Arg(1)->Arg(2)->Arg(3)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LookupByKey)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LookupByPath)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LookupMiss)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReferenceOnly)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_UnorderedMapLookup)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_UnorderedMapMiss)->Repetitions(5)->ReportAggregatesOnly(true);


} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    gMachineProcessors = plat::processorCount();
    const std::string start = std::filesystem::current_path().string();
    const std::string savedBase = getBaseDirectoryText();
    if (!makeArchive()) {
        std::fprintf(stderr, "bench_resource: cannot write the archive\n");
        return 1;
    }
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    {
        // If the look-ups were filtered out, this call builds the set just to take it down.
        // References go first, then the threads, then the manager. Calling lookups() after this
        // would build a new manager.
        LookupSet& s = lookups();
        for (cResource* r : s.held) r->release();
        s.manager->stopThreads();
        s.manager.reset();
    }
    // The process leaves the temporary folder before it is deleted, and only after the last
    // manager working in it is gone.
    std::filesystem::current_path(start);
    setBaseDirectoryText(savedBase.c_str());
    std::filesystem::remove_all(gDir);

    // A benchmark that did not run counts as 0, and each ratio below tests its divisor before
    // using it.
    auto rate = [&](const char* n) { return reporter.rates.count(n) ? reporter.rates[n] : 0.0; };
    const double one = rate("BM_ZlibInflateFromMemory");
    std::printf("\nprocessors: %u (the parallel runs inject 2, 3 and 4)\n", gMachineProcessors);
    std::printf("archive: %u entries, %.0f MiB uncompressed\n", kEntries, kTotal / 1048576.0);
    std::printf("zlib inflate from memory, one thread: %8.1f MB/s\n", one / 1e6);
    std::printf("sequential form:                      %8.1f MB/s  (%.2f of one thread)\n",
                rate("BM_ArchiveSequential") / 1e6, one > 0 ? rate("BM_ArchiveSequential") / one : 0.0);
    for (int n = 1; n <= 3; ++n) {
        const std::string name = "BM_ArchiveParallel/" + std::to_string(n);
        const double r = rate(name.c_str());
        // Divides by n times the single-thread rate, so 1.00 means perfect scaling: with 1000 MB/s
        // for one thread, 1500 MB/s on two inflate threads prints 0.75.
        std::printf("parallel form, %d inflate thread%s:      %8.1f MB/s  (%.2f of %d x one thread)\n", n,
                    n == 1 ? " " : "s", r / 1e6, one > 0 ? r / (n * one) : 0.0, n);
    }
    const double map = rate("BM_UnorderedMapLookup");
    const double mapMiss = rate("BM_UnorderedMapMiss");
    std::printf("look-ups by key (with reference):     %8.2f M/s  (%.2f of std::unordered_map %.2f M/s)\n",
                rate("BM_LookupByKey") / 1e6, map > 0 ? rate("BM_LookupByKey") / map : 0.0, map / 1e6);
    std::printf("look-ups by path (with reference):    %8.2f M/s  (%.2f of std::unordered_map)\n",
                rate("BM_LookupByPath") / 1e6, map > 0 ? rate("BM_LookupByPath") / map : 0.0);
    std::printf("missing keys:                         %8.2f M/s  (%.2f of std::unordered_map %.2f M/s; %.2f of a hit)\n",
                rate("BM_LookupMiss") / 1e6, mapMiss > 0 ? rate("BM_LookupMiss") / mapMiss : 0.0, mapMiss / 1e6,
                rate("BM_LookupByKey") > 0 ? rate("BM_LookupMiss") / rate("BM_LookupByKey") : 0.0);
    std::printf("reference alone (addRef + release):   %8.2f M/s  (%.2f of std::unordered_map: the most a look-up with a reference can reach)\n",
                rate("BM_ReferenceOnly") / 1e6, map > 0 ? rate("BM_ReferenceOnly") / map : 0.0);
    benchmark::Shutdown();
    return 0;
}
