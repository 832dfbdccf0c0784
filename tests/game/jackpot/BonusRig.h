// A jackpot bonus game at station 3 on the cabinet of the main area's
// rig: the bonus area is entered with station 3 on the bonus game's code
// (the main area saved underneath), as a lost lottery leaves it. The test
// steers each stop onto a slot of its script by turning the wheel there
// before the stop is decided and pressing B at the "go" caption (or
// letting the timer run out), rigs the panels of the script, and can kill
// the game program between two frames and start it again on the same
// records. Its ledger is its own: credit and both step counts at the
// start, and what the game's rules give.
#pragma once
#include "content/JackpotLotteryContent.h"
#include "engine/app/rScheduler.h"
#include "game/cabinet/cQdCenterData.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/jackpot/bonus/cQdGuiJpBonus.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelPanel.h"
#include "game/jackpot/bonus/cQdUnitJpBonusRoulette.h"
#include "game/jackpot/bonus/cQdUnitSubAreaJpBonus.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/jackpot/cQdUnitJpLotModels.h"
#include "tests/game/party/ShootingResultSkip.h"
#include "tests/game/shell/MainAreaRig.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace bonusrig {

struct Panel {
    int32_t slot, value, kind;
};

struct Bonus {
    mainrig::MainRig rig;
    cabrig::Cabinet& cab = rig.cab;
    int32_t level = 1;
    std::vector<int32_t> stops;
    std::vector<Panel> panels;
    int32_t timerStop = -1;   // the stop left to the timer
    uint16_t credit0 = 10;   // low enough that no game's win meets the credit ceiling of 50
    uint8_t steps0[2] = {3, 5};
    float pool0 = 1000.0f;
    std::vector<std::string> labels;
    std::vector<int32_t> remainingShown;
    uint32_t frameCount = 0;
    const cQdUnitJpBonusRoulette* rigged = nullptr;
    uint8_t pressing = 0;
    mainrig::Bit pressed = mainrig::B;

    Bonus(int32_t lv, std::vector<int32_t> st, std::vector<Panel> pn = {}, const screenrig::Layouts& layouts = {})
        : rig(false, false, nullptr, layouts), level(lv), stops(std::move(st)), panels(std::move(pn)) {
        for (const auto& [path, bytes] : content::jackpotLotterySchedules())
            EXPECT_TRUE(rig.screen.folder.add(path, &rScheduler::DTI, bytes)) << path;
    }

    // A restart finds the bonus area's record with the given block at
    // station 3 and the area's phase (7: at the result).
    void enter(const uint8_t* block, uint8_t areaLevel) {
        enterWith(block, areaLevel);
    }
    void enter() { enterWith(nullptr, 0); }
    // The main area hands a re-registered event over again: the station's
    // credit, steps and pool stay as they are.
    void replay() { enterWith(nullptr, 0, false); }
    void enterWith(const uint8_t* block, uint8_t areaLevel, bool fresh = true) {
        cab.sat().inPlay(3) = 1;
        if (fresh) {
            cab.sat().mCredit[3] = credit0;
            cab.sat().mKeys[3][0] = steps0[0];
            cab.sat().mKeys[3][1] = steps0[1];
            cab.sat().mWaveStock[3] = pool0;
        }
        cQdBackupDataCenter& cr = cab.centre();
        cr.mRunningJp[0] = 3;
        cr.mRunningJp[1] = 0;
        cr.mRunningJp[2] = level;
        cr.mRunningJp[3] = 2;
        // The event's bonus results: the rigged panels' prizes (a medal
        // value 1-9 is kind 2-6, a key its kind); the others a mark only.
        for (int32_t& k : cr.mRunningJpBonus) k = 7;
        for (const Panel& p : panels)
            if (p.slot >= 1 && p.slot <= 7) cr.mRunningJpBonus[p.slot - 1] = p.value > 0 ? (p.value + 1) / 2 + 1 : p.kind;
        uint8_t* resume = gameResumeRecord();
        setAreaRecordCode(resume, 1);
        ASSERT_TRUE(pushAreaRecord(resume));
        setAreaRecordCode(resume, 3);
        uint8_t* r = currentAreaRecord(resume);
        r[qdresume::kAreaCreated] = 1;
        for (uint32_t s = 0; s < 4; ++s) {
            uint8_t* b = stationBlock(r, s);
            std::memset(b, 0, kStationBlockSize);
            const uint32_t code = s == 3 ? cQdAreaJackpotBonus::kBonusCode : cQdAreaJackpot::kStationCode;
            std::memcpy(b + qdresume::kBlockCode, &code, 4);
            if (s == 3 && block) {
                b[qdresume::kBlockCreated] = 1;
                std::memcpy(b + qdresume::kBlockState, block, 32);
            }
        }
        const int32_t phase = areaLevel;
        std::memcpy(r + qdresume::kAreaState, &phase, 4);
        rig.enter(&cQdAreaJackpotBonus::DTI, 0);   // the record as written
    }

