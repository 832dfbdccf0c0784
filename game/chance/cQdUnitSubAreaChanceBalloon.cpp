/*
 * Plays the balloon chance game: a cannon is fired before the timer ends, and the medals counted
 * by the balloon manager during the flight are paid. prepare settles the layout in mBlock and
 * spawns the balloons, then runMain starts a chain of states that poll the player, the timer and
 * the notice from the intro to the payment. setPhase stores the block at phases 1 and 7, so a game
 * cut before payment starts over with the same layout, and one cut after it just ends. canRun and
 * mainHook carry a block on play to the player and timer.
 */
#include "game/chance/cQdUnitSubAreaChanceBalloon.h"

#include "engine/app/rScheduler.h"
#include "engine/app/uScheduler.h"
#include "engine/collision/KxRandom.h"
#include "engine/core/KxPropertyList.h"
#include "engine/gui/rGUI.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/chance/cQdUnitChanceBalloonUnits.h"
#include "game/chance/cQdUnitChanceGui.h"
#include "game/hardware/QdBackupImage.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitMainBgManager.h"

KX_IMPLEMENT_CLASS(cQdUnitSubAreaChanceBalloon, cQdUnitSubAreaBase)

namespace balloonsub {

// The position here is the index into mpSchedules, so the order has to agree with BACKGROUND,
// LIGHT and INTRO_CAMERA as used below.
const char* const kSchedules[4] = {"QD/mini/c_game00/sch/bg_chance00_all", "QD/mini/c_game00/sch/light_balloon",
                                   "QD/mini/c_game00/sch/cam_chance", "QD/mini/c_game00/sch/cam_chance_intro"};
constexpr int32_t kPromptSkip = 3, kPromptNone = 18, kPromptLaunch = 25;

// Gives the unit to the owner, or deletes it and returns null when there is no owner or addUnit
// refuses. Members set from this can be null, and the states test for it.
template <class T>
T* track(cQdUnitSubAreaBase* owner, T* unit, uint32_t line) {
    if (unit && owner && owner->addUnit(unit, line)) return unit;
    delete unit;
    return nullptr;
}

// Null covers both no schedule and a unit that is not there yet, so a caller can simply try again
// on its next call.
cUnit* findIn(uScheduler* s, const KxDTI* type, const char* name) {
    const int32_t k = s ? s->findUnit(type, name) : -1;
    return k >= 0 ? s->getUnit(uint32_t(k)) : nullptr;
}

} // namespace balloonsub

cQdUnitSubAreaChanceBalloon::cQdUnitSubAreaChanceBalloon(int32_t station, const chballoon::Resume& block)
    : cQdUnitSubAreaBase(station), mBlock(block) {}

cQdUnitSubAreaChanceBalloon* cQdUnitSubAreaChanceBalloon::restore(const uint8_t* block, int32_t station) {
    return new cQdUnitSubAreaChanceBalloon(station, block ? chballoon::Resume::read(block) : chballoon::Resume{});
}

cQdUnitSatelliteManager* cQdUnitSubAreaChanceBalloon::manager() const { return nQdParty::manager(mStation); }

float cQdUnitSubAreaChanceBalloon::frameSeconds() const { return qdFrameSeconds(mDeltaTime); }

void cQdUnitSubAreaChanceBalloon::lamps(int32_t start, int32_t bet) {
    if (cQdUnitSatelliteManager* m = manager()) {
        m->setStartLamp(start);
        m->setBetLamp(bet);
    }
}

// Ends the prompt on show before opening another. A negative kind opens none, so it works as a
// plain close.
void cQdUnitSubAreaChanceBalloon::prompt(int32_t kind) {
    cQdUnitSatelliteManager* m = manager();
    if (cQdUnitStControlPanel* p = m ? m->mControlPanel : nullptr) {
        p->endPrompt();
        if (kind >= 0) p->showPrompt(kind);
    }
}

// store is true for phases 1 and 7 alone. The phases between are kept in memory, so a resume finds
// either a game to play again or one already paid.
void cQdUnitSubAreaChanceBalloon::setPhase(uint32_t phase, bool store) {
    mBlock.phase = phase;
    if (store) storeToResumeRecord();
}

cQdUnitSubAreaChanceBalloon::DebugValues cQdUnitSubAreaChanceBalloon::sDebug;

