// The station cockpit: the credit count-up rates and animations, the gauge,
// the JP step meters, the navigation prompts, the JP wait list with its
// leave cycles, the white flash and the medal count; and the station
// manager that creates and primes it. Without layouts every slot counts as
// ended and what the cockpit plays waits in the slot, where the tests read
// it frame by frame; with the layouts loaded the cockpit waits for them.
#include "ScreenRig.h"

#include "content/StationCockpitLayouts.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "game/cabinet/cQdUnitCnCockpit.h"
#include "game/cabinet/cQdUnitStCockpit.h"
#include "game/cabinet/cQdUnitStControlPanel.h"

#include <cmath>

namespace {

using screenrig::Play;
using screenrig::playing;
using screenrig::takePending;
using Se = screenrig::SoundBanks::Se;

// One recorded count-up: the gap requested from a credit of 0, and the credit shown after each
// frame.
struct Golden {
    int32_t gap;
    std::vector<int32_t> credit;
};
const Golden kCountUp[] = {
#include "credit_countup.inc"
};

// The control panel's layouts are added because the station managers create a panel beside each
// cockpit.
screenrig::Layouts allLayouts() {
    screenrig::Layouts l = content::stationCockpitLayouts();
    for (auto& e : content::controlPanelLayouts()) l.push_back(e);
    return l;
}

// The order of the members matters: cab refers into rig, and the sound banks are built on cab, so
// rig has to come first.
struct CockpitRig {
    screenrig::ScreenCabinet rig;
    cabrig::Cabinet& cab = rig.cab;
    screenrig::SoundBanks se{cab};

    // An empty layout list gives the rig without layouts, where every slot counts as ended.
    explicit CockpitRig(const screenrig::Layouts& layouts) : rig(layouts) {}

