// The play flow of the main area's stations: one step per frame of each
// station's phase machine while its reel game runs, and its attract cycle.
#include "engine/app/sUnit.h"
#include "engine/gui/cUnitGuiEx.h"
#include "game/cabinet/cQdCenterData.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/cabinet/cQdUnitPayoutSatellite.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitGuiDemo.h"
#include "game/shell/cQdUnitMainBgManager.h"

using namespace nQdMainArea;

namespace {

// Indexed by mDisplayMode, so the mode has to stay within 0 to 2.
constexpr int32_t kPlayBgmBase[3] = {0, 26, 21};
constexpr uint16_t kCreditCap = cQdUnitSatelliteManager::kCreditCap;
constexpr uint32_t kEffectLine = 10;
// The sound unit's layer demands the main area moves a station between.
constexpr uint32_t kLayerA = 0, kLayerB = 2;
constexpr int32_t kDisplayIdle = 11, kDisplayActive = 0;
// The values are the control panel's own mode numbers: showPrompt compares them with getMode()
// before it changes anything.
enum Prompt : int32_t { PROMPT_NONE = 0, PROMPT_INPUTS = 18, PROMPT_START = 21, PROMPT_BET_START = 22, PROMPT_BET = 23 };

// What a result carries over when its presentation is cut short, by kind.
constexpr float kCarriedPayout[16] = {2.5306258f, 5.0612516f, 7.591878f, 14.4976f,   17.4672f,   2.0f,
                                      4.0f,       6.0f,       8.0f,      122.54819f, 124.54819f, 126.54819f,
                                      130.54819f, 35.376682f, 118.936f,  0.0f};

// Null when the station has no manager, so each caller tests the result before it reads or writes
// through it.
cQdSatelliteData* dataOf(uint32_t s) {
    cQdUnitSatelliteManager* m = mgr(s);
    return m ? m->getData() : nullptr;
}
// A missing manager counts as no credit, so wantsToPlay does not wake a station on that account.
uint16_t creditOf(uint32_t s) {
    cQdUnitSatelliteManager* m = mgr(s);
    return m ? m->getCredit() : 0;
}
void playSe(uint32_t s, uint32_t bank, int32_t no) {
    if (cQdUnitSound* snd = sound()) snd->playStationSe(s, bank, no);
}
void raiseLayer(uint32_t s, uint32_t layer) {
    if (cQdUnitSound* snd = sound()) snd->raiseLayerDemand(s, layer);
}
void lowerLayer(uint32_t s, uint32_t layer) {
    if (cQdUnitSound* snd = sound()) snd->lowerLayerDemand(s, layer);
}
template <class T>
T clampBack(T& stored, uint32_t limit) {
    // The limit is written back, so the backup record itself is corrected and not just the value
    // read. A step gauge of 200 with limit 150 becomes 150 and still passes the test for 100. A
    // negative value in a signed field turns into a large unsigned number and ends at the limit
    // too.
    if (uint32_t(stored) > limit) stored = T(limit);
    return stored;
}
void setDisplayWord(uint32_t s, int32_t value) {
    if (cQdSatelliteData* d = dataOf(s)) d->mTelopMessage = value;
}
void setLamps(uint32_t s, int32_t start, int32_t bet) {
    if (cQdUnitSatelliteManager* m = mgr(s)) {
        m->setStartLamp(start);
        m->setBetLamp(bet);
    }
}
void setStartLamp(uint32_t s, int32_t on) {
    if (cQdUnitSatelliteManager* m = mgr(s)) m->setStartLamp(on);
}
// The timer runs out; true once it has.
bool runDown(float& timer) {
    // The timer is not held at zero: it goes on falling and the result stays true each frame, so
    // the caller has to reload it or leave the phase.
    timer -= qdFrameSeconds();
    return timer <= 0.0f;
}
// Slot 0 holds the jackpot's station. Without a record the result is -1, which matches no station.
int32_t jpStationOf(const cQdBackupDataCenter* cr) { return cr ? cr->mRunningJp[0] : -1; }

} // namespace

cQdUnitSubAreaReel* cQdAreaMain::reelOf(uint32_t s) const { return kxCast<cQdUnitSubAreaReel>(mSubArea[s]); }

void cQdAreaMain::showPrompt(uint32_t s, int32_t kind) {
    cQdUnitSatelliteManager* m = mgr(s);
    cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
    // phaseWaiting asks for its prompt each frame. This test lets only a change reach the panel,
    // so a running prompt is not started again.
    if (!panel || panel->getMode() == kind) return;
    if (kind == PROMPT_NONE) panel->endPrompt();
    else panel->showPrompt(kind);
}

void cQdAreaMain::playAnnounce(uint32_t s, const char* name) {
    if (mpAnnounceGui[s]) mpAnnounceGui[s]->playAnim(0, name, -1);
}

