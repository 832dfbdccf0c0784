// One frame of the four stations' players on the reel stage, each acting
// with its cues firing (sounds, effects and fire shots, handed to a sink
// that takes them), beside the same four models moved as plain model units
// playing the same motions, in the same run. Aim: at most 1.3 times.
#include "BenchSupport.h"
#include "ReelStageArchive.h"
#include "content/ArcWriter.h"
#include "content/ReelStageContent.h"
#include "engine/app/rArchive.h"
#include "engine/app/sResource.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPath.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "engine/render/sRender.h"
#include "engine/gui/cResSeqSetting.h"
#include "game/reel/model/cQdUnitModelReelPlayerBase.h"
#include "game/shell/cHvtSysUtility.h"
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

// Cues reach nothing outside the bench: refused units are deleted by the
// player, sounds counted.
template <class Character>
struct SinkPlayer : Character {
    explicit SinkPlayer(int32_t station) : Character(station) {}
    uint64_t sounds = 0, units = 0;
    void cueSound(uint32_t, int32_t) override { ++sounds; }
    bool adoptEffect(cUnit*) override {
        ++units;
        return false;
    }
};

struct Stage : bench::ReelStageArchive {
    Stage() : bench::ReelStageArchive(&content::addReelStageModelsBare) {}
};

// Each station's action: hits with effects, the fever fire throws with
// their shots, the rest gesture with its sounds, and the reach.
constexpr int32_t kActions[4] = {22, 64, 35, 28};

template <class T>
T* loadAs(const char* path) {
    return kxCast<T>(cHvtSysUtility::loadResource(path, &T::DTI));
}

void BM_Players(benchmark::State& state) {
    Stage stage;
    SinkPlayer<cQdUnitModelReelRenzil> p0(0);
    SinkPlayer<cQdUnitModelReelPelkwit> p1(1);
    SinkPlayer<cQdUnitModelReelBrem> p2(2);
    SinkPlayer<cQdUnitModelReelPelkwit> p3(3);
    cQdUnitModelReelPlayerBase* players[4] = {&p0, &p1, &p2, &p3};
    for (auto* p : players) {
        p->start();
        p->move();
    }
    for (auto _ : state) {
        for (int s = 0; s < 4; ++s) {
            cQdUnitModelReelPlayerBase* p = players[s];
            if (p->m_bActionDone) p->setAction(kActions[s]);
            p->move();
        }
    }
    state.counters["cues"] = double(p0.sounds + p1.sounds + p2.sounds + p3.sounds + p0.units + p1.units + p2.units +
                                    p3.units) / double(state.iterations());
    for (auto* p : players) p->kill();
}
BENCHMARK(BM_Players)->Repetitions(5)->ReportAggregatesOnly(true);

// The same models and lists as plain model units, each replaying the
// first motion of its station's action.
void BM_PlainModels(benchmark::State& state) {
    Stage stage;
    constexpr uint32_t kMotion[4] = {22, 265, 35, 27};
    std::unique_ptr<cUnitModelEx> units[4];
    for (int s = 0; s < 4; ++s) {
        auto u = std::make_unique<cUnitModelEx>();
        const auto& r = cQdUnitModelReelPlayerBase::resourcesOf(
            s == 0 ? &cQdUnitModelReelRenzil::DTI : s == 2 ? &cQdUnitModelReelBrem::DTI : &cQdUnitModelReelPelkwit::DTI,
            s);
        if (rModel* m = loadAs<rModel>(r.model[0])) {
            u->setModel(m);
            m->release();
        }
        for (uint32_t slot = 0; slot < 3; ++slot)
            if (rMotionList* l = loadAs<rMotionList>(r.motionList[slot])) {
                u->setMotionList(l, slot);
                l->release();
            }
        if (cResSeqSetting* q = loadAs<cResSeqSetting>(r.setting[0])) {
            u->setSeqSetting(q);
            q->release();
        }
        u->playMotion(kMotion[s], 10.0f, 0.0f, 1.0f, 0);
        units[s] = std::move(u);
    }
    for (auto _ : state) {
        for (int s = 0; s < 4; ++s) {
            cUnitModelEx& u = *units[s];
            if (u.getMotion(0).isEnd()) u.playMotion(kMotion[s], 10.0f, 0.0f, 1.0f, 0);
            u.move();
        }
    }
}
BENCHMARK(BM_PlainModels)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    const double players = reporter.medians["BM_Players"], plain = reporter.medians["BM_PlainModels"];
    if (players > 0 && plain > 0)
        std::printf("four reel players a frame: %.0f ns with actions and cues, %.0f ns as plain model units: %.2f "
                    "times (aim at most 1.3)\n",
                    players, plain, players / plain);
    benchmark::Shutdown();
    return 0;
}
