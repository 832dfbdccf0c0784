/*
 * Runs a pair-matching game on one station's screen: the character turns sixteen panels and two of
 * a kind make a pair, until a boss or minion pair, the sixth prize pair or the timer ends it.
 * start() builds the units and, for a new game, draws the layout; prepare() repeats bindStage()
 * until the stage is found; runMain() then picks the state function that fits mPhase. mPhase, the
 * kinds, the counters and the panel bits form the stored block, so a restarted game re-enters at
 * its phase. The counters are also the debt: whatever pays from one must clear it and store in the
 * same frame.
 */
#include "game/chance/cQdUnitSubAreaJpStep.h"

#include "engine/app/rScheduler.h"
#include "engine/app/uScheduler.h"
#include "engine/collision/KxRandom.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/chance/cQdUnitChanceGui.h"
#include "game/chance/cQdUnitJpStepResult.h"
#include "game/chance/cQdUnitJpStepUnits.h"
#include "game/hardware/QdBackupImage.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/QdPartyScene.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitMainBgManager.h"

#include <algorithm>

KX_IMPLEMENT_CLASS(cQdUnitSubAreaJpStep, cQdUnitSubAreaBase)

namespace {

using namespace jpstep;

// Hands a fresh unit to the owner's list. If the owner refuses it, the unit is deleted here, so a
// member set from the result is either an owned unit or null, and a missing unit gives null too.
// The states test these members before using them and simply skip the look that is absent.
template <class T>
T* stepUnit(cQdUnitSubAreaBase* owner, T* unit, uint32_t line) {
    if (unit && owner->addUnit(unit, line)) return unit;
    delete unit;
    return nullptr;
}

// Slot 0 holds the camera, slots 1 to 3 the lights. start() loads them into mpSchedules in this
// order, and both bindStage() and StepLight::schedule rely on the positions, so a reordering must
// be carried through to them.
const char* const kStepSchedules[4] = {"QD/step/sch/bg/sc_kg00/cam", "QD/step/sch/obj/light_pnl00",
                                       "QD/step/sch/bg/sc_kg00/light_kg00", "QD/cmn/sch/play/play_lgt"};
// The lights looked for in the light schedules (index 1-3).
struct StepLight {
    uint32_t schedule;
    const char* name;
};
// bindStage() takes row mBindStep - 2, so the five rows are bind steps 2 to 6 and a step of 7
// means that every light is bound.
const StepLight kStepLights[] = {
    {1, "Infinite01G11"}, {1, "Infinite02G11"}, {2, "HemiSphereLight"}, {3, "Infinite01G0"}, {3, "Infinite02G1"},
};
constexpr uint32_t kStepLightCount = sizeof(kStepLights) / sizeof(kStepLights[0]);

// Without a notice unit nothing is loaded or shown, and the calling state still moves on. The
// reference taken by the load is given up only after the notice has been handed the resource.
void stepNotice(cQdUnitStNotice* n, const char* path, const char* anim, int32_t bank, int32_t request) {
    if (!n) return;
    cResource* r = cHvtSysUtility::loadResource(path, &rGUI::DTI);
    n->showGuiNotice(r, anim, bank, request, true);
    if (r) r->release();
}

} // namespace

// ---- creation ----

cQdUnitSubAreaJpStep::cQdUnitSubAreaJpStep(int32_t station, const Resume& b) : cQdUnitSubAreaBase(station) {
    // Only what the block carries is restored. The time left and the step inside a presentation
    // are not in it, so a resumed phase plays its presentation from the beginning.
    mPhase = b.phase;
    for (int32_t i = 0; i < kCells; ++i) mKinds[i] = b.kinds[i];
    mOpenCount = b.openCount;
    for (int32_t i = 0; i < 3; ++i) mOpenCells[i] = b.openCells[i];
    mOpened = b.opened;
    mMatched = b.matched;
    for (int32_t k = 0; k < kKinds; ++k) mCounters[k] = b.counters[k];
    mPairs = b.pairs;
    mpRandom = &gRandom;
}

cQdUnitSubAreaJpStep::~cQdUnitSubAreaJpStep() = default;

cQdUnitSubAreaJpStep* cQdUnitSubAreaJpStep::create(int32_t station) { return new cQdUnitSubAreaJpStep(station); }

// A null block starts a new game instead of a resumed one.
cQdUnitSubAreaJpStep* cQdUnitSubAreaJpStep::createFromResume(const uint8_t* block, int32_t station) {
    return block ? new cQdUnitSubAreaJpStep(station, Resume::read(block)) : create(station);
}

cQdUnitSubAreaJpStep* cQdUnitSubAreaJpStep::ofStation(int32_t station) {
    return kxCast<cQdUnitSubAreaJpStep>(nQdParty::stationSubArea(station));
}

// The mirror of the constructor: a field added to one has to be added to the other, and to
// Resume's read and write, or it is lost on a restart. Kinds, counters and the pair count are
// narrowed to eight bits here.
Resume cQdUnitSubAreaJpStep::block() const {
    Resume b;
    b.phase = mPhase;
    for (int32_t i = 0; i < kCells; ++i) b.kinds[i] = int8_t(mKinds[i]);
    b.openCount = mOpenCount;
    for (int32_t i = 0; i < 3; ++i) b.openCells[i] = mOpenCells[i];
    b.opened = mOpened;
    b.matched = mMatched;
    for (int32_t k = 0; k < kKinds; ++k) b.counters[k] = int8_t(mCounters[k]);
    b.pairs = int8_t(mPairs);
    return b;
}

void cQdUnitSubAreaJpStep::saveState(uint8_t* bytes) { block().write(bytes); }

void cQdUnitSubAreaJpStep::store() { storeToResumeRecord(); }

cQdUnitSatelliteManager* cQdUnitSubAreaJpStep::manager() const { return nQdParty::manager(mStation); }

void cQdUnitSubAreaJpStep::se(uint32_t bank, int32_t request) const { chanceSe(mStation, bank, request); }

