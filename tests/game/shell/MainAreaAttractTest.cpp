// The attract cycle of a station nobody plays: the insert-medal prompt,
// the key pop-up, the two explanations paged with A, the five demo plays
// on the demo sub-area, credit ending them, and everything holding while
// play at the station is blocked.
#include "game/shell/cQdUnitGuiDemo.h"
#include "game/shell/cQdUnitSchedulerDemo.h"
#include "game/shell/cQdUnitSubAreaDemo.h"
#include "engine/app/uScheduler.h"
#include "tests/game/shell/MainAreaRig.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using mainrig::A;
using mainrig::MainRig;
using screenrig::playing;

// Counts by repeated subtraction in float, as a timer losing 1/30 s a frame does, so that it
// gathers the same rounding; 15 s gives about 450, and a plain product could be a frame off. Zero
// or negative seconds give 0.
int framesFor(float seconds) {
    int n = 0;
    for (float t = seconds; t > 0.0f; t -= 1.0f / 30.0f) ++n;
    return n;
}

// The cabinet is a reference into the rig and has to be declared after it. Teardown resets the
// areas and then runs one unit update while the rig still exists.
struct Attract : testing::Test {
    MainRig rig;
    cabrig::Cabinet& cab = rig.cab;
    void TearDown() override {
        rig.areas->reset();
        cab.units.update();
    }
    // The door open blocks play at the station; closed again it does not.
    void block(uint32_t s, bool on) {
        // Only bit 9 changes and the other inputs keep their level. The frame run here means the
        // new level has already been seen when the call returns, so callers must count that frame
        // too.
        uint32_t& level = cab.node(s).mLevel;
        level = on ? level | (1u << 9) : level & ~(1u << 9);
        cab.frame();
    }
    // Gives null while there is no main area, or while the station's sub-area is of another type.
    // Callers test the result, then mpDemo, before they go deeper.
    cQdUnitSubAreaDemo* demo(uint32_t s) {
        return rig.main() ? kxCast<cQdUnitSubAreaDemo>(rig.main()->mSubArea[s]) : nullptr;
    }
};

TEST_F(Attract, TheCycleShowsEachPresentationForItsTimeAndADemoAfterEach) {
    ASSERT_TRUE(rig.play());
    cQdAreaMain* main = rig.main();
    struct Seen {
        int32_t kind;
        int frames;
        int32_t startLamp;
        std::string announce;
    };
    std::vector<Seen> seen;
    // The loop ends in the frame the eighth entry appears, so entry 7 has a count of one and only
    // the entries before it have lengths worth checking. The 6000 frames are a limit for a cycle
    // that stalls.
    for (int f = 0; f < 6000 && seen.size() < 8; ++f) {
        const int32_t k = main->mAttractKind[0];
        // Idle frames are skipped only before the first presentation; a later gap would become an
        // entry of its own and break the expected sequence.
        if (seen.empty() && k == cQdAreaMain::ATTRACT_NONE) {
            rig.frame();
            continue;
        }
        // An entry opens when the kind changes, and the lamp and announcement are sampled in that
        // first frame. The count below then includes the same frame.
        if (seen.empty() || seen.back().kind != k)
            seen.push_back({k, 0, rig.lamp(0, cQdUnitIo::LAMP_START), playing(main->mpAnnounceGui[0], 0)});
        ++seen.back().frames;
        rig.frame();
    }
    ASSERT_EQ(seen.size(), 8u);
    // The insert-medal prompt, the key pop-up, demo 00, the prompt, the reel
    // explanation, demo 01, the prompt, the key pop-up.
    const int32_t kinds[8] = {1, 2, 5, 1, 3, 6, 1, 2};
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].kind, kinds[i]);
        // The start lamp is expected lit for kind 3, the reel explanation, and dark for the others
        // in this sequence.
        EXPECT_EQ(seen[i].startLamp, kinds[i] == 3 ? 1 : 0);
    }
    EXPECT_EQ(seen[0].announce, "insert_medal");
    EXPECT_EQ(seen[3].frames, framesFor(15.0f));
    // The pop-up's time, then its end.
    EXPECT_GE(seen[1].frames, framesFor(10.0f));
    EXPECT_LT(seen[1].frames, framesFor(10.0f) + 2 * content::kAttractShortFrames);
    // The explanation nobody pages ends after its begin and its first
    // page's 13 s, at the end of the page's cycle, well before its 45 s.
    const int explained = framesFor(13.0f) + content::kAttractShortFrames;
    EXPECT_GE(seen[4].frames, explained);
    // The 13 s may run out just after a cycle has begun, so up to one whole loop more is allowed,
    // plus three frames.
    EXPECT_LE(seen[4].frames, explained + content::kAttractLoopFrames + 3);
    // A demo lasts its play and the wipes around it.
    EXPECT_GE(seen[2].frames, 688);
    // The two lower bounds, 688 and 398, are the end frames that DemoEndTest uses for kinds 5 and
    // 6.
    EXPECT_GE(seen[5].frames, 398);
    EXPECT_LT(seen[5].frames, seen[2].frames);
    // These are read while the eighth entry is showing: entries 2 and 5 were demos, which makes
    // mDemoCount 2.
    EXPECT_EQ(main->mAttractCount[0], 3);
    EXPECT_EQ(main->mDemoCount[0], 2);
}

