// The JP step game's timed sounds on the main area's rig: the explanation's
// page ticks (at 4 s a page or at an A press) with its lamps, and the
// character's step sounds as the walking motion passes its frames. The
// frames are jpstep_timing_golden.py's.
#include "tests/game/cabinet/SeBanks.h"
#include "tests/game/jackpot/JpStepRig.h"

#include "engine/collision/KxRandom.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using steprig::Game;
using Heard = std::vector<std::pair<int, std::pair<int, int>>>;   // frame, (bank, request)

constexpr int kPageFrames = 121;
// (walking frame, request) of bank 2 over the first 60 walking frames.
const std::vector<std::pair<int, int>> kSteps = {{3, 16},  {9, 17},  {15, 16}, {21, 17}, {27, 16},
                                                 {33, 17}, {39, 16}, {45, 17}, {50, 16}, {56, 17}};

// The sounds of bank `bank`, requests first-last, the station started in the frame.
void listen(Game& g, const SeBanks& se, int frame, int bank, Heard& out, int first = 0, int last = 1 << 30) {
    for (const auto& s : se.started(g.cab.takeSe(), 0))
        if (s.first == bank && s.second >= first && s.second <= last) out.push_back({frame, s});
}

} // namespace

TEST(JpStepSound, TheExplanationTicksEachPageAtFourSecondsOrAtAnAPressAndPutsItsLampsOut) {
    for (bool pressing : {false, true}) {
        SCOPED_TRACE(pressing);
        gRandom.setSeed(9);
        Game g(2);
        g.enter();
        SeBanks se(*g.cab.sys->mpSound);
        g.cab.takeSe();
        Heard heard;
        int loop = -1, frame = 0;
        std::vector<int> presses;
        cQdGuiJpStepInstruction* ins = nullptr;
        for (; frame < 4000; ++frame) {
            // Five presses 20 frames apart from the first page on.
            if (pressing && loop >= 0 && presses.size() < 5 && frame == loop + 10 + 20 * int(presses.size())) {
                // Held with its press edge for a frame, then released, as the board reports it.
                presses.push_back(frame);
                g.rig.hold(0, {mainrig::A});
                g.rig.edges->mPress[0] |= 1u << mainrig::A;
                g.frame();
                listen(g, se, frame, 1, heard, 23, 25);
                g.rig.hold(0, {});
                g.rig.edges->mRelease[0] |= 1u << mainrig::A;
                continue;
            }
            g.frame();
            listen(g, se, frame, 1, heard, 23, 25);
            cQdUnitSubAreaJpStep* s = g.step();
            if (s && s->mpInstruction) ins = s->mpInstruction;
            if (ins && loop < 0 && ins->mState == 2) {
                loop = frame;
                EXPECT_EQ(g.rig.lamp(0, 0), 3);   // the start lamp blinks
                EXPECT_EQ(g.rig.lamp(0, 1), 0);
            }
            if (s && !s->mpInstruction && loop >= 0) break;
        }
        ASSERT_GE(loop, 0);
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.front().second, std::make_pair(1, 24));   // the opening, before the first page
        EXPECT_LT(heard.front().first, loop);
        Heard pages(heard.begin() + 1, heard.end());
        Heard expected;
        for (int p = 0; p < 5; ++p) {
            // A press turns the page in the frame it comes.
            const int at = pressing ? presses[size_t(p)] : loop + kPageFrames * (p + 1);
            expected.push_back({at, {1, p < 4 ? 23 : 25}});
        }
        EXPECT_EQ(pages, expected);
        EXPECT_EQ(g.rig.lamp(0, 0), 0);
        EXPECT_EQ(g.rig.lamp(0, 1), 0);
    }
}

TEST(JpStepSound, TheStepSoundsComeAtTheWalkingMotionsFramesAndStopWithTheWalk) {
    Game g(2);
    const jpstep::Resume b = steprig::wallBlock(2, {2, 6, 6, 3, 7, 7, 8, 8, 11, 11, 12, 12, 4, 4, 2, 3});
    g.enter(&b);
    ASSERT_TRUE(g.runTo(
        [&] {
            const cQdUnitSubAreaJpStep* s = g.step();
            return s && s->mRunning && s->mpPlayer && s->mpPlayer->getState() == 2 && !s->mpPlayer->mLocked;
        },
        3000));
    SeBanks se(*g.cab.sys->mpSound);
    g.cab.takeSe();
    cQdModelJpStepPlayer* p = g.step()->mpPlayer;
    const float x0 = p->mPos.x;
    uint32_t& level = g.cab.node(0).mLevel;
    level &= ~(1u << 1);   // the lever held right
    Heard heard;
    int walking = -1;   // the first frame the walk runs
    for (int frame = 0; frame < 70 && (walking < 0 || frame < walking + 60); ++frame) {
        const bool was = p->getState() == 3;
        g.frame();
        if (was && walking < 0) walking = frame;
        listen(g, se, frame, 2, heard);
    }
    ASSERT_GE(walking, 0);
    std::vector<std::pair<int, int>> steps;
    for (const auto& [frame, s] : heard) steps.push_back({frame - walking, s.second});
    EXPECT_EQ(steps, kSteps);
    // 2 units a frame, to the right, as long as it walked.
    EXPECT_FLOAT_EQ(p->mPos.x, x0 + 2.0f * 60.0f);
    level |= 1u << 1;
    heard.clear();
    for (int frame = 0; frame < 30; ++frame) {
        g.frame();
        listen(g, se, frame, 2, heard);
    }
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(p->getState(), 2);
}