void cQdUnitSubAreaJpStep::lamps(int32_t v) const { nQdParty::setLamps(mStation, v); }

void cQdUnitSubAreaJpStep::createPropertyList(KxPropertyList* list) {
    cQdUnitSubAreaBase::createPropertyList(list);
    // Labels are in cell order, four to a row: "[2-1]" is cell 4 and "[4-4]" is cell 15.
    static const char* const kCellLabels[kCells] = {
        "パネル種別[1-1]", "パネル種別[1-2]", "パネル種別[1-3]", "パネル種別[1-4]", "パネル種別[2-1]", "パネル種別[2-2]",
        "パネル種別[2-3]", "パネル種別[2-4]", "パネル種別[3-1]", "パネル種別[3-2]", "パネル種別[3-3]", "パネル種別[3-4]",
        "パネル種別[4-1]", "パネル種別[4-2]", "パネル種別[4-3]", "パネル種別[4-4]"};
    // Indexed by panel kind. The first two kinds have no label, which is why the loop over the
    // counters below starts at 2.
    static const char* const kKindLabels[kKinds] = {
        nullptr, nullptr, "ドラクソ", "ドラクソ手下", "ダイレクトＪＰ Ｍ", "ダイレクトＪＰ Ｐ", "コイン５枚", "コイン１０枚",
        "コイン１５枚", "コイン２０枚", "コイン３０枚", "ＪＰステップ Ｍ", "ＪＰステップ Ｐ"};
    list->addMarker(PT_PAGEBEGIN, "デバッグ");
    list->addMarker(PT_GROUP, "パネルレイアウトテーブル");
    // Set only when start() draws a layout. The block does not carry it, so a resumed game shows
    // the member's initial value here.
    list->addField(this, PT_S32, "使用テーブル番号", &mTableRow, 0);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "パネルレイアウト");
    for (int32_t i = 0; i < kCells; ++i) list->addField(this, PT_S32, kCellLabels[i], &mKinds[i], 0);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "パネル初期オープン関連");
    list->addField(this, PT_S8, "初期オープン枚数", &mOpenCount, 0);
    for (int8_t& c : mOpenCells) list->addField(this, PT_S8, "初期オープン位置", &c, 0);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "オープン済みパネル数");
    for (int32_t k = 2; k < kKinds; ++k) list->addField(this, PT_S32, kKindLabels[k], &mCounters[k], 0);
    list->addField(this, PT_S32, "[ペア数]", &mPairs, 0);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "回転");
    list->addField(this, PT_S32, "回転方向", &mTurnDirection, 0);
    list->addField(this, PT_S32, "パネルＩＤ", &mPanelId, 0);
    list->addField(this, PT_F32, "フレーム最大数", &mTurnFrames, PF_READONLY);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "衝突判定(パネル)");
    list->addField(this, PT_VECTOR3, "AABB offset min", &mBoxMin, PF_READONLY);
    list->addField(this, PT_VECTOR3, "AABB offset max", &mBoxMax, PF_READONLY);
    list->addField(this, PT_BOOL, "AABB disp", &mBoxShown, PF_READONLY);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_PAGEEND, nullptr);
}

// ---- the scene ----

void cQdUnitSubAreaJpStep::start() {
    // Builds the scene from the phase and bits at hand, so the same code serves a new and a
    // resumed game. Units that fail to appear leave null members, and the schedules stay paused
    // until the stage is bound.
    const int32_t s = mStation;
    const uint32_t views = stationBitMask(s);
    if (cQdAreaMain* area = cQdAreaMain::getCurrent(); area && area->mpBgManager && s >= 0 && s < 4)
        area->mpBgManager->hideStationBg(uint32_t(s));
    nQdParty::setPlayState(s, mGameMode == 1 ? 12 : 11);
    for (uint32_t i = 0; i < 4; ++i) {
        uScheduler* u = uScheduler::allocate();
        if (!u) continue;
        auto* sch = static_cast<rScheduler*>(cHvtSysUtility::loadResource(kStepSchedules[i], &rScheduler::DTI));
        u->setScheduler(sch);
        if (sch) sch->release();
        u->setPause(true);
        u->mLoop = false;
        // The light schedules have this flag cleared until bindStage() has given their lights the
        // station's view; it sets the flag again for slots 1 to 3. The camera schedule is left out
        // of both steps.
        if (i > 0) u->setFlagBit14(false);
        mpSchedules[i] = stepUnit(this, u, 16);
    }
    if (auto* bg = new uModel) {
        cHvtSysUtility::loadModelResources(bg, "QD/step/mod/bg/bg_kg00/bg_kg", nullptr, nullptr);
        bg->setDrawView(views);
        bg->mLightGroup = 2;
        bg->setPartsDisp(mGameMode == 0, 16);
        bg->setPartsDisp(mGameMode == 1, 17);
        mpBackground = stepUnit(this, bg, 10);
    }
    // The starting pose follows the phase: 0 before play, 1 for a game resumed in play, 2 once the
    // game is over. Input stays locked until stateStartWait() opens the play.
    mpPlayer = stepUnit(this, new cQdModelJpStepPlayer(s, mPhase <= 1 ? 0 : mPhase == 2 ? 1 : 2), 10);
    if (mpPlayer) mpPlayer->setInputLocked(true);
    // Only a new game draws a layout. runMain() then stores it with the intro phase, so a cut
    // during the intro brings back the same panels rather than a second draw.
    if (mPhase == PHASE_NEW) {
        Resume b = block();
        mTableRow = drawLayout(mpRandom ? *mpRandom : gRandom, mGameMode, b);
        for (int32_t i = 0; i < kCells; ++i) mKinds[i] = b.kinds[i];
        mOpenCount = b.openCount;
        for (int32_t i = 0; i < 3; ++i) mOpenCells[i] = b.openCells[i];
    }
    for (int32_t c = 0; c < kCells; ++c) {
        // Matched wins over opened. With bit 5 set in mOpened alone, cell 5 starts in state 1;
        // with bit 5 in mMatched as well, it starts in state 2. After settle() all bits of mOpened
        // are set, so a game resumed at its result shows no closed panel.
        const int32_t st = mMatched >> c & 1 ? 2 : mOpened >> c & 1 ? 1 : 0;
        auto* p = new cQdModelJpStepPanel(s, st, c, mKinds[c]);
        p->mPos = {cellX(c), cellY(c), kCellZ, 0.0f};
        p->mLightGroup = 0x800;
        mpPanels[c] = stepUnit(this, p, 10);
    }
    // The window's x is mirrored about 480: stations 0 and 2 have it 396 to the right (876), the
    // others 396 to the left (84).
    mpWindow = chanceWindow(this, "QD/step/gui/win_jps", 0x6020, s == 0 || s == 2 ? 876.0f : 84.0f, 244.0f);
    if (mpWindow) mpWindow->playAnim(0, "win_jps_loop", -1);
    // Any game that is not over gets the full time limit, including one resumed in the middle of
    // play, since the seconds left are not stored.
    if (mPhase <= PHASE_PLAY)
        if (cQdUnitStTimer* t = nQdParty::stationTimer(s)) {
            t->stop();
            t->startCountdown(kTimeLimit);
        }
    mpHint = chanceWindow(this, "QD/step/gui/ann_jps", 0xc000, 0.0f, 0.0f);
    if (cQdUnitSound* snd = nQdParty::sound(); snd && s >= 0 && s < 4) snd->raiseLayerDemand(uint32_t(s), kMusicLayer);
}

