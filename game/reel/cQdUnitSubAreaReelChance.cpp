// The chance rounds and the fever scenes of the reel round's flow: the
// chance announcement before the stop sequence, the held hit symbol and
// the station's hand-over to the fire reach, the propeller reach or the
// ice chance at the penguin reel; the fever variant's enemy roulette, coin
// block and fever announcement under the reel fade.
#include "engine/app/sMain.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStCockpit.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/reel/cQdUnitGuiReelBase.h"
#include "game/reel/cQdUnitGuiReelChanceNavi.h"
#include "game/reel/cQdUnitEffectReelPlayerShot.h"
#include "game/reel/cQdUnitMobReel.h"
#include "game/reel/cQdUnitReelFade.h"
#include "game/reel/cQdUnitReelPengin.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/reel/model/cQdUnitModelReelObjects.h"
#include "game/reel/model/cQdUnitModelReelPlayerBase.h"
#include "game/reel/qdUnitReelPicture.h"
#include "game/reel/reach/cQdUnitFireRchManager.h"
#include "game/reel/reach/cQdUnitPropeRchManager.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"

#include <cstring>

using namespace nQdMainArea;

namespace nQdReelChance {

// Indices of the station's supporting characters: the first argument of mobAction, mobDone and
// mobReady, and the index into m_pMob.
enum : int32_t { kRedPelkwit = 3, kGrumb = 4, kDulkes = 7, kDraxuJr = 8, kCoin = 10, kCappel = 15, kRBlock = 16 };

// The waits in both flows add this up and compare the sum with limits such as 45.0f. Without a
// main object each call adds 1, so a wait of 45 still ends, after 45 calls.
float frameTime() {
    const sMain* main = IMain();
    return main ? main->mDeltaTime : 1.0f;
}

bool rightSide(int32_t station) { return station == 1 || station == 3; }

// Builds a layout GUI with one animation slot. The loaded resource is released here once the GUI
// has been given it, so callers have only the GUI to look after: they must register it with
// addOwnedUnit or delete it themselves.
cUnitGuiEx* newLayoutGui(const char* path, uint32_t priority) {
    auto* g = new cUnitGuiEx;
    cResource* r = cHvtSysUtility::loadResource(path, &rGUI::DTI);
    g->setResource(kxCast<rGUI>(r));
    if (r) r->release();
    g->mPriority = priority;
    g->setAnimSlotCount(1);
    g->setPlay(1);
    return g;
}

} // namespace nQdReelChance

using namespace nQdReelChance;

// ---- shared helpers ----

uEffect* cQdUnitSubAreaReel::spawnTrackedEffect(const char* list, float x, float y, float z) {
    // Returns null when the effect could not be made or registered; a refused effect is deleted
    // here, so the caller has nothing to free. A returned effect can end on its own later, so a
    // stored pointer has to pass through heldAlive before it is read.
    uEffect* fx = cHvtSysUtility::newEffect(list, getDrawView());
    if (!fx) return nullptr;
    fx->mPos = {x, y, z, 0.0f};
    if (!addOwnedUnit(fx, uint32_t(m_iMoveLine2))) {
        delete fx;
        return nullptr;
    }
    appendUnitLocked(&m_UnitList, fx);
    return fx;
}

// Picks the symbol to show on a lost chance from the middle strip. The search starts two rows
// after the first row holding the hit symbol and wraps round: a hit in the last row starts it at
// row 1. A symbol missing from the strip is treated as if found in row 0. If the first usable
// symbol up to the strip's end is the hit itself, the search goes on from the top. With nothing
// usable at all, the hit symbol comes back.
int32_t cQdUnitSubAreaReel::chooseMissSymbol(int32_t hit) {
    const int8_t* mid = kStrip[1];
    int32_t j = 0;
    while (j < kStripRows && mid[j] != hit) ++j;
    if (j == kStripRows) j = 0;
    const int32_t from = (j + 2) % kStripRows;
    // Symbols 0, 10 and 11 are passed over as candidates for the miss.
    auto usable = [&](int32_t v) { return v != 0 && v != 10 && v != 11; };
    for (int32_t i = from; i < kStripRows; ++i)
        if (usable(mid[i])) {
            if (mid[i] != hit) return mid[i];
            break;
        }
    for (int32_t i = 0; i < from; ++i)
        if (usable(mid[i])) return mid[i];
    return hit;
}

// A unit the game made is alive only while its lists still hold it: one
// that ended on its own (an effect) may be gone by the next frame.
bool cQdUnitSubAreaReel::heldAlive(const cUnit* u) const {
    // The pointer is only compared with the list entries until a match is found, and isUnitAlive
    // is called on a match alone. Testing the unit directly would read freed memory once it has
    // gone.
    if (!u) return false;
    for (const KxArray* list : {&mTrackedUnits, &mOwnedUnits})
        for (uint32_t i = 0; i < list->getLength(); ++i)
            if (list->getElement(i) == u) return isUnitAlive(u);
    return false;
}