void cQdAreaMain::stopAnnounce(uint32_t s) {
    if (mpAnnounceGui[s]) mpAnnounceGui[s]->stopAnim(0);
}

void cQdAreaMain::setTowerLamp(uint32_t s, bool fever) {
    // Fever requests 5, the normal game 2 plus the display mode: 2, 3 or 4 for modes 0 to 2.
    if (cQdSatelliteData* d = dataOf(s)) d->mTowerLampRequest = fever ? 5 : 2 + mDisplayMode;
}

// The common way out of the reel game. The lock and mHandedOver keep phaseWaiting from taking an
// event for a station that is already leaving, round state 2 marks the round as closed, and phase
// 20 does nothing until the sub-area changes.
void cQdAreaMain::chooseNext(uint32_t s, uint32_t code) {
    mInputLocked[s] = 1;
    chooseStationNext(code, s);
    mHandedOver[s] = 1;
    mRoundState[s] = 2;
    mStationPhase[s] = 20;
}

bool cQdAreaMain::wantsToPlay(uint32_t s) {
    if (s >= kStations) return false;
    const cQdBackupDataSatellite* sat = satRecord();
    // Held inserts and bets count as well as credit, so a station with medals on their way leaves
    // the attract cycle before they are counted.
    if (creditOf(s) != 0 || (sat && sat->mBetInsertHold[s] != 0) || mBet[s] != 0) return true;
    const cQdCenterData* c = centreData();
    // The station that owns a pending jackpot wakes even with nothing to bet, because it has to
    // pass through phase 1 to reach phase 10.
    return mEventPending && c && c->mJpCount >= 1 && jpStationOf(centreRecord()) == int32_t(s);
}

void cQdAreaMain::stepStationNormal(uint32_t s) { stepStation(s, false); }
void cQdAreaMain::stepStationFever(uint32_t s) { stepStation(s, true); }

void cQdAreaMain::stepStation(uint32_t s, bool fever) {
    if (s >= kStations) return;
    switch (mStationPhase[s]) {
    case 0: phaseRoundStart(s, fever); break;
    case 1: phaseWaiting(s, fever); break;
    case 2: phaseBetRunUp(s, fever); break;
    case 3: phaseResult(s, fever); break;
    case 4: phaseResumed(s, fever); break;
    case 8: phaseAttract(s, fever); break;
    default: phaseShared(s, fever); break;
    }
    // Set after the step, so it sees the phase just chosen. An automatic bet enters phase 2 with
    // mBet still 0, and a pay-out accepted there would take the credit the run-up is about to use;
    // hence the test on the phase.
    if (cQdSatelliteData* d = dataOf(s))
        d->mPayoutAcceptMode = mBet[s] == 0 && mReelStatus[s] == kReelIdle && mStationPhase[s] != 2;
}

// Phase 0: a round begins once the reel is ready.
void cQdAreaMain::phaseRoundStart(uint32_t s, bool fever) {
    cQdUnitSubAreaReel* reel = reelOf(s);
    if (reel) reel->m_iVariant = fever ? 1 : 0;
    if (mReelStatus[s] != kReelIdle) {
        // A round restored at its award ends here as in phase 3: left
        // running, the stored result would be handed (and paid) again.
        // The fever title reads as past the close too, but a game running
        // there has not been shown: it waits for the reel and plays.
        if (reel && reel->mResultShown) endFinishedGame(s);
        return;
    }
    // State 2 is a closed round whose stored result has still to choose what follows, so it goes
    // to the result phase and takes no bets.
    if (mRoundState[s] == 2) {
        mStationPhase[s] = 3;
    } else {
        mRoundState[s] = 1;
        // The bets of a resumed game show again.
        for (uint8_t i = 0; reel && i < mBet[s]; ++i) reel->raiseBet();
        setTowerLamp(s, fever);
        mStationPhase[s] = 1;
    }
    const cQdBackupDataSatellite* sat = satRecord();
    // This overrides the phase chosen above: a game that was running with bets on it is resumed
    // through phase 4, after half a second. A running mark without a bet is not resumed, and the
    // station takes bets as usual.
    if (mGameRunning[s] && mBet[s]) {
        mPhaseTimer[s] = 0.5f;
        mStationPhase[s] = 4;
    } else if (!fever && sat && sat->mGameResult[s].forcedLeft != 0) {
        // A fever still due goes to the fever reel again. In the fever reel
        // its games left are played from phase 1: sent to the result, the
        // station would go round 0 and 3 and never take a bet.
        mStationPhase[s] = 3;
    }
}

