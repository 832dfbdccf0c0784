/*
 * Runs one station's jump bonus game: a grid of coins and POW blocks above the player, a layer of
 * clouds, and a chain of states that moves from intro to payment. start() creates the units,
 * prepare() fills the grid, and runMain() enters the states, where each one waits by returning and
 * moves on through setState(). The states steer the player, coin and cloud units by setting flags
 * on them and reading their state numbers back. mainHook() spreads pauses to those units and
 * carries the collected count into mWon, which payMedals() pays. Only setPhase() stores progress,
 * at phases 1 and 13.
 */
#include "game/chance/cQdUnitSubAreaChancePropeller.h"

#include "engine/app/rScheduler.h"
#include "engine/app/uScheduler.h"
#include "engine/collision/KxRandom.h"
#include "engine/core/KxPropertyList.h"
#include "engine/gui/rGUI.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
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

KX_IMPLEMENT_CLASS(cQdUnitChancePropellerCoinManager, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitChancePropellerCloudManager, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitSubAreaChancePropeller, cQdUnitSubAreaBase)

namespace propsub {

// Hands a new unit to the sub-area and returns it, or deletes it and returns null when there is no
// owner or the owner refuses it. Callers can therefore store the result directly, but must not
// touch the pointer they passed in after a null return.
template <class T>
T* join(cQdUnitSubAreaBase* owner, T* unit, uint32_t line) {
    if (unit && owner && owner->addUnit(unit, line)) return unit;
    delete unit;
    return nullptr;
}

// Used for both countdowns: the one before the jump and the one for picking up dropped coins after
// a POW hit.
constexpr int32_t kTimeLimit = 15;
constexpr int32_t kPromptJump = 26, kPromptMove = 11;

} // namespace propsub


// ---- the coin manager ----

cQdUnitChancePropellerCoinManager::cQdUnitChancePropellerCoinManager(int32_t station, cQdUnitSubAreaBase* owner)
    : mStation(station), mpOwner(owner) {
    mCoins.setCapacity(36);
    mPows.setCapacity(6);
}

uint32_t cQdUnitChancePropellerCoinManager::choosePattern(KxRandom& random) { return chprop::choosePattern(random); }

cQdUnitChancePropellerObjectCoin* cQdUnitChancePropellerCoinManager::coin(uint32_t i) const {
    return static_cast<cQdUnitChancePropellerObjectCoin*>(mCoins.getElement(i));
}

cQdUnitChancePropellerObjectPow* cQdUnitChancePropellerCoinManager::pow(uint32_t i) const {
    return static_cast<cQdUnitChancePropellerObjectPow*>(mPows.getElement(i));
}

// Creates one coin for each set bit of the pattern's mask. mCoinCount counts the coins that really
// joined the sub-area, so a coin that failed to join cannot keep countCollected() from reaching
// the full total.
void cQdUnitChancePropellerCoinManager::buildCoins() {
    mCoinCount = 0;
    const uint64_t mask = chprop::coinMask(mPattern, mStation);
    for (uint32_t lane = 0; lane < chprop::kLanes; ++lane)
        for (uint32_t row = 0; row < chprop::kRows; ++row) {
            // Each lane takes six consecutive bits, one per row: lane 2, row 3 is bit 2 * 6 + 3 =
            // 15. buildPows() reads its mask the same way.
            if (!((mask >> (lane * 6 + row)) & 1u)) continue;
            auto* c = propsub::join(mpOwner, new cQdUnitChancePropellerObjectCoin(mStation, mpOwner, chprop::laneX(mStation, lane),
                                                                         chprop::rowY(row), -100.0f), 12);
            if (!c) continue;
            // setPaused() reaches just the coins already in the array, so one built during a pause
            // has to take over the current flag here.
            c->mPaused = mPaused;
            mCoins.add(c);
            ++mCoinCount;
        }
}

void cQdUnitChancePropellerCoinManager::buildPows() {
    const uint64_t mask = chprop::powMask(mPattern, mStation);
    for (uint32_t lane = 0; lane < chprop::kLanes; ++lane)
        for (uint32_t row = 0; row < chprop::kRows; ++row) {
            if (!((mask >> (lane * 6 + row)) & 1u)) continue;
            auto* p = propsub::join(mpOwner, new cQdUnitChancePropellerObjectPow(mStation, mpOwner, chprop::laneX(mStation, lane),
                                                                        chprop::rowY(row) - 8.0f, -80.0f), 12);
            if (!p) continue;
            p->mPaused = mPaused;
            mPows.add(p);
        }
}

// Kills the coins and POWs and then empties both arrays, so no later loop meets a pointer to a
// killed unit. prepare() calls this before building, which keeps a repeated call from leaving two
// grids.
void cQdUnitChancePropellerCoinManager::clearObjects() {
    for (uint32_t i = 0; i < mCoins.getLength(); ++i)
        if (cUnit* u = coin(i)) u->kill();
    for (uint32_t i = 0; i < mPows.getLength(); ++i)
        if (cUnit* u = pow(i)) u->kill();
    mCoins.setLength(0);
    mPows.setLength(0);
}

