// The fire reach's contact frame at its busiest: ten small enemies on the
// ground registering their touch capsules, the picture target its sphere,
// two fireballs in flight and the character requesting their contacts,
// the pass with its callbacks; beside a plain loop that tests the same
// spheres and capsule against the same capsules and sphere pairwise (the
// reference, measured in the same run). Aim: at most three times the
// plain loop, and below 2 % of the 33.3 ms frame for four stations.
#include "BenchSupport.h"
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollision.h"
#include "engine/collision/sCollisionNode.h"
#include "game/reel/reach/QdReachShared.h"
#include "game/reel/reach/cQdModelFireRchEnemy.h"
#include "game/reel/reach/cQdModelFireRchPlayer.h"
#include "game/reel/reach/cQdUnitFireRchManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kEnemies = 10;

// One station's stage: the units started, the manager frozen so that
// nothing walks off between the frames measured.
struct Stage {
    sMain main;
    sUnit units{32, 32};
    sCollision collision;
    cQdUnitFireRchManager* manager = new cQdUnitFireRchManager(nullptr, 0, 1);
    std::vector<cQdModelFireRchgrumb*> enemies;
    cQdModelFireRchReelPic* target = nullptr;
    cQdEffectFireRchFireBall* balls[2] = {};
    cQdModelFireRchPlayer* player = nullptr;

    Stage() {
        // The pass in place, as one station's share of the frame is measured.
        main.setJobThreadNum(0);
        main.update();
        manager->m_iState = 5;
        manager->m_bFreeze = 1;
        for (int i = 0; i < kEnemies; ++i) {
            auto* e = new cQdModelFireRchgrumb(manager, 0);
            e->mPos = {-cQdUnitFireRchManager::kSmallSlotX[i], 0.0f, 0.0f, 0.0f};
            units.addUnit(15, e, nullptr);
            enemies.push_back(e);
        }
        target = new cQdModelFireRchReelPic(0, manager, 1);
        units.addUnit(15, target, nullptr);
        for (int i = 0; i < 2; ++i) {
            balls[i] = nQdReach::newEffect<cQdEffectFireRchFireBall>(0, manager);
            balls[i]->mPos = {-80.0f, 0.0f, 480.0f, 0.0f};
            balls[i]->setOfs({-16.0f, 15.0f, 0.0f, 0.0f});
            units.addUnit(21, balls[i], nullptr);
        }
        player = new cQdModelFireRchPlayer(manager, 0);
        player->mPos = {-80.0f, 0.0f, 400.0f, 0.0f};
        units.addUnit(14, player, nullptr);
        units.update();
        for (cQdModelFireRchgrumb* e : enemies) e->mPos.y = 0.0f;
    }
    ~Stage() {
        units.killAll();
        units.update();
        units.update();
        delete manager;
    }
    // The two fireballs mid-way, one in the first enemies, one short of them.
    void placeBalls() {
        const float x[2] = {-186.0f, -150.0f};
        for (int i = 0; i < 2; ++i) {
            cQdEffectFireRchFireBall* b = balls[i];
            b->m_bFirstDrop = 0;
            b->m_bHit = 0;
            b->m_fAge = 10.0f;
            b->m_fArcTime = 2.0f;
            b->m_vBase = {x[i], 0.0f, 480.0f, 0.0f};
            b->m_vPrevPos = {x[i] + 9.0f, 10.0f, 480.0f, 0.0f};
        }
    }
    // One frame's contacts, as the units make them: registrations,
    // requests, the pass and the callbacks' records.
    uint32_t frame() {
        collision.beginFrame();
        for (cQdModelFireRchgrumb* e : enemies) e->registerTouch();
        nQdReach::registerNode(target->m_pNode, 0);
        placeBalls();
        for (cQdEffectFireRchFireBall* b : balls) b->fly();
        player->m_pCapsule->mCapsule = {{-80.0f, 0.0f, 0.0f, 0.0f}, {-80.0f, 24.0f, 0.0f, 0.0f}, 9.0f};
        nQdReach::requestNode(player->m_pNode, 0, player,
                              static_cast<sCollision::ContactFn>(&cQdModelFireRchPlayer::onContact), 3);
        collision.update();
        collision.finishContacts();
        uint32_t hits = 0;
        for (cQdEffectFireRchFireBall* b : balls) {
            hits += b->m_pHitEnemy != nullptr;
            b->m_pHitEnemy = b->m_pHitTarget = nullptr;
        }
        return hits;
    }
};

void BM_FireReachContacts(benchmark::State& state) {
    Stage stage;
    uint32_t hits = 0;
    for (auto _ : state) hits += stage.frame();
    benchmark::DoNotOptimize(hits);
    state.counters["hits"] = double(hits) / double(state.iterations());
}

// The same shapes tested pairwise by a plain loop, the first enemy hit kept.
void BM_PlainPairwise(benchmark::State& state) {
    Stage stage;
    stage.frame();
    std::vector<KxGeomCapsule> bodies;
    for (cQdModelFireRchgrumb* e : stage.enemies) bodies.push_back(*e->m_pCapsule);
    const KxGeomSphere target = *stage.target->m_pSphere;
    KxGeomSphere balls[2] = {*stage.balls[0]->m_pSphere, *stage.balls[1]->m_pSphere};
    const KxGeomCapsule player = *stage.player->m_pCapsule;
    uint32_t hits = 0;
    for (auto _ : state) {
        for (const KxGeomSphere& b : balls) {
            const KxGeomCapsule* first = nullptr;
            for (const KxGeomCapsule& c : bodies)
                if (!first && b.isHit(c.mCapsule)) first = &c;
            hits += first != nullptr;
            hits += b.isHit(target.mSphere) ? 0x10000u : 0u;
        }
        for (const KxGeomCapsule& c : bodies) hits += player.isHit(c.mCapsule) ? 0x100u : 0u;
        benchmark::DoNotOptimize(balls);
    }
    benchmark::DoNotOptimize(hits);
}

BENCHMARK(BM_FireReachContacts)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainPairwise)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    const double game = reporter.medians["BM_FireReachContacts"], plain = reporter.medians["BM_PlainPairwise"];
    if (game > 0 && plain > 0)
        std::printf("fire reach contact frame: %.0f ns, plain pairwise loop %.0f ns: %.2f times (aim at most 3); "
                    "four stations %.3f %% of the 33.3 ms frame (aim below 2 %%)\n",
                    game, plain, game / plain, 4.0 * game / 33.3e6 * 100.0);
    benchmark::Shutdown();
    return 0;
}