// Two stations show the two cases: station 1 is credited during the prompt and is in play one
// frame later, while station 2 is credited during a blocked demo and has to wait for the block to
// end.
TEST_F(Attract, CreditEndsThePromptAtOnceAndADemoInTheNextUnblockedFrame) {
    ASSERT_TRUE(rig.play());
    cQdAreaMain* main = rig.main();
    rig.frames(5);
    ASSERT_EQ(main->mAttractKind[1], cQdAreaMain::ATTRACT_INSERT);
    cab.sat().mCredit[1] = 2;
    rig.frame();
    EXPECT_EQ(rig.phase(1), 1);
    EXPECT_EQ(cab.sat().inPlay(1), 1);
    EXPECT_EQ(cab.data(1).mTelopMessage, 0);

    // Station 2 goes to its demo; credit arrives while its door is open.
    main->mAttractKind[2] = cQdAreaMain::ATTRACT_JP;
    // Setting the kind and phase by hand skips the presentation's own time; the wait below then
    // lasts until the demo's play is at step 2, where its player can be read.
    main->mStationPhase[2] = 9;
    ASSERT_TRUE(rig.runTo([&] { return demo(2) && demo(2)->mpDemo && demo(2)->mpDemo->mStep == 2; }));
    block(2, true);
    cab.sat().mCredit[2] = 1;
    // Sampled after the blocking frame, so the hold is already in force. A held player adds
    // nothing to its frame, which is why exact float equality can be asked for after 20 more
    // frames.
    const float at = demo(2)->mpDemo->mpPlayer->mFrame;
    rig.frames(20);
    ASSERT_NE(demo(2), nullptr);
    EXPECT_EQ(demo(2)->mMainEnded, 0);
    EXPECT_EQ(demo(2)->mpDemo->mpPlayer->mFrame, at);   // the play holds too
    EXPECT_EQ(cab.sat().inPlay(2), 0);
    block(2, false);
    rig.frame();
    EXPECT_EQ(cab.sat().inPlay(2), 1);
    // Leaving the demo takes several stages: the reel sub-area with code 1 comes back first, and
    // phase 1, which station 1 reached in a single frame, is waited for after it.
    ASSERT_TRUE(rig.runTo([&] { return rig.onReel(2); }));
    EXPECT_EQ(main->mSubAreaCode[2], 1u);
    ASSERT_TRUE(rig.runTo([&] { return rig.phase(2) == 1; }));
}

// One demo as the test sees it: the attract kind that selects it, the exact type expected to play,
// and the player frame at which it must finish.
struct DemoEnd {
    int32_t kind;
    const KxDTI* type;
    uint32_t end;
};

struct DemoEndTest : Attract, testing::WithParamInterface<DemoEnd> {};