// Flow 138 asks this before it stops the penguin reel by itself, so that a shot still on its way
// gets the chance to stop the reel first.
bool cQdUnitSubAreaReel::iceShotInFlight() const {
    for (uint32_t i = 0; i < mOwnedUnits.getLength(); ++i)
        if (const auto* shot = kxCast<cQdUnitEffectReelPlayerIce>(static_cast<cUnit*>(mOwnedUnits.getElement(i))))
            if (isUnitAlive(shot)) return true;
    return false;
}

// Of the held pictures only the one at index 1 changes; the others keep the hit symbol that flow
// 133 gave them.
void cQdUnitSubAreaReel::showHeld(int32_t symbol) {
    if (qdUnitReelPicture* p = m_pReelPicExtra[1]) p->m_iPictureNo = symbol;
}

// The held picture runs through the middle strip's symbols, two rows every
// second frame, until the chance decides it.
void cQdUnitSubAreaReel::cycleHeldPicture() {
    // The cycling stops as soon as m_bChanceSymbolFixed is set in the ice chance. For the two
    // reaches it runs on into flow 142 for counts 0 to 2 and stops before that flow puts up the
    // final symbol at count 4.
    const int32_t f = m_iFlowNo;
    const bool cycling = (f >= 134 && f <= 141 && !m_bChanceSymbolFixed) ||
                         (f == 142 && m_iFlowCount <= 2 && m_iExtraKind != 2);
    if (!cycling) return;
    // The double modulo keeps the index inside the strip even for a negative row.
    showHeld(kStrip[1][((m_iCycleRow % kStripRows) + kStripRows) % kStripRows]);
    // The tick flips between 0 and 1 and the row moves only when it returns to 0. From the start
    // values row 1 and tick 0, the rows shown are 1, 1, 3, 3, 5, 5 and so on, wrapping at
    // kStripRows.
    if ((m_iCycleTick ^= 1) == 0) m_iCycleRow = (m_iCycleRow + 2) % kStripRows;
}

// ---- the chance rounds ----

