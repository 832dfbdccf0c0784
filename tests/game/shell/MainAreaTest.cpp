// The main area on the cabinet's accounting units with its real content:
// its start with a pending JP pay-out, the display mode across area
// switches, the choice of a jackpot or party event, the restored state,
// and what the cabinet managers ask of it.
#include "game/cabinet/cQdUnitSound.h"
#include "game/chance/QdChanceSubAreas.h"
#include "game/shell/cQdUnitSubAreaDemo.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/party/cQdAreaPtShooting.h"
#include "game/shell/QdMainSceneNames.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/shell/cQdUnitMainBgManager.h"
#include "tests/game/shell/MainAreaRig.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using mainrig::MainRig;

struct MainArea : testing::Test {
    MainRig rig;
    cabrig::Cabinet& cab = rig.cab;
    void TearDown() override {
        rig.areas->reset();
        cab.units.update();
    }
};

TEST_F(MainArea, APendingJpPayOutRunsFirstAndTheStationThenGoesBackToItsReel) {
    cab.sat().mJpWon[2] = 1;
    rig.enter();
    cQdAreaMain* main = rig.main();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(cab.sat().mJpWon[2], 0);
    bool sawPay = false;
    ASSERT_TRUE(rig.runTo([&] {
        if (main->mSubArea[2] && main->mSubArea[2]->getDTI() == &cQdUnitSubAreaJpPay::DTI) {
            sawPay = true;
            EXPECT_EQ(cab.sys->mpMainArea->getJpPayStation(), 2);
        }
        return sawPay && rig.allOnReel();
    }, 3000));
    EXPECT_EQ(main->mSubAreaCode[2], 1u);
    EXPECT_EQ(getStationDepth(currentAreaRecord(gameResumeRecord()), 2), 0u);
    EXPECT_EQ(cab.sys->mpMainArea->getJpPayStation(), -1);
    // The other stations never left their reels.
    for (uint32_t s : {0u, 1u, 3u}) EXPECT_EQ(main->mSubAreaCode[s], 1u) << s;
}

TEST_F(MainArea, EachAreaSwitchAdvancesTheDisplayModeAndThreeBringItBackToZero) {
    ASSERT_TRUE(rig.play());
    // Stage schedules, the base music request of each mode.
    const int32_t base[3] = {0, 26, 21};
    for (int32_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        cQdAreaMain* main = rig.main();
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(main->requestAreaChange(2));
        ASSERT_TRUE(rig.runTo([&] { return rig.top() && rig.top()->getDTI() == &cQdAreaJackpot::DTI; }));
        // The saved main area holds the next mode.
        const uint8_t* saved = savedAreaRecord(gameResumeRecord(), 0);
        int32_t mode;
        std::memcpy(&mode, saved + qdresume::kAreaState + 16, 4);
        EXPECT_EQ(mode, round % 3);
        // A won JP is paid out first, one medal a frame.
        ASSERT_TRUE(rig.runTo([&] { return rig.allOnReel(); }, 20000));
        main = rig.main();
        EXPECT_EQ(main->mDisplayMode, round % 3);
        ASSERT_NE(main->mpBgManager, nullptr);
        EXPECT_EQ(main->mpBgManager->mDisplayMode, round % 3);
        EXPECT_EQ(cab.sys->mpSound->mLayerRequest[0], uint32_t(base[round % 3]));
    }
}

TEST_F(MainArea, NoSwitchNoCycleAndARestoredModeOutsideItsRangeIsZero) {
    cQdAreaMain area;
    EXPECT_FALSE(area.cycleDisplayMode());
    EXPECT_EQ(area.mDisplayMode, 0);
    area.mSwitchRequest = 1;
    for (int32_t want : {1, 2, 0, 1}) {
        EXPECT_TRUE(area.cycleDisplayMode());
        EXPECT_EQ(area.mDisplayMode, want);
    }
    uint8_t bytes[qdresume::kAreaStateSize] = {};
    for (int32_t stored : {2, 3, -1}) {
        std::memcpy(bytes + 16, &stored, 4);
        area.restoreState(bytes);
        EXPECT_EQ(area.mDisplayMode, stored == 2 ? 2 : 0) << stored;
    }
}