    // A cockpit of its own, primed and started; the station managers' own
    // cockpits stay idle beside it.
    cQdUnitStCockpit* make(int32_t station, int32_t credit = 0, int32_t gauge = 0, int32_t m = 0, int32_t p = 0) {
        // The requests are written before the unit joins the list, because its start copies them
        // into the shown values. Set later, they would count up or fall frame by frame instead.
        // The tests end a cockpit with kill() and don't delete it themselves.
        auto* c = new cQdUnitStCockpit;
        c->setSatelliteNo(station);
        c->setDrawView(cQdUnitSatelliteObject::stationViewMask(station));
        c->m_nCreditReq = credit;
        c->m_nJpGaugeReq = gauge;
        c->m_nKeyMReq = m;
        c->m_nKeyPReq = p;
        EXPECT_TRUE(cab.units.addUnit(7, c, nullptr));
        // Waits for the start and then throws away the sounds gathered until then, so a test
        // begins with none pending.
        EXPECT_TRUE(cab.until([&] { return c->m_bStarted != 0; }, 3));
        se.take();
        return c;
    }
    // Takes all sounds gathered since the last call and keeps those that match station, bank and
    // number. The others are dropped, so ask for one effect per stretch of frames.
    std::vector<Se> effects(int32_t station, int32_t bank, int32_t no) {
        std::vector<Se> out;
        for (const Se& e : se.take())
            if (e == Se{station, bank, no}) out.push_back(e);
        return out;
    }
};

// Without layouts a played animation stays pending in its slot, where takePending() reads it.
// These tests check what the cockpit asks for, frame by frame, without waiting for any animation.
struct BareCockpit : testing::Test, CockpitRig {
    BareCockpit() : CockpitRig({}) {}
};
// With the layouts loaded animations really run, so these tests read what a slot is playing and
// have to wait for it to end.
struct Cockpit : testing::Test, CockpitRig {
    Cockpit() : CockpitRig(allLayouts()) {}
};

// ---- credit ----

TEST_F(BareCockpit, TheCreditCountsUpAtTheRateOfItsGap) {
    for (const Golden& g : kCountUp) {
        SCOPED_TRACE(g.gap);
        // Each gap gets a fresh cockpit that starts at 0 with no fraction carried over. It is
        // killed at the end of its round, before the next one takes over station 1.
        cQdUnitStCockpit* c = make(1);
        c->m_nCreditReq = g.gap;
        int32_t before = 0;
        for (size_t k = 0; k < g.credit.size(); ++k) {
            cab.frame();
            // Stops at the first wrong frame, since each later value builds on this one.
            ASSERT_EQ(c->m_nCredit, g.credit[k]) << "frame " << k;
            // The count sound plays in every frame that shows more medals.
            EXPECT_EQ(effects(1, 1, 18).size(), c->m_nCredit > before ? 1u : 0u) << "frame " << k;
            EXPECT_EQ(c->mpCreditGui->mpSlots[1].mCounter[0], c->m_nCredit);
            before = c->m_nCredit;
            if (k == 0 && g.gap == 27) {
                // 1/6 + 22/45 of the way to 5: about 2.53 medals a frame.
                EXPECT_EQ(c->m_nCredit, 2);
                // The factor 22 / 45 is (27 - 5) / (50 - 5), the place of gap 27 between the gaps
                // 5 and 50. The rate is then 0.167 + 0.489 x 4.833 = 2.53: two whole medals are
                // shown and 0.53 is carried into the next frame.
                EXPECT_NEAR(c->m_fCreditFraction, 1.0 / 6 + 22.0 / 45 * (5 - 1.0 / 6) - 2, 1e-5);
            }
        }
        // A few frames past the end of the record show that the credit stays at the request and
        // doesn't run over it.
        cab.frames(3);
        EXPECT_EQ(c->m_nCredit, g.gap);
        c->kill();
    }
}

TEST_F(BareCockpit, AFallingCreditDropsOneAFrameAndDropsTheFraction) {
    cQdUnitStCockpit* c = make(0, 10);
    // A gap of 3 counts a sixth of a medal a frame, so after one frame the credit still shows 10
    // and just the fraction has grown.
    c->m_nCreditReq = 13;
    cab.frame();   // a sixth of a medal carried
    EXPECT_GT(c->m_fCreditFraction, 0.0f);
    c->m_bCreditMax = 1;
    c->m_nCreditReq = 7;
    // The credit falls 9, 8, 7. The carried sixth is dropped in the first of these frames; if it
    // stayed, a later rise would begin with part of a medal already counted.
    for (int32_t expect = 9; expect >= 7; --expect) {
        cab.frame();
        EXPECT_EQ(c->m_nCredit, expect);
        EXPECT_EQ(c->m_fCreditFraction, 0.0f);
        EXPECT_EQ(takePending(c->mpCreditGui, 1), (Play{"medal_loop", 1}));
        EXPECT_EQ(c->m_bCreditMax, 0);
    }
    cab.frame();
    EXPECT_EQ(c->m_nCredit, 7);
    // Covers the whole test: the frame toward 13 showed no new medal, and a fall makes no count
    // sound.
    EXPECT_TRUE(effects(0, 1, 18).empty());
}

TEST_F(BareCockpit, TheCreditAnimationFollowsTheGap) {
    // The gap picks the name: below 5 nom, from 5 to 50 mid, above that high. The max flag matters
    // only when shown and requested are equal; with 10 falling to 9 it is set, yet the plain loop
    // plays. The row with 51 also shows that the gap is measured before the frame's medals are
    // counted, as even one medal less would give mid.
    struct Case {
        int32_t shown, requested;
        bool max;
        const char* name;
    } cases[] = {
        {0, 3, false, "medal_inc_nom"},  {0, 5, false, "medal_inc_mid"},  {0, 27, false, "medal_inc_mid"},
        {0, 50, false, "medal_inc_mid"}, {0, 51, false, "medal_inc_high"}, {10, 9, true, "medal_loop"},
        {5, 5, true, "medal_loop_2"},    {5, 5, false, "medal_loop"},
    };
    cQdUnitStCockpit* c = make(2);
    for (const Case& k : cases) {
        c->m_nCredit = k.shown;
        c->m_nCreditReq = k.requested;
        c->m_bCreditMax = k.max;
        // Clears what the previous row left pending, so the name read after the frame belongs to
        // this row.
        takePending(c->mpCreditGui, 1);
        cab.frame();
        EXPECT_EQ(takePending(c->mpCreditGui, 1), (Play{k.name, 1})) << k.shown << " -> " << k.requested;
    }
}

TEST_F(BareCockpit, SetCreditJumpsAndEditedRatesOfZeroFramesShowTheGapAtOnce) {
    cQdUnitStCockpit* c = make(3, 4);
    c->m_bCreditMax = 1;
    // The jump shows 40 in the same call, without a frame in between, and takes back the max flag
    // and its animation.
    c->setCredit(40);
    EXPECT_EQ(c->m_nCredit, 40);
    EXPECT_EQ(c->m_bCreditMax, 0);
    EXPECT_EQ(takePending(c->mpCreditGui, 1), (Play{"medal_loop", 1}));
    // With 0 frames there is no rate to work out. The gap of 3 is then shown whole in one frame,
    // 40 to 43, and no fraction remains.
    c->m_nMedalAnimFrameLow = 0;
    c->m_nCreditReq = 43;
    cab.frame();
    EXPECT_EQ(c->m_nCredit, 43);
    EXPECT_EQ(c->m_fCreditFraction, 0.0f);
}

TEST_F(BareCockpit, TheRewardCounterFallsWithTheCountedMedalsWhileItIsCleared) {
    cQdUnitStCockpit* c = make(0);
    // The start has already begun the medal count, with an endless loop, so a second begin is
    // refused.
    EXPECT_EQ(c->m_nMedalCountBegun, 1);
    EXPECT_EQ(takePending(c->mpMedalCountGui, 0), (Play{"cnt_medal_loop", -1}));
    EXPECT_FALSE(c->beginMedalCount());
    c->m_nRewardMedalNum = 100;
    c->m_nCreditReq = 60;   // five a frame
    // The credit moves, but the reward stays at 100 because the clearance flag isn't set yet.
    cab.frame();
    EXPECT_EQ(c->m_nRewardMedalNum, 100);
    c->m_bRewardClearance = 1;
    // Two frames of five counted medals each take the reward from 100 to 90.
    cab.frames(2);
    EXPECT_EQ(c->m_nRewardMedalNum, 90);
    // Put back by hand so that a begin is accepted again. It then clears the reward number and the
    // clearance flag as well.
    c->m_nMedalCountBegun = 0;
    EXPECT_TRUE(c->beginMedalCount());
    EXPECT_EQ(c->m_nRewardMedalNum, 0);
    EXPECT_EQ(c->m_bRewardClearance, 0);
}

TEST_F(BareCockpit, PayingShowsItsCountAndStops) {
    cQdUnitStCockpit* c = make(1);
    c->setPaying(37);
    EXPECT_EQ(takePending(c->mpPayingGui, 0), (Play{"loop", 1}));
    EXPECT_EQ(c->mpPayingGui->mpSlots[0].mCounter[0], 37);
    // A count of 0 empties the slot instead of showing a zero.
    c->setPaying(0);
    EXPECT_EQ(takePending(c->mpPayingGui, 0), Play{});
}

// ---- gauge and steps ----

TEST_F(BareCockpit, AGaugeFallFromAboveTheTopPlaysTheFullEffectAndStopsAtTheRequest) {
    cQdUnitStCockpit* c = make(0, 0, 120);
    EXPECT_EQ(c->m_nJpGauge, 120);
    c->m_nJpGaugeReq = 40;
    int effectsPlayed = 0;
    // The gauge falls by 2 a frame, so the loop covers 40 frames from 120 to 40, and shown is the
    // value before each step.
    for (int32_t shown = 120; shown > 40; shown -= 2) {
        takePending(c->mpJpStepGui, cQdUnitStCockpit::STEP_GAUGE_FULL);
        cab.frame();
        EXPECT_EQ(c->m_nJpGauge, shown - 2);
        const Play p = takePending(c->mpJpStepGui, cQdUnitStCockpit::STEP_GAUGE_FULL);
        // The effect is decided by the gauge before the step: the frame that goes from 100 to 98
        // still plays it, the next one doesn't.
        EXPECT_EQ(p, (shown >= 100 ? Play{"gauge_max_eff", 1} : Play{})) << shown;
        effectsPlayed += !p.name.empty();
        const cUnitGuiEx::AnimSlot& level = c->mpJpStepGui->mpSlots[cQdUnitStCockpit::STEP_GAUGE_LEVEL];
        // The gauge value serves as the frame number of the level animation, which is set anew in
        // every frame of the fall.
        EXPECT_EQ(level.mFrame, float(c->m_nJpGauge));
        EXPECT_EQ(level.mJustStarted, 1);
    }
    EXPECT_EQ(effectsPlayed, 11);   // shown 120, 118, ..., 100
    // Further frames must leave the gauge at 40 and not carry it past the request.
    cab.frames(3);
    EXPECT_EQ(c->m_nJpGauge, 40);
    EXPECT_TRUE(effects(0, 1, 16).empty());
    EXPECT_TRUE(effects(0, 1, 71).empty());
}

TEST_F(BareCockpit, AGaugeRiseSoundsOnceWhenItStartsAndOnceWhenItStops) {
    cQdUnitStCockpit* c = make(2, 0, 10);
    // A rise moves by 1 a frame, unlike a fall: 11, 12, 13 and 14 take four frames. Sound 16
    // belongs to the first of them only.
    c->m_nJpGaugeReq = 14;
    cab.frame();
    EXPECT_EQ(c->m_nJpGauge, 11);
    EXPECT_EQ(effects(2, 1, 16).size(), 1u);
    cab.frames(3);
    EXPECT_EQ(c->m_nJpGauge, 14);
    EXPECT_TRUE(effects(2, 1, 16).empty());
    // The end sound comes one frame after the gauge reached 14, in the first frame that finds
    // nothing left to raise.
    cab.frame();
    EXPECT_EQ(effects(2, 1, 71).size(), 1u);
    cab.frames(3);
    EXPECT_TRUE(effects(2, 1, 71).empty());
}

TEST_F(BareCockpit, TheGaugeStateFollowsTheShownGauge) {
    // The rows sit on both sides of the limits: 79 and 80, 99 and 100. Each limit belongs to the
    // upper state, and a gauge of 150 still counts as full.
    struct Case {
        int32_t gauge;
        const char* name;
    } cases[] = {{0, "gauge_loop"}, {79, "gauge_loop"}, {80, "gauge_limit"}, {99, "gauge_limit"},
                 {100, "gauge_max"}, {150, "gauge_max"}};
    cQdUnitStCockpit* c = make(1);
    for (const Case& k : cases) {
        // Shown and requested are set alike, so the gauge stands still and the state alone picks
        // the animation.
        c->m_nJpGauge = c->m_nJpGaugeReq = k.gauge;
        cab.frame();
        EXPECT_EQ(takePending(c->mpJpStepGui, cQdUnitStCockpit::STEP_GAUGE_STATE), (Play{k.name, 1})) << k.gauge;
    }
}

TEST_F(Cockpit, ARiseFromBelowEightyStartsItsOwnStateAnimationAndTheStateWaitsForIt) {
    cQdUnitStCockpit* c = make(1, 0, 10);
    cUnitGuiEx* g = c->mpJpStepGui;
    ASSERT_TRUE(cab.until([&] { return playing(g, cQdUnitStCockpit::STEP_GAUGE_STATE) == "gauge_loop"; }, 10));
    c->m_nJpGaugeReq = 90;
    cab.frame();
    EXPECT_EQ(playing(g, cQdUnitStCockpit::STEP_GAUGE_STATE), "gauge_inc_2");
    // The gauge has risen by 1 a frame from 10 to about 51 by now, and the rise animation must
    // still be running without a restart or a change.
    cab.frames(40);
    EXPECT_EQ(playing(g, cQdUnitStCockpit::STEP_GAUGE_STATE), "gauge_inc_2");
    // Ended at gauge 70 or so: the state of the gauge then follows.
    ASSERT_TRUE(cab.until([&] { return playing(g, cQdUnitStCockpit::STEP_GAUGE_STATE) != "gauge_inc_2"; }, 40));
    // The frame in which the animation ends depends on its length, so the expected state is worked
    // out from the gauge shown at that moment.
    EXPECT_EQ(playing(g, cQdUnitStCockpit::STEP_GAUGE_STATE), c->m_nJpGauge >= 80 ? "gauge_limit" : "gauge_loop");
}

TEST_F(BareCockpit, StepsCountOneAtATimeWithoutAnimationAboveSeven) {
    // Pointers to members let one body test both meters. The slot with the endless full animation
    // lies two behind each meter's own, hence slot + 2 below.
    struct Kind {
        int32_t cQdUnitStCockpit::*shown;
        int32_t cQdUnitStCockpit::*requested;
        int32_t slot;
        char kind;
    } kinds[] = {{&cQdUnitStCockpit::m_nKeyM, &cQdUnitStCockpit::m_nKeyMReq, cQdUnitStCockpit::STEP_M, 'm'},
                 {&cQdUnitStCockpit::m_nKeyP, &cQdUnitStCockpit::m_nKeyPReq, cQdUnitStCockpit::STEP_P, 'p'}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.kind);
        cQdUnitStCockpit* c = make(3);
        const std::string prefix = std::string("jpstep_") + k.kind;
        EXPECT_EQ(takePending(c->mpJpStepGui, k.slot), (Play{prefix + "_empty", 1}));
        // A request of 9 goes past the seven steps that have an animation. Steps 8 and 9 still
        // count and sound, one a frame, but play nothing.
        c->*k.requested = 9;
        for (int32_t n = 1; n <= 9; ++n) {
            cab.frame();
            EXPECT_EQ(c->*k.shown, n);
            EXPECT_EQ(takePending(c->mpJpStepGui, k.slot),
                      (n <= 7 ? Play{prefix + "_inc_" + std::to_string(n), 1} : Play{}));
            EXPECT_EQ(effects(3, 1, 7).size(), 1u) << n;
        }
        cab.frame();
        EXPECT_EQ(takePending(c->mpJpStepGui, k.slot), Play{});   // no loop above 7
        // This play has been waiting in its slot while the loop above read the other one. Its loop
        // count of -1 makes it endless.
        EXPECT_EQ(takePending(c->mpJpStepGui, k.slot + 2), (Play{prefix + "_max", -1}));
        EXPECT_TRUE(effects(3, 1, 7).empty());
        // A fall doesn't count down through 8 to 4. It lands on 3 with that step's loop, and the
        // full animation is taken away because 3 is below five.
        c->*k.requested = 3;
        cab.frame();
        EXPECT_EQ(c->*k.shown, 3);   // a fall shows at once
        EXPECT_EQ(takePending(c->mpJpStepGui, k.slot), (Play{prefix + "_loop_3", 1}));
        EXPECT_EQ(takePending(c->mpJpStepGui, k.slot + 2), Play{});
        c->kill();
    }
}

