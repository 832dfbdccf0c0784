/*
 * Runs a timed jumping game on one station, from loading the stage to recording the result.
 * start() creates the units and prepare() binds the loaded models and lights one step at a time;
 * runMain() then enters the chain of states at the point the stored phase calls for. During play a
 * spawner releases enemies from a drawn table row, and a separate medal unit displays an amount
 * won while an effect flies across the screen. The phase and the four counters are the state that
 * survives a restart, so a change to them through the sub-area's methods is stored at once. The
 * result is settled from those counters, and cleanup() then takes everything down.
 */
#include "game/chance/cQdUnitSubAreaStamp.h"

#include "engine/app/rScheduler.h"
#include "engine/app/uScheduler.h"
#include "engine/collision/KxRandom.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/model/uModel.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/chance/cQdUnitChanceGui.h"
#include "game/hardware/QdBackupImage.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/QdPartyScene.h"
#include "game/party/QdPartyUnits.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdSysSystem.h"
#include "game/testmenu/QdTestMenuStats.h"

#include <algorithm>

KX_IMPLEMENT_CLASS(cQdUnitSubAreaStamp, cQdUnitSubAreaBase)
KX_IMPLEMENT_CLASS(cQdUnitStampEnemyCtrl, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitStampEnemyMedal, cUnit)

namespace nQdStamp {

// Two bits belong to each station, so station 2 gives 0x10; a station outside 0 to 3 gives no bits
// at all.
uint32_t channel(int32_t station) { return station >= 0 && station < 4 ? 1u << (2 * station) : 0u; }

// The result can be null, so code using it has to test it, as random() does.
cQdUnitSubAreaStamp* subArea(int32_t station) { return kxCast<cQdUnitSubAreaStamp>(nQdParty::stationSubArea(station)); }

// Draws go through here so that a generator set on the sub-area replaces the global one for that
// station alone.
KxRandom& random(int32_t station) {
    cQdUnitSubAreaStamp* s = subArea(station);
    return s && s->mpRandom ? *s->mpRandom : gRandom;
}

} // namespace nQdStamp

namespace {

// Takes over the unit: if there is no owner or registration fails, the unit is deleted here.
// Callers must therefore keep only the returned pointer and be ready for null.
template <class T>
T* track(cQdUnitSubAreaBase* owner, T* unit, uint32_t line, bool owned = false) {
    if (unit && owner && (owned ? owner->addOwnedUnit(unit, line) : owner->addUnit(unit, line))) return unit;
    delete unit;
    return nullptr;
}

// start() raises this layer and cleanup() lowers it, so both must use the same value.
constexpr uint32_t kMusicLayer = 0;
constexpr int32_t kPromptJump = 5;

} // namespace

// ---- the medal unit ----

cQdUnitStampEnemyMedal::cQdUnitStampEnemyMedal(int32_t station, uint16_t medals)
    : mStation(station), mpSub(nQdStamp::subArea(station)), mMedals(medals) {}

// The counter is created hidden, because its position and number are not set until the first
// move().
void cQdUnitStampEnemyMedal::start() {
    cUnit::start();
    auto* g = new cUnitGuiEx;
    chanceSetLayout(g, "QD/cmn/txt/gui/get_dmg");
    g->setDrawView(stationBitMask(mStation));
    g->mPriority = 0xA001;
    g->setAnimSlotCount(1);
    g->setPlay(1);
    chanceShow(g, false);
    mpCounter = track(mpSub, g, 15);
}

