// The binary serialiser loading a file of 60,000 small objects from memory
// (the object index is 16 bits), against memcpy of the same bytes, in the
// same run. Both are given in objects per second.
#include "bench/BenchSupport.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxMath.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Makes one saved file in memory and times two ways of reading it: a plain copy of its bytes, and
// a full load that builds the objects again. makeFile fills an array with items, saves it and
// leaves the bytes in gFile, which both benchmarks then only read, so it must succeed before they
// run. Both count the same number of objects per pass, which lets main compare their rates
// directly.
class BenchItem : public KxObject {
    KX_DECLARE_CLASS(BenchItem, KxObject)
public:
    // The serialiser works from this list, so each type given here has to match the field whose
    // address goes with it.
    void createPropertyList(KxPropertyList* list) override {
        list->addField(this, PT_U32, "mId", &mId);
        list->addField(this, PT_F32, "mWeight", &mWeight);
        list->addField(this, PT_VECTOR3, "mPos", &mPos);
    }
    uint32_t mId = 0;
    float mWeight = 0;
    vector3 mPos = {};
};

KX_IMPLEMENT_CLASS(BenchItem, KxObject)

namespace {

// Stays below the 65,536 values of a 16-bit index, with room left for the array that holds the
// items.
constexpr uint32_t kObjects = 60000;
constexpr uint16_t kTag = 0x4245;

std::vector<uint8_t> gFile;

bool makeFile() {
    KxArray items;
    // The array deletes its items when it goes out of scope, so the file's bytes are all that
    // remains of them.
    items.mAutoDelete = true;
    for (uint32_t i = 0; i < kObjects; ++i) {
        BenchItem* b = new BenchItem;
        b->mId = i;
        b->mWeight = float(i) * 0.5f;
        b->mPos = {float(i), 1, 2, 0};
        items.add(b);
    }
    KxMemoryStream s;
    KxSerializer ser(65536);
    if (!ser.saveBinary(&s, kTag, &items, 0, nullptr)) return false;
    const auto* p = static_cast<const uint8_t*>(s.getBuffer());
    // tell() is the end of what was written. The bytes are copied because the stream's buffer does
    // not outlive this function.
    gFile.assign(p, p + s.tell());
    return true;
}

void destroy(KxArray* a) {
    // The flag is set before the delete so that the loaded items go with their array; otherwise
    // each pass would leave 60,000 objects behind.
    a->mAutoDelete = true;
    delete a;
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> copy(gFile.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), gFile.data(), gFile.size());
        // These two calls keep the compiler from dropping a copy whose result nobody reads.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    // A copy counts as 60,000 objects although it builds none: one of 100 us gives 600 million
    // objects/s.
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gFile.size()));
}

void BM_LoadBinary(benchmark::State& state) {
    for (auto _ : state) {
        // A new stream and serialiser for each pass start again at the first byte; making them is
        // part of the timed work.
        KxMemoryStream s(gFile.data(), uint32_t(gFile.size()), KxMemoryStream::FLAG_READ);
        KxSerializer ser(65536);
        auto* a = kxCast<KxArray>(ser.loadBinary(&s, kTag, nullptr));
        if (!a || a->getLength() != kObjects) {
            state.SkipWithError("the file did not load");
            break;
        }
        // Freeing the objects is left out of the time, so the rate is that of loading.
        state.PauseTiming();
        destroy(a);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gFile.size()));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadBinary)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!makeFile()) {
        std::fprintf(stderr, "bench_serializer: the file could not be saved\n");
        return 1;
    }
    // These medians are rates, so higher is faster: a load at 2 % of memcpy means memcpy is 50
    // times faster.
    bench::MedianReporter reporter("items_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double copy = reporter.medians["BM_Memcpy"];
    const double load = reporter.medians["BM_LoadBinary"];
    if (copy > 0 && load > 0) {
        std::printf("processors: %u\n", std::thread::hardware_concurrency());
        std::printf("file: %u objects, %zu bytes\n", kObjects, gFile.size());
        std::printf("memcpy of the file:  %12.0f objects/s\n", copy);
        std::printf("loadBinary:          %12.0f objects/s\n", load);
        std::printf("ratio: loadBinary at %.2f %% of memcpy (memcpy %.0fx faster)\n", 100.0 * load / copy, copy / load);
    }
    benchmark::Shutdown();
    return 0;
}
