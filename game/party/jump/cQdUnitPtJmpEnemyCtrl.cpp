/*
 * Turns the centre controller's pulses into a danger warning or a new enemy on one station. From
 * WAITING, a danger pulse leads through WARN and WARNING, where the message and the screen fade
 * run side by side, and a spawn pulse leads to SPAWN; both ways return to WAITING. The results go
 * back to the centre as the station's danger state and its count of live enemies. The message is a
 * unit of its own that steps one GUI through its animations and reports the end in mDone.
 */
#include "game/party/jump/cQdUnitPtJmpEnemyCtrl.h"

#include "engine/collision/KxRandom.h"
#include "engine/gui/cUnitGuiEx.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/cQdUnitPtJmpCenterCtrl.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdModelPtJmpEnemy.h"
#include "game/party/jump/cQdUnitPtJmpFade.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtJmpEnemyCtrl, cUnit)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtJmpDangerMes, cUnit)

cQdUnitPtJmpEnemyCtrl::cQdUnitPtJmpEnemyCtrl(int32_t station) : mpSubArea(nQdPtJmp::subArea(station)), mStation(station) {}

void cQdUnitPtJmpEnemyCtrl::start() {
    mpDangerMes = nQdPtJmp::addTo(mpSubArea, new cQdUnitPtJmpDangerMes(mStation), cQdUnitSubAreaPtJmp::kGuiLine);
    mpFade = nQdPtJmp::addTo(mpSubArea, new cQdUnitPtJmpFade(mStation), cQdUnitSubAreaPtJmp::kControlLine);
}

// The bands are 10, 25, 20, 15 and 30 out of 100. Leaving out SEARCH_BOLTER shrinks the range by
// its 15, so the other kinds keep their relative weights: r = 160 gives 60 and SEARCH_BOLTER
// normally, but 75 and GRUMB when it is excluded.
int32_t cQdUnitPtJmpEnemyCtrl::kindOf(uint32_t r, bool excludeSearch) {
    const uint32_t v = r % (excludeSearch ? 85u : 100u);
    if (v < 10) return cQdModelPtJmpEnemy::KRINTZ;
    if (v < 35) return cQdModelPtJmpEnemy::TARPO;
    if (v < 55) return cQdModelPtJmpEnemy::BOLTER;
    if (!excludeSearch && v < 70) return cQdModelPtJmpEnemy::SEARCH_BOLTER;
    return cQdModelPtJmpEnemy::GRUMB;
}

cQdModelPtJmpEnemy* cQdUnitPtJmpEnemyCtrl::makeEnemy(int32_t kind, int32_t station) {
    switch (kind) {
    case cQdModelPtJmpEnemy::GRUMB: return new cQdModelPtJmpGrumb(station);
    case cQdModelPtJmpEnemy::TARPO: return new cQdModelPtJmpTarpo(station);
    case cQdModelPtJmpEnemy::KRINTZ: return new cQdModelPtJmpKrintz(station);
    case cQdModelPtJmpEnemy::BOLTER: return new cQdModelPtJmpBolter(station);
    case cQdModelPtJmpEnemy::SEARCH_BOLTER: return new cQdModelPtJmpMgSearchBolter(station);
    default: return nullptr;
    }
}

void cQdUnitPtJmpEnemyCtrl::releaseFade() {
    // Acts only on a finished fade in HOLD, so it can be called every frame without disturbing a
    // fade in progress.
    if (nQdPtJmp::alive(mpFade) && mpFade->mDone && mpFade->mState == cQdUnitPtJmpFade::HOLD) mpFade->fadeOut();
}