TEST_P(DemoEndTest, ADemoFinishesInTheFrameItsPlayReachesTheEndFrameAndTheStationGoesBack) {
    const DemoEnd& d = GetParam();
    ASSERT_TRUE(rig.play());
    cQdAreaMain* main = rig.main();
    main->mAttractKind[3] = d.kind;
    main->mStationPhase[3] = 9;
    ASSERT_TRUE(rig.runTo([&] { return demo(3) && demo(3)->mpDemo && demo(3)->mpDemo->mStep == 2; }));
    cQdUnitSchedulerDemo* play = demo(3)->mpDemo;
    // Comparing the type record's address asks for exactly this class, not merely something
    // derived from the common demo base.
    EXPECT_EQ(play->getDTI(), d.type);
    // Every unit of the schedule is on the station's screen.
    uScheduler* player = play->mpPlayer;
    // The minimum keeps the loop below from passing on an empty or barely filled schedule.
    ASSERT_GT(player->getUnitCount(), 5u);
    for (uint32_t i = 0; i < player->getUnitCount(); ++i) {
        cUnit* u = player->getUnit(i);
        ASSERT_NE(u, nullptr) << i;
        EXPECT_EQ(u->getDrawView(), stationBitMask(3)) << i;
    }
    // The player's frame before each frame. The demo moves before its
    // player: in a frame it sees the frame the player reached in the one before.
    std::vector<float> frames;
    // The limit of 1000 lies above the longest demo's 688 frames, so a play that does not finish
    // fails the check below instead of looping forever.
    for (int i = 0; i < 1000 && !play->mFinished; ++i) {
        frames.push_back(player->mFrame);
        rig.frame();
    }
    ASSERT_NE(play->mFinished, 0);
    // The checks below read the last two entries, so at least two are needed.
    ASSERT_GE(frames.size(), 2u);
    const size_t n = frames.size();
    // The fraction is dropped before comparing. For kind 5 the last entry must lie from 688 up to
    // just under 689, and the one before it must still be below 688.
    EXPECT_EQ(std::trunc(frames[n - 1]), float(d.end));   // what it saw when it finished
    EXPECT_LT(std::trunc(frames[n - 2]), float(d.end));   // and not earlier
    // Read before the station goes back, because credit would set this to 1 on the way out; a demo
    // that simply ran out must return the station with the same value.
    const uint8_t inPlay = cab.sat().inPlay(3);
    ASSERT_TRUE(rig.runTo([&] { return rig.onReel(3); }));
    EXPECT_EQ(cab.sat().inPlay(3), inPlay);   // a demo that ran out leaves it
    ASSERT_TRUE(rig.runTo([&] { return main->mAttractKind[3] != d.kind; }));
    EXPECT_EQ(main->mAttractKind[3], cQdAreaMain::ATTRACT_INSERT);
}

INSTANTIATE_TEST_SUITE_P(Demos, DemoEndTest,
                         testing::Values(DemoEnd{5, &cQdUnitSchedulerDemo00::DTI, 688},
                                         DemoEnd{6, &cQdUnitSchedulerDemo01::DTI, 398},
                                         DemoEnd{7, &cQdUnitSchedulerDemo02::DTI, 388},
                                         DemoEnd{8, &cQdUnitSchedulerDemo03::DTI, 468},
                                         DemoEnd{9, &cQdUnitSchedulerDemo04::DTI, 298}),
                         [](const testing::TestParamInfo<DemoEnd>& i) { return "Kind" + std::to_string(i.param.kind); });

// Kinds 5 to 9 select demos 0 to 4. The neighbours 4 and 10, and 0, fall back to demo 0 rather
// than giving null.
TEST(DemoPlays, KindsOutsideFiveToNinePlayDemoZero) {
    struct Case {
        int32_t kind;
        const KxDTI* type;
    } cases[] = {{0, &cQdUnitSchedulerDemo00::DTI}, {4, &cQdUnitSchedulerDemo00::DTI},
                 {5, &cQdUnitSchedulerDemo00::DTI}, {6, &cQdUnitSchedulerDemo01::DTI},
                 {7, &cQdUnitSchedulerDemo02::DTI}, {8, &cQdUnitSchedulerDemo03::DTI},
                 {9, &cQdUnitSchedulerDemo04::DTI}, {10, &cQdUnitSchedulerDemo00::DTI}};
    for (const Case& c : cases) {
        std::unique_ptr<cQdUnitSchedulerDemo> d(cQdUnitSchedulerDemo::create(c.kind, 2));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->getDTI(), c.type) << c.kind;
        EXPECT_EQ(d->mStation, 2);
    }
}

