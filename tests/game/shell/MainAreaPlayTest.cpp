// A station's play flow in the main area, driven through its node record's
// buttons: bets from the credit, the start with its bet run-up, the result
// handed to the reel and what it chooses next, the JP steps turned into JP
// registrations, and a power cut during a game.
#include "content/SampleEffects.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/effect/unit/rEffectList.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/chance/QdChanceSubAreas.h"
#include "game/shell/cQdUnitMainBgManager.h"
#include "tests/game/shell/MainAreaRig.h"

#include <cstring>
#include <vector>

namespace {

using mainrig::A;
using mainrig::B;
using mainrig::DOWN;
using mainrig::MainRig;
using Se = screenrig::SoundBanks::Se;

struct Play : testing::Test {
    MainRig rig;
    cabrig::Cabinet& cab = rig.cab;
    cQdAreaMain* main = nullptr;

    void SetUp() override {
        // Everyone played a moment ago: no station goes to its attract.
        for (uint32_t s = 0; s < 4; ++s) cab.sat().setIdleTimer(s, 60.0f);
        ASSERT_TRUE(rig.play());
        main = rig.main();
        cab.centreData().mBetSetting = 0;   // at most 3 bets
    }
    void TearDown() override {
        rig.areas->reset();
        cab.units.update();
    }
    // Credit at a station, and the station waiting for the player.
    void credit(uint32_t s, uint16_t n) {
        cab.sat().mCredit[s] = n;
        ASSERT_TRUE(rig.runTo([&] { return rig.phase(s) == 1 && main->mReelStatus[s] == cQdAreaMain::kReelIdle; }));
        rig.frame();
    }
    // The bet lines of a bet: the 3-BET setting lights lines 1, 3 and 5.
    static int32_t linesFor(uint8_t bets) {
        return cQdAreaMain::maxBet() == 3 ? (bets ? 2 * bets - 1 : 0) : bets;
    }
    // Frames the game's timers take to run a time down.
    static int framesFor(float seconds) {
        int n = 0;
        for (float t = seconds; t > 0.0f; t -= 1.0f / 30.0f) ++n;
        return n;
    }
};

TEST_F(Play, BetsComeFromTheCreditUpToTheMaximumWithTheirPromptsAndLamps) {
    screenrig::SoundBanks se(cab);
    // No credit: the BET button shows the empty credit and bets nothing.
    ASSERT_TRUE(rig.runTo([&] { return rig.phase(0) == 1 && main->mReelStatus[0] == cQdAreaMain::kReelIdle; }));
    se.take();
    rig.press(0, B);
    EXPECT_EQ(main->mBet[0], 0);
    EXPECT_EQ(se.take(), (std::vector<Se>{{0, 0, 7}}));
    EXPECT_EQ(rig.lamp(0, cQdUnitIo::LAMP_BET), 0);

    credit(0, 4);
    struct Step {
        uint8_t bet;
        uint16_t credit;
        int32_t prompt, start, betLamp;
    } steps[] = {{0, 4, 23, 1, 1}, {1, 3, 22, 1, 1}, {2, 2, 22, 1, 1}, {3, 1, 21, 1, 0}, {3, 1, 21, 1, 0}};
    for (const Step& st : steps) {
        SCOPED_TRACE(int(st.bet));
        EXPECT_EQ(main->mBet[0], st.bet);
        EXPECT_EQ(cab.sat().mCredit[0], st.credit);
        EXPECT_EQ(cab.mgr(0).mControlPanel->getMode(), st.prompt);
        EXPECT_EQ(rig.lamp(0, cQdUnitIo::LAMP_START), st.start);
        EXPECT_EQ(rig.lamp(0, cQdUnitIo::LAMP_BET), st.betLamp);
        se.take();
        rig.press(0, B);
        // The reel plays the bet step while the station waits for it; the
        // prompt follows a frame after it is idle again.
        ASSERT_TRUE(rig.runTo([&] { return main->mReelStatus[0] == cQdAreaMain::kReelIdle; }, 30));
        rig.frame();
        // At the maximum a BET does nothing.
        const std::vector<Se> got = se.take();
        const bool betSound = !got.empty() && got.front() == Se{0, 0, 1};
        EXPECT_EQ(betSound, st.bet < 3);
        if (st.bet == 3) {
            EXPECT_TRUE(got.empty());
        }
    }
    // Each bet is in the area's record at once.
    EXPECT_EQ(currentAreaRecord(gameResumeRecord())[qdresume::kAreaState + 0], 3);
}

TEST_F(Play, AStartWithNoBetRunsTheBetUpToTheCreditATenthOfASecondEach) {
    credit(1, 2);
    rig.press(1, A);
    EXPECT_EQ(rig.phase(1), 2);
    EXPECT_EQ(main->mAutoBet[1], 1);
    EXPECT_EQ(main->mTargetBet[1], 2);
    EXPECT_EQ(main->mGameRunning[1], 1);
    // The frames at which the bet grew, and then the result.
    std::vector<int> at;
    uint8_t bet = main->mBet[1];
    int frame = 0;
    for (; frame < 40 && rig.phase(1) == 2; ++frame) {
        rig.frame();
        if (main->mBet[1] != bet) at.push_back(frame), bet = main->mBet[1];
    }
    const int tick = framesFor(0.1f);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[1] - at[0], tick);
    EXPECT_EQ(frame - 1 - at[1], tick);   // the result a tick after the last bet
    EXPECT_EQ(rig.phase(1), 3);
    EXPECT_EQ(cab.sat().mCredit[1], 0);
    cQdUnitSubAreaReel* reel = rig.reel(1);
    EXPECT_EQ(reel->m_iBetLineNum, linesFor(2));
    EXPECT_EQ(reel->m_bAutoFlag, 1);
    EXPECT_EQ(std::memcmp(&reel->mResult, &cab.sat().mGameResult[1], sizeof(QdGameResult)), 0);
    // The reel shows it, the game ends and the next one waits.
    ASSERT_TRUE(rig.runTo([&] { return main->mGameRunning[1] == 0; }));
    EXPECT_EQ(main->mBet[1], 0);
    EXPECT_EQ(main->mRoundState[1], 2);
}