TEST_F(Cockpit, FromFiveStepsTheEndlessFullAnimationRunsInItsOwnSlot) {
    // Starts at step 4, the last one that leaves the full slot empty.
    cQdUnitStCockpit* c = make(0, 0, 0, 4, 0);
    cUnitGuiEx* g = c->mpJpStepGui;
    ASSERT_TRUE(cab.until([&] { return playing(g, cQdUnitStCockpit::STEP_M) == "jpstep_m_loop_4"; }, 200));
    EXPECT_EQ(playing(g, cQdUnitStCockpit::STEP_M_FULL), "");
    c->m_nKeyMReq = 5;
    // The step's own animation is waited for first; the full one then appears in its separate
    // slot, so neither replaces the other.
    ASSERT_TRUE(cab.until([&] { return playing(g, cQdUnitStCockpit::STEP_M) == "jpstep_m_inc_5"; }, 200));
    ASSERT_TRUE(cab.until([&] { return playing(g, cQdUnitStCockpit::STEP_M_FULL) == "jpstep_m_max"; }, 200));
    EXPECT_EQ(g->mpSlots[cQdUnitStCockpit::STEP_M_FULL].mLoops, -1);
    EXPECT_EQ(g->mpSlots[cQdUnitStCockpit::STEP_M_FULL].mPriority, 100u);
    // Long enough to show that the full animation goes on by itself, and that the P meter, which
    // stands at 0, doesn't start its own.
    cab.frames(200);
    EXPECT_EQ(playing(g, cQdUnitStCockpit::STEP_M_FULL), "jpstep_m_max");
    EXPECT_EQ(playing(g, cQdUnitStCockpit::STEP_P_FULL), "");
    c->m_nKeyMReq = 2;
    ASSERT_TRUE(cab.until([&] { return playing(g, cQdUnitStCockpit::STEP_M) == "jpstep_m_loop_2"; }, 200));
    // One more frame lets the full slot empty after the meter shows its loop for step 2.
    cab.frame();
    EXPECT_EQ(playing(g, cQdUnitStCockpit::STEP_M_FULL), "");
}

