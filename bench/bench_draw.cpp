// The draw context's end-of-frame sort beside std::stable_sort of the same
// items, and the shader lookup of a pass beside zlib's crc32 over the same
// words and an unordered_map find.
#include "BenchSupport.h"
#include "content/ShaderWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/app/sMain.h"
#include "engine/render/cDraw.h"
#include "engine/scene/sShader2.h"
#include "platform/base/System.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

using content::mfxObject;

// The branch takes 100,000 of these items, leaving 31,072 for the top level.
constexpr uint32_t kItems = 131072;
constexpr uint32_t kBranch = 100000;

std::vector<cDraw::CommandItem> randomItems() {
    std::mt19937 rng(7);
    std::vector<cDraw::CommandItem> v(kItems);
    // The sort word has 5 random bits at the top and 16 at the bottom, with zeros between. That is
    // about two million values for 131,072 items, so equal words do occur and a stable order
    // matters. The second field records the starting position.
    for (uint32_t i = 0; i < kItems; ++i) v[i] = {uint32_t((rng() % 32) << 27 | (rng() & 0xFFFF)), i};
    return v;
}

void BM_DrawFinish(benchmark::State& state) {
    const std::vector<cDraw::CommandItem> source = randomItems();
    std::vector<cDraw::CommandItem> buffer(2 * kItems);
    cDraw d;
    cDraw::BranchCommand branch{};
    for (auto _ : state) {
        // Every round starts over, since the lines below move mMaxTag and set the branch and item
        // counts. This setup is inside the timed loop.
        d.begin(buffer.data(), uint32_t(buffer.size()));
        // One branch of 100,000 items at the top, the rest at the top level.
        d.mMaxTag -= kBranch;
        // mMaxTag now marks the first of the slots just reserved, and the branch's items are
        // copied there.
        std::memcpy(d.mpItems + d.mMaxTag, source.data(), kBranch * sizeof(cDraw::CommandItem));
        // The branch record carries its item count and a pointer to its first item. It lives
        // outside the loop because the context keeps only its address.
        branch = {cDraw::CMD_BRANCH << 16, kBranch, "Big", d.mpItems + d.mMaxTag};
        d.mBranches[0] = &branch;
        d.mBranchNum = 1;
        // The items after the branch's share go to the front of the buffer, so the two groups
        // together are the same set that BM_StableSort() sorts.
        std::memcpy(d.mpItems, source.data() + kBranch, (kItems - kBranch) * sizeof(cDraw::CommandItem));
        d.mTagNum = kItems - kBranch;
        benchmark::DoNotOptimize(d.finish());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
}

void BM_StableSort(benchmark::State& state) {
    const std::vector<cDraw::CommandItem> source = randomItems();
    std::vector<cDraw::CommandItem> v(kItems);
    for (auto _ : state) {
        // Restores the unsorted order, as sorting an already sorted array would be a different
        // task. It also matches the copying that BM_DrawFinish() pays for.
        std::memcpy(v.data(), source.data(), kItems * sizeof(cDraw::CommandItem));
        // Compares the sort word alone; items with equal words keep their order through the
        // stability of the sort.
        std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.mSortWord < b.mSortWord; });
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
}

// A shader system over an object table file (the table takes the image).
sShader2* shaderSystemOf(const std::vector<uint8_t>& file) {
    // Copied to the heap so the image does not depend on the caller's vector, which the caller may
    // destroy earlier.
    auto* image = new uint8_t[file.size()];
    std::memcpy(image, file.data(), file.size());
    auto* table = new rShader2();
    table->loadImage(image, uint32_t(file.size()));
    // The caller owns the returned system and puts it in a unique_ptr.
    return new sShader2(nullptr, table);
}