void cQdUnitSubAreaChanceBalloon::createPropertyList(KxPropertyList* list) {
    cQdUnitSubAreaBase::createPropertyList(list);
    list->addMarker(PT_GROUP, "メダル風船割り設定");
    // These point at the static sDebug, one set shared by every station, while the read-only
    // fields further down show the layout of this game.
    list->addField(this, PT_BOOL, "停止", &sDebug.stop);
    list->addField(this, PT_BOOL, "座標セット", &sDebug.setPosition);
    list->addField(this, PT_BOOL, "同じ", &sDebug.same);
    list->addField(this, PT_BOOL, "  ", &sDebug.blank);
    list->addField(this, PT_U32, "傾き(0-3)", &sDebug.tilt);
    list->addField(this, PT_U32, "パターン(1-22)", &sDebug.pattern);
    list->addField(this, PT_BOOL, "交互移動", &sDebug.alternate);
    list->addField(this, PT_BOOL, "入れ替え", &sDebug.swap);
    list->addField(this, PT_U32, "傾き(0-3)", &mBlock.tilt, PF_READONLY);
    list->addField(this, PT_U32, "パターン(1-22)", &mBlock.pattern, PF_READONLY);
    list->addField(this, PT_BOOL, "交互移動", &mBlock.alternate, PF_READONLY);
    list->addMarker(PT_GROUPEND, nullptr);
}

void cQdUnitSubAreaChanceBalloon::start() {
    cQdUnitSubAreaBase::start();
    const int32_t s = mStation;
    nQdParty::setPlayState(s, 16);
    if (cQdAreaMain* area = cQdAreaMain::getCurrent(); area && area->mpBgManager && s >= 0 && s < 4)
        area->mpBgManager->hideStationBg(uint32_t(s));
    nQdParty::endPrompt(s);
    for (int32_t i = 0; i < 4; ++i) {
        uScheduler* u = uScheduler::allocate();
        if (!u) continue;
        auto* sch = static_cast<rScheduler*>(cHvtSysUtility::loadResource(balloonsub::kSchedules[i], &rScheduler::DTI));
        u->setScheduler(sch);
        // The schedule unit has been given the resource; this drops the reference that came from
        // loadResource.
        if (sch) sch->release();
        u->setPause(true);
        u->mLoop = false;
        // Off for all four schedules. stateInit turns it on for the background and the light once
        // their units have this station's view.
        u->setFlagBit14(false);
        mpSchedules[i] = balloonsub::track(this, u, 16);
    }
    mpPlayer = balloonsub::track(this, new cQdModelChanceBalloonPlayer(s), 11);
    mpManager = balloonsub::track(this, new cQdUnitChanceBalloonBalloonManager(s), 10);
    cResource* r = cHvtSysUtility::loadResource("QD/mini/c_game00/gui/pop_bal", &rGUI::DTI);
    mpExplanation = balloonsub::track(this, new cQdUnitChanceGuiExplanation(static_cast<rGUI*>(r), s, false), 14);
    // Released after the panel has been built from it, and also when the panel could not be added.
    if (r) r->release();
    if (mpExplanation) mpExplanation->mPriority = 0x9fff;
    // cleanup lowers the same layer under the same range test.
    if (cQdUnitSound* snd = nQdParty::sound(); snd && s >= 0 && s < 4) snd->raiseLayerDemand(uint32_t(s), 0);
}