// Adds each coin to mCollected once, when it has been touched and its mStatus has reached 4;
// mCounted keeps later passes from adding it again. Once mAllCollected is set it stays set and the
// scan is skipped.
void cQdUnitChancePropellerCoinManager::countCollected() {
    if (mAllCollected) return;
    for (uint32_t i = 0; i < mCoins.getLength(); ++i) {
        cQdUnitChancePropellerObjectCoin* c = coin(i);
        if (!c || !c->mTouched || c->mStatus != 4 || c->mCounted) continue;
        c->mCounted = 1;
        ++mCollected;
    }
    // Not before the coins are built: an empty grid has nothing collected.
    if (mCoinCount > 0 && mCollected == mCoinCount) mAllCollected = 1;
}

void cQdUnitChancePropellerCoinManager::setPaused(bool on) {
    mPaused = on ? 1 : 0;
    for (uint32_t i = 0; i < mCoins.getLength(); ++i)
        if (auto* c = coin(i)) c->mPaused = mPaused;
    for (uint32_t i = 0; i < mPows.getLength(); ++i)
        if (auto* p = pow(i)) p->mPaused = mPaused;
}

// Steps the grid through its life: state 1 watches for a POW hit and for requests, state 2 follows
// a drop, state 3 tells every object to end, and state 4 is idle. Counting comes before the
// switch, so coins are still counted after the end request.
void cQdUnitChancePropellerCoinManager::move() {
    if (mPaused) return;
    countCollected();
    switch (mState) {
    case 0: mState = 1; break;
    case 1:
        // mPowHit latches: the loop stops at the first hit and is skipped on later passes.
        // stateJump() polls this flag.
        for (uint32_t i = 0; !mPowHit && i < mPows.getLength(); ++i)
            if (pow(i) && pow(i)->mHit) mPowHit = 1;
        // A drop goes ahead of an end. If both requests are set, the coins get mDrop now and state
        // 2 sees the end request on the next pass.
        if (mDropRequest) {
            for (uint32_t i = 0; i < mCoins.getLength(); ++i)
                if (auto* c = coin(i)) c->mDrop = 1;
            mState = 2;
        } else if (mEndRequest) {
            mState = 3;
        }
        break;
    case 2:
        if (mEndRequest) mState = 3;
        break;
    case 3:
        for (uint32_t i = 0; i < mCoins.getLength(); ++i)
            if (auto* c = coin(i)) c->mEnd = 1;
        for (uint32_t i = 0; i < mPows.getLength(); ++i)
            if (auto* p = pow(i)) p->mEnd = 1;
        mState = 4;
        break;
    default: break;
    }
}

void cQdUnitChancePropellerCoinManager::kill() {
    clearObjects();
    cUnit::kill();
}

// ---- the cloud manager ----

cQdUnitChancePropellerCloudManager::cQdUnitChancePropellerCloudManager(int32_t station, cQdUnitSubAreaBase* owner)
    : mStation(station), mpOwner(owner) {}

// Creates four puffs for each of eight columns, stored at column * 4 + puff. mColumnX is read
// here, so the sub-area fills it before handing this unit over.
void cQdUnitChancePropellerCloudManager::start() {
    cUnit::start();
    static const float kPuff[4][3] = {{0, 0, 10}, {0, 30, 10}, {-17, 0, 20}, {-17, 30, 20}};
    for (uint32_t c = 0; c < 8; ++c)
        for (uint32_t j = 0; j < 4; ++j) {
            auto* cloud = cQdUnitChancePropellerObjectCloud::create(mStation, mpOwner, j < 2 ? 0 : 1);
            if (!cloud) continue;
            // Puffs 2 and 3 sit 17 to the left of their column and 10 further along z. For a
            // column at x = 46, puff 3 lands at x = 29, y = 155, z = 20.
            cloud->mPos = {mColumnX[c] + kPuff[j][0], 125.0f + kPuff[j][1], kPuff[j][2], 0.0f};
            mpClouds[c * 4 + j] = propsub::join(mpOwner, cloud, 15);
        }
}

// Bursts a column's four puffs and also puffs 2 and 3 of the column to its right, because those
// are shifted left towards this one. Columns run 7, 0 to 5, 6 from left to right, so column 7 is
// followed by 0 and column 6 has no neighbour to add.
void cQdUnitChancePropellerCloudManager::burstColumn(uint32_t c) {
    if (c >= 8) return;
    for (uint32_t j = 0; j < 4; ++j)
        if (auto* cl = mpClouds[c * 4 + j]) cl->mBurst = 1;
    if (c == 6) return;
    const uint32_t next = c == 7 ? 0 : c + 1;
    for (uint32_t j = 2; j < 4; ++j)
        if (auto* cl = mpClouds[next * 4 + j]) cl->mBurst = 1;
}

