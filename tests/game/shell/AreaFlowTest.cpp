// The game areas on the area manager's stack: the main area starting the
// reel game on every station, the reel's round status, the chance games
// made by their codes and the return to the interrupted reel, and the
// jackpot and party areas taking the centre's registrations and going
// back to the area they interrupted.
#include "content/JackpotLotteryContent.h"
#include "content/MainAreaContent.h"
#include "content/PartyJumpContent.h"
#include "engine/app/rScheduler.h"
#include "engine/collision/KxRandom.h"
#include "game/cabinet/cQdCenterData.h"
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/chance/QdChanceSubAreas.h"
#include "game/jackpot/bonus/cQdUnitSubAreaJpBonus.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/party/cQdAreaPtShooting.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/shell/cQdAreaMain.h"
#include "tests/game/cabinet/ScreenRig.h"
#include "tests/game/shell/AreaRig.h"

#include <cstring>
#include <functional>

namespace {

using arearig::Rig;
using Reel = cQdUnitSubAreaReel;

int32_t s32At(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The area manager's stack run frame by frame, from a covered cabinet.
struct Flow : testing::Test {
    screenrig::LayoutFolder scene{{}};   // outlives the units holding its schedules
    Rig rig;

    void SetUp() override {
        // Without its backgrounds' schedules the main area would wait for them.
        for (const auto& [path, bytes] : content::mainBgSchedules())
            ASSERT_TRUE(scene.add(path, &rScheduler::DTI, bytes)) << path;
        // Nor would the party jump area without its stage's.
        for (const auto& [path, bytes] : content::partySchedules())
            ASSERT_TRUE(scene.add(path, &rScheduler::DTI, bytes)) << path;
        // Nor the bonus game's wheel without the jackpot stage's.
        for (const auto& [path, bytes] : content::jackpotLotterySchedules())
            ASSERT_TRUE(scene.add(path, &rScheduler::DTI, bytes)) << path;
        rig.coverAll();
    }
    void TearDown() override {
        rig.areas->reset();
        rig.units.reset();
    }
    // A fresh record of the code; 0 keeps the record as it stands.
    void enter(KxDTI* area, uint32_t code) {
        if (code) setAreaRecordCode(Rig::resume(), code);
        rig.areas->setNextArea(area);
        frame();   // makes the stack
        frame();   // starts the area
    }
    void frame() {
        rig.areas->update();
        rig.units.update();
    }
    bool runTo(const std::function<bool()>& done, int n = 300) {
        for (int i = 0; i < n && !done(); ++i) frame();
        return done();
    }
    cQdAreaBase* top() const {
        const uint32_t d = rig.areas->getDepth();
        return d ? kxCast<cQdAreaBase>(rig.areas->getArea(d - 1)) : nullptr;
    }
    bool stationRuns(uint32_t s) const {
        const cQdAreaBase* a = top();
        return a && a->mSubArea[s] && a->mSubArea[s]->hasPhase(cQdUnitSubAreaBase::PHASE_MAIN_RUNNING) &&
               std::strcmp(a->getStationLabel(s), "ゲーム実行") == 0;
    }
    bool allRun() const {
        for (uint32_t s = 0; s < 4; ++s)
            if (!stationRuns(s)) return false;
        return true;
    }
    Reel* reel(uint32_t s) const { return kxCast<Reel>(top()->mSubArea[s]); }
    static uint8_t* block(uint32_t s) { return stationBlock(Rig::record(), s); }
};

// ---- the reel sub-area on its own ----

TEST(ReelSubArea, AFreshGameDrawsItsRowsAndKeepsItsStateRecord) {
    gRandom.setSeed(1234);
    KxRandom expected(1234);
    std::unique_ptr<Reel> r(Reel::create(2));
    ASSERT_NE(r, nullptr);
    uint8_t state[Reel::kStateSize];
    r->saveState(state);
    for (uint32_t i = 0; i < 3; ++i) {
        const int32_t row = int32_t(expected.next() % 24);
        EXPECT_EQ(r->m_iReelPos[i], row);
        EXPECT_EQ(state[i], row);
    }
    EXPECT_EQ(r->m_iFlowNo, Reel::kFlowNew);
    EXPECT_EQ(s32At(state + 4), Reel::kFlowNew);
    for (uint32_t at : {8u, 16u, 24u, 28u}) EXPECT_EQ(s32At(state + at), -1) << at;
    EXPECT_EQ(r->getStatus(), -1);
    EXPECT_EQ(r->getDrawView(), stationBitMask(2));

    // A restored game reads back what the record holds.
    state[0] = 23;
    const int32_t flow = Reel::kFlowClose;
    std::memcpy(state + 4, &flow, 4);
    std::unique_ptr<Reel> back(Reel::createFromState(2, state));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_iReelPos[0], 23);
    EXPECT_EQ(back->m_iReelPos[1], r->m_iReelPos[1]);
    EXPECT_EQ(back->m_iFlowNo, Reel::kFlowClose);
    EXPECT_EQ(back->getStatus(), 148);
    uint8_t again[Reel::kStateSize];
    back->saveState(again);
    EXPECT_EQ(std::memcmp(again, state, Reel::kStateSize), 0);
    EXPECT_EQ(Reel::createFromState(2, nullptr), nullptr);
}

TEST(ReelSubArea, BetStepsStopAtFiveAndTheJoinOnlyStartsWhenIdle) {
    std::unique_ptr<Reel> r(Reel::create(0));
    for (int i = 0; i < 8; ++i) r->raiseBet();
    EXPECT_EQ(r->m_iBetLineNum, 5);
    EXPECT_FALSE(r->requestJoin(1));   // a bet step is not idle
    EXPECT_EQ(r->m_iFlowNo, 16);        // bet step 5
    r->m_iFlowNo = Reel::kFlowIdle;
    EXPECT_TRUE(r->requestJoin(1));
    EXPECT_EQ(r->m_iFlowNo, Reel::kFlowJoin);
    EXPECT_EQ(r->m_iJoinMode, 2);
    EXPECT_EQ(r->m_bJoinReq, 1);
    EXPECT_FALSE(r->requestJoin(0));   // already joining
    r->applyGameResult(QdGameResult{}, true);
    EXPECT_FALSE(r->requestJoin(0));   // a result is shown
    EXPECT_EQ(r->m_iJoinMode, 2);
    EXPECT_EQ(r->m_bAutoFlag, 1);
}

// ---- the chance factories ----

TEST(ChanceFactories, EachCodeMakesItsGameAndOtherCodesNone) {
    struct Case {
        uint32_t code;
        const KxDTI* type;   // null: no game of that code
        int32_t jpMode;
    } cases[] = {
        {0, nullptr, 0},
        {1, nullptr, 0},
        {2, &cQdUnitSubAreaJpStep::DTI, 0},
        {3, nullptr, 0},
        {4, &cQdUnitSubAreaJpStep::DTI, 1},
        {5, &cQdUnitSubAreaBonusStage::DTI, 0},
        {6, &cQdUnitSubAreaJpPay::DTI, 0},
        {7, &cQdUnitSubAreaChanceBalloon::DTI, 0},
        {8, &cQdUnitSubAreaChancePropeller::DTI, 0},
        {9, &cQdUnitSubAreaStamp::DTI, 0},
        {10, &cQdUnitSubAreaChanceSpeed::DTI, 0},
        {11, &cQdUnitSubAreaChanceZorpa::DTI, 0},
        {12, &cQdUnitSubAreaDoubleup::DTI, 0},
        {13, nullptr, 0},
        {0xFFFFFFFFu, nullptr, 0},
    };
    const uint8_t block[qdresume::kBlockStateSize] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(isChanceSubAreaCode(c.code), c.type != nullptr);
        for (int restored = 0; restored < 2; ++restored) {
            std::unique_ptr<cQdUnitSubAreaBase> sub(restored ? restoreChanceSubArea(c.code, 3, block)
                                                              : createChanceSubArea(c.code, 3));
            if (!c.type) {
                EXPECT_EQ(sub, nullptr);
                continue;
            }
            ASSERT_NE(sub, nullptr);
            EXPECT_EQ(sub->getDTI(), c.type);
            EXPECT_EQ(sub->mStation, 3);
            if (auto* jp = kxCast<cQdUnitSubAreaJpStep>(sub.get())) {
                EXPECT_EQ(jp->mGameMode, c.jpMode);
            }
        }
    }
}