TEST_F(Attract, AttractTimersAndGuisHoldWhilePlayIsBlocked) {
    ASSERT_TRUE(rig.play());
    cQdAreaMain* main = rig.main();
    rig.frames(3);
    ASSERT_EQ(main->mAttractKind[0], cQdAreaMain::ATTRACT_INSERT);
    block(0, true);
    const float timer = main->mAttractTimer[0];
    // Ten frames more than the prompt's whole 15 s: had the timer kept running, the cycle would
    // have moved on to the key pop-up by now.
    rig.frames(framesFor(15.0f) + 10);
    EXPECT_EQ(main->mAttractTimer[0], timer);
    EXPECT_EQ(main->mAttractKind[0], cQdAreaMain::ATTRACT_INSERT);
    block(0, false);
    ASSERT_TRUE(rig.runTo([&] { return main->mAttractKind[0] == cQdAreaMain::ATTRACT_KEYS; }));
    // The pop-up holds where it is.
    cQdUnitGuiDemoKeyPopUp* pop = main->mpKeyPopUpGui[0];
    // Waiting for STATE_SHOWING puts the opening animation behind, so the hold is tested in the
    // state that the 10 s would otherwise end.
    ASSERT_TRUE(rig.runTo([&] { return pop->mState == cQdUnitGuiDemoKeyPopUp::STATE_SHOWING; }));
    block(0, true);
    const float popTimer = main->mAttractTimer[0];
    rig.frames(framesFor(10.0f) + 10);
    EXPECT_EQ(pop->mState, cQdUnitGuiDemoKeyPopUp::STATE_SHOWING);
    EXPECT_EQ(main->mAttractTimer[0], popTimer);
}

// ---- the attract GUIs on their own ----

struct Guis : Attract {
    // Neither this nor the tests built on it call rig.play(), so the GUIs are driven through
    // mActive and the pad instead of by the attract cycle.
    void SetUp() override { rig.frames(2); }
};

TEST_F(Guis, AnExplanationNobodyPagesEndsAfterItsFirstPageWithoutItsEnd) {
    cQdUnitGuiDemoExplainReel* ex = cQdUnitGuiDemoExplainReel::create(1);
    ASSERT_NE(ex, nullptr);
    rig.frame();
    ex->mActive = 1;
    rig.frame();
    EXPECT_EQ(playing(ex, 0), "begin");
    ASSERT_TRUE(rig.runTo([&] { return ex->mState == cQdUnitGuiDemoExplain::STATE_PAGES; }));
    EXPECT_EQ(playing(ex, 0), "p0_loop");
    std::vector<std::string> shown;
    int frames = 0;
    // The condition doubles as a probe: until the GUI is idle it counts a frame and notes the clip
    // when its name changes. Idle is tested first, so whatever plays after the explanation is not
    // recorded.
    ASSERT_TRUE(rig.runTo([&] {
        if (ex->mState == cQdUnitGuiDemoExplain::STATE_IDLE) return true;
        ++frames;
        const std::string p = playing(ex, 0);
        if (shown.empty() || shown.back() != p) shown.push_back(p);
        return false;
    }, 1000));
    // A single entry proves that the GUI neither turned to p1_loop nor played its end clip on the
    // way to idle.
    EXPECT_EQ(shown, (std::vector<std::string>{"p0_loop"}));
    EXPECT_EQ(ex->mEnded, 1);
    EXPECT_GE(frames, framesFor(13.0f));
    // Counting began at STATE_PAGES, so the begin clip is not part of this bound, unlike in the
    // full cycle above.
    EXPECT_LE(frames, framesFor(13.0f) + content::kAttractLoopFrames + 2);
}

// The third page is what varies: the reel explanation shows p3a_loop at bet setting 3 and p3b_loop
// at 1, while the other explanation shows p3_loop even at setting 3.
struct Pages {
    const char* name;
    bool reel;
    int32_t betSetting;
    const char* page3;
};
struct PagesTest : Guis, testing::WithParamInterface<Pages> {};

