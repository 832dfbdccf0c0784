// A whole 60-second party shooting game at four stations with a scripted
// player, kept by a ledger of the test's own: each frame a station's credit
// moves by its own shots and rewards only, every reward is in the WIN of
// the frame that made it, and the centre's medals in and out are the sums
// of the shots and of the rewards (a gauge point counting a half). Played
// through, and again with the game program killed at a seeded frame and
// started on the same records. The content the game loads is checked
// through the game's own loaders first.
#include "content/PartyShootingContent.h"
#include "game/party/shooting/cQdModelPtStgEnemy.h"
#include "game/party/shooting/cQdModelPtStgFireBall.h"
#include "game/party/shooting/cQdModelPtStgPlayer.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "content/GuiWriter.h"
#include "engine/gui/rGUI.h"
#include "tests/game/party/PartyRig.h"

#include <cstring>
#include <set>

// The jackpot area as the shooting game sees it in its mode 1, and no
// more: it keeps the game's centre control (mode 1) where the stations
// read it, makes the four stations' games, sends them their phases one by
// one, begins the turn order with the game, ends the game by the centre's
// finished byte, records each station's result at its clean-up and ends
// the stations and itself. No lottery, no stage, no music, no lamps.
class StgJackpotHost : public cQdAreaJackpot {
    KX_DECLARE_CLASS(StgJackpotHost, cQdAreaJackpot)
public:
    static constexpr float kGameSeconds = 54.0f;
    StgJackpotHost() = default;
    bool loadPackage() override { return cQdAreaBase::loadPackage(); }
    void start() override { beginPrepare(); }
    void finish() override {
        killAndClear(mpShootingCtrl);
        cQdAreaBase::finish();
    }
    void restoreState(const uint8_t* bytes) override { mPhase = bytes[0]; }
    void saveState(uint8_t* bytes) override { bytes[0] = uint8_t(mPhase); }
    void initState() override {
        mPhase = 0;
        uint8_t* r = getAreaRecord();
        for (uint32_t s = 0; s < kStations; ++s) {
            mSubAreaCode[s] = mNextSubAreaCode[s] = kStationCode;
            if (r) std::memcpy(stationBlock(r, s) + qdresume::kBlockCode, &kStationCode, 4);
        }
    }
    cQdUnitSubAreaBase* createSubArea(uint32_t station, uint32_t) override {
        return cQdUnitSubAreaPtStg::create(int32_t(station), cQdUnitSubAreaPtStg::MODE_JACKPOT);
    }
    cQdUnitSubAreaBase* restoreSubArea(uint32_t station, uint32_t, const uint8_t* bytes) override {
        return cQdUnitSubAreaPtStg::createWithParams(bytes, int32_t(station));
    }
    bool requestAreaChange(uint32_t) override { return true; }
    void mainHook() override {}
    void prepare() override {
        mpShootingCtrl = new cQdUnitPtStgCenterCtrl(cQdUnitSubAreaPtStg::MODE_JACKPOT);
        if (!appendUnitLocked(&mTrackedUnits, mpShootingCtrl) || !IUnit()->addUnit(10, mpShootingCtrl, nullptr)) {
            delete mpShootingCtrl;
            mpShootingCtrl = nullptr;
        }
        cQdAreaBase::prepare();
    }
    void endMain() override { setState(&StgJackpotHost::statePhases, "導入開始"); }
    void cleanup() override {
        for (cQdUnitSubAreaBase* sub : mSubArea)
            if (auto* stg = kxCast<cQdUnitSubAreaPtStg>(sub); stg && !mRecorded[stg->mStation & 3]) {
                mRecorded[stg->mStation & 3] = 1;
                stg->recordResult();
            }
        cQdAreaBase::cleanup();
    }

private:
    cQdUnitSubAreaPtStg* sub(uint32_t s) const { return kxCast<cQdUnitSubAreaPtStg>(mSubArea[s]); }
    bool allFinished(int32_t n) const {
        for (uint32_t s = 0; s < kStations; ++s)
            if (sub(s) && !sub(s)->mCommand.finished(n)) return false;
        return true;
    }
    // Intro, title, rules and count-down in turn, then the game.
    void statePhases() {
        const int32_t n = cQdUnitSubAreaPtStg::CMD_INTRO + mPhase;
        if (mSent && !allFinished(n)) return;
        if (mSent) {
            ++mPhase;
            mSent = 0;
            storeToResumeRecord();
            return;
        }
        if (n == cQdUnitSubAreaPtStg::CMD_GAME && mpShootingCtrl) mpShootingCtrl->startTurnOrder();
        for (uint32_t s = 0; s < kStations; ++s)
            if (sub(s)) sub(s)->mCommand.send(n);
        mSent = 1;
        if (n == cQdUnitSubAreaPtStg::CMD_GAME) setState(&StgJackpotHost::stateGame, "ゲーム開始");
    }
    void stateGame() {
        if (mpShootingCtrl && mpShootingCtrl->mElapsed < kGameSeconds) return;
        if (mpShootingCtrl) mpShootingCtrl->mFinished = 1;
        if (!allFinished(cQdUnitSubAreaPtStg::CMD_GAME)) return;
        mEndRequest = 1;
        setState(&StgJackpotHost::stateEnd, "エリア終了");
    }
    void stateEnd() { endStationsAndMain(); }
    int32_t mPhase = 0;
    uint8_t mSent = 0;
    uint8_t mRecorded[4] = {};
};
KX_IMPLEMENT_CLASS(StgJackpotHost, cQdAreaJackpot)