    cQdAreaJackpotBonus* area() const { return dynamic_cast<cQdAreaJackpotBonus*>(rig.top()); }
    cQdUnitSubAreaJpBonus* game() const { return area() ? area()->bonusSubArea() : nullptr; }
    bool inMain() const { return cQdAreaMain::getCurrent() != nullptr && rig.top() == cQdAreaMain::getCurrent(); }

    void steer() {
        cQdUnitSubAreaJpBonus* g = game();
        cQdUnitJpBonusRoulette* r = g ? g->mRoulette : nullptr;
        if (!r) return;
        if (r != rigged && r->mPanels[7]) {
            for (const Panel& p : panels) {
                cQdUnitJpBonusModelPanel* m = r->mPanels[p.slot];
                m->mContent = 1;
            }
            rigged = r;
        }
        // The rule pages turn on A from the second page on.
        if (g->mInstructionGui && g->mInstructionGui->mStep >= 3 && g->mInstructionGui->mStep <= 8) press(mainrig::A);
        const int32_t n = int32_t(g->mPlaysDone);
        if (r->mPhase != 4 || !r->mBusy || r->mStep > 6 || n >= int32_t(stops.size())) return;
        if (r->mWheel) r->mWheel->mAngle = r->mSlots[stops[size_t(n)]].angle;
        if (r->mStep == 5 && n != timerStop) press(mainrig::B);
    }
    void press(mainrig::Bit bit) {
        if (pressing) return;
        rig.hold(3, {bit});
        rig.edges->mPress[3] |= 1u << bit;
        pressed = bit;
        pressing = 1;
    }

    void frame() {
        if (pressing == 2) {
            rig.hold(3, {});
            rig.edges->mRelease[3] |= 1u << pressed;
            pressing = 0;
        } else if (pressing == 1) {
            pressing = 2;
        }
        steer();
        stgskip::stepResults(rig.top());   // the shooting stations' results
        rig.frame();
        ++frameCount;
        if (cQdUnitSubAreaJpBonus* g = game()) {
            const std::string l = g->getStateLabel();
            if (!l.empty() && (labels.empty() || labels.back() != l)) labels.push_back(l);
            if (g->mPlayNumGui) {
                const int32_t left = g->mPlayNumGui->mRemaining;
                if (remainingShown.empty() || remainingShown.back() != left) remainingShown.push_back(left);
            }
        }
    }
    bool runTo(const std::function<bool()>& done, int n = 6000) {
        for (int i = 0; i < n && !done(); ++i) frame();
        return done();
    }
    bool runToMain(int n = 6000) { return runTo([&] { return inMain(); }, n); }

    // The game program ends between two frames; the records stay.
    void killAndRestart() {
        const uint32_t code = getAreaRecordCode(currentAreaRecord(gameResumeRecord()));
        mainrig::killGameProgram(rig, code == 3 ? &cQdAreaJackpotBonus::DTI : &cQdAreaMain::DTI);
        rigged = nullptr;
        pressing = 0;
        frame();
        frame();
    }

    uint32_t phaseRowsSince(uint32_t before) { return cab.mgr(3).countPhaseHistory() - before; }
    std::vector<int32_t> newestRows(uint32_t n) const {
        std::vector<int32_t> out;
        const QdPlayHistory& h = cab.sat().mPhaseHistory[3];
        for (uint32_t i = 0; i < n && i < 15; ++i) out.push_back(h.value[i]);
        return out;
    }
};

} // namespace bonusrig
