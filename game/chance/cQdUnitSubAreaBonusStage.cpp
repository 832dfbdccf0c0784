/*
 * Plays one station's bonus stage as a chain of state functions: a state returns early to be
 * called again and moves on through setState. start builds the units, prepare waits for the camera
 * and lights to turn up in their schedules, and runMain enters the chain where the stored phase
 * asks. During play mainHook moves the scene and runs down mTime, collectCoins handles touched
 * coins, and statePlay reads the buttons and that clock. Phase, counts, win and JP kind form the
 * stored block, so they must be set before storePhase is called.
 */
#include "game/chance/cQdUnitSubAreaBonusStage.h"

#include "engine/app/rScheduler.h"
#include "engine/app/uScheduler.h"
#include "engine/collision/KxRandom.h"
#include "engine/core/KxPropertyList.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "engine/model/uModel.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStCockpit.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/cabinet/cQdUnitStSyncItem.h"
#include "game/chance/cQdUnitBonusStageUnits.h"
#include "game/chance/cQdUnitChanceGui.h"
#include "game/hardware/QdBackupImage.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitMainBgManager.h"
#include "game/testmenu/QdTestMenuStats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(cQdUnitSubAreaBonusStage, cQdUnitSubAreaBase)
KX_IMPLEMENT_CLASS(cQdUnitSubAreaFever, cQdUnitSubAreaBase)

namespace bonussub {

// Hands a new unit to the owner on the given line. When addUnit refuses, the unit is deleted and
// null comes back, so a member set from this is either held by the sub-area or null, and later
// code tests for null.
template <class T>
T* join(cQdUnitSubAreaBase* owner, T* unit, uint32_t line) {
    if (unit && owner->addUnit(unit, line)) return unit;
    delete unit;
    return nullptr;
}

// Same order as the slots array in start: camera, coin lights, stage lights, player lights. A
// change to one needs the same change to the other.
const char* const kSchedules[4] = {"QD/reel/sch/bg/bg_tng00/bg_tng_cam", "QD/cmn/sch/obj/light_coin00",
                                   "QD/reel/sch/obj/light_tng00", "QD/cmn/sch/play/play_lgt"};
// The schedule number is an index into kSchedules, so 1 means mpCoinLights, 2 mpStageLights and 3
// mpPlayerLights. prepare relies on the table holding two entries in a row for each of them.
struct Light {
    uint32_t schedule;
    const char* name;
};
// Looked for one a frame, in order, after the camera.
const Light kLights[] = {{1, "Infinite01G11"}, {1, "Infinite02G11"}, {2, "Infinite02G12"},
                         {2, "HemiSphere01G12"}, {3, "Infinite01G0"},  {3, "Infinite02G1"}};
constexpr uint32_t kLightCount = sizeof kLights / sizeof kLights[0];
constexpr int32_t kPromptJump = 4;
constexpr int32_t kTelopBonus = 45;

} // namespace bonussub

// ---- creation ----

cQdUnitSubAreaBonusStage::cQdUnitSubAreaBonusStage(int32_t station, const chbonus::Resume& stored)
    : cQdUnitSubAreaBase(station) {
    chbonus::Resume b = stored;
    // Clamped before a field is copied, because the phase picks the branch in runMain and the
    // counts go into the score display.
    b.clamp();
    mPhase = b.phase;
    mCoins = b.coins;
    mRedCoins = b.red;
    mWin = b.win;
    mJpKind = b.jpKind;
}

cQdUnitSubAreaBonusStage::~cQdUnitSubAreaBonusStage() = default;

cQdUnitSubAreaBonusStage* cQdUnitSubAreaBonusStage::restore(const uint8_t* block, int32_t station) {
    // A null block gives a default Resume, the same start that create uses.
    return new cQdUnitSubAreaBonusStage(station, block ? chbonus::Resume::read(block) : chbonus::Resume{});
}

// The counterpart of the constructor: a field added to Resume has to be copied in both, or it is
// lost across a resume.
chbonus::Resume cQdUnitSubAreaBonusStage::block() const {
    chbonus::Resume b;
    b.phase = mPhase;
    b.coins = mCoins;
    b.red = mRedCoins;
    b.win = mWin;
    b.jpKind = mJpKind;
    return b;
}

