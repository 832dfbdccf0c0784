// createAll of a compact meta set of 1000 records of 8 values, beside
// setting the same properties directly through the objects' property
// lists: microseconds per set and the speed ratio.
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/world/cMetaSetPropertyData.h"
#include "engine/world/rMetaSet.h"

#include "BenchSupport.h"

#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Both benchmarks fill 1000 objects with eight values each, so one iteration covers 8000 property
// writes on either side.
constexpr uint32_t kRecords = 1000;
const char* const kNames[8] = {"mA", "mB", "mC", "mD", "mE", "mF", "mG", "mH"};

// Target object for both routes. Its property list holds the addresses of this instance's mValue
// entries, so setting a property writes straight into the object.
class BenchMsObject : public KxObject {
    KX_DECLARE_CLASS(BenchMsObject, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override {
        for (int i = 0; i < 8; ++i) list->addField(this, PT_U32, kNames[i], &mValue[i]);
    }
    uint32_t mValue[8] = {};
};

} // namespace

KX_IMPLEMENT_CLASS(BenchMsObject, KxObject)

namespace {

// Builds the set in its rMetaSetXml form, converts that into memory and loads the bytes as an
// rMetaSet. This runs before the timed loop, so building and converting are not measured.
rMetaSet* makeSet() {
    auto* xml = new rMetaSetXml;
    for (uint32_t r = 0; r < kRecords; ++r) {
        rMetaSetXml::ObjectData* d = xml->addObjectData(BenchMsObject::DTI.getClassId(), 0, true);
        for (uint32_t i = 0; i < 8; ++i) {
            // Each value is unique to its record and slot: record 2, slot 3 gets 2 * 8 + 3 = 19.
            // BM_DirectProperties writes the same numbers.
            const uint32_t v = r * 8 + i;
            auto* value = new cMetaSetPropertyData(kNames[i], PT_U32, 1, &v, 4);
            d->mInitPropertyList.add(value);
        }
    }
    KxMemoryStream out;
    xml->convert(&out);
    xml->release();
    // The input stream is given out's own buffer, with tell() as its length, so out has to stay
    // alive until load returns.
    KxMemoryStream in(out.getBuffer(), out.tell(), KxMemoryStream::FLAG_READ);
    auto* set = new rMetaSet;
    set->load(&in);
    return set;
}

void BM_CreateAll(benchmark::State& state) {
    rMetaSet* set = makeSet();
    for (auto _ : state) {
        KxArray out;
        set->createAll(out);
        benchmark::DoNotOptimize(out.getElement(kRecords - 1));
        // The array leaves scope inside the timed loop. BM_DirectProperties does the same, so the
        // cost of cleaning up falls on both sides.
        out.mAutoDelete = true;
    }
    set->release();
}

void BM_DirectProperties(benchmark::State& state) {
    for (auto _ : state) {
        KxArray out;
        out.setCapacity(kRecords);
        for (uint32_t r = 0; r < kRecords; ++r) {
            KxObject* o = BenchMsObject::DTI.newInstance();
            // A list made for one object points into that object, so every record needs a new one.
            KxPropertyList list;
            o->createPropertyList(&list);
            for (uint32_t i = 0; i < 8; ++i) list.findByTypeAndName(PT_U32, kNames[i])->setU32(r * 8 + i);
            out.add(o);
        }
        benchmark::DoNotOptimize(out.getElement(kRecords - 1));
        out.mAutoDelete = true;
    }
}

BENCHMARK(BM_CreateAll)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_DirectProperties)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.medians["BM_CreateAll"], direct = reporter.medians["BM_DirectProperties"];
    // Skips the line unless both medians are above zero, which also keeps the division valid. The
    // ratio is direct over ours: 300 us against 600 us gives 0.50.
    if (ours > 0 && direct > 0)
        std::printf("bench_metaset: createAll of 1000 records of 8 values %.0f us, direct property lists %.0f us: "
                    "speed ratio %.2f (aim 0.5 or more), %u processors\n",
                    ours, direct, direct / ours, std::thread::hardware_concurrency());
    benchmark::Shutdown();
    return 0;
}
