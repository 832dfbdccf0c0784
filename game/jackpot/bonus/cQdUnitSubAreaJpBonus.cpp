/*
 * Runs one station's bonus game as a chain of states, from preparation through appearance,
 * introduction, title, rules and up to six stops to the result. The area and this unit work in
 * turns: a state clears mAreaBusy when its part is done, and the next one holds until mAreaLevel
 * reaches its number. The roulette is driven by requestPhase() and isPhaseDone(), and a state that
 * returns early stays in place to try again. bookStop() gathers medals and steps from the
 * roulette, and the result state sees that they are credited. The running totals are stored at
 * each change of consequence, so createFromBackup() and runMain() can take up an interrupted game.
 */
#include "game/jackpot/bonus/cQdUnitSubAreaJpBonus.h"

#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitPayoutSatellite.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/hardware/QdBackupImage.h"
#include "game/jackpot/bonus/cQdGuiJpBonus.h"
#include "game/jackpot/bonus/cQdUnitJpBonusRoulette.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/jackpot/cQdUnitJackpotBgManager.h"
#include "game/jackpot/cQdUnitJpCmnMes.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/testmenu/QdTestMenuStats.h"

#include <algorithm>
#include <cstring>

KX_IMPLEMENT_CLASS_RECORD(cQdUnitSubAreaJpBonus, cQdUnitSubAreaBase)

namespace {

cQdSatelliteData* bonusDataOf(int32_t s) {
    cQdUnitSatelliteManager* m = nQdParty::manager(s);
    return m ? m->getData() : nullptr;
}

void bonusTelop(int32_t s, int32_t no) {
    if (cQdSatelliteData* d = bonusDataOf(s)) d->mTelopMessage = no;
}

// A level outside 1-3 plays as level 1: level 0 would play without the
// displays its states use.
int32_t playableLevel(int32_t level) { return level >= 1 && level <= 3 ? level : 1; }

// Word i starts at byte 4 * i, so word 2 is bytes 8 to 11. The copy avoids reading a word through
// a byte pointer that may not be aligned.
uint32_t readWord(const uint8_t* b, uint32_t i) {
    uint32_t v;
    std::memcpy(&v, b + 4 * i, 4);
    return v;
}

// Takes ownership: a unit the owner refuses is deleted and null returned. The displays kept from
// it are therefore optional, and the states test them before use.
template <class T>
T* makeUnit(cQdUnitSubAreaBase* owner, T* unit, uint32_t line) {
    if (unit && owner->addUnit(unit, line)) return unit;
    delete unit;
    return nullptr;
}

} // namespace

// The upper bound createFromBackup() puts on a restored medal total; levels other than 2 and 3 get
// 55.
uint32_t cQdUnitSubAreaJpBonus::wheelMedals(int32_t level) { return level == 2 ? 68 : level == 3 ? 93 : 55; }

cQdUnitSubAreaJpBonus::cQdUnitSubAreaJpBonus(int32_t station, int32_t level, uint32_t playsDone, uint32_t totalMedals,
                                             uint32_t stepGain0, uint32_t stepGain1, uint8_t storeResume)
    : cQdUnitSubAreaBase(station), mLevel(level), mPlaysDone(playsDone), mTotalMedals(totalMedals),
      mStepGain0(stepGain0), mStepGain1(stepGain1), mStoreResume(storeResume) {
    // The kind is 1 only when the centre record exists and its entry 1 holds exactly 1; without a
    // record it is 0.
    const cQdBackupDataCenter* cr = nQdParty::centreRecord();
    mJpKind = cr && cr->mRunningJp[1] == 1 ? 1 : 0;
}

cQdUnitSubAreaJpBonus* cQdUnitSubAreaJpBonus::create(int32_t station, int32_t level) {
    // Levels beyond 0-3 have no allowed-stops entry: they play as level 1.
    return new cQdUnitSubAreaJpBonus(station, level >= 0 && level <= 3 ? level : 1, 0, 0, 0, 0, 1);
}