void cQdUnitSubAreaBonusStage::createPropertyList(KxPropertyList* list) {
    cQdUnitSubAreaBase::createPropertyList(list);
    list->addField(this, PT_S32, "PHASE", &mPhase, 0);
    list->addMarker(PT_GROUP, "コイン");
    list->addField(this, PT_S32, "獲得枚数(通常)", &mCoins, 0);
    list->addField(this, PT_S32, "獲得枚数(赤)", &mRedCoins, 0);
    list->addField(this, PT_F32, "角度", &mSpinAngle, 0);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "カメラ");
    list->addField(this, PT_VECTOR3, "target pos", &mTargetPos, 0);
    list->addField(this, PT_VECTOR3, "camera pos", &mCameraPos, 0);
    list->addMarker(PT_GROUPEND, nullptr);
}

cQdUnitSatelliteManager* cQdUnitSubAreaBonusStage::manager() const { return nQdParty::manager(mStation); }

// The phase is set first so that the record holds the new one. Phase 1 is the intro, 2 the play, 3
// a result drawn but not paid, 4 a win paid with a JP step pending, and 5 means nothing is owed.
void cQdUnitSubAreaBonusStage::storePhase(int32_t phase) {
    mPhase = phase;
    storeToResumeRecord();
}

void cQdUnitSubAreaBonusStage::lamps(int32_t value) { nQdParty::setLamps(mStation, value); }

// ---- the scene ----

void cQdUnitSubAreaBonusStage::start() {
    cQdUnitSubAreaBase::start();
    const int32_t s = mStation;
    const uint32_t views = stationBitMask(s);
    // The station becomes an unsigned index, so a value such as -1 or 4 has to be stopped before
    // the cast.
    if (cQdAreaMain* area = cQdAreaMain::getCurrent(); area && area->mpBgManager && s >= 0 && s < 4)
        area->mpBgManager->hideStationBg(uint32_t(s));
    cQdUnitSatelliteManager* m = manager();
    if (cQdSatelliteData* d = m ? m->getData() : nullptr) d->mTowerLampRequest = 6;
    nQdParty::setPlayState(s, 19);
    uScheduler** slots[4] = {&mpCameraSchedule, &mpCoinLights, &mpStageLights, &mpPlayerLights};
    for (uint32_t i = 0; i < 4; ++i) {
        uScheduler* u = uScheduler::allocate();
        if (!u) continue;
        auto* sch = static_cast<rScheduler*>(cHvtSysUtility::loadResource(bonussub::kSchedules[i], &rScheduler::DTI));
        u->setScheduler(sch);
        // The scheduler unit has been given the resource, so the reference that came from
        // loadResource is dropped here.
        if (sch) sch->release();
        u->setPause(true);
        u->mLoop = false;
        // The light schedules start with this flag off. prepare turns it on again once both lights
        // of a schedule are limited to this station's view.
        if (i > 0) u->setFlagBit14(false);
        *slots[i] = bonussub::join(this, u, 16);
    }
    if (auto* bg = new uModel) {
        cHvtSysUtility::loadModelResources(bg, "QD/reel/mod/bg/bg_tng/bg_tng00", nullptr, nullptr);
        bg->mPos = {0.0f, 0.0f, -20.0f, 0.0f};
        bg->setDrawView(views);
        mpBackground = bonussub::join(this, bg, 10);
    }
    if (cQdUnitStScore* score = m ? m->mScore : nullptr) {
        // Counts from a resumed block are added after the count has begun: mCoins 12 and mRedCoins
        // 3 raise the two displays by 12 and 3. A count of zero raises no pulse.
        score->beginCount(cQdUnitStScore::MODE_WITH_RED);
        score->mCount += mCoins;
        score->mRedCount += mRedCoins;
        if (mCoins) score->mCountPulse = 1;
        if (mRedCoins) score->mRedPulse = 1;
    }
    // Hidden while phases 0 to 2 play. statePlayEnd shows it again, or cleanup does when the stage
    // is cut short.
    if (cQdUnitStCockpit* c = m ? m->mCockpit : nullptr) chanceShow(c->mpJpStepGui, mPhase >= 3);
    // Paired with lowerLayerDemand in cleanup under the same range test, so the demand stays
    // balanced.
    if (cQdUnitSound* snd = nQdParty::sound(); snd && s >= 0 && s < 4) snd->raiseLayerDemand(uint32_t(s), kMusicLayer);
    // From phase 3 on just the result and the payment remain. The player, coins, cloud and popups
    // stay null then, which is one reason why later code tests these pointers.
    if (mPhase >= 3) return;
    if (auto* ivy = new uModel) {
        cHvtSysUtility::loadModelResources(ivy, "QD/reel/mod/obj/tsuta/obj_tsuta", "QD/reel/mot/obj/tsuta/reel_tsuta",
                                           nullptr);
        if (ivy->mpModel) ivy->playMotion(1, 10.0f, 0.0f, 1.0f, 0);
        ivy->mPos = {-50.0f, -80.0f, -10.0f, 0.0f};
        ivy->mLightGroup = 0x1000;
        ivy->setDrawView(views);
        mpIvy = bonussub::join(this, ivy, 10);
    }
    mpPlayer = bonussub::join(this, new cQdModelBonusStagePlayer(s), 10);
    for (int32_t i = 0; i < chbonus::kColumns; ++i)
        for (int32_t j = 0; j < chbonus::kRows; ++j) {
            // cell gives 0 for an empty place, which leaves the slot null, and 2 for a red coin;
            // other values make a plain coin.
            const int32_t kind = chbonus::cell(i, j);
            if (!kind) continue;
            auto* c = new cQdModelBonusStageCoin(s);
            c->mRed = kind == 2 ? 1 : 0;
            c->mPos = {chbonus::columnX(i), chbonus::rowY(j), 0.0f, 0.0f};
            c->mLightGroup = 0x800;
            mpCoins[i][j] = bonussub::join(this, c, 10);
        }
    if (auto* cloud = new cQdModelBonusStageCloud(s)) {
        cloud->mLightGroup = 0x1000;
        mpCloud = bonussub::join(this, cloud, 10);
    }
    // One popup for each red coin. collectCoins picks it by the index that collect returns, and
    // mainHook shifts it along with the scene.
    for (cUnitGuiEx*& p : mpRedPopups) p = chanceWindow(this, "QD/cmn/txt/gui/get_dmg_red", 0x6000, 0.0f, 0.0f, false);
}