// ---- navigation ----

TEST_F(BareCockpit, APromptCounterPlaysItsLoopsAndThenItsEnd) {
    // A counter of n gives n - 1 loops and then the end: 9 plays eight loops and one end, 1 plays
    // the end at once. Counters 0 and 1 both use slot 0, so the slot number can't be worked out
    // from the counter.
    struct Case {
        int32_t counter, slot;
        const char* loop;
        const char* end;
    } cases[] = {{0, 0, "credit_0_loop", "credit_0_end"},
                 {1, 0, "credit_max_loop", "credit_max_end"},
                 {2, 1, "gauge_loop", "gauge_end"},
                 {3, 2, "step_m_loop", "step_m_end"},
                 {4, 3, "step_p_loop", "step_p_end"}};
    cQdUnitStCockpit* c = make(1);
    for (const Case& k : cases) {
        for (int32_t start : {9, 1}) {
            c->m_nNaviCount[k.counter] = start;
            std::vector<std::string> plays;
            // Every slot counts as ended here, so one play starts in each frame. Nine frames are
            // enough for the longest row, and the other three must add nothing.
            for (int i = 0; i < 12; ++i) {
                cab.frame();
                const Play p = takePending(c->mpNaviGui, k.slot);
                if (!p.name.empty()) plays.push_back(p.name);
            }
            std::vector<std::string> expect(size_t(start - 1), k.loop);
            expect.push_back(k.end);
            EXPECT_EQ(plays, expect) << k.counter << " from " << start;
            EXPECT_EQ(c->m_nNaviCount[k.counter], 0);
        }
    }
}

TEST_F(Cockpit, ACounterSetWhileItsSlotPlaysWaitsForTheSlotToEnd) {
    cQdUnitStCockpit* c = make(2);
    cUnitGuiEx* navi = c->mpNaviGui;
    ASSERT_TRUE(cab.until([&] { return navi->isReady(); }, 10));
    // As the station manager starts a prompt: its begin, then the counter.
    navi->playAnim(0, "credit_0_begin", 1);
    c->m_nNaviCount[cQdUnitStCockpit::NAVI_CREDIT_0] = 9;
    c->m_nNaviCount[cQdUnitStCockpit::NAVI_CREDIT_MAX] = 1;   // shares slot 0
    std::vector<std::string> plays;
    float last = -1.0f;
    // Refers to the live slot, so its frame number is up to date on each pass of the loop below.
    const cUnitGuiEx::AnimSlot& s = navi->mpSlots[0];
    // Eleven plays are expected: the begin, eight loops and the two ends. The frame limit just
    // keeps a prompt that hangs from running the loop without end.
    for (int i = 0; i < 20 * content::kNaviFrames && plays.size() < 11; ++i) {
        cab.frame();
        const std::string now = playing(navi, 0);
        // A loop that starts over keeps its name, so a new play is recognised by the frame number
        // jumping back as well as by a changed name.
        if (s.mFrame < last || plays.empty() || now != plays.back()) plays.push_back(now);
        last = s.mFrame;
        if (plays.size() == 1) {
            // While the begin animation runs, the counter must not be used up; otherwise loops
            // would be lost.
            EXPECT_EQ(c->m_nNaviCount[0], 9);
        }
    }
    // Counter 0 runs down completely, with its end, before the other counter gets the shared slot.
    // That one was set to 1 and so plays just its end.
    std::vector<std::string> expect = {"credit_0_begin"};
    for (int i = 0; i < 8; ++i) expect.push_back("credit_0_loop");
    expect.push_back("credit_0_end");
    expect.push_back("credit_max_end");
    EXPECT_EQ(plays, expect);
}

