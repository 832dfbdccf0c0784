/*
 * Runs one station through the party jump game, from preparation to the shown result, as a chain
 * of state methods. The centre drives it through mCommand: a state waits until the command number
 * is high enough, does its work, and acknowledges it so that the stations keep in step. The
 * counters and the progress are written to the resume record as they change, and runMain() uses
 * the progress to pick the entry point after a restore. mainHook() can cut the chain short when
 * the station has to leave.
 */
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"

#include "engine/gui/cUnitGuiEx.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitStCockpit.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/party/QdPartyArea.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/cQdAreaPtJump.h"
#include "game/party/cQdUnitPtJmpBgManager.h"
#include "game/party/cQdUnitPtJmpCenterCtrl.h"
#include "game/party/jump/cQdGuiPtJmpInsertMedal.h"
#include "game/party/jump/cQdGuiPtJmpInstruction.h"
#include "game/party/jump/cQdGuiPtJmpPlayer.h"
#include "game/party/jump/cQdGuiPtJmpResult.h"
#include "game/party/jump/cQdGuiPtJmpTitle.h"
#include "game/party/jump/cQdGuiPtJmpWaitMes.h"
#include "game/party/jump/cQdModelPtJmpGround.h"
#include "game/party/jump/cQdModelPtJmpPlayer.h"
#include "game/party/jump/cQdUnitPtJmpBlockCtrl.h"
#include "game/party/jump/cQdUnitPtJmpCmnBlockCtrl.h"
#include "game/party/jump/cQdUnitPtJmpCoinCtrl.h"
#include "game/party/jump/cQdUnitPtJmpEnemyCtrl.h"
#include "game/shell/QdFrameTime.h"
#include "game/testmenu/QdTestMenuStats.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS_RECORD(cQdUnitSubAreaPtJmp, cQdUnitSubAreaBase)

namespace {

// Low byte first, whatever the host's byte order: the bytes 0x2C, 0x01 read as 300. putU16() is
// the exact inverse.
uint16_t getU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void putU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The notice seconds of the station screen.
enum : int32_t { NOTICE_COUNT_3 = 20, NOTICE_START = 21, NOTICE_FINISH = 22 };
constexpr int32_t kJumpPrompt = 5;
constexpr float kPlayerGuiAfter = 1.6f;

// Taking the pointer by reference lets it be cleared here, so a second call does nothing and later
// null checks see the unit as gone.
template <class T>
void killUnit(T*& unit) {
    if (unit) unit->kill();
    unit = nullptr;
}

} // namespace

// ---- the resume block ----

QdPtJmpResumeBlock QdPtJmpResumeBlock::read(const uint8_t* b) {
    // The block takes 25 bytes: the progress in 0-3, ten 16-bit counters in 4-23 and the
    // initialised flag in 24. The caller must supply all of them, as no length is checked.
    QdPtJmpResumeBlock r;
    std::memcpy(&r.progress, b, 4);
    r.bet = getU16(b + 4);
    r.win = getU16(b + 6);
    r.brickHits = getU16(b + 8);
    r.chanceHits = getU16(b + 10);
    r.upperHits = getU16(b + 12);
    r.lowerHits = getU16(b + 14);
    r.enemiesAppeared = getU16(b + 16);
    r.enemiesDefeated = getU16(b + 18);
    r.keyA = getU16(b + 20);
    r.keyB = getU16(b + 22);
    r.initialised = b[24];
    return r;
}

// The offsets must match read() one for one; moving a field in only one of the two would mix up
// the counters on the next restore.
void QdPtJmpResumeBlock::write(uint8_t* b) const {
    std::memcpy(b, &progress, 4);
    putU16(b + 4, bet);
    putU16(b + 6, win);
    putU16(b + 8, brickHits);
    putU16(b + 10, chanceHits);
    putU16(b + 12, upperHits);
    putU16(b + 14, lowerHits);
    putU16(b + 16, enemiesAppeared);
    putU16(b + 18, enemiesDefeated);
    putU16(b + 20, keyA);
    putU16(b + 22, keyB);
    b[24] = initialised;
}

// ---- construction ----