void cQdUnitChancePropellerCloudManager::setPaused(bool on) {
    mPaused = on ? 1 : 0;
    for (auto* c : mpClouds)
        if (c) c->mPaused = mPaused;
}

// After a request, bursts the columns outwards from mOrigin, one step to each side at a time.
// State 3 is final and mSteps is not reset, so one manager plays the burst once.
void cQdUnitChancePropellerCloudManager::move() {
    if (mPaused) return;
    switch (mState) {
    case 0: mState = 1; break;
    case 1:
        if (mBurstRequest) {
            // Zero makes the first step fall due on the very next pass instead of after a delay.
            mStepTime = 0.0f;
            mState = 2;
        }
        break;
    case 2: {
        mStepTime -= qdFrameSeconds(mDeltaTime);
        if (mStepTime > 0.0f) break;
        mStepTime = 0.0f;
        // The left side counts down and the right side counts up. From origin 2 the steps burst
        // column 2, then 1 and 3, then 0 and 4, then 7 and 5, then 6. On the left, -1 stands for
        // the end column 7; the signed type is needed for that test.
        const int32_t a = int32_t(mOrigin) - int32_t(mSteps);
        if (a == -1) burstColumn(7);
        else if (a >= 0 && a < 8) burstColumn(uint32_t(a));
        const uint32_t b = mOrigin + mSteps;
        if (b < 7) burstColumn(b);
        ++mSteps;
        // Eight steps cover the longest way from a lane: from origin 0 the right end, column 6, is
        // reached at mSteps = 6, and from origin 5 the left end is also reached at 6. Steps that
        // fall outside the columns burst nothing.
        if (mSteps < 8) mStepTime = 0.03f;
        else mState = 3;
        break;
    }
    default: break;
    }
}

void cQdUnitChancePropellerCloudManager::kill() {
    for (auto*& c : mpClouds) killAndClear(c);
    cUnit::kill();
}

// ---- the sub-area ----

bool cQdUnitSubAreaChancePropeller::sTitleSkip = false;
bool cQdUnitSubAreaChancePropeller::sInOrder = false;

namespace propsub {

uint32_t propGetPattern(void* o, uint32_t) {
    return chprop::validPattern(static_cast<cQdUnitSubAreaChancePropeller*>(o)->mPattern);
}
void propSetPattern(void* o, uint32_t v, uint32_t) {
    static_cast<cQdUnitSubAreaChancePropeller*>(o)->mPattern = chprop::validPattern(v);
}
const char* propGetName(void* o, uint32_t) { return static_cast<cQdUnitSubAreaChancePropeller*>(o)->patternName(); }

} // namespace propsub

// Both values may come from a stored block, so the phase is capped at kLastPhase and the pattern
// goes through validPattern() before anything uses them.
cQdUnitSubAreaChancePropeller::cQdUnitSubAreaChancePropeller(int32_t station, const chprop::Resume& b)
    : cQdUnitSubAreaBase(station), mPhase(std::min(b.phase, chprop::kLastPhase)), mPattern(chprop::validPattern(b.pattern)) {}

cQdUnitSubAreaChancePropeller* cQdUnitSubAreaChancePropeller::restore(const uint8_t* block, int32_t station) {
    return new cQdUnitSubAreaChancePropeller(station, block ? chprop::Resume::read(block) : chprop::Resume{});
}

// Names the pattern held by the coin manager, which can differ from mPattern until prepare()
// copies it over. Without a manager the answer is "None".
const char* cQdUnitSubAreaChancePropeller::patternName() const {
    return mpCoins ? chprop::pattern(mpCoins->mPattern).name : "None";
}

void cQdUnitSubAreaChancePropeller::createPropertyList(KxPropertyList* list) {
    cQdUnitSubAreaBase::createPropertyList(list);
    list->addMarker(PT_GROUP, "プロペラジャンプ設定");
    list->addAccessor(this, PT_U32, "パターン番号(0-39)", &propsub::propGetPattern, &propsub::propSetPattern, PF_ACCESSOR);
    list->addAccessor(this, PT_CSTRING, "パターン名", &propsub::propGetName, nullptr, PF_READONLY | PF_ACCESSOR);
    list->addField(this, PT_BOOL, "タイトルスキップ", &sTitleSkip, 0);
    list->addField(this, PT_BOOL, "順番に出現", &sInOrder, 0);
    list->addMarker(PT_GROUPEND, nullptr);
}

cQdUnitSatelliteManager* cQdUnitSubAreaChancePropeller::manager() const { return nQdParty::manager(mStation); }

