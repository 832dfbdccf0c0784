/*
 * Builds one station's battle actors and runs them through numbered phases, one at a time.
 * requestPhase arms a phase and sets mBusy; move then advances it each frame by asking the actors
 * for modes and waiting until they report them done, and at kEndStep clears mBusy so that
 * hasFinished answers true. Phase 3 is the exception: startGame opens it, runGame turns button
 * presses into spent credit and player shots while the boss picks actions on its own, and it ends
 * only after stopGame. A missing actor counts as done, so it cannot hold up a phase.
 */
#include "game/jackpot/cQdUnitJpLotScene.h"

#include "engine/app/uScheduler.h"
#include "engine/collision/KxRandom.h"
#include "engine/light/uLight.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/jackpot/cQdGuiJpLotTitle.h"
#include "game/jackpot/cQdUnitJackpotBgManager.h"
#include "game/jackpot/cQdUnitJpLotModels.h"
#include "game/jackpot/cQdUnitSubAreaJpLot.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/shooting/cQdGuiPtStgInsertMedal.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cQdAreaBase.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotScene, cUnit)

uScheduler* qdJpPlaySchedule(cQdUnitSubAreaBase* owner, const char* path);
cUnit* qdJpFindInSchedule(const uScheduler* s, const KxDTI* type, const char* name);
cQdUnitJackpotBgManager* qdJpBgManager();

namespace {


// The boss's action of a shot kind.
constexpr int32_t kKindAction[4] = {6, 8, 11, 9};

} // namespace

// The parity of the station picks the background side: station 2 takes the left camera, station 3
// the right. Without a background manager or that side, mpBgCamera stays null.
cQdUnitJpLotScene::cQdUnitJpLotScene(int32_t station) : mStation(station) {
    setBits(FLAG_DRAW, false);
    mpOwner = nQdParty::stationSubArea(station);
    mViewBits = stationBitMask(station);
    if (cQdUnitJackpotBgManager* bg = qdJpBgManager()) {
        cQdUnitJpLotBg* side = (uint32_t(station) & 1) ? bg->mpRight : bg->mpLeft;
        if (side) mpBgCamera = side->mpCamera;
    }
}

void cQdUnitJpLotScene::addOwned(cUnit* unit, uint32_t line) {
    if (unit && (!mpOwner || !mpOwner->addUnit(unit, line))) delete unit;
}

void cQdUnitJpLotScene::start() {
    mpLightSchedule = qdJpPlaySchedule(mpOwner, "QD/jp/sch/play/play_lgt");
    const int32_t s = mStation;
    // The view bits are set before the owner takes the unit. If there is no owner or it refuses,
    // the unit is deleted and null comes back, which is why the members are tested after each
    // call.
    auto make = [&](auto* unit, uint32_t line) {
        if (!unit) return unit;
        unit->setDrawView(mViewBits);
        if (mpOwner && mpOwner->addUnit(unit, line)) return unit;
        delete unit;
        return decltype(unit)(nullptr);
    };
    // The camera comes first because the player and the boss receive its pointer in their
    // constructors.
    mpCamera = make(new cQdUnitJpLotCamera(s), 21);
    if (mpCamera) mpCamera->attachCamera(mpBgCamera);
    mpPlayer = make(new cQdUnitJpLotModelPlayer(s, mpCamera), 14);
    if (mpPlayer) mpPlayer->requestMode(1);
    mpDraxo = make(new cQdUnitJpLotModelDraxo(s, mpCamera), 14);
    requestDraxo(1);
    // The two can be linked only once both exist; either side may be handed null.
    if (mpPlayer) mpPlayer->mpOpponent = mpDraxo;
    if (mpDraxo) mpDraxo->mpOpponent = mpPlayer;
    mpVesna = make(new cQdUnitJpLotModelVesna(s), 14);
    if (mpVesna) mpVesna->requestMode(1);
    mpBridge = make(new cQdUnitJpLotModelBridge(s), 15);
    if (mpBridge) mpBridge->requestMode(1);
    mpInsertGui = new cQdGuiPtStgInsertMedal(s);
    if (mpInsertGui && (!mpOwner || !mpOwner->addUnit(mpInsertGui, 15))) {
        delete mpInsertGui;
        mpInsertGui = nullptr;
    }
    mpBattleStart = new cQdUnitJpLotGuiBattleStart(s);
    if (mpBattleStart && (!mpOwner || !mpOwner->addUnit(mpBattleStart, 15))) {
        delete mpBattleStart;
        mpBattleStart = nullptr;
    }
    requestPhase(1);
}