// A pass of 22 key words: two state words, the vertex function's name, 18
// bound constant buffers and the pixel function's name.
struct Lookup {
    std::unique_ptr<sShader2> shaders;
    std::vector<ShaderEntry> params;
    uint32_t technique = 0;
    std::vector<uint32_t> words;
    Lookup() {
        // Slots: 0 absent, 1 and 2 the two functions, 3 to 20 the constant buffers, 21 the
        // technique, 22 and 23 spare. The numbers given to shaderHandle() and in children must
        // match these positions.
        std::vector<content::MfxObject> t(24);
        t[0].present = false;
        t[1] = mfxObject("FVertex", 2);
        for (uint16_t i = 0; i < 18; ++i) {
            t[3 + i] = mfxObject("CB" + std::to_string(i), 0, 0, 4);
            // The buffers are listed as children of the vertex function, which ties them to the
            // pass.
            t[1].children.push_back(uint16_t(3 + i));
        }
        t[2] = mfxObject("FPixel", 2);
        t[21] = mfxObject("TPass", 7);
        content::MfxPass p;
        p.stage[0] = shaderHandle("FVertex", 1);
        p.stage[1] = shaderHandle("FPixel", 2);
        t[21].passes = {p};
        t[22] = mfxObject("Spare", 0, 0, 4);
        t[23] = mfxObject("Spare2", 0, 0, 4);
        const std::vector<uint8_t> file = content::writeMfx(1, t);
        shaders.reset(shaderSystemOf(file));
        params.assign(shaders->getTable(), shaders->getTable() + sShader2::kTableSize);
        // Gives each buffer its own word, from 0x1007 for the first to 0x12007 for the last. This
        // must precede the key computation, because the key has to match the params later passed
        // to findShader().
        for (uint32_t i = 0; i < 18; ++i) params[3 + i].mWord = 0x1000u * (i + 1) + 7;
        technique = shaderHandle("TPass", 21);
        ShaderKey key = 0;
        const uint32_t none[4] = {};
        // The key is computed with the same arguments that BM_FindShader() uses, then stored in a
        // one-program package. The timed lookup therefore has a matching entry to find.
        shaders->computeShaderKey(&shaders->getObject(21)->mpPasses[0], params.data(), none, 0, 0, &key);
        content::SpkgProgram prog;
        prog.key = key;
        const std::vector<uint8_t> pkg = content::writeSpkg(1, {prog});
        auto* package = new rShaderPackage();
        package->loadImage(pkg.data(), uint32_t(pkg.size()));
        shaders->mPackages[shaders->mPackageDepth++] = {{}, 0, 0, package};
        // Rebuilds the key words for the zlib comparison: 2 + 1 + 18 + 1 = 22. The function
        // handles have their low 12 bits cleared.
        words = {0, 0, shaderHandle("FVertex", 1) & ~0xFFFu};
        for (uint32_t i = 0; i < 18; ++i) words.push_back(params[3 + i].mWord);
        words.push_back(shaderHandle("FPixel", 2) & ~0xFFFu);
    }
};

void BM_FindShader(benchmark::State& state) {
    Lookup l;
    const uint32_t none[4] = {};
    for (auto _ : state)
        benchmark::DoNotOptimize(l.shaders->findShader(l.technique, 0, l.params.data(), none, 0, 0));
}

void BM_Crc32AndMap(benchmark::State& state) {
    Lookup l;
    std::vector<uint8_t> bytes;
    // Highest byte first, so 0x1007 becomes 00 00 10 07. The 88 bytes are prepared outside the
    // loop, leaving only the checksum and the find to be timed.
    for (uint32_t w : l.words)
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(uint8_t(w >> s));
    std::unordered_map<uint32_t, int> map;
    // The multiplier is odd, so the 4,096 products are distinct modulo 2^32 and the map has that
    // many entries. The pass's own key is added after them, making the timed find a hit.
    for (int i = 0; i < 4096; ++i) map[uint32_t(i * 2654435761u)] = i;
    const uint32_t key = uint32_t(crc32(0, bytes.data(), uInt(bytes.size())));
    map[key] = 1;
    for (auto _ : state) {
        const uint32_t k = uint32_t(crc32(0, bytes.data(), uInt(bytes.size())));
        benchmark::DoNotOptimize(map.find(k));
    }
}

// The sample pack's system table: findShader over every pass of every
// technique in turn, with the default bindings (most passes miss, so the
// reference fallback's second key is paid as well).
struct SystemLookup {
    std::unique_ptr<sShader2> shaders;
    std::vector<ShaderEntry> params;
    std::vector<std::pair<uint32_t, uint32_t>> passes;   // technique handle, pass
    SystemLookup() {
        const std::vector<uint8_t> file = content::systemShaderTableFile();
        shaders.reset(shaderSystemOf(file));
        params.assign(shaders->getTable(), shaders->getTable() + sShader2::kTableSize);
        // Slot 0 is skipped. Only techniques have passes to look up, and each is stored as a
        // handle with a pass number.
        for (uint32_t i = 1; i < shaders->mObjectCount; ++i) {
            const ShaderObject* o = shaders->getObject(i);
            if (o->mKind != ShaderObject::KIND_TECHNIQUE) continue;
            for (uint32_t k = 0; k < o->mPassCount; ++k) passes.push_back({shaders->handleOfIndex(i), k});
        }
    }
};