void cQdUnitSubAreaChanceBalloon::prepare() {
    // The balloons are placed from the cannon's muzzle, so both the player and its cannon have to
    // be up first. With no player the wait is skipped.
    if (mpPlayer && (!mpPlayer->mReady || (mpPlayer->mpCannon && !mpPlayer->mpCannon->mStarted))) return;
    float t0 = mBlock.startOffset;
    chballoon::Layout l{mBlock.pattern, mBlock.tilt, mBlock.alternate != 0, mBlock.swap != 0};
    KxRandom& random = mpRandom ? *mpRandom : gRandom;
    // Drawn for a new game only. A resumed game has a phase other than 0 and keeps the stored
    // offset, so its balloons start where they did before.
    if (mBlock.phase == 0) t0 = chballoon::drawStartOffset(random);
    if (mpManager) {
        mpManager->mPattern = l.pattern;
        mpManager->mTilt = l.tilt;
        mpManager->mAlternate = l.alternate ? 1 : 0;
        mpManager->mSwap = l.swap ? 1 : 0;
        // The first argument asks for a new draw at phase 0. The manager is given the layout
        // beforehand and returns the one it settled on; without a manager the rules are called
        // directly.
        l = mpManager->selectPattern(mBlock.phase == 0, &random);
    } else {
        l = chballoon::selectPattern(l, mBlock.phase == 0, &random);
    }
    // Written back so that the store at phase 1 in runMain carries the layout in use.
    mBlock.pattern = l.pattern;
    mBlock.tilt = l.tilt;
    mBlock.alternate = l.alternate ? 1 : 0;
    // The swap has already been passed to the selection above. Storing 0 keeps a resume from
    // asking for it a second time.
    mBlock.swap = 0;
    mBlock.startOffset = t0;
    if (mpManager) {
        // The base point is the muzzle, or the player's base position when it has no cannon, or x
        // 230 when there is no player.
        vector4 p = {230.0f, 0.0f, 0.0f, 0.0f};
        if (mpPlayer) p = mpPlayer->mpCannon ? mpPlayer->mpCannon->getMuzzlePosition() : mpPlayer->mBasePosition;
        mpManager->mBasePoint = {p.x, p.y, p.z, 0.0f};
        // The order matters: old balloons go first so that none are doubled, and the offset can
        // move only balloons that have been spawned.
        mpManager->clearBalloons();
        mpManager->spawnBalloons();
        mpManager->advanceBalloons(t0);
    }
    setState(&cQdUnitSubAreaChanceBalloon::stateInit, "初期化処理");
}

// Polls until the schedules have produced their units. mCameraSet and mLightsSet mark the halves
// that are done, so a later call does not repeat them.
void cQdUnitSubAreaChanceBalloon::stateInit() {
    const uint32_t view = stationBitMask(mStation);
    if (!mCameraSet) {
        cUnit* cam = balloonsub::findIn(mpSchedules[INTRO_CAMERA], &uOrthoCamera::DTI, "cam_chance_intro");
        if (!cam) return;
        cam->setDrawView(view);
        if (cQdSysSystem* y = cQdSysSystem::getInstance(); y && y->mpScreenDraw && mStation >= 0 && mStation < 4)
            y->mpScreenDraw->setStationCamera(kxCast<uCamera>(cam), uint32_t(mStation));
        mCameraSet = 1;
    }
    if (!mLightsSet) {
        struct Want {
            int32_t schedule;
            const char* name;
        };
        const Want wants[5] = {{BACKGROUND, "bg_chance00_light"}, {LIGHT, "Infiniteballoon1"},
                               {BACKGROUND, "obj_wall"}, {BACKGROUND, "obj_floor"}, {BACKGROUND, "obj_rail"}};
        cUnit* found[5] = {};
        // Returns before a view is changed unless all five units are found, so the group is
        // switched in one frame.
        for (int32_t i = 0; i < 5; ++i)
            if (!(found[i] = balloonsub::findIn(mpSchedules[wants[i].schedule], &cUnit::DTI, wants[i].name))) return;
        for (cUnit* u : found) u->setDrawView(view);
        mLightsSet = 1;
    }
    // Turned on after the units above are limited to this station's view.
    if (mpSchedules[BACKGROUND]) mpSchedules[BACKGROUND]->setFlagBit14(true);
    if (mpSchedules[LIGHT]) mpSchedules[LIGHT]->setFlagBit14(true);
    setState(&cQdUnitSubAreaChanceBalloon::stateReady, "準備完了");
}

void cQdUnitSubAreaChanceBalloon::runMain() {
    // From phase 7 on the medals are already credited, so the game goes straight to its end. mWait
    // starts at 1 so that stateEnding passes its one-second test on the first call.
    if (mBlock.phase >= 7) {
        mWait = 1.0f;
        setState(&cQdUnitSubAreaChanceBalloon::stateAwaitEnd, "終了待ち");
        return;
    }
    mWait = 0.0f;
    setPhase(1, true);
    setState(&cQdUnitSubAreaChanceBalloon::stateIntro, "導入演出");
}