// ---- JP wait list ----

TEST_F(BareCockpit, ArrivalsBeginInTheirPositionsAndTheVariablesShowTheList) {
    cQdUnitStCockpit* c = make(0);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(takePending(c->mpJpWaitGui, k), (Play{"wait_" + std::to_string(k + 1) + "_empty", 1}));
    // The first number of a pair is the kind, 0 for m and 1 for p, and the second its value.
    // Position and kind make the name: the pair {1, 4} in second place plays p_2_begin.
    const JpWaitPair two[2] = {{0, 0}, {1, 4}};
    c->setJpWait(two, 2);
    EXPECT_EQ(c->m_nJpWaitCount, 2);
    cab.frame();
    EXPECT_EQ(takePending(c->mpJpWaitGui, 0), (Play{"m_1_begin", 1}));
    EXPECT_EQ(takePending(c->mpJpWaitGui, 1), (Play{"p_2_begin", 1}));
    EXPECT_EQ(takePending(c->mpJpWaitGui, 2), Play{});
    // Position k shows its value in counter k of its own slot. The empty third position holds -1.
    EXPECT_EQ(c->mpJpWaitGui->mpSlots[0].mCounter[0], 0);
    EXPECT_EQ(c->mpJpWaitGui->mpSlots[1].mCounter[1], 4);
    EXPECT_EQ(c->mpJpWaitGui->mpSlots[2].mCounter[2], -1);
    // Staying the same plays nothing again.
    c->setJpWait(two, 2);
    cab.frame();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(takePending(c->mpJpWaitGui, k), Play{});
    // The first two entries are unchanged, so the third alone plays its begin.
    const JpWaitPair three[3] = {{0, 0}, {1, 4}, {1, 5}};
    c->setJpWait(three, 3);
    cab.frame();
    EXPECT_EQ(takePending(c->mpJpWaitGui, 2), (Play{"p_3_begin", 1}));
    EXPECT_EQ(c->mpJpWaitGui->mpSlots[2].mCounter[2], 5);
}

TEST_F(BareCockpit, ALeaveShiftsTheListAndAnEmptyPositionShowsEmpty) {
    cQdUnitStCockpit* c = make(1);
    const JpWaitPair two[2] = {{1, 0}, {0, 3}};
    c->setJpWait(two, 2);
    cab.frame();
    const JpWaitPair one[1] = {{0, 2}};
    // A shorter list doesn't replace the old one at once. It starts the leave of the head, and the
    // count stays at 2 until that animation has ended.
    c->setJpWait(one, 1);
    EXPECT_EQ(c->m_bJpWaitLeave, 1);
    EXPECT_EQ(takePending(c->mpJpWaitGui, 0), (Play{"p_1_dec", 1}));   // the head was a P entry
    EXPECT_EQ(c->m_nJpWaitCount, 2);
    // The same list handed over again during the leave must neither restart the animation nor
    // begin a second leave.
    c->setJpWait(one, 1);   // waits for the leave
    EXPECT_EQ(takePending(c->mpJpWaitGui, 0), Play{});
    // Without layouts the leave counts as ended by the next frame, so the shift happens here.
    cab.frame();
    EXPECT_EQ(c->m_nJpWaitCount, 1);
    EXPECT_EQ(c->m_bJpWaitLeave, 0);
    // The entry moves up from second place and keeps the name of the place it left, so m_2_dec
    // plays in the slot of position 1.
    EXPECT_EQ(takePending(c->mpJpWaitGui, 0), (Play{"m_2_dec", 1}));
    // Position 2 is empty after the leave (handed over as -1): its empty
    // picture, not an entry moving up.
    EXPECT_EQ(takePending(c->mpJpWaitGui, 1), (Play{"wait_2_empty", 1}));
    EXPECT_EQ(takePending(c->mpJpWaitGui, 2), (Play{"wait_3_empty", 1}));
    // The value comes from the new list, 2, and not from the 3 the entry had before the leave.
    EXPECT_EQ(c->m_aJpWait[0].value, 2);
    EXPECT_EQ(c->m_aJpWait[1].value, -1);
    // Entries behind the leaving one move up with their kinds.
    const JpWaitPair four[4] = {{0, 0}, {1, 1}, {0, 2}, {1, 3}};
    c->setJpWait(four, 4);
    cab.frame();
    const JpWaitPair three[3] = {{1, 1}, {0, 2}, {1, 3}};
    c->setJpWait(three, 3);
    EXPECT_EQ(takePending(c->mpJpWaitGui, 0), (Play{"m_1_dec", 1}));
    cab.frame();
    EXPECT_EQ(takePending(c->mpJpWaitGui, 0), (Play{"p_2_dec", 1}));
    EXPECT_EQ(takePending(c->mpJpWaitGui, 1), (Play{"m_3_dec", 1}));
    // The hidden fourth entry, of kind p, enters the last visible position from place 4.
    EXPECT_EQ(takePending(c->mpJpWaitGui, 2), (Play{"p_4_dec", 1}));
}

// The station manager hands the list over every frame.
struct JpWaitFeed : cUnit {
    cQdUnitStCockpit* cockpit = nullptr;
    std::vector<JpWaitPair> list;
    // Repeats the list in every frame. The cockpit therefore has to ignore it while a leave runs
    // and take the next step once that has ended.
    void move() override {
        if (cockpit) cockpit->setJpWait(list.data(), int32_t(list.size()));
    }
};