// The camera becomes the station's and places the pictures over the
// panels; the lights go on the station's screen. A schedule the pack
// lacks is not waited for.
bool cQdUnitSubAreaJpStep::bindStage() {
    // Returns false while a unit of a loaded schedule cannot be found yet, and prepare() calls
    // again. mBindStep keeps the progress between calls, so finished steps are not repeated and
    // the panel pictures are created once. When everything is found, all steps pass in one call.
    cQdSysSystem* y = cQdSysSystem::getInstance();
    if (mBindStep == 0) {
        uScheduler* cam = mpSchedules[0];
        if (cam && cam->getScheduler()) {
            const int32_t i = cam->findUnit(&uOrthoCamera::DTI, "OrthoCamera");
            if (i < 0) return false;
            auto* c = static_cast<uCamera*>(cam->getUnit(uint32_t(i)));
            if (y && y->mpScreenDraw && mStation >= 0 && mStation < 4)
                y->mpScreenDraw->setStationCamera(c, uint32_t(mStation));
            cam->setPause(true);
        }
        mBindStep = 1;
    }
    // This has to follow the camera step: the picture positions are panel centres turned into
    // screen points for the station, so they depend on the station's camera.
    if (mBindStep == 1) {
        for (int32_t c = 0; c < kCells; ++c) {
            float px = 0.0f, py = 0.0f;
            chanceScreenPoint(mStation, cellX(c), cellY(c), &px, &py, true);
            auto* g = new cQdGuiJpStepPanel;
            g->setDrawView(stationBitMask(mStation));
            g->mPosition = {px, py, 0.0f, 0.0f};
            mpPanelGuis[c] = stepUnit(this, g, 11);
        }
        mBindStep = 2;
    }
    while (mBindStep >= 2 && mBindStep < 2 + kStepLightCount) {
        const StepLight& l = kStepLights[mBindStep - 2];
        uScheduler* sch = mpSchedules[l.schedule];
        if (sch && sch->getScheduler()) {
            const int32_t i = sch->findUnit(&cUnit::DTI, l.name);
            if (i < 0) return false;
            sch->getUnit(uint32_t(i))->setDrawView(stationBitMask(mStation));
        }
        ++mBindStep;
    }
    // Reached only when all lights carry the station's view; this undoes the flag start() cleared.
    for (uint32_t i = 1; i < 4; ++i)
        if (mpSchedules[i]) mpSchedules[i]->setFlagBit14(true);
    return true;
}

// Called until the stage is bound; nothing moves on to the main phase before that.
void cQdUnitSubAreaJpStep::prepare() {
    setStateLabel("初期化処理");
    if (bindStage()) setState(&cQdUnitSubAreaJpStep::stateReady, "準備完了");
}

void cQdUnitSubAreaJpStep::cleanup() {
    cQdUnitSatelliteManager* m = manager();
    // A forced end can come in the middle of play, with the timer, prompt and telop still up. The
    // ordinary endings have already called this before they get here.
    if (mForced) stopPlayDisplay();
    if (cQdSatelliteData* d = m ? m->getData() : nullptr) {
        d->mPayoutAcceptMode = true;
        d->mTowerLampRequest = 0;
    }
    lamps(0);
    if (m && m->mNotice) m->mNotice->closeNotice(true);
    // The camera is taken off the station only if it is still the one from this schedule, so a
    // camera set by someone else in the meantime stays. The comparison needs the schedule's unit,
    // so it must come before the schedules are killed.
    if (cQdSysSystem* y = cQdSysSystem::getInstance(); y && y->mpScreenDraw && mStation >= 0 && mStation < 4) {
        uScheduler* cam = mpSchedules[0];
        const int32_t i = cam && cam->getScheduler() ? cam->findUnit(&uOrthoCamera::DTI, "OrthoCamera") : -1;
        if (i >= 0 && y->mpScreenDraw->getStationCamera(uint32_t(mStation)) == static_cast<uCamera*>(cam->getUnit(uint32_t(i))))
            y->mpScreenDraw->setStationCamera(nullptr, uint32_t(mStation));
    }
    for (uScheduler*& u : mpSchedules) killAndClear(u);
    killAndClear(mpBackground);
    killAndClear(mpPlayer);
    for (auto*& p : mpPanels) killAndClear(p);
    for (auto*& g : mpPanelGuis) killAndClear(g);
    killAndClear(mpWindow);
    killAndClear(mpHint);
    killAndClear(mpInstruction);
    killAndClear(mpBubble);
    killAndClear(mpResult);
    // The confetti may have ended by itself: only while the owned list holds it.
    mLock.enter();
    for (uint32_t i = 0; mpConfetti && i < mOwnedUnits.getLength(); ++i)
        if (mOwnedUnits.getElement(i) == mpConfetti) mpConfetti->kill();
    mLock.leave();
    mpConfetti = nullptr;
    // The counterpart of the raise in start(), under the same conditions, so the demand on the
    // music layer stays balanced.
    if (cQdUnitSound* snd = nQdParty::sound(); snd && mStation >= 0 && mStation < 4)
        snd->lowerLayerDemand(uint32_t(mStation), kMusicLayer);
    setState(&cQdUnitSubAreaJpStep::stateCleanupDone, "後始末完了");
}