void cQdUnitSubAreaReel::updateChanceFlow() {
    // Each call runs the one state named by m_iFlowNo, and a state that has to wait simply breaks
    // and is entered again on the next call. The references c and step write straight into the
    // members, so counts survive between calls. The fever flow also calls this function for its
    // push prompt, flow 75.
    cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
    cQdUnitStNotice* notice = m ? m->mNotice : nullptr;
    // Indexes the four-entry tables below, so it has to lie in 0 to 3. Kind 1 is the fire reach, 2
    // the ice chance and 3 the propeller reach.
    const int32_t kind = usableExtraKind();
    const bool right = rightSide(mStation);
    int32_t& c = m_iFlowCount;
    int32_t& step = m_iFlowStep;
    auto showNotice = [&](int32_t k) {
        if (notice) notice->showEvent(k, nullptr);
    };
    auto endPromptAndLamps = [&] {
        setLamps(0);
        if (panel) panel->endPrompt();
    };
    auto timer = [&]() -> cQdUnitStTimer* { return m ? m->mTimer : nullptr; };
    // Without a timer the time left reads as 0, so flow 137 treats the throw as timed out instead
    // of waiting for a push.
    auto timeLeft = [&] {
        const cQdUnitStTimer* t = timer();
        return t ? t->mTime : 0;
    };
    // Runs ahead of the switch, so a symbol that a state puts up in this call is not overwritten
    // until the next one.
    cycleHeldPicture();

    switch (m_iFlowNo) {
    case 59:
        playerAction(45);
        mobAction(kRBlock, 5);
        if (panel) panel->endPrompt();
        // Anything outside 1 to 9, 11 and 12 is replaced by 9; symbol 10, for instance, becomes 9.
        // This has to come before the miss symbol is chosen, because the miss is searched for
        // relative to the hit.
        if (!((m_iSymbolKind >= 1 && m_iSymbolKind <= 9) || m_iSymbolKind == 11 || m_iSymbolKind == 12))
            m_iSymbolKind = 9;
        m_iMissSymbol = chooseMissSymbol(m_iSymbolKind);
        m_iCycleRow = 1;
        m_iCycleTick = 0;
        setFlow(60);
        break;
    case 60:
        if (playerDone()) setFlow(61);
        break;
    case 61:
    case 75: {
        // The push prompt: the timeout first, a push on its last frame still counts.
        const int32_t next = m_iFlowNo == 61 ? 62 : 76;
        if (c == 0) {
            setLamps(1);
            if (panel) panel->showPrompt(15);
            playSe(4, 102);
        }
        // The count runs from 0 to 150. Leaving is only noted here and carried out after the
        // increment, so that the increment falls on this flow's count and not on the next flow's.
        bool leave = false;
        if (c == 150) {
            endPromptAndLamps();
            leave = true;
        }
        if (c <= 150 && promptPushed()) {
            endPromptAndLamps();
            playSe(1, 48);
            leave = true;
        }
        ++c;
        if (leave) setFlow(next);
        break;
    }
    case 62: {
        static constexpr int32_t kPlayer[4] = {46, 48, 47, 46};
        static constexpr int32_t kBlock[4] = {6, 8, 7, 6};
        playerAction(kPlayer[kind]);
        mobAction(kRBlock, kBlock[kind]);
        setFlow(63);
        break;
    }
    case 63:
        if (playerDone()) setFlow(103);
        break;
    case 64: setFlow(103); break;

    case 133:
        // The first pass waits for the reels to come to rest, does the whole set-up once and sets
        // the count to 1. Later passes skip it and wait for the camera move to end before the
        // reach manager is made.
        if (c == 0) {
            if (isReelBusy()) break;
            static constexpr int32_t kCamera[4] = {5, 5, 13, 9};
            requestCameraMove(kCamera[kind]);
            for (cQdUnitGuiReelObj* o : m_pReelObjGui)
                if (o) o->m_iState = cQdUnitGuiReelObj::STATE_STOP;
            for (auto& row : m_pReelPic)
                for (qdUnitReelPicture* p : row)
                    if (p) {
                        p->m_bAlphaMove = 0;
                        p->startAlphaMove(3, 1.0f, 0.0f);
                        p->m_fScaleX = p->m_fScaleY = 1.0f;
                    }
            // Scale, height, distance from the screen centre and extra inset of the held pictures,
            // one entry per kind.
            struct Place {
                float s, y, edge, inset;
            };
            static constexpr Place kPlace[4] = {{0.425f, 125, 400, 0.4f}, {0.425f, 125, 400, 0.4f},
                                                {0.425f, 125, 340, 0.2f}, {0.475f, 110, 492.5f, 0.15f}};
            const Place& pl = kPlace[kind];
            const float sw = pl.s * m_fSizeX;
            for (int32_t k = 0; k < kReels; ++k) {
                qdUnitReelPicture* p = m_pReelPicExtra[k];
                if (!p) continue;
                p->m_fScaleX = p->m_fScaleY = pl.s;
                // The held pictures line up from the station's outer side. With kind 1 and sw =
                // 100, pictures 0 and 1 stand at x = -400 and -300 on a left station. On a right
                // one they stand at 400 - 200 - 40 = 160 and at 60, so picture 0 is the outermost
                // on both sides.
                p->m_fPosX = right ? pl.edge - sw * float(k + 2) - pl.inset * sw : sw * float(k) - pl.edge;
                p->m_fPosY = pl.y;
                p->m_iPictureNo = m_iSymbolKind;
                p->m_bAlphaMove = 0;
                p->startAlphaMove(2, 1.0f, 1.0f);
            }
            // The chance starts out as won. A reach manager's result or the last missed ice throw
            // can turn it to lost.
            m_bChanceWonWork = true;
            if (m_pBetLineGui) m_pBetLineGui->setFlagBit14(false);
            if (m && m->mCockpit) m->mCockpit->setFlagBit14(false);
            c = 1;
            break;
        }
        if (m_iCameraMode != 0) break;
        // A manager that cannot be registered is deleted and its pointer cleared; flow 134 then
        // finds none alive and goes on with the symbol kept.
        if (kind == 1 && !m_pFireRch) {
            m_pFireRch = new cQdUnitFireRchManager(m_pPlayer, mStation, m_iSymbolKind);
            if (!addUnit(m_pFireRch, uint32_t(m_iMoveLine))) delete m_pFireRch, m_pFireRch = nullptr;
        } else if (kind == 3 && !m_pPropeRch) {
            m_pPropeRch = new cQdUnitPropeRchManager(m_pPlayer, mStation, m_iSymbolKind, m_iMissSymbol);
            if (!addUnit(m_pPropeRch, uint32_t(m_iMoveLine))) delete m_pPropeRch, m_pPropeRch = nullptr;
        }
        setFlow(134);
        break;
    case 134: {
        if (kind == 2) {
            setFlow(135);
            // updateIceSetUp picks its work by this step, so it must start from 0.
            step = 0;
            break;
        }
        // A manager that is gone (or never came) counts as a kept symbol:
        // the station must not hang in the chance.
        cUnit* rch = kind == 1 ? static_cast<cUnit*>(m_pFireRch) : m_pPropeRch;
        if (!heldAlive(rch)) {
            m_bChanceWonWork = true;
            setFlow(142);
            break;
        }
        // The result is read only once the manager's state has reached 8; until then this flow
        // keeps polling.
        const int32_t state = kind == 1 ? m_pFireRch->m_iState : m_pPropeRch->m_iState;
        if (state >= 8) {
            m_bChanceWonWork = (kind == 1 ? m_pFireRch->m_bResult : m_pPropeRch->m_bResult) == 1;
            setFlow(142);
        }
        break;
    }
    case 135:
        updateIceSetUp();
        break;
    case 136: {
        cQdUnitReelPengin* reel = heldAlive(m_pIceReel) ? m_pIceReel : nullptr;
        if (step == 0) {
            if (reel && !reel->m_bSpin) reel->startSpin();
            // The countdown of 10 is started here, before the prompt opens in the last step, and
            // flow 137 reads what is left of it.
            if (cQdUnitStTimer* t = timer()) {
                t->startCountdown(10);
                t->mPaused = 0;
            }
            m_bTimerRunning = 1;
            if (cQdUnitGuiReelObj* o = m_pReelObjGui[0]) {
                o->m_bInUse = true;
                o->m_iState = cQdUnitGuiReelObj::TARGET;
                o->mPosition.x = right ? 695.0f : 265.0f;
                o->mPosition.y = 405.0f;
            }
            // The first of the four tries waits for cell 2; later ones wait for cell 0 or 2, by
            // the lowest random bit.
            m_iIceTarget = m_iIceTries == 4 ? 2 : (nextRandom() & 1u) ? 0 : 2;
            step = 1;
        } else if (step == 1) {
            // The prompt is held back until the spinning reel shows the target cell. A gone reel
            // has no cell to wait for, so the step passes at once.
            if (!reel || reel->m_iCurPos == m_iIceTarget) step = 2;
        } else if (step == 2) {
            showNotice(m_iIceTries == 4 ? 21 : 23);
            step = 3;
        } else if (noticeIdle()) {
            if (panel) panel->showPrompt(8);
            setLamps(1);
            m_bTimerExpired = false;
            setFlow(137);
            step = 0;
        }
        break;
    }
    case 137: {
        const int32_t left = timeLeft();
        if (left == 3 && noticeIdle()) showNotice(20);
        const bool pushed = panel && panel->mButtonB.trigger;
        // Only a push of button B or a countdown at 0 gets past this line, so everything below
        // runs once per throw.
        if (!pushed && left > 0) break;
        endPromptAndLamps();
        if (cQdUnitStTimer* t = timer()) t->stop();
        m_bTimerRunning = 0;
        if (notice) notice->closeNotice(true);
        // Uses the value read at the top of the state, before the timer was stopped. A push with
        // time left is therefore not counted as expired.
        m_bTimerExpired = left < 1;
        // Counted down at the throw, not at its result: the first throw takes 4 to 3, and after
        // the fourth the value is 0, which makes flow 140 end the chance as lost instead of
        // returning to flow 136.
        --m_iIceTries;
        if (m_pIceCount) {
            if (m_iIceTries <= 0) m_pIceCount->stopAnim(0);
            else m_pIceCount->setAnimVariable(0, 0, m_iIceTries);
        }
        setFlow(138);
        break;
    }
    case 138: {
        // The throw starts on the first pass only. The increment also makes c > 1 false on that
        // pass, so playerDone is not asked in the same call that started the motion.
        if (c++ == 0) playerAction(49);
        cQdUnitReelPengin* reel = heldAlive(m_pIceReel) ? m_pIceReel : nullptr;
        // A throw over without a shot that touched a cell (a player without
        // its motions throws none) stops the reel on the cell it shows, or
        // the station would wait for ever.
        if (reel && reel->m_bSpin && reel->m_iStopPos < 0 && c > 1 && playerDone() && !iceShotInFlight())
            reel->m_iStopPos = reel->m_iCurPos;
        // The flow stays here until the reel has stopped spinning, whether a shot or the fallback
        // above set its stop position.
        if (reel && reel->m_bSpin) break;
        // Without its reel the try counts as a hit, as a gone reach does.
        setFlow(!reel || reel->isHit() ? 139 : 140);
        step = 0;
        m_fChanceTime = 0.0f;
        break;
    }
    case 139:
    case 140: {
        const bool hit = m_iFlowNo == 139;
        cQdUnitGuiReelObj* o = m_pReelObjGui[0];
        // The effects below appear at the reel's base position, or at the origin when the reel is
        // gone.
        const vector3 at = heldAlive(m_pIceReel) ? m_pIceReel->m_vBasePos : vector3{0.0f, 0.0f, 0.0f, 0.0f};
        m_fChanceTime += frameTime();
        if (step == 0) {
            if (o) o->m_iState = cQdUnitGuiReelObj::ICE;
            playSe(2, 50);
            m_fChanceTime = 0.0f;
            step = 1;
        } else if (step == 1) {
            if (m_fChanceTime < 45.0f) break;
            if (hit) playerAction(50);
            else if (o) o->m_bEndReq = true;
            m_fChanceTime = 0.0f;
            step = 2;
        } else if (step == 2) {
            // A hit waits 33 after the player's motion began. A miss waits until the reel object
            // has finished the end requested in the step before; without that object it goes
            // straight on.
            if (hit ? m_fChanceTime < 33.0f : o && o->m_iState != cQdUnitGuiReelObj::STATE_IDLE) break;
            if (hit && o) o->m_iState = cQdUnitGuiReelObj::STATE_STOP;
            spawnEffect("QD/cmn/eff/efl/eff_ib_d", at.x, at.y, at.z);
            playSe(2, 51);
            m_fChanceTime = 0.0f;
            step = 3;
        } else if (step == 3) {
            if (hit) {
                if (!playerDone()) break;
                showNotice(32);
                playSe(3, 20);
                m_bChanceWonWork = true;
                m_pIceEffect = spawnTrackedEffect("QD/cmn/eff/efl/eff_reach_get_a", at.x, at.y, at.z);
                showHeld(m_iSymbolKind);
                // Without this flag cycleHeldPicture would replace the decided symbol on the next
                // call.
                m_bChanceSymbolFixed = true;
                if (const qdUnitReelPicture* p = m_pReelPicExtra[1])
                    spawnEffect("QD/cmn/eff/efl/eff_reach_get_b", p->m_fPosX + m_fSizeX * 0.5f,
                                p->m_fPosY + m_fSizeY * 0.5f, p->m_fPosZ - 1.0f);
            } else {
                if (m_fChanceTime < 30.0f) break;
                // While tries remain, a miss goes back to flow 136, where the reel spins again.
                // Only the miss that used up the last try gets the lost notice and the miss
                // symbol.
                if (m_iIceTries > 0) {
                    setFlow(136);
                    step = 0;
                    break;
                }
                showNotice(33);
                playSe(3, 8);
                m_bChanceWonWork = false;
                playerAction(51);
                showHeld(m_iMissSymbol);
                m_bChanceSymbolFixed = true;
            }
            step = 4;
        } else if (noticeIdle()) {
            setFlow(141);
        }
        break;
    }
    // The reel is removed only now because flows 139 and 140 still took their effect position from
    // it.
    case 141:
        killHeld(m_pIceReel);
        killHeld(m_pIceEffect);
        killHeld(m_pIceCount);
        setFlow(142);
        break;
    case 142:
        // Entered with a count of 0, the fourth pass applies the result and the sixth moves on.
        // The chance's outcome therefore reaches the held picture and the round's data in one
        // place for all kinds.
        ++c;
        if (c == 4) {
            if (m_bChanceWonWork) {
                showHeld(m_iSymbolKind);
                // The ice chance already played this effect on the held picture when its hit was
                // shown in flow 139.
                if (kind != 2)
                    if (const qdUnitReelPicture* p = m_pReelPicExtra[1])
                        spawnEffect("QD/cmn/eff/efl/eff_reach_get_b", p->m_fPosX + m_fSizeX * 0.5f,
                                    p->m_fPosY + m_fSizeY * 0.5f, p->m_fPosZ - 1.0f);
            } else {
                // A lost chance: the middle reel shows the miss and the round pays nothing.
                showHeld(m_iMissSymbol);
                // All signs of a win are cleared together, so that nothing later in the round
                // still finds a hit. The stop positions are saved after the new target is set, so
                // any change it makes to them is in the saved copy too.
                m_bHitEnable = false;
                m_iHitKind = 0;
                setStopTargetBySymbol(2, m_iMissSymbol);
                std::memcpy(m_iStopPosSaved, m_iStopPos, sizeof m_iStopPos);
                m_bHitLine = m_bHitLine2 = m_bHitLine3 = m_bHitLine4 = 0;
                m_bQBlockWin = m_bEggWin = false;
            }
        }
        if (c >= 6) {
            // Until this point the outcome lives in m_bChanceWonWork; m_bChanceWon takes it over
            // once the held picture has been settled.
            m_bChanceWon = m_bChanceWonWork ? 1 : 0;
            setFlow(143);
            step = 0;
        }
        break;
    case 143:
        if (step == 0) {
            // The camera comes back once the reach has played its end; a
            // gone manager has nothing more to play.
            const bool finished = kind == 2                ? true
                                  : kind == 1              ? !heldAlive(m_pFireRch) || m_pFireRch->isFinished()
                                                           : !heldAlive(m_pPropeRch) || m_pPropeRch->isFinished();
            if (!finished) break;
            // The return moves pair with flow 133's: 5 out and 7 back for the fire reach, 13 and
            // 15 for the ice chance, 9 and 11 for the propeller reach.
            requestCameraMove(kind == 1 ? 7 : kind == 2 ? 15 : 11);
            step = 1;
        } else if (m_iCameraMode == 0) {
            // The managers stay until the camera move has ended and are removed just before the
            // chance is left.
            killHeld(m_pFireRch);
            killHeld(m_pPropeRch);
            setFlow(144);
        }
        break;
    default: setFlow(144); break;
    }
}