// State 0 sets up the display, state 1 flies the effect, and state 2 does nothing more. A frozen
// sub-area holds all of it, including the frame count.
void cQdUnitStampEnemyMedal::move() {
    if (mpSub && mpSub->frozen()) return;
    const float d = mDeltaTime;
    const bool right = nQdStamp::mirrored(mStation);
    if (mState == 0) {
        if (mpCounter) {
            chancePlay(mpCounter, "dmg_a_loop", 1);
            mpCounter->setAnimVariable(0, 0, mMedals);
            chanceShow(mpCounter, true);
        }
        chanceScreenPoint(mStation, mWorldX, mWorldY, &mScreenX, &mScreenY);
        if (mpCounter) mpCounter->mPosition = {mScreenX, mScreenY, 0.0f, 0.0f};
        mFxX = mStartX;
        mFxY = mStartY;
        mpEffect = cHvtSysUtility::newEffect("QD/cmn/eff/efl/eff_tib_b", stationBitMask(mStation));
        if (mpEffect) {
            mpEffect->mPos = {mFxX, mFxY, 500.0f, 0.0f};
            // The effect is registered as a plain cUnit, so the return value serves only as a
            // success test. On failure track() has already deleted it and the pointer must be
            // cleared.
            if (!track(mpSub, static_cast<cUnit*>(mpEffect), 13, true)) mpEffect = nullptr;
        }
        // The factor is 1/171, and 171 is 1+2+...+18. The speed grows by one step per frame, so 18
        // frames of delta 1 cover the whole distance. From x = -45 to -216 the step is -1, and the
        // moves -1, -2, ... -18 add up to -171.
        mStepX = ((right ? 216.0f : -216.0f) - mStartX) * 0.0058479533f;
        mStepY = (107.0f - mStartY) * 0.0058479533f;
        chanceSe(mStation, 1, 2);
        mState = 1;
    } else if (mState == 1) {
        // Speed is raised before the position moves. In the other order the 18 frames would add up
        // to 153 steps instead of 171 and the effect would stop short.
        mSpeedX += mStepX * d;
        mSpeedY += mStepY * d;
        mFxX += mSpeedX;
        mFxY += mSpeedY;
        if (mpEffect) mpEffect->mPos = {mFxX, mFxY, 500.0f, 0.0f};
        // Remembers whether the flight was still on before the frame count advances, so the effect
        // is killed only in the frame that crosses 18.
        const bool flying = mFrames < 18.0f;
        mFrames += d;
        if (flying && mFrames >= 18.0f) nQdParty::killAndClear(mpEffect);
        // The end needs both the finished flight and the finished counter animation, whichever
        // comes later. The unit does not remove itself; it only raises mDone.
        if (mFrames >= 18.0f && chanceSlotEnded(mpCounter)) {
            mDone = 1;
            mState = 2;
            if (mpCounter) chanceShow(mpCounter, false);
        }
    }
}

// The counter and the effect are registered with the sub-area, not with this unit, so they must be
// killed here to go away with it.
void cQdUnitStampEnemyMedal::kill() {
    nQdParty::killAndClear(mpCounter);
    nQdParty::killAndClear(mpEffect);
    cUnit::kill();
}

// ---- the spawner ----

void cQdUnitStampEnemyCtrl::start() {
    cUnit::start();
    mpSub = nQdStamp::subArea(mStation);
    mRow = uint16_t(chstamp::drawRow(nQdStamp::random(mStation)));
}

// Idle until stateCountWait() sets mState to 1. Each interval is measured from the previous entry,
// and a frozen sub-area stops the clock.
void cQdUnitStampEnemyCtrl::move() {
    if ((mpSub && mpSub->frozen()) || mState != 1) return;
    mTimer += qdFrameSeconds(mDeltaTime);
    const chstamp::Entry e = chstamp::entry(mRow, mIndex);
    if (mTimer < e.interval) return;
    // The excess over the interval is dropped, not carried over: an interval of 2 seconds reached
    // at 2.02 starts the next one from 0. At most one entry is handled per call, so a long frame
    // cannot release a burst.
    mTimer = 0.0f;
    cQdModelStampEnemy* enemy = nullptr;
    switch (e.kind) {
    case chstamp::GRUMB: enemy = new cQdModelStampGrumb(mStation); break;
    case chstamp::TARPO: enemy = new cQdModelStampTarpo(mStation); break;
    case chstamp::KRINTZ: enemy = new cQdModelStampKrintz(mStation); break;
    default: break;
    }
    // An entry of another kind creates no enemy but still uses up its interval and its place in
    // the row.
    if (enemy) track(mpSub, enemy, 12, true);
    // Going back to state 0 keeps mIndex from being used past the end of the row.
    if (++mIndex >= chstamp::kEntries) {
        mDone = 1;
        mState = 0;
    }
}

// ---- the sub-area ----

cQdUnitSubAreaStamp::cQdUnitSubAreaStamp(int32_t station, const chstamp::Resume& b)
    : cQdUnitSubAreaBase(station), mPhase(b.phase), mUsed(b.used), mWon(b.won), mHits(b.hits), mStamped(b.stamped) {}