void cQdUnitSubAreaJpStep::wipeOpenHook() { canRun(); }
void cQdUnitSubAreaJpStep::wipeCloseHook() { canRun(); }

// Refreshes mBlocked as a side effect, which is all the wipe hooks and mainHook() call it for. A
// station without a manager counts as not blocked.
bool cQdUnitSubAreaJpStep::canRun() {
    const cQdUnitSatelliteManager* m = manager();
    mBlocked = m && m->isPlayBlocked() ? 1 : 0;
    return !mBlocked;
}

// ---- payments ----

void cQdUnitSubAreaJpStep::markCoinsPaid() {
    // The three mark functions record that one kind of prize has been paid: its counters go to
    // zero and the phase becomes paying, in one store. After a cut, runMain() sends that phase to
    // payRemaining(), which then finds only the prizes not yet marked.
    for (int32_t k = KIND_MEDAL5; k <= KIND_MEDAL30; ++k) mCounters[k] = 0;
    mPhase = PHASE_PAYING;
    store();
}

void cQdUnitSubAreaJpStep::markStepsPaid(int32_t kind) {
    // Kind 0 is the M counter and any other value the P counter, here and in markDirectPaid().
    mCounters[kind == 0 ? KIND_STEP_M : KIND_STEP_P] = 0;
    mPhase = PHASE_PAYING;
    store();
}

void cQdUnitSubAreaJpStep::markDirectPaid(int32_t kind) {
    mCounters[kind == 0 ? KIND_DIRECT_M : KIND_DIRECT_P] = 0;
    mPhase = PHASE_PAYING;
    store();
}

// What the counters still hold, paid in one frame with phase 5: a later
// cut finds nothing left to pay. Direct JPs are registered here too, not
// one a frame afterwards, so none is lost with the frames between.
void cQdUnitSubAreaJpStep::payRemaining() {
    cQdUnitSatelliteManager* m = manager();
    int32_t pairs = 0;
    // A prize needs two panels, so counters are halved: 1 pays nothing, 2 is one pair, 3 is still
    // one. The sum must be taken before the counters are cleared. mPairs is asked as well because
    // pairs already marked as paid no longer show in the counters.
    for (int32_t k = KIND_DIRECT_M; k < kKinds; ++k) pairs += mCounters[k] / 2;
    if (cQdSatelliteData* d = m ? m->getData() : nullptr) d->mNoPair = pairs == 0 && mPairs == 0;
    // The amount is worked out first because the next step clears the medal counters it is read
    // from.
    const int32_t medals = counterMedals(mCounters);
    for (int32_t k = KIND_MEDAL5; k <= KIND_MEDAL30; ++k) mCounters[k] = 0;
    if (medals > 0 && m) m->addCredit(uint16_t(medals));
    for (int32_t kind = 0; kind < 2; ++kind) {
        int32_t& c = mCounters[kind == 0 ? KIND_STEP_M : KIND_STEP_P];
        if (c / 2 > 0 && m) m->addJpStep(uint32_t(kind), uint8_t(c / 2), true);
        c = 0;
    }
    for (int32_t kind = 0; kind < 2; ++kind) {
        int32_t& c = mCounters[kind == 0 ? KIND_DIRECT_M : KIND_DIRECT_P];
        // Each pair is its own registration, so a counter of 2 registers one JP and a counter of 4
        // registers two. Without a manager the loop does not run, but the counter is still
        // cleared.
        for (int32_t i = 0; i < c / 2 && m; ++i) m->registerJp(kind);
        c = 0;
    }
    mPhase = PHASE_DONE;
    store();
}

// The common way out of the main phase. It leaves mPhase alone, so a caller that has paid must
// have set and stored the phase before.
void cQdUnitSubAreaJpStep::endMain() {
    lamps(0);
    setState(&cQdUnitSubAreaJpStep::stateMainEnd, "メイン処理終了");
}

// Pending registrations of an older block's path; the payments above leave
// none.
void cQdUnitSubAreaJpStep::sync() {
    cQdUnitSatelliteManager* m = manager();
    // At most one registration of each kind is made per call; the count goes down first.
    for (int32_t kind = 0; kind < 2; ++kind)
        if (mPendingDirect[kind] > 0) {
            --mPendingDirect[kind];
            if (m) m->registerJp(kind);
        }
}

// ---- the main phase ----

void cQdUnitSubAreaJpStep::runMain() {
    cQdUnitSatelliteManager* m = manager();
    switch (mPhase) {
    // A new game becomes an intro game and is stored at once, which fixes the layout drawn in
    // start(). A cut from here until play begins replays the whole intro.
    case PHASE_NEW:
    case PHASE_INTRO:
        mPhase = PHASE_INTRO;
        store();
        setState(&cQdUnitSubAreaJpStep::stateIntro, "導入演出");
        break;
    case PHASE_PLAY: setState(&cQdUnitSubAreaJpStep::stateStart, "スタート表示"); break;
    // Entered from a resumed block, so the step and time stateJudge() counts with are zeroed here,
    // as stateEnding() does on the normal path. The ending presentation is skipped and settle() is
    // not run again.
    case PHASE_OVER:
        mStepTime = 0.0f;
        mEndStep = 0;
        setState(&cQdUnitSubAreaJpStep::stateJudge, "結果判定");
        break;
    case PHASE_PAYING:
        payRemaining();
        endMain();
        break;
    // Everything is paid already. Only the no-pair flag is set again, from the stored pair count.
    default:
        if (cQdSatelliteData* d = m ? m->getData() : nullptr) d->mNoPair = mPairs == 0;
        endMain();
        break;
    }
}

