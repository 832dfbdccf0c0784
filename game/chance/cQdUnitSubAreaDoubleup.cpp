/*
 * Plays the doubling game as a chain of state methods, each split by mStep into a set-up pass and
 * later waiting passes. runMain picks the entry state from the phase in mBlock; a bout then runs
 * from sub title to choice, preparation and game, and on to payment, loss or the next sub title.
 * Helper units do the showing and answer through flags such as mDone, which the states poll.
 * Results reach the station through apply, and mBlock is stored after it. mStep has to be 0
 * whenever one state hands over to another.
 */
#include "game/chance/cQdUnitSubAreaDoubleup.h"

#include "engine/collision/KxRandom.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/chance/cQdUnitDoubleupUnits.h"
#include "game/hardware/QdBackupImage.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdUnitMainBgManager.h"

KX_IMPLEMENT_CLASS(cQdUnitSubAreaDoubleup, cQdUnitSubAreaBase)

namespace doublesub {

// Hands the unit to the owner's list. If the owner refuses it, the unit is deleted and null comes
// back, so the states below treat a null unit as one with nothing to wait for.
template <class T>
T* track(cQdUnitSubAreaBase* owner, T* unit, uint32_t line) {
    if (unit && owner && owner->addUnit(unit, line)) return unit;
    delete unit;
    return nullptr;
}

} // namespace doublesub

cQdUnitSubAreaDoubleup::cQdUnitSubAreaDoubleup(int32_t station, const chdouble::Resume& block)
    : cQdUnitSubAreaBase(station), mBlock(block) {}

// A null block gives a default Resume, the same start that create makes.
cQdUnitSubAreaDoubleup* cQdUnitSubAreaDoubleup::restore(const uint8_t* block, int32_t station) {
    return new cQdUnitSubAreaDoubleup(station, block ? chdouble::Resume::read(block) : chdouble::Resume{});
}

cQdUnitSubAreaDoubleup* cQdUnitSubAreaDoubleup::ofStation(int32_t station) {
    return kxCast<cQdUnitSubAreaDoubleup>(nQdParty::stationSubArea(station));
}

cQdUnitSatelliteManager* cQdUnitSubAreaDoubleup::manager() const { return nQdParty::manager(mStation); }

void cQdUnitSubAreaDoubleup::store() { storeToResumeRecord(); }

void cQdUnitSubAreaDoubleup::start() {
    cQdUnitSubAreaBase::start();
    const int32_t s = mStation;
    // The range is tested before the cast: station -1 would turn into 4294967295 as an unsigned
    // index.
    if (cQdAreaMain* area = cQdAreaMain::getCurrent(); area && area->mpBgManager && s >= 0 && s < 4)
        area->mpBgManager->showStationChanceBg(uint32_t(s), 12);
    mpPlayer = doublesub::track(this, new cQdModelDoubleupPlayer(s), 11);
    mpMedals = doublesub::track(this, new cQdUnitDoubleupMedalCtrl(s), 10);
    nQdParty::endPrompt(s);
    // Paired with lowerLayerDemand in cleanup; the two calls have to stay balanced for the same
    // station and layer.
    if (cQdUnitSound* snd = nQdParty::sound(); snd && s >= 0 && s < 4) snd->raiseLayerDemand(uint32_t(s), 0);
    nQdParty::setLamps(s, 0);
}