// A null block starts a new game from the default values.
cQdUnitSubAreaStamp* cQdUnitSubAreaStamp::restore(const uint8_t* block, int32_t station) {
    return new cQdUnitSubAreaStamp(station, block ? chstamp::Resume::read(block) : chstamp::Resume{});
}

// Only the phase and the four counters are copied. The table row, the spawner's position and the
// time left are not, so a restored game draws a new row and starts its countdown afresh.
chstamp::Resume cQdUnitSubAreaStamp::block() const {
    chstamp::Resume b;
    b.phase = mPhase;
    b.used = mUsed;
    b.won = mWon;
    b.hits = mHits;
    b.stamped = mStamped;
    return b;
}

cQdUnitSatelliteManager* cQdUnitSubAreaStamp::manager() const { return nQdParty::manager(mStation); }

bool cQdUnitSubAreaStamp::blocked() const {
    const cQdUnitSatelliteManager* m = manager();
    return m && m->isPlayBlocked();
}

// Credit is added before the total is stored, and a zero amount stores nothing. The total is
// summed in 32 bits and capped, so 65530 + 10 gives 65535 instead of wrapping to 4; the credit
// still receives the full 10.
void cQdUnitSubAreaStamp::pay(uint16_t medals) {
    if (medals == 0) return;
    if (cQdUnitSatelliteManager* m = manager()) m->addCredit(medals);
    mWon = uint16_t(std::min<uint32_t>(uint32_t(mWon) + medals, 0xFFFF));
    storeToResumeRecord();
}

// Like the other counters it stops at 0xFFFF instead of wrapping to 0, which would falsify the
// settlement.
void cQdUnitSubAreaStamp::countJump() {
    if (mUsed < 0xFFFF) ++mUsed;
    storeToResumeRecord();
}

void cQdUnitSubAreaStamp::countHit() {
    if (mHits < 0xFFFF) ++mHits;
    storeToResumeRecord();
}

void cQdUnitSubAreaStamp::countStamp() {
    if (mStamped < 0xFFFF) ++mStamped;
    storeToResumeRecord();
}

// Phases here run 1 from the title, 2 in play, 3 once play has ended and 4 once the result is
// recorded. Setting and storing belong together because runMain() chooses its entry state from the
// stored value.
void cQdUnitSubAreaStamp::setPhase(uint32_t phase) {
    mPhase = phase;
    storeToResumeRecord();
}

void cQdUnitSubAreaStamp::start() {
    cQdUnitSubAreaBase::start();
    const int32_t s = mStation;
    if (cQdAreaMain* area = cQdAreaMain::getCurrent(); area && area->mpBgManager && s >= 0 && s < 4)
        area->mpBgManager->hideStationBg(uint32_t(s));
    // Mirrored stations view the same scene from the opposite side, at x 114 instead of -114.
    const float x = nQdStamp::mirrored(s) ? 114.0f : -114.0f;
    if (uOrthoCamera* c = nQdPartyScene::newCamera(x, 51.0f, 3000.0f, 128.0f, 1.0f)) {
        c->mTargetPos = {x, 51.0f, 0.0f, 0.0f};
        mpCamera = track(this, c, 10);
        nQdPartyScene::assignCamera(mpCamera, s);
    }
    const char* const paths[2] = {"QD/cmn/sch/play/play_lgt", "QD/p_jmp/sch/bg/bg_pa00/bg_pa00_bg"};
    // The slots are in the same order as the paths; the loop relies on the matching index.
    uScheduler** slots[2] = {&mpLights, &mpBackground};
    for (int32_t i = 0; i < 2; ++i) {
        uScheduler* u = uScheduler::allocate();
        if (!u) continue;
        auto* sch = static_cast<rScheduler*>(cHvtSysUtility::loadResource(paths[i], &rScheduler::DTI));
        u->setScheduler(sch);
        // The local reference is given up only after the unit has received the schedule. A failed
        // load leaves the unit without one, which prepare() steps over.
        if (sch) sch->release();
        u->mLoop = false;
        // Bit 14 stays off until prepare() has bound the units of both schedules and turns it on.
        u->setFlagBit14(false);
        *slots[i] = track(this, u, 16);
    }
    mpPlayer = track(this, new cQdModelStampPlayer(s), 11);
    mpGround = track(this, new cQdModelStampGround(s), 10);
    mpSpawner = track(this, new cQdUnitStampEnemyCtrl(s), 10);
    mpUseMedal = track(this, new cQdUnitChanceGuiUseMedal(s, 2.0f), 15);
    mpInsertMedal = track(this, new cQdUnitChanceGuiMedalisPut(s), 15);
    // This also runs after a restore, so a resumed game gets the full time limit again.
    if (cQdUnitStTimer* t = nQdParty::stationTimer(s)) {
        t->stop();
        t->startCountdown(chstamp::kTimeLimit);
    }
    nQdParty::endPrompt(s);
    nQdParty::setLamps(s, 0);
    if (cQdUnitSound* snd = nQdParty::sound(); snd && s >= 0 && s < 4) snd->raiseLayerDemand(uint32_t(s), kMusicLayer);
}