// Creates the units in their resting state; nothing moves until the states set flags on them.
// Every unit goes through join(), so any of the pointers may be null afterwards and the rest of
// the class tests them before use.
void cQdUnitSubAreaChancePropeller::start() {
    cQdUnitSubAreaBase::start();
    const int32_t s = mStation;
    const bool left = chprop::leftStation(s);
    nQdParty::setPlayState(s, 14);
    if (cQdAreaMain* area = cQdAreaMain::getCurrent(); area && area->mpBgManager && s >= 0 && s < 4)
        area->mpBgManager->showStationChanceBg(uint32_t(s), 8);
    nQdParty::endPrompt(s);
    const char* const paths[2] = {left ? "QD/mini/c_game03/sch/c_game03_cam_l" : "QD/mini/c_game03/sch/c_game03_cam_r",
                                  left ? "QD/mini/c_game03/sch/c_game03_s_cam_l" : "QD/mini/c_game03/sch/c_game03_s_cam_r"};
    for (int32_t i = 0; i < 2; ++i) {
        uScheduler* u = uScheduler::allocate();
        if (!u) continue;
        auto* sch = static_cast<rScheduler*>(cHvtSysUtility::loadResource(paths[i], &rScheduler::DTI));
        u->setScheduler(sch);
        if (sch) sch->release();
        // Both schedules wait paused with bit 14 off. stateIntro() starts the first, and
        // stateJump() changes to the second on a POW hit.
        u->setPause(true);
        u->mLoop = false;
        u->setFlagBit14(false);
        (i == 0 ? mpCamera : mpPowCamera) = propsub::join(this, u, 16);
    }
    mpCoins = propsub::join(this, new cQdUnitChancePropellerCoinManager(s, this), 10);
    mpPlayer = propsub::join(this, new cQdUnitChancePropellerPlayer(s, this), 11);
    if (mpPlayer)
        for (uint32_t l = 0; l < 6; ++l) mpPlayer->setLane(l, chprop::laneX(s, l), 0.0f, 0.0f);
    // Columns 0 to 5 stand over the lanes, while 6 and 7 are the right and left ends: -46 and -284
    // on a left station, 284 and 46 on a right one. They must be set before join(), since the
    // manager's start() places the clouds from them.
    if (auto* c = new cQdUnitChancePropellerCloudManager(s, this)) {
        for (uint32_t l = 0; l < 6; ++l) c->mColumnX[l] = chprop::laneX(s, l);
        c->mColumnX[6] = left ? -46.0f : 284.0f;
        c->mColumnX[7] = left ? -284.0f : 46.0f;
        mpClouds = propsub::join(this, c, 10);
    }
    cResource* r = cHvtSysUtility::loadResource("QD/mini/c_game03/gui/pop_pro", &rGUI::DTI);
    mpExplanation = propsub::join(this, new cQdUnitChanceGuiExplanation(static_cast<rGUI*>(r), s, false), 14);
    if (r) r->release();
    mpPickPrompt = propsub::join(this, new cQdUnitChancePropellerObjectInst(s), 14);
    // Paired with lowerLayerDemand() in cleanup(); both use the same station range check, so the
    // demand is raised and lowered under the same condition.
    if (cQdUnitSound* snd = nQdParty::sound(); snd && s >= 0 && s < 4) snd->raiseLayerDemand(uint32_t(s), 0);
}

void cQdUnitSubAreaChancePropeller::prepare() {
    if (mpCoins) {
        // A pattern is drawn only at phase 0. A game restored at a later phase keeps the pattern
        // from its block and so gets the same grid again. mpRandom, when set, replaces the global
        // generator.
        if (mPhase == 0) mPattern = cQdUnitChancePropellerCoinManager::choosePattern(mpRandom ? *mpRandom : gRandom);
        mpCoins->mPattern = chprop::validPattern(mPattern);
        mpCoins->clearObjects();
        mpCoins->buildCoins();
        mpCoins->buildPows();
    }
    setState(&cQdUnitSubAreaChancePropeller::statePrepareCameras, "初期化処理");
}

// Makes the named camera of a schedule the station's camera. False means the schedule does not
// hold that unit yet and the caller should try again; true means there is nothing left to wait
// for, which includes having no screen, no valid station or no schedule.
bool cQdUnitSubAreaChancePropeller::bindCamera(uScheduler* schedule, const char* name) {
    cQdSysSystem* y = cQdSysSystem::getInstance();
    if (!y || !y->mpScreenDraw || mStation < 0 || mStation >= 4) return true;
    // A pack without the schedule has nothing to wait for.
    if (!schedule || !schedule->getScheduler()) return true;
    const int32_t k = schedule->findUnit(&uOrthoCamera::DTI, name);
    if (k < 0) return false;
    if (auto* c = kxCast<uCamera>(schedule->getUnit(uint32_t(k)))) {
        c->setDrawView(stationBitMask(mStation));
        y->mpScreenDraw->setStationCamera(c, uint32_t(mStation));
    }
    return true;
}

