// A jackpot lottery on the cabinet of the main area's rig: the event is
// written into the centre record as the main area hands it over, the main
// area is saved underneath and the lottery area is entered. The test
// presses A at the seated stations every few frames (the fire button of
// the lottery's battle and of the shooting game) and can kill the game
// program between two frames and start it again on the same records, as
// a restart after a power cut finds them. The ledger is the test's own:
// what it credited, against the credits, the shots and bets booked in the
// game log and the consolation and wins the rules give.
#pragma once
#include "game/cabinet/cQdCenterData.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/jackpot/cQdGuiJpLotTitle.h"
#include "game/jackpot/cQdUnitJpLotModels.h"
#include "game/jackpot/cQdUnitJpLotRoulette.h"
#include "game/jackpot/cQdUnitJpLotScene.h"
#include "game/jackpot/cQdUnitSubAreaJpLot.h"
#include "game/party/cQdUnitPtStgCenterCtrl.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/QdUnitLists.h"
#include "game/testmenu/QdTestMenuStats.h"
#include "platform/audio/Trace.h"
#include "tests/game/party/ShootingResultSkip.h"
#include "tests/game/shell/MainAreaRig.h"
#include "tests/support/RunCopy.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace jprig {

constexpr uint32_t kJpShootingLog = 149;   // plays, BET, WIN of the jackpot shooting game

struct Lottery {
    mainrig::MainRig rig;
    cabrig::Cabinet& cab = rig.cab;
    int32_t station = 3, kind = 0, result = 2, action = 2;
    std::array<uint16_t, 4> credited{};
    std::vector<std::string> labels;
    std::vector<const KxDTI*> areas;
    uint32_t frameCount = 0;
    std::function<bool(uint32_t station, uint32_t frame)> presses = [](uint32_t s, uint32_t f) {
        return (f + s) % 3 == 0;
    };
    std::array<uint8_t, 4> releaseDue{};

    // layouts: the lottery's windows have theirs and play them out;
    // without, each animation ends at once.
    // scene: the main area's schedules too, for a test that plays the main
    // area up to the hand-over.
    Lottery(int32_t st, int32_t k, int32_t r, int32_t a, const screenrig::Layouts& layouts = {}, bool scene = false)
        : rig(scene, false, nullptr, layouts), station(st), kind(k), result(r), action(a) {}

    void seat(uint32_t s, uint16_t credit) {
        cab.sat().inPlay(s) = 1;
        cab.sat().mCredit[s] = credit;
        credited[s] = uint16_t(credited[s] + credit);
    }
    void writeEvent() {
        cQdBackupDataCenter& cr = cab.centre();
        cr.mRunningJp[0] = station;
        cr.mRunningJp[1] = kind;
        cr.mRunningJp[2] = result;
        cr.mRunningJp[3] = action;
        cr.jpEntryPending() = 1;
    }
    void enter() {
        writeEvent();
        uint8_t* resume = gameResumeRecord();
        setAreaRecordCode(resume, 1);
        ASSERT_TRUE(pushAreaRecord(resume));
        rig.enter(&cQdAreaJackpot::DTI, 2);
    }
    cQdAreaJackpot* area() const { return dynamic_cast<cQdAreaJackpot*>(rig.top()); }
    cQdUnitSubAreaJpLot* lot() const { return area() ? area()->lotSubArea() : nullptr; }
    // The lottery's part is over in the main area (after a won one's happy
    // show), or once a lost one's bonus game has started (the bonus area's
    // tests play that game).
    bool inMain() const {
        if (kxCast<cQdAreaJackpotBonus>(rig.top())) return true;
        return cQdAreaMain::getCurrent() != nullptr && rig.top() == cQdAreaMain::getCurrent();
    }
    std::string label() const { return area() ? area()->getStateLabel() : std::string(); }