// One unit a frame; a schedule the pack lacks is not waited for.
void cQdUnitSubAreaStamp::prepare() {
    setStateLabel("初期化処理");
    const uint32_t views = stationBitMask(mStation);
    if (mPrepareStep == 0) {
        if (mpBackground && mpBackground->getScheduler()) {
            const int32_t i = mpBackground->findUnit(&uModel::DTI, "st03");
            // Returning without advancing mPrepareStep repeats the same search on the next call
            // until the unit turns up.
            if (i < 0) return;
            mpStage = static_cast<uModel*>(mpBackground->getUnit(uint32_t(i)));
            mpStage->setDrawView(views);
            mpStage->mScale = {0.7f, 0.7f, 0.7f, 0.0f};
        }
        mPrepareStep = 1;
        return;
    }
    static const char* const kLights[2] = {"Infinite01G0", "Infinite02G1"};
    // The loop never makes a second pass, since each path through it returns. Step 1 binds the
    // first light, step 2 the second, and at step 3 the code below runs.
    while (mPrepareStep <= 2) {
        if (mpLights && mpLights->getScheduler()) {
            const int32_t i = mpLights->findUnit(&cUnit::DTI, kLights[mPrepareStep - 1]);
            if (i < 0) return;
            mpLights->getUnit(uint32_t(i))->setDrawView(views);
        }
        ++mPrepareStep;
        return;
    }
    for (uScheduler* u : {mpLights, mpBackground})
        if (u) u->setFlagBit14(true);
    setState(&cQdUnitSubAreaStamp::stateReady, "準備完了");
}

// Phase 4 goes straight to the end so that nothing is recorded twice, and phase 3 goes to the
// result without replaying. Phases 0 to 2 begin again at the title with the restored counters
// kept.
void cQdUnitSubAreaStamp::runMain() {
    if (mPhase >= 4) {
        setState(&cQdUnitSubAreaStamp::stateMainEnd, "メイン処理終了");
        return;
    }
    if (mPhase == 3) {
        setState(&cQdUnitSubAreaStamp::stateResult, "メイン終了確定");
        return;
    }
    // Only a new game sets the play state; stateTitle() stores phase 1, so a resumed game skips
    // this.
    if (mPhase == 0) nQdParty::setPlayState(mStation, 13);
    setState(&cQdUnitSubAreaStamp::stateTitle, "タイトル表示");
}

void cQdUnitSubAreaStamp::stateTitle() {
    mpTitle = track(this, new cQdGuiStampTitle(mStation), 15);
    setPhase(1);
    setState(&cQdUnitSubAreaStamp::stateTitleWait, "タイトル表示終了待ち");
}

void cQdUnitSubAreaStamp::stateTitleWait() {
    // A title that could not be created is not waited for; the later states treat their displays
    // the same way.
    if (mpTitle && !mpTitle->mDone) return;
    killAndClear(mpTitle);
    setState(&cQdUnitSubAreaStamp::stateExplain, "ゲーム説明");
}

void cQdUnitSubAreaStamp::stateExplain() {
    mpInstruction = track(this, new cQdGuiStampInstruction(mStation), 15);
    setState(&cQdUnitSubAreaStamp::stateExplainWait, "ゲーム説明終了待ち");
}