TEST_F(MainArea, RestoredBetsAboveTheMaximumBetAreTheMaximum) {
    cQdCenterData& c = cab.centreData();
    cQdAreaMain area;
    uint8_t bytes[qdresume::kAreaStateSize] = {};
    const uint8_t stored[4] = {0, 3, 4, 255};
    std::memcpy(bytes, stored, 4);
    struct Case {
        int32_t setting;
        uint8_t want[4];
    } cases[] = {{0, {0, 3, 3, 3}}, {5, {0, 3, 4, 5}}, {9, {0, 3, 3, 3}}};
    for (const Case& k : cases) {
        c.mBetSetting = k.setting;
        area.restoreState(bytes);
        for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(area.mBet[s], k.want[s]) << k.setting << " " << s;
    }
}

// ---- the event choice ----

struct EventChoice {
    const char* name;
    bool inPlay;          // station 0 has credit
    bool jp;              // a playable JP registration of station 1
    int8_t parties;       // party entries held
    int32_t jpBeforeParty;
    uint8_t roulette, partyKind;
    uint8_t kind;         // the event chosen
    KxDTI* area;          // the area switched to
};

struct EventChoiceTest : MainArea, testing::WithParamInterface<EventChoice> {};

TEST_P(EventChoiceTest, TheEventFollowsTheRegistrationsAndTheMainAreaSwitchesToIt) {
    const EventChoice& e = GetParam();
    ASSERT_TRUE(rig.play());
    cQdCenterData& c = cab.centreData();
    cQdBackupDataCenter& cr = cab.centre();
    cr.mJpEventsBeforeParty = e.jpBeforeParty;
    cr.mPartyKind = e.partyKind;
    c.mPartyCount = e.parties;
    if (e.jp) {
        c.mJpCount = 1;
        c.mJpEntries[0].station = 1;
        c.mJpEntries[0].kind = 1;
        c.mJpEntries[0].roulette = e.roulette;
    }
    if (e.inPlay) cab.sat().mCredit[0] = 5;
    rig.frames(3);
    cQdAreaMain* main = rig.main();
    EXPECT_EQ(main->mEventKind, e.kind);
    EXPECT_EQ(main->mEventPending, e.kind ? 1 : 0);
    if (!e.area) {
        rig.frames(30);
        EXPECT_EQ(rig.main(), main);
        EXPECT_EQ(main->mEventPending, 0);
        return;
    }
    if (e.kind == cQdAreaMain::EVENT_JACKPOT) {
        EXPECT_EQ(cr.mRunningJp[0], 1);
        EXPECT_EQ(cr.mRunningJp[1], 1);
        EXPECT_TRUE(c.mJpStockUse);
    }
    // Every station stops for it, and the cabinet hears that all did.
    ASSERT_TRUE(rig.runTo([&] { return cab.sys->mpMainArea && cab.sys->mpMainArea->isAllStationsBlocked(); }));
    ASSERT_TRUE(rig.runTo([&] { return rig.top() && rig.top()->getDTI() == e.area; }, 2000));
    const uint8_t* saved = savedAreaRecord(gameResumeRecord(), 0);
    EXPECT_EQ(saved[qdresume::kAreaState + 8], e.kind == cQdAreaMain::EVENT_JACKPOT ? 2 : 3);   // the event taken
    if (e.kind == cQdAreaMain::EVENT_JACKPOT) {
        EXPECT_EQ(cr.mJpEventsBeforeParty, e.jpBeforeParty > 0 ? e.jpBeforeParty - 1 : 0);
    } else {
        EXPECT_EQ(c.mPartyEntryMask[0], 1);
        EXPECT_EQ(c.mPartyEntryMask[1], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventChoiceTest,
    testing::Values(
        EventChoice{"NobodyInPlay", false, true, 7, 0, 0, 0, 0, nullptr},
        EventChoice{"Jackpot", true, true, 0, 2, 0, 0, cQdAreaMain::EVENT_JACKPOT, &cQdAreaJackpot::DTI},
        EventChoice{"JackpotWithRoulette", true, true, 0, 0, 1, 0, cQdAreaMain::EVENT_JACKPOT, &cQdAreaJackpotBonus::DTI},
        EventChoice{"JackpotBeforeTheParty", true, true, 7, 1, 0, 0, cQdAreaMain::EVENT_JACKPOT, &cQdAreaJackpot::DTI},
        EventChoice{"PartyOverTheJackpot", true, true, 7, 0, 0, 0, cQdAreaMain::EVENT_PARTY, &cQdAreaPtShooting::DTI},
        EventChoice{"PartyAlone", true, false, 7, 3, 0, 0, cQdAreaMain::EVENT_PARTY, &cQdAreaPtShooting::DTI},
        EventChoice{"PartyJump", true, false, 8, 0, 0, 1, cQdAreaMain::EVENT_PARTY, &cQdAreaPtJump::DTI},
        EventChoice{"SixPartiesAreNone", true, false, 6, 0, 0, 0, 0, nullptr}),
    [](const testing::TestParamInfo<EventChoice>& i) { return std::string(i.param.name); });

TEST_F(MainArea, FinishingDuringAnEventGivesBackTheStepsOfEveryEntryStillShown) {
    ASSERT_TRUE(rig.play());
    cQdAreaMain* main = rig.main();
    cab.centre().mMainStock = 0.0f;   // no JP steps given meanwhile
    uint8_t keys[4][2];
    std::memcpy(keys, cab.sat().mKeys, sizeof keys);
    // Station 1's M and station 2's P entries were on their way.
    main->mJpStockShowing[1][0] = 1;
    main->mJpStockShowing[2][1] = 1;
    main->mEventKind = cQdAreaMain::EVENT_JACKPOT;
    cab.centre().mRunningJp[0] = 4;   // no station's history
    ASSERT_TRUE(main->requestAreaChange(2));
    ASSERT_TRUE(rig.runTo([&] { return rig.top() && rig.top()->getDTI() == &cQdAreaJackpot::DTI; }));
    for (uint32_t s = 0; s < 4; ++s)
        for (uint32_t k = 0; k < 2; ++k) {
            const int back = (s == 1 && k == 0) || (s == 2 && k == 1) ? 5 : 0;
            EXPECT_EQ(cab.sat().mKeys[s][k], keys[s][k] + back) << s << " " << k;
        }
    EXPECT_EQ(cab.sys->mpMainArea, nullptr);
}

// ---- the cabinet's questions ----

TEST_F(MainArea, TheCabinetAsksTheAreaWhileItIsCurrent) {
    EXPECT_EQ(cab.sys->mpMainArea, nullptr);
    ASSERT_TRUE(rig.play());
    cQdAreaMain* main = rig.main();
    QdMainAreaState* view = cab.sys->mpMainArea;
    ASSERT_NE(view, nullptr);
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(view->getSubArea(s), main->mSubArea[s]);
        EXPECT_EQ(view->getPlayPhase(s), main->mStationPhase[s]);
    }
    EXPECT_FALSE(view->isAllStationsBlocked());   // no event
    // A bet is possible while waiting for the player, below the maximum.
    cab.centreData().mBetSetting = 0;
    cab.sat().mCredit[3] = 9;
    ASSERT_TRUE(rig.runTo([&] { return rig.phase(3) == 1; }));
    EXPECT_TRUE(main->canStationBet(3));
    for (int i = 0; i < 3; ++i) rig.press(3, mainrig::B);
    EXPECT_EQ(view->getBetCount(3), 3);
    EXPECT_FALSE(main->canStationBet(3));
    EXPECT_FALSE(main->canStationBet(4));
}

// ---- the sub-area factory ----

struct Made {
    uint32_t code;
    const KxDTI* type;
    int32_t variant;   // the reel's mode, the JP step game's kind; -1 for neither
    bool markers;      // the JP-step marker bytes set
    bool kind5;        // the pending result forced to kind 5
};

TEST_F(MainArea, TheFactoryMakesEachCodesSubAreaAndAnUnknownCodeAReelWithAKindFiveResult) {
    rig.enter();
    cQdAreaMain* main = rig.main();
    ASSERT_NE(main, nullptr);
    const Made table[] = {
        {1, &cQdUnitSubAreaReel::DTI, 0, false, false},
        {2, &cQdUnitSubAreaJpStep::DTI, 0, true, false},
        {3, &cQdUnitSubAreaReel::DTI, 1, false, false},
        {4, &cQdUnitSubAreaJpStep::DTI, 1, true, false},
        {5, &cQdUnitSubAreaBonusStage::DTI, -1, false, false},
        {6, &cQdUnitSubAreaJpPay::DTI, -1, false, false},
        {7, &cQdUnitSubAreaChanceBalloon::DTI, -1, false, false},
        {8, &cQdUnitSubAreaChancePropeller::DTI, -1, false, false},
        {9, &cQdUnitSubAreaStamp::DTI, -1, false, false},
        {10, &cQdUnitSubAreaChanceSpeed::DTI, -1, false, false},
        {11, &cQdUnitSubAreaChanceZorpa::DTI, -1, false, false},
        {12, &cQdUnitSubAreaDoubleup::DTI, -1, false, false},
        {16, &cQdUnitSubAreaDemo::DTI, -1, false, false},
        {0, &cQdUnitSubAreaReel::DTI, 0, false, true},
        {13, &cQdUnitSubAreaReel::DTI, 0, false, true},
        {15, &cQdUnitSubAreaReel::DTI, 0, false, true},
        {17, &cQdUnitSubAreaReel::DTI, 0, false, true},
        {0xFFFFFFFFu, &cQdUnitSubAreaReel::DTI, 0, false, true},
    };
    const uint32_t s = 2;
    for (bool restore : {false, true})
        for (const Made& m : table) {
            SCOPED_TRACE(testing::Message() << "code " << m.code << (restore ? " restored" : " made"));
            cQdBackupDataSatellite& sat = cab.sat();
            QdGameResult& g = sat.mGameResult[s];
            g.kind = 1;
            g.forcedPlayed = g.forcedLeft = 7;
            sat.mFlagA[s] = sat.mFlagB[s] = 0;
            main->mRoundState[s] = 0;
            main->mInputLocked[s] = main->mHandedOver[s] = main->mStationPhase[s] = 3;
            main->mStationReady[s] = 1;
            uint8_t block[64] = {};
            cQdUnitSubAreaBase* sub = restore ? main->restoreSubArea(s, m.code, block) : main->createSubArea(s, m.code);
            ASSERT_NE(sub, nullptr);
            EXPECT_EQ(sub->getDTI(), m.type);
            if (auto* reel = kxCast<cQdUnitSubAreaReel>(sub)) {
                EXPECT_EQ(reel->m_iVariant, m.variant);
            }
            if (auto* step = kxCast<cQdUnitSubAreaJpStep>(sub)) {
                EXPECT_EQ(step->mGameMode, m.variant);
            }
            // A restored JP step game leaves the markers as they were.
            EXPECT_EQ(sat.mFlagA[s], m.markers && !restore ? 1 : 0);
            EXPECT_EQ(sat.mFlagB[s], m.markers && !restore ? 1 : 0);
            EXPECT_EQ(g.kind, m.kind5 ? 5 : 1);
            EXPECT_EQ(g.forcedPlayed, m.kind5 ? 0 : 7);
            EXPECT_EQ(g.forcedLeft, m.kind5 ? 0 : 7);
            EXPECT_EQ(main->mStationReady[s], m.code == 16 ? 0 : 1);
            // A restored reel game was handed over (3): its round starts again.
            EXPECT_EQ(main->mRoundState[s], 1);
            EXPECT_EQ(main->mInputLocked[s], 0);
            EXPECT_EQ(main->mHandedOver[s], 0);
            EXPECT_EQ(main->mStationPhase[s], 0);
            delete sub;
        }
    // A restored reel game that was not handed over keeps its round state.
    main->mRoundState[s] = 2;
    main->mHandedOver[s] = 0;
    uint8_t block[64] = {};
    cQdUnitSubAreaBase* sub = main->restoreSubArea(s, 1, block);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(main->mRoundState[s], 2);
    delete sub;
    EXPECT_EQ(main->createSubArea(4, 1), nullptr);
}

// A station's reel game asks the sound unit for its music layer while it
// runs: the normal layer (0), or in the fever game of a seated player the
// fever layer (2); its clean-up gives the demand back.
TEST_F(MainArea, EachReelGameHoldsItsStationsMusicLayerWhileItRuns) {
    ASSERT_TRUE(rig.play());
    cQdUnitSound& snd = *cab.sys->mpSound;
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(snd.mLayerDemand[s][0], 1) << s;
        EXPECT_EQ(snd.mLayerDemand[s][2], 0) << s;
    }
    // Started and cleaned up by hand beside them: the fever form.
    const uint32_t s = 2;
    cab.sat().inPlay(s) = 1;
    struct Case {
        uint32_t code, layer;
    } cases[] = {{1, 0}, {3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        cQdUnitSubAreaBase* sub = rig.main()->createSubArea(s, c.code);
        ASSERT_NE(sub, nullptr);
        const int32_t before = snd.mLayerDemand[s][c.layer];
        sub->start();
        EXPECT_EQ(snd.mLayerDemand[s][c.layer], before + 1);
        sub->cleanup();
        EXPECT_EQ(snd.mLayerDemand[s][c.layer], before);
        delete sub;
    }
    // The area's end cleans every reel up.
    ASSERT_TRUE(rig.main()->requestAreaChange(2));
    ASSERT_TRUE(rig.runTo([&] { return rig.top() && rig.top()->getDTI() == &cQdAreaJackpot::DTI; }));
    for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(snd.mLayerDemand[t][0], 0) << t;
}

// ---- a pack without the backgrounds' schedules ----

// The texts of the system lines logged so far (the log is not on a line:
// its records stay pending).
std::vector<std::string> systemLines(const cHvtUnitMessageLog& log) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < log.mPendingRecords.getLength(); ++i) {
        auto* r = static_cast<const cHvtUnitMessageLog::LogRecord*>(log.mPendingRecords.getElement(i));
        if (r->mSubCode == cHvtUnitMessageLog::kSystemSubCode) out.push_back(r->mText);
    }
    return out;
}

TEST(MainAreaWithoutSchedules, WaitsInItsReadyStateAndNamesEachMissingScheduleOnce) {
    MainRig rig(false);
    auto* log = new cHvtUnitMessageLog();
    rig.cab.sys->mpMessageLog = log;
    rig.enter();
    ASSERT_NE(rig.main(), nullptr);
    rig.frames(120);
    EXPECT_STREQ(rig.main()->getStateLabel(), "準備完了");
    std::vector<std::string> lines = systemLines(*log);
    for (const char* path : {nQdScene::kStagePath[0], nQdScene::kLightPath[0], nQdScene::kLightPath[3]}) {
        const std::string expected = std::string(path) + " なし";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 1) << path;
    }
    for (const std::string& l : lines) EXPECT_LE(l.size(), size_t(hvtlog::kTextSize)) << l;
    // Another main area in the same run names none again.
    rig.areas->reset();
    rig.enter();
    rig.frames(30);
    EXPECT_EQ(systemLines(*log), lines);
    rig.areas->reset();
    rig.cab.units.update();
    rig.cab.sys->mpMessageLog = nullptr;
    delete log;
}

} // namespace