// An early end owes nothing before the game is over; once it is (phases 3
// and 4) what the result would pay is paid at once, in one frame with
// phase 5 (with no pair, the consolation).
void cQdUnitSubAreaJpStep::mainHook() {
    const uint8_t was = mBlocked;
    canRun();
    // The timer is touched only when the block state changes and only while play is running, so
    // the intro and the ending do not pause or release it.
    if (mRunning && was != mBlocked)
        if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->mPaused = mBlocked;
    // mForced lets the early end through once; a finish request that stays up does not pay or end
    // again.
    if (!mFinishRequest || mForced) return;
    mForced = 1;
    // The consolation is due only when neither a completed pair nor medals in the counters exist.
    // The medals are asked separately because panels opened in the chance show raise the counters
    // without raising mPairs.
    if (mPhase == PHASE_OVER && mPairs == 0 && counterMedals(mCounters) == 0) {
        if (cQdUnitSatelliteManager* m = manager()) m->addCredit(uint16_t(consolationOf(mGameMode)));
        mPhase = PHASE_DONE;
        store();
    } else if (mPhase == PHASE_OVER || mPhase == PHASE_PAYING) {
        payRemaining();
    }
    endMain();
}

// The intro is asked for only while the player is still in state 0. With no player the wait that
// follows ends at once.
void cQdUnitSubAreaJpStep::stateIntro() {
    if (mpPlayer && mpPlayer->getState() == 0) mpPlayer->requestIntro();
    setState(&cQdUnitSubAreaJpStep::stateIntroWait, "導入演出終了待ち");
}

void cQdUnitSubAreaJpStep::stateIntroWait() {
    if (mpPlayer && !mpPlayer->isIntroDone()) return;
    setState(&cQdUnitSubAreaJpStep::stateTitle, "タイトル表示");
}

void cQdUnitSubAreaJpStep::stateTitle() {
    cQdUnitSatelliteManager* m = manager();
    stepNotice(m ? m->mNotice : nullptr, "QD/step/gui/title_jps", mGameMode == 1 ? "title_jps_1" : "title_jps_0", 5,
               mGameMode == 1 ? 1 : 0);
    setState(&cQdUnitSubAreaJpStep::stateTitleWait, "タイトル表示終了待ち");
}

void cQdUnitSubAreaJpStep::stateTitleWait() {
    if (nQdParty::noticeOpen(mStation)) return;
    setState(&cQdUnitSubAreaJpStep::stateExplain, "ゲーム説明");
}

void cQdUnitSubAreaJpStep::stateExplain() {
    auto* g = new cQdGuiJpStepInstruction(mStation);
    g->setDrawView(stationBitMask(mStation));
    g->mPriority = 0x6000;
    mpInstruction = stepUnit(this, g, 11);
    setState(&cQdUnitSubAreaJpStep::stateExplainWait, "ゲーム説明終了待ち");
}

void cQdUnitSubAreaJpStep::stateExplainWait() {
    if (mpInstruction && !mpInstruction->isDone()) return;
    killAndClear(mpInstruction);
    // mEndStep is shared by the chance show, the ending and the judgement, so it has to be zero
    // whenever one of them is entered.
    mEndStep = 0;
    setState(&cQdUnitSubAreaJpStep::stateChance, "チャンス演出");
}

void cQdUnitSubAreaJpStep::stateChance() {
    // Shows the panels that the layout opens for free, one mEndStep at a time: bubble, notice,
    // effects, turn, wait for the faces, short pause. With none to open, play starts directly.
    if (mOpenCount <= 0) {
        setState(&cQdUnitSubAreaJpStep::stateStart, "スタート表示");
        return;
    }
    cQdUnitSatelliteManager* m = manager();
    switch (mEndStep) {
    case 0:
        mpBubble = chanceWindow(this, "QD/step/gui/ann_ch_jps_b", 0x6000, 480.0f, 195.0f);
        if (mpBubble) mpBubble->playAnim(0, "fukidashi_loop", 1);
        se(1, 21);
        mEndStep = 1;
        break;
    case 1:
        if (mpBubble && !chanceSlotEnded(mpBubble)) break;
        killAndClear(mpBubble);
        stepNotice(m ? m->mNotice : nullptr, "QD/step/gui/ann_ch_jps_a", "chance", 5, 14);
        mEndStep = 2;
        break;
    case 2:
        if (nQdParty::noticeOpen(mStation)) break;
        for (int32_t i = 0; i < mOpenCount; ++i)
            if (mOpenCells[i] >= 0) effectAt(mOpenCells[i], "QD/cmn/eff/efl/eff_kg_get");
        se(5, 15);
        mStepTime = 1.0f;
        mEndStep = 3;
        break;
    case 3:
        if ((mStepTime -= qdFrameSeconds()) > 0.0f) break;
        for (int32_t i = 0; i < mOpenCount; ++i) {
            const int32_t c = mOpenCells[i];
            if (c < 0 || !mpPanels[c] || mpPanels[c]->getState() != cQdModelJpStepPanel::CLOSED) continue;
            mpPanels[c]->requestTurn();
            // The free panel counts as the first of its kind. If it raises a counter from 0 to 1,
            // the player's later hit on its twin makes it 2, and stateHit() sees a pair.
            ++mCounters[mKinds[c]];
        }
        se(5, 2);
        mEndStep = 4;
        break;
    case 4: {
        // One panel still turning holds the step back, and the function is left before any bit is
        // set. The opened bits of the free panels therefore appear together, once all faces are
        // up.
        for (int32_t i = 0; i < mOpenCount; ++i) {
            const int32_t c = mOpenCells[i];
            if (c >= 0 && mpPanels[c] && mpPanels[c]->getState() < cQdModelJpStepPanel::FACE_UP) return;
        }
        for (int32_t i = 0; i < mOpenCount; ++i)
            if (mOpenCells[i] >= 0) mOpened |= uint16_t(1u << mOpenCells[i]);
        se(5, 3);
        mStepTime = 0.5f;
        mEndStep = 5;
        break;
    }
    default:
        if ((mStepTime -= qdFrameSeconds()) > 0.0f) break;
        setState(&cQdUnitSubAreaJpStep::stateStart, "スタート表示");
        break;
    }
}