// ---- the main area ----

TEST_F(Flow, TheMainAreaStartsTheReelOnEveryStationAndHearsItsStatus) {
    enter(&cQdAreaMain::DTI, 1);
    ASSERT_NE(cQdAreaMain::getCurrent(), nullptr);
    EXPECT_EQ(rig.areas->getArea(0)->getDTI(), &cQdAreaGame::DTI);   // every game area stands under it
    ASSERT_TRUE(runTo([&] { return allRun(); }));
    cQdAreaMain* main = cQdAreaMain::getCurrent();
    for (uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        ASSERT_NE(reel(s), nullptr);
        EXPECT_EQ(reel(s)->m_iVariant, 0);
        EXPECT_EQ(getStationBlockCode(Rig::record(), s), 1u);
        EXPECT_EQ(main->mReelStatus[s], -1);
    }

    // A round: busy while the result is shown, finished (and stored) while
    // it closes, then ready again.
    Reel* r = reel(1);
    r->raiseBet();
    r->applyGameResult(QdGameResult{}, false);
    std::vector<int32_t> status;
    for (uint32_t i = 0; i < 3000 && !(status.size() > 2 && status.back() == -1); ++i) {
        frame();
        if (status.empty() || status.back() != main->mReelStatus[1]) status.push_back(main->mReelStatus[1]);
        if (main->mReelStatus[1] == 148 && r->m_iFlowNo > 148) {
            EXPECT_EQ(s32At(block(1) + qdresume::kBlockState + 4), Reel::kFlowClose);
        }
    }
    // Busy through the spin, finished through the award, busy again for
    // the bet reset, then ready with the bet cleared.
    EXPECT_EQ(status, (std::vector<int32_t>{cQdAreaMain::kReelBusy, 148, cQdAreaMain::kReelBusy, -1}));
    EXPECT_EQ(r->m_iBetLineNum, 0);
    EXPECT_EQ(r->mResultShown, 1);
    EXPECT_EQ(main->mReelStatus[0], -1);   // the other stations stayed ready
}