cQdUnitSubAreaPtJmp::cQdUnitSubAreaPtJmp(int32_t station, const QdPtJmpResumeBlock& b)
    : cQdUnitSubAreaBase(station), mpArea(nQdParty::runningArea()) {
    // A stored progress outside 0-2 reads as its nearest end.
    mProgress = b.progress < PROGRESS_NONE ? PROGRESS_NONE : b.progress > PROGRESS_SHOWN ? PROGRESS_SHOWN : b.progress;
    mBet = b.bet;
    mWin = b.win;
    mBrickHits = b.brickHits;
    mChanceHits = b.chanceHits;
    mUpperHits = b.upperHits;
    mLowerHits = b.lowerHits;
    mEnemiesAppeared = b.enemiesAppeared;
    mEnemiesDefeated = b.enemiesDefeated;
    mKeyA = b.keyA;
    mKeyB = b.keyB;
    mInitialised = b.initialised;
    // Only a block that does not yet carry the flag gets here, so a restored game does not take
    // the bet setting again. mLowBet is not part of the block.
    if (!mInitialised) {
        mInitialised = 1;
        const cQdUnitSatelliteManager* m = nQdParty::manager(station);
        mLowBet = m && m->isPartyAllowed() ? 1 : 0;
    }
    // Storing at once puts the corrected progress and the initialised flag into the record before
    // the first counter changes.
    storeToResumeRecord();
}

cQdUnitSubAreaPtJmp* cQdUnitSubAreaPtJmp::create(int32_t station) {
    return new cQdUnitSubAreaPtJmp(station, QdPtJmpResumeBlock{});
}

// A missing block is treated as a new game.
cQdUnitSubAreaPtJmp* cQdUnitSubAreaPtJmp::createFromBackup(const uint8_t* block, int32_t station) {
    if (!block) return create(station);
    return new cQdUnitSubAreaPtJmp(station, QdPtJmpResumeBlock::read(block));
}

void cQdUnitSubAreaPtJmp::saveState(uint8_t* bytes) { counts().write(bytes); }

QdPtJmpResumeBlock cQdUnitSubAreaPtJmp::counts() const {
    QdPtJmpResumeBlock b;
    b.progress = mProgress;
    b.bet = mBet;
    b.win = mWin;
    b.brickHits = mBrickHits;
    b.chanceHits = mChanceHits;
    b.upperHits = mUpperHits;
    b.lowerHits = mLowerHits;
    b.enemiesAppeared = mEnemiesAppeared;
    b.enemiesDefeated = mEnemiesDefeated;
    b.keyA = mKeyA;
    b.keyB = mKeyB;
    b.initialised = mInitialised;
    return b;
}

// The result is a copy that includes whether a player was present, so the static
// recordPartyResult() can work from it without the sub-area.
QdPtJmpResult cQdUnitSubAreaPtJmp::takeResult() const {
    QdPtJmpResult r;
    r.player = nQdParty::hasPlayer(mStation) ? 1 : 0;
    r.counts = counts();
    return r;
}

// ---- helpers ----

void cQdUnitSubAreaPtJmp::addTracked(cUnit* unit, uint32_t line) {
    if (unit && !addUnit(unit, line)) delete unit;
}

template <class Gui>
void cQdUnitSubAreaPtJmp::showMessage(Gui* gui, bool show) {
    if (!gui) return;
    // A request of 1 shows the message and 2 hides it. mShown keeps the last request, which
    // stateGameStart() compares against so that it does not ask again every frame.
    gui->mRequest = show ? 1 : 2;
    gui->mShown = show ? 1 : 0;
}

namespace {

void showNotice(int32_t station, int32_t kind) {
    cQdUnitSatelliteManager* m = nQdParty::manager(station);
    if (m && m->mNotice) m->mNotice->showEvent(kind, nullptr);
}

} // namespace

// When the GUI cannot be added the pointer goes back to null, and stateResultStart() takes a null
// GUI as finished, so the station still moves on.
void cQdUnitSubAreaPtJmp::createResultGui() {
    mpResultGui = new cQdGuiPtJmpResult(mStation, mWin);
    if (!mpResultGui) return;
    mpResultGui->setDrawView(stationBitMask(mStation));
    if (!addUnit(mpResultGui, kGuiLine)) {
        delete mpResultGui;
        mpResultGui = nullptr;
    }
}

// ---- start, preparation, clean-up ----