TEST_P(PagesTest, NinePressesOfAShowPagesOneToEightAndThenTheEnd) {
    const Pages& p = GetParam();
    cab.centreData().mBetSetting = p.betSetting;
    // The two creators return different pointer types, and the conditional needs one common type,
    // hence the casts to the shared base.
    cQdUnitGuiDemoExplain* ex = p.reel ? static_cast<cQdUnitGuiDemoExplain*>(cQdUnitGuiDemoExplainReel::create(2))
                                       : static_cast<cQdUnitGuiDemoExplain*>(cQdUnitGuiDemoExplainJp::create(2));
    ASSERT_NE(ex, nullptr);
    rig.frame();
    ex->mActive = 1;
    ASSERT_TRUE(rig.runTo([&] { return ex->mState == cQdUnitGuiDemoExplain::STATE_PAGES; }));
    std::vector<std::string> pages;
    // The clip is read straight after each press: the first turns p0 to p1_loop, the eighth gives
    // p8_loop, and the ninth leaves the pages for the end clip.
    for (int i = 0; i < 9; ++i) {
        rig.press(2, A);
        pages.push_back(playing(ex, 0));
    }
    const std::vector<std::string> want = {"p1_loop", "p2_loop", p.page3,   "p4_loop", "p5_loop",
                                           "p6_loop", "p7_loop", "p8_loop", "end"};
    EXPECT_EQ(pages, want);
    // The ended flag is already up while the end clip is still playing; idle follows later.
    EXPECT_EQ(ex->mEnded, 1);
    EXPECT_EQ(ex->mState, cQdUnitGuiDemoExplain::STATE_END);
    ASSERT_TRUE(rig.runTo([&] { return ex->mState == cQdUnitGuiDemoExplain::STATE_IDLE; }));
}

INSTANTIATE_TEST_SUITE_P(Explanations, PagesTest,
                         testing::Values(Pages{"ReelAtSettingThree", true, 3, "p3a_loop"},
                                         Pages{"ReelOtherwise", true, 1, "p3b_loop"},
                                         Pages{"Jp", false, 3, "p3_loop"}),
                         [](const testing::TestParamInfo<Pages>& i) { return std::string(i.param.name); });

// The cases cover both mappings. Stations 1 and 2 swap places on the map while 0 and 3 keep
// theirs, and a count without a clip of its own falls back to zero: 7 shows m_0 and 16 shows p_0,
// while 3 and 4 show m_3 and m_4.
TEST_F(Guis, TheKeyPopUpShowsItsCountsOnTheStationsPlaceOfTheMap) {
    struct Case {
        int32_t station;
        uint8_t m, p;
        const char* showM;
        const char* showP;
        int32_t place;
    } cases[] = {{0, 3, 2, "m_3", "p_2", 0}, {1, 7, 4, "m_0", "p_4", 2}, {2, 0, 16, "m_0", "p_0", 1},
                 {3, 4, 0, "m_4", "p_0", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.station);
        cQdUnitGuiDemoKeyPopUp* pop = cQdUnitGuiDemoKeyPopUp::create(c.station);
        ASSERT_NE(pop, nullptr);
        rig.frame();
        // Both counts are set before activation, so the opening already has them.
        pop->mCountM = c.m;
        pop->mCountP = c.p;
        pop->mActive = 1;
        rig.frame();
        EXPECT_EQ(playing(pop, 0), "begin");
        EXPECT_EQ(pop->getSlot(0)->mCounter[0], c.place);
        ASSERT_TRUE(rig.runTo([&] { return pop->mState == cQdUnitGuiDemoKeyPopUp::STATE_SHOWING; }));
        EXPECT_EQ(playing(pop, 0), "loop");
        EXPECT_EQ(playing(pop, 1), c.showM);
        EXPECT_EQ(playing(pop, 2), c.showP);
        // Clearing mActive starts the end clip on slot 0 in the next frame, and slot 1 must stop
        // showing its count in that same frame.
        pop->mActive = 0;
        rig.frame();
        EXPECT_EQ(playing(pop, 0), "end");
        EXPECT_EQ(playing(pop, 1), "");
        ASSERT_TRUE(rig.runTo([&] { return pop->mState == cQdUnitGuiDemoKeyPopUp::STATE_IDLE; }));
        // Each case removes its pop-up once it is idle, before the next case creates one for
        // another station.
        pop->kill();
    }
}

} // namespace
