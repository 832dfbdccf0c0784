// The lottery battle's stage units for one frame of the paying battle: the
// boss with its four bodies, the player, the ten segments cycling, the
// disc and the wheel's body turning, and a dozen fireballs and flames in
// the contact pass. Beside it, in the same run, the same units halted (a
// unit that only takes requests, as the lottery's first stand-ins did), with
// no contact pass; both against the 33.3 ms frame. The units run without
// their models (no resource system here): their joints stand at their
// places.
#include "BenchSupport.h"

#include "engine/collision/sCollision.h"
#include "game/jackpot/cQdUnitJpLotEffects.h"
#include "game/jackpot/cQdUnitJpLotModels.h"
#include "game/shell/QdUnitLists.h"

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Stage {
    sCollision collision;
    cQdUnitJpLotModelDraxo boss{0};
    cQdUnitJpLotModelPlayer player{0};
    cQdUnitJpLotModelRot disc{0};
    cQdUnitJpLotModelRoulette body{0};
    std::vector<std::unique_ptr<cQdUnitJpLotModelTarget>> segments;
    std::vector<cUnit*> shots;
    bool live;
    uint32_t made = 0;

    explicit Stage(bool running) : live(running) {
        boss.start();
        boss.mPending = 0;
        boss.mMode = 9;   // the volley: the richest pay row
        boss.mPos = {-8.0f, 0.0f, 0.0f, 0.0f};
        player.mpOpponent = &boss;
        player.mPos = {-170.0f, 0.0f, 0.0f, 0.0f};
        disc.requestMode(18);
        disc.setSpin(12.0f, 3600.0f);
        body.requestMode(18);
        body.mBaseSpeed = 12.0f;
        for (int32_t i = 0; i < 10; ++i) {
            segments.emplace_back(new cQdUnitJpLotModelTarget(0, i, 0));
            segments.back()->start();
            segments.back()->mMode = 2;
        }
        for (int32_t i = 0; i < 12; ++i) shots.push_back(shot(i));
        if (!running)
            for (QdJpLotStageUnit* u : std::initializer_list<QdJpLotStageUnit*>{&boss, &player, &disc, &body}) u->mPaused = 1;
    }
    ~Stage() {
        for (cUnit* s : shots) delete s;
        boss.kill();
    }
    // Fireballs from the player and flames from the boss by turns, spread
    // along their flights.
    cUnit* shot(int32_t i) {
        ++made;
        const float x = -170.0f + float((made * 37) % 160);
        if (i & 1) {
            auto* f = nQdJpLot::newLotEffect<cQdUnitJpLotEffectPlayerFire>(&player, &boss, 0);
            f->aim({x, 20.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f, 0.0f});
            f->start();
            return f;
        }
        auto* f = nQdJpLot::newLotEffect<cQdUnitJpLotEffectDraxoFlame>(vector3{-148.0f, 0.0f, 0.0f, 0.0f}, &boss,
                                                                      nullptr, 0, vector3{x + 60.0f, 70.0f, 0.0f, 0.0f});
        f->start();
        return f;
    }
    void frame() {
        if (live) collision.beginFrame();
        for (cUnit* u : std::initializer_list<cUnit*>{&boss, &player, &disc, &body}) {
            u->mDeltaTime = 1.0f;
            u->move();
        }
        for (auto& s : segments) {
            s->mDeltaTime = 1.0f;
            s->move();
        }
        if (live) {
            for (size_t i = 0; i < shots.size(); ++i) {
                shots[i]->mDeltaTime = 1.0f;
                shots[i]->move();
                if (!isUnitAlive(shots[i])) {
                    delete shots[i];
                    shots[i] = shot(int32_t(i));
                }
            }
            collision.update();
            collision.finishContacts();
        }
    }
};

void run(benchmark::State& state, bool live) {
    Stage stage(live);
    for (int i = 0; i < 30; ++i) stage.frame();
    for (auto _ : state) stage.frame();
    state.counters["hits"] = double(stage.boss.mPayingHits);
}

void BM_JackpotBattleStandIns(benchmark::State& state) { run(state, false); }
void BM_JackpotBattleFrame(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_JackpotBattleStandIns)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JackpotBattleFrame)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double frame = reporter.medians["BM_JackpotBattleFrame"], ref = reporter.medians["BM_JackpotBattleStandIns"];
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    std::printf("the paying battle's stage units and contacts: %.1f us, %.2f %% of the 33.3 ms frame; halted as the "
                "stand-ins %.1f us (%.2f %%)\n",
                frame, frame / 333.33, ref, ref / 333.33);
    benchmark::Shutdown();
    return 0;
}