// The block comes from the SRAM: every value is brought into what a game
// can have left.
cQdUnitSubAreaJpBonus* cQdUnitSubAreaJpBonus::createFromBackup(const uint8_t* b, int32_t station) {
    if (!b) return nullptr;
    // A negative or too large level falls back to 1 before wheelMedals() uses it, so the medal
    // limit matches the level actually played. A stored level of 7 with 80 medals, for example,
    // becomes level 1 with 55.
    const int32_t level = playableLevel(int32_t(readWord(b, 0)));
    const uint32_t plays = std::min(readWord(b, 1), 6u);
    const uint32_t medals = std::min(readWord(b, 2), wheelMedals(level));
    const uint32_t gain0 = std::min(readWord(b, 3), kMaxSteps), gain1 = std::min(readWord(b, 4), kMaxSteps);
    cQdUnitSubAreaJpBonus* s = new cQdUnitSubAreaJpBonus(station, level, plays, medals, gain0, gain1, 0);
    if (!s) return nullptr;
    s->mCreditedValue = readWord(b, 5) ? 1 : 0;
    // The start counts are stored one higher than they are, so that 0 can mean none recorded. That
    // is why their limit is kMaxSteps + 1.
    s->mRecordedStart0 = std::min(readWord(b, 6), kMaxSteps + 1);
    s->mRecordedStart1 = std::min(readWord(b, 7), kMaxSteps + 1);
    s->mRestored = 1;
    return s;
}

// The order of the words is the format createFromBackup() reads by index, so a change here needs
// the same change there. The buffer must have room for kBlockWords words.
void cQdUnitSubAreaJpBonus::saveState(uint8_t* b) {
    const uint32_t v[kBlockWords] = {uint32_t(mLevel), mPlaysDone,     mTotalMedals,    mStepGain0,
                                     mStepGain1,       mCreditedValue, mRecordedStart0, mRecordedStart1};
    std::memcpy(b, v, sizeof v);
}

uint32_t cQdUnitSubAreaJpBonus::cappedSteps(uint32_t kind) const {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    return m ? m->getJpStep(kind) : 0;
}

// A value of 0xFF leaves that mark as it is, so credit and step marks can be changed separately.
// The steps value goes to both kinds, and the station is checked because it indexes the record.
void cQdUnitSubAreaJpBonus::setMarks(uint8_t credit, uint8_t steps) {
    cQdBackupDataSatellite* sat = nQdParty::satRecord();
    if (!sat || mStation < 0 || mStation > 3) return;
    if (credit != 0xFF) sat->mCreditOpen[mStation] = credit;
    if (steps != 0xFF) sat->mFlagC[mStation][0] = sat->mFlagC[mStation][1] = steps;
}

// Brings each count back down to its start value. With a start of 3 and a count of 5, 2 are
// consumed; a count at or below the start is left alone, which also keeps the unsigned subtraction
// from wrapping.
void cQdUnitSubAreaJpBonus::takeBackSteps(uint32_t start0, uint32_t start1) {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    if (!m) return;
    const uint32_t start[2] = {start0, start1};
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t now = cappedSteps(k);
        if (now > start[k]) m->consumeJpStep(uint8_t(now - start[k]), k);
    }
}

// ---- start, clean-up ----

void cQdUnitSubAreaJpBonus::start() {
    const int32_t s = mStation;
    if (cQdUnitJackpotBgManager* bg = qdJpBgManager()) bg->attachStation(s);
    mRoulette = makeUnit(this, new cQdUnitJpBonusRoulette(s, mLevel), 10);
    // Level 0 gets the roulette and no displays, so the code below and the states must cope with
    // null members.
    if (mLevel == 0) return;
    mCmnMes = makeUnit(this, new cQdUnitJpCmnMes(s), 15);
    mPlaysAllowed = 6;
    mPlayNumGui = makeUnit(this, new cQdGuiJpBonusPlayNum(s, uint8_t(mPlaysAllowed)), 11);
    mWaitMesGui = makeUnit(this, new cQdGuiJpCmnWaitMes(s), 15);
    mSystemInstructionGui = makeUnit(this, new cQdGuiJpBonusSystemInstruction(s, mLevel), 15);
    if (mSystemInstructionGui) mSystemInstructionGui->request(1);
    nQdParty::setPlayState(s, mLevel == 1 ? 26 : mLevel == 2 ? 25 : 24);
    // A replayed game starts from the counts its first start recorded.
    mStepsAtStart0 = mRecordedStart0 ? mRecordedStart0 - 1 : cappedSteps(0);
    mStepsAtStart1 = mRecordedStart1 ? mRecordedStart1 - 1 : cappedSteps(1);
}