void BM_FindShaderSystemTable(benchmark::State& state) {
    SystemLookup l;
    const uint32_t none[4] = {};
    size_t at = 0;
    for (auto _ : state) {
        const auto& p = l.passes[at];
        // One lookup per iteration, wrapping at the end, so the result averages over the passes.
        // The list must not be empty, as the entry is read before any check.
        at = at + 1 == l.passes.size() ? 0 : at + 1;
        benchmark::DoNotOptimize(l.shaders->findShader(p.first, p.second, l.params.data(), none, 0, 0));
    }
    state.counters["passes"] = double(l.passes.size());
}

// A table of shared function children: F0 lists F1 twice, F1 lists F2 twice
// and so on for `levels` levels; the plain walk visits 2^levels functions.
template <uint32_t levels>
void BM_FindShaderShared(benchmark::State& state) {
    // For 12 levels there are 15 slots: 0 absent, functions 0 to 12 in slots 1 to 13, and the
    // technique in slot 14.
    std::vector<content::MfxObject> t(levels + 3);
    t[0].present = false;
    for (uint32_t i = 0; i <= levels; ++i) {
        t[1 + i] = mfxObject("FShared" + std::to_string(i), 2);
        // The last function has no children, which ends the chain. Going from 12 to 18 levels adds
        // six functions but multiplies a plain walk by 64, so the two timings show whether shared
        // children are walked repeatedly.
        if (i < levels) t[1 + i].children = {uint16_t(2 + i), uint16_t(2 + i)};
    }
    const uint32_t tech = levels + 2;
    t[tech] = mfxObject("TShared", 7);
    content::MfxPass p;
    p.stage[0] = shaderHandle("FShared0", 1);
    t[tech].passes = {p};
    const std::vector<uint8_t> file = content::writeMfx(1, t);
    std::unique_ptr<sShader2> shaders(shaderSystemOf(file));
    std::vector<ShaderEntry> params(shaders->getTable(), shaders->getTable() + sShader2::kTableSize);
    const uint32_t technique = shaderHandle("TShared", tech);
    const uint32_t none[4] = {};
    for (auto _ : state) benchmark::DoNotOptimize(shaders->findShader(technique, 0, params.data(), none, 0, 0));
}

// Microseconds here because main() prints these two medians as us; the lookups keep the default
// nanoseconds.
BENCHMARK(BM_DrawFinish)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StableSort)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindShader)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Crc32AndMap)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FindShaderSystemTable)->Repetitions(5)->ReportAggregatesOnly(true);
// Name() replaces the template spelling with the plain key that main() uses to fetch the median.
BENCHMARK(BM_FindShaderShared<12>)->Name("BM_FindShaderShared12")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FindShaderShared<18>)->Name("BM_FindShaderShared18")->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    const uint32_t processors = plat::processorCount();
    // The sort jobs run on the main system's job threads: min(16, processors).
    std::unique_ptr<sMain> main(new sMain);
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.medians["BM_DrawFinish"], ref = reporter.medians["BM_StableSort"];
    const double find = reporter.medians["BM_FindShader"], crc = reporter.medians["BM_Crc32AndMap"];
    // The ratio is the reference time over ours, so above 1 finish() is the faster one.
    std::printf("\ncDraw::finish of %u items (one branch of %u), %u processors: %.1f us, std::stable_sort %.1f us, "
                "ratio %.2f (stable_sort / finish)\n",
                kItems, kBranch, processors, ours, ref, ours > 0 ? ref / ours : 0.0);
    std::printf("findShader of a 22-word pass: %.1f ns per call; zlib crc32 + unordered_map::find %.1f ns\n", find, crc);
    std::printf("findShader over the sample pack's passes: %.1f ns per call; shared-children tables of 12 and 18 "
                "levels: %.1f and %.1f ns per call (crc32 + find %.1f ns)\n",
                reporter.medians["BM_FindShaderSystemTable"], reporter.medians["BM_FindShaderShared12"],
                reporter.medians["BM_FindShaderShared18"], crc);
    // Released only after the benchmarks have run, because the sort depends on its job threads.
    main.reset();
    return 0;
}