TEST_F(Cockpit, ShrinkingTheListByTwoPlaysTwoLeaveCyclesOneAfterTheOther) {
    cQdUnitStCockpit* c = make(3);
    auto* feed = new JpWaitFeed;
    feed->cockpit = c;
    feed->list = {{0, 0}, {1, 1}, {0, 2}};
    // Put on a lower line than the cockpit's 7; the units belong to the list from here on.
    ASSERT_TRUE(cab.units.addUnit(5, feed, nullptr));
    ASSERT_TRUE(cab.until([&] { return playing(c->mpJpWaitGui, 2) == "m_3_begin"; }, 10));
    EXPECT_EQ(c->m_nJpWaitCount, 3);
    // Two entries disappear in one change. The cockpit takes them off one at a time, so the count
    // has to pass through 2 on its way to 1.
    feed->list = {{0, 2}};
    std::vector<std::pair<int, int32_t>> counts;   // frame, count when it changed
    int32_t last = c->m_nJpWaitCount;
    for (int i = 0; i < 400 && c->m_nJpWaitCount != 1; ++i) {
        cab.frame();
        // Notes the frame and the new count and brings last up to date in the same expression, so
        // each change is recorded once.
        if (c->m_nJpWaitCount != last) counts.push_back({i, last = c->m_nJpWaitCount});
    }
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].second, 2);
    EXPECT_EQ(counts[1].second, 1);
    // Each cycle waits for the head's leave animation.
    EXPECT_GE(counts[0].first, 50);
    EXPECT_GE(counts[1].first - counts[0].first, 50);
    // Time enough for a third leave, which must not come: shown and handed-over lists now agree.
    cab.frames(100);
    EXPECT_EQ(c->m_nJpWaitCount, 1);
    EXPECT_EQ(c->m_bJpWaitLeave, 0);
    EXPECT_EQ(c->m_aJpWait[0].value, 2);
    // The feed may still be moved while the cabinet is taken down, so it lets go of the cockpit
    // first.
    feed->cockpit = nullptr;
}

// ---- flash ----

TEST_F(Cockpit, TheFlashClosesOnceAndOpensOnlyAfterItsCloseEnded) {
    cQdUnitSatelliteManager& mgr = cab.mgr(2);
    // The checks run from left to right on purpose: the manager creates its cockpit, and the
    // cockpit its flash, during the first frames, so each pointer may still be null.
    ASSERT_TRUE(cab.until([&] { return mgr.mCockpit && mgr.mCockpit->mpFlashGui && mgr.mCockpit->mpFlashGui->isReady(); },
                          10));
    cQdUnitStCockpit* c = mgr.mCockpit;
    se.take();
    EXPECT_TRUE(mgr.isFlashIdle());
    EXPECT_FALSE(c->startOpen());   // not closed
    EXPECT_TRUE(c->startClose());
    // The flag changes at once with the call, before the animation has been seen to run, so a
    // second close is refused in the same frame.
    EXPECT_EQ(c->m_bFlashClosed, 1);
    EXPECT_EQ(effects(2, 0, 13).size(), 1u);
    EXPECT_FALSE(c->startClose());
    cab.frame();
    EXPECT_EQ(playing(c->mpFlashGui, 0), "close");
    EXPECT_FALSE(mgr.isFlashIdle());
    // Closed alone isn't enough to open; the close animation also has to be over.
    EXPECT_FALSE(c->startOpen());
    ASSERT_TRUE(cab.until([&] { return mgr.isFlashIdle(); }, content::kFlashFrames + 5));
    EXPECT_TRUE(c->startOpen());
    EXPECT_EQ(c->m_bFlashClosed, 0);
    // The closed flag is 0 again, yet the close is refused, because the open animation still
    // occupies the slot.
    EXPECT_FALSE(c->startClose());   // the open has not ended
    cab.frame();
    EXPECT_EQ(playing(c->mpFlashGui, 0), "open");
    // The open is silent: sound 13 came with the close alone.
    EXPECT_TRUE(effects(2, 0, 13).empty());
}

// ---- the station manager's screen units ----

TEST_F(BareCockpit, KillingAScreenUnitTakesEveryChildLayoutAlong) {
    cQdUnitStCockpit* cockpit = make(0);
    auto* panel = new cQdUnitStControlPanel;
    auto* centre = new cQdUnitCnCockpit;
    ASSERT_TRUE(cab.units.addUnit(7, panel, nullptr));
    ASSERT_TRUE(cab.units.addUnit(6, centre, nullptr));
    cab.frame();
    // The layouts are noted down before the kill, because killing a unit clears its own pointers
    // to them.
    std::vector<cUnitGuiEx*> children = {cockpit->mpCreditGui,     cockpit->mpJpStepGui,  cockpit->mpPayingGui,
                                         cockpit->mpMedalCountGui, cockpit->mpJpWaitGui,  cockpit->mpFlashGui,
                                         cockpit->mpNaviGui,       cockpit->mpMedalUseGui, panel->mpPromptGui,
                                         panel->mpCancelGui,       centre->mpRingGui,     centre->mpMeterMGui,
                                         centre->mpMeterPGui};
    for (const CnCockpitStep& s : centre->mSteps) children.push_back(s.layout);
    for (cUnitGuiEx* g : children) {
        ASSERT_NE(g, nullptr);
        ASSERT_TRUE(screenrig::onLine(cab.units, 16, g));
    }
    cockpit->kill();
    panel->kill();
    centre->kill();
    // The pointers are cleared within kill() itself, before another frame runs, while the units
    // leave their lines in the frames that follow.
    EXPECT_EQ(cockpit->mpCreditGui, nullptr);
    EXPECT_EQ(panel->mpPromptGui, nullptr);
    EXPECT_EQ(centre->mSteps[6].layout, nullptr);
    cab.frames(3);
    for (cUnitGuiEx* g : children) EXPECT_FALSE(screenrig::onLine(cab.units, 16, g));
    EXPECT_FALSE(screenrig::onLine(cab.units, 7, cockpit));
    EXPECT_FALSE(screenrig::onLine(cab.units, 7, panel));
    EXPECT_FALSE(screenrig::onLine(cab.units, 6, centre));
}