TEST_F(Flow, AChanceGameInterruptsTheReelWhichComesBackWithItsRows) {
    enter(&cQdAreaMain::DTI, 1);
    ASSERT_TRUE(runTo([&] { return allRun(); }));
    int32_t rows[3];
    std::memcpy(rows, reel(2)->m_iReelPos, sizeof rows);
    cQdAreaMain* main = cQdAreaMain::getCurrent();

    // The JP pay-out (of nothing here) plays its show, and the station returns.
    ASSERT_TRUE(main->chooseStationNext(6, 2));
    bool sawPay = false;
    const bool back = runTo([&] {
        sawPay |= main->mSubArea[2] && main->mSubArea[2]->getDTI() == &cQdUnitSubAreaJpPay::DTI;
        return sawPay && stationRuns(2) && reel(2);
    }, 3000);
    ASSERT_TRUE(back) << sawPay << " " << main->getStationLabel(2) << " " << main->mSubAreaCode[2];
    EXPECT_EQ(main->mSubAreaCode[2], 1u);
    EXPECT_EQ(getStationDepth(Rig::record(), 2), 0u);
    EXPECT_EQ(std::memcmp(reel(2)->m_iReelPos, rows, sizeof rows), 0);

    // The fever reel is the reel with its other form, kept in its record.
    ASSERT_TRUE(main->chooseStationNext(3, 2));
    ASSERT_TRUE(runTo([&] { return stationRuns(2) && main->mSubAreaCode[2] == 3u; }));
    ASSERT_NE(reel(2), nullptr);
    EXPECT_EQ(reel(2)->m_iVariant, 1);
    EXPECT_EQ(reel(2)->m_bVariant, 1);
    EXPECT_EQ(reel(2)->m_iFlowNo, Reel::kFlowFeverTitle);   // a new fever game opens with its title
    // Its record carries the fever form from the first store on.
    ASSERT_TRUE(runTo([&] { return reel(2)->m_iFlowNo == Reel::kFlowIdle; }));
    reel(2)->raiseBet();
    reel(2)->applyGameResult(QdGameResult{}, false);
    ASSERT_TRUE(runTo([&] { return main->mReelStatus[2] == 148 && reel(2)->m_iFlowNo > 148; }, 3000));
    EXPECT_NE(block(2)[qdresume::kBlockState + 12] & 0x40, 0);
    EXPECT_EQ(getStationDepth(Rig::record(), 2), 1u);   // the normal reel waits underneath
}

TEST_F(Flow, ARecordedMainAreaRestoresItsReels) {
    enter(&cQdAreaMain::DTI, 1);
    ASSERT_TRUE(runTo([&] { return allRun(); }));
    reel(0)->raiseBet();
    reel(0)->applyGameResult(QdGameResult{}, false);
    ASSERT_TRUE(runTo([&] { return cQdAreaMain::getCurrent()->mReelStatus[0] == 148 && reel(0)->m_iFlowNo > 148; }, 3000));
    int32_t rows[3];
    std::memcpy(rows, reel(0)->m_iReelPos, sizeof rows);

    // A power cut: the units and the stack are gone, the record stays, the
    // boot covers the screens.
    for (cQdUnitSubAreaBase* sub : top()->mSubArea) sub->kill();
    rig.areas->reset();
    rig.units.update();
    rig.coverAll();
    enter(&cQdAreaMain::DTI, 0);
    ASSERT_TRUE(runTo([&] { return top()->mSubArea[0] != nullptr; }));
    EXPECT_EQ(reel(0)->m_iFlowNo, Reel::kFlowClose);   // the decided round goes on closing
    ASSERT_TRUE(runTo([&] { return allRun(); }));
    EXPECT_EQ(std::memcmp(reel(0)->m_iReelPos, rows, sizeof rows), 0);
}