// What a bout or a payment hands the station: the soft meters and their
// counter copies, the bout's row, and (in play) the game's result.
void cQdUnitSubAreaDoubleup::apply(const chdouble::Effects& e) {
    cQdUnitSatelliteManager* m = manager();
    if (cQdSatelliteData* d = m ? m->getData() : nullptr; d && e.meters) {
        // Each sum is cut back to 16 bits, so a meter at 65530 that gains 10 is stored as 4.
        d->mSoftInDoubleUp = uint16_t(d->mSoftInDoubleUp + e.meterIn);
        d->mCounterIn = uint16_t(d->mCounterIn + e.meterIn);
        d->mSoftWinDoubleUp = uint16_t(d->mSoftWinDoubleUp + e.meterWin);
        d->mCounterWin = uint16_t(d->mCounterWin + e.meterWin);
    }
    QdGameLogData* log = m && m->mStatistics ? m->mStatistics->log() : nullptr;
    const uint32_t s = uint32_t(mStation);
    if (log && mStation >= 0 && mStation < 4 && e.boutIndex >= 0) {
        // A bout has a row of four 4-byte counters. The first counts the bout itself, and
        // boutColumn picks the one for how it went: index 2 with column 3 adds 1 at offset 32 and
        // 1 at offset 44 from the table's start. A negative index means there is no bout to
        // record.
        const uint32_t row = chdouble::kBoutStatsOffset + 16u * uint32_t(e.boutIndex);
        log->addCounter(s, row, 1);
        log->addCounter(s, row + 4u * e.boutColumn, 1);
    }
    // What follows belongs to the end of a whole game, so a bout that doesn't settle it stops
    // here.
    if (!e.result) return;
    if (log && mStation >= 0 && mStation < 4)
        for (uint32_t k = 0; k < 4; ++k)
            if (e.stats[k]) log->addCounter(s, chdouble::kStatsOffset + 4 * k, e.stats[k]);
    if (m) m->recordPhaseHistory(chdouble::kHistoryKind, e.historyValue);
    if (cQdBackupDataSatellite* r = nQdParty::satRecord(); r && mStation >= 0 && mStation < 4)
        r->mWaveStock[mStation] -= e.poolCharge;
}

namespace doublesub {

bool inPlay(int32_t station) {
    cQdBackupDataSatellite* r = nQdParty::satRecord();
    return r && station >= 0 && station < 4 && r->inPlay(uint32_t(station)) != 0;
}

// Without a centre record, or for a station outside 0 to 3, the rate is 0.
uint8_t rate(int32_t station) {
    const cQdBackupDataCenter* c = nQdParty::centreRecord();
    return c && station >= 0 && station < 4 ? c->mPayoutRate[station] : 0;
}

} // namespace doublesub

// The rules work out the effects from the block, apply passes them on, and only then is the block
// stored. stateGame calls this itself just when there is no block controller.
void cQdUnitSubAreaDoubleup::recordBout(uint32_t outcome) {
    apply(chdouble::recordBout(mBlock, outcome, doublesub::inPlay(mStation), doublesub::rate(mStation)));
    store();
}

void cQdUnitSubAreaDoubleup::stopChoice() {
    chdouble::stopChoice(mBlock);
    store();
}

// Books the payment but adds no credit: the callers here call addCredit with the same amount
// first.
void cQdUnitSubAreaDoubleup::finishWithMedals(uint16_t amount) {
    apply(chdouble::finishWithMedals(mBlock, amount, doublesub::inPlay(mStation), doublesub::rate(mStation)));
    store();
}

// Phase 4 with the pay flag goes straight to payment, with mStopChosen set so that no further bout
// follows. Phases 0 to 3 start again at the title but keep mBlock.bout, so the stake reached isn't
// lost. Anything else has nothing left to play or pay and goes to the end.
void cQdUnitSubAreaDoubleup::runMain() {
    mStep = 0;
    if (mBlock.phase == 4 && mBlock.pay) {
        mStopChosen = 1;
        setState(&cQdUnitSubAreaDoubleup::statePayOrDouble, "ゲーム04");
    } else if (mBlock.phase <= 3) {
        nQdParty::setPlayState(mStation, 18);
        setState(&cQdUnitSubAreaDoubleup::stateTitle, "タイトル開始");
    } else {
        setState(&cQdUnitSubAreaDoubleup::stateGameEnd, "ゲーム終了");
    }
}

void cQdUnitSubAreaDoubleup::stateTitle() {
    if (mStep == 0) {
        mpTitle = doublesub::track(this, new cQdGuiDoubleupTitle(mStation), 15);
        mBlock.phase = 1;
        store();
        mStep = 1;
        setStateLabel("タイトル終了");
        return;
    }
    // A title that could not be created is not waited for, or the game would stand still here. The
    // other waits follow the same rule.
    if (mpTitle && !mpTitle->mDone) return;
    killAndClear(mpTitle);
    mStep = 0;
    setState(&cQdUnitSubAreaDoubleup::stateSubTitle, "サブタイトル開始");
}