TEST_F(Play, TheLeverStartsOnlyWithABetPlacedAndAStartWithoutCreditDoesNothing) {
    credit(2, 3);
    rig.press(2, DOWN);
    EXPECT_EQ(rig.phase(2), 1);
    EXPECT_EQ(main->mGameRunning[2], 0);
    rig.press(2, B);
    ASSERT_EQ(main->mBet[2], 1);
    rig.press(2, DOWN);
    EXPECT_EQ(rig.phase(2), 2);
    EXPECT_EQ(main->mAutoBet[2], 0);
    EXPECT_EQ(main->mTargetBet[2], 1);
    EXPECT_EQ(cab.sat().mCredit[2], 2);   // the run-up takes nothing more

    // Station 3 with no credit at all.
    ASSERT_TRUE(rig.runTo([&] { return rig.phase(3) == 1; }));
    rig.press(3, A);
    rig.press(3, DOWN);
    EXPECT_EQ(rig.phase(3), 1);
    EXPECT_EQ(main->mGameRunning[3], 0);
}

// ---- the result ----

struct Next {
    const char* name;
    int32_t kind;
    int32_t symbols[3];
    int32_t sub3;
    uint32_t code;   // 0: the next game
};

struct ResultTest : Play, testing::WithParamInterface<Next> {};