// Phase 1: bets, the start and what stops the station between games.
void cQdAreaMain::phaseWaiting(uint32_t s, bool fever) {
    if (mReelStatus[s] != kReelIdle) return;
    cQdUnitSatelliteManager* m = mgr(s);
    cQdSatelliteData* d = dataOf(s);
    cQdBackupDataSatellite* sat = satRecord();
    cQdUnitSubAreaReel* reel = reelOf(s);
    if (!m || !d || !sat) return;
    const uint8_t most = maxBet();

    uint16_t credit = m->getCredit();
    // Credit or a bet refills the idle time to 60 seconds. It runs down only while both are zero,
    // and the attract cycle begins when it reaches zero.
    if (credit != 0 || mBet[s] != 0) {
        sat->inPlay(s) = 1;
        sat->setIdleTimer(s, 60.0f);
    } else {
        float idle = sat->getIdleTimer(s) - qdFrameSeconds();
        if (idle < 0.0f) idle = 0.0f;
        sat->setIdleTimer(s, idle);
        if (idle <= 0.0f) {
            mStationReady[s] = 1;
            setDisplayWord(s, kDisplayIdle);
            // A played fever station holds layer B and an idle one layer A. phaseAttract swaps
            // them back when play resumes, and phase 9 gives up layer A before the demo.
            if (fever) {
                lowerLayer(s, kLayerB);
                raiseLayer(s, kLayerA);
                if (cQdUnitSound* snd = sound()) snd->playBgm(kPlayBgmBase[mDisplayMode]);
            }
            // The cycle is reset only when a player has just left, so it begins with the insert
            // prompt. A station that was already idle keeps its counters and goes on where it
            // stood.
            if (sat->inPlay(s)) clearAttract(s);
            sat->inPlay(s) = 0;
            const int32_t kind = nextAttract(s);
            mStationPhase[s] = kind >= ATTRACT_DEMO ? 9 : 8;
            return;
        }
    }

    // Tested before any bet is taken, so a station does not start a new game once an event is due.
    // One that is locked or handed over first finishes what it began. The jackpot's own station
    // goes to phase 10 to wait for the others, the rest go straight to 12.
    if (mEventPending && !mHandedOver[s] && !mInputLocked[s]) {
        if (mEventKind == EVENT_JACKPOT && jpStationOf(centreRecord()) == int32_t(s)) {
            playAnnounce(s, "wait_player");
            mStationPhase[s] = 10;
        } else {
            stopAnnounce(s);
            mStationPhase[s] = 12;
        }
        showPrompt(s, PROMPT_NONE);
        setLamps(s, 0, 0);
        mEventAcknowledged[s] = 1;
        return;
    }

    // Prompt and lamps follow what the keys can do. With a maximum of 3 and credit left, bet 0
    // asks for a bet, bets 1 and 2 offer bet or start, and bet 3 offers the start alone with the
    // bet lamp off.
    if (!mInputLocked[s]) {
        if (!d->mBetAccept) {
            showPrompt(s, PROMPT_INPUTS);
            setLamps(s, 0, 0);
        } else if (mBet[s] == 0) {
            showPrompt(s, credit ? PROMPT_BET : PROMPT_NONE);
            setLamps(s, credit ? 1 : 0, credit ? 1 : 0);
        } else if (mBet[s] < most) {
            showPrompt(s, credit ? PROMPT_BET_START : PROMPT_START);
            setLamps(s, 1, credit ? 1 : 0);
        } else {
            showPrompt(s, PROMPT_START);
            setLamps(s, 1, 0);
        }
    } else {
        showPrompt(s, PROMPT_NONE);
        setLamps(s, 0, 0);
    }

    // Stock goes before the gauge, and the gauge before the jackpot steps. Each returns at once,
    // so one reward is handled at a time and no bet or start is read in the same frame.
    if (clampBack(sat->mStock[s], 16) != 0) {
        mInputLocked[s] = 1;
        m->takeStock();
        sat->mFlagB[s] = 0;
        showPrompt(s, PROMPT_NONE);
        mStationPhase[s] = 5;
        return;
    }
    if (clampBack(sat->mJpStepGauge[s], 150) >= 100) {
        mInputLocked[s] = 1;
        showPrompt(s, PROMPT_NONE);
        playSe(s, 1, 17);
        mPhaseTimer[s] = 0.5f;
        mStationPhase[s] = 5;
        return;
    }
    // When both kinds have five steps, kind 0 goes first. Phase 17 then comes back here with the
    // input still locked, and kind 1 follows before any event or bet.
    for (uint32_t kind = 0; kind < 2; ++kind)
        if (m->getJpStep(kind) >= 5) {
            mInputLocked[s] = 1;
            mJpStepKind[s] = int32_t(kind);
            mPhaseTimer[s] = 0.5f;
            mStationPhase[s] = 16;
            return;
        }

    // A held insert becomes a bet directly, without passing through the credit, so it is counted
    // in here. At most one is taken per frame.
    if (mBet[s] < most && sat->mBetInsertHold[s] != 0) {
        --sat->mBetInsertHold[s];
        playSe(s, 0, 1);
        if (reel) reel->raiseBet();
        ++mBet[s];
        ++d->mSoftIn;
        ++d->mCounterIn;
        storeToResumeRecord();
    }

    cQdUnitStControlPanel* panel = m->mControlPanel;
    credit = m->getCredit();
    if (d->mBetAccept && mBet[s] < most) {
        if (credit == 0) {
            if (m->getBTrigger()) m->showCreditEmpty();
        } else if (panel && panel->mButtonB.trigger) {
            playSe(s, 0, 1);
            // useCredit decides: the bet goes up only when a credit was really taken, and is
            // stored at once so that a resume finds it.
            if (m->useCredit()) {
                if (reel) reel->raiseBet();
                ++mBet[s];
                storeToResumeRecord();
            }
        }
    }

    if (!d->mBetAccept) return;
    credit = m->getCredit();
    // The start key works with or without a bet, the down trigger only with one, so the latter
    // cannot set off an automatic bet.
    const bool start = (panel && panel->mButtonA.trigger) || (m->getDownTrigger() && mBet[s] != 0);
    if (!start) {
        if (mBet[s] == 0 && credit == 0 && m->getATrigger()) m->showCreditEmpty();
        return;
    }
    // Starting without a bet asks for an automatic one, as high as credit and maximum allow: with
    // a maximum of 3, credit 2 aims at 2 and credit 9 at 3. With a bet placed, the target equals
    // it and phase 2 goes on to the decision without taking credit.
    if (mBet[s] == 0) {
        if (credit == 0) return;
        mTargetBet[s] = credit < most ? uint8_t(credit) : most;
        mAutoBet[s] = 1;
    } else {
        mTargetBet[s] = mBet[s];
        mAutoBet[s] = 0;
    }
    // Both marks are stored before the run-up begins. After a power cut during it, phase 4 then
    // finds a game without a result and decides it for the bets already taken.
    mGameRunning[s] = 1;
    mResultDue[s] = 1;
    // Written here so that the status no longer reads idle in this same frame, before the reel
    // publishes its own.
    mReelStatus[s] = kGameStarted;
    storeToResumeRecord();
    mPhaseTimer[s] = 0.1f;
    mStationPhase[s] = 2;
}

