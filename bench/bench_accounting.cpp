// The station accounting: the game result decision in games per second
// beside a bare decision written here from the same rules (no units, no
// records), and one frame of the accounting units (four station managers,
// the game manager, the sound unit, with the I/O unit and the simulated
// board answering on its own thread) against the 33.3 ms frame.
#include "engine/app/sUnit.h"
#include "engine/collision/KxRandom.h"
#include "engine/sound/sSound.h"
#include "game/cabinet/cQdUnitPayoutSatellite.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "game/shell/cQdSysSystem.h"
#include "sim/ioboard/IoBoardPeer.h"

#include "BenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace qdpayout;

// ---- the bare decision: the same steps on plain values ----

struct Bare {
    // The fixed seed gives each run the same sequence of draws.
    KxRandom rng{1};
    float balance = 0, reserve = 100, overflow = 0, centre = 500, jp0 = 300, jp1 = 200;
    uint32_t steer = 0, boost = 0, cboost = 0;
    uint8_t up = 0, rate = 100;
    uint32_t in = 0, out = 0;
    QdGameResult g{};

    // Draws an index into n weights from a number between 0 and 99999. Callers take a result equal
    // to n as no entry hit: kind 15 after the 15-entry draw, or i < 5 failing after the five-entry
    // one.
    uint32_t draw(const uint32_t* w, uint32_t n) { return pick(w, n, rng.next() % 100000); }