// Runs again until both cameras have been found. The bits in mCamerasBound remember which are
// done, so waiting for the second does not bind the first again on each pass. The last bind is
// needed because binding the second replaced the first as the station's camera.
void cQdUnitSubAreaChancePropeller::statePrepareCameras() {
    const bool left = chprop::leftStation(mStation);
    if (!(mCamerasBound & 1)) {
        if (!bindCamera(mpCamera, left ? "cam_l" : "cam_r")) return;
        mCamerasBound |= 1;
    }
    if (!(mCamerasBound & 2)) {
        if (!bindCamera(mpPowCamera, left ? "s_cam_l" : "s_cam_r")) return;
        mCamerasBound |= 2;
    }
    // The game's view is the first schedule's camera until a POW hit.
    bindCamera(mpCamera, left ? "cam_l" : "cam_r");
    setState(&cQdUnitSubAreaChancePropeller::stateReady, "準備完了");
}

// Changes the phase and stores it. The states that assign mPhase directly leave the record alone,
// so a game cut during play comes back with the phase 1 record.
void cQdUnitSubAreaChancePropeller::setPhase(uint32_t phase) {
    mPhase = phase;
    storeToResumeRecord();
}

// A missing timer reads as 0, which the waiting states take as time up, so the game goes on
// instead of hanging.
int32_t cQdUnitSubAreaChancePropeller::timerSeconds() const {
    const cQdUnitStTimer* t = nQdParty::stationTimer(mStation);
    return t ? t->mTime : 0;
}

void cQdUnitSubAreaChancePropeller::stopTimer() {
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) {
        t->stop();
        t->mTime = 0;
        t->mPaused = 1;
    }
}

void cQdUnitSubAreaChancePropeller::runMain() {
    // From phase 13 the win has already been paid, so a restored game goes straight to its end.
    if (mPhase >= 13) {
        setState(&cQdUnitSubAreaChancePropeller::stateMainEnd, "終了");
        return;
    }
    // Stores the drawn pattern before the intro begins, so a restart from here on replays the same
    // grid and does not draw another.
    setPhase(1);
    setState(&cQdUnitSubAreaChancePropeller::stateIntro, "導入演出");
}

void cQdUnitSubAreaChancePropeller::stateIntro() {
    if (mpCamera) {
        mpCamera->setFlagBit14(true);
        mpCamera->setPause(false);
    }
    // stateIntroFrames() decrements before it tests, so 3 gives two idle passes and the title
    // appears on the third.
    mWaitFrames = 3;
    setState(&cQdUnitSubAreaChancePropeller::stateIntroFrames, nullptr);
}

void cQdUnitSubAreaChancePropeller::stateIntroFrames() {
    if (--mWaitFrames > 0) return;
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice) {
        cResource* r = cHvtSysUtility::loadResource("QD/mini/c_game03/gui/title_pro", &rGUI::DTI);
        m->mNotice->showGuiNotice(r, "title_pro", 4, 173, true);
        if (r) r->release();
    }
    setState(&cQdUnitSubAreaChancePropeller::stateTitle, nullptr);
}

void cQdUnitSubAreaChancePropeller::stateTitle() {
    if (nQdParty::noticeOpen(mStation)) return;
    setState(&cQdUnitSubAreaChancePropeller::stateExplain, nullptr);
}

void cQdUnitSubAreaChancePropeller::stateExplain() {
    if (mpExplanation && mpExplanation->isPlaying()) return;
    if (mpExplanation) mpExplanation->play();
    mPhase = 2;
    setState(&cQdUnitSubAreaChancePropeller::stateExplainWait, nullptr);
}

void cQdUnitSubAreaChancePropeller::stateExplainWait() {
    // Waits for both conditions, playback stopped and mMode at 1. Without an explanation unit the
    // wait is skipped.
    if (mpExplanation && (mpExplanation->isPlaying() || mpExplanation->mMode != 1)) return;
    // Its last frame would stay over the coins.
    chanceShow(mpExplanation, false);
    // Sets up the countdown ahead of the start notice; stateStartWait() clears mPaused once that
    // notice has closed.
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) {
        t->stop();
        t->startCountdown(propsub::kTimeLimit);
    }
    mPhase = 3;
    mWaitFrames = 1;
    setState(&cQdUnitSubAreaChancePropeller::stateCountdown, "カウントダウン");
}

void cQdUnitSubAreaChancePropeller::stateCountdown() {
    // This counter is tested before it is decremented, unlike the one in stateIntroFrames(): a
    // value of 1 costs one idle pass and the second goes on. It then stays at or below zero while
    // a notice is still open.
    if (mWaitFrames-- > 0) return;
    if (nQdParty::noticeOpen(mStation)) return;
    setState(&cQdUnitSubAreaChancePropeller::stateStartNotice, "スタート");
}

void cQdUnitSubAreaChancePropeller::stateStartNotice() {
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice) m->mNotice->showEvent(21, nullptr);
    setState(&cQdUnitSubAreaChancePropeller::stateStartWait, nullptr);
}