void cQdUnitSubAreaJpBonus::cleanup() {
    killAndClear(mTitleGui);
    killAndClear(mInstructionGui);
    killAndClear(mSystemInstructionGui);
    killAndClear(mResultGui);
    killAndClear(mMedalScore);
    killAndClear(mWaitMesGui);
    killAndClear(mPlayNumGui);
    killAndClear(mCmnMes);
    killAndClear(mRoulette);
    nQdParty::endPrompt(mStation);
    if (cQdSatelliteData* d = bonusDataOf(mStation)) d->mTelopEnable = 0;
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    if (cQdUnitStTelop* t = m ? m->mTelop : nullptr; t && t->mpContent) {
        t->mpContent->kill();
        // The pointer is dropped with the content, so the telop does not keep hold of a killed
        // unit.
        t->mpContent = nullptr;
        t->mState = cQdUnitStTelop::STATE_DONE;
    }
    nQdParty::setLamps(mStation, 0);
    setState(&cQdUnitSubAreaJpBonus::stateCleanupDone, "後始末完了");
}

// ---- the area's calls ----

void cQdUnitSubAreaJpBonus::requestAbort() {
    if (mRoulette) mRoulette->freeze();
    if (mResultGui) mResultGui->mStop[0] = 1;
    if (mAbortRequested) return;
    mAbortRequested = 1;
    setState(&cQdUnitSubAreaJpBonus::stateAbort, "中断");
}

// Step 7 hands the gains and medals to the payout unit, so they must still be whole at that point;
// step 8 then clears the gains. A game stored after step 8 has no gains left for runMain() to add
// again.
void cQdUnitSubAreaJpBonus::applyAreaStep(int32_t step) {
    if (step == 7) {
        cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
        if (cQdUnitPayoutSatellite* p = m ? m->mPayoutUnit : nullptr)
            p->chargeJpGame(mStepGain0, mStepGain1, mTotalMedals, mLevel);
    } else if (step == 8) {
        mStepGain0 = mStepGain1 = 0;
        setMarks(1, 1);
    }
    storeToResumeRecord();
}

void cQdUnitSubAreaJpBonus::recordStatistics() {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    if (!m) return;
    // The game's row: by jackpot kind and level, as the roulettes of the level's grade.
    if (m->mStatistics)
        addJpRouletteStats(m->mStatistics->log(), mStation, uint32_t(mJpKind), uint32_t(mLevel), mTotalMedals,
                           mStepGain0, mStepGain1, mPlaysDone);
    if (mLevel < 1 || mLevel > 3) return;
    // Each level owns four consecutive codes: level 1 starts at 107, level 2 at 103 and level 3 at
    // 99. The first is the game itself, the next carries the medals, and the last two are written
    // once per step gained of kind 0 and kind 1.
    const uint8_t first = uint8_t(107 - 4 * (mLevel - 1));
    m->recordPhaseHistory(first, 0);
    m->recordPhaseHistory(uint8_t(first + 1), uint16_t(mTotalMedals));
    for (uint32_t i = 0; i < mStepGain0; ++i) m->recordPhaseHistory(uint8_t(first + 2), 0);
    for (uint32_t i = 0; i < mStepGain1; ++i) m->recordPhaseHistory(uint8_t(first + 3), 0);
}