namespace {

using partyrig::Party;
constexpr uint32_t kJpShootingLog = 149;   // plays, BET, WIN of the jackpot shooting game
// The result's bonus by the companion's hits: none 10, one 5, two or more nothing.
constexpr uint32_t kResultBonus[3] = {10, 5, 0};

struct StgBook {
    Party p{partyrig::SHOOTING};
    std::set<const cUnit*> seenRewards, seenBalls, seenEnemies;
    uint32_t medals[4] = {}, gauges[4] = {}, balls = 0, enemies = 0;
    bool centreChecked = false;
    bool checkTotals = true;   // the centre's totals start anew with a restart

    // Whether the credits moved by the bonus as the result paid it (the
    // jackpot game is checked to the medal; the party game only around it).
    bool strictBonus = false;
    uint32_t bonusPaid[4] = {};

    explicit StgBook(KxDTI* host = nullptr) {
        p.timeLimit = 60;
        for (uint32_t s = 0; s < 4; ++s) p.seat(s, uint16_t(38 + 2 * s));
        // Shots at each station's own pace, about one a second, with a
        // burst now and then.
        p.presses = [](uint32_t s, uint32_t f) { return f % (37 + 2 * s) == 0 || (f % 311 < 40 && f % 7 == 0); };
        if (!host) {
            p.enter();
            return;
        }
        strictBonus = true;
        uint8_t* resume = gameResumeRecord();
        setAreaRecordCode(resume, 1);
        EXPECT_TRUE(pushAreaRecord(resume));
        p.rig.enter(host, QD_AREA_JACKPOT);
    }
    uint32_t subBet(uint32_t s) {
        cQdUnitSubAreaPtStg* sub = p.shootingSub(s);
        return sub ? sub->mBet : 0;
    }
    uint32_t subWin(uint32_t s) {
        cQdUnitSubAreaPtStg* sub = p.shootingSub(s);
        return sub ? sub->mWin : 0;
    }
    // One frame, checked: a credit moves by the frame's bets and wins
    // alone, and the medals of every reward made in the frame are in its wins.
    void frame() {
        uint32_t credit[4], held[4], bet0[4], win0[4], paid0[4];
        const cQdUnitSubAreaPtStg* sub0[4];
        for (uint32_t s = 0; s < 4; ++s) {
            sub0[s] = p.shootingSub(s);
            paid0[s] = sub0[s] ? sub0[s]->mCredited : 0;
            credit[s] = p.cab.sat().mCredit[s];
            held[s] = credit[s] + p.cab.sat().mPendingPayout[s];
            bet0[s] = subBet(s);
            win0[s] = subWin(s);
        }
        p.frame();
        uint32_t made[4] = {};
        for (uint32_t line = 0; line < 32; ++line)
            if (sUnit::MoveLine* l = p.cab.units.getMoveLine(line))
                for (cUnit* u = l->getFirst(); u; u = u->getNextUnit()) {
                    if (auto* g = kxCast<cQdUnitPtStgGetItem>(u); g && seenRewards.insert(g).second) {
                        EXPECT_EQ(g->mPaid, 1u) << "a reward is paid when it is made";
                        if (g->mMedals > 0) {
                            made[g->mStation & 3] += uint32_t(g->mMedals);
                            medals[g->mStation & 3] += uint32_t(g->mMedals);
                        } else {
                            ++gauges[g->mStation & 3];
                        }
                    }
                    if (kxCast<cQdModelPtStgFireBall>(u) && seenBalls.insert(u).second) ++balls;
                    if (kxCast<cQdModelPtStgEnemy>(u) && seenEnemies.insert(u).second) ++enemies;
                }
        for (uint32_t s = 0; s < 4; ++s) {
            SCOPED_TRACE(testing::Message() << "station " << s << " frame " << p.frameCount);
            const uint32_t bet = subBet(s), win = subWin(s);
            if (!p.shootingSub(s) || p.shootingSub(s) != sub0[s] || bet < bet0[s] || win < win0[s]) continue;
            EXPECT_EQ(win - win0[s], made[s]) << "medals booked in the frame of the defeat";
            EXPECT_LE(bet - bet0[s], 1u) << "one shot a frame at most";
            const uint32_t expected = credit[s] + (win - win0[s]) - (bet - bet0[s]);
            // The result's bonus is the one other credit of the game.
            const cQdUnitSubAreaPtStg* sub = p.shootingSub(s);
            if (strictBonus) {
                const uint32_t bonus = sub->mCredited != paid0[s] ? kResultBonus[sub->mBonusGrade < 2 ? sub->mBonusGrade : 2] : 0;
                bonusPaid[s] += bonus;
                EXPECT_EQ(p.cab.sat().mCredit[s] + p.cab.sat().mPendingPayout[s], held[s] + expected - credit[s] + bonus)
                    << "credit change = -BET + WIN + bonus";
            } else if (expected < 45 && credit[s] < 45 && sub->mCredited == paid0[s]) {
                EXPECT_EQ(p.cab.sat().mCredit[s], expected);
            }
        }
        if (checkTotals) checkCentre();
        // The stations share the centre, the generator and the passes: their lines are serial.
        if (p.gameRunning())
            for (uint32_t line = cQdUnitPtStgCenterCtrl::kFirstLine; line <= cQdUnitPtStgCenterCtrl::kLastLine; ++line)
                if (sUnit::MoveLine* l = p.cab.units.getMoveLine(line)) {
                    EXPECT_FALSE(l->isParallel()) << "line " << line;
                }
    }
    // The centre's totals are those of this life of the game program.
    void checkCentre() {
        const cQdUnitPtStgCenterCtrl* c = p.shootingCentre();
        if (!c) return;
        float in = 0.0f, out = 0.0f;
        for (uint32_t s = 0; s < 4; ++s)
            if (!p.shootingSub(s)) return;   // the area is closing
        for (uint32_t s = 0; s < 4; ++s) {
            in += float(subBet(s));
            out += float(medals[s]) + 0.5f * float(gauges[s]);
        }
        EXPECT_EQ(c->mMedalsIn, in) << "frame " << p.frameCount;
        EXPECT_EQ(c->mMedalsOut, out) << "frame " << p.frameCount;
        centreChecked = true;
    }
    bool toMain() {
        for (int i = 0; i < 6000 && !p.inMain(); ++i) frame();
        return p.inMain();
    }
    void expectBalanced() {
        p.expectLedger();
        for (uint32_t s = 0; s < 4; ++s) {
            SCOPED_TRACE(testing::Message() << "station " << s);
            EXPECT_EQ(p.loggedPlays(s), 1u);
            EXPECT_GT(p.loggedBet(s), 0u) << "shots were paid";
        }
    }
};

TEST(ShootingLedger, TheGamesContentLoadsThroughTheGamesLoaders) {
    Party p{partyrig::SHOOTING};
    for (const content::PartyResource& r : content::shootingResources()) {
        if (r.type == &rMaterial::DTI) continue;
        cResource* res = cHvtSysUtility::loadResource(r.path.c_str(), const_cast<KxDTI*>(r.type));
        ASSERT_NE(res, nullptr) << r.path;
        EXPECT_TRUE(res->isLoaded()) << r.path;
        res->release();
    }
    for (const auto& [path, bytes] : content::shootingSchedules()) {
        cResource* res = cHvtSysUtility::loadResource(path.c_str(), &rScheduler::DTI);
        ASSERT_NE(res, nullptr) << path;
        EXPECT_TRUE(res->isLoaded()) << path;
        res->release();
    }
    for (const auto& [path, bytes] : content::shootingEffects()) {
        cResource* res = cHvtSysUtility::loadResource(path.c_str(), &rEffectList::DTI);
        ASSERT_NE(res, nullptr) << path;
        EXPECT_TRUE(res->isLoaded()) << path;
        res->release();
    }
    // The layouts, as the pack writes them (the rig's games play without them).
    for (const auto& [path, layout] : content::shootingLayouts()) {
        EXPECT_TRUE(p.rig.screen.folder.add(path, &rGUI::DTI, content::writeGui(layout))) << path;
        cResource* res = cHvtSysUtility::loadResource(path.c_str(), &rGUI::DTI);
        ASSERT_NE(res, nullptr) << path;
        EXPECT_TRUE(res->isLoaded()) << path;
        res->release();
    }
}

TEST(ShootingLedger, AFullGameAtFourStationsBooksEveryRewardOnce) {
    StgBook b;
    ASSERT_TRUE(b.toMain());
    b.expectBalanced();
    EXPECT_TRUE(b.centreChecked);
    if (sUnit::MoveLine* l = b.p.cab.units.getMoveLine(13)) {
        EXPECT_TRUE(l->isParallel()) << "the lines are given back with the game";
    }
    EXPECT_GT(b.balls, 0u) << "fireballs were thrown";
    EXPECT_GT(b.enemies, 0u) << "enemies came";
}

// The same game in the jackpot area's mode 1: no clock of its own, the
// host ends it, and the result's bonus is credited to the medal.
TEST(ShootingLedger, AJackpotGameAtFourStationsBooksEveryRewardOnce) {
    StgBook b(&StgJackpotHost::DTI);
    ASSERT_NE(b.p.jackpotHost(), nullptr);
    uint32_t gameFrames = 0;
    for (int i = 0; i < 6000 && !b.p.inMain(); ++i) {
        b.frame();
        if (b.p.gameRunning()) ++gameFrames;
        if (cQdUnitSubAreaPtStg* sub = b.p.shootingSub(0)) {
            EXPECT_EQ(sub->mGameMode, cQdUnitSubAreaPtStg::MODE_JACKPOT);
        }
    }
    ASSERT_TRUE(b.p.inMain());
    EXPECT_TRUE(b.centreChecked);
    EXPECT_GT(gameFrames, 0u);
    EXPECT_GT(b.balls, 0u) << "fireballs were thrown";
    EXPECT_GT(b.enemies, 0u) << "enemies came";
    const uint32_t log = kJpShootingLog;
    for (uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "station " << s);
        const uint32_t bet = partyrig::logCounter(b.p.cab, s, log + 1), win = partyrig::logCounter(b.p.cab, s, log + 2);
        EXPECT_EQ(partyrig::logCounter(b.p.cab, s, log), 1u) << "one game recorded";
        EXPECT_GT(bet, 0u) << "shots were paid";
        EXPECT_EQ(win, b.medals[s] + b.bonusPaid[s]) << "WIN = booked medals + the bonus";
        EXPECT_EQ(uint32_t(b.p.credited[s]), b.p.cab.sat().mCredit[s] + b.p.cab.sat().mPendingPayout[s] + bet - win);
        EXPECT_EQ(b.p.loggedPlays(s), 0u) << "not a party game";
    }
}

TEST(ShootingLedger, AGameCutAtASeededFrameAndRestartedBooksEveryRewardOnce) {
    uint32_t seed = 91u;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int cut = 0; cut < 2; ++cut) {
        const uint32_t at = 500 + next() % 1600;
        SCOPED_TRACE(testing::Message() << "cut after frame " << at);
        StgBook b;
        for (uint32_t f = 0; f < at && !b.p.inMain(); ++f) b.frame();
        b.p.killAndRestart();
        b.checkTotals = false;
        ASSERT_TRUE(b.toMain());
        b.expectBalanced();
    }
}

} // namespace