// Phase 2: the start runs the bet up, then the game is decided and shown.
void cQdAreaMain::phaseBetRunUp(uint32_t s, bool fever) {
    // The order matters: while the station is blocked, runDown is not called and the timer stands
    // still.
    if (blocked(s) || !runDown(mPhaseTimer[s])) return;
    mPhaseTimer[s] = 0.1f;
    cQdUnitSatelliteManager* m = mgr(s);
    cQdUnitSubAreaReel* reel = reelOf(s);
    const cQdBackupDataSatellite* sat = satRecord();
    if (!m || !sat) return;
    // One credit per 0.1 seconds. A run from 0 to 3 takes three such steps and the decision comes
    // with the fourth, about 0.4 seconds after the start.
    if (mBet[s] < mTargetBet[s]) {
        // Credit paid out meanwhile ends the run-up where it stands.
        if (!m->useCredit()) {
            mTargetBet[s] = mBet[s];
            return;
        }
        if (reel) reel->raiseBet();
        ++mBet[s];
        storeToResumeRecord();
        playSe(s, 0, 1);
        return;
    }
    // The credit was gone before the first bet, so there is no game: the marks made at the start
    // are taken back and the station waits for bets again.
    if (mBet[s] == 0) {
        mGameRunning[s] = mResultDue[s] = 0;
        mReelStatus[s] = kReelIdle;
        storeToResumeRecord();
        mStationPhase[s] = 1;
        return;
    }
    decideAndShow(s, fever);
}

// The payout decision for the running game, its result to the reel, and
// the mark that it is decided, all in one save.
void cQdAreaMain::decideAndShow(uint32_t s, bool fever) {
    cQdUnitSatelliteManager* m = mgr(s);
    const cQdBackupDataSatellite* sat = satRecord();
    if (!m || !sat) return;
    if (m->mPayoutUnit) m->mPayoutUnit->decideGameResult(mBet[s]);
    // Copied after the decision, since decideGameResult works on the record and the reel must get
    // the new result, not the last one.
    const QdGameResult result = sat->mGameResult[s];
    if (cQdUnitSubAreaReel* reel = reelOf(s)) reel->applyGameResult(result, mAutoBet[s] != 0);
    // Cleared before the save, so that a resume from here on shows the stored result instead of
    // drawing a second one for the same bet.
    mResultDue[s] = 0;
    storeToResumeRecord();
    mStationPhase[s] = 3;
    if (fever) {
        // A new payout show is drawn when the count is 0, 5, 10 and so on. The games between keep
        // the current one and only set their slot.
        if (result.forcedCounted % 5 == 0) m->newPayoutShow();
        m->setPayoutShowSlot();
    }
}