// mCreditedValue is part of the saved block, so medals already added are not added again after a
// restart. mResultCredited is set either way, which lets stateResultWait() move on.
void cQdUnitSubAreaJpBonus::creditResult() {
    if (!mCreditedValue) {
        if (cQdUnitSatelliteManager* m = nQdParty::manager(mStation)) m->addCredit(uint16_t(mTotalMedals));
        mCreditedValue = 1;
    }
    mResultCredited = 1;
    storeToResumeRecord();
}

bool cQdUnitSubAreaJpBonus::resultCredited() const { return mResultGui && mResultGui->mCredited; }

// ---- preparation and the first main step ----

void cQdUnitSubAreaJpBonus::prepare() {
    if (mAreaLevel >= 0) setState(&cQdUnitSubAreaJpBonus::stateFirst, nullptr);
}

// A refused request leaves the state unchanged and is repeated on the next pass; without a
// roulette the state goes straight on.
void cQdUnitSubAreaJpBonus::stateFirst() {
    if (mRoulette && !mRoulette->requestPhase(1)) return;
    setState(&cQdUnitSubAreaJpBonus::stateSecond, nullptr);
}

void cQdUnitSubAreaJpBonus::stateSecond() {
    if (mRoulette && !mRoulette->isPhaseDone(1)) return;
    mAreaBusy = 0;
    setState(&cQdUnitSubAreaJpBonus::stateReady, "準備完了");
}

void cQdUnitSubAreaJpBonus::createResult(uint8_t resultFlag) {
    mResultGui = makeUnit(this, new cQdGuiJpBonusResult(mStation, mTotalMedals, resultFlag), 11);
    // A restored game may have been credited before it was cut. Marking the display at once lets
    // stateResultWait() pass without another credit.
    if (mResultGui && mCreditedValue) mResultGui->mCredited = 1;
}

void cQdUnitSubAreaJpBonus::runMain() {
    if (cQdSatelliteData* d = bonusDataOf(mStation)) {
        d->mTelopEnable = 1;
        d->mTelopMessage = 0;
        d->mTelopState = 0;
        d->mTelopTimer = 0.0f;
    }
    // An area level of 7 or more goes straight to the result, and levels 1 to 6 start from the
    // appearance. If the roulette refuses the phase, neither branch is taken and the choice is
    // made again on the next call.
    if (mAreaLevel >= 7 && (!mRoulette || mRoulette->requestPhase(6))) {
        // The saved block does not hold the last stop's result, so it is judged from the medal
        // total. A total of 40 counts as a full collection at level 2, where the limit is 32, but
        // not at level 3, where it is 48.
        const bool big = ((mLevel == 1 || mLevel == 2) && mTotalMedals >= 32) || (mLevel == 3 && mTotalMedals >= 48);
        if (big && mRoulette) mRoulette->mResult = cQdUnitJpBonusRoulette::COLLECT_ALL;
        createResult(big ? 1 : 0);
        // Once credited, the marks are the area's step 8 (made, or still to come).
        if (!mCreditedValue) setMarks(0, 0);
        cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
        const uint32_t gains[2] = {mStepGain0, mStepGain1};
        const uint32_t recorded[2] = {mRecordedStart0, mRecordedStart1};
        for (uint32_t k = 0; m && k < 2; ++k) {
            if (!gains[k]) continue;
            if (!recorded[k]) {
                m->addJpStep(k, uint8_t(gains[k]), true);
                continue;
            }
            // The keys that arrived before the cut are counted already: the
            // count is brought up to where the game takes it, no further.
            const uint32_t target = std::min(recorded[k] - 1 + gains[k], kMaxSteps), now = cappedSteps(k);
            if (now < target) m->addJpStep(k, uint8_t(target - now), true);
        }
        setState(&cQdUnitSubAreaJpBonus::stateResultWait, "結果待機");
    } else if (mAreaLevel >= 1 && mAreaLevel < 7 && (!mRoulette || mRoulette->requestPhase(2))) {
        // A game cut short replays from its appearance: the keys it had
        // given go back first, as an abort takes them.
        if (mRestored && (mRecordedStart0 || mRecordedStart1)) takeBackSteps(mStepsAtStart0, mStepsAtStart1);
        bonusTelop(mStation, 47);
        setState(&cQdUnitSubAreaJpBonus::stateAppearStart, "登場開始");
    }
    // A new game is written once on its first pass, even if the roulette has not yet accepted a
    // phase. Restored games are created with the flag off.
    if (mStoreResume) {
        storeToResumeRecord();
        mStoreResume = 0;
    }
}