// Opens play once the start notice is gone: the timer runs, the jump prompt and lamps come on and
// the player is released. mInputActive also lets mainHook() pause and resume the timer along with
// the game.
void cQdUnitSubAreaChancePropeller::stateStartWait() {
    if (nQdParty::noticeOpen(mStation)) return;
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->mPaused = 0;
    mInputActive = 1;
    cQdUnitSatelliteManager* m = manager();
    if (cQdUnitStControlPanel* p = m ? m->mControlPanel : nullptr) {
        p->endPrompt();
        p->showPrompt(propsub::kPromptJump);
        if (p->mpPromptGui) p->mpPromptGui->playAnim(0, "op_c_jump_2", -1);
    }
    nQdParty::setLamps(mStation, 1);
    if (mpPlayer) mpPlayer->mStart = 1;
    mPhase = 4;
    setState(&cQdUnitSubAreaChancePropeller::stateMove, "移動");
}

// Waits for the player unit to leave states 0 to 2, which is taken as the jump having begun.
// Without a player it falls straight through to the jump.
void cQdUnitSubAreaChancePropeller::stateMove() {
    cQdUnitSatelliteManager* m = manager();
    if (!mpPlayer || mpPlayer->mState <= 2) {
        const int32_t left = timerSeconds();
        if (left == 3 && !mHurryShown) {
            mHurryShown = 1;
            if (m && m->mNotice) m->mNotice->showEvent(20, nullptr);
        }
        // mInputActive makes this happen once. Time running out does not end the state itself; it
        // asks the player to jump, and the state goes on waiting until the player's mState passes
        // 2.
        if (left <= 0 && mInputActive) {
            mInputActive = 0;
            if (mpPlayer) {
                mpPlayer->mStart = 1;
                mpPlayer->mTimeOut = 1;
            }
        }
        if (mpPlayer) return;
    }
    stopTimer();
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->mTime = 0;
    // With this cleared, a later block and release in mainHook() leaves the stopped timer alone.
    mInputActive = 0;
    nQdParty::endPrompt(mStation);
    nQdParty::setLamps(mStation, 0);
    if (m && m->mNotice && m->mNotice->mpCurrent) m->mNotice->closeNotice(true);
    mPhase = 5;
    setState(&cQdUnitSubAreaChancePropeller::stateJump, "ジャンプ！！");
}

// Starts the cloud burst at the player's lane, or at lane 0 without a player.
void cQdUnitSubAreaChancePropeller::burstFromPlayer() {
    if (!mpClouds) return;
    mpClouds->mOrigin = mpPlayer ? mpPlayer->mLane : 0;
    mpClouds->mBurstRequest = 1;
}

// Decides how the jump ended. The POW test comes first, so a hit takes the bonus route even if the
// player has reached its finishing state by the same pass.
void cQdUnitSubAreaChancePropeller::stateJump() {
    if (mpCoins && mpCoins->mPowHit) {
        if (mpCamera) mpCamera->setPause(true);
        if (mpPowCamera) {
            mpPowCamera->setFlagBit14(true);
            mpPowCamera->setPause(false);
        }
        mWonAtJumpEnd = mWon;
        mPhase = 7;
        setState(&cQdUnitSubAreaChancePropeller::statePowHit, "ＰＯＷヒット");
        return;
    }
    // A missing player counts as state 8, so the jump is treated as finished. State 5 is left out
    // on purpose of the test: it keeps waiting, while 4 and anything from 6 up goes on.
    const uint32_t st = mpPlayer ? mpPlayer->mState : 8;
    if (st == 4 || st >= 6) {
        if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice) m->mNotice->showEvent(22, nullptr);
        burstFromPlayer();
        mWonAtJumpEnd = mWon;
        mPhase = 12;
        setState(&cQdUnitSubAreaChancePropeller::stateResult, "結果表示");
    }
}

void cQdUnitSubAreaChancePropeller::statePowHit() {
    if (mpPlayer) mpPlayer->mPow = 1;
    // The three second notice may already have been shown before the jump; clearing this lets
    // stateCollect() show it again in the second countdown.
    mHurryShown = 0;
    setState(&cQdUnitSubAreaChancePropeller::stateDrop, nullptr);
}

void cQdUnitSubAreaChancePropeller::stateDrop() {
    if (mpCoins) mpCoins->mDropRequest = 1;
    burstFromPlayer();
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice) {
        cResource* r = cHvtSysUtility::loadResource("QD/step/gui/ann_ch_jps_a", &rGUI::DTI);
        m->mNotice->showGuiNotice(r, "chance", 5, 14, true);
        if (r) r->release();
    }
    setState(&cQdUnitSubAreaChancePropeller::stateDropWait, nullptr);
}

// Keeps the POW blocks in place until the player's state is 4 or at least 6, then ends them. The
// coins stay, since they are still to be picked up.
void cQdUnitSubAreaChancePropeller::stateDropWait() {
    const uint32_t st = mpPlayer ? mpPlayer->mState : 8;
    if (!(st == 4 || st >= 6)) return;
    if (mpCoins)
        for (uint32_t i = 0; i < mpCoins->mPows.getLength(); ++i)
            if (auto* p = mpCoins->pow(i)) p->mEnd = 1;
    setState(&cQdUnitSubAreaChancePropeller::stateDropNotice, nullptr);
}