void cQdUnitSubAreaJpStep::stateStart() {
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice) m->mNotice->showEvent(21, nullptr);
    setState(&cQdUnitSubAreaJpStep::stateStartWait, "スタート表示終了待ち");
}

void cQdUnitSubAreaJpStep::stateStartWait() {
    if (nQdParty::noticeOpen(mStation)) return;
    cQdUnitSatelliteManager* m = manager();
    // From here mainHook() passes a block on to the timer, and the countdown set up in start() is
    // released.
    mRunning = 1;
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->mPaused = 0;
    if (m && m->mControlPanel) {
        m->mControlPanel->endPrompt();
        m->mControlPanel->showPrompt(14);
        if (cUnitGuiEx* g = m->mControlPanel->mpPromptGui) g->playAnim(0, "op_c_turn_jump", -1);
    }
    if (cQdSatelliteData* d = m ? m->getData() : nullptr) {
        d->mInSubGame = 1;
        d->mTelopMessage = 12;
        d->mTelopState = 0;
        d->mTelopTimer = 0.0f;
    }
    if (mpPlayer) mpPlayer->setInputLocked(false);
    lamps(1);
    // Stored as play from now on: a restart goes straight to the start sign and skips the intro,
    // the explanation and the chance show.
    mPhase = PHASE_PLAY;
    store();
    setState(&cQdUnitSubAreaJpStep::statePlay, "ゲーム処理");
}

void cQdUnitSubAreaJpStep::warnAtThree() {
    // Warns once while the clock reads 3. Any other reading re-arms it. If a notice is open the
    // warning is not dropped but tried again on the next call, as long as the clock still reads 3.
    const cQdUnitStTimer* t = nQdParty::stationTimer(mStation);
    if (!t || !t->mRunning || t->mTime != 3) {
        mWarned = 0;
        return;
    }
    if (mWarned || nQdParty::noticeOpen(mStation)) return;
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice) m->mNotice->showEvent(20, nullptr);
    mWarned = 1;
}

void cQdUnitSubAreaJpStep::stopHint() {
    if (mpHint && mHintShown) mpHint->stopAnim(0);
    mHintShown = 0;
}

// The notice closed, the prompt ended, the timer stopped, the station's
// game display ended.
void cQdUnitSubAreaJpStep::stopPlayDisplay() {
    cQdUnitSatelliteManager* m = manager();
    if (m && m->mNotice) m->mNotice->closeNotice(true);
    nQdParty::endPrompt(mStation);
    // With mRunning at zero, mainHook() stops passing blocks on to the timer.
    mRunning = 0;
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->stop();
    if (cQdSatelliteData* d = m ? m->getData() : nullptr) d->mInSubGame = 0;
    if (m && m->mTelop) m->mTelop->clear();
}

void cQdUnitSubAreaJpStep::settle(int32_t ending) {
    // The qualified name is needed: the member function of the same name would hide the one in
    // jpstep. The ending is 0 for a boss or minion pair, 1 for all prize pairs and 2 for time out.
    const Settlement st = jpstep::settle(mGameMode, mCounters, ending);
    cQdUnitSatelliteManager* m = manager();
    if (m)
        for (uint32_t i = 0; i < st.historyCount; ++i) m->recordPhaseHistory(st.historyCode[i], st.historyValue[i]);
    if (m && m->mStatistics) m->mStatistics->addJpStepGame(mGameMode, st.stats);
    if (cQdBackupDataSatellite* r = nQdParty::satRecord(); r && mStation >= 0 && mStation < 4)
        r->mWaveStock[mStation] -= st.poolCharge;
    // History, statistics and stock have just been changed, so the over phase is set with them and
    // the caller must store in the same frame. A restart then goes to the judgement and does not
    // book the game twice.
    mOpened = 0xFFFF;
    mPhase = PHASE_OVER;
}

void cQdUnitSubAreaJpStep::statePlay() {
    warnAtThree();
    cQdUnitSatelliteManager* m = manager();
    const cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
    const bool input = panel && (panel->mButtonA.level || panel->mButtonB.level || panel->mHorizontal.level ||
                                 panel->mVertical.level);
    // Ten seconds without a button or lever bring up the hint, which is replayed each time it ends
    // until there is input or a panel is hit.
    if (input) {
        mIdle = 0.0f;
        stopHint();
    } else {
        mIdle += qdFrameSeconds();
    }
    if (mIdle > 10.0f && !mHintShown && mpHint) {
        mpHint->playAnim(0, "ann_jps_loop", 1);
        se(0, 5);
        mHintShown = 1;
    } else if (mHintShown && chanceSlotEnded(mpHint)) {
        mpHint->playAnim(0, "ann_jps_loop", 1);
        se(0, 5);
    }
    const cQdUnitStTimer* t = nQdParty::stationTimer(mStation);
    // The hit is looked at before the clock, so a hit in the frame where time runs out is still
    // taken. Input stays locked and the lamps off until stateHit() has dealt with the panel.
    if (mpPlayer && mpPlayer->getState() == 6 && mpPlayer->getHitCell() >= 0 && mpPlayer->getHitCell() < kCells) {
        const int32_t c = mpPlayer->getHitCell();
        mPanelId = c;
        mTurnDirection = mpPlayer->mPos.x > cellX(c) ? 0 : 1;
        mpPlayer->requestHitReaction();
        // A panel that is not closed is not turned again; stateHit() recognises it by its opened
        // bit and gives the input back without counting.
        if (mpPanels[c] && mpPanels[c]->getState() == cQdModelJpStepPanel::CLOSED) mpPanels[c]->requestTurn();
        mpPlayer->setInputLocked(true);
        se(5, 2);
        stopHint();
        lamps(0);
        setState(&cQdUnitSubAreaJpStep::stateHit, nullptr);
        return;
    }
    if (t && t->mRunning && t->mTime <= 0) {
        mTimedOut = 1;
        mPlaySeconds = kTimeLimit;
        if (mpPlayer) mpPlayer->setInputLocked(true);
        stopPlayDisplay();
        stopHint();
        lamps(0);
        settle(2);
        store();
        mEndStep = 0;
        setState(&cQdUnitSubAreaJpStep::stateEnding, "終了処理");
    }
}