TEST_P(ResultTest, TheRoundsResultChoosesTheNextSubArea) {
    const Next& n = GetParam();
    ASSERT_TRUE(rig.runTo([&] { return rig.phase(0) == 1 && main->mReelStatus[0] == cQdAreaMain::kReelIdle; }));
    QdGameResult& g = cab.sat().mGameResult[0];
    g = QdGameResult{};
    g.kind = n.kind;
    g.symbolA = n.symbols[0];
    g.symbolB = n.symbols[1];
    g.symbolC = n.symbols[2];
    g.sub3 = n.sub3;
    main->mStationPhase[0] = 3;
    rig.frame();
    if (!n.code) {
        EXPECT_EQ(main->mHandedOver[0], 0);
        EXPECT_EQ(main->mRoundState[0], 1);
        EXPECT_EQ(cab.mgr(0).mControlPanel->getMode(), 18);
        EXPECT_EQ(rig.phase(0), 0);
        return;
    }
    EXPECT_EQ(main->mNextSubAreaCode[0], n.code);
    EXPECT_EQ(main->mHandedOver[0], 1);
    EXPECT_EQ(main->mInputLocked[0], 1);
    EXPECT_EQ(rig.phase(0), 20);
    ASSERT_TRUE(rig.runTo([&] { return main->mSubAreaCode[0] == n.code; }));
    // The station's reel waits underneath.
    EXPECT_EQ(getStationDepth(currentAreaRecord(gameResumeRecord()), 0), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Results, ResultTest,
    testing::Values(Next{"BalloonByTheFirstChanceSymbol", 0, {3, 11, 8}, 0, 7},
                    Next{"Stamp", 1, {7, 0, 0}, 0, 9}, Next{"Propeller", 2, {0, 8, 0}, 0, 8},
                    Next{"DoubleUp", 0, {0, 0, 9}, 0, 12}, Next{"Roulette", 0, {10, 12, 0}, 0, 11},
                    Next{"Speed", 0, {12, 0, 0}, 0, 10}, Next{"AboveTwelveIsStamp", 0, {13, 0, 0}, 0, 9},
                    Next{"LowSymbolsPlayOn", 1, {6, 3, 1}, 0, 0}, Next{"Fever", 10, {0, 0, 0}, 0, 3},
                    Next{"SpeedByKindThree", 3, {0, 0, 0}, 9, 10}, Next{"KindThreePlaysOn", 3, {9, 9, 9}, 4, 0},
                    Next{"OtherKindsPlayOn", 5, {11, 11, 11}, 0, 0}),
    [](const testing::TestParamInfo<Next>& i) { return std::string(i.param.name); });

TEST_F(Play, AResultOfKindThirteenLocksTheStationAndStartsTheJpStepGame) {
    ASSERT_TRUE(rig.runTo([&] { return rig.phase(0) == 1 && main->mReelStatus[0] == cQdAreaMain::kReelIdle; }));
    cab.sat().mGameResult[0] = QdGameResult{};
    cab.sat().mGameResult[0].kind = 13;
    main->mStationPhase[0] = 3;
    rig.frame();
    EXPECT_EQ(main->mInputLocked[0], 1);
    ASSERT_TRUE(rig.runTo([&] { return main->mSubAreaCode[0] == 2u; }));
    EXPECT_EQ(cab.sat().mFlagA[0], 1);   // the JP step game marks its station
    EXPECT_EQ(cab.sat().mFlagB[0], 1);
}

// A fever with games left plays them: its station takes the bets and the
// lever of the next one, and the game is decided (one game fewer left).
TEST_F(Play, AFeverWithGamesLeftTakesTheBetsOfItsNextGame) {
    credit(0, 5);
    QdGameResult& g = cab.sat().mGameResult[0];
    g = QdGameResult{};
    g.kind = 10;
    g.forcedLeft = 12;
    main->mStationPhase[0] = 3;
    ASSERT_TRUE(rig.runTo([&] {
        return main->mSubAreaCode[0] == 3u && rig.phase(0) == 1 && main->mReelStatus[0] == cQdAreaMain::kReelIdle;
    }, 900));
    rig.press(0, B);
    EXPECT_EQ(main->mBet[0], 1);
    rig.press(0, A);
    EXPECT_TRUE(rig.runTo([&] { return cab.sat().mGameResult[0].forcedLeft == 11; }, 60));
}

// ---- JP steps ----

TEST_F(Play, FiveJpStepsTurnIntoARegistrationAndTenIntoTwo) {
    const int8_t before = cab.centreData().mJpTotal;
    credit(2, 1);
    cab.sat().mKeys[2][1] = 10;
    std::vector<uint8_t> phases;
    bool sawEffect = false;
    ASSERT_TRUE(rig.runTo([&] {
        if (phases.empty() || phases.back() != rig.phase(2)) phases.push_back(rig.phase(2));
        if (cQdUnitEffectJpStockEntry* fx = main->mpJpStockEntry[2]) {
            sawEffect = true;
            EXPECT_EQ(main->mJpStockShowing[2][1], 1);
            EXPECT_EQ(cab.sat().mFlagC[2][1], 0);
            EXPECT_EQ(fx->getDrawView(), stationBitMask(2));
        }
        return cab.centreData().mJpTotal == before + 2 && rig.phase(2) == 1 && !main->mInputLocked[2];
    }, 3000));
    EXPECT_TRUE(sawEffect);
    EXPECT_EQ(cab.sat().mKeys[2][1], 0);
    EXPECT_EQ(cab.sat().mFlagC[2][1], 1);
    EXPECT_EQ(main->mJpStockShowing[2][1], 0);
    EXPECT_EQ(main->mpJpStockEntry[2], nullptr);
    EXPECT_EQ(phases, (std::vector<uint8_t>{1, 16, 17, 1, 16, 17, 18, 1}));
    EXPECT_EQ(main->mJpStepKind[2], 1);
    EXPECT_EQ(cab.sat().mJpQueue[2].count, 2);
}

// With the sample pack's list loaded, the flight's effect plays it; the
// case above, without it, keeps the same timing.
TEST_F(Play, TheJpStockFlightPlaysTheSampleEffectList) {
    ASSERT_TRUE(rig.screen.folder.add(cQdUnitEffectJpStockEntry::kEffectPath, &rEffectList::DTI,
                                      content::sampleEffectList()));
    credit(2, 1);
    cab.sat().mKeys[2][1] = 5;
    const rEffectList* bound = nullptr;
    ASSERT_TRUE(rig.runTo([&] {
        const cQdUnitEffectJpStockEntry* fx = main->mpJpStockEntry[2];
        if (fx && fx->mpEffect) bound = fx->mpEffect->getEffectList();
        return bound != nullptr;
    }, 3000));
    EXPECT_STREQ(bound->mPath, content::kSampleEffectList);
    EXPECT_TRUE(bound->isLoaded());
}

// ---- a power cut ----

struct Cut {
    const char* name;
    uint8_t at;   // cut when the bet reaches it, or after the result (0)
};

struct PowerCut : Play, testing::WithParamInterface<Cut> {};

// The stored result is the last game's (marked by a presentation no
// decision draws) until this game is decided: a cut in the run-up decides
// it at the resume, a cut after the decision shows the stored one again.
TEST_P(PowerCut, TheBetsShowAgainAndTheGameShowsItsOwnResult) {
    const Cut& c = GetParam();
    credit(1, 3);
    cab.sat().mGameResult[1] = QdGameResult{};
    cab.sat().mGameResult[1].kind = 1;
    cab.sat().mGameResult[1].presentation = 77;
    rig.press(1, A);
    const bool there = rig.runTo([&] { return c.at ? main->mBet[1] == c.at : rig.phase(1) == 3; });
    ASSERT_TRUE(there);
    QdGameResult stored = cab.sat().mGameResult[1];
    if (stored.holdIndex >= 2 && stored.holdIndex <= 4) stored.holdIndex = 0;   // a hold is not resumed
    const uint8_t bet = main->mBet[1];

    // kill -9: the units and the stack are gone, the records stay.
    for (cQdUnitSubAreaBase* sub : main->mSubArea) sub->kill();
    rig.areas->reset();
    cab.units.update();
    for (int32_t s = -1; s < 4; ++s) arearig::coverScreen(cab.units, rig.wipes, s);
    rig.enter(&cQdAreaMain::DTI, 0);
    main = rig.main();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(rig.runTo([&] { return rig.phase(1) == 4; }));
    EXPECT_EQ(main->mBet[1], bet);
    EXPECT_EQ(main->mGameRunning[1], 1);
    EXPECT_EQ(rig.reel(1)->m_iBetLineNum, linesFor(bet));
    ASSERT_TRUE(rig.runTo([&] { return rig.phase(1) == 3; }));
    if (c.at) {
        EXPECT_EQ(stored.presentation, 77);
        EXPECT_NE(rig.reel(1)->mResult.presentation, 77);
        EXPECT_EQ(std::memcmp(&rig.reel(1)->mResult, &cab.sat().mGameResult[1], sizeof stored), 0);
    } else {
        EXPECT_NE(stored.presentation, 77);
        EXPECT_EQ(std::memcmp(&rig.reel(1)->mResult, &stored, sizeof stored), 0);
    }
    EXPECT_EQ(rig.reel(1)->m_bAutoFlag, 0);
    EXPECT_EQ(cab.sat().mCredit[1], 3 - bet);
    ASSERT_TRUE(rig.runTo([&] { return main->mGameRunning[1] == 0; }));
    EXPECT_EQ(main->mBet[1], 0);
}

INSTANTIATE_TEST_SUITE_P(Cuts, PowerCut, testing::Values(Cut{"DuringTheBetRunUp", 2}, Cut{"AfterTheResult", 0}),
                         [](const testing::TestParamInfo<Cut>& i) { return std::string(i.param.name); });

// The announcement of phase 12, as an event stops the stations: only in a
// jackpot does the jackpot's own station (named in the centre record) keep
// it stopped; in a party the number left there from an earlier jackpot
// names nobody.
TEST_F(Play, WaitingForAnEventOnlyTheJackpotsOwnStationKeepsItsAnnouncementStopped) {
    struct Case {
        const char* name;
        uint8_t kind;
        int32_t jpStation;
        uint8_t inPlay;
        const char* announced;
    } cases[] = {
        {"JackpotOwnStation", cQdAreaMain::EVENT_JACKPOT, 1, 1, ""},
        {"JackpotOtherStation", cQdAreaMain::EVENT_JACKPOT, 2, 1, "wait_player"},
        {"PartyWithAnOldJackpotStation", cQdAreaMain::EVENT_PARTY, 1, 1, "wait_player"},
        {"JackpotOwnStationNotInPlay", cQdAreaMain::EVENT_JACKPOT, 1, 0, "wait"},
        {"PartyNotInPlay", cQdAreaMain::EVENT_PARTY, 3, 0, "wait"},
    };
    const uint32_t s = 1;
    ASSERT_NE(main->mpAnnounceGui[s], nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        main->mpAnnounceGui[s]->stopAnim(0);
        main->mEventKind = c.kind;
        cab.centre().mRunningJp[0] = c.jpStation;
        cab.sat().inPlay(s) = c.inPlay;
        main->mStationReady[s] = 1;
        main->mStationPhase[s] = 12;
        main->stepStationNormal(s);
        EXPECT_EQ(screenrig::playing(main->mpAnnounceGui[s], 0), c.announced);
        EXPECT_EQ(main->mStationReady[s], 0);
        EXPECT_EQ(rig.phase(s), 13);
    }
}

} // namespace