// Does one step per call. Step 0 is the camera and steps 1 to 6 are the entries of kLights;
// returning without raising mPrepareStep tries the same step again on the next call.
void cQdUnitSubAreaBonusStage::prepare() {
    setStateLabel("初期化処理");
    cQdSysSystem* y = cQdSysSystem::getInstance();
    if (mPrepareStep == 0) {
        uScheduler* cam = mpCameraSchedule;
        // Without a loaded camera schedule mpCamera stays null and preparation goes on; mainHook
        // and cleanup test for that.
        if (cam && cam->getScheduler()) {
            const int32_t i = cam->findUnit(&uOrthoCamera::DTI, "OrthoCamera");
            if (i < 0) return;
            mpCamera = static_cast<uOrthoCamera*>(cam->getUnit(uint32_t(i)));
            cam->setPause(true);
            // The scroll adds to these copies, so they have to start from the camera's own
            // position.
            mTargetPos = mpCamera->mTargetPos;
            mCameraPos = mpCamera->mCameraPos;
            if (y && y->mpScreenDraw && mStation >= 0 && mStation < 4)
                y->mpScreenDraw->setStationCamera(mpCamera, uint32_t(mStation));
        }
        mPrepareStep = 1;
        return;
    }
    if (mPrepareStep <= bonussub::kLightCount) {
        const bonussub::Light& l = bonussub::kLights[mPrepareStep - 1];
        uScheduler* sch = l.schedule == 1 ? mpCoinLights : l.schedule == 2 ? mpStageLights : mpPlayerLights;
        // A schedule the pack lacks is not waited for.
        if (sch && sch->getScheduler()) {
            const int32_t i = sch->findUnit(&cUnit::DTI, l.name);
            if (i < 0) return;
            sch->getUnit(uint32_t(i))->setDrawView(stationBitMask(mStation));
        }
        // Steps 2, 4 and 6 are the second light of a pair, so both lights have their view before
        // the schedule's flag goes on.
        const bool last = mPrepareStep == 2 || mPrepareStep == 4 || mPrepareStep == 6;
        if (last && sch) sch->setFlagBit14(true);
        ++mPrepareStep;
        // After the sixth light the step becomes 7, the test 7 <= 6 fails, and the same call goes
        // on to stateReady.
        if (mPrepareStep <= bonussub::kLightCount) return;
    }
    setState(&cQdUnitSubAreaBonusStage::stateReady, "準備完了");
}