// Phase 4: a game that was running at a power cut is shown again.
void cQdAreaMain::phaseResumed(uint32_t s, bool fever) {
    if (blocked(s) || !runDown(mPhaseTimer[s]) || mReelStatus[s] != kReelIdle) return;
    // Cut before its decision: the stored result is the previous game's,
    // shown (and paid) already. The bets taken play a game decided now.
    if (mResultDue[s]) {
        decideAndShow(s, fever);
        return;
    }
    cQdBackupDataSatellite* sat = satRecord();
    cQdUnitSatelliteManager* m = mgr(s);
    if (!sat) return;
    QdGameResult& stored = sat->mGameResult[s];
    // Changed through the reference before the copy is made, so the reel and the saved record both
    // get 0.
    if (stored.holdIndex >= 2 && stored.holdIndex <= 4) stored.holdIndex = 0;
    const QdGameResult result = stored;
    if (cQdUnitSubAreaReel* reel = reelOf(s)) reel->applyGameResult(result, false);
    storeToResumeRecord();
    // Only the slot is set. The show itself was drawn when the game was decided and is not drawn
    // again.
    if (fever && m) m->setPayoutShowSlot();
    mStationPhase[s] = 3;
}

void cQdAreaMain::endFinishedGame(uint32_t s) {
    // The reel can read finished for several frames. mGameRunning is cleared on the first, so
    // later calls do nothing. Round state 2 is saved with it, and a resume then goes through phase
    // 0 to phase 3, where the result still chooses what follows.
    if (mReelStatus[s] != kReelFinished || !mGameRunning[s]) return;
    mGameRunning[s] = mResultDue[s] = 0;
    mBet[s] = 0;
    mRoundState[s] = 2;
    storeToResumeRecord();
}

// Phase 3: the round ends and its result chooses what follows.
void cQdAreaMain::phaseResult(uint32_t s, bool fever) {
    const cQdUnitSubAreaReel* reel = reelOf(s);
    // This phase works in two passes: while the reel is busy or finished it only closes the game,
    // and once the reel is idle again the part below reads the result.
    if (mReelStatus[s] != kReelIdle) {
        // The award's first flow reads as finished while the reels still
        // settle; its record is stored only as the award is reached. Ended
        // before that, a power cut would bring back an idle reel with the
        // bet taken and the win never paid.
        if (!reel || reel->mResultShown) endFinishedGame(s);
        return;
    }
    cQdBackupDataSatellite* sat = satRecord();
    cQdUnitSatelliteManager* m = mgr(s);
    if (!sat || !m) return;
    QdGameResult& g = sat->mGameResult[s];
    // Round state 1 is what keeps phaseRoundStart from coming straight back here with the same
    // result.
    auto nextGame = [&] {
        mRoundState[s] = 1;
        showPrompt(s, PROMPT_INPUTS);
        mStationPhase[s] = 0;
    };

    // The reel is idle but the result was not shown, so its value goes to the wave stock: kind 3
    // adds 14.4976, a kind outside 0 to 15 nothing. Kind 15 then adds 0 and matches no branch
    // below, so the value is not carried twice, and clearing forcedLeft keeps phaseRoundStart from
    // returning here.
    if (!fever && g.presentationValue >= 30 && reel && !reel->mResultShown) {
        sat->mWaveStock[s] += g.kind >= 0 && g.kind < 16 ? kCarriedPayout[g.kind] : 0.0f;
        g.kind = 15;
        g.forcedPlayed = g.forcedCounted = g.forcedLeft = 0;
        nextGame();
        return;
    }

    uint32_t next = 0;
    if (!fever) {
        const int32_t symbols[3] = {g.symbolA, g.symbolB, g.symbolC};
        if (g.kind >= 9 && g.kind <= 12) {
            m->setPayoutShowA(1);
            m->setPayoutShowB(0);
            next = 3;
        } else if (g.kind == 13) {
            // Kind 13 leaves through phase 7, which chooses code 2 here and code 4 in fever.
            mRoundState[s] = 2;
            mInputLocked[s] = 1;
            mStationPhase[s] = 7;
            return;
        } else if (g.kind >= 0 && g.kind <= 2 && (symbols[0] >= 7 || symbols[1] >= 7 || symbols[2] >= 7)) {
            static constexpr uint32_t kChance[6] = {9, 8, 12, 11, 7, 10};   // by symbol 7-12
            // The first symbol from 7 to 12, in the order A, B, C, picks the code. Symbols 3, 9, 7
            // stop at 9 and give entry 2, code 12. Code 9 stands if no symbol lies in that range.
            next = 9;
            for (int32_t v : symbols)
                if (v >= 7 && v <= 12) {
                    next = kChance[v - 7];
                    break;
                }
        } else if (g.kind == 3 && g.sub3 == 9) {
            next = 10;
        }
    } else {
        // Only the payout show changes, at every fifth game played. No code is chosen, so the
        // fever goes on with its next game.
        if (g.kind >= 9 && g.kind <= 12 && g.forcedPlayed % 5 == 0) {
            m->setPayoutShowB(0);
            m->setPayoutShowA(uint8_t(sat->mPayoutShow[s][5] + 1));
        }
        if (g.kind >= 5 && g.kind <= 8) {
            // Back to the sub-area the fever interrupted.
            mInputLocked[s] = 1;
            // No code is chosen here: the sub-area is asked to finish, and the hand-over marks are
            // set by hand in place of chooseNext.
            if (mSubArea[s]) mSubArea[s]->mFinishRequest = 1;
            mHandedOver[s] = 1;
            mRoundState[s] = 2;
            mStationPhase[s] = 20;
            return;
        }
        if (g.kind == 13) {
            mRoundState[s] = 2;
            mInputLocked[s] = 1;
            mStationPhase[s] = 7;
            return;
        }
        if (g.kind == 4 && g.sub4 == 13) next = 5;
    }
    if (next) chooseNext(s, next);
    else nextGame();
}