void cQdUnitSubAreaStamp::stateExplainWait() {
    if (mpInstruction && !mpInstruction->mDone) return;
    // The use-medal display must be idle before it is played here; stateStart() then waits for
    // this run to end.
    if (mpUseMedal && mpUseMedal->isPlaying()) return;
    if (mpUseMedal) mpUseMedal->play();
    killAndClear(mpInstruction);
    setState(&cQdUnitSubAreaStamp::stateStart, "スタート表示");
}

void cQdUnitSubAreaStamp::stateStart() {
    if (mpUseMedal && (mpUseMedal->isPlaying() || mpUseMedal->mMode != 1)) return;
    setState(&cQdUnitSubAreaStamp::stateCountWait, "カウントダウン表示終了待ち");
}

// Does not wait, despite its label: a single call opens play by releasing the timer, the spawner
// and the credit watch together, then stores phase 2.
void cQdUnitSubAreaStamp::stateCountWait() {
    cQdUnitSatelliteManager* m = manager();
    if (m && m->mNotice) m->mNotice->showEvent(21, nullptr);
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->mPaused = 0;
    nQdParty::showIndicator(mStation, true);
    mRunning = 1;
    if (mpSpawner) mpSpawner->mState = 1;
    if (mpInsertMedal) mpInsertMedal->setCreditWatch(true);
    updateJumpPrompt();
    setPhase(2);
    setState(&cQdUnitSubAreaStamp::stateGame, "ゲーム処理");
}

// The old prompt is ended in both cases, so a new one never opens over it. The lamps and
// mPromptShown follow even without a panel, which keeps updateJumpPrompt() from repeating the
// change.
void cQdUnitSubAreaStamp::showJumpPrompt(bool on) {
    cQdUnitSatelliteManager* m = manager();
    cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
    if (panel) {
        panel->endPrompt();
        if (on) {
            panel->showPrompt(kPromptJump);
            if (panel->mpPromptGui) panel->mpPromptGui->playAnim(0, "op_b_1jump", -1);
        }
    }
    nQdParty::setLamps(mStation, on ? 1 : 0);
    mPromptShown = on ? 1 : 0;
}

// Acts only when the wanted state differs from the shown one, so the prompt is not reopened on
// every call. It is wanted only with credit left and bets accepted; missing station data counts as
// not wanted.
void cQdUnitSubAreaStamp::updateJumpPrompt() {
    cQdUnitSatelliteManager* m = manager();
    const cQdSatelliteData* d = m ? m->getData() : nullptr;
    const uint16_t credit = nQdParty::clampedCredit(mStation);
    const bool wanted = credit > 0 && d && d->mBetAccept;
    if (wanted && !mPromptShown) showJumpPrompt(true);
    else if (!wanted && mPromptShown) showJumpPrompt(false);
    // The trigger, not the prompt, is tested here, because with no credit the prompt is already
    // hidden.
    if (credit == 0 && m && m->mControlPanel && m->mControlPanel->mButtonB.trigger) m->showCreditEmpty();
}

// After endGame() clears mRunning, this state stays current and calls stateResult() until the
// closing notice is gone and the result moves the state on.
void cQdUnitSubAreaStamp::stateGame() {
    if (mRunning) {
        updateJumpPrompt();
        const cQdUnitStTimer* t = nQdParty::stationTimer(mStation);
        // Without a timer the time counts as used up, so the game ends at once instead of running
        // without limit.
        const int32_t left = t ? t->mTime : 0;
        if (left != mLastSecond) {
            // Sounds on each change down to 3, 2, 1 and 0; a negative mLastSecond means there is
            // no earlier reading, and the first one stays silent.
            if (left <= 3 && mLastSecond >= 0) chanceSe(mStation, 1, 44);
            mLastSecond = left;
        }
        if ((mpPlayer && mpPlayer->mFallen) || left <= 0) endGame();
        return;
    }
    stateResult();
}

void cQdUnitSubAreaStamp::endGame() {
    cQdUnitSatelliteManager* m = manager();
    if (m && m->mNotice) m->mNotice->showEvent(22, nullptr);
    nQdParty::showIndicator(mStation, false);
    // Only a fall leaves time on the clock, so only then must the timer be stopped.
    if (mpPlayer && mpPlayer->mFallen)
        if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->mPaused = 1;
    mRunning = 0;
    if (mpInsertMedal) mpInsertMedal->setCreditWatch(false);
    nQdParty::endPrompt(mStation);
    nQdParty::setLamps(mStation, 0);
    mPromptShown = 0;
    // Stored before the result is recorded: a restart from here goes directly to stateResult() and
    // still settles the game.
    setPhase(3);
}

