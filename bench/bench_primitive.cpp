// The primitive system's frame flush (per-recorder sort jobs and the
// 16-way merge) beside std::sort of the combined entries, and the batch
// geometry of quads on the strip path beside memcpy of the same vertices.
#include "BenchSupport.h"
#include "engine/app/sMain.h"
#include "engine/render/cDraw.h"
#include "engine/scene/sPrimitive.h"
#include "platform/base/System.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Two pairs of timings share this program, each setting the primitive system against a plain
// library routine on the same data. Frame records one section once, keeps a copy of its index
// entries, and puts them back before every flush; the std::sort side starts from the same saved
// copy. Quads holds the input and output buffers for the other pair. main builds the job system
// and the shared Frame before the benchmarks run, then turns the median times into ratios and
// vertex rates.
constexpr uint32_t kRecorders = 16;

// Sorting and merging only: the slices are not drawn.
struct SortOnly : sPrimitive {
    SortOnly() : sPrimitive(0x600000, 0x400000) {}
    void drawItems(cDraw*, uint32_t, const PrimIndexEntry*, uint32_t, uint32_t) override {}
};

struct Frame {
    SortOnly p;
    cDraw contexts[kRecorders];
    std::vector<std::vector<PrimIndexEntry>> saved = std::vector<std::vector<PrimIndexEntry>>(kRecorders);
    uint32_t total = 0;
    Frame() {
        // The command pool is shared out among the recorders first, since the queueing below
        // writes into each recorder's share.
        p.mpCommandPool->distribute(p.mpRecorders, kRecorders);
        // The fixed seed gives the same keys on every run, so timings of different runs compare.
        std::mt19937 g(11);
        const PrimBufferVertex quad[4] = {};
        p.pushTag(&contexts[0], nullptr, true, 0);
        for (uint32_t r = 0; r < kRecorders; ++r) {
            // Set before beginPrim, because the context is the only argument that tells one
            // recorder from another.
            contexts[r].mThreadNo = r;
            cPrim* rec = p.beginPrim(&contexts[r], 16, nullptr);
            for (uint32_t i = 0; i < p.getCommandCapacity() / kRecorders; ++i) {
                // About three commands in four go to pass 16 and the rest to pass 22, so the keys
                // mix two passes.
                rec->mPass = g() % 4 ? 16 : 22;
                rec->mOwnerKey = g() & 0xFFF;
                rec->queue(2, 0, int32_t(g() % 32767), quad, 1, 3);
            }
            const PrimTag& t = rec->mpTagList->top();
            // Copied while the tag is still open, in the order recorded and not yet sorted.
            saved[r].assign(t.mpIndices, t.mpIndices + t.mCount);
            total += t.mCount;
        }
        // Closed again: every iteration reopens the section as recorded.
        for (uint32_t r = 0; r < kRecorders; ++r) p.getRecorder(r)->popTag();
    }
    // The recorded section back as it was before the flush.
    void reopen() {
        p.pushTag(&contexts[0], nullptr, true, 0);
        for (uint32_t r = 0; r < kRecorders; ++r) {
            cPrimTagList& l = *p.getRecorder(r)->mpTagList;
            const uint32_t n = uint32_t(saved[r].size());
            std::memcpy(l.mpIndexWrite, saved[r].data(), n * sizeof(PrimIndexEntry));
            l.top().mCount = n;
            l.mpIndexWrite += n;
            // Only the write position moves: the commands queued by the constructor are still in
            // the pool, one for each index entry, so nothing may overwrite them between flushes.
            l.mpCommandWrite += n;
            l.mTotal += n;
        }
    }
};

Frame* gFrame = nullptr;

void BM_PrimitiveFlush(benchmark::State& state) {
    Frame& f = *gFrame;
    for (auto _ : state) {
        // The refill is timed along with the flush, as the copying is in the std::sort benchmark,
        // so both sides carry that cost.
        f.reopen();
        benchmark::DoNotOptimize(f.p.flush(&f.contexts[0], f.contexts, 4));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * f.total);
}