// ---- appearance to instructions ----

void cQdUnitSubAreaJpBonus::stateAppearStart() {
    if (mRoulette && !mRoulette->isPhaseDone(2)) return;
    mAreaBusy = 0;
    setState(&cQdUnitSubAreaJpBonus::stateAppearEnd, "登場終了");
}

void cQdUnitSubAreaJpBonus::stateAppearEnd() {
    // The level is tested first, so the roulette is not asked for phase 3 before the area has
    // reached 2.
    if (mAreaLevel < 2 || (mRoulette && !mRoulette->requestPhase(3))) return;
    setState(&cQdUnitSubAreaJpBonus::stateIntroStart, "導入開始");
}

void cQdUnitSubAreaJpBonus::stateIntroStart() {
    if (mRoulette && !mRoulette->isPhaseDone(3)) return;
    mAreaBusy = 0;
    setState(&cQdUnitSubAreaJpBonus::stateIntroEnd, "導入終了");
}

void cQdUnitSubAreaJpBonus::stateIntroEnd() {
    if (mAreaLevel < 3) return;
    mTitleGui = makeUnit(this, new cQdGuiJpBonusTitle(mStation, mLevel), 11);
    setState(&cQdUnitSubAreaJpBonus::stateTitleStart, "タイトル開始");
}

void cQdUnitSubAreaJpBonus::stateTitleStart() {
    if (mTitleGui && !mTitleGui->mDone) return;
    killAndClear(mTitleGui);
    mAreaBusy = 0;
    setState(&cQdUnitSubAreaJpBonus::stateTitleEnd, "タイトル終了");
}

void cQdUnitSubAreaJpBonus::stateTitleEnd() {
    if (mAreaLevel < 4) return;
    if (mWaitMesGui) mWaitMesGui->hide();
    if (mSystemInstructionGui) mSystemInstructionGui->request(2);
    mInstructionGui = makeUnit(this, new cQdGuiJpBonusInstruction(mStation), 11);
    setState(&cQdUnitSubAreaJpBonus::stateRulesStart, "説明開始");
}

void cQdUnitSubAreaJpBonus::stateRulesStart() {
    if (mInstructionGui && !mInstructionGui->mDone) return;
    // The banner's grade request may still be pending: it is asked again.
    if (mSystemInstructionGui && !mSystemInstructionGui->request(3)) return;
    // Reached only once the banner has accepted its request, so the instruction display stays up
    // through the retries.
    killAndClear(mInstructionGui);
    mAreaBusy = 0;
    setState(&cQdUnitSubAreaJpBonus::stateRulesEnd, "説明終了");
}

void cQdUnitSubAreaJpBonus::stateRulesEnd() {
    if (mAreaLevel < 5) {
        // mWaitShown keeps the message from being shown again on every pass while the area stays
        // below level 5.
        if (!mWaitShown && mWaitMesGui) mWaitMesGui->show();
        mWaitShown = 1;
        return;
    }
    if (mWaitMesGui) mWaitMesGui->hide();
    setState(&cQdUnitSubAreaJpBonus::stateReadyStart, "準備開始");
}

void cQdUnitSubAreaJpBonus::stateReadyStart() {
    if (mPlayNumGui) mPlayNumGui->mUpdateRequest = 1;
    mAreaBusy = 0;
    setState(&cQdUnitSubAreaJpBonus::stateReadyEnd, "準備終了");
}