void cQdUnitSubAreaChanceBalloon::stateIntro() {
    uScheduler* cam = mpSchedules[INTRO_CAMERA];
    if (!mTitleShown) {
        if (cam) cam->setPause(false);
        mWait += frameSeconds();
        // True on the camera's last frame, or when there is no camera motion to wait for. With 60
        // frames it holds from frame 59.
        const bool last = !cam || cam->getFrameMax() == 0 || cam->mFrame + 1.0f >= float(cam->getFrameMax());
        // The player starts after half a second, or earlier if the camera motion is shorter.
        if (mpPlayer && !mpPlayer->mStart && (mWait >= 0.5f || last)) mpPlayer->mStart = 1;
        if (mpPlayer && !mpPlayer->mAimReady) return;
        if (cam) cam->setPause(true);
        if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice) {
            cResource* r = cHvtSysUtility::loadResource("QD/mini/c_game00/gui/title_bal", &rGUI::DTI);
            m->mNotice->showGuiNotice(r, "title_bal", 4, 173, true);
            if (r) r->release();
        }
        // From the next call on this state just waits for the title notice to close.
        mTitleShown = 1;
        return;
    }
    if (nQdParty::noticeOpen(mStation)) return;
    mExplanationStep = 0;
    setPhase(2, false);
    setState(&cQdUnitSubAreaChanceBalloon::stateExplain, nullptr);
}

// The shared explanation panel plays "begin", "loop" (up to 4 s or A) and
// "end" with its prompt and lamps; then the time limit is set.
void cQdUnitSubAreaChanceBalloon::stateExplain() {
    switch (mExplanationStep) {
    case 0:
        if (mpExplanation) mpExplanation->play();
        mWait = 0.0f;
        mExplanationStep = 1;
        return;
    case 1:
        // A panel that could not be added counts as finished. The steps below then run in the same
        // call by falling through, while mExplanationStep keeps them from running twice.
        if (mpExplanation && mpExplanation->isPlaying()) return;
        killAndClear(mpExplanation);
        lamps(0, 0);
        mExplanationStep = 4;
        [[fallthrough]];
    case 4:
        if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) {
            // Stopped first so that the countdown begins from the full limit.
            t->stop();
            t->startCountdown(kTimeLimit);
        }
        mExplanationStep = 5;
        [[fallthrough]];
    default:
        setPhase(3, false);
        setState(&cQdUnitSubAreaChanceBalloon::stateCountdown, "カウントダウン");
        return;
    }
}

void cQdUnitSubAreaChanceBalloon::stateCountdown() {
    if (nQdParty::noticeOpen(mStation)) return;
    // Bit 0 alone for now. stateStart sets bit 1 as well, in the same step as the launch prompt.
    if (mpPlayer) mpPlayer->mInputFlags = 1;
    prompt(balloonsub::kPromptNone);
    mWait = 0.0f;
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice) m->mNotice->showEvent(21, nullptr);
    setState(&cQdUnitSubAreaChanceBalloon::stateStart, "スタート");
}

void cQdUnitSubAreaChanceBalloon::stateStart() {
    mWait += frameSeconds();
    const bool closed = !nQdParty::noticeOpen(mStation);
    // Launching opens after one second or when the notice closes, whichever is first, and
    // mLaunchEnabled makes it happen once. The move to stateAim still waits for the notice to
    // close.
    if (!mLaunchEnabled && (mWait >= 1.0f || closed)) {
        lamps(1, 1);
        if (mpPlayer) mpPlayer->mInputFlags = 3;
        prompt(balloonsub::kPromptLaunch);
        mLaunchPromptShown = 1;
        mLaunchEnabled = 1;
    }
    if (!closed || !mLaunchEnabled) return;
    // From here the timer's pause follows mBlocked, and mTimerActive tells mainHook to keep it up
    // to date.
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->mPaused = mBlocked;
    mTimerActive = 1;
    setPhase(4, false);
    setState(&cQdUnitSubAreaChanceBalloon::stateAim, "大砲角度変更");
}

