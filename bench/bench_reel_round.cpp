// A reel round from the lever (the result handed) to the bet reset, in
// virtual frames, for a table of results, beside the sum of the fixed
// waits the round's states ask for (one frame for each state passed
// through, the stop wait of 45 frames, the counted frames of the stop
// sequence and of the award). Aim: at most 1.1 times the fixed waits; the
// rest is the reels' motion and the waits on units (notices). Each
// state's frames are printed after the figures.
#include "CabinetBench.h"
#include "engine/collision/KxRandom.h"
#include "game/reel/cQdUnitSubAreaReel.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <vector>

namespace {

QdGameResult resultOf(int32_t kind, std::initializer_list<std::pair<uint32_t, int32_t>> fields) {
    QdGameResult g{};
    std::memcpy(reinterpret_cast<uint8_t*>(&g), &kind, 4);
    for (const auto& [offset, v] : fields) std::memcpy(reinterpret_cast<uint8_t*>(&g) + offset, &v, 4);
    return g;
}

struct Case {
    const char* name;
    QdGameResult result;
    int stop;    // frames of the stop sequence's states, from 103 to the award
    int award;   // frames of the award's states, from 149's choice to 177
};

// Passed once each: 0, 23, 24, 54, 55, 56, 58, 148, 149 (its choice comes
// on its second frame, 2), 177, 18, 19; counted: the stop wait 57 (45).
constexpr int kSpine = 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 2 + 1 + 1 + 1 + 45;
// Without a reach: 103 once, then 128's 19 idle frames.
constexpr int kPlainStop = 1 + 19;
// Through the reach and its hit line: 103 counts to 15, 104 once, 113
// after 1 (2), 114 to 62, 115 once, 125 to 16, 129 to the next counted
// frame (2), 130, 126 and 127 once.
constexpr int kReachStop = 15 + 1 + 2 + 62 + 1 + 16 + 2 + 1 + 1 + 1;

const Case kCases[] = {
    // 171 and 173 pass once each, 172 counts 4 frames.
    {"no award", resultOf(15, {{56, 3}}), kPlainStop, 1 + 4 + 1},
    // 150 counts to its 63rd frame; the wait for the medal-get notice
    // beyond it is the notice's, not fixed. 152 as 150, then 153 once.
    {"even line", resultOf(5, {}), kReachStop, 63},
    {"odd line", resultOf(11, {}), kReachStop, 63 + 1},
};

// The states that wait on a unit, with the frames they count themselves:
// the reels' last stop approaches (104, 113, 129) and the settling at the
// round's end (148); the award's medal-get notice (150, 152 beyond their
// 63 counted frames, 153), whose own hold is 90 frames with its begin and
// end between.
struct UnitWait {
    int32_t state;
    int fixed;
    bool notice;
};
constexpr UnitWait kUnitWaits[] = {{104, 1, false}, {113, 2, false}, {129, 2, false}, {148, 1, false},
                                   {150, 63, true}, {152, 63, true}, {153, 1, true}};

struct Rest {
    const char* name;
    int frames, waits, reels, notices;
};

cQdUnitSubAreaReel* reelOf(uint32_t s) {
    const cQdAreaMain* m = cQdAreaMain::getCurrent();
    return m ? kxCast<cQdUnitSubAreaReel>(m->mSubArea[s]) : nullptr;
}

} // namespace

int main() {
    setenv("QD7_COM1", "/nonexistent/qd7-no-line", 1);
    {
        Cabinet cab(true);
        for (int n = 0; n < 3000 && !cab.playing(); ++n) cab.frame();
        constexpr uint32_t s = 1;
        std::printf("%-10s %8s %8s %6s  states\n", "result", "frames", "waits", "ratio");
        std::vector<Rest> rest;
        for (const Case& c : kCases) {
            for (int i = 0; i < 3000 && !(reelOf(s) && reelOf(s)->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle); ++i) {
                cab.play(2, 0);
                cab.frame();
            }
            cQdUnitSubAreaReel* reel = reelOf(s);
            if (!reel || reel->m_iFlowNo != cQdUnitSubAreaReel::kFlowIdle) {
                std::printf("%s: the station never came back to idle\n", c.name);
                return 1;
            }
            gRandom.setSeed(7);
            reel->raiseBet();
            reel->applyGameResult(c.result, false);
            int frames = 0;
            // Each state passed and the frames it lasted.
            std::vector<std::pair<int32_t, int>> seen;
            for (; frames < 4000 && reel->m_iFlowNo != cQdUnitSubAreaReel::kFlowNew; ++frames) {
                const int32_t was = reel->m_iFlowNo;
                cab.play(2, 0);
                cab.frame();
                if (seen.empty() || seen.back().first != was) seen.push_back({was, 0});
                ++seen.back().second;
            }
            const int waits = kSpine + c.stop + c.award;
            // Frames beyond their fixed count in the states that wait on a
            // unit: a reel coming to rest, or the station's notice.
            int reels = 0, notices = 0;
            for (const auto& [state, n] : seen)
                for (const UnitWait& w : kUnitWaits)
                    if (w.state == state && n > w.fixed) (w.notice ? notices : reels) += n - w.fixed;
            std::printf("%-10s %8d %8d %6.3f ", c.name, frames, waits, double(frames) / waits);
            for (const auto& [state, n] : seen) std::printf(" %d:%d", state, n);
            std::printf("\n");
            rest.push_back({c.name, frames, waits, reels, notices});
        }
        std::printf("\nwhere the frames beyond the fixed waits go:\n%-10s %8s %8s %8s %10s\n", "result", "reels",
                    "notices", "the rest", "rest/waits");
        for (const Rest& r : rest)
            std::printf("%-10s %8d %8d %8d %10.3f\n", r.name, r.reels, r.notices, r.frames - r.reels - r.notices,
                        double(r.frames - r.reels - r.notices) / r.waits);
    }
    unsetenv("QD7_COM1");
    std::printf("processors: %u (frames are virtual: the figures do not depend on the load)\n",
                std::thread::hardware_concurrency());
    return 0;
}