// Settles the counters with the station's payout rate, or 0 when there is no central record. It
// adds to the statistics and subtracts from the stock, so a second call would count the game
// twice.
void cQdUnitSubAreaStamp::recordResult() {
    const cQdBackupDataCenter* c = nQdParty::centreRecord();
    const uint8_t rate = c && mStation >= 0 && mStation < 4 ? c->mPayoutRate[mStation] : 0;
    const chstamp::Settlement st = chstamp::settle(block(), rate);
    cQdUnitSatelliteManager* m = manager();
    if (QdGameLogData* log = m && m->mStatistics ? m->mStatistics->log() : nullptr)
        addGrumbGameStats(log, mStation, st.bet, st.win, st.hitBucket, st.defeated);
    if (m) m->recordPhaseHistory(chstamp::Settlement::kHistoryKind, st.historyValue);
    if (cQdBackupDataSatellite* r = nQdParty::satRecord(); r && mStation >= 0 && mStation < 4)
        r->mWaveStock[mStation] -= st.poolCharge;
}

// Phase 4 is stored in the frame that records the result: a cut after it
// records nothing again.
void cQdUnitSubAreaStamp::stateResult() {
    // Waits for the notice opened by endGame() to close before anything is recorded.
    if (nQdParty::noticeOpen(mStation)) return;
    recordResult();
    setPhase(4);
    setState(&cQdUnitSubAreaStamp::stateFinished, "メイン処理完了");
}

void cQdUnitSubAreaStamp::stateFinished() { setState(&cQdUnitSubAreaStamp::stateMainEnd, "メイン処理完了"); }

// The timer is touched only when the blocked state changes during play, so the pause set by
// endGame() after a fall is not undone. mBlocked is updated outside play too, which keeps the next
// comparison correct.
void cQdUnitSubAreaStamp::mainHook() {
    const bool now = blocked();
    if (now != bool(mBlocked) && mRunning)
        if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->mPaused = now ? 1 : 0;
    mBlocked = now ? 1 : 0;
    // A finish request leaves from whichever main state is current and does not alter the stored
    // phase.
    if (mFinishRequest && hasPhase(PHASE_MAIN_RUNNING)) {
        mStopHandled = 1;
        setState(&cQdUnitSubAreaStamp::stateMainEnd, "メイン処理終了");
    }
}

void cQdUnitSubAreaStamp::cleanup() {
    const int32_t s = mStation;
    nQdParty::endPrompt(s);
    if (cQdUnitStTimer* t = nQdParty::stationTimer(s)) {
        t->stop();
        t->mTime = 0;
        t->mPaused = 1;
    }
    nQdParty::setLamps(s, 0);
    nQdParty::showIndicator(s, false);
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice && m->mNotice->mpCurrent) m->mNotice->closeNotice(true);
    if (cQdUnitSound* snd = nQdParty::sound(); snd && s >= 0 && s < 4) snd->lowerLayerDemand(uint32_t(s), kMusicLayer);
    // The camera is detached before it is killed below, and only if the screen still uses this
    // one, so a camera set by someone else stays in place.
    if (cQdSysSystem* y = cQdSysSystem::getInstance(); y && y->mpScreenDraw && s >= 0 && s < 4 && mpCamera &&
                                                       y->mpScreenDraw->getStationCamera(uint32_t(s)) == mpCamera)
        y->mpScreenDraw->setStationCamera(nullptr, uint32_t(s));
    // The stage model came out of the background schedule and is not registered by this class, so
    // its pointer is dropped, not killed.
    mpStage = nullptr;
    killAndClear(mpLights);
    killAndClear(mpBackground);
    killAndClear(mpCamera);
    killAndClear(mpPlayer);
    killAndClear(mpGround);
    killAndClear(mpSpawner);
    killAndClear(mpTitle);
    killAndClear(mpInstruction);
    killAndClear(mpUseMedal);
    killAndClear(mpInsertMedal);
    setState(&cQdUnitSubAreaStamp::stateCleanupDone, "後始末完了");
}
