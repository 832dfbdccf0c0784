// make run's JP step scenario played against the game on the rig: the
// simulated board runs the scenario's player and answers every frame's
// request, as in the cabinet, so the character moves as it does there at
// any frame rate. The route is the script's own (its "# cell N" notes).
#include "tests/game/jackpot/JpStepRig.h"

#include "engine/collision/KxRandom.h"
#include "sim/ioboard/IoBoardPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using steprig::Game;

std::string scenarioText() {
    std::ifstream in(std::string(QD7_RUN_SCRIPTS) + "/scenarios/jpstep.txt");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The cells of the route, 0-15, in the script's order.
std::vector<int32_t> routeOf(const std::string& text) {
    std::vector<int32_t> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        int n = 0;
        if (std::sscanf(line.c_str(), "# cell %d", &n) == 1) out.push_back(n - 1);
    }
    return out;
}

} // namespace

TEST(JpStepScenario, ThePlayerOfMakeRunTurnsEachPanelItStopsUnderInAFreshGame) {
    const std::string text = scenarioText();
    const std::vector<int32_t> route = routeOf(text);
    ASSERT_EQ(route.size(), 16u);
    int32_t withPairs = 0;
    // Walls of three seeds; the board on time, and late for one frame in 23.
    const struct {
        uint32_t seed, lateEvery;
    } kRuns[] = {{5, 0}, {23, 23}, {71, 0}};
    for (const auto& run : kRuns) {
        SCOPED_TRACE(run.seed);
        Game g(2, Game::WithBoard{});
        ASSERT_TRUE(g.cab.connect());
        g.cab.lateEvery = run.lateEvery;
        gRandom.setSeed(run.seed);
        g.enter();
        std::string error;
        ASSERT_TRUE(g.cab.board->addScript(text, &error)) << error;
        // The panels the character turned, in order, and those open before play.
        std::vector<int32_t> turned;
        uint16_t openAtPlay = 0;
        bool playing = false;
        int32_t counters[jpstep::kKinds] = {};
        int32_t mode = 0, pairs = 0, ending = -1;
        bool seenTurning[jpstep::kCells] = {};
        ASSERT_TRUE(g.runTo(
            [&] {
                cQdUnitSubAreaJpStep* s = g.step();
                if (!s) return g.done();
                if (s->mRunning && !playing) {
                    playing = true;
                    for (int32_t c = 0; c < jpstep::kCells; ++c)
                        if (s->mpPanels[c] && s->mpPanels[c]->getState() != cQdModelJpStepPanel::CLOSED)
                            openAtPlay |= uint16_t(1u << c), seenTurning[c] = true;
                }
                if (s->mRunning)
                    for (int32_t c = 0; c < jpstep::kCells; ++c)
                        if (s->mpPanels[c] && s->mpPanels[c]->getState() != cQdModelJpStepPanel::CLOSED &&
                            !seenTurning[c]) {
                            seenTurning[c] = true;
                            turned.push_back(c);
                        }
                if (s->mPhase == jpstep::PHASE_OVER && ending < 0) {
                    std::copy(std::begin(s->mCounters), std::end(s->mCounters), counters);
                    mode = s->mGameMode;
                    pairs = s->mPairs;
                    ending = s->mTimedOut ? 2 : s->mAllPairs ? 1 : 0;
                }
                return false;
            },
            20000));
        ASSERT_TRUE(playing);
        // Every stop of the route at a closed panel turned it, in the route's
        // order, until a pair ended the game.
        std::vector<int32_t> expected;
        for (int32_t c : route)
            if (!(openAtPlay >> c & 1)) expected.push_back(c);
        ASSERT_FALSE(turned.empty());
        ASSERT_LE(turned.size(), expected.size());
        EXPECT_EQ(turned, std::vector<int32_t>(expected.begin(), expected.begin() + long(turned.size())));
        // A pair ended it before the clock: the sweep is quicker than 90 s.
        EXPECT_NE(ending, 2);
        // The result went onto the credit once, beside the 10 medals the player put in.
        const jpstep::Settlement pay = jpstep::settle(mode, counters, ending);
        EXPECT_EQ(g.creditGain(), 10 + pay.medals + pay.consolation);
        EXPECT_EQ(g.stepGain(0), pay.stepsM);
        EXPECT_EQ(g.stepGain(1), pay.stepsP);
        if (pairs > 0) ++withPairs;
    }
    EXPECT_GE(withPairs, 2);
}
