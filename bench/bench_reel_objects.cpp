// One frame of a station's reel stage with every block, item, treasure
// box, companion and enemy model acting at once (their cues handed to a
// sink), beside the same models moved as plain model units playing the
// same motions, in the same run. Aim: at most 1.3 times, and four stations
// below 5 % of the 33.3 ms frame.
#include "BenchSupport.h"
#include "ReelStageArchive.h"
#include "content/ArcWriter.h"
#include "content/ReelObjectContent.h"
#include "engine/app/rArchive.h"
#include "engine/app/sResource.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPath.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/model/rMotionList.h"
#include "engine/render/sRender.h"
#include "game/reel/model/cQdUnitModelReelObjects.h"
#include "platform/gfx/TestAdapter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

uint64_t gCues = 0;

// Cues reach nothing outside the bench: sounds counted, units refused (the
// model deletes them).
template <class T>
struct Sink : T {
    void cueSound(uint32_t, int32_t) override { ++gCues; }
    bool adoptEffect(cUnit*) override {
        ++gCues;
        return false;
    }
};

struct ObjectStage : bench::ReelStageArchive {
    ObjectStage() : bench::ReelStageArchive(&content::addReelObjectModelsBare) {}
};

// A station's models as its symbol objects hold them, each with the
// number of its kinds.
struct Acting {
    std::unique_ptr<cQdUnitModelReelBase> model;
    int32_t kinds;
    int32_t next = 0;
};

template <class T>
void put(std::vector<Acting>& v, int32_t count, int32_t kinds) {
    for (int32_t i = 0; i < count; ++i) {
        auto m = std::make_unique<Sink<T>>();
        m->m_iStation = 1;
        m->start();
        v.push_back({std::move(m), kinds});
    }
}

std::vector<Acting> stationModels() {
    std::vector<Acting> v;
    put<cQdUnitModelReelBrick>(v, 1, 3);
    put<cQdUnitModelReelQBlock>(v, 1, 4);
    put<cQdUnitModelReelQBlockStep>(v, 1, 4);
    put<cQdUnitModelReelQBlockTsuta>(v, 1, 1);
    put<cQdUnitModelReelRBlock>(v, 1, 8);
    put<cQdUnitModelReelRBlockBlazeBloom>(v, 1, 2);
    put<cQdUnitModelReelRBlockStar>(v, 1, 1);
    put<cQdUnitModelReelRBlockPropeller>(v, 1, 1);
    put<cQdUnitModelReelRBlockPenguin>(v, 1, 1);
    put<cQdUnitModelReelChancePanel>(v, 1, 9);
    put<cQdUnitModelReelCoin>(v, 3, 7);
    put<cQdUnitModelReelEgg>(v, 2, 2);
    put<cQdUnitModelReelKey>(v, 1, 4);
    put<cQdUnitModelReelCappel>(v, 1, 1);
    put<cQdUnitModelReelTBox>(v, 2, 10);
    put<cQdUnitModelReelJpMedal>(v, 2, 8);
    put<cQdUnitModelReelRedPelkwit>(v, 1, 6);
    put<cQdUnitModelReelZorpa>(v, 1, 9);
    put<cQdUnitModelReelGrumb>(v, 4, 14);
    put<cQdUnitModelReelGrumbBig>(v, 2, 3);
    put<cQdUnitModelReelGrumbMax>(v, 1, 1);
    put<cQdUnitModelReelTarpo>(v, 5, 5);
    put<cQdUnitModelReelPlotto>(v, 5, 5);
    put<cQdUnitModelReelVellu>(v, 1, 4);
    put<cQdUnitModelReelDulkes>(v, 1, 7);
    put<cQdUnitModelReelBolter>(v, 5, 6);
    put<cQdUnitModelReelMagnumBolter>(v, 2, 3);
    put<cQdUnitModelReelDraxuJr>(v, 1, 7);
    put<cQdUnitModelReelDraxuClown>(v, 1, 7);
    return v;
}

void BM_StationObjects(benchmark::State& state) {
    ObjectStage stage;
    std::vector<Acting> models = stationModels();
    for (auto _ : state) {
        for (Acting& a : models) {
            if (a.model->m_bActionDone) {
                a.model->setAction(a.next);
                a.next = (a.next + 1) % a.kinds;
            }
            a.model->move();
        }
    }
    state.counters["models"] = double(models.size());
    state.counters["cues"] = double(gCues) / double(state.iterations());
    for (Acting& a : models) a.model->kill();
}
BENCHMARK(BM_StationObjects)->Repetitions(5)->ReportAggregatesOnly(true);

// The same models, lists and settings on plain model units, each replaying
// the first motion of its first list.
void BM_PlainObjectModels(benchmark::State& state) {
    ObjectStage stage;
    std::vector<Acting> models = stationModels();
    std::vector<std::unique_ptr<cUnitModelEx>> units;
    for (Acting& a : models) {
        auto u = std::make_unique<cUnitModelEx>();
        if (a.model->mpModel) u->setModel(a.model->mpModel);
        for (uint32_t slot = 0; slot < 2; ++slot)
            if (rMotionList* l = a.model->getMotionList(slot)) u->setMotionList(l, slot);
        u->setSeqSetting(a.model->getSeqSetting());
        u->playMotion(0, 0.0f, 0.0f, 1.0f, 0);
        u->setFlagBit14(true);
        units.push_back(std::move(u));
    }
    for (auto _ : state) {
        for (auto& u : units) {
            if (u->getMotion(0).isEnd()) u->playMotion(0, 0.0f, 0.0f, 1.0f, 0);
            u->move();
        }
    }
    state.counters["models"] = double(units.size());
    units.clear();
    for (Acting& a : models) a.model->kill();
}
BENCHMARK(BM_PlainObjectModels)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    const double objects = reporter.medians["BM_StationObjects"], plain = reporter.medians["BM_PlainObjectModels"];
    if (objects > 0 && plain > 0)
        std::printf("a station's reel objects a frame: %.0f ns acting with their cues, %.0f ns as plain model units: "
                    "%.2f times (aim at most 1.3); four stations %.2f %% of the 33.3 ms frame (aim below 5 %%)\n",
                    objects, plain, objects / plain, 4.0 * objects / 33.3e6 * 100.0);
    benchmark::Shutdown();
    return 0;
}