// The ice chance's set-up, one step per frame: the penguin reel, its
// instruction, the tries' counter and the four windows.
void cQdUnitSubAreaReel::updateIceSetUp() {
    // Each unit is made, given the draw view and then registered; one that is refused is deleted
    // and its pointer cleared. The waiting steps test heldAlive first, so a missing unit shortens
    // the set-up instead of blocking it.
    int32_t& step = m_iFlowStep;
    const bool right = rightSide(mStation);
    switch (step) {
    case 0:
        m_pIceReel = new cQdUnitReelPengin(mStation, m_iSymbolKind, m_iMissSymbol);
        m_pIceReel->setDrawView(getDrawView());
        if (!addOwnedUnit(m_pIceReel, uint32_t(m_iMoveLine2))) delete m_pIceReel, m_pIceReel = nullptr;
        step = 1;
        break;
    case 1:
        m_pIceInstruction = new cQdUnitGuiReelInstructionPengin(mStation);
        m_pIceInstruction->setDrawView(getDrawView());
        if (!addOwnedUnit(m_pIceInstruction, uint32_t(m_iMoveLine))) delete m_pIceInstruction, m_pIceInstruction = nullptr;
        step = 2;
        break;
    case 2:
        // A gone instruction counts as read.
        if (heldAlive(m_pIceInstruction) && !m_pIceInstruction->m_bFinished) break;
        killHeld(m_pIceInstruction);
        step = 3;
        break;
    case 3:
        // Set before the counter is built, which shows this number, and set even if the counter
        // cannot be registered, since flows 136 to 140 depend on it.
        m_iIceTries = 4;
        m_pIceCount = newLayoutGui(right ? "QD/reel/gui/cnt_chance_r" : "QD/reel/gui/cnt_chance_l", 0x6101);
        m_pIceCount->setDrawView(getDrawView());
        if (addOwnedUnit(m_pIceCount, uint32_t(m_iMoveLine))) {
            m_pIceCount->playAnim(0, "cnt_chance_loop", 1);
            m_pIceCount->setAnimVariable(0, 0, m_iIceTries);
        } else {
            delete m_pIceCount;
            m_pIceCount = nullptr;
        }
        step = 4;
        break;
    case 4: {
        // The windows stand 160 apart, from the top down.
        static constexpr float kY[4] = {355.0f, 195.0f, 35.0f, -125.0f};
        for (int32_t i = 0; i < 4; ++i) {
            cUnitGuiEx* w = newLayoutGui("QD/reel/gui/re_pro_win", 0x6101);
            w->setDrawView(getDrawView());
            w->mPosition.x = right ? 695.0f : 265.0f;
            w->mPosition.y = kY[i];
            if (!addOwnedUnit(w, uint32_t(m_iMoveLine))) {
                delete w;
                w = nullptr;
            } else {
                w->playAnim(0, "begin", 1);
                // Flag bit 14 is set on the first window only. That window is also the one whose
                // animation the next steps wait for.
                w->setFlagBit14(i == 0);
            }
            m_pIceWindow[i] = w;
        }
        playSe(1, 22);
        step = 5;
        break;
    }
    case 5:
        // Window 0 stands for all four here; if it is gone, the step does not wait.
        if (heldAlive(m_pIceWindow[0]) && !qdSlotEnded(m_pIceWindow[0], 0)) break;
        for (cUnitGuiEx* w : m_pIceWindow)
            if (heldAlive(w)) w->playAnim(0, "loop", -1);
        m_fChanceTime = 0.0f;
        step = 6;
        break;
    case 6:
        m_fChanceTime += frameTime();
        if (m_fChanceTime < 60.0f) break;
        for (cUnitGuiEx* w : m_pIceWindow)
            if (heldAlive(w)) w->playAnim(0, "end", 1);
        step = 7;
        break;
    default:
        if (heldAlive(m_pIceWindow[0]) && !qdSlotEnded(m_pIceWindow[0], 0)) break;
        // The loop variable is a reference, so killHeld is handed the member pointers themselves
        // and not copies of them.
        for (cUnitGuiEx*& w : m_pIceWindow) killHeld(w);
        setFlow(136);
        step = 0;
        break;
    }
}