void cQdUnitSubAreaPtJmp::start() {
    if (cQdAreaPtJump* area = kxCast<cQdAreaPtJump>(nQdParty::runningArea()); area && area->mpBgManager)
        area->mpBgManager->assignStation(mStation);
    const int32_t s = mStation;
    addTracked(mpGround = new cQdModelPtJmpGround(s), kControlLine);
    addTracked(mpBlockCtrl = new cQdUnitPtJmpBlockCtrl(s), kControlLine);
    addTracked(mpPlayer = new cQdModelPtJmpPlayer(s), kPlayerLine);
    addTracked(mpCmnBlockCtrl = new cQdUnitPtJmpCmnBlockCtrl(s), kControlLine);
    addTracked(mpCoinCtrl = new cQdUnitPtJmpCoinCtrl(s), kControlLine);
    addTracked(mpEnemyCtrl = new cQdUnitPtJmpEnemyCtrl(s), kControlLine);
    addTracked(mpWaitGui = new cQdGuiPtJmpWaitMes(s), kGuiLine);
    addTracked(mpInsertGui = new cQdGuiPtJmpInsertMedal(s), kGuiLine);
    addTracked(mpPlayerGui = new cQdGuiPtJmpPlayer(s), kGuiLine);
    // The countdown takes its length from the centre, or from the default limit without one. It is
    // set up here, but its pause is lifted only in stateReadyEnd().
    const cQdUnitPtJmpCenterCtrl* centre = nQdParty::jumpCentre();
    if (cQdUnitStTimer* t = nQdParty::stationTimer(s))
        t->startCountdown(int32_t(centre ? centre->mTimeLimit : cQdUnitPtJmpCenterCtrl::kTimeLimit));
}

void cQdUnitSubAreaPtJmp::prepare() {
    mPrepareFrames = 0;
    setState(&cQdUnitSubAreaPtJmp::statePrepareWait, nullptr);
}

void cQdUnitSubAreaPtJmp::statePrepareWait() {
    // The frame counter stands behind the command test, so frames without a command do not count.
    // The first call with a command raises it to 1 and returns; the second reaches 2 and
    // acknowledges.
    if (mCommand.mNumber < 0 || ++mPrepareFrames < 2) return;
    mCommand.ack();
    setState(&cQdUnitSubAreaPtJmp::stateReady, "準備完了");
}

void cQdUnitSubAreaPtJmp::cleanup() {
    // killUnit() accepts null, so the title, instruction and result GUIs can be listed here even
    // when the game did not get as far as creating them.
    killUnit(mpGround);
    killUnit(mpBlockCtrl);
    killUnit(mpPlayer);
    killUnit(mpCmnBlockCtrl);
    killUnit(mpCoinCtrl);
    killUnit(mpTitleGui);
    killUnit(mpInstructionGui);
    killUnit(mpResultGui);
    killUnit(mpEnemyCtrl);
    killUnit(mpWaitGui);
    killUnit(mpInsertGui);
    killUnit(mpPlayerGui);
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->stop();
    setState(&cQdUnitSubAreaPtJmp::stateCleanupDone, "後始末完了");
}

// ---- the main phase ----

void cQdUnitSubAreaPtJmp::runMain() {
    const int32_t s = mStation;
    // An empty station skips the whole game: its command is set to the result step and it goes on
    // to wait for the end behind the waiting message.
    if (!nQdParty::hasPlayer(s)) {
        showMessage(mpWaitGui, true);
        mCommand.mNumber = CMD_RESULT;
        nQdParty::endPrompt(s);
        nQdParty::setLamps(s, 0);
        setState(&cQdUnitSubAreaPtJmp::stateResultEnd, "結果終了");
        return;
    }
    const int32_t c = mCommand.mNumber;
    // The higher command is tested first, because the intro test below would accept it as well. A
    // command below both leaves the state unchanged.
    if (c >= CMD_RESULT) {
        // A result that was already seen before a restore is not shown again.
        if (mProgress >= PROGRESS_SHOWN) {
            setState(&cQdUnitSubAreaPtJmp::stateResultEnd, "結果終了");
        } else {
            createResultGui();
            setState(&cQdUnitSubAreaPtJmp::stateResultStart, "結果開始");
        }
    } else if (c >= CMD_INTRO) {
        // Progress left from an earlier game is cleared, because mainHook() reads PROGRESS_NONE as
        // a game that is still to be ended.
        if (mProgress > PROGRESS_NONE) {
            mProgress = PROGRESS_NONE;
            storeToResumeRecord();
        }
        setState(&cQdUnitSubAreaPtJmp::stateIntroStart, "導入開始");
        nQdParty::setPlayState(s, kPlayStateIntro);
    }
}