uEffect* cQdUnitSubAreaJpStep::effectAt(int32_t cell, const char* list) {
    // Shows an effect over a panel, 4 units off its plane, in this station's view only. The owned
    // list keeps the effect; if it refuses, the effect is deleted and null is returned.
    uEffect* fx = cHvtSysUtility::newEffect(list, stationBitMask(mStation));
    if (!fx) return nullptr;
    fx->mPos = {cellX(cell), cellY(cell), kCellZ + 4.0f, 0.0f};
    if (!addOwnedUnit(fx, 11)) {
        delete fx;
        return nullptr;
    }
    return fx;
}

void cQdUnitSubAreaJpStep::endGame(int32_t ending) {
    lamps(0);
    const cQdUnitStTimer* t = nQdParty::stationTimer(mStation);
    // Must be read before stopPlayDisplay() stops the timer. A clock below zero counts as zero,
    // and with no timer the full limit is taken. With 12 seconds left, the result is the limit
    // less 12.
    mPlaySeconds = kTimeLimit - (t ? std::max(t->mTime, 0) : 0);
    settle(ending);
}

void cQdUnitSubAreaJpStep::stateHit() {
    warnAtThree();
    const int32_t c = mPanelId;
    if (c < 0 || c >= kCells) {
        setState(&cQdUnitSubAreaJpStep::statePlay, nullptr);
        return;
    }
    // Both the player's reaction and the panel's turn must be over before the panel is counted;
    // until then the state just repeats.
    if (mpPlayer && !mpPlayer->isHitReactionDone()) return;
    if (mpPanels[c] && mpPanels[c]->getState() < cQdModelJpStepPanel::FACE_UP) return;
    // A panel already face up (a twin's turn) counts once.
    if (mOpened >> c & 1) {
        if (mpPlayer) mpPlayer->setInputLocked(false);
        lamps(1);
        setState(&cQdUnitSubAreaJpStep::statePlay, nullptr);
        return;
    }
    mOpened |= uint16_t(1u << c);
    const int32_t k = mKinds[c];
    const int32_t n = ++mCounters[k];
    // An odd count is a panel without a partner, an even one completes a pair: the first of a kind
    // gives 1 and play goes on, its twin gives 2 and falls through to the pair handling.
    if (n & 1) {
        const bool boss = k == KIND_BOSS || k == KIND_MINION;
        se(5, boss ? 4 : 3);
        effectAt(c, boss ? "QD/cmn/eff/efl/eff_kg_drx_a" : "QD/cmn/eff/efl/eff_kg_smk_a");
        if (boss && mpPanelGuis[c]) {
            mpPanelGuis[c]->mPriority = 0x6000;
            mpPanelGuis[c]->showKind(k == KIND_BOSS ? 0 : 1);
        }
        if (mpPlayer) mpPlayer->setInputLocked(false);
        lamps(1);
        store();
        setState(&cQdUnitSubAreaJpStep::statePlay, nullptr);
        return;
    }
    const bool boss = k == KIND_BOSS || k == KIND_MINION;
    bool ends = boss;
    if (boss) {
        se(5, k == KIND_BOSS ? 5 : 6);
        se(5, 17);
    } else {
        // Step prizes are tested with >=, which relies on the two step kinds being the last ones.
        se(5, k == KIND_DIRECT_M || k == KIND_DIRECT_P ? 8 : k >= KIND_STEP_M ? 9 : 7);
        // The old value is compared, so the test is true when the count goes from 5 to 6. Boss and
        // minion pairs never come here and are not part of mPairs.
        if (mPairs++ == 5) {
            mAllPairs = 1;
            ends = true;
        }
    }
    // The game is settled before the panels are marked, but nothing is stored until the marks are
    // set too. The single store further down then holds the over phase, the counters and the
    // matched bits together.
    if (ends) endGame(boss ? 0 : 1);
    const char* fx = boss                                       ? "QD/cmn/eff/efl/eff_kg_drx_b"
                     : k == KIND_DIRECT_M || k == KIND_DIRECT_P ? "QD/cmn/eff/efl/eff_kg_get_a"
                     : k >= KIND_STEP_M                         ? "QD/cmn/eff/efl/eff_kg_get_b"
                                                                : "QD/cmn/eff/efl/eff_kg_get";
    int32_t shown = 0;
    for (int32_t i = 0; i < kCells; ++i) {
        if (mKinds[i] != k || !((mOpened >> i & 1) || i == c) || (mMatched >> i & 1)) continue;
        // After an ending, settle() has set every opened bit, so the bit no longer tells which
        // panels were really turned. The panel's own state keeps a closed one out of the match.
        if (!mpPanels[i] || mpPanels[i]->getState() < cQdModelJpStepPanel::FACE_UP) continue;
        mMatched |= uint16_t(1u << i);
        mpPanels[i]->requestMatchedLook();
        // stateEndWait() waits for the pictures of these two cells.
        if (shown < 2) mLastPair[shown] = i;
        effectAt(i, fx);
        if (mpPanelGuis[i]) {
            mpPanelGuis[i]->mPriority = 0x6001 + uint32_t(shown);
            mpPanelGuis[i]->showKind(k);
        }
        ++shown;
    }
    mPairKind = k;
    store();
    setState(&cQdUnitSubAreaJpStep::statePairFollow, nullptr);
}