// ---- the main phase ----

void cQdUnitSubAreaBonusStage::runMain() {
    // Chooses where a resumed stage enters. Phase 3 shows the stored result without drawing it
    // again, 4 has just the JP step left to pay, 5 owes nothing, and 0 to 2 play from the intro.
    switch (mPhase) {
    case 3:
        mWaitTimer = 0.0f;
        mTimeWarning = 1;
        mResultStep = 0;
        setState(&cQdUnitSubAreaBonusStage::stateResult, "ゲーム結果");
        break;
    case 4:
        // stateResultNotice cleared the win before it stored phase 4, so this adds the JP step and
        // no second credit.
        payOwed();
        setState(&cQdUnitSubAreaBonusStage::stateMainEnd, "メイン処理終了");
        break;
    case 5: setState(&cQdUnitSubAreaBonusStage::stateMainEnd, "メイン処理終了"); break;
    default: setState(&cQdUnitSubAreaBonusStage::stateNewStage, nullptr); break;
    }
}

// Each debt is wiped once handed over, so a second call pays nothing and just stores phase 5
// again. Three paths use it: a resume at phase 4, the end of the key notice, and a finish request
// in phase 3 or 4.
void cQdUnitSubAreaBonusStage::payOwed() {
    cQdUnitSatelliteManager* m = manager();
    if (mWin && m) m->addCredit(uint16_t(mWin));
    mWin = 0;
    // -1 means that no JP step is due. Kind 0 is a real kind, so the test has to be >= 0 and not a
    // plain truth test.
    if (mJpKind >= 0 && m) m->addJpStep(uint32_t(mJpKind), 1, true);
    mJpKind = -1;
    storePhase(5);
}

void cQdUnitSubAreaBonusStage::stateNewStage() {
    cQdUnitSatelliteManager* m = manager();
    if (cQdSatelliteData* d = m ? m->getData() : nullptr) {
        d->mInSubGame = 1;
        d->mTelopMessage = bonussub::kTelopBonus;
        d->mTelopState = 0;
        d->mTelopTimer = 0.0f;
    }
    storePhase(1);
    setState(&cQdUnitSubAreaBonusStage::stateIntro, "導入演出");
}

void cQdUnitSubAreaBonusStage::stateIntro() {
    // A player that could not be added is passed over here and in the later waits, so the chain
    // does not hang on it.
    if (mpPlayer && mpPlayer->mState != cQdModelBonusStagePlayer::WAITING) return;
    if (mpPlayer) mpPlayer->mEnterRequest = 1;
    setState(&cQdUnitSubAreaBonusStage::stateIntroWait, "導入演出終了待ち");
}

void cQdUnitSubAreaBonusStage::stateIntroWait() {
    if (mpPlayer && !mpPlayer->mReady) return;
    // 0.87266463 radians is 50 degrees.
    if (mpCloud) mpCloud->setAngleY(0.87266463f);
    setState(&cQdUnitSubAreaBonusStage::stateTitle, "タイトル表示");
}

void cQdUnitSubAreaBonusStage::stateTitle() {
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice) {
        cResource* r = cHvtSysUtility::loadResource("QD/reel/gui/title_mame", &rGUI::DTI);
        m->mNotice->showGuiNotice(r, "title_mame", 4, 171, true);
        if (r) r->release();
    }
    setState(&cQdUnitSubAreaBonusStage::stateTitleWait, "タイトル表示終了待ち");
}

void cQdUnitSubAreaBonusStage::stateTitleWait() {
    if (nQdParty::noticeOpen(mStation)) return;
    setState(&cQdUnitSubAreaBonusStage::stateExplain, "ゲーム説明");
}

void cQdUnitSubAreaBonusStage::stateExplain() {
    auto* p = new cQdGuiBonusStageInstruction(mStation);
    p->setDrawView(stationBitMask(mStation));
    p->mPriority = 0x6000;
    p->setAnimSlotCount(1);
    // Null when the panel could not be added; stateExplainWait then moves on at once.
    mpInstruction = bonussub::join(this, p, 11);
    setState(&cQdUnitSubAreaBonusStage::stateExplainWait, "ゲーム説明終了待ち");
}