void cQdUnitSubAreaPtJmp::stateIntroStart() {
    mCommand.ack();
    setState(&cQdUnitSubAreaPtJmp::stateIntroEnd, "導入終了");
}

void cQdUnitSubAreaPtJmp::stateIntroEnd() {
    // The test is for a lower number, not for inequality, so a station that lags behind a centre
    // already past the title is still let through.
    if (mCommand.mNumber < CMD_TITLE) return;
    addTracked(mpTitleGui = new cQdGuiPtJmpTitle(mStation), kGuiLine);
    setState(&cQdUnitSubAreaPtJmp::stateTitleStart, "タイトル開始");
}

void cQdUnitSubAreaPtJmp::stateTitleStart() {
    mTitleTime += qdFrameSeconds(mDeltaTime);
    // The player marker appears 1.6 seconds into the title, once, and stays until stateReadyEnd()
    // hides it.
    if (mTitleTime >= kPlayerGuiAfter && !mPlayerGuiPlaced) {
        mPlayerGuiPlaced = 1;
        if (mpPlayerGui) {
            mpPlayerGui->mWorldX = int32_t(mpPlayer ? mpPlayer->mPos.x : 0.0f);
            // The marker sits 33 units above the player's origin: a player at y = 100 puts it at
            // 133. Without a player model it falls back to (0, 33).
            mpPlayerGui->mWorldY = int32_t((mpPlayer ? mpPlayer->mPos.y : 0.0f) + 33.0f);
            mpPlayerGui->setBits(FLAG_DISP, true);
            mpPlayerGui->mShow = 1;
            mpPlayerGui->mMode = 1;
        }
    }
    // A title that cannot be shown is done.
    if (mpTitleGui && !mpTitleGui->mDone) return;
    killUnit(mpTitleGui);
    mCommand.ack();
    setState(&cQdUnitSubAreaPtJmp::stateTitleEnd, "タイトル終了");
}

void cQdUnitSubAreaPtJmp::stateTitleEnd() {
    if (mCommand.mNumber < CMD_RULES) return;
    addTracked(mpInstructionGui = new cQdGuiPtJmpInstruction(mStation), kGuiLine);
    setState(&cQdUnitSubAreaPtJmp::stateRulesStart, "説明開始");
}

void cQdUnitSubAreaPtJmp::stateRulesStart() {
    // As with the title, a missing instruction GUI counts as read, so the acknowledgement still
    // goes out.
    if (mpInstructionGui && !mpInstructionGui->mDone) return;
    killUnit(mpInstructionGui);
    mCommand.ack();
    setState(&cQdUnitSubAreaPtJmp::stateRules, "説明");
}

void cQdUnitSubAreaPtJmp::stateRules() {
    // The first call only counts. The centre gets a frame to answer the acknowledgement, and if it
    // has already called the ready step the waiting message is skipped.
    if (++mRulesFrames < 2) return;
    // The other stations are still reading.
    if (mCommand.mNumber < CMD_READY) showMessage(mpWaitGui, true);
    setState(&cQdUnitSubAreaPtJmp::stateRulesEnd, "説明終了");
}

void cQdUnitSubAreaPtJmp::stateRulesEnd() {
    if (mCommand.mNumber < CMD_READY) return;
    showMessage(mpWaitGui, false);
    showNotice(mStation, NOTICE_COUNT_3);
    setState(&cQdUnitSubAreaPtJmp::stateReadyStart, "準備開始");
}

void cQdUnitSubAreaPtJmp::stateReadyStart() {
    // The acknowledgement is held back until the count-in notice has closed, so the centre does
    // not hear that the station is ready while the count is still on screen.
    if (nQdParty::noticeOpen(mStation)) return;
    mCommand.ack();
    setState(&cQdUnitSubAreaPtJmp::stateReadyEnd, "準備終了");
}