// The real start of play: once the roulette accepts the first stop, the totals return to zero,
// also for a game that is replayed after a cut.
void cQdUnitSubAreaJpBonus::stateReadyEnd() {
    if (mAreaLevel < 6 || (mRoulette && !mRoulette->requestPhase(4))) return;
    if (mCmnMes) mCmnMes->requestStart();
    mMedalScore = makeUnit(this, new cQdUnitJpBonusMedalScore(mStation), 11);
    mPlaysDone = mTotalMedals = mStepGain0 = mStepGain1 = 0;
    mCreditedValue = 0;
    setMarks(0xFF, 0);
    // In a replayed game runMain() has already taken the earlier keys back, so these counts are
    // the true start. They are recorded before the store below, so that the saved zero totals and
    // start counts belong together.
    mStepsAtStart0 = cappedSteps(0);
    mStepsAtStart1 = cappedSteps(1);
    mRecordedStart0 = mStepsAtStart0 + 1;
    mRecordedStart1 = mStepsAtStart1 + 1;
    storeToResumeRecord();
    setState(&cQdUnitSubAreaJpBonus::stateGameStart, "ゲーム開始");
}

// ---- the stops ----

void cQdUnitSubAreaJpBonus::bookStop() {
    const int32_t result = mRoulette ? mRoulette->mResult : -1;
    mLastResult = result;
    ++mPlaysDone;
    const bool counted = mLevel >= 1 && mLevel <= 3;
    // At levels 1 to 3 the last allowed stop decides the game whatever it hits; before that only a
    // full collection does. Otherwise the display gets what is left, for instance 4 after the
    // second of six stops.
    if (counted && mPlaysDone == mPlaysAllowed) {
        mGameDecided = 1;
    } else if (result == cQdUnitJpBonusRoulette::COLLECT_ALL) {
        if (mPlayNumGui) mPlayNumGui->mHideRequest = 1;
        mGameDecided = 1;
    } else if (mPlayNumGui) {
        if (mPlaysDone < mPlaysAllowed) {
            mPlayNumGui->mRemaining = uint8_t(mPlaysAllowed - mPlaysDone);
            mPlayNumGui->mUpdateRequest = 1;
        } else {
            mPlayNumGui->mRemaining = 0;
        }
    }
    const uint32_t medals = mRoulette ? mRoulette->mMedals : 0;
    // A target or panel gives either medals or steps, and a medal count of 0 tells that it was
    // steps. A full collection brings both, and a miss neither.
    const bool addMedals = (result == 0 || result == 1) ? medals > 0 : result == 2;
    const bool copySteps = (result == 0 || result == 1) ? medals == 0 : result == 2;
    if (addMedals) {
        mTotalMedals += medals;
        if (mMedalScore) mMedalScore->mPendingMedals += medals;
    }
    if (copySteps && mRoulette) {
        // The counts replace the gains instead of being added to them, so the roulette's figures
        // have to cover the whole game so far; its medals, in contrast, are added stop by stop.
        mStepGain0 = mRoulette->mStepCount0;
        mStepGain1 = mRoulette->mStepCount1;
    }
    storeToResumeRecord();
}

// The stop is booked and stored as soon as the result is known, while phase 4 may still be
// playing. An interruption during the rest of the phase therefore finds it in the totals.
void cQdUnitSubAreaJpBonus::stateGameStart() {
    if (mRoulette && !mRoulette->mResultReady) return;
    bookStop();
    setState(&cQdUnitSubAreaJpBonus::stateGameDecided, "ゲーム確定");
}

void cQdUnitSubAreaJpBonus::stateGameDecided() {
    if (mRoulette && !mRoulette->isPhaseDone(4)) return;
    // A full collection skips stateGameGoOn(), so neither phase 5 nor the finish message is
    // requested.
    if (mLastResult == cQdUnitJpBonusRoulette::COLLECT_ALL)
        setState(&cQdUnitSubAreaJpBonus::stateGameEnd, "ゲーム終了");
    else
        setState(&cQdUnitSubAreaJpBonus::stateGameGoOn, "ゲーム継続");
}