void cQdUnitSubAreaDoubleup::stateSubTitle() {
    if (mStep == 0) {
        // stateNext leads back here for each further bout, so the stake is worked out afresh from
        // the block.
        mStake = chdouble::stakeOf(mBlock.bout);
        mpSubTitle = doublesub::track(this, new cQdGuiDoubleupSubTitle(mStation, mStake), 15);
        mStep = 1;
        setStateLabel("サブタイトル終了");
        return;
    }
    if (mpSubTitle && !mpSubTitle->mDone) return;
    killAndClear(mpSubTitle);
    mStep = 0;
    setState(&cQdUnitSubAreaDoubleup::stateChoice, "選択開始");
}

void cQdUnitSubAreaDoubleup::stateChoice() {
    if (mStep == 0) {
        mpSelect = doublesub::track(this, new cQdUnitDoubleupSelect(mStation, mBlock.bout), 15);
        auto* b = new cQdUnitDoubleupBlockCtrl(mStation);
        // The generator is set before the owner receives the unit, so the controller has it from
        // its first run.
        b->mpRandom = mpRandom;
        mpBlocks = doublesub::track(this, b, 10);
        if (mpMedals) mpMedals->setAmount(mStake);
        mBlock.phase = 2;
        store();
        mStep = 1;
        setStateLabel("選択終了");
        return;
    }
    if (mpSelect && !mpSelect->mDone) return;
    // Read before killAndClear empties the pointer. Without a selection unit the answer is to
    // stop, which pays the stake instead of risking it.
    const bool challenge = mpSelect && mpSelect->mChoice;
    killAndClear(mpSelect);
    mStep = 0;
    if (challenge) {
        if (mpBlocks) mpBlocks->give(1);
        // The walk-in is requested just while mWalkInDone is clear, so a player already in place
        // isn't sent in again for a later bout.
        if (mpPlayer && mpPlayer->mState == cQdModelDoubleupPlayer::IDLE && !mpPlayer->mWalkInDone) mpPlayer->mWalkInRequest = 1;
        setState(&cQdUnitSubAreaDoubleup::stateGetReady, "準備開始");
    } else {
        mStopChosen = 1;
        killAndClear(mpBlocks);
        setState(&cQdUnitSubAreaDoubleup::statePayOrDouble, "ゲーム04");
    }
}

// Runs the block controller through commands 1, 3 and 5, each started after the one before is
// done. The player's walk-in has to end before command 3, and the prize panel appears together
// with command 5.
void cQdUnitSubAreaDoubleup::stateGetReady() {
    switch (mStep) {
    case 0:
        if (mpBlocks && !mpBlocks->isDone(1)) return;
        mStep = 1;
        setStateLabel("準備00");
        return;
    case 1:
        if (mpPlayer && !mpPlayer->mWalkInDone) return;
        // give can refuse a command; the step then stays at 1 and the command is offered again on
        // the next pass.
        if (mpBlocks && !mpBlocks->give(3)) return;
        mStep = 2;
        setStateLabel("準備01");
        return;
    case 2:
        if (mpBlocks && !mpBlocks->isDone(3)) return;
        mpPrize = doublesub::track(this, new cQdGuiDoubleupPanel(mStation, mBlock.bout), 15);
        if (mpBlocks) mpBlocks->give(5);
        mStep = 3;
        setStateLabel("準備終了");
        return;
    default:
        if (mpBlocks && !mpBlocks->isDone(5)) return;
        mBlock.phase = 3;
        store();
        mStep = 0;
        setState(&cQdUnitSubAreaDoubleup::stateGame, "ゲーム開始");
        return;
    }
}