void cQdUnitSubAreaChanceBalloon::stateAim() {
    cQdUnitStTimer* t = nQdParty::stationTimer(mStation);
    const int32_t left = t ? t->mTime : 0;
    // Tested before the time limit, so a shot already in flight when the timer reaches 0 still
    // counts as fired. mTimeUp rules out a state reached because the time ran out.
    const bool fired = mpPlayer && mpPlayer->mState >= cQdModelChanceBalloonPlayer::FLIGHT && !mpPlayer->mTimeUp;
    // What both ways out of aiming share: timer held, prompt and lamps off, phase 5.
    const auto quiet = [this, t] {
        if (t) t->mPaused = 1;
        nQdParty::endPrompt(mStation);
        lamps(0, 0);
        setPhase(5, false);
    };
    if (fired) {
        mLaunchPromptShown = 0;
        mTimerActive = 0;
        quiet();
        if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice && m->mNotice->mpCurrent) m->mNotice->closeNotice(true);
        setState(&cQdUnitSubAreaChanceBalloon::stateFired, "発射！！");
        return;
    }
    // With no timer left is 0 as well, so the pointer is tested too; otherwise the game would time
    // out at once.
    if (t && left <= 0) {
        mTimerActive = 0;
        mLaunchPromptShown = 0;
        if (mpPlayer) mpPlayer->mTimeUp = 1;
        quiet();
        setState(&cQdUnitSubAreaChanceBalloon::stateNotFired, "発射せず");
        return;
    }
    // One beep at each of the last three seconds, however long the timer rests there.
    if (left >= 1 && left <= 3 && !(mBeeps & (1u << (left - 1)))) {
        // One bit per second: 3 left sets bit 2, 2 left sets bit 1 and 1 left sets bit 0, so after
        // all three beeps the mask is 7.
        mBeeps |= 1u << (left - 1);
        chanceSe(mStation, 1, 44);
    }
}

void cQdUnitSubAreaChanceBalloon::stateFired() {
    // Copied before the end of the flight is tested, so balloons popped on its last frame are in
    // the totals.
    if (mpManager) {
        mMedals = mpManager->mMedals;
        mOnes = mpManager->mPopped[1];
        mTwos = mpManager->mPopped[2];
    }
    if (mpPlayer && !mpPlayer->mFlightOver) return;
    mWait = 0.0f;
    mFinishShown = 0;
    setPhase(6, false);
    setState(&cQdUnitSubAreaChanceBalloon::stateResult, "結果表示");
}

void cQdUnitSubAreaChanceBalloon::stateNotFired() {
    if ((mpPlayer && !mpPlayer->mTimeUpDone) || nQdParty::noticeOpen(mStation)) return;
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice) m->mNotice->showEvent(22, nullptr);
    // The finish notice has just been shown here, so stateResult goes past it and adds the second
    // notice.
    mFinishShown = 2;
    setPhase(6, false);
    setState(&cQdUnitSubAreaChanceBalloon::stateResult, "結果表示");
}

// mFinishShown steers this state: 0 waits a second and shows the finish notice, 2 has the notice
// for a time-out still to show, and 1 has nothing left but to wait for the close.
void cQdUnitSubAreaChanceBalloon::stateResult() {
    cQdUnitSatelliteManager* m = manager();
    if (mFinishShown == 0) {
        mWait += frameSeconds();
        if (mWait < 1.0f) return;
        if (m && m->mNotice) m->mNotice->showEvent(22, nullptr);
        mFinishShown = 1;
        return;
    }
    if (nQdParty::noticeOpen(mStation)) return;
    if (mFinishShown == 2) {
        // The time ran out: "bad" after "finish".
        if (m && m->mNotice) m->mNotice->showEvent(31, nullptr);
        mFinishShown = 1;
        return;
    }
    setState(&cQdUnitSubAreaChanceBalloon::statePay, nullptr);
}

// Called at payment and again in cleanup, which also covers a game ended before it paid; a second
// call sets the same values.
void cQdUnitSubAreaChanceBalloon::stopTimerDisplay() {
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) {
        t->stop();
        t->mTime = 0;
        t->mPaused = 1;
    }
    mTimerActive = 0;
}

void cQdUnitSubAreaChanceBalloon::statePay() {
    if (nQdParty::noticeOpen(mStation)) return;
    stopTimerDisplay();
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice && mMedals > 0) m->mNotice->showMedalGet(int32_t(mMedals), true, 0);
    // Called for 0 medals too: the play still has to be recorded and phase 7 stored. The notice
    // above is skipped then.
    awardMedals();
    mWait = 0.0f;
    setState(&cQdUnitSubAreaChanceBalloon::stateAwaitEnd, "終了待ち");
}