void cQdUnitSubAreaChancePropeller::stateDropNotice() {
    if (nQdParty::noticeOpen(mStation)) return;
    mPhase = 8;
    if (mpPickPrompt) mpPickPrompt->mOff = 0;
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) {
        t->stop();
        t->startCountdown(propsub::kTimeLimit);
    }
    setState(&cQdUnitSubAreaChancePropeller::stateLanded, nullptr);
}

// Goes on when the player's state reaches 7, or at once without a player.
void cQdUnitSubAreaChancePropeller::stateLanded() {
    if (mpPlayer && mpPlayer->mState < 7) return;
    mPhase = 9;
    mWaitFrames = 2;
    setState(&cQdUnitSubAreaChancePropeller::stateCollectStart, nullptr);
}

void cQdUnitSubAreaChancePropeller::stateCollectStart() {
    if (nQdParty::noticeOpen(mStation)) {
        // Starts the wait over while a notice is open, so play begins on the second pass in a row
        // with none.
        mWaitFrames = 2;
        return;
    }
    if (--mWaitFrames > 0) return;
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->mPaused = 0;
    mInputActive = 1;
    cQdUnitSatelliteManager* m = manager();
    if (cQdUnitStControlPanel* p = m ? m->mControlPanel : nullptr) {
        p->endPrompt();
        p->showPrompt(propsub::kPromptMove);
        if (p->mpPromptGui) p->mpPromptGui->playAnim(0, "op_d_move", -1);
    }
    chanceSe(mStation, 3, 0);
    mPhase = 10;
    setState(&cQdUnitSubAreaChancePropeller::stateCollect, nullptr);
}

// Runs the pick-up until the countdown reaches 0 or every coin has been counted. Blinking at 5
// seconds and the notice at 3 are guarded by flags, because the timer shows the same second for
// many passes.
void cQdUnitSubAreaChancePropeller::stateCollect() {
    cQdUnitSatelliteManager* m = manager();
    const int32_t left = timerSeconds();
    if (left == 5 && !mBlinkStarted && mpCoins) {
        mBlinkStarted = 1;
        for (uint32_t i = 0; i < mpCoins->mCoins.getLength(); ++i)
            if (auto* c = mpCoins->coin(i)) {
                c->mBlinkStart = 1;
                c->mBlinkTime = 0.0f;
            }
    }
    if (left == 3) {
        if (mpPickPrompt) mpPickPrompt->mOff = 1;
        if (!mHurryShown) {
            mHurryShown = 1;
            if (m && m->mNotice) m->mNotice->showEvent(20, nullptr);
        }
    }
    // mAllCollected is the sub-area's own copy, set by mainHook() from the coin manager's flag.
    if (left > 0 && !mAllCollected) return;
    mInputActive = 0;
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->mPaused = 1;
    nQdParty::endPrompt(mStation);
    if (m && m->mNotice && m->mNotice->mpCurrent) m->mNotice->closeNotice(true);
    if (mpPlayer) mpPlayer->mEnd = 1;
    if (mpCoins) mpCoins->mEndRequest = 1;
    if (mpPickPrompt) mpPickPrompt->mOff = 1;
    mPhase = 12;
    setState(&cQdUnitSubAreaChancePropeller::stateCollectEnd, nullptr);
}

// Lets the notice closed by stateCollect() go away first, so that the finish notice does not
// overlap it.
void cQdUnitSubAreaChancePropeller::stateCollectEnd() {
    if (nQdParty::noticeOpen(mStation)) return;
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice) m->mNotice->showEvent(22, nullptr);
    mPhase = 12;
    setState(&cQdUnitSubAreaChancePropeller::stateResult, "結果表示");
}

void cQdUnitSubAreaChancePropeller::stateResult() {
    if (nQdParty::noticeOpen(mStation)) return;
    stopTimer();
    mInputActive = 0;
    payMedals();
    cQdUnitSatelliteManager* m = manager();
    if (mWon != 0 && m && m->mNotice) m->mNotice->showMedalGet(int32_t(mWon), true, 0);
    // The player celebrates for at least five coins more than at the end of the jump: with 7 then,
    // 12 are needed now.
    if (mWon >= mWonAtJumpEnd + 5 && mpPlayer) mpPlayer->mJoy = 1;
    setState(&cQdUnitSubAreaChancePropeller::stateResultWait, nullptr);
}

