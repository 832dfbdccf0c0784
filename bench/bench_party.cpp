// One frame of a party game in its game phase with four stations playing
// (pressing start with credit), beside the main area's frame at four idle
// stations measured in the same run, against the 33.3 ms frame. The jump
// game twice: on its stage (the wheel, block ring and conveyor models
// loaded on a render device, the contact pass run, so the full windows
// and rings and the players touch the wheel and the blocks), and without
// the stage's models and contacts, the frame of its units alone. And on
// its stage in a full wave: every enemy kind live at every station, two
// medal trails and the warning's veil per station. The shooting game's
// frame, and the same at its busiest: every kind the spawner sends live at
// every station with two fireballs each, the contact pass run; and the
// same in the wizard's visit, with the wizard and its fire at every station.
#include "CabinetBench.h"

#include "content/PartyJumpContent.h"
#include "engine/render/sRender.h"
#include "engine/scene/rMaterial.h"
#include "game/party/cQdAreaPtShooting.h"
#include "game/party/cQdUnitPtJmpCenterCtrl.h"
#include "game/party/cQdUnitPtStgCenterCtrl.h"
#include "game/party/jump/cQdModelPtJmpGround.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdModelPtJmpCappel.h"
#include "game/party/jump/cQdModelPtJmpEnemy.h"
#include "game/party/jump/cQdModelPtJmpPropCappel.h"
#include "game/party/jump/cQdUnitPtJmpCoinCtrl.h"
#include "game/party/jump/cQdUnitPtJmpEnemyCtrl.h"
#include "game/party/jump/cQdUnitPtJmpEnemyMedal.h"
#include "game/party/jump/cQdUnitPtJmpFade.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"
#include "game/party/shooting/cQdModelPtStgBolter.h"
#include "game/party/shooting/cQdModelPtStgDekagrumb.h"
#include "game/party/shooting/cQdModelPtStgFireBall.h"
#include "game/party/shooting/cQdModelPtStgFuzebo.h"
#include "game/party/shooting/cQdModelPtStgGrumb.h"
#include "game/party/shooting/cQdModelPtStgMurla.h"
#include "game/party/shooting/cQdModelPtStgPlayer.h"
#include "game/party/shooting/cQdModelPtStgPlotto.h"
#include "game/party/shooting/cQdModelPtStgTarpo.h"
#include "game/party/shooting/cQdModelPtStgVellu.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/QdUnitLists.h"

#include "platform/gfx/TestAdapter.h"

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

enum Kind { MAIN_IDLE, JUMP, JUMP_STAGE, JUMP_WAVE, SHOOTING, SHOOTING_BUSY, SHOOTING_WIZARD };

// The party's clock never runs out while it is timed.
bool inGame(Kind k) {
    if (k == JUMP_STAGE || k == JUMP_WAVE) k = JUMP;
    if (k == SHOOTING_BUSY || k == SHOOTING_WIZARD) k = SHOOTING;
    sArea* areas = IArea();
    cArea* top = areas && areas->getDepth() ? areas->getArea(areas->getDepth() - 1) : nullptr;
    if (k == JUMP) {
        auto* a = kxCast<cQdAreaPtJump>(top);
        if (!a || !a->mpCenterCtrl) return false;
        a->mpCenterCtrl->mTimeLimit = 1.0e6f;
        return a->mpCenterCtrl->mRno == cQdUnitPtJmpCenterCtrl::STATE_GAME;
    }
    auto* a = kxCast<cQdAreaPtShooting>(top);
    if (!a || !a->mpCenterCtrl) return false;
    a->mpCenterCtrl->mTimeLimit = 1.0e6f;
    return a->mpCenterCtrl->mRno == cQdUnitPtStgCenterCtrl::STATE_GAME;
}