// The phases both variants share.
void cQdAreaMain::phaseShared(uint32_t s, bool fever) {
    cQdUnitSatelliteManager* m = mgr(s);
    cQdBackupDataSatellite* sat = satRecord();
    const cQdBackupDataCenter* cr = centreRecord();
    cQdUnitStNotice* notice = m ? m->mNotice : nullptr;
    const bool inPlay = sat && sat->inPlay(s);
    const int32_t jpStation = jpStationOf(cr);
    // Three chains run through these phases. Gauge and stock go 5, 6, 7, 20. An event goes 10, 11,
    // 12, 13, 14, 15, 19, 20, and only the jackpot's own station uses 10 and 11. A jackpot step
    // award goes 16, 17, then 18 or straight back to 1.
    switch (mStationPhase[s]) {
    case 5:
        if (!runDown(mPhaseTimer[s])) return;
        if (notice) notice->showEvent(fever ? 3 : 2, nullptr);
        mStationPhase[s] = 6;
        return;
    case 6:
        // The gauge is taken only after the notice has gone, so the notice plays against the old
        // value.
        if (notice && notice->mpCurrent) return;
        if (m) m->takeGauge();
        if (sat) sat->mFlagA[s] = 0;
        mPhaseTimer[s] = 1.4f;
        mStationPhase[s] = 7;
        return;
    case 7:
        if (!runDown(mPhaseTimer[s])) return;
        chooseStationNext(fever ? 4 : 2, s);
        mHandedOver[s] = 1;
        mStationPhase[s] = 20;
        return;
    case 9:
        chooseStationNext(16, s);
        mHandedOver[s] = 1;
        mStationPhase[s] = 20;
        if (fever) lowerLayer(s, kLayerA);
        return;
    case 10: {
        // The jackpot's station joins last: it waits until the other three have set mEventArrived
        // in phase 13. They in turn wait there for its mark, so it must leave itself out of the
        // test.
        for (uint32_t o = 0; o < kStations; ++o)
            if (o != s && !mEventArrived[o]) return;
        stopAnnounce(s);
        if (cQdUnitSubAreaReel* reel = reelOf(s)) reel->requestJoin(cr ? cr->mRunningJp[1] : 0);
        mStationPhase[s] = 11;
        return;
    }
    case 11:
        if (mReelStatus[s] == kReelIdle) mStationPhase[s] = 12;
        return;
    case 12:
        // Only a jackpot has a station of its own; in a party every player waits alike.
        if (!inPlay) playAnnounce(s, "wait");
        else if (!(mEventKind == EVENT_JACKPOT && jpStation == int32_t(s))) playAnnounce(s, "wait_player");
        // An idle station comes in with this mark already set. It is taken back here and raised
        // again in phase 15, after the notices.
        mStationReady[s] = 0;
        mStationPhase[s] = 13;
        return;
    case 13:
        // The mark is set before the test, so the last station to arrive passes at once and the
        // others as their next step sees it.
        mEventArrived[s] = 1;
        for (uint8_t a : mEventArrived)
            if (!a) return;
        if (inPlay) stopAnnounce(s);
        mStationPhase[s] = 14;
        return;
    case 14:
        if (mEventKind == EVENT_JACKPOT) {
            if (jpStation == int32_t(s)) {
                // The jackpot's station gets notice 4 or 5, by the second word of the running
                // jackpot. The other stations in play get 6 to 9 by its number, for example 8 for
                // station 2, and idle ones get none.
                if (notice) notice->showEvent(cr && cr->mRunningJp[1] ? 5 : 4, nullptr);
                playSe(s, 4, 166 + int32_t(s));
            } else if (inPlay && jpStation >= 0 && jpStation < 4) {
                if (notice) notice->showEvent(6 + jpStation, nullptr);
            }
        } else if (mEventKind == EVENT_PARTY && inPlay) {
            if (notice) notice->showEvent(13, nullptr);
        }
        mStationPhase[s] = 15;
        return;
    case 15:
        if (notice && notice->mpCurrent) return;
        mStationReady[s] = 1;
        mPhaseTimer[s] = 2.0f;
        mStationPhase[s] = 19;
        return;
    case 16: {
        if (!runDown(mPhaseTimer[s])) return;
        const uint32_t kind = mJpStepKind[s] ? 1 : 0;
        // Made only when there is none, so that a retry does not start a second effect for the
        // station.
        if (!mpJpStockEntry[s]) {
            auto* fx = new cQdUnitEffectJpStockEntry(int32_t(s));
            if (!fx) return;   // no memory: tried again next frame
            fx->setDrawView(stationBitMask(int32_t(s)));
            appendUnitLocked(&mTrackedUnits, fx);
            if (sUnit* units = IUnit()) units->addUnit(kEffectLine, fx, nullptr);
            mpJpStockEntry[s] = fx;
        }
        if (sat) sat->mFlagC[s][kind] = 0;
        // The five steps are spent as the effect starts, but the jackpot is registered only in
        // phase 17 when it ends. mJpStockShowing marks the time between.
        if (m) m->consumeJpStep(5, kind);
        mJpStockShowing[s][kind] = 1;
        mStationPhase[s] = 17;
        return;
    }
    case 17: {
        cQdUnitEffectJpStockEntry* fx = mpJpStockEntry[s];
        // A missing effect counts as finished, so the jackpot is registered and the station does
        // not hang here.
        if (fx && fx->mState != cQdUnitEffectJpStockEntry::STATE_DONE) return;
        const uint32_t kind = mJpStepKind[s] ? 1 : 0;
        if (fx) fx->kill();
        mpJpStockEntry[s] = nullptr;
        if (sat) sat->mFlagC[s][kind] = 1;
        mJpStockShowing[s][kind] = 0;
        if (m) m->registerJp(int32_t(kind));
        // With five steps of either kind left, phase 1 is entered at once and still locked, so the
        // next award follows directly. Otherwise phase 18 waits half a second and then unlocks the
        // input.
        if (m && m->getJpStep(0) < 5 && m->getJpStep(1) < 5) {
            mPhaseTimer[s] = 0.5f;
            mStationPhase[s] = 18;
        } else {
            mStationPhase[s] = 1;
        }
        return;
    }
    case 18:
        if (!runDown(mPhaseTimer[s])) return;
        mInputLocked[s] = 0;
        mStationPhase[s] = 1;
        return;
    case 19:
        if (!runDown(mPhaseTimer[s])) return;
        playAnnounce(s, inPlay ? "wait_player" : "wait");
        mStationPhase[s] = 20;
        return;
    default: return;   // 20: waits for the sub-area change or the area switch
    }
}