    void frame() {
        for (uint32_t s = 0; s < 4; ++s) {
            if (releaseDue[s]) {
                rig.hold(s, {});
                rig.edges->mRelease[s] |= 1u << mainrig::A;
                releaseDue[s] = 0;
            } else if (cab.sat().inPlay(s) && presses(s, frameCount)) {
                rig.hold(s, {mainrig::A});
                rig.edges->mPress[s] |= 1u << mainrig::A;
                releaseDue[s] = 1;
            }
        }
        stgskip::stepResults(rig.top());   // the shooting stations' results
        rig.frame();
        ++frameCount;
        takeHitPays();
        const std::string l = label();
        if (!l.empty() && (labels.empty() || labels.back() != l)) labels.push_back(l);
        const KxDTI* top = rig.top() ? rig.top()->getDTI() : nullptr;
        if (top && (areas.empty() || areas.back() != top)) areas.push_back(top);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    bool runTo(const std::function<bool()>& done, int n = 4000) {
        for (int i = 0; i < n && !done(); ++i) frame();
        return done();
    }
    bool runToMain(int n = 4000) { return runTo([&] { return inMain(); }, n); }

    // The battle's boss, while there is one.
    cQdUnitJpLotScene* scene() const {
        const cQdUnitSubAreaJpLot* l = lot();
        return l && l->mpRoulette ? l->mpRoulette->mpScene : nullptr;
    }
    const cQdUnitJpLotModelDraxo* boss() const { return scene() ? scene()->mpDraxo : nullptr; }
    // The hits' medals as the boss counts them, summed by the test over
    // the boss's lives (a restart begins a new one at 0).
    uint32_t hitPaid = 0;
    uint32_t lifePaid = 0;
    uint32_t hitsSeen = 0;
    const cQdUnitJpLotModelDraxo* lifeBoss = nullptr;
    void takeHitPays() {
        const cQdUnitJpLotModelDraxo* b = boss();
        if (b != lifeBoss) {
            lifeBoss = b;
            lifePaid = 0;
        }
        if (!b) return;
        if (b->paidTotal() > lifePaid) ++hitsSeen;
        hitPaid += b->paidTotal() - lifePaid;
        lifePaid = b->paidTotal();
    }

    // The game program ends between two frames; the records stay.
    void killAndRestart() {
        lifeBoss = nullptr;
        lifePaid = 0;
        const uint32_t code = getAreaRecordCode(currentAreaRecord(gameResumeRecord()));
        KxDTI* dti = code == 2   ? &cQdAreaJackpot::DTI
                     : code == 3 ? &cQdAreaJackpotBonus::DTI
                     : code == 4 ? &cQdAreaJackpotHappy::DTI
                                 : &cQdAreaMain::DTI;
        mainrig::killGameProgram(rig, dti);
        // What a new program finds: the image's records, so nothing of the
        // centre record's spare bytes, and the centre's JP table rebuilt
        // from the stations' queues.
        std::memset(cab.centre().mReserved, 0, sizeof cab.centre().mReserved);
        cab.sys->mpCenterManager->gatherJpRegistrations();
        releaseDue = {};
        frame();
        frame();
    }

    // ---- what the game log and the records hold ----
    uint32_t logged(uint32_t s, uint32_t offset) { return cab.sys->mpGameManager->getGameLog()->counter(s, offset); }
    uint32_t lotteries() { return logged(uint32_t(station), kind == 1 ? 4 * 130 : 4 * 106); }
    uint32_t shotsSpent() { return logged(uint32_t(station), kind == 1 ? 4 * 146 : 4 * 127); }
    uint32_t shootingBet(uint32_t s) { return logged(s, 4 * (kJpShootingLog + 1)); }
    uint32_t shootingWin(uint32_t s) { return logged(s, 4 * (kJpShootingLog + 2)); }
    uint16_t consolation() const { return result == 1 ? 40 : result == 2 ? 70 : result == 3 ? 100 : 0; }
    // Medals in = credit + paid out (the credit above the ceiling waits for
    // the hopper) + shots (or bets) - consolation (or wins) - the hits'
    // medals, station by station.
    void expectLedger(uint32_t consolations = 1) {
        for (uint32_t s = 0; s < 4; ++s) {
            SCOPED_TRACE(testing::Message() << "station " << s);
            const uint32_t held = cab.sat().mCredit[s] + cab.sat().mPendingPayout[s];
            if (int32_t(s) == station)
                EXPECT_EQ(uint32_t(credited[s]), held + shotsSpent() - consolations * consolation() - hitPaid);
            else
                EXPECT_EQ(uint32_t(credited[s]), held + shootingBet(s) - shootingWin(s));
        }
    }
};

// The copies of a run (tests/support/RunCopy.h).
using runcopy::inCopy;
using runcopy::SteppedSound;
using runcopy::threadNames;

} // namespace jprig