// Refuses while a phase is running, so callers must wait for hasFinished or try again. mRequested
// has to be cleared here, or the new phase would take the last one's requests as already made.
bool cQdUnitJpLotScene::requestPhase(int32_t n) {
    if (mBusy) return false;
    mPhase = n;
    mStep = 1;
    mCue = 0;
    mBusy = 1;
    mCounter = 0;
    mTimer = 0.0f;
    for (uint8_t& r : mRequested) r = 0;
    return true;
}

bool cQdUnitJpLotScene::startGame() {
    if (mBusy) return false;
    requestPhase(3);
    nQdParty::showIndicator(mStation, true);
    mGameActive = 1;
    return true;
}

// Only lowers the flag. Phase 3 stays busy until runGame has finished a shot under way, taken down
// the prompt and let the boss finish.
bool cQdUnitJpLotScene::stopGame() {
    if (mPhase != 3) return false;
    nQdParty::showIndicator(mStation, false);
    mGameActive = 0;
    return true;
}

// Stops move for the scene and passes the flag to each stage unit. mBusy is left as it was, so a
// phase cut short does not report itself finished.
void cQdUnitJpLotScene::abort() {
    mAbort = 1;
    for (QdJpLotStageUnit* u : {static_cast<QdJpLotStageUnit*>(mpCamera), static_cast<QdJpLotStageUnit*>(mpPlayer),
                                static_cast<QdJpLotStageUnit*>(mpDraxo), static_cast<QdJpLotStageUnit*>(mpVesna),
                                static_cast<QdJpLotStageUnit*>(mpBridge)})
        if (u) u->mAbort = 1;
    if (mpVesna) mpVesna->mCageAbort = 1;
    nQdParty::showIndicator(mStation, false);
}

void cQdUnitJpLotScene::kill() {
    killAndClear(mpLightSchedule);
    mpBgCamera = nullptr;   // the background's own camera: not this scene's to kill
    killAndClear(mpCamera);
    killAndClear(mpPlayer);
    killAndClear(mpDraxo);
    killAndClear(mpVesna);
    killAndClear(mpBridge);
    killAndClear(mpInsertGui);
    killAndClear(mpBattleStart);
    cUnit::kill();
}

// mDraxoAction changes only when the boss accepts, so it names the last accepted action. With no
// boss the request counts as accepted but nothing is recorded.
bool cQdUnitJpLotScene::requestDraxo(int32_t action) {
    if (!mpDraxo) return true;
    if (!mpDraxo->requestMode(action)) return false;
    mDraxoAction = action;
    return true;
}

bool cQdUnitJpLotScene::draxoDone(int32_t action) const { return !mpDraxo || mpDraxo->isModeDone(action); }