void cQdUnitPtJmpEnemyCtrl::move() {
    // A station without its player, or whose game is over, only lets its screen go.
    if (!nQdParty::hasPlayer(mStation) || (mpSubArea && mpSubArea->mGameEnd)) {
        releaseFade();
        return;
    }
    cQdUnitPtJmpCenterCtrl* c = nQdPtJmp::centre();
    switch (mState) {
    case WAITING:
        // Danger is tested first, so when both pulses are set in one frame this station warns and
        // does not spawn. The warning also lifts the ban on SEARCH_BOLTER.
        if (c && c->mDangerPulse) {
            mExcludeSearch = 0;
            mState = WARN;
        } else if (c && c->mSpawnPulse) {
            mState = SPAWN;
        }
        break;
    case WARN:
        // The message restarts only after its last run has finished, and the fade starts only from
        // OFF, so neither is cut short.
        if (nQdPtJmp::alive(mpDangerMes) && mpDangerMes->mDone) mpDangerMes->restart();
        nQdPtJmp::playSe(mStation, 1, 35);
        if (nQdPtJmp::alive(mpFade) && mpFade->mState == cQdUnitPtJmpFade::OFF) mpFade->fadeIn();
        mState = WARNING;
        break;
    case WARNING: {
        // A unit that is gone cannot hold the wave.
        const bool mesDone = !nQdPtJmp::alive(mpDangerMes) || mpDangerMes->mDone;
        const bool fadeDone = !nQdPtJmp::alive(mpFade) || mpFade->mDone;
        if (mesDone && fadeDone) {
            // The station's state is reported only once message and fade are both done; the range
            // check guards the four-element use of the index.
            if (c && mStation >= 0 && mStation < 4) c->mDangerState[mStation] = 2;
            releaseFade();
            mState = WAITING;
        }
        break;
    }
    case SPAWN: spawn(); break;
    default: break;
    }
}

void cQdUnitPtJmpEnemyCtrl::spawn() {
    const bool exclude = mExcludeSearch != 0;
    // The ban lasts for one spawn: it is read, cleared, and set again only if this draw gives
    // SEARCH_BOLTER, so that kind does not come twice running.
    mExcludeSearch = 0;
    const int32_t kind = kindOf(gRandom.next(), exclude);
    if (kind == cQdModelPtJmpEnemy::SEARCH_BOLTER) mExcludeSearch = 1;
    cQdModelPtJmpEnemy* e = makeEnemy(kind, mStation);
    cQdUnitPtJmpCenterCtrl* c = nQdPtJmp::centre();
    if (e) {
        // Records on the enemy whether a centre was there to count it, before it joins the
        // sub-area.
        e->mLiveCounted = c ? 1 : 0;
        nQdPtJmp::addTo(mpSubArea, e, cQdUnitSubAreaPtJmp::kGuiLine, true);
    }
    if (mpSubArea) {
        ++mpSubArea->mEnemiesAppeared;
        mpSubArea->store();
    }
    if (c && mStation >= 0 && mStation < 4) ++c->mLiveEnemies[mStation];
    mState = WAITING;
}

void cQdUnitPtJmpEnemyCtrl::kill() {
    // Both helper units are killed even if FLAG_FIX keeps this one.
    nQdPtJmp::killAndClear(mpDangerMes);
    nQdPtJmp::killAndClear(mpFade);
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cUnit::kill();
}

// ---- the warning ----

void cQdUnitPtJmpDangerMes::move() {
    nQdPtJmp::forgetDead(mpGui);
    switch (mState) {
    case 1:
        // Any GUI left from an earlier run goes first, so there is one at most.
        nQdPtJmp::killAndClear(mpGui);
        mpGui = nQdPtJmp::openGui(mStation, nQdPtJmp::mirrored(mStation) ? "QD/p_jmp/gui/ann_kiken_r" : "QD/p_jmp/gui/ann_kiken_l",
                                  0x6000);
        mState = 2;
        break;
    case 2:
        nQdPtJmp::playGui(mpGui, "begin");
        mState = 3;
        break;
    case 3:
        if (nQdPtJmp::guiEnded(mpGui)) {
            nQdPtJmp::playGui(mpGui, "loop");
            mState = 4;
        }
        break;
    case 4:
        if (nQdPtJmp::guiEnded(mpGui)) {
            // The first loop was started in state 3, and this counts finished ones. From a count
            // of 0, the ends of loops 1 to 3 replay it and the fourth plays "end", so the loop
            // runs four times in all.
            ++mLoopCount;
            if (mLoopCount < 4) {
                nQdPtJmp::playGui(mpGui, "loop");
            } else {
                nQdPtJmp::playGui(mpGui, "end");
                mState = 5;
            }
        }
        break;
    case 5:
        if (nQdPtJmp::guiEnded(mpGui)) {
            // mDone is set only after the closing animation has ended and the GUI is gone; the
            // enemy controller waits for it in WARNING.
            nQdPtJmp::killAndClear(mpGui);
            mDone = 1;
            mState = 0;
        }
        break;
    default: break;
    }
}

void cQdUnitPtJmpDangerMes::kill() {
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cUnit::kill();
    nQdPtJmp::killAndClear(mpGui);
}
