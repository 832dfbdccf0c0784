// A JP pay-out at station 3 on the main area's rig: the station's JP
// pay-out record holds the amount, the main area starts the pay-out over
// the station's reel. The test plays a player who catches nothing (the
// character is kept out of reach) or everything (it stands under each red
// coin and the key), and can kill the game program between two frames and
// start it again on the same records. Its ledger is its own: the credit
// and the steps at the start, the amount it set and the red coins and key
// it saw caught.
#pragma once
#include "game/chance/cQdUnitJpPayObjects.h"
#include "game/chance/cQdUnitSubAreaJpPay.h"
#include "game/hardware/QdResumeRecord.h"
#include "tests/game/shell/MainAreaRig.h"

#include <memory>
#include <set>

namespace payrig {

enum Player { CATCH_NOTHING, CATCH_ALL };

struct PayOut {
    mainrig::MainRig rig;
    cabrig::Cabinet& cab = rig.cab;
    // The touches' contact pass, run between move and sync as the game runs it.
    std::unique_ptr<sCollision> collision = [this] {
        std::unique_ptr<sCollision> c{new sCollision};
        cab.collision = c.get();
        return c;
    }();
    uint32_t amount = 250;
    uint32_t kind = 0;
    Player player = CATCH_NOTHING;
    uint16_t credit0 = 40;
    uint8_t steps0[2] = {2, 3};
    uint32_t history0 = 0;
    uint32_t frameCount = 0;
    std::set<const void*> redSeen;   // red coins seen caught
    uint8_t keySeen = 0;

    PayOut(uint32_t total, uint32_t jpKind, Player p) : amount(total), kind(jpKind), player(p) {}
    PayOut(const PayOut&) = delete;
    PayOut& operator=(const PayOut&) = delete;
    ~PayOut() { cab.collision = nullptr; }
    // more: layouts beside the main area's.
    PayOut(uint32_t total, uint32_t jpKind, Player p, const screenrig::Layouts& more)
        : rig(true, false, nullptr, more), amount(total), kind(jpKind), player(p) {}

    void enter() {
        cab.settings().mMaxCreditCode = 11;   // a ceiling of 999: the sum stays on the credit
        cab.sat().inPlay(3) = 1;
        cab.sat().mCredit[3] = credit0;
        cab.sat().mKeys[3][0] = steps0[0];
        cab.sat().mKeys[3][1] = steps0[1];
        cab.sat().mJpWon[3] = 1;
        cab.sat().mLastJpKind[3] = int32_t(kind);
        cab.sat().mLastJpMeter[3] = uint16_t(amount);
        history0 = cab.mgr(3).countPhaseHistory();
        rig.enter();
    }

    cQdUnitSubAreaJpPay* pay() const {
        const cQdAreaMain* m = rig.main();
        return m ? kxCast<cQdUnitSubAreaJpPay>(m->mSubArea[3]) : nullptr;
    }
    bool done() const {
        const cQdAreaMain* m = rig.main();
        return m && !pay() && m->mSubAreaCode[3] == 1 && rig.onReel(3);
    }

    // The player's hand: out of reach, or under the red coin or key due.
    void steer() {
        cQdUnitSubAreaJpPay* p = pay();
        if (!p || !p->mPlayer) return;
        for (uint32_t i = 0; i < p->mObjectCount; ++i) {
            const cQdUnitJpPayObjectBase* o = p->mObjects[i];
            if (o && o->mType == cQdUnitJpPayObjectBase::TYPE_COIN && o->mTouched) redSeen.insert(o);
        }
        if (p->mKey && p->mKey->mTouched) keySeen = 1;
        if (player == CATCH_NOTHING) {
            p->mPlayer->mY = 1000.0f;
            return;
        }
        p->mPlayer->mY = 0.0f;
        for (uint32_t i = 0; i < p->mObjectCount; ++i) {
            const cQdUnitJpPayObjectBase* o = p->mObjects[i];
            if (o && o->mType == cQdUnitJpPayObjectBase::TYPE_COIN && !o->mTouched && o->mState >= 1) {
                p->mPlayer->mX = cQdUnitJpPayObjectBase::kLaneX[o->mLane];
                return;
            }
        }
    }
    void frame() {
        steer();
        rig.frame();
        ++frameCount;
    }
    bool runTo(const std::function<bool()>& f, int n = 20000) {
        for (int i = 0; i < n && !f(); ++i) frame();
        return f();
    }
    bool runToEnd(int n = 20000) { return runTo([&] { return done(); }, n); }

    // The game program ends between two frames; the records stay.
    void killAndRestart() {
        mainrig::killGameProgram(rig, &cQdAreaMain::DTI);
        frame();
        frame();
    }

    uint32_t expectedSum() const {
        const uint32_t s = amount + uint32_t(redSeen.size());
        return s > 9999 ? 9999 : s;
    }
    uint32_t payRows() const {
        uint32_t n = 0;
        const QdPlayHistory& h = cab.sat().mPhaseHistory[3];
        for (uint32_t i = 0; i < 15; ++i) n += h.value[i] == 113 ? 1 : 0;
        return n;
    }
};

} // namespace payrig