void cQdUnitSubAreaBonusStage::stateExplainWait() {
    if (mpInstruction && !mpInstruction->mDone) return;
    killAndClear(mpInstruction);
    setState(&cQdUnitSubAreaBonusStage::stateStart, "スタート表示");
}

void cQdUnitSubAreaBonusStage::stateStart() {
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice) m->mNotice->showEvent(21, nullptr);
    setState(&cQdUnitSubAreaBonusStage::stateStartWait, "スタート表示終了待ち");
}

void cQdUnitSubAreaBonusStage::stateStartWait() {
    if (nQdParty::noticeOpen(mStation)) return;
    // Starts the scroll and the clock together, since mainHook lowers mTime only while mScrolling
    // is set.
    mScrolling = 1;
    if (mpCloud) mpCloud->mSmoking = 1;
    cQdUnitSatelliteManager* m = manager();
    if (cQdUnitStControlPanel* p = m ? m->mControlPanel : nullptr) {
        p->endPrompt();
        p->showPrompt(bonussub::kPromptJump);
        if (p->mpPromptGui) p->mpPromptGui->playAnim(0, "op_b_jump", -1);
    }
    lamps(3);
    storePhase(2);
    setState(&cQdUnitSubAreaBonusStage::statePlay, "ゲーム処理");
}

void cQdUnitSubAreaBonusStage::smoke() {
    if (mpCloud) mpCloud->puff("QD/cmn/eff/efl/eff_mame_smk_b");
}

// Shared by the normal end of play and by cleanup after an interruption, so both leave the prompt,
// the sub-game flag and the telop in the same state.
void cQdUnitSubAreaBonusStage::endPlayDisplay() {
    nQdParty::endPrompt(mStation);
    cQdUnitSatelliteManager* m = manager();
    if (cQdSatelliteData* d = m ? m->getData() : nullptr) d->mInSubGame = 0;
    if (m && m->mTelop) m->mTelop->clear();
}

// Turns presses into jumps until mainHook has run mTime down to 0. The lamps go off for a jump and
// come back on landing, and mLampToggle remembers that they are due.
void cQdUnitSubAreaBonusStage::statePlay() {
    cQdModelBonusStagePlayer* p = mpPlayer;
    if (mTime > 0.0f) {
        const cQdUnitSatelliteManager* m = manager();
        const cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
        const bool press = panel && (panel->mButtonA.trigger || panel->mButtonB.trigger);
        // mJumpRequest is part of the test so that the frames between the request and the
        // character leaving STANDING do not count as a landing.
        const bool standing = p && p->mState == cQdModelBonusStagePlayer::STANDING && !p->mJumpRequest;
        if (press && standing) {
            lamps(0);
            p->mJumpRequest = 1;
            smoke();
            mLampToggle = 1;
        } else if (mLampToggle && standing) {
            // Reached when the character stands again without a new press. A press on the landing
            // frame takes the branch above, and the lamps stay off for the next jump.
            lamps(3);
            smoke();
            mLampToggle = 0;
        }
        return;
    }
    lamps(0);
    endPlayDisplay();
    // Asks the character to finish; statePlayEnd waits for its mDone.
    if (p && p->mReady && !p->mEndRequest) p->mEndRequest = 1;
    if (mpCloud) mpCloud->mStopped = 1;
    setState(&cQdUnitSubAreaBonusStage::statePlayEnd, "ゲーム終了待ち");
}