bool cQdUnitJpLotScene::chooseDraxoAction() {
    // The boss has not yet entered the action last asked for; asking for another now would
    // overtake it.
    if (mpDraxo && (mpDraxo->mPending || mpDraxo->mMode != mDraxoAction)) return true;
    if (mGameActive) {
        // Action 6 is always followed by 7, even after the game has stopped, so the pair is not
        // left half played.
        if (mDraxoAction == 6) {
            requestDraxo(7);
            return true;
        }
        // Weighted draw over 0 to 99. With 25 each, 60 loses 25 twice and the remaining 10 falls
        // in kind 2, action 11. Kind 3 takes whatever the first three leave, so its own weight is
        // never read.
        const int32_t r = int32_t(gRandom.next() % 100u);
        int32_t left = r, k = 0;
        for (; k < 3; ++k) {
            if (left < mWeights[k]) break;
            left -= mWeights[k];
        }
        mShotKind = k;
        requestDraxo(kKindAction[k]);
        return true;
    }
    if (mDraxoAction == 6) {
        requestDraxo(7);
        return true;
    }
    return false;
}

// Any old prompt is ended first, whether switching on or off. The panel is updated even when play
// is blocked; only the lamps are then left alone.
void cQdUnitJpLotScene::showFirePrompt(bool on) {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    if (!m) return;
    cQdUnitStControlPanel* panel = m->mControlPanel;
    if (panel) {
        panel->endPrompt();
        if (on && panel->mpPromptGui) panel->mpPromptGui->playAnim(0, "op_b_1fire", -1);
        panel->m_nMode = on ? 7 : cQdUnitStControlPanel::kInputsOnly;
    }
    mPromptShown = on ? 1 : 0;
    if (m->isPlayBlocked()) return;   // a shown dialog keeps the lamps
    m->setStartLamp(on ? 1 : 0);
    m->setBetLamp(on ? 1 : 0);
}

void cQdUnitJpLotScene::insertWindow(bool show) {
    // The request is written only on a change, so runGame can call this every frame without
    // restarting the window.
    if (!mpInsertGui || mInsertShown == (show ? 1 : 0)) return;
    mInsertShown = show ? 1 : 0;
    mpInsertGui->mRequest = show ? 1 : 2;
}

void cQdUnitJpLotScene::runGame() {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    const cQdSatelliteData* d = m ? m->getData() : nullptr;
    const bool canShoot = m && m->getCredit() > 0 && d && d->mBetAccept;
    const cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
    // Steps 1 and 2 let two frames pass, 3 waits for usable credit, 4 waits for a press, 5 and 6
    // play the shot, and 7 waits for the boss before the phase ends.
    switch (mStep) {
    case 1:
    case 2: ++mStep; break;
    case 3:
        if (!mGameActive) {
            mStep = 7;
        } else if (canShoot) {
            showFirePrompt(true);
            mStep = 4;
        } else if (m && (m->getATrigger() || m->getBTrigger())) {
            m->showCreditEmpty();
        }
        break;
    case 4:
        if (!mGameActive) {
            showFirePrompt(false);
            mStep = 7;
        } else if (!canShoot) {
            showFirePrompt(false);
            mStep = 3;
        } else if (panel && (panel->mButtonA.trigger || panel->mButtonB.trigger)) {
            // A shot before the boss's first choice counts under kind 0.
            if (m->useCredit()) {
                // The medal goes to the kind current at the press: with mShotKind 2, mSpent[2]
                // grows by one.
                ++mSpent[mShotKind >= 0 && mShotKind < 4 ? mShotKind : 0];
                if (auto* lot = kxCast<cQdUnitSubAreaJpLot>(mpOwner)) lot->countShot();
            }
            mStep = 5;
        }
        break;
    case 5:
        // Asked again each frame until the player accepts mode 7.
        if (!mpPlayer || mpPlayer->requestMode(7)) mStep = 6;
        break;
    case 6:
        // Back to step 4 rather than 3: the prompt is still up, and step 4 itself checks for a
        // stopped game or spent credit.
        if (!mpPlayer || mpPlayer->isModeDone(7)) mStep = 4;
        break;
    default: break;
    }
    // Runs in every step, so the boss keeps acting while the player waits or shoots.
    const bool busy = chooseDraxoAction();
    if (mStep == 7 && !busy) mStep = kEndStep;
    if (mGameActive) {
        // Caps the credit during the game: 11000 becomes 10998.
        if (m && m->getCredit() > 10998) m->setCredit(10998);
        insertWindow(!(m && m->getCredit() > 0));
    } else {
        insertWindow(false);
    }
}