// ---- the jackpot and party areas ----

struct EventCase {
    const char* name;
    KxDTI* area;
    uint32_t code;
    const KxDTI* stationType;   // station 0's; null: no station lines
    uint32_t stationCode;       // the other stations'
    bool party;
    uint32_t firstCode;         // station 0's code (the bonus area's JP station)
    uint8_t areaByte;           // the first byte of a fresh area's record
};

struct EventFlow : Flow, testing::WithParamInterface<EventCase> {};

// The area's fresh flag: the jackpot areas' and the party areas' own.
int freshOf(cQdAreaBase* a) {
    if (auto* b = dynamic_cast<cQdAreaJackpotBonus*>(a)) return b->m_nPhase == 0;
    if (auto* h = dynamic_cast<cQdAreaJackpotHappy*>(a)) return h->mSaved;
    if (auto* p = dynamic_cast<QdPartyArea*>(a)) return p->mFresh;
    return -1;
}

TEST_P(EventFlow, AnEventAreaTakesItsRegistrationsOnceAndReturnsToTheMainArea) {
    const EventCase& c = GetParam();
    // The centre holds registrations of ten events of each kind.
    rig.sys->mpBackup->deserializeRecords();
    rig.sys->mpCenterManager = new cQdUnitCenterManager;
    cQdCenterData* centre = rig.sys->mpCenterManager->getData();
    centre->mJpTotal = 10;
    centre->mPartyTotal = 10;
    // The main area handed the jackpot's event over.
    rig.sys->mpBackup->mpCenter->jpEntryPending() = 1;
    centre->mJpStockUse = true;   // as the main area's event start leaves it
    const int8_t jpLeft = c.party ? 10 : 9, partyLeft = c.party ? 3 : 10;
    // The main area is saved underneath, as the switch left it.
    uint8_t* resume = Rig::resume();
    setAreaRecordCode(resume, 1);
    ASSERT_TRUE(pushAreaRecord(resume));
    enter(c.area, c.code);
    cQdAreaBase* area = top();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(freshOf(area), 1);
    EXPECT_EQ(Rig::record()[qdresume::kAreaState], c.areaByte);
    for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(getStationBlockCode(Rig::record(), s), s ? c.stationCode : c.firstCode);
    EXPECT_EQ(centre->mJpTotal, jpLeft);
    EXPECT_EQ(centre->mPartyTotal, partyLeft);

    // Resumed after a power cut, it takes nothing more.
    rig.areas->reset();
    rig.units.update();
    enter(c.area, 0);
    area = top();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->getDTI(), c.area);
    EXPECT_EQ(centre->mJpTotal, jpLeft);
    EXPECT_EQ(centre->mPartyTotal, partyLeft);
    if (c.stationType) {
        ASSERT_TRUE(runTo([&] { return top() == area && area->mSubArea[0]; }));
        EXPECT_EQ(area->mSubArea[0]->getDTI(), c.stationType);
    }
    // Its end takes it back to the saved main area.
    ASSERT_TRUE(runTo([&] { return cQdAreaMain::getCurrent() != nullptr; }, 20000))
        << top()->getStateLabel() << " / " << (top()->mSubArea[0] ? top()->mSubArea[0]->getStateLabel() : "-");
    EXPECT_EQ(getAreaDepth(resume), 0u);
    EXPECT_EQ(getAreaRecordCode(Rig::record()), 1u);
    frame();
    EXPECT_EQ(cQdAreaMain::getCurrent()->mAreaCode, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Areas, EventFlow,
    testing::Values(EventCase{"JackpotBonus", &cQdAreaJackpotBonus::DTI, 3, &cQdUnitSubAreaJpBonus::DTI, 15, false, 14, 0},
                    EventCase{"JackpotHappy", &cQdAreaJackpotHappy::DTI, 4, nullptr, 0, false, 0, 1},
                    EventCase{"PartyShooting", &cQdAreaPtShooting::DTI, 5, &cQdUnitSubAreaPtStg::DTI, 17, true, 17, 1},
                    EventCase{"PartyJump", &cQdAreaPtJump::DTI, 6, &cQdUnitSubAreaPtJmp::DTI, 18, true, 18, 1}),
    [](const testing::TestParamInfo<EventCase>& i) { return std::string(i.param.name); });

} // namespace