void cQdUnitSubAreaBonusStage::statePlayEnd() {
    if (mpPlayer && !mpPlayer->mDone) return;
    // Worked out after the character is done, so a coin taken on the way out is still in the
    // totals.
    const chbonus::Result r = chbonus::result(mCoins, mRedCoins, mpRandom ? *mpRandom : gRandom);
    mWin = r.win;
    mJpKind = r.jpKind;
    cQdUnitSatelliteManager* m = manager();
    if (m) {
        m->recordPhaseHistory(chbonus::kHistoryBonus, uint16_t(mCoins));
        if (mJpKind == 0) m->recordPhaseHistory(chbonus::kHistoryM, 0);
        if (mJpKind == 1) m->recordPhaseHistory(chbonus::kHistoryP, 0);
    }
    addBonusStageStats(m && m->mStatistics ? m->mStatistics->log() : nullptr, mStation, uint32_t(mCoins),
                       uint32_t(mRedCoins), mJpKind);
    // Charged a single time: phase 3 is stored right after, and a resume from there enters at
    // stateResult without passing this line.
    if (cQdBackupDataSatellite* rec = nQdParty::satRecord(); rec && mStation >= 0 && mStation < 4)
        rec->mWaveStock[mStation] -= r.poolCharge;
    storePhase(3);
    if (cQdUnitStCockpit* c = m ? m->mCockpit : nullptr) chanceShow(c->mpJpStepGui, true);
    mWaitTimer = 0.0f;
    // The scene has kept scrolling while the character finished, and stops here.
    mScrolling = 0;
    mResultStep = 0;
    setState(&cQdUnitSubAreaBonusStage::stateResult, "ゲーム結果");
}

void cQdUnitSubAreaBonusStage::stateResult() {
    mWaitTimer += qdFrameSeconds();
    if (mWaitTimer < 1.0f) return;
    cQdUnitSatelliteManager* m = manager();
    // endPlayDisplay already cleared this after normal play, but a stage resumed at phase 3 comes
    // straight to this state.
    if (cQdSatelliteData* d = m ? m->getData() : nullptr) d->mInSubGame = 0;
    if (m && m->mNotice) m->mNotice->showMedalGet(int32_t(mWin), true, 0);
    setState(&cQdUnitSubAreaBonusStage::stateResultNotice, nullptr);
}

void cQdUnitSubAreaBonusStage::stateResultNotice() {
    if (nQdParty::noticeOpen(mStation)) return;
    cQdUnitSatelliteManager* m = manager();
    // Credited after the notice has closed. Until then the phase is 3 and mWin is intact, so a
    // finish request can still pay it through payOwed.
    if (mWin && m) m->addCredit(uint16_t(mWin));
    mWin = 0;
    // The credit, the win cleared and the next phase go into one frame.
    storePhase(mJpKind >= 0 ? 4 : 5);
    mWaitTimer = 0.0f;
    setState(&cQdUnitSubAreaBonusStage::stateResultPaid, nullptr);
}

void cQdUnitSubAreaBonusStage::stateResultPaid() {
    mWaitTimer += qdFrameSeconds();
    if (mWaitTimer < 1.0f) return;
    if (mJpKind < 0) {
        setState(&cQdUnitSubAreaBonusStage::stateMainEnd, "メイン処理終了");
        return;
    }
    auto* item = new cQdUnitStSyncItemJpKey;
    item->setSatelliteNo(mStation);
    item->setDrawView(stationBitMask(mStation));
    item->mKindM = mJpKind == 0 ? 1 : 0;
    // If the item cannot be added it is deleted and no notice opens for it; with no notice open,
    // the two key states pass straight on to payOwed.
    if (!addOwnedUnit(item, 11)) {
        delete item;
        item = nullptr;
    }
    mpJpKey = item;
    cQdUnitSatelliteManager* m = manager();
    if (m && m->mNotice && item) m->mNotice->showEvent(cQdUnitStNotice::KIND_GET_ITEM, item);
    setState(&cQdUnitSubAreaBonusStage::stateKeyNotice, nullptr);
}

void cQdUnitSubAreaBonusStage::stateKeyNotice() {
    cQdUnitSatelliteManager* m = manager();
    // A notice that could not open is not waited for.
    if (nQdParty::noticeOpen(mStation)) {
        if (!m->mNotice->isNoticeEnded()) return;
        m->mNotice->closeNotice(false);
    }
    setState(&cQdUnitSubAreaBonusStage::stateKeyWait, nullptr);
}

void cQdUnitSubAreaBonusStage::stateKeyWait() {
    if (nQdParty::noticeOpen(mStation)) return;
    // The pointer is dropped without killing the item. mWin is already 0 by now, so payOwed adds
    // just the JP step and stores phase 5.
    mpJpKey = nullptr;
    payOwed();
    mWaitTimer = 0.0f;
    setState(&cQdUnitSubAreaBonusStage::stateEndWait, nullptr);
}

