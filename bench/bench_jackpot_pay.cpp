// One frame with the JP pay-out's show at all four stations at once, each
// with a full coin list (120 shower coins rolling) and seven boxes standing
// in the lanes, the character's touch tests included, beside the main area's
// frame at four idle stations of the same cabinet measured in the same run,
// against the 33.3 ms frame.
#include "CabinetBench.h"

#include "game/chance/cQdUnitJpPayObjects.h"
#include "game/chance/cQdUnitSubAreaJpPay.h"
#include "game/shell/cQdAreaMain.h"

#include <cstdio>
#include <thread>

namespace {

cQdUnitSubAreaJpPay* payAt(uint32_t s) {
    cQdAreaMain* m = cQdAreaMain::getCurrent();
    return m ? kxCast<cQdUnitSubAreaJpPay>(m->mSubArea[s]) : nullptr;
}

bool allShowing() {
    for (uint32_t s = 0; s < 4; ++s) {
        const cQdUnitSubAreaJpPay* p = payAt(s);
        if (!p || p->mBlock.phase != 1 || !p->mCrediting) return false;
    }
    return true;
}

// Fills each station's lists with objects that live on: no spawn, no end.
void fill() {
    for (uint32_t s = 0; s < 4; ++s) {
        cQdUnitSubAreaJpPay* p = payAt(s);
        p->mNextSpawnTime = 1e9f;
        if (p->mPlayer) p->mPlayer->mY = 1000.0f;   // touch tests run, nothing is caught
        while (p->mCoinCount < cQdUnitSubAreaJpPay::kCoins) {
            auto* c = new cQdModelJpPayCoin(int32_t(s), -160.0f + 2.7f * float(p->mCoinCount), 7.0f, p->mCoinCount & 1);
            c->mState = 3;
            c->mLifetime = 1e9f;
            c->mVx = c->mDirection ? 1.5f : -1.5f;
            if (!p->addUnit(c, 11)) break;
            p->mCoins[p->mCoinCount++] = c;
        }
        for (uint32_t lane = 0; lane < 7 && p->mObjectCount < 7; ++lane) {
            if (p->mLaneMask & (1u << lane)) continue;
            auto* b = new cQdUnitJpPayObjectTBox(int32_t(s), lane, 30);
            b->mOpenDelay = 1e9f;
            if (!p->addUnit(b, 11)) break;
            p->mObjects[p->mObjectCount++] = b;
            p->mLaneMask |= 1u << lane;
        }
    }
}

void run(benchmark::State& state, bool pay) {
    setenv("QD7_COM1", "/nonexistent/qd7-no-line", 1);
    {
        Cabinet cab(true);
        int n = 0;
        for (; n < 8000 && !cab.playing(); ++n) {
            cab.play(n);
            cab.frame();
        }
        if (!cab.playing()) {
            state.SkipWithError("the stations never reached their reels");
            return;
        }
        if (pay) {
            for (uint32_t s = 0; s < 4; ++s) {
                cab.sys->mpBackup->mpSatellite->mLastJpMeter[s] = 9999;
                cQdAreaMain::getCurrent()->chooseStationNext(cQdUnitSubAreaJpPay::kCode, s);
            }
            for (n = 0; n < 3000 && !allShowing(); ++n) cab.frame();
            if (!allShowing()) {
                state.SkipWithError("the pay-outs never reached their show");
                return;
            }
            fill();
            cab.frame();
        }
        for (auto _ : state) cab.frame();
    }
    unsetenv("QD7_COM1");
}

void BM_MainAreaIdleFrame(benchmark::State& state) { run(state, false); }
void BM_JackpotPayFrame(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_MainAreaIdleFrame)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JackpotPayFrame)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    bench::printAgainstIdleMainArea(reporter, "BM_JackpotPayFrame", "four pay-out shows with full lists");
    benchmark::Shutdown();
    return 0;
}