void cQdUnitSubAreaJpBonus::stateGameGoOn() {
    if (mRoulette && mRoulette->mBusy) return;
    // bookStop() has already counted this stop, so after the fifth another is asked for and after
    // the sixth the game ends. A level outside 1 to 3 ends after one stop.
    if (mLevel >= 1 && mLevel <= 3 && mPlaysDone < mPlaysAllowed) {
        if (mRoulette) mRoulette->requestPhase(4);
        setState(&cQdUnitSubAreaJpBonus::stateGameStart, "ゲーム開始");
        return;
    }
    if (mRoulette) mRoulette->requestPhase(5);
    if (mPlayNumGui) mPlayNumGui->mHideRequest = 1;
    if (mCmnMes) mCmnMes->requestFinish();
    setState(&cQdUnitSubAreaJpBonus::stateGameEnd, "ゲーム終了");
}

// The displays of the play go before the area is told that this part is over; the medal score
// stays, because stateResultWait() still has to close it.
void cQdUnitSubAreaJpBonus::stateGameEnd() {
    killAndClear(mPlayNumGui);
    killAndClear(mWaitMesGui);
    killAndClear(mSystemInstructionGui);
    nQdParty::endPrompt(mStation);
    bonusTelop(mStation, 0);
    mAreaBusy = 0;
    setState(&cQdUnitSubAreaJpBonus::stateResultStart, "結果開始");
}

// ---- the result ----

void cQdUnitSubAreaJpBonus::stateResultStart() {
    if (mAreaLevel < 7 || (mRoulette && !mRoulette->requestPhase(6))) return;
    createResult(mLastResult == cQdUnitJpBonusRoulette::COLLECT_ALL ? 1 : 0);
    // Only the credit mark is cleared, as stateReadyEnd() has cleared the step marks. A restored
    // game that goes straight to its result has not passed there, so runMain() clears both.
    setMarks(0, 0xFF);
    setState(&cQdUnitSubAreaJpBonus::stateResultWait, "結果待機");
}

void cQdUnitSubAreaJpBonus::stateResultWait() {
    // Without its display the result is paid here, as the display would.
    if (!mResultGui && !mResultCredited) creditResult();
    mResultCredited = mResultGui ? mResultGui->mCredited : 1;
    // The score is asked to close only after the result display has started and the medals are all
    // counted, so a running count is not cut off.
    if (mResultGui && mResultGui->mStarted && mMedalScore && !mMedalScore->mClosed && mMedalScore->mCountedAll)
        mMedalScore->mCloseRequest = 1;
    if (!mResultCredited) return;
    setState(&cQdUnitSubAreaJpBonus::stateResultEnd, "結果終了");
}

// Waits for both the result display and phase 6, since either may finish last.
void cQdUnitSubAreaJpBonus::stateResultEnd() {
    if (mResultGui && !mResultGui->mDone) return;
    if (mRoulette && !mRoulette->isPhaseDone(6)) return;
    mAreaBusy = 0;
    setState(&cQdUnitSubAreaJpBonus::stateEndWait, "終了待機");
}

// mEnded tells that the game is over, and the unit then stays here until mFinishRequest is set.
// Finished and aborted games both come through this state.
void cQdUnitSubAreaJpBonus::stateEndWait() {
    mEnded = 1;
    if (!mFinishRequest) return;
    setState(&cQdUnitSubAreaJpBonus::stateMainEnd, "メイン処理完了");
}

void cQdUnitSubAreaJpBonus::stateAbort() {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    if (m && m->mNotice && m->mNotice->mpCurrent) m->mNotice->closeNotice(true);
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->stop();
    // Only steps are taken back; the medal total is left as it is. The store comes afterwards and
    // leads into the same end state as a finished game.
    takeBackSteps(mStepsAtStart0, mStepsAtStart1);
    storeToResumeRecord();
    setState(&cQdUnitSubAreaJpBonus::stateEndWait, "終了待機");
}