void BM_StdSortCombined(benchmark::State& state) {
    Frame& f = *gFrame;
    std::vector<PrimIndexEntry> all(f.total);
    for (auto _ : state) {
        size_t at = 0;
        for (auto& s : f.saved) {
            // Copied afresh each time, or every iteration after the first would sort data already
            // in order.
            std::memcpy(all.data() + at, s.data(), s.size() * sizeof(PrimIndexEntry));
            at += s.size();
        }
        std::sort(all.begin(), all.end(), [](const PrimIndexEntry& a, const PrimIndexEntry& b) { return a.mKey > b.mKey; });
        benchmark::DoNotOptimize(all.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * f.total);
}

// 16383 quads make 65532 vertices, so the highest index, 65531, still fits the 16-bit index
// buffer.
constexpr uint32_t kQuads = 16383;

struct Quads {
    std::vector<PrimBufferVertex> source = std::vector<PrimBufferVertex>(kQuads * 4);
    std::vector<PrimCommand> pool = std::vector<PrimCommand>(kQuads);
    std::vector<PrimIndexEntry> items = std::vector<PrimIndexEntry>(kQuads);
    std::vector<PrimBufferVertex> out = std::vector<PrimBufferVertex>(kQuads * 4);
    std::vector<uint16_t> indices = std::vector<uint16_t>(kQuads * 6);
    Quads() {
        for (uint32_t i = 0; i < source.size(); ++i) source[i].mX = float(i);
        for (uint32_t q = 0; q < kQuads; ++q) {
            // Each command points at its own four vertices inside source, so source must not be
            // resized, nor a Quads copied, once this has run.
            pool[q].init(2, 0, nullptr, nullptr, source.data() + 4 * q, 0, 4, 6);
            items[q] = {q, 0};
        }
    }
};

void BM_EmitStripQuads(benchmark::State& state) {
    Quads q;
    for (auto _ : state) {
        // Both counts restart at zero because out and indices have room for one batch only.
        uint32_t v = 0, i = 0;
        sPrimitive::writeBatchGeometry(q.pool.data(), q.items.data(), kQuads, q.out.data(), q.indices.data(), &v, &i);
        benchmark::DoNotOptimize(q.out.data());
        benchmark::DoNotOptimize(q.indices.data());
    }
    // Counted in vertices, not quads, to match the memcpy benchmark.
    state.SetItemsProcessed(int64_t(state.iterations()) * kQuads * 4);
}

void BM_MemcpyVertices(benchmark::State& state) {
    Quads q;
    for (auto _ : state) {
        std::memcpy(q.out.data(), q.source.data(), q.source.size() * sizeof(PrimBufferVertex));
        benchmark::DoNotOptimize(q.out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kQuads * 4);
}

// Wall time is used because the sort jobs run on other threads, whose work the calling thread's
// CPU time would miss.
BENCHMARK(BM_PrimitiveFlush)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_StdSortCombined)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_EmitStripQuads)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MemcpyVertices)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    const uint32_t processors = plat::processorCount();
    // The sort jobs run on the main system's job threads.
    std::unique_ptr<sMain> main(new sMain);
    gFrame = new Frame;
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double flush = reporter.medians["BM_PrimitiveFlush"], sort = reporter.medians["BM_StdSortCombined"];
    const double emit = reporter.medians["BM_EmitStripQuads"], copy = reporter.medians["BM_MemcpyVertices"];
    std::printf("\nsPrimitive::flush of %u commands over %u recorders, %u processors: %.1f us; std::sort (descending) "
                "%.1f us; ratio %.2f (sort / flush)\n",
                gFrame->total, kRecorders, processors, flush / 1000.0, sort / 1000.0, flush > 0 ? sort / flush : 0.0);
    // The medians are in nanoseconds: 65532 vertices in 65532 ns would give 1e9 vertices/s. A zero
    // median prints as 0 instead of dividing by zero.
    const double vps = emit > 0 ? kQuads * 4 / (emit * 1e-9) : 0.0;
    std::printf("emitBatchGeometry of %u quads (strip path): %.0f vertices/s; memcpy %.0f vertices/s; ratio %.2f "
                "(memcpy time / ours, aim 0.5 or more)\n",
                kQuads, vps, copy > 0 ? kQuads * 4 / (copy * 1e-9) : 0.0, emit > 0 ? copy / emit : 0.0);
    // Deleted after the report, which reads its total, and before the main system goes.
    delete gFrame;
    main.reset();
    return 0;
}