// Credits the win, charges it to the station's stock and then stores phase 13. From that store on
// runMain() skips to the end, so a restart does not pay the win a second time.
void cQdUnitSubAreaChancePropeller::payMedals() {
    cQdUnitSatelliteManager* m = manager();
    // addCredit() is given 16 bits, so the win is capped at 65535; a plain cast would turn 65536
    // into 0.
    if (m) m->addCredit(uint16_t(std::min<uint32_t>(mWon, 0xFFFF)));
    if (cQdBackupDataSatellite* r = nQdParty::satRecord(); r && mStation >= 0 && mStation < 4)
        r->mWaveStock[mStation] -= chprop::poolCharge(mWon);
    setPhase(13);
    if (m) m->recordPhaseHistory(chprop::kHistoryKind, uint16_t(std::min<uint32_t>(mWon, 0xFFFF)));
    addPropellerJumpStats(m && m->mStatistics ? m->mStatistics->log() : nullptr, mStation, mWon);
}

void cQdUnitSubAreaChancePropeller::stateResultWait() {
    if (nQdParty::noticeOpen(mStation)) return;
    mEndWait = 0.0f;
    setState(&cQdUnitSubAreaChancePropeller::stateEndWait, nullptr);
}

// Holds the result for one second, summed from frame times, before the main part ends.
void cQdUnitSubAreaChancePropeller::stateEndWait() {
    mEndWait += qdFrameSeconds();
    if (mEndWait < 1.0f) return;
    mEndWait = 0.0f;
    mPhase = 14;
    setState(&cQdUnitSubAreaChancePropeller::stateMainEnd, "終了");
}

void cQdUnitSubAreaChancePropeller::cleanup() {
    stopTimer();
    mInputActive = 0;
    nQdParty::endPrompt(mStation);
    nQdParty::setLamps(mStation, 0);
    if (cQdUnitSound* snd = nQdParty::sound(); snd && mStation >= 0 && mStation < 4)
        snd->lowerLayerDemand(uint32_t(mStation), 0);
    if (cQdSysSystem* y = cQdSysSystem::getInstance(); y && y->mpScreenDraw && mStation >= 0 && mStation < 4) {
        // Takes the station's camera away if it belongs to one of the two schedules, which must
        // happen before they are killed or the screen would keep a pointer to a dead camera. A
        // camera from elsewhere is left in place.
        const uCamera* now = y->mpScreenDraw->getStationCamera(uint32_t(mStation));
        for (uScheduler* s : {mpCamera, mpPowCamera})
            for (uint32_t i = 0; s && now && i < s->getUnitCount(); ++i)
                if (s->getUnit(i) == now) y->mpScreenDraw->setStationCamera(nullptr, uint32_t(mStation));
    }
    killAndClear(mpCamera);
    killAndClear(mpPowCamera);
    killAndClear(mpPlayer);
    killAndClear(mpCoins);
    killAndClear(mpClouds);
    killAndClear(mpExplanation);
    killAndClear(mpPickPrompt);
    setState(&cQdUnitSubAreaChancePropeller::stateCleanupDone, "後始末完了");
}

// While the main part runs, a block on play holds the states still. A finish request overrides it,
// so that the end state can be carried out even during a block.
bool cQdUnitSubAreaChancePropeller::canRun() {
    if (!hasPhase(PHASE_MAIN_RUNNING)) return true;
    const cQdUnitSatelliteManager* m = manager();
    return !(m && m->isPlayBlocked() && !mFinishRequest);
}

// Passes a change of the blocked state on to the units, handles a finish request and refreshes the
// win. The units are touched on a change only, so flags they are given in between are not
// overwritten on every pass.
void cQdUnitSubAreaChancePropeller::mainHook() {
    const cQdUnitSatelliteManager* m = manager();
    const bool playBlocked = m && m->isPlayBlocked();
    const bool blocked = playBlocked || mFinishRequest;
    if (uint8_t(blocked) != mBlocked) {
        mBlocked = blocked ? 1 : 0;
        if (mpPlayer) {
            mpPlayer->mPaused = mBlocked;
            if (mpPlayer->mpArrows) mpPlayer->mpArrows->mPaused = mBlocked;
        }
        if (mpClouds) mpClouds->setPaused(blocked);
        if (mpCoins) mpCoins->setPaused(blocked);
        if (mpPickPrompt) mpPickPrompt->mPaused = mBlocked;
        // From phase 7 the first schedule stays paused even when the block is lifted, so releasing
        // play does not restart the camera that stateJump() stopped on a POW hit.
        if (mpCamera) mpCamera->setPause(blocked || mPhase >= 7);
        if (mInputActive)
            if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->mPaused = mBlocked;
    }
    const bool running = hasPhase(PHASE_MAIN_RUNNING);
    // mStopHandled lets the finish request set the end state once; without it the state would be
    // set again on every pass.
    if (mFinishRequest && !mStopHandled && running) {
        mStopHandled = 1;
        setState(&cQdUnitSubAreaChancePropeller::stateMainEnd, "メイン処理終了");
    }
    if (running && playBlocked && !mFinishRequest) return;
    // Before phase 5 the jump has not begun and mWon is left as it is. From then on it follows the
    // coin count, and mAllCollected stays set once seen.
    if (mPhase >= 5 && mpCoins) {
        mWon = mpCoins->mCollected;
        if (mpCoins->mAllCollected) mAllCollected = 1;
    }
}