    void decide(uint32_t b) {
        if (steer == 0) {
            // The gap between the due return and what was paid out, cut to a whole number. With in
            // 1000, rate 100 and out 1600 it is -600, so a positive balance is dropped and
            // steering down starts for 5000 staked.
            const double d = double(int64_t(double(in) * rate * 0.01 - double(out)));
            if (d < -500) balance = balance > 0 ? 0 : balance, up = 0, steer = 5000;
            else if (d > 300) balance = balance < 0 ? 0 : balance, up = 1, steer = 3000;
        }
        // Moves at most one step of 50 a game: an overflow of 260 becomes 210 and the balance
        // gains 50.
        if (overflow > 250) overflow -= 50, balance += 50;
        // Read once at the start, because forcedLeft is counted down further on while the table
        // rows and refunds of this game must follow the state it began in.
        const bool forced = g.forcedLeft != 0;
        float F = 1;
        if (!forced) {
            float term = 0;
            if (steer) {
                if (steer > b) steer -= b;
                else steer = 0, up = 0;
                term = up ? 0.1f : -0.1f;
            }
            float sum = term + float(rate) * 0.01f;
            if (boost || balance > 0) {
                // A new boost is paid for up front, which can take the balance below zero. It is
                // then used up by the stake: 300 lasts 60 games at a bet of 5.
                if (!boost) balance -= kBoostLength[0] * kBoostStrength[1], boost = 300;
                boost = boost > b ? boost - b : 0;
                sum += kBoostStrength[1];
            }
            if (cboost) cboost = cboost > b ? cboost - b : 0, sum += kBoostStrength[0];
            int P = int(sum * 100.0f);
            // The clamp keeps the index into kRate between 0 and 90: a sum of 1.75 gives 175, is
            // cut to 150 and reads entry 90.
            P = P < 60 ? 60 : P > 150 ? 150 : P;
            F = kRate[P - 60];
        }
        // Rows are picked by bet - 1, so b must be at least 1; the benchmark passes 1 to 5.
        const float* sh = kBetShare[b - 1];
        jp0 += float(b) * sh[0];
        if (jp0 >= 2000) overflow += jp0 - 2000, jp0 = 2000;
        if (jp1 >= 2000) overflow += jp1 - 2000, jp1 = 2000;
        if (!forced) {
            // In normal play each share put into a pool also comes off F, so these lines must run
            // before the kind weights are scaled. Forced games keep F at 1 and feed only jp0.
            F -= sh[0];
            reserve += float(b) * sh[1];
            F -= sh[1];
            if (reserve >= 130) balance += reserve - 130, reserve = 130;
            overflow += float(b) * sh[2];
            F -= sh[2];
            const float c = kCentreShare[b - 1][1];
            F -= c;
            centre += float(b) * c;
            if (centre >= 1000) overflow += centre - 1000, centre = 1000;
        }
        // Normal games use kind rows 0 to 4 and forced ones 5 to 9: a bet of 3 reads row 2 or row
        // 7.
        const uint32_t k = b + (forced ? 5 : 0);
        uint32_t w[15];
        for (int i = 0; i < 15; ++i) w[i] = uint32_t(static_cast<long double>(kKindRows[k - 1][i]) * F);
        int32_t kind = int32_t(draw(w, 15));
        // A losing game becomes kind 11 once the balance reaches 100. The charge is 120, so a
        // balance of exactly 100 ends at -20.
        if (!forced && kind == 15 && balance >= 100) balance -= 120, kind = 11;
        g.kind = kind;
        g.symbolA = g.symbolB = g.symbolC = 1;
        g.sub3 = g.sub4 = g.sub14 = 0;
        if (kind <= 2) {
            g.symbolA = int32_t(draw(kSymbolRows[k - 1], 13));
            if (kind >= 1) g.symbolB = int32_t(draw(kSymbolRows[k - 1], 13));
            if (kind == 2) g.symbolC = int32_t(draw(kSymbolRows[k - 1], 13));
        } else if (kind == 3) g.sub3 = int32_t(draw(kKind3Rows[k - 1], 10));
        else if (kind == 4) g.sub4 = int32_t(draw(kKind4Rows[k - 1], 14));
        else if (kind == 14) g.sub14 = int32_t(draw(kKind14Rows[k - 1], 2));
        g.presentation = kind == 15 ? int32_t(draw(kLosePresentation, 11)) : kind + 11;
        // Losing games draw their presentation from 11 entries and the other kinds take kind + 11,
        // up to 25, hence 26 rows per state. Kind 4 in a forced game has presentation 15 and reads
        // row 41.
        const uint32_t row = 26 * (forced ? 1 : 0) + uint32_t(g.presentation);
        g.presentationValue = g.presentation == 0 ? 0 : int32_t(draw(kPresentationValueRows[row], 33));
        // While a result is held back, the newly drawn one is not played and its refund goes to
        // the balance. With holdLeft set to 2, that game and the next show kind 15, and the one
        // after brings out the held result.
        if (g.holdLeft > 0) {
            --g.holdLeft;
            balance += kRefund[forced][g.kind];
            if (g.holdLeft > 0) g.presentationValue = 0, g.kind = 15;
            else {
                if (g.kind != 15) ++g.holdDiscarded;
                // Copies a run of fields starting at kind, so this relies on their order in
                // QdGameResult.
                std::memcpy(&g.kind, g.heldFields, sizeof g.heldFields);
                g.presentation = g.heldPresentation;
                g.presentationValue = g.heldPresentationValue;
            }
        } else {
            g.holdIndex = g.presentationValue < 30 ? int32_t(draw(kHoldIndexRows[row], 37)) : 0;
            g.holdLeft = kHoldCount[g.holdIndex];
            if (g.holdLeft > 0) {
                // The result must be saved before kind and presentationValue are overwritten
                // below.
                std::memcpy(g.heldFields, &g.kind, sizeof g.heldFields);
                g.heldPresentation = g.presentation;
                g.heldPresentationValue = g.presentationValue;
                g.presentationValue = 0;
                g.kind = 15;
            }
        }
        if (forced) {
            ++g.forcedPlayed;
            --g.forcedLeft;
            if (g.forcedPlayed > 1) ++g.forcedCounted;
            // The last forced game gets a kind from 5 to 8, and each one that leaves a multiple of
            // five gets 9 to 12.
            if (g.forcedLeft == 0 || g.forcedLeft % 5 == 0) {
                g.kind = int32_t(draw(kForcedKind, 4)) + (g.forcedLeft == 0 ? 5 : 9);
                g.presentation = g.kind + 11;
                g.presentationValue = int32_t(draw(kPresentationValueRows[26 + g.presentation], 33));
                // The forced kind replaces a hold in progress, so the hold is dropped and the held
                // kind refunded.
                if (g.holdLeft > 0) g.holdLeft = 0, balance += kRefund[1][g.heldFields[0] & 15];
            }
        } else {
            g.forcedPlayed = g.forcedCounted = 0;
        }
        // Tests the kind after the hold step, so a held 9 to 12 starts its forced run only when it
        // is brought out.
        if (g.kind >= 9 && g.kind <= 12 && g.forcedLeft == 0) {
            const uint32_t i = draw(kForcedLengthWeights, 5);
            g.forcedLeft = i < 5 ? kForcedLengths[i] : 0;
            g.forcedPlayed = g.forcedCounted = 0;
        }
    }
};