TEST_F(Cockpit, EveryStationGetsItsCockpitAndPanelWithItsSideAndViews) {
    // Even stations use the left layouts and odd ones the right.
    const char* sides[4] = {"_l", "_r", "_l", "_r"};
    cab.frames(2);
    for (uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        cQdUnitSatelliteManager& mgr = cab.mgr(s);
        ASSERT_NE(mgr.mCockpit, nullptr);
        ASSERT_NE(mgr.mControlPanel, nullptr);
        for (cQdUnitSatelliteObject* u : {static_cast<cQdUnitSatelliteObject*>(mgr.mCockpit),
                                          static_cast<cQdUnitSatelliteObject*>(mgr.mControlPanel)}) {
            EXPECT_EQ(u->m_nSatelliteNo, int32_t(s));
            // Each station has one view bit, starting at bit 2: 4, 8, 16 and 32 for stations 0 to
            // 3. The units and all their layouts carry the same mask.
            EXPECT_EQ(u->getDrawView(), 4u << s);
            EXPECT_EQ(u->getMoveLine(), 7u);
            EXPECT_EQ(u->m_bStarted, 1);
        }
        cQdUnitStCockpit* c = mgr.mCockpit;
        const std::string root = "QD/cmn/cpt/gui/";
        // A name without a side suffix, such as the flash or the medal count, is one layout shared
        // by all four stations.
        const struct {
            cUnitGuiEx* gui;
            std::string path;
            int32_t slots;
            uint32_t priority;
        } children[] = {
            {c->mpCreditGui, root + "credit" + sides[s], 2, 0xA000},
            {c->mpPayingGui, root + "paying" + sides[s], 1, 0xA010},
            {c->mpJpStepGui, root + "jpstep" + sides[s], 8, 0xA000},
            {c->mpNaviGui, root + "navi" + sides[s], 4, 0xA010},
            {c->mpJpWaitGui, root + "jpwait" + sides[s], 3, 0xA000},
            {c->mpMedalCountGui, root + "cnt_medal", 1, 0xA000},
            {c->mpFlashGui, root + "flash_white", 1, 0x9F00},
            {c->mpMedalUseGui, root + "medal_use" + sides[s], 1, 0xA000},
            {mgr.mControlPanel->mpPromptGui, root + "op" + sides[s], 1, 0xA000},
            {mgr.mControlPanel->mpCancelGui, root + "op_s", 1, 0xA000},
        };
        for (const auto& k : children) {
            ASSERT_NE(k.gui, nullptr) << k.path;
            // Compares the resource itself and not just its path, so the layout must be the one
            // the rig's folder loaded.
            EXPECT_EQ(k.gui->mpResource, rig.folder.loaded[k.path]) << k.path;
            EXPECT_EQ(k.gui->mSlotNum, k.slots) << k.path;
            EXPECT_EQ(k.gui->mPriority, k.priority) << k.path;
            EXPECT_EQ(k.gui->getDrawView(), 4u << s) << k.path;
            EXPECT_EQ(k.gui->getMoveLine(), 16u) << k.path;
        }
        // These slots are raised above the meters' own, which stay at 0 as slot 2 shows below.
        for (int32_t slot : {1, 5, 6, 7}) EXPECT_EQ(c->mpJpStepGui->mpSlots[slot].mPriority, 100u);
        EXPECT_EQ(c->mpJpStepGui->mpSlots[2].mPriority, 0u);
    }
    cab.frames(3);
    cQdUnitStCockpit* c = cab.mgr(1).mCockpit;
    EXPECT_EQ(playing(c->mpCreditGui, 0), "win_loop");
    EXPECT_EQ(playing(c->mpCreditGui, 1), "medal_loop");
    // The first five slots play from the start. The remaining three, the gauge effect and the two
    // full animations, stay empty while there is nothing to show.
    const char* step[5] = {"win_loop", "gauge_inc", "gauge_loop", "jpstep_m_empty", "jpstep_p_empty"};
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(playing(c->mpJpStepGui, k), step[k]);
    for (int32_t k = 5; k < 8; ++k) EXPECT_EQ(playing(c->mpJpStepGui, k), "");
    EXPECT_EQ(playing(c->mpMedalCountGui, 0), "cnt_medal_loop");
    EXPECT_EQ(playing(c->mpFlashGui, 0), "");
}

TEST(StationCockpitPriming, TheCockpitStartsFromTheStoredAccountsClamped) {
    screenrig::ScreenCabinet rig{{}};
    cabrig::Cabinet& cab = rig.cab;
    // Set before the first frame, because the managers read the accounts when they prime their
    // cockpits.
    cab.settings().mMaxCreditCode = 2;   // a ceiling of 100
    cQdBackupDataSatellite& r = cab.sat();
    // All accounts are emptied first, so each expected value below comes from the few fields set
    // after it.
    for (uint32_t s = 0; s < 4; ++s) {
        r.mCredit[s] = r.mUncredited[s] = r.mPendingPayout[s] = r.mJpStepGauge[s] = 0;
        r.mKeys[s][0] = r.mKeys[s][1] = 0;
    }
    r.mCredit[0] = 95;
    r.mUncredited[0] = 3;
    r.mCredit[1] = 120;
    r.mJpStepGauge[2] = 170;
    r.mKeys[2][0] = 20;
    r.mKeys[2][1] = 7;
    r.mJpStepGauge[3] = 60;
    r.mKeys[3][1] = 17;
    cab.frames(2);
    // Station 0 shows 95 + 3 = 98, the credit plus what was not yet credited. Station 1 has 120,
    // above the ceiling, and shows 100. The gauge stops at 150, so 170 becomes 150, and the keys
    // at 16, so 20 and 17 become 16, while 7 and 60 pass unchanged.
    const struct {
        int32_t credit, gauge, m, p;
    } expect[4] = {{98, 0, 0, 0}, {100, 0, 0, 0}, {0, 150, 16, 7}, {0, 60, 0, 16}};
    for (uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        cQdUnitStCockpit* c = cab.mgr(s).mCockpit;
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->m_nCreditReq, expect[s].credit);
        EXPECT_EQ(c->m_nJpGaugeReq, expect[s].gauge);
        EXPECT_EQ(c->m_nKeyMReq, expect[s].m);
        EXPECT_EQ(c->m_nKeyPReq, expect[s].p);
        // The cockpit's start shows them at once.
        EXPECT_EQ(c->m_nCredit, expect[s].credit);
        EXPECT_EQ(c->m_nJpGauge, expect[s].gauge);
    }
    // The stored gauge and keys are brought down as well, not just the values handed to the
    // cockpit, so record and display agree.
    EXPECT_EQ(r.mJpStepGauge[2], 150);
    EXPECT_EQ(r.mKeys[2][0], 16);
    EXPECT_EQ(r.mKeys[3][1], 16);
}