void cQdUnitSubAreaBonusStage::stateEndWait() {
    mWaitTimer += qdFrameSeconds();
    if (mWaitTimer < 1.0f) return;
    setState(&cQdUnitSubAreaBonusStage::stateMainEnd, "メイン処理終了");
}

// ---- every frame ----

void cQdUnitSubAreaBonusStage::collectCoins() {
    cQdUnitSatelliteManager* m = manager();
    cQdUnitStScore* score = m ? m->mScore : nullptr;
    // The inner loop takes the array slot by reference, so killAndClear empties it and a coin is
    // handled once.
    for (auto& column : mpCoins)
        for (cQdModelBonusStageCoin*& c : column) {
            if (!c || !c->mCollected) continue;
            // The totals are updated through collect's arguments; the lines below bring the score
            // display in step. A coin that does not count gives no score and no sound, but is
            // removed all the same.
            const chbonus::Collect got = chbonus::collect(mCoins, mRedCoins, c->mRed != 0);
            if (got.counted && score) {
                ++score->mCount;
                score->mCountPulse = 1;
            }
            if (got.counted && c->mRed) {
                // popup is an index from 0 and the number shown is one higher, so index 2 shows 3.
                if (got.popup >= 0 && got.popup < chbonus::kRedCoins)
                    if (cUnitGuiEx* pop = mpRedPopups[got.popup]) {
                        float px = 0.0f, py = 0.0f;
                        // The popup is placed in screen coordinates, so the point 15 units above
                        // the coin is projected first.
                        chanceScreenPoint(mStation, c->mPos.x, c->mPos.y + 15.0f, &px, &py);
                        pop->mPosition = {px, py, 0.0f, 0.0f};
                        chanceShow(pop, true);
                        chancePlay(pop, "loop", 1);
                        pop->setAnimVariable(0, 0, got.popup + 1);
                    }
                if (score) {
                    ++score->mRedCount;
                    score->mRedPulse = 1;
                }
                chanceSe(mStation, 1, got.sound);
            } else if (got.counted) {
                chanceSe(mStation, 1, 0);
            }
            killAndClear(c);
        }
}

// Used by the wipe hooks: turns the coins by the same step as mainHook, so their angle runs on
// from the wipe into play, but leaves the scene and the clock alone.
void cQdUnitSubAreaBonusStage::spinCoins() {
    const cQdUnitSatelliteManager* m = manager();
    mPaused = m && m->isPlayBlocked() ? 1 : 0;
    mSpinAngle += 10.0f * mDeltaTime;
    // Wraps the angle: 355 plus 10 gives 365, which becomes 5. The factor below turns degrees into
    // radians.
    mSpinAngle = std::fmod(mSpinAngle, 360.0f);
    const float yaw = mSpinAngle * 0.017453292f;
    for (auto& column : mpCoins)
        for (cQdModelBonusStageCoin* c : column)
            if (c) c->setAngleY(yaw);
}

void cQdUnitSubAreaBonusStage::mainHook() {
    const cQdUnitSatelliteManager* m = manager();
    mPaused = m && m->isPlayBlocked() ? 1 : 0;
    // Done once, with mInterrupted as the latch. The same flag tells cleanup to take down the play
    // display, which statePlay may not have reached.
    if (mFinishRequest && !mInterrupted) {
        mInterrupted = 1;
        // A result taken or a JP step pending is paid now, as a restart would.
        if (mPhase == 3 || mPhase == 4) payOwed();
        setState(&cQdUnitSubAreaBonusStage::stateMainEnd, "メイン処理終了");
        return;
    }
    if (mScrolling && !mPaused) {
        // Camera, character and cloud move by the same distance, so the latter two keep their
        // place in the view while the coins, which stay put, slide past.
        const float d = 2.0f * mDeltaTime;
        mTargetPos.x += d;
        mCameraPos.x += d;
        if (mpCamera) {
            mpCamera->mTargetPos = mTargetPos;
            mpCamera->mCameraPos = mCameraPos;
        }
        if (mpPlayer) mpPlayer->mPos.x += d;
        if (mpCloud) mpCloud->mPos.x += d;
        float x0 = 0.0f, x1 = 0.0f, y = 0.0f;
        // The popups lie in screen coordinates. Projecting x 0 and x d gives the screen length of
        // this step: results of 320 and 324 would move them 4 to the left.
        chanceScreenPoint(mStation, 0.0f, 0.0f, &x0, &y, true);
        chanceScreenPoint(mStation, d, 0.0f, &x1, &y, true);
        for (cUnitGuiEx* p : mpRedPopups)
            if (p) p->mPosition.x -= x1 - x0;
        // Held at 0, the value at which statePlay ends the game.
        mTime = std::max(0.0f, mTime - qdFrameSeconds());
        if (!mTimeWarning && mTime <= 3.0f) {
            mTimeWarning = 1;
            if (mpCloud) mpCloud->mBlinking = 1;
        }
    }
    mSpinAngle += 10.0f * mDeltaTime;
    mSpinAngle = std::fmod(mSpinAngle, 360.0f);
    const float yaw = mSpinAngle * 0.017453292f;
    for (auto& column : mpCoins)
        for (cQdModelBonusStageCoin* c : column)
            if (c) c->setAngleY(yaw);
}