void run(benchmark::State& state, Kind kind) {
    setenv("QD7_COM1", "/nonexistent/qd7-no-line", 1);
    // The device the stage's model buffers live on: made before the
    // cabinet's resources and gone after them.
    std::unique_ptr<sRender> render;
    const bool stage = kind == JUMP_STAGE || kind == JUMP_WAVE;
    if (stage) {
        plat::gfx::resetAdapter();
        render = std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE, 0x23E);
    }
    {
        Cabinet cab(true);
        std::unique_ptr<sCollision> collision;
        // The stage's schedule, without which the jump's preparation waits.
        if (kind != MAIN_IDLE && kind != SHOOTING)
            for (const auto& [path, bytes] : content::partySchedules()) cab.content.add(path, &rScheduler::DTI, bytes);
        if (stage) {
            // Materials need the shader pack: the frame is timed without drawing.
            for (const content::PartyResource& r : content::partyResources())
                if (r.type != &rMaterial::DTI) cab.content.add(r.path, const_cast<KxDTI*>(r.type), r.bytes);
            collision.reset(new sCollision);
            cab.collision = collision.get();
        }
        if (kind == SHOOTING_BUSY || kind == SHOOTING_WIZARD) {
            collision.reset(new sCollision);
            cab.collision = collision.get();
        }
        cQdBackupDataSatellite& sat = *cab.sys->mpBackup->mpSatellite;
        if (kind != MAIN_IDLE) {
            // The main area saved underneath, as its switch leaves it.
            uint8_t* resume = gameResumeRecord();
            pushAreaRecord(resume);
            const bool jump = kind != SHOOTING && kind != SHOOTING_BUSY && kind != SHOOTING_WIZARD;
            setAreaRecordCode(resume, jump ? cQdAreaPtJump::kAreaCode : cQdAreaPtShooting::kAreaCode);
            cab.areas->setNextArea(jump ? &cQdAreaPtJump::DTI : &cQdAreaPtShooting::DTI);
            for (uint32_t s = 0; s < 4; ++s) {
                sat.inPlay(s) = 1;
                sat.mCredit[s] = 40;
            }
        }
        int n = 0;
        const auto ready = [&] { return kind == MAIN_IDLE ? cab.playing() : inGame(kind); };
        for (; n < 3000 && !ready(); ++n) cab.frame();
        if (!ready()) {
            state.SkipWithError(kind == MAIN_IDLE ? "the stations never reached their reels"
                                                  : "the party never reached its game");
            return;
        }
        // On its stage every station's wheel has its model, so the windows,
        // rings and contacts timed are the stage's.
        if (stage)
            for (uint32_t s = 0; s < 4; ++s) {
                auto* a = kxCast<cQdAreaPtJump>(IArea()->getArea(IArea()->getDepth() - 1));
                auto* sub = a ? kxCast<cQdUnitSubAreaPtJmp>(a->mSubArea[s]) : nullptr;
                if (!sub || !sub->mpGround || !sub->mpGround->mpModel) {
                    state.SkipWithError("a station's stage has no wheel model");
                    return;
                }
            }
        // The wave: made afresh every 120 frames, before the bullets fly off.
        const auto refill = [&] {
            // The last wave goes, found on its line (a unit that went by itself is gone from it).
            if (sUnit::MoveLine* l = cab.units->getMoveLine(15))
                for (cUnit* u = l->getFirst(); u; u = u->getNextUnit())
                    if ((kxCast<cQdModelPtJmpEnemy>(u) || kxCast<cQdUnitPtJmpEnemyMedal>(u) || kxCast<cQdModelPtJmpItemBase>(u)) &&
                        isUnitAlive(u))
                        u->kill();
            auto* a = kxCast<cQdAreaPtJump>(IArea()->getArea(IArea()->getDepth() - 1));
            for (uint32_t s = 0; a && s < 4; ++s) {
                auto* sub = kxCast<cQdUnitSubAreaPtJmp>(a->mSubArea[s]);
                if (!sub) continue;
                for (int32_t k = 0; k < 5; ++k)
                    if (cQdModelPtJmpEnemy* e = cQdUnitPtJmpEnemyCtrl::makeEnemy(k, int32_t(s)); e && !sub->addOwnedUnit(e, 15))
                        delete e;
                for (int32_t i = 0; i < 2; ++i) {
                    auto* m = new cQdUnitPtJmpEnemyMedal(int32_t(s));
                    m->mStartX = -200 + 40 * i;
                    m->mStartY = 20;
                    if (!sub->addUnit(m, 15)) delete m;
                }
                if (sub->mpEnemyCtrl && sub->mpEnemyCtrl->mpFade) sub->mpEnemyCtrl->mpFade->fadeIn();
                // The items over the stage and the coin ring turning with the blocks.
                for (cQdModelPtJmpItemBase* item : {static_cast<cQdModelPtJmpItemBase*>(new cQdModelPtJmpCappel(int32_t(s))),
                                                    static_cast<cQdModelPtJmpItemBase*>(new cQdModelPtJmpPropCappel(int32_t(s)))}) {
                    item->mPos = {nQdPtJmp::mirrored(int32_t(s)) ? 285.0f : -285.0f, 40.0f, 30.0f, 0.0f};
                    if (!sub->addOwnedUnit(item, 15)) delete item;
                }
                if (sub->mpCoinCtrl && sub->mpCoinCtrl->mState == cQdUnitPtJmpCoinCtrl::IDLE)
                    sub->mpCoinCtrl->mState = cQdUnitPtJmpCoinCtrl::BUILD;
            }
        };
        // The busiest field: every kind on the upper and lower floors and in
        // the lanes, two balls in flight, made afresh every 20 frames.
        const auto busy = [&] {
            for (uint32_t line = 11; line <= 15; ++line)
                if (sUnit::MoveLine* l = cab.units->getMoveLine(line))
                    for (cUnit* u = l->getFirst(); u; u = u->getNextUnit())
                        if (kxCast<cQdModelPtStgEnemy>(u) && isUnitAlive(u)) u->kill();
            auto* a = kxCast<cQdAreaPtShooting>(IArea()->getArea(IArea()->getDepth() - 1));
            for (uint32_t s = 0; a && s < 4; ++s) {
                auto* sub = kxCast<cQdUnitSubAreaPtStg>(a->mSubArea[s]);
                if (!sub || !sub->mpPlayer) continue;
                const float x0 = sub->getFieldCentreX();
                const int32_t st = int32_t(s);
                auto put = [&](cQdModelPtStgEnemy* e, float x, float y) {
                    e->mPos = {x0 + x, y, 300.0f, 0.0f};
                    if (!sub->addOwnedUnit(e, 13)) delete e;
                };
                put(new cQdModelPtStgFuzebo(st, 2), 150.0f, 178.0f);
                put(new cQdModelPtStgFuzebo(st, 1), -150.0f, 98.0f);
                put(new cQdModelPtStgDekagrumb(st, 2), 190.0f, 98.0f);
                put(new cQdModelPtStgGrumb(st, 1), -190.0f, 178.0f);
                put(new cQdModelPtStgTarpo(st, 2), 190.0f, 178.0f);
                put(new cQdModelPtStgPlotto(st, 1), -190.0f, 98.0f);
                put(new cQdModelPtStgVellu(st, 1), -138.0f, 30.0f);
                put(new cQdModelPtStgBolter(st, 1), -172.0f, 155.0f);
                auto* giant = new cQdModelPtStgBolter(st, 2);
                giant->makeGiant();
                put(giant, 252.0f, 137.0f);
                if (kind == SHOOTING_WIZARD) {
                    // The wizard warped in at one of its points, and a fire of its own at the player.
                    auto* w = new cQdModelPtStgMurla(st, s == 0 || s == 2 ? 1 : 2, 1);
                    w->mPos = {x0, 0.0f, 0.0f, 0.0f};
                    if (!sub->addOwnedUnit(w, 14)) delete w;
                    const vector3 at = sub->mpPlayer->mPos;
                    if (auto* f = cQdModelPtStgMurlaFire::create(at, st, s == 0 || s == 2 ? 1 : 2, {x0, 178.0f, 600.0f, 0.0f}))
                        if (!sub->addOwnedUnit(f, 14)) delete f;
                }
                for (int32_t i = sub->mpPlayer->mShotsInFlight; i < 2; ++i) {
                    const vector3 at = sub->mpPlayer->mPos;
                    auto* ball = cQdModelPtStgFireBall::create(st, sub->mpPlayer, {at.x, at.y, 980.0f, 0.0f},
                                                               {i ? -16.0f : 16.0f, 15.0f, 0.0f, 0.0f});
                    if (ball && sub->addUnit(ball, 14)) ++sub->mpPlayer->mShotsInFlight;
                    else delete ball;
                }
            }
        };
        uint32_t timed = 0;
        for (auto _ : state) {
            if (kind == JUMP_WAVE && timed++ % 120 == 0) refill();
            if ((kind == SHOOTING_BUSY || kind == SHOOTING_WIZARD) && timed++ % 20 == 0) busy();
            if (kind == MAIN_IDLE) {
                for (uint32_t s = 0; s < 4; ++s) sat.mCredit[s] = 40;
            } else {
                cab.play(n++);
                inGame(kind);
            }
            cab.frame();
        }
        if (kind != MAIN_IDLE && !inGame(kind)) state.SkipWithError("the party left its game while it was timed");
        if (kind == JUMP_WAVE) {
            // The wave timed was live: its enemies on their line.
            uint32_t live = 0;
            if (sUnit::MoveLine* l = cab.units->getMoveLine(15))
                for (cUnit* u = l->getFirst(); u; u = u->getNextUnit()) live += kxCast<cQdModelPtJmpEnemy>(u) && isUnitAlive(u);
            state.counters["enemies"] = double(live);
            if (live < 12) state.SkipWithError("the wave's enemies did not stay");
        }
        cab.collision = nullptr;
    }
    unsetenv("QD7_COM1");
}