void cQdUnitSubAreaDoubleup::stateGame() {
    switch (mStep) {
    case 0:
        if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice) m->mNotice->showEvent(21, nullptr);
        if (mpPlayer && mpPlayer->mState == cQdModelDoubleupPlayer::IDLE) {
            // The choice starts at block 2, the middle of 0 to 4. The old hit and done flags are
            // cleared before the request, since a hit left from the last bout would end step 1 at
            // once.
            mpPlayer->mBlock = 2;
            mpPlayer->mHit = 0;
            mpPlayer->mChooseDone = 0;
            mpPlayer->mChooseRequest = 1;
        }
        mStep = 1;
        setStateLabel("ゲーム00");
        return;
    case 1:
        if (mpPlayer && !mpPlayer->mHit) return;
        // With no player the middle block counts as chosen, so the bout can still be decided.
        mChosenBlock = mpPlayer ? mpPlayer->mBlock : 2;
        if (mpBlocks) {
            mpBlocks->mChosen = mChosenBlock;
            if (cQdModelDoubleupHatena* h = mChosenBlock < chdouble::kBlocks ? mpBlocks->mpBlocks[mChosenBlock] : nullptr)
                h->open(false);
            mpBlocks->mCommand = 0;
            mpBlocks->give(10);
        }
        mStep = 2;
        setStateLabel("ゲーム01");
        return;
    case 2:
        if (mpBlocks && !mpBlocks->isDone(10)) return;
        // The result comes from the controller's table, with index 0 standing in for a block out
        // of range. Without a controller the bout is lost, and the next line records that here
        // because no controller can.
        mOutcome = mpBlocks ? mpBlocks->mOutcomes[mChosenBlock < chdouble::kBlocks ? mChosenBlock : 0] : chdouble::kLose;
        if (!mpBlocks) recordBout(mOutcome);
        mWait = 0.0f;
        mStep = 3;
        setStateLabel("ゲーム02");
        return;
    case 3:
        // Holds the opened block on view for 3.8 seconds before the others open. mWait was zeroed
        // in step 2.
        mWait += qdFrameSeconds(mDeltaTime);
        if (mWait < 3.8f) return;
        if (mpBlocks) mpBlocks->openOthers();
        if (mpPrize) mpPrize->setBits(cUnit::FLAG_DISP, false);
        mStep = 4;
        setStateLabel("ゲーム03");
        return;
    default:
        // The blocks are killed after they report themselves hidden, so they don't vanish in the
        // middle of their exit.
        if (mpBlocks && !mpBlocks->mHidden) return;
        killAndClear(mpBlocks);
        killAndClear(mpPrize);
        mStep = 0;
        // A win goes on to doubling or payment. A draw skips that state, so the medals neither
        // double nor get paid, and the game moves to the next sub title.
        if (mOutcome == chdouble::kLose) {
            setState(&cQdUnitSubAreaDoubleup::stateLoss, "ゲーム10");
        } else if (mOutcome == chdouble::kWin) {
            mDoubled = 1;
            setState(&cQdUnitSubAreaDoubleup::statePayOrDouble, "ゲーム04");
        } else {
            setState(&cQdUnitSubAreaDoubleup::stateNext, "ゲーム06");
        }
        return;
    }
}

void cQdUnitSubAreaDoubleup::statePayOrDouble() {
    if (mStep == 0) {
        mStake = chdouble::stakeOf(mBlock.bout);
        // From bout 4 on there is nothing further to double for, so payment is forced even if the
        // player never chose to stop.
        if (mBlock.bout >= 4) mStopChosen = 1;
        if (mpMedals) {
            mpMedals->mAmount = mStake;
            mpMedals->mDone = 0;
            // Stopping is tested before doubling, so the win that ends the game is paid out and
            // not just shown as doubled.
            if (mStopChosen) {
                mpMedals->mPay = 1;
                mpMedals->give(1);
            } else if (mDoubled) {
                mDoubled = 0;
                mpMedals->give(3);
            } else {
                // No command was given, so the done flag is set by hand to let the wait below
                // pass.
                mpMedals->mDone = 1;
            }
        } else if (mStopChosen) {
            // Without its controller the stake is still paid, once.
            if (cQdUnitSatelliteManager* m = manager()) m->addCredit(mStake);
            finishWithMedals(mStake);
        }
        if (mpPlayer && mpPlayer->mState == cQdModelDoubleupPlayer::IDLE) {
            mpPlayer->mResultDone = 0;
            mpPlayer->mResultRequest = 1;
        }
        mStep = 1;
        setStateLabel("ゲーム05");
        return;
    }
    // Both the medals and the player's result scene have to be over; an absent one counts as over.
    if ((mpMedals && !mpMedals->mDone) || (mpPlayer && !mpPlayer->mResultDone)) return;
    mStep = 0;
    if (mStopChosen || mBlock.bout > 3) setState(&cQdUnitSubAreaDoubleup::stateGameEnd, "ゲーム終了");
    else setState(&cQdUnitSubAreaDoubleup::stateNext, "ゲーム06");
}