void cQdUnitSubAreaPtJmp::stateReadyEnd() {
    // Play begins here: the marker goes away, the timer is released, and the jump prompt replaces
    // whatever prompt was open.
    if (mCommand.mNumber < CMD_GAME) return;
    const int32_t s = mStation;
    if (mpPlayerGui) {
        mpPlayerGui->setBits(FLAG_DISP, false);
        mpPlayerGui->mShow = 0;
        mpPlayerGui->mMode = 0;
    }
    showNotice(s, NOTICE_START);
    if (cQdUnitStTimer* t = nQdParty::stationTimer(s)) t->mPaused = 0;
    if (cQdUnitSatelliteManager* m = nQdParty::manager(s)) {
        if (m->mControlPanel) {
            m->mControlPanel->endPrompt();
            m->mControlPanel->showPrompt(kJumpPrompt);
        }
        nQdParty::showIndicator(s, true);
    }
    setState(&cQdUnitSubAreaPtJmp::stateGameStart, "ゲーム開始");
}

// The seconds the station's timer shows; without a timer, those left on
// the centre's clock, so the game still ends.
int32_t cQdUnitSubAreaPtJmp::secondsLeft() const {
    if (const cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) return t->mTime;
    const cQdUnitPtJmpCenterCtrl* c = nQdParty::jumpCentre();
    // The cast drops the fraction, so 2.5 seconds left read as 2, and less than one second reads
    // as 0 and ends the game.
    return c ? int32_t(c->mTimeLimit - c->mElapsed) : 0;
}

void cQdUnitSubAreaPtJmp::countWin(uint16_t medals) {
    // The total is stored with every win, so a restore keeps the medals won so far; the result GUI
    // is built from the same field.
    mWin = uint16_t(mWin + medals);
    storeToResumeRecord();
}

// This state lasts for the whole of play. It asks for medals while the credit is empty, gives the
// three-second warning, and ends the game when the time is up.
void cQdUnitSubAreaPtJmp::stateGameStart() {
    const int32_t s = mStation;
    const uint16_t credit = nQdParty::clampedCredit(s);
    if (mpInsertGui) {
        // Comparing with mShown sends a request only when the credit passes between zero and above
        // zero.
        if (credit == 0 && !mpInsertGui->mShown) showMessage(mpInsertGui, true);
        else if (credit > 0 && mpInsertGui->mShown) showMessage(mpInsertGui, false);
    }
    const int32_t left = secondsLeft();
    // The time reads 3 for many frames in a row, so the flag keeps the count notice from being
    // reopened on each of them.
    if (left == 3 && !mWarningShown) {
        showNotice(s, NOTICE_COUNT_3);
        mWarningShown = 1;
    }
    // An open notice holds the end back even at zero seconds, so the finish notice does not cut
    // off the final count.
    if (nQdParty::noticeOpen(mStation) || left > 0) return;
    if (mpInsertGui && mpInsertGui->mShown) showMessage(mpInsertGui, false);
    showNotice(s, NOTICE_FINISH);
    nQdParty::endPrompt(s);
    nQdParty::showIndicator(mStation, false);
    mGameEnd = 1;
    setState(&cQdUnitSubAreaPtJmp::stateGame, "ゲーム");
}

void cQdUnitSubAreaPtJmp::stateGame() {
    // The game is recorded as over only once the finish notice has closed. From then on mainHook()
    // takes its second branch and no longer tears the game down.
    if (nQdParty::noticeOpen(mStation)) return;
    mCommand.ack();
    mProgress = PROGRESS_OVER;
    storeToResumeRecord();
    setState(&cQdUnitSubAreaPtJmp::stateGameEnd, "ゲーム終了");
}

void cQdUnitSubAreaPtJmp::stateGameEnd() {
    if (mCommand.mNumber < CMD_RESULT) return;
    createResultGui();
    setState(&cQdUnitSubAreaPtJmp::stateResultStart, "結果開始");
}

void cQdUnitSubAreaPtJmp::stateResultStart() {
    if (mpResultGui && !mpResultGui->mDone) return;
    killUnit(mpResultGui);
    // Stored after the GUI is done, not when it opens, so a restore in the middle of the result
    // brings the result up again, while a later one skips it.
    mProgress = PROGRESS_SHOWN;
    storeToResumeRecord();
    setState(&cQdUnitSubAreaPtJmp::stateResultEnd, "結果終了");
}