void BM_BareDecision(benchmark::State& state) {
    Bare bare;
    bare.g.kind = 15;
    uint32_t bet = 1;
    for (auto _ : state) {
        bare.decide(bet);
        bet = bet % 5 + 1;
        benchmark::DoNotOptimize(bare.g);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The cabinet's units over records without a card.
struct Cabinet {
    // Members are destroyed in reverse order, so the unit manager outlives the sound unit and the
    // system.
    std::unique_ptr<sUnit> units{new sUnit(32, 32)};
    std::unique_ptr<sSound> sound{new sSound};
    std::unique_ptr<cQdSysSystem> sys{new cQdSysSystem};
    Cabinet() {
        sys->mpBackup = new cQdUnitBackup;
        cQdUnitBackup::resetImage(sys->mpBackup->mpImage);
        sys->mpBackup->deserializeRecords();
        sys->createIo();
        sys->createSound();
        sys->createGameManager();
        sys->createCenterManager();
        sys->createSatelliteManagers();
    }
    ~Cabinet() {
        delete sys->mpBackup;
        // Cleared so that the system's teardown below does not find a dangling pointer.
        sys->mpBackup = nullptr;
        sys.reset();
        // This is the manager's own reset(), not the smart pointer's; the object itself goes
        // later.
        units->reset();
    }
    void frame() {
        units->update();
        units->sync();
        units->moveAfter();
        sound->update();
    }
};

void BM_DecideGameResult(benchmark::State& state) {
    // Set before the cabinet is built, so its serial line has no board behind it and the decision
    // is timed alone.
    setenv("QD7_COM1", "/nonexistent/qd7-no-line", 1);
    Cabinet cab;
    cab.frame();
    cQdUnitPayoutSatellite* unit = cab.sys->mpSatelliteManager[1]->mPayoutUnit;
    if (!unit) {
        state.SkipWithError("no payout unit");
        return;
    }
    uint8_t bet = 1;
    for (auto _ : state) {
        unit->decideGameResult(bet);
        bet = uint8_t(bet % 5 + 1);
        benchmark::DoNotOptimize(cab.sys->mpBackup->mpSatellite->mGameResult[1]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    unsetenv("QD7_COM1");
}

void BM_AccountingFrame(benchmark::State& state) {
    sim::IoBoardPeer board;
    const std::string link = "/tmp/qd7bench-" + std::to_string(getpid()) + ".pty";
    if (!board.open(link)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    board.setHopperRate(50);
    board.start();
    setenv("QD7_COM1", link.c_str(), 1);
    {
        // The inner block ends the cabinet's life while the board is still running, before
        // board.stop().
        Cabinet cab;
        // Runs frames until the serial link is up, giving up after 2000 tries of at least 1 ms.
        for (int i = 0; i < 2000 && !(cab.sys->mpIo->mpSerial && cab.sys->mpIo->mpSerial->m_bConnected); ++i) {
            cab.frame();
            usleep(1000);
        }
        int n = 0;
        for (auto _ : state) {
            // Medals keep coming and going so that every step of the road runs.
            if (++n % 64 == 0) {
                state.PauseTiming();
                for (int s = 0; s < 4; ++s) board.insertMedals(s, 20);
                state.ResumeTiming();
            }
            cab.frame();
        }
    }
    board.stop();
    unsetenv("QD7_COM1");
}

BENCHMARK(BM_BareDecision)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DecideGameResult)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
// main divides this median by 33333.3, so the unit must stay microseconds.
BENCHMARK(BM_AccountingFrame)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    const double ours = reporter.medians["BM_DecideGameResult"], bare = reporter.medians["BM_BareDecision"];
    // Times are compared the other way round to give a speed ratio: 200 ns bare against 400 ns
    // ours is 0.5.
    if (ours > 0 && bare > 0)
        std::printf("decideGameResult: %.0f games/s; bare decision: %.0f games/s; ratio %.2f (aim at least 0.5)\n",
                    1e9 / ours, 1e9 / bare, bare / ours);
    const double frame = reporter.medians["BM_AccountingFrame"];
    if (frame > 0)
        std::printf("accounting frame with the board: %.1f us, %.3f %% of the 33.3 ms frame (aim below 0.5 %%)\n",
                    frame, 100.0 * frame / 33333.3);
    benchmark::Shutdown();
    return 0;
}