// ---- the attract cycle ----

void cQdAreaMain::clearAttract(uint32_t s) {
    if (s >= kStations) return;
    mAttractKind[s] = ATTRACT_NONE;
    mAttractCount[s] = 0;
    mDemoCount[s] = 0;
    mAttractTimer[s] = 0.0f;
}

int32_t cQdAreaMain::nextAttract(uint32_t s) {
    if (s >= kStations) return ATTRACT_NONE;
    cQdUnitSatelliteManager* m = mgr(s);
    const int32_t kind = mAttractKind[s];
    if (kind == ATTRACT_INSERT) {
        stopAnnounce(s);
        const uint8_t n = mAttractCount[s];
        // The insert prompt comes between all other items, and this count picks the one after it:
        // keys at 0, reel at 1, keys at 2, jackpot at 3, then 0 again. A demo follows each
        // explanation, and the insert prompt follows the demo.
        if (n % 2 == 0) {
            mAttractKind[s] = ATTRACT_KEYS;
            mAttractTimer[s] = 10.0f;
            // Filled only while the pop-up is at rest, so the step counts do not change under one
            // that is still closing.
            if (cQdUnitGuiDemoKeyPopUp* pop = mpKeyPopUpGui[s]; pop && pop->mState == 0) {
                pop->mCountM = m ? m->getJpStep(0) : 0;
                pop->mCountP = m ? m->getJpStep(1) : 0;
                pop->mActive = 1;
            }
            setStartLamp(s, 0);
        } else if (n == 1) {
            mAttractKind[s] = ATTRACT_REEL;
            mAttractTimer[s] = 45.0f;
            if (mpExplainReelGui[s]) mpExplainReelGui[s]->mActive = 1;
            setStartLamp(s, 1);
        } else {
            mAttractKind[s] = ATTRACT_JP;
            mAttractTimer[s] = 45.0f;
            if (mpExplainJpGui[s]) mpExplainJpGui[s]->mActive = 1;
            setStartLamp(s, 0);
        }
        mAttractCount[s] = uint8_t((n + 1) % 4);
    } else if (kind == ATTRACT_KEYS || kind == ATTRACT_REEL || kind == ATTRACT_JP) {
        // Kinds 5 to 9 in turn, one per demo. The callers compare with ATTRACT_DEMO and send all
        // five to phase 9.
        mAttractKind[s] = ATTRACT_DEMO + mDemoCount[s];
        mDemoCount[s] = uint8_t((mDemoCount[s] + 1) % 5);
        stopAnnounce(s);
        setStartLamp(s, 0);
    } else {
        mAttractKind[s] = ATTRACT_INSERT;
        playAnnounce(s, "insert_medal");
        mAttractTimer[s] = 15.0f;
        setStartLamp(s, 0);
    }
    return mAttractKind[s];
}