// ---- the fever scenes ----

void cQdUnitSubAreaReel::updateFeverFlow() {
    // Works like the chance flow, one state per call, but most waits here are measured with
    // m_fFeverTime instead of the frame count.
    cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
    cQdUnitStNotice* notice = m ? m->mNotice : nullptr;
    const cQdBackupDataSatellite* sat = satRecord();
    const bool have = sat && mStation >= 0 && mStation < 4;
    int32_t pattern = 0;
    // The first four bytes of the station's entry form the scene pattern, entry 4 tells whether a
    // follow-up scene is played and entry 6 is the level. Without a record all stay 0, and level 0
    // plays no scene.
    if (have) std::memcpy(&pattern, sat->mPayoutShow[mStation], 4);
    const int32_t level = have ? sat->mPayoutShow[mStation][6] : 0;
    const bool followUp = have && sat->mPayoutShow[mStation][4] != 0;
    const bool patternOk = pattern >= 0 && pattern <= 14;
    cQdUnitGuiReelEnemyRoulette* rlt = heldAlive(m_pEnemyRouletteGui) ? m_pEnemyRouletteGui : nullptr;
    // A gone roulette takes no command and is always idle.
    auto rouletteIdle = [&] { return !rlt || rlt->m_iCommand == 0; };
    // A command is written only while the roulette is in the expected phase and is dropped
    // otherwise; a negative phase would accept any. The steps then wait for m_iCommand to read 0
    // again.
    auto requestIf = [&](int32_t r, int32_t phase) {
        if (rlt && (phase < 0 || rlt->m_iPhase == phase)) rlt->m_iCommand = r;
    };
    // A negative argument leaves that part alone: sideGui(12, -1) changes only the state,
    // sideGui(-1, 0) only the flag.
    auto sideGui = [&](int32_t state, int32_t shown) {
        if (!m_pChanceLRGui) return;
        if (state >= 0) m_pChanceLRGui->setState(state);
        if (shown >= 0) m_pChanceLRGui->setFlagBit14(shown != 0);
    };
    // A missing character counts as ready, so a scene does not wait for one that will not come.
    auto mobReady = [&](int32_t index) {
        const cQdUnitMobReelBase* mob = noticeMob(index);
        return !mob || mob->m_bStarted;
    };
    auto fade = [&]() -> cQdUnitReelFade* { return heldAlive(m_pReelFade) ? m_pReelFade : nullptr; };
    int32_t& c = m_iFlowCount;
    int32_t& step = m_iFlowStep;
    // Grows on every call whatever the flow, so a state has to set it to 0 before it measures a
    // wait.
    m_fFeverTime += frameTime();

    switch (m_iFlowNo) {
    // The level picks the scene: 1 the enemy roulette, 4 the coin block, 5 the fever announcement.
    case 65:
        step = 0;
        m_fFeverTime = 0.0f;
        // An unknown level, or a pattern outside the fifteen scenes, plays none.
        if (level == 1 && patternOk) setFlow(66);
        else if (level == 4 && patternOk) setFlow(73);
        else if (level == 5 && patternOk) setFlow(82);
        else playerAction(27), setFlow(56);
        break;
    case 66:
        switch (step) {
        case 0:
            if (!rlt || rlt->m_iPhase == 0) requestIf(1, 0), step = 1;
            break;
        case 1:
            if (!rouletteIdle()) break;
            playerAction(58);
            sideGui(10, 1);
            playSe(1, 143);
            m_fFeverTime = 0.0f;
            step = 2;
            break;
        case 2:
            if (m_fFeverTime < 15.0f) break;
            sideGui(12, -1);
            m_fFeverTime = 0.0f;
            step = 3;
            break;
        case 3:
            if (m_fFeverTime < 15.0f) break;
            requestIf(2, 2);
            sideGui(-1, 0);
            m_fFeverTime = 0.0f;
            step = 4;
            break;
        case 4:
            if (!rouletteIdle() || m_fFeverTime < 30.0f) break;
            setLamps(1);
            if (panel) panel->showPrompt(16);
            playSe(4, 102);
            m_fFeverTime = 0.0f;
            step = 5;
            break;
        case 5: {
            const bool pushed = promptPushed();
            if (!pushed && m_fFeverTime < 150.0f) break;
            setLamps(0);
            if (panel) panel->endPrompt();
            if (pushed) playSe(1, 48);
            // The pattern's group of five decides the enemy, and the same split chooses the flow
            // in the next step, so the two must stay in agreement. Pattern 7 sends command 4 and
            // then goes to flow 69, where kDulkes acts.
            requestIf(pattern <= 4 ? 3 : pattern <= 9 ? 4 : 5, 3);
            step = 6;
            break;
        }
        default:
            if (!rouletteIdle()) break;
            setFlow(pattern <= 4 ? 67 : pattern <= 9 ? 69 : 71);
            step = 0;
            break;
        }
        break;
    case 67: mobAction(kGrumb, 4), setFlow(68); break;
    case 69: mobAction(kDulkes, 1), setFlow(70); break;
    case 71: mobAction(kDraxuJr, 1), setFlow(72); break;
    case 68:
    case 70:
    case 72:
        if (!mobDone(m_iFlowNo == 68 ? kGrumb : m_iFlowNo == 70 ? kDulkes : kDraxuJr)) break;
        requestIf(6, 7);
        setFlow(56);
        break;
    case 73:
        playerAction(59);
        mobAction(kRBlock, 1);
        setFlow(74);
        break;
    case 74:
        if (playerDone()) setFlow(75);
        break;
    case 75:
        updateChanceFlow();   // the same push prompt as the chance announcement's
        break;
    case 76:
        // The position within the group of five decides the block's outcome: 0 and 3 give the
        // coin, 1 and 4 lead to flow 79, and 2 leads to flow 80. Pattern 8, for example, has
        // remainder 3 and gives the coin.
        switch (pattern % 5) {
        case 0: case 3: setFlow(77); break;
        case 1: case 4: setFlow(79); break;
        default: setFlow(80); break;
        }
        break;
    case 77:
        playerAction(60);
        mobAction(kRBlock, 2);
        if (auto* coin = kxCast<cQdUnitMobReelCoin>(m_pMob[kCoin])) {
            coin->m_iRequest = 8;
            if (coin->m_apCoin[0]) coin->m_apCoin[0]->setAction(6);
        }
        setFlow(78);
        break;
    case 78:
        // The medal appears on the ninth pass and the credit follows on the twenty-fourth. The
        // flow changes in that same pass, so the credit is added once.
        ++c;
        if (c == 9) spawnMedalMob(1, rightSide(mStation) ? 161.0f : -161.0f, 95.0f, 1);
        if (c == 24) {
            if (m) m->addCredit(1);
            setFlow(81);
        }
        break;
    case 79:
    case 80:
        playerAction(m_iFlowNo == 79 ? 61 : 62);
        mobAction(kRBlock, m_iFlowNo == 79 ? 3 : 4);
        setFlow(81);
        break;
    case 81:
        if (playerDone()) setFlow(56);
        break;
    case 82:
        switch (step) {
        case 0: {
            // The first picture's alpha move stands for the whole reel; a new fade is not started
            // while it is still running.
            const qdUnitReelPicture* first = m_pReelPic[0][0];
            if (first && first->m_bAlphaMove) break;
            for (auto& row : m_pReelPic)
                for (qdUnitReelPicture* p : row)
                    if (p) {
                        p->startAlphaMove(3, 1.0f, 0.0f);
                        p->m_fScaleX = p->m_fScaleY = 1.0f;
                    }
            if (m_pBetLineGui) m_pBetLineGui->setFlagBit14(false);
            if (notice) {
                cResource* r = cHvtSysUtility::loadResource("QD/reel/gui/fever_ann", &rGUI::DTI);
                notice->showGuiNotice(r, "", -1, -1, true);
                if (r) r->release();
            }
            playerAction(27);
            if (cQdUnitReelFade* f = fade()) f->startDarken();
            if (cQdUnitSound* snd = sound()) snd->raiseStationLevel(uint32_t(mStation));
            step = 1;
            break;
        }
        case 1:
            if (noticeIdle()) step = 2;
            break;
        case 2:
            if (notice) notice->showEvent(27, nullptr);
            step = 3;
            break;
        default:
            if (!noticeIdle()) break;
            // Patterns 0 to 14 become flows 83 to 97, which the default branch below turns back
            // into the pattern.
            setFlow(83 + pattern);
            step = 0;
            break;
        }
        break;
    case 98: {
        // The patterns with a hold, those with remainder 1 or 4 by five, are the ones that get
        // camera move 19 here. Flow 99 gives the same ones move 21, so the two conditions belong
        // together.
        const int32_t hold = pattern == 1 || pattern == 4 ? 150 : pattern == 6 || pattern == 9 ? 40
                           : pattern == 11 || pattern == 14 ? 60 : 0;
        if (hold == 0) {
            setFlow(99);
        } else if (m_fFeverTime >= float(hold)) {
            requestCameraMove(19);
            setFlow(99);
        }
        break;
    }
    case 99:
        if (!playerDone()) break;
        // A scene shorter than the darkening waits for it: lightening
        // starts only from dark, and the view would stay dark for good.
        if (const cQdUnitReelFade* f = fade(); f && f->m_iFadeState == cQdUnitReelFade::FADE_DARKEN) break;
        if (cQdUnitReelFade* f = fade()) f->startLighten();
        if (pattern % 5 == 1 || pattern % 5 == 4) requestCameraMove(21);
        // Remainders 0 to 2 get notice 30; 3 and 4 get notice 31 with its own sound. Pattern 8,
        // with remainder 3, gets notice 31.
        if (pattern % 5 <= 2) {
            if (notice) notice->showEvent(30, nullptr);
        } else {
            if (notice) notice->showEvent(31, nullptr);
            playSe(3, 6);
        }
        setFlow(100);
        break;
    case 100: {
        const cQdUnitReelFade* f = fade();
        // Both the notice and the lightening must be over before the round goes on; a gone fade is
        // not waited for.
        if (!noticeIdle() || (f && !f->m_bFadeDone)) break;
        setFlow(followUp ? 101 : 144);
        break;
    }
    case 101:
        playerAction(78);
        mobAction(kRedPelkwit, 6);
        mobAction(kCappel, 1);
        setFlow(102);
        break;
    case 102:
        if (playerDone()) setFlow(144);
        break;
    default:
        if (m_iFlowNo >= 83 && m_iFlowNo <= 97) {
            // The readiness tests come before any action is started, so a scene that has to wait
            // is retried whole on the next call. As an example, flow 90 is pattern 7: player
            // action 70, and action 3 + 7 - 5 = 5 for kDulkes.
            const int32_t p = m_iFlowNo - 83;
            if (p <= 4 && !mobReady(kGrumb)) break;
            if (p >= 5 && p <= 9 && !mobReady(kDulkes)) break;
            playerAction(63 + p);
            if (p <= 4) mobAction(kGrumb, 6 + p);
            else if (p <= 9) mobAction(kDulkes, 3 + p - 5);
            else mobAction(kDraxuJr, 3 + p - 10);
            // Flow 98 measures its hold from this moment, the start of the scene.
            m_fFeverTime = 0.0f;
            setFlow(98);
            break;
        }
        setFlow(56);
        break;
    }
}