void BM_MainAreaIdleFrame(benchmark::State& state) { run(state, MAIN_IDLE); }
void BM_PartyJumpFrame(benchmark::State& state) { run(state, JUMP); }
void BM_PartyJumpStageFrame(benchmark::State& state) { run(state, JUMP_STAGE); }
void BM_PartyJumpWaveFrame(benchmark::State& state) { run(state, JUMP_WAVE); }
void BM_PartyShootingFrame(benchmark::State& state) { run(state, SHOOTING); }
void BM_PartyShootingBusyFrame(benchmark::State& state) { run(state, SHOOTING_BUSY); }
void BM_PartyShootingWizardFrame(benchmark::State& state) { run(state, SHOOTING_WIZARD); }

BENCHMARK(BM_MainAreaIdleFrame)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartyJumpFrame)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartyJumpStageFrame)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartyJumpWaveFrame)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartyShootingFrame)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartyShootingBusyFrame)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartyShootingWizardFrame)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    for (const char* name : {"BM_PartyJumpFrame", "BM_PartyJumpStageFrame", "BM_PartyShootingFrame"})
        bench::printAgainstIdleMainArea(reporter, name, "four stations playing");
    const double bare = reporter.medians["BM_PartyJumpFrame"], stage = reporter.medians["BM_PartyJumpStageFrame"];
    if (bare > 0 && stage > 0)
        std::printf("the jump game's four stations on their stage: %.1f us (aim: under 3000 us), the same frame "
                    "without the stage's models and contacts %.1f us (ratio %.2f)\n",
                    stage, bare, stage / bare);
    const double wave = reporter.medians["BM_PartyJumpWaveFrame"];
    if (stage > 0 && wave > 0)
        std::printf("the jump game's four stations in a full wave: %.1f us, %.1f us above the same stage without "
                    "enemies (aim: under 3000 us added)\n",
                    wave, wave - stage);
    const double shooting = reporter.medians["BM_PartyShootingFrame"], busy = reporter.medians["BM_PartyShootingBusyFrame"];
    if (shooting > 0 && busy > 0)
        std::printf("the shooting game's four stations at their busiest: %.1f us (aim: under 3000 us), the game's "
                    "frame as the spawner sends them %.1f us (ratio %.2f)\n",
                    busy, shooting, busy / shooting);
    const double wizard = reporter.medians["BM_PartyShootingWizardFrame"];
    if (shooting > 0 && wizard > 0)
        std::printf("the shooting game's four stations in the wizard's visit, every kind live: %.1f us (aim: under "
                    "3000 us), the game's frame as the spawner sends them %.1f us (ratio %.2f)\n",
                    wizard, shooting, wizard / shooting);
    benchmark::Shutdown();
    return 0;
}