bool cQdAreaMain::endAttract(uint32_t s, bool force) {
    if (s >= kStations) return false;
    // The item's time stands still while the station is blocked.
    if (!blocked(s)) mAttractTimer[s] -= qdFrameSeconds();
    const bool up = force || mAttractTimer[s] <= 0.0f;
    switch (mAttractKind[s]) {
    case ATTRACT_INSERT:
        if (!up) return false;
        stopAnnounce(s);
        return true;
    case ATTRACT_KEYS: {
        cQdUnitGuiDemoKeyPopUp* pop = mpKeyPopUpGui[s];
        // Clearing mActive only asks the pop-up to close. The result stays false until its state
        // is back at 0, so the next item does not begin over it; with force the caller does not
        // wait.
        if (up && pop) pop->mActive = 0;
        return force || !pop || (up && pop->mState == 0);
    }
    case ATTRACT_REEL:
    case ATTRACT_JP: {
        cQdUnitGuiDemoExplain* ex = mAttractKind[s] == ATTRACT_REEL ? static_cast<cQdUnitGuiDemoExplain*>(mpExplainReelGui[s])
                                                                    : static_cast<cQdUnitGuiDemoExplain*>(mpExplainJpGui[s]);
        if (!ex) return true;
        // An explanation can end by itself before its 45 seconds are up.
        const bool over = up || ex->mEnded;
        if (over) ex->mActive = 0;
        return force || (over && ex->mState == 0);
    }
    default: return force;   // kinds 0 and 5-9 wait in the attract phase
    }
}

// Phase 8: the attract cycle runs until the station wants to play or an event stops it.
void cQdAreaMain::phaseAttract(uint32_t s, bool fever) {
    cQdUnitSatelliteManager* m = mgr(s);
    cQdBackupDataSatellite* sat = satRecord();
    // Tested before the event, so the jackpot's own station goes to phase 1 and on to phase 10
    // instead of being sent to 12 like an idle one.
    if (wantsToPlay(s)) {
        endAttract(s, true);
        if (sat) sat->inPlay(s) = 1;
        setDisplayWord(s, kDisplayActive);
        setTowerLamp(s, fever);
        if (m) {
            // One prompt at most. Kind 1 shows if it is ahead and below 2, otherwise kind 0 if
            // that is below 2: steps 0 and 1 show kind 1, steps 1 and 1 show kind 0, steps 3 and 2
            // show none.
            const uint8_t stepM = m->getJpStep(0), stepP = m->getJpStep(1);
            // Adding no step shows the step prompt of the kind.
            if (stepP > stepM && stepP < 2) m->addJpStep(1, 0, true);
            else if (stepM < 2) m->addJpStep(0, 0, true);
        }
        if (fever) {
            lowerLayer(s, kLayerA);
            raiseLayer(s, kLayerB);
        }
        mStationReady[s] = 0;
        // The time had run out to get here. Without the refill, a jackpot's station with no credit
        // would fall back into the attract cycle in phase 1 before reaching the event test.
        if (sat) sat->setIdleTimer(s, 60.0f);
        mStationPhase[s] = 1;
        return;
    }
    if (mEventPending) {
        endAttract(s, true);
        setDisplayWord(s, kDisplayActive);
        mEventAcknowledged[s] = 1;
        // An idle station skips phase 1. Its inPlay mark stays 0, so phase 12 shows it the plain
        // wait text and phase 14 no notice.
        mStationPhase[s] = 12;
        return;
    }
    if (!endAttract(s, false)) return;
    // The insert prompt and the explanations are played within this phase; only a demo needs a
    // sub-area of its own and leaves through phase 9.
    if (nextAttract(s) >= ATTRACT_DEMO) mStationPhase[s] = 9;
}