TEST(StationCockpitProperties, ThePageNamesTheShownAndRequestedValues) {
    cQdUnitStCockpit c;
    KxPropertyList list;
    c.createPropertyList(&list);
    // The shown credit can be edited, whereas the shown gauge and keys are read-only and change
    // through their requests.
    const struct {
        const char* name;
        void* field;
        uint16_t type;
        bool readOnly;
    } props[] = {
        {"credit(req)", &c.m_nCreditReq, PT_S32, false},
        {"credit", &c.m_nCredit, PT_S32, false},
        {"JP gauge(req)", &c.m_nJpGaugeReq, PT_S32, false},
        {"JP gauge", &c.m_nJpGauge, PT_S32, true},
        {"key renzil(req)", &c.m_nKeyMReq, PT_S32, false},
        {"key renzil", &c.m_nKeyM, PT_S32, true},
        {"key vesna(req)", &c.m_nKeyPReq, PT_S32, false},
        {"key vesna", &c.m_nKeyP, PT_S32, true},
        {"reward medal num", &c.m_nRewardMedalNum, PT_S32, false},
        {"reward clearance", &c.m_bRewardClearance, PT_BOOL, false},
        {"medalAnim Num Low", &c.m_nMedalAnimNumLow, PT_S32, false},
        {"medalAnim Num High", &c.m_nMedalAnimNumHigh, PT_S32, false},
        {"medalAnim Frame Low", &c.m_nMedalAnimFrameLow, PT_S32, false},
        {"medalAnim Frame High", &c.m_nMedalAnimFrameHigh, PT_S32, false},
        {"satellite No.", &c.m_nSatelliteNo, PT_S32, true},
    };
    for (const auto& p : props) {
        const KxPropertyNode* n = list.findByName(p.name);
        ASSERT_NE(n, nullptr) << p.name;
        // The node has to point at the cockpit's own field, so that an edit on the page reaches
        // the running unit and not a copy.
        EXPECT_EQ(n->mpValue, p.field) << p.name;
        EXPECT_EQ(n->mType, p.type) << p.name;
        EXPECT_EQ((n->mFlags & PF_READONLY) != 0, p.readOnly) << p.name;
    }
    EXPECT_EQ(c.getParentDTI(), &cQdUnitSatelliteObject::DTI);
    EXPECT_EQ(cQdUnitStCockpit::DTI.getParent(), &cQdUnitSatelliteObject::DTI);
    EXPECT_FALSE(cQdUnitStCockpit::DTI.isAbstract());
}

} // namespace

namespace {

// Every layout loads through the system's loader and holds the animations
// its units play, each counter under the slot variable it shows.
TEST(CockpitLayouts, TheWrittenLayoutsLoadWithTheirNamedAnimationsAndCounters) {
    sGUI gui{4096};
    screenrig::Layouts all = allLayouts();
    for (auto& e : content::centreCockpitLayouts()) all.push_back(e);
    // Each row names an animation and the one counter it must hold. For the wait list the counter
    // is the slot, not the number in the name: p_3_begin plays in the third slot and uses counter
    // 2, while m_3_dec moves an entry into the second and uses counter 1.
    const struct {
        const char* path;
        const char* name;
        int32_t counter;
    } counters[] = {
        {"QD/cmn/cpt/gui/credit_r", "medal_inc_mid", 0}, {"QD/cmn/cpt/gui/paying_l", "loop", 0},
        {"QD/cmn/cpt/gui/jpwait_l", "p_3_begin", 2},     {"QD/cmn/cpt/gui/jpwait_r", "m_3_dec", 1},
        {"QD/cmn/cpt/gui/jpwait_r", "m_1_dec", 0},       {"QD/cmn/cpt/gui/pstep_jp_p", "p_2_loop", 1},
        {"QD/cmn/cpt/gui/pstep_5", "loop_p", 0},
    };
    size_t checked = 0;
    for (const auto& [path, layout] : all) {
        SCOPED_TRACE(path);
        // The layout is written to bytes and read back, so writer and loader are tested against
        // each other. The buffer has to stay alive while the stream reads from it.
        std::vector<uint8_t> b = content::writeGui(layout);
        KxMemoryStream s(b.data(), uint32_t(b.size()), KxMemoryStream::FLAG_READ);
        auto* g = new rGUI;
        ASSERT_TRUE(g->load(&s));
        // This unit isn't handed to a unit list, so the test moves it by hand and deletes it
        // itself at the end of the round.
        auto* u = new cUnitGuiEx;
        u->setResource(g);
        // The identifiers are tracks: they read once the program runs.
        u->setPlay(1);
        u->move();
        for (const content::GuiAnimation& a : layout.animations) {
            cGUIInstAnimEx* inst = u->findAnimInstance(a.name.c_str());
            ASSERT_NE(inst, nullptr) << a.name;
            for (const auto& c : counters)
                if (path == c.path && a.name == c.name) {
                    ++checked;
                    // Exactly one of the eight counters may be set; one too many would show the
                    // value in the wrong place.
                    for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(inst->mCounters[k] != nullptr, k == c.counter) << a.name;
                }
        }
        delete u;
        g->release();
    }
    // Each row must have been met once. Without this a misspelt path or name would match nothing
    // and its check would be skipped unnoticed.
    EXPECT_EQ(checked, std::size(counters));
}

} // namespace