void cQdUnitSubAreaPtJmp::stateResultEnd() {
    mCommand.ack();
    setState(&cQdUnitSubAreaPtJmp::stateAwaitEnd, "終了待機");
}

void cQdUnitSubAreaPtJmp::stateAwaitEnd() {
    // A station without a player has nothing to wait for and acknowledges on every call, whatever
    // step the centre is at.
    if (!nQdParty::hasPlayer(mStation)) mCommand.ack();
    if (!mFinishRequest) return;
    showMessage(mpWaitGui, false);
    mEndFlag = 1;
    setState(&cQdUnitSubAreaPtJmp::stateMainEnd, "メイン処理完了");
}

// A station the area found blocked ends its own game once.
void cQdUnitSubAreaPtJmp::mainHook() {
    // mForcedEnd makes this a one-time action, although the leave request may stay set.
    if (mForcedEnd || !mLeaveRequest || !nQdParty::hasPlayer(mStation)) return;
    const int32_t s = mStation;
    mForcedEnd = 1;
    mGameEnd = 1;
    // A station that was still in the intro or the rules is first lifted to the game step, so the
    // comparison further down treats it like one that was playing.
    if (mCommand.mNumber < CMD_GAME) mCommand.mNumber = CMD_GAME;
    // The game has not ended normally yet, so this does what the skipped states would have done:
    // closes the GUIs, ends the prompt, pauses the timer and stores the progress.
    if (mProgress == PROGRESS_NONE) {
        killUnit(mpTitleGui);
        killUnit(mpInstructionGui);
        nQdParty::endPrompt(s);
        nQdParty::setLamps(s, 0);
        mCommand.mPending = 1;
        // With the result command already in place, stateGameEnd() opens the result on its next
        // call without waiting for the centre.
        mCommand.mNumber = CMD_RESULT;
        showMessage(mpWaitGui, true);
        if (cQdUnitStTimer* t = nQdParty::stationTimer(s)) t->mPaused = 1;
        nQdParty::showIndicator(mStation, false);
        mProgress = PROGRESS_OVER;
        storeToResumeRecord();
        setState(&cQdUnitSubAreaPtJmp::stateGameEnd, "ゲーム終了");
    } else if (mCommand.mNumber <= CMD_GAME) {
        mCommand.mNumber = CMD_RESULT;
    }
    nQdParty::setPlayState(s, kPlayStateForced);
}

// ---- counters and records ----

void cQdUnitSubAreaPtJmp::countKey(uint32_t kind) {
    // Kind 0 is logged as 80 and counted in mKeyA; every other kind is logged as 81 and counted in
    // mKeyB.
    if (cQdUnitSatelliteManager* m = nQdParty::manager(mStation)) m->recordPhaseHistory(kind == 0 ? 80 : 81, 0);
    if (kind == 0) ++mKeyA;
    else ++mKeyB;
    storeToResumeRecord();
}

void cQdUnitSubAreaPtJmp::recordPartyResult(int32_t station, const QdPtJmpResult& r, QdPartyArea* area) {
    // A station without a player adds nothing to the statistics, the history or the area's sums.
    if (!r.player) return;
    const QdPtJmpResumeBlock& c = r.counts;
    cQdUnitSatelliteManager* m = nQdParty::manager(station);
    // The statistics need both a manager and its statistics object, the history entry only the
    // manager. The area's sums below depend on neither, so they are still added when the manager
    // is missing.
    if (m && m->mStatistics)
        addPartyJumpStats(m->mStatistics->log(), m->mStatistics->station, c.bet, c.win, c.brickHits, c.chanceHits,
                          c.upperHits, c.lowerHits, c.enemiesAppeared, c.enemiesDefeated, c.keyA, c.keyB);
    if (m) m->recordPhaseHistory(79, c.win);
    if (area) {
        area->mBetSum = uint16_t(area->mBetSum + c.bet);
        area->mWinSum = uint16_t(area->mWinSum + c.win);
        area->mKeyASum = uint16_t(area->mKeyASum + c.keyA);
        area->mKeyBSum = uint16_t(area->mKeyBSum + c.keyB);
    }
}

void cQdUnitSubAreaPtJmp::recordPartyResult() {
    recordPartyResult(mStation, takeResult(), QdPartyArea::of(nQdParty::runningArea()));
}