void cQdUnitSubAreaJpStep::statePairFollow() {
    warnAtThree();
    // An ordinary pair gives the controls straight back, while its pictures are still showing.
    // Only an ending stops the timer and the prompt and goes on to wait for the pictures.
    const bool boss = mPairKind == KIND_BOSS || mPairKind == KIND_MINION;
    if (!boss && !mAllPairs) {
        lamps(1);
        if (mpPlayer) mpPlayer->setInputLocked(false);
        setState(&cQdUnitSubAreaJpStep::statePlay, nullptr);
        return;
    }
    stopPlayDisplay();
    setState(&cQdUnitSubAreaJpStep::stateEndWait, nullptr);
}

void cQdUnitSubAreaJpStep::stateEndWait() {
    for (int32_t i : mLastPair)
        if (i >= 0 && mpPanelGuis[i] && !mpPanelGuis[i]->isFinished()) return;
    if (mpPlayer) mpPlayer->setInputLocked(true);
    mEndStep = 0;
    setState(&cQdUnitSubAreaJpStep::stateEnding, nullptr);
}

// The end presentation: every panel turned, the celebration after all six
// pairs, then the judgement.
void cQdUnitSubAreaJpStep::stateEnding() {
    cQdUnitSatelliteManager* m = manager();
    const bool open = nQdParty::noticeOpen(mStation);
    switch (mEndStep) {
    case 0:
        if (open) break;
        if (m && m->mNotice) m->mNotice->showEvent(22, nullptr);
        mEndStep = 1;
        break;
    case 1:
        // The state runs every frame while the notice is open, so the request is made only if none
        // is pending and the finish is not already done.
        if (mpPlayer && mpPlayer->getState() <= 6 && !mpPlayer->mRequest[2] && !mpPlayer->isFinishDone())
            mpPlayer->requestFinish();
        if (open) break;
        if (mAllPairs) {
            for (int32_t i = 0; i < kCells; ++i) {
                if (mKinds[i] == KIND_BOSS || mKinds[i] == KIND_MINION || !mpPanelGuis[i]) continue;
                mpPanelGuis[i]->mPriority = 0x6000 + uint32_t(i);
                mpPanelGuis[i]->showKind(mKinds[i]);
                effectAt(i, "QD/cmn/eff/efl/eff_kg_get");
            }
            se(1, 34);
        }
        mEndStep = 2;
        break;
    case 2:
        for (int32_t i = 0; i < kCells; ++i)
            if (mpPanelGuis[i] && !mpPanelGuis[i]->isFinished()) return;
        // These turns are for show: the counters are not touched, so the panels revealed here add
        // no pairs and no prizes.
        for (cQdModelJpStepPanel* p : mpPanels)
            if (p && p->getState() == cQdModelJpStepPanel::CLOSED) p->requestTurn();
        se(5, 2);
        mEndStep = 3;
        break;
    case 3:
        for (const cQdModelJpStepPanel* p : mpPanels)
            if (p && p->getState() < cQdModelJpStepPanel::FACE_UP) return;
        se(5, 3);
        // Only a game with all six pairs passes through the celebration steps 4 and 5; the others
        // go directly to the judgement.
        mEndStep = mAllPairs ? 4 : 6;
        break;
    case 4:
        // The celebration waits until the player has reached state 11. A missing player does not
        // hold the ending up.
        if (mpPlayer && mpPlayer->getState() != 11) break;
        if (mpPlayer) mpPlayer->requestCelebration();
        mpConfetti = cHvtSysUtility::newEffect("QD/cmn/eff/efl/eff_kamifbk_c", stationBitMask(mStation));
        if (mpConfetti && !addOwnedUnit(mpConfetti, 11)) {
            delete mpConfetti;
            mpConfetti = nullptr;
        }
        se(5, 10);
        if (m && m->mNotice) m->mNotice->showEvent(29, nullptr);
        mEndStep = 5;
        break;
    case 5:
        if (open) break;
        mEndStep = 6;
        break;
    default:
        mStepTime = 0.0f;
        mEndStep = 0;
        setState(&cQdUnitSubAreaJpStep::stateJudge, "結果判定");
        break;
    }
}

void cQdUnitSubAreaJpStep::stateJudge() {
    cQdUnitSatelliteManager* m = manager();
    cQdSatelliteData* d = m ? m->getData() : nullptr;
    switch (mEndStep) {
    case 0:
        // Counts up from the zero its callers set, and holds the judgement back for 1.5 seconds.
        if ((mStepTime += qdFrameSeconds()) < 1.5f) break;
        // Stays off for the result or the consolation; cleanup() turns it back on.
        if (d) d->mPayoutAcceptMode = false;
        if (mPairs > 0 || counterMedals(mCounters) > 0) {
            if (d) d->mNoPair = false;
            auto* r = new cQdUnitJpStepResult(mStation);
            r->setDrawView(stationBitMask(mStation));
            mpResult = stepUnit(this, r, 10);
            mEndStep = 1;
        } else {
            if (d) d->mNoPair = true;
            if (m && m->mNotice) m->mNotice->showEvent(31, nullptr);
            se(3, 8);
            mEndStep = 2;
        }
        break;
    case 1:
        // Nothing is credited by this branch itself; it waits for the result unit to finish and
        // then closes the game with the done phase.
        if (mpResult && !mpResult->isDone()) break;
        killAndClear(mpResult);
        mPhase = PHASE_DONE;
        store();
        endMain();
        break;
    case 2:
        if (nQdParty::noticeOpen(mStation)) break;
        // Only the display of the medals. The credit follows in the next step once the notice has
        // closed; an early end before that pays the consolation in mainHook() instead, so it is
        // given once.
        if (m && m->mNotice) m->mNotice->showMedalGet(consolationOf(mGameMode), true, 0);
        mEndStep = 3;
        break;
    default:
        if (nQdParty::noticeOpen(mStation)) break;
        // The consolation and the finished phase go in one frame.
        if (m) m->addCredit(uint16_t(consolationOf(mGameMode)));
        mPhase = PHASE_DONE;
        store();
        endMain();
        break;
    }
}