void cQdUnitJpLotScene::move() {
    if (mPause || mAbort || !mBusy) return;
    mDelta = mDeltaTime;
    // Each of these three helpers repeats its request until it is accepted, latches that in its
    // mRequested slot, then reports whether the mode is done. A slot serves one mode per phase.
    auto player = [&](int32_t mode) {
        if (!mRequested[0] && (!mpPlayer || mpPlayer->requestMode(mode))) mRequested[0] = 1;
        return mRequested[0] && (!mpPlayer || mpPlayer->isModeDone(mode));
    };
    auto draxo = [&](int32_t action) {
        if (!mRequested[1] && requestDraxo(action)) mRequested[1] = 1;
        return mRequested[1] && draxoDone(action);
    };
    auto vesna = [&](int32_t mode) {
        if (!mRequested[2] && (!mpVesna || mpVesna->requestMode(mode))) mRequested[2] = 1;
        return mRequested[2] && (!mpVesna || mpVesna->isModeDone(mode));
    };
    // A nonzero cue is kept even if the boss later drops it to zero. Without a boss the cue is 2
    // at once, so phases waiting for it still end.
    auto copyCue = [&] {
        if (mpDraxo && mpDraxo->mCue) mCue = mpDraxo->mCue;
        else if (!mpDraxo) mCue = 2;
    };
    switch (mPhase) {
    case 1: {
        if (!mLightsFound) {
            cUnit* a = qdJpFindInSchedule(mpLightSchedule, &uInfiniteLight::DTI, "Infinite01G0");
            cUnit* b = qdJpFindInSchedule(mpLightSchedule, &uInfiniteLight::DTI, "Infinite02G1");
            // Phase 1 stays busy until both lights turn up in the schedule; with no schedule it
            // passes straight through.
            if (mpLightSchedule && (!a || !b)) return;
            if (a && a != mpLightSchedule) a->setDrawView(mViewBits);
            if (b && b != mpLightSchedule) b->setDrawView(mViewBits);
            mLightsFound = 1;
        }
        mStep = kEndStep;
        break;
    }
    case 2: {
        // Ends on the player being done and cue 2, not on the boss finishing; the boss's result is
        // ignored, but the call is still needed to make the request.
        const bool p = player(2);
        draxo(2);
        if (p) copyCue();
        if (p && mCue == 2) mStep = kEndStep;
        break;
    }
    case 6: {
        const bool d = draxo(5);
        copyCue();
        // Slot 3 latches the battle start display, which is requested at cue 2 while the boss is
        // still acting. The phase then waits for both.
        if (mCue == 2 && !mRequested[3] && (!mpBattleStart || mpBattleStart->requestShow())) mRequested[3] = 1;
        if (d && mRequested[3] && (!mpBattleStart || mpBattleStart->isModeDone(1))) mStep = kEndStep;
        break;
    }
    case 3: runGame(); break;
    case 4: {
        const bool d = draxo(4);
        copyCue();
        const bool p = player(3), v = vesna(2);
        if (d && p && v) mStep = kEndStep;
        break;
    }
    case 5: {
        // All three are called before the test, since joining the calls with && would hold back
        // the later actors' requests until the earlier ones were done.
        const bool p = player(4), d = draxo(3), v = vesna(3);
        if (p && d && v) mStep = kEndStep;
        break;
    }
    case 15: {
        const bool p = player(11), d = draxo(12);
        if (p && d) mStep = kEndStep;
        break;
    }
    // A phase number without a case ends on its first frame, so the caller is not left waiting.
    default: mStep = kEndStep; break;
    }
    if (mStep >= kEndStep) {
        mStep = kEndStep;
        mBusy = 0;
    }
}