bool cQdUnitSubAreaBonusStage::canRun() {
    const cQdUnitSatelliteManager* m = manager();
    // A finish request overrides a block on play, so that a blocked station can still be ended.
    return !(m && m->isPlayBlocked()) || mFinishRequest;
}

void cQdUnitSubAreaBonusStage::releaseUnits() {
    for (uScheduler** u : {&mpCameraSchedule, &mpCoinLights, &mpStageLights, &mpPlayerLights}) killAndClear(*u);
    killAndClear(mpBackground);
    killAndClear(mpIvy);
    killAndClear(mpPlayer);
    for (auto& column : mpCoins)
        for (cQdModelBonusStageCoin*& c : column) killAndClear(c);
    killAndClear(mpCloud);
    for (cUnitGuiEx*& p : mpRedPopups) killAndClear(p);
    killAndClear(mpInstruction);
    mpJpKey = nullptr;
    // The camera was found inside the camera schedule killed above, so the pointer is cleared and
    // not killed itself.
    mpCamera = nullptr;
}

void cQdUnitSubAreaBonusStage::cleanup() {
    cQdUnitSatelliteManager* m = manager();
    if (mInterrupted) {
        endPlayDisplay();
        if (cQdUnitStCockpit* c = m ? m->mCockpit : nullptr) chanceShow(c->mpJpStepGui, true);
    }
    if (cQdUnitStScore* score = m ? m->mScore : nullptr) score->endCount();
    if (cQdSatelliteData* d = m ? m->getData() : nullptr) {
        d->mPayoutAcceptMode = true;
        d->mTowerLampRequest = 0;
    }
    if (m && m->mNotice) m->mNotice->closeNotice(true);
    lamps(0);
    // Has to come before releaseUnits, which clears mpCamera. The station's camera is reset only
    // if it is still this one, so a camera set by another unit since then stays.
    if (cQdSysSystem* y = cQdSysSystem::getInstance(); y && y->mpScreenDraw && mStation >= 0 && mStation < 4 && mpCamera &&
                                                       y->mpScreenDraw->getStationCamera(uint32_t(mStation)) == mpCamera)
        y->mpScreenDraw->setStationCamera(nullptr, uint32_t(mStation));
    releaseUnits();
    if (cQdUnitSound* snd = nQdParty::sound(); snd && mStation >= 0 && mStation < 4)
        snd->lowerLayerDemand(uint32_t(mStation), kMusicLayer);
    setState(&cQdUnitSubAreaBonusStage::stateCleanupDone, "後始末完了");
}

// ---- the fever sub-area ----

void cQdUnitSubAreaFever::saveState(uint8_t* bytes) {
    // Writes byte 0 and bytes 4 to 7 and leaves 1 to 3 as they were, so the buffer needs at least
    // 8 bytes. memcpy works whatever the buffer's alignment.
    bytes[0] = 0;
    const uint32_t v = kBlockValue;
    std::memcpy(bytes + 4, &v, 4);
}

void cQdUnitSubAreaFever::runMain() { setState(&cQdUnitSubAreaFever::stateWaitEndRequest, nullptr); }

void cQdUnitSubAreaFever::stateWaitEndRequest() {
    if (mFinishRequest) setState(&cQdUnitSubAreaFever::stateMainEnd, "メイン処理終了");
}