// Credit, pool, phase 7 and its block in one frame: a cut finds the medals
// paid with the block that says so, or neither.
void cQdUnitSubAreaChanceBalloon::awardMedals() {
    const chballoon::Award a = chballoon::awardOf(mMedals, mOnes, mTwos);
    cQdUnitSatelliteManager* m = manager();
    if (m) m->addCredit(a.credit);
    if (cQdBackupDataSatellite* r = nQdParty::satRecord(); r && mStation >= 0 && mStation < 4)
        r->mWaveStock[mStation] -= a.poolCharge;
    // Stored after the credit and the pool charge, since this block is what stops a resumed game
    // from paying again.
    setPhase(7, true);
    if (m) m->recordPhaseHistory(chballoon::Award::kHistoryKind, uint16_t(a.credit));
    if (QdGameLogData* log = m && m->mStatistics ? m->mStatistics->log() : nullptr; log && mStation >= 0 && mStation < 4) {
        const uint32_t s = uint32_t(mStation), o = chballoon::Award::kStatsOffset;
        log->addCounter(s, o, a.plays);
        log->addCounter(s, o + 8, a.win);
        log->addCounter(s, o + 12, a.ones);
        log->addCounter(s, o + 16, a.twos);
    }
}

void cQdUnitSubAreaChanceBalloon::stateAwaitEnd() {
    if (nQdParty::noticeOpen(mStation)) return;
    setState(&cQdUnitSubAreaChanceBalloon::stateEnding, nullptr);
}

void cQdUnitSubAreaChanceBalloon::stateEnding() {
    mWait += frameSeconds();
    if (mWait < 1.0f) return;
    // Not stored, so the record stays at 7. Both values take the early way out in runMain.
    setPhase(8, false);
    setState(&cQdUnitSubAreaChanceBalloon::stateMainEnd, "終了");
}

void cQdUnitSubAreaChanceBalloon::cleanup() {
    stopTimerDisplay();
    nQdParty::endPrompt(mStation);
    lamps(0, 0);
    if (cQdUnitSound* snd = nQdParty::sound(); snd && mStation >= 0 && mStation < 4) snd->lowerLayerDemand(uint32_t(mStation), 0);
    // Has to run before the schedules are killed, because the camera is looked up in one of them.
    // It is detached only if the station still uses it, so a camera set by another unit stays.
    if (mCameraSet)
        if (cQdSysSystem* y = cQdSysSystem::getInstance(); y && y->mpScreenDraw && mStation >= 0 && mStation < 4) {
            cUnit* cam = balloonsub::findIn(mpSchedules[INTRO_CAMERA], &uOrthoCamera::DTI, "cam_chance_intro");
            if (cam && y->mpScreenDraw->getStationCamera(uint32_t(mStation)) == kxCast<uCamera>(cam))
                y->mpScreenDraw->setStationCamera(nullptr, uint32_t(mStation));
        }
    for (auto*& s : mpSchedules) killAndClear(s);
    killAndClear(mpPlayer);
    killAndClear(mpManager);
    killAndClear(mpExplanation);
    setState(&cQdUnitSubAreaChanceBalloon::stateCleanupDone, "後始末完了");
}

bool cQdUnitSubAreaChanceBalloon::canRun() {
    const cQdUnitSatelliteManager* m = manager();
    // A finish request counts as blocked for the player and the timer, but the return value below
    // still lets the main phase run so that it can end.
    mBlocked = (m && m->isPlayBlocked()) || mFinishRequest ? 1 : 0;
    return !(hasPhase(PHASE_MAIN_RUNNING) && mBlocked && !mFinishRequest);
}

void cQdUnitSubAreaChanceBalloon::mainHook() {
    const cQdUnitSatelliteManager* m = manager();
    const uint8_t blocked = (m && m->isPlayBlocked()) || mFinishRequest ? 1 : 0;
    // canRun may already have set mBlocked to the new value, so the player's own mPaused is
    // compared as well; otherwise the change would not reach it.
    if (blocked != mBlocked || (mpPlayer && mpPlayer->mPaused != blocked)) {
        mBlocked = blocked;
        if (mpPlayer) {
            mpPlayer->mPaused = blocked;
            // A cannon held in mid-turn would leave its turning sound playing through the pause.
            if (blocked) mpPlayer->stopTurnSound();
        }
        if (mTimerActive)
            if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->mPaused = blocked;
    }
    // The area ends the game: nothing is owed before the payment, which
    // goes with phase 7 in one frame.
    if (mFinishRequest && hasPhase(PHASE_MAIN_RUNNING) && !mForcedEndDone) {
        // The request stays set while the end is handled, and this latch keeps setState from being
        // called again on later frames.
        mForcedEndDone = 1;
        mLaunchPromptShown = 0;
        setState(&cQdUnitSubAreaChanceBalloon::stateMainEnd, "メイン処理終了");
    }
}