void cQdUnitSubAreaDoubleup::stateNext() {
    if (mStep == 0) {
        mStep = 1;
        setStateLabel("ゲーム07");
        return;
    }
    mStep = 0;
    setState(&cQdUnitSubAreaDoubleup::stateSubTitle, "サブタイトル開始");
}

void cQdUnitSubAreaDoubleup::stateLoss() {
    if (mStep == 0) {
        // The command is offered on each pass until the controller takes it; after that mLoseDone
        // ends the wait.
        if (mpMedals && !mpMedals->give(10)) return;
        mStep = 1;
        setStateLabel("ゲーム11");
        return;
    }
    if (mpMedals && !mpMedals->mLoseDone) return;
    mStep = 0;
    setState(&cQdUnitSubAreaDoubleup::stateGameEnd, "ゲーム終了");
}

void cQdUnitSubAreaDoubleup::stateGameEnd() { setState(&cQdUnitSubAreaDoubleup::stateFinishWait, "終了待機"); }

void cQdUnitSubAreaDoubleup::stateFinishWait() {
    mDone = 1;
    setState(&cQdUnitSubAreaDoubleup::stateMainEnd, "メイン処理完了");
}

// The area ends the game. Medals owed (phase 4, pay flag set) are paid now,
// in one frame with the block that says so; before that nothing is owed.
void cQdUnitSubAreaDoubleup::abort() {
    // mainHook calls this on each pass while the finish request stands and the main phase runs, so
    // the flag keeps the medals from being paid twice.
    if (mAborting) return;
    mAborting = 1;
    if (const uint16_t owed = chdouble::owedOnAbort(mBlock)) {
        // The controller's own request is withdrawn first, because the same medals are credited
        // directly below.
        if (mpMedals) mpMedals->mPayRequest = 0;
        if (cQdUnitSatelliteManager* m = manager()) m->addCredit(owed);
        finishWithMedals(owed);
        mAbortPaid = owed;
    }
    setState(&cQdUnitSubAreaDoubleup::stateInterrupted, "中断");
}

void cQdUnitSubAreaDoubleup::stateInterrupted() {
    // The notice that stateGame opened may still be up when the game is cut.
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice && m->mNotice->mpCurrent) m->mNotice->closeNotice(true);
    setState(&cQdUnitSubAreaDoubleup::stateFinishWait, "終了待機");
}

void cQdUnitSubAreaDoubleup::cleanup() {
    killAndClear(mpBlocks);
    killAndClear(mpPlayer);
    killAndClear(mpTitle);
    killAndClear(mpSubTitle);
    killAndClear(mpSelect);
    killAndClear(mpPrize);
    killAndClear(mpMedals);
    nQdParty::endPrompt(mStation);
    nQdParty::setLamps(mStation, 0);
    // Gives back the layer demand raised in start.
    if (cQdUnitSound* snd = nQdParty::sound(); snd && mStation >= 0 && mStation < 4) snd->lowerLayerDemand(uint32_t(mStation), 0);
    setState(&cQdUnitSubAreaDoubleup::stateCleanupDone, "後始末完了");
}

bool cQdUnitSubAreaDoubleup::canRun() {
    const cQdUnitSatelliteManager* m = manager();
    return !(m && m->isPlayBlocked());
}

void cQdUnitSubAreaDoubleup::mainHook() {
    const cQdUnitSatelliteManager* m = manager();
    mBlocked = m && m->isPlayBlocked() ? 1 : 0;
    // The wipe hooks come through here too, so the phase test keeps abort from replacing the state
    // outside the main phase.
    if (mFinishRequest && hasPhase(PHASE_MAIN_RUNNING)) abort();
}
