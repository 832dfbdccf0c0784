/*
 * Pays out a won jackpot as a catching game on one station. Objects and coins carry medals into
 * mBlock.payPending, and sync moves them one at a time to payCounted until payTotal is reached; a
 * full run of red coins also brings a key. endOfShow closes the books at phase 2, credit pays the
 * sum and goes to phase 3 or 4, and awardStep settles a caught key and ends at 4. The block is
 * stored with each of these moves, so a restored pay-out resumes at the first thing not yet done.
 * A finish request makes mainHook run the remaining phases in one call.
 */
#include "game/chance/cQdUnitSubAreaJpPay.h"

#include "engine/collision/KxRandom.h"
#include "engine/effect/unit/uEffect.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStCockpit.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/cabinet/cQdUnitStSyncItem.h"
#include "game/chance/QdJpPayLook.h"
#include "game/chance/cQdUnitJpPayObjects.h"
#include "game/hardware/QdBackupImage.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdUnitMainBgManager.h"
#include "engine/app/rScheduler.h"
#include "engine/app/uScheduler.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/party/QdPartyScene.h"
#include "game/shell/cQdSysSystem.h"

#include <algorithm>

KX_IMPLEMENT_CLASS(cQdUnitSubAreaJpPay, cQdUnitSubAreaBase)

namespace {

constexpr uint32_t kPhaseHistoryPay = 113;

// Passes ownership to the sub-area, or deletes the unit when it isn't accepted. Callers get null
// then and carry on without it. The owner itself must not be null.
template <class T>
T* payUnit(cQdUnitSubAreaBase* owner, T* unit, uint32_t line) {
    if (unit && owner->addUnit(unit, line)) return unit;
    delete unit;
    return nullptr;
}

void payGuiNotice(cQdUnitStNotice* n, const char* path, const char* anim, int32_t bank, int32_t request) {
    if (!n) return;
    // The reference taken by the load is given back after the notice has been handed the resource.
    // A failed load is passed on as null.
    cResource* r = cHvtSysUtility::loadResource(path, &rGUI::DTI);
    n->showGuiNotice(r, anim, bank, request, false);
    if (r) r->release();
}

// Null, killed and dead units all count as gone.
bool payAlive(const cUnit* u) { return u && u->getBeFlag() != cUnit::BE_KILL && u->getBeFlag() != cUnit::BE_DEAD; }

// A schedule player of the stage, on line 11, hidden until bound; the
// missing path is logged once.
uScheduler* paySchedule(cQdUnitSubAreaBase* owner, const char* path) {
    uScheduler* u = uScheduler::allocate();
    if (!u) return nullptr;
    auto* schedule = static_cast<rScheduler*>(cHvtSysUtility::loadResource(path, &rScheduler::DTI));
    if (!schedule) {
        if (cQdSysSystem* y = cQdSysSystem::getInstance()) y->logOnce(path, path);
    }
    // A failed load still yields a player, just one without a schedule. bindStage looks for that
    // through getScheduler and skips its pieces.
    u->setScheduler(schedule);
    if (schedule) schedule->release();
    u->setPause(false);
    u->mLoop = true;
    // Bit 14 stays off until bindStage has put the pieces on the station's screen.
    u->setFlagBit14(false);
    return payUnit(owner, u, 11);
}

// Looked for under cUnit, as the main area's backgrounds look for theirs:
// the pieces' classes are the content's.
struct PayStagePiece {
    uint8_t light;
    const char* name;
};
// The order matters to bindStage: entry 0 is taken as the camera, entry 5 shows the background and
// the last entry shows the lights. A light value of 1 looks the piece up in the light schedule, 0
// in the background one.
const PayStagePiece kPayStage[] = {
    {0, "cam_l"},  {0, "Infinite01G0"}, {0, "Infinite02G0"},  {0, "pay01"},
    {0, "pay01b"}, {0, "hana"},         {1, "Infinite01G11"}, {1, "Infinite02G11"},
};
constexpr uint32_t kPayStagePieces = sizeof(kPayStage) / sizeof(kPayStage[0]);

} // namespace

// ---- the lamp pattern ----

uint32_t cQdUnitSubAreaJpPay::lampStep(uint32_t step) {
    // Bit 0 of the result is the start lamp and bit 1 the bet lamp. Odd steps are dark, which
    // makes the blink. Up to step 15 the start lamp flashes twice, then the bet lamp twice, and
    // that repeats: 0 and 2 give 1, 4 and 6 give 2.
    step %= kLampSteps;
    if (step & 1) return 0;
    if (step < 16) return step == 0 || step == 2 || step == 8 || step == 10 ? 1 : 2;
    // Here the lamps take turns: step 20 gives (20 - 16) % 4 = 0 and so 1, step 22 gives 2. From
    // step 40 both flash together.
    if (step < 40) return (step - 16) % 4 == 0 ? 1 : 2;
    return 3;
}

// ---- creation ----

cQdUnitSubAreaJpPay::cQdUnitSubAreaJpPay(int32_t station, const QdJpPayBlock& block)
    : cQdUnitSubAreaBase(station), mBlock(block) {
    const cQdBackupDataSatellite* sat = nQdParty::satRecord();
    // Any won type but 0 is the P jackpot.
    mJpKind = sat && station >= 0 && station < 4 && sat->mLastJpKind[station] != 0 ? 1 : 0;
    // The shared generator is the default; spawn falls back to it as well if the pointer is null.
    mpRandom = &gRandom;
}

cQdUnitSubAreaJpPay::~cQdUnitSubAreaJpPay() = default;

cQdUnitSubAreaJpPay* cQdUnitSubAreaJpPay::create(int32_t station) {
    QdJpPayBlock b;
    const cQdBackupDataSatellite* sat = nQdParty::satRecord();
    // Without a satellite record, or for a station outside 0 to 3, the total is 0. Such a pay-out
    // still ends, through the redMode 0 test in stateShow.
    b.payTotal = std::min<uint32_t>(sat && station >= 0 && station < 4 ? sat->mLastJpMeter[station] : 0,
                                    QdJpPayBlock::kSumCap);
    // The kind of key is drawn once and kept in the block, so a restored show drops the same kind.
    b.keyKind = gRandom.next() & 1;
    return new cQdUnitSubAreaJpPay(station, b);
}

cQdUnitSubAreaJpPay* cQdUnitSubAreaJpPay::restore(const uint8_t* block, int32_t station) {
    return new cQdUnitSubAreaJpPay(station, QdJpPayBlock::read(block));
}

cQdUnitSubAreaJpPay* cQdUnitSubAreaJpPay::ofStation(int32_t station) {
    return kxCast<cQdUnitSubAreaJpPay>(nQdParty::stationSubArea(station));
}

cQdUnitSatelliteManager* cQdUnitSubAreaJpPay::manager() const { return nQdParty::manager(mStation); }

void cQdUnitSubAreaJpPay::saveState(uint8_t* bytes) { mBlock.write(bytes); }

void cQdUnitSubAreaJpPay::store() {
    storeToResumeRecord();
    // The block on record is now up to date, which spares stateShow a second store in the same
    // pass.
    mChanged = 0;
}

// ---- set-up and clean-up ----

void cQdUnitSubAreaJpPay::start() {
    const int32_t s = mStation;
    cQdUnitSatelliteManager* m = manager();
    if (cQdAreaMain* area = cQdAreaMain::getCurrent(); area && area->mpBgManager && s >= 0 && s < 4)
        area->mpBgManager->hideStationBg(uint32_t(s));
    if (m && m->mFrameUnit) m->mFrameUnit->setLook(cQdUnitStFrame::MODE_JP_GOT);
    if (cQdSatelliteData* d = m ? m->getData() : nullptr) {
        d->mTelopMessage = 0;
        d->mTelopState = 0;
        d->mTelopTimer = 0.0f;
    }
    nQdParty::setPlayState(s, mJpKind == 0 ? 31 : 34);
    mpBgSchedule = paySchedule(this, "QD/cmn/sch/bg/bg_pay01/bg_pay01c_all");
    mpLightSchedule = paySchedule(this, "QD/cmn/sch/obj/light_coin00");
    // Binding starts from the camera again.
    mBindStep = mSearches = 0;
    mPlayer = payUnit(this, new cQdModelJpPayPlayer(s), 10);
    mFireworks = payUnit(this, new cQdUnitJpPayFireworks(s), 14);
    // The counters are opened just while the show is still to be played; from phase 2 on the
    // medals have all been counted.
    if (mBlock.phase <= 1) {
        mPayGui.open(s, "QD/pay/gui/pay_st");
        mPayGui.play(mJpKind == 1 ? "p_loop" : "m_loop", -1);
        mMedalGui.open(s, "QD/pay/gui/pay_st_medal");
        // Shows what is left. The min keeps the unsigned subtraction from wrapping: 300 in total
        // with 120 counted shows 180, and a count above the total shows 0.
        mMedalGui.play("loop", -1, 0, int32_t(mBlock.payTotal - std::min(mBlock.payTotal, mBlock.payCounted)));
        if (m && m->mCockpit && m->mCockpit->mpJpStepGui) m->mCockpit->mpJpStepGui->setBits(cUnit::FLAG_DISP, false);
    }
    if (mBlock.phase == 1) {
        // What was in flight is handed out again; the red coins not caught
        // come again and a key on screen drops again.
        mBlock.payHandedOut = mBlock.payCounted + mBlock.payPending;
        if (mBlock.redMode == 1 || mBlock.redMode == 2) {
            mBlock.redMode = 1;
            // With 6 red coins sent out and 4 caught, the run goes on from 4.
            mBlock.redSpawned = mBlock.redCaught;
        }
        // stateShow creates the key again when it finds state 0 with all red coins caught.
        if (mBlock.keyState == 1) mBlock.keyState = 0;
    }
    if ((mConfetti = jpPayEffect(s, "QD/cmn/eff/efl/eff_kamifbk_e", 0.0f, 270.0f, 280.0f))) mConfetti->setLoopFrame(150);
    if (cQdSatelliteData* d = m ? m->getData() : nullptr) d->mTowerLampRequest = 7;
    if (m && m->mScore) {
        m->mScore->beginCount(cQdUnitStScore::MODE_WITH_RED);
        m->mScore->mCount += int32_t(mBlock.paySum());
        m->mScore->mCountPulse = 1;
        m->mScore->mRedCount += int32_t(mBlock.redCaught);
        m->mScore->mRedPulse = 1;
    }
    if (cQdUnitSound* snd = nQdParty::sound(); snd && s >= 0 && s < 4) snd->raiseLayerDemand(uint32_t(s), kBgmLayer);
}

void cQdUnitSubAreaJpPay::cleanup() {
    cQdUnitSatelliteManager* m = manager();
    if (cQdSatelliteData* d = m ? m->getData() : nullptr) {
        d->mTowerLampRequest = 0;
        // Undoes the false set in stateResultNotice, whichever state the pay-out ended in.
        d->mPayoutAcceptMode = true;
    }
    // stateFanfare normally brings this back, but a pay-out cut short never gets there.
    if (m && m->mCockpit && m->mCockpit->mpJpStepGui) m->mCockpit->mpJpStepGui->setBits(cUnit::FLAG_DISP, true);
    if (m && m->mScore) m->mScore->endCount();
    if (m && m->mTelop) m->mTelop->clear();
    if (m && m->mNotice) m->mNotice->closeNotice(true);
    if (m && m->mFrameUnit) m->mFrameUnit->setLook(cQdUnitStFrame::MODE_NORMAL);
    // The station's view leaves the stage before its camera goes.
    if (cQdSysSystem* y = cQdSysSystem::getInstance(); y && y->mpScreenDraw && mpBgSchedule && mStation >= 0 &&
                                                         mStation < 4) {
        const int32_t i = mpBgSchedule->getScheduler() ? mpBgSchedule->findUnit(&cUnit::DTI, "cam_l") : -1;
        // The view is cleared just when it still uses this stage's camera, so a camera set by
        // someone else stays.
        if (i >= 0 && y->mpScreenDraw->getStationCamera(uint32_t(mStation)) ==
                          static_cast<uCamera*>(mpBgSchedule->getUnit(uint32_t(i))))
            y->mpScreenDraw->setStationCamera(nullptr, uint32_t(mStation));
    }
    killAndClear(mpBgSchedule);
    killAndClear(mpLightSchedule);
    mPayGui.close();
    mMedalGui.close();
    killAndClear(mPlayer);
    killAndClear(mFireworks);
    killAndClear(mKey);
    killAndClear(mInstruction);
    // The confetti may have ended by itself: it goes only while the owned
    // list (pruned of the dead every frame) still holds it.
    mLock.enter();
    // The pointer is compared with the list and not followed until a match is found, since the
    // effect behind it may already be gone. The lock holds the list still meanwhile.
    for (uint32_t i = 0; mConfetti && i < mOwnedUnits.getLength(); ++i)
        if (mOwnedUnits.getElement(i) == mConfetti) mConfetti->kill();
    mLock.leave();
    mConfetti = nullptr;
    for (uint32_t i = 0; i < mObjectCount; ++i) killAndClear(mObjects[i]);
    for (uint32_t i = 0; i < mCoinCount; ++i) killAndClear(mCoins[i]);
    mObjectCount = mCoinCount = 0;
    // With all objects gone, no lane may stay marked as taken.
    mLaneMask = 0;
    setState(&cQdUnitSubAreaJpPay::stateCleanupDone, "後始末完了");
    if (cQdUnitSound* snd = nQdParty::sound(); snd && mStation >= 0 && mStation < 4)
        snd->lowerLayerDemand(uint32_t(mStation), kBgmLayer);
}

// Called for its side effect: it refreshes mPlayBlocked, which sync reads. The result isn't needed
// here.
void cQdUnitSubAreaJpPay::wipeOpenHook() { canRun(); }
void cQdUnitSubAreaJpPay::wipeCloseHook() { canRun(); }

bool cQdUnitSubAreaJpPay::canRun() {
    const cQdUnitSatelliteManager* m = manager();
    mPlayBlocked = m && m->isPlayBlocked() ? 1 : 0;
    return !mPlayBlocked;
}

void cQdUnitSubAreaJpPay::prepare() {
    if (bindStage()) setState(&cQdUnitSubAreaJpPay::stateReady, "準備完了");
}

// The stage's camera becomes the station's, its lights and models go on
// the station's screen; the background shows after "hana", the lights
// after the second. A schedule the pack lacks is not waited for.
bool cQdUnitSubAreaJpPay::bindStage() {
    // mBindStep keeps its value between calls, so pieces already bound are not handled again.
    while (mBindStep < kPayStagePieces) {
        const PayStagePiece& piece = kPayStage[mBindStep];
        uScheduler* schedule = piece.light ? mpLightSchedule : mpBgSchedule;
        if (schedule && schedule->getScheduler()) {
            cUnit* u = nQdPartyScene::findNamed(schedule, &cUnit::DTI, piece.name, &mSearches);
            // The piece isn't there yet; prepare calls again and the search resumes at the same
            // entry.
            if (!u) return false;
            if (auto* camera = mBindStep == 0 ? kxCast<uCamera>(u) : nullptr) {
                cQdSysSystem* y = cQdSysSystem::getInstance();
                if (y && y->mpScreenDraw && mStation >= 0 && mStation < 4)
                    y->mpScreenDraw->setStationCamera(camera, uint32_t(mStation));
            }
            u->setDrawView(stationBitMask(mStation));
            // Comparing pointers is enough, because piece refers to an entry of the same table.
            if (piece.name == kPayStage[5].name || piece.name == kPayStage[kPayStagePieces - 1].name)
                schedule->setFlagBit14(true);
        }
        ++mBindStep;
    }
    return true;
}

// ---- lamps ----

void cQdUnitSubAreaJpPay::lamps() { tickLamps(mLampTime, mLampStep, manager()); }

// Works on the caller's timer and step. The step moves before it is shown, so starting from step 0
// the first one shown is 1.
void cQdUnitSubAreaJpPay::tickLamps(float& time, uint32_t& step, cQdUnitSatelliteManager* m) {
    time -= qdFrameSeconds();
    if (time > 0.0f) return;
    if (++step >= kLampSteps) step = 0;
    const uint32_t v = lampStep(step);
    // While a test runs, the lamps are left alone, though the pattern keeps its time.
    if (m && !m->isTestRunning()) {
        // A value of 2 lights the bet lamp alone, 1 the start lamp alone, 3 both.
        m->setBetLamp((v >> 1) & 1);
        m->setStartLamp(v & 1);
    }
    time = 0.2f;
}

void cQdUnitSubAreaJpPay::lampsOff() { nQdParty::setLamps(mStation, 0); }

void cQdUnitSubAreaJpPay::endMain() {
    lampsOff();
    setState(&cQdUnitSubAreaJpPay::stateMainEnd, "メイン処理終了");
}

// ---- the main phase ----

void cQdUnitSubAreaJpPay::runMain() {
    // Resumes by phase. At 4 everything is settled; at 3 the credit is given and just the key's
    // step is owed, which is added without its notice; at 2 the sum is still to be credited, so
    // the result notice comes next. Phases 0 and 1 play the show from the intro.
    lamps();
    switch (mBlock.phase) {
    case 4: endMain(); break;
    case 3: awardStep(); endMain(); break;
    case 2:
        mStateTime = 0.0f;
        setState(&cQdUnitSubAreaJpPay::stateResultNotice, "結果演出");
        break;
    default: setState(&cQdUnitSubAreaJpPay::stateIntro, "導入演出"); break;
    }
}

// An early stop pays at once, in this frame, what the show pays whatever
// the player does; then the pay-out is finished.
void cQdUnitSubAreaJpPay::mainHook() {
    canRun();
    if (!mFinishRequest) return;
    // Stops sync from moving medals that are settled right below.
    mCrediting = 0;
    cQdUnitSatelliteManager* m = manager();
    // The three blocks run in sequence, each leaving the phase that the next one tests. A stop
    // during the show passes through all that apply, while a stop at phase 3 adds just the step,
    // so credit already given isn't given again.
    if (mBlock.phase <= 1) {
        // Everything not yet counted counts now; the red run ends as it stands.
        mBlock.payCounted = mBlock.payTotal;
        mBlock.payPending = 0;
        mBlock.payHandedOut = mBlock.payTotal;
        // State 2 is a caught key and is kept. A key not yet dropped or still on screen counts as
        // missed.
        if (mBlock.keyState != 2) mBlock.keyState = 3;
        // Mode 3 means all red coins were caught and stays; a run not begun or not complete is
        // closed with 4.
        if (mBlock.redMode < 3) mBlock.redMode = 4;
        endOfShow();
    }
    if (mBlock.phase == 2) {
        if (m) m->addCreditFrom(uint16_t(mBlock.paySum()), mJpKind == 1);
        mBlock.phase = mBlock.keyCaught() ? 3 : 4;
    }
    if (mBlock.phase == 3) {
        // Same award as awardStep, but with the last argument false.
        if (m) m->addJpStep(mBlock.keyKind, 1, false);
        mBlock.phase = 4;
    }
    store();
    endMain();
}

void cQdUnitSubAreaJpPay::stateIntro() {
    lamps();
    if (mPlayer && mPlayer->mState == 0) mPlayer->mIntroStart = 1;
    setState(&cQdUnitSubAreaJpPay::stateIntroWait, "導入演出終了待ち");
}

void cQdUnitSubAreaJpPay::stateIntroWait() {
    lamps();
    // Without a player there is no intro to wait for.
    if (!mPlayer || mPlayer->mIntroDone) setState(&cQdUnitSubAreaJpPay::stateExplain, "ゲーム説明");
}

void cQdUnitSubAreaJpPay::stateExplain() {
    lamps();
    mInstruction = payUnit(this, new cQdGuiJpPayInstruction(mStation), 13);
    setState(&cQdUnitSubAreaJpPay::stateExplainWait, "ゲーム説明終了待ち");
}

void cQdUnitSubAreaJpPay::stateExplainWait() {
    lamps();
    if (mInstruction && !mInstruction->mDone) return;
    killAndClear(mInstruction);
    nQdParty::endPrompt(mStation);
    if (cQdUnitSatelliteManager* m = manager(); m && m->mControlPanel) m->mControlPanel->showPrompt(11);
    if (mPlayer) mPlayer->mLocked = 0;
    // Both timers start at zero, so the first spawn is timed from here and not from the
    // explanation.
    mStateTime = mNextSpawnTime = 0.0f;
    mCrediting = 1;
    // From this store on, a restart makes start take back what was in flight.
    mBlock.phase = 1;
    store();
    setState(&cQdUnitSubAreaJpPay::stateShow, "払い出し演出");
}

void cQdUnitSubAreaJpPay::countCoin() {
    // These hits are counted apart from payTotal, so they don't bring the end of the show closer.
    ++mBlock.coinHits;
    cQdUnitSatelliteManager* m = manager();
    // The score display stops at 9999: the total is tested after the hit is added, so a new sum of
    // 9999 still counts up and 10000 doesn't. The block goes on counting. The 64-bit cast keeps
    // the sum from wrapping.
    if (m && m->mScore && uint64_t(mBlock.payCounted) + mBlock.coinHits + mBlock.redCaught < 10000) {
        ++m->mScore->mCount;
        m->mScore->mCountPulse = 1;
    }
    store();
}

void cQdUnitSubAreaJpPay::countRedCoin() {
    // The count can't pass kRedCoins. Reaching it sets mode 3, and stateShow then drops the key.
    if (mBlock.redCaught < QdJpPayBlock::kRedCoins) ++mBlock.redCaught;
    if (mBlock.redCaught == QdJpPayBlock::kRedCoins) mBlock.redMode = 3;
    cQdUnitSatelliteManager* m = manager();
    if (m && m->mScore) {
        if (uint64_t(mBlock.payCounted) + mBlock.coinHits + mBlock.redCaught < 10000) {
            ++m->mScore->mCount;
            m->mScore->mCountPulse = 1;
        }
        // The red counter isn't bound by the 9999 limit of the main count.
        ++m->mScore->mRedCount;
        m->mScore->mRedPulse = 1;
    }
    store();
}

void cQdUnitSubAreaJpPay::addPending(uint32_t medals) {
    // Never more than is left to count.
    const uint32_t room = mBlock.payTotal - std::min(mBlock.payTotal, mBlock.payCounted + mBlock.payPending);
    // With a total of 500, 180 counted and 300 pending, the room is 20, so a box of 50 adds 20.
    // Counted plus pending thus never goes past the total through this call.
    mBlock.payPending += std::min(medals, room);
    store();
}

void cQdUnitSubAreaJpPay::spawn() {
    mStateTime += qdFrameSeconds();
    // The object count and the free coin slots go into this test because the code below fills
    // mObjects and mCoins without checking their room itself.
    if (!jpPaySpawnDue(mBlock, mStateTime, mNextSpawnTime, mObjectCount, kCoins - mCoinCount)) return;
    KxRandom& r = mpRandom ? *mpRandom : gRandom;
    // The mask of taken lanes is passed in so that the choice of lane can take it into account.
    const QdJpPaySpawn sp = decideJpPaySpawn(mBlock, r, mLaneMask);
    if (sp.kind == QdJpPaySpawn::SHOWER) {
        for (const QdJpPaySpawn::Coin& c : sp.coins)
            if (auto* coin = payUnit(this, new cQdModelJpPayCoin(mStation, c.x, c.y, c.direction), 11))
                mCoins[mCoinCount++] = coin;
    } else if (sp.lane >= 0) {
        // A negative lane creates nothing, yet the timer below still starts anew.
        cQdUnitJpPayObjectBase* o = nullptr;
        if (sp.kind == QdJpPaySpawn::RED) o = new cQdUnitJpPayObjectCoin(mStation, uint32_t(sp.lane), true);
        else o = new cQdUnitJpPayObjectTBox(mStation, uint32_t(sp.lane), sp.medals);
        if ((o = payUnit(this, o, 11))) {
            mObjects[mObjectCount++] = o;
            // The lane is marked just when its object was accepted; lane 3 sets the value 8.
            // stateShow clears the bit when the object is over.
            mLaneMask |= 1u << sp.lane;
        }
    }
    mStateTime = 0.0f;
    mNextSpawnTime = sp.nextTime;
    mChanged = 1;
}

// Clears what is over, spawns, settles the red run and the key, then tests for the end. Spawning
// comes before the end test, so something made in this pass still keeps the show open.
void cQdUnitSubAreaJpPay::stateShow() {
    lamps();
    // Objects and coins that are over.
    for (uint32_t i = 0; i < mObjectCount;) {
        cQdUnitJpPayObjectBase* o = mObjects[i];
        // Objects in play are stepped over. In the removal below the index stays put, because the
        // last entry moves into the gap and has to be looked at too.
        if (payAlive(o) && !o->mFinished) {
            ++i;
            continue;
        }
        // spawn makes this type for red coins, so one that ended untouched is a miss: the run
        // closes and no key can come.
        if (o && o->mType == cQdUnitJpPayObjectBase::TYPE_COIN && !o->mTouched) {
            mBlock.redMode = 4;
            mBlock.keyState = 3;
        }
        // Done before killAndClear empties the slot, while the lane can still be read.
        if (o) mLaneMask &= ~(1u << o->mLane);
        killAndClear(mObjects[i]);
        // With three objects and the first one over, entry 2 moves to entry 0, slot 2 becomes null
        // and the count is 2. This keeps the array without gaps.
        mObjects[i] = mObjects[--mObjectCount];
        mObjects[mObjectCount] = nullptr;
        mChanged = 1;
    }
    for (uint32_t i = 0; i < mCoinCount;) {
        if (payAlive(mCoins[i]) && !mCoins[i]->mCounted) {
            ++i;
            continue;
        }
        killAndClear(mCoins[i]);
        mCoins[i] = mCoins[--mCoinCount];
        mCoins[mCoinCount] = nullptr;
    }
    spawn();
    // Everything handed out with the red run never begun: it counts as
    // missed, or a pay-out of 0 or of one shower would never end.
    if (mBlock.redMode == 0 && mBlock.payHandedOut >= mBlock.payTotal && mObjectCount == 0) {
        mBlock.redMode = 4;
        mBlock.keyState = 3;
        mChanged = 1;
    }
    // Key states run from 0, not dropped, over 1, on screen, to 2 for caught or 3 for missed.
    if (mBlock.keyState == 0 && mBlock.redCaught == QdJpPayBlock::kRedCoins) {
        mKey = payUnit(this, new cQdModelJpPayKey(mStation, mBlock.keyKind), 11);
        mBlock.keyState = 1;
        mChanged = 1;
    }
    // A key that could not be created ends here as missed, so the show doesn't wait for it.
    if (mBlock.keyState == 1 && (!mKey || mKey->mDone)) {
        mBlock.keyState = mKey && mKey->mTouched ? 2 : 3;
        killAndClear(mKey);
        mChanged = 1;
    }
    // The show ends when the screen is clear, the total is counted and the key is decided. Testing
    // the count alone would cut off coins still in play.
    if (mObjectCount == 0 && mCoinCount == 0 && mBlock.payCounted >= mBlock.payTotal &&
        (mBlock.keyState == 2 || mBlock.keyState == 3)) {
        endOfShow();
        if (mPlayer) mPlayer->mLocked = 1;
        mCrediting = 0;
        mStateTime = 0.0f;
        setState(&cQdUnitSubAreaJpPay::stateFanfare, nullptr);
        // endOfShow has set phase 2, and storing it now keeps a restart from making the records a
        // second time.
        store();
        return;
    }
    // One store covers all the changes gathered in this pass.
    if (mChanged) store();
}

// The records and the balance of the show, made once: the phase that
// follows (2) is stored in the same frame.
void cQdUnitSubAreaJpPay::endOfShow() {
    cQdUnitSatelliteManager* m = manager();
    const bool key = mBlock.keyCaught();
    if (m) {
        m->recordPhaseHistory(kPhaseHistoryPay, uint16_t(mBlock.paySum()));
        if (key) m->recordPhaseHistory(mBlock.keyKind == 0 ? 114 : 115, 0);
        // The last argument is the kind of key, 0 or 1, with 2 for none.
        if (m->mStatistics) m->mStatistics->addJpPayoutWin(mBlock.redCaught, mJpKind, key ? mBlock.keyKind : 2);
        m->chargeChanceGameA(mBlock.redCaught, key && mBlock.keyKind == 0 ? 1 : 0, key && mBlock.keyKind == 1 ? 1 : 0);
    }
    mBlock.phase = 2;
}

void cQdUnitSubAreaJpPay::stateFanfare() {
    lamps();
    mStateTime += qdFrameSeconds();
    if (mStateTime < 0.5f) return;
    cQdUnitSatelliteManager* m = manager();
    payGuiNotice(m ? m->mNotice : nullptr, "QD/cmn/txt/gui/ann_result", "cong", 3, 9);
    if (mFireworks) mFireworks->mState = 1;
    if (mPlayer && mPlayer->mState == 2) mPlayer->mEndingStart = 1;
    // Stopped here but not closed; cleanup does that.
    mPayGui.stop();
    mMedalGui.stop();
    if (m && m->mCockpit && m->mCockpit->mpJpStepGui) m->mCockpit->mpJpStepGui->setBits(cUnit::FLAG_DISP, true);
    // Ends the prompt put up when the explanation closed.
    nQdParty::endPrompt(mStation);
    mStateTime = 0.0f;
    setState(&cQdUnitSubAreaJpPay::stateResultWait, nullptr);
}

void cQdUnitSubAreaJpPay::stateResultWait() {
    lamps();
    mStateTime += qdFrameSeconds();
    if (mStateTime < 6.5f) return;
    cQdUnitSatelliteManager* m = manager();
    if (m && m->mNotice && m->mNotice->isNoticeEnded()) m->mNotice->closeNotice(false);
    // The mask keeps the station index within 0 to 3.
    if (cQdUnitSound* snd = nQdParty::sound()) snd->playStationSe(uint32_t(mStation) & 3, 1, 34);
    setState(&cQdUnitSubAreaJpPay::stateNoticeClose, nullptr);
}

void cQdUnitSubAreaJpPay::stateNoticeClose() {
    lamps();
    // Asks for the close on each pass once the notice has played out, and goes on when none is
    // open.
    if (nQdParty::noticeOpen(mStation)) {
        if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice && m->mNotice->isNoticeEnded())
            m->mNotice->closeNotice(false);
        return;
    }
    mStateTime = 0.0f;
    setState(&cQdUnitSubAreaJpPay::stateResultNotice, "結果演出");
}

void cQdUnitSubAreaJpPay::stateResultNotice() {
    lamps();
    // runMain enters here as well when it resumes at phase 2, so both ways in set mStateTime to 0
    // first.
    mStateTime += qdFrameSeconds();
    if (mStateTime < 1.5f) return;
    cQdUnitSatelliteManager* m = manager();
    // Stays off until cleanup turns it on again.
    if (cQdSatelliteData* d = m ? m->getData() : nullptr) d->mPayoutAcceptMode = false;
    if (m && m->mNotice) m->mNotice->showMedalGet(int32_t(mBlock.paySum()), true, 0);
    setState(&cQdUnitSubAreaJpPay::stateCredit, nullptr);
}

void cQdUnitSubAreaJpPay::credit() {
    // The whole sum is credited at once; sync counted medals without adding any credit. The phase
    // moves and is stored in the same call, so a restart doesn't credit again.
    if (cQdUnitSatelliteManager* m = manager()) m->addCreditFrom(uint16_t(mBlock.paySum()), mJpKind == 1);
    mBlock.phase = mBlock.keyCaught() ? 3 : 4;
    store();
}

void cQdUnitSubAreaJpPay::stateCredit() {
    lamps();
    // Waits for the medal notice to close. If none opened, the credit is given on this pass.
    if (nQdParty::noticeOpen(mStation)) return;
    credit();
    mStateTime = 0.0f;
    if (mBlock.phase == 3) setState(&cQdUnitSubAreaJpPay::stateKeyBonus, nullptr);
    else setState(&cQdUnitSubAreaJpPay::stateFinish, nullptr);
}

void cQdUnitSubAreaJpPay::stateKeyBonus() {
    lamps();
    mStateTime += qdFrameSeconds();
    if (mStateTime < 1.0f) return;
    cQdUnitSatelliteManager* m = manager();
    auto* item = new cQdUnitStSyncItemJpKey;
    item->setSatelliteNo(mStation);
    // When the item isn't accepted it is deleted and no notice is shown; the next state then
    // passes on, and the step is still awarded.
    if (!addOwnedUnit(item, 13)) {
        delete item;
        item = nullptr;
    }
    if (m && m->mNotice && item) m->mNotice->showEvent(cQdUnitStNotice::KIND_GET_ITEM, item);
    setState(&cQdUnitSubAreaJpPay::stateKeyNoticeWait, nullptr);
}

void cQdUnitSubAreaJpPay::stateKeyNoticeWait() {
    lamps();
    cQdUnitSatelliteManager* m = manager();
    // A notice that could not open is not waited for.
    if (nQdParty::noticeOpen(mStation)) {
        if (!m->mNotice->isNoticeEnded()) return;
        m->mNotice->closeNotice(false);
    }
    setState(&cQdUnitSubAreaJpPay::stateStepAward, nullptr);
}

void cQdUnitSubAreaJpPay::awardStep() {
    // Shared by the normal course and by a resume at phase 3. Phase 4 is stored right after the
    // step, which keeps it from being added twice.
    if (cQdUnitSatelliteManager* m = manager()) m->addJpStep(mBlock.keyKind, 1, true);
    mBlock.phase = 4;
    store();
}

void cQdUnitSubAreaJpPay::stateStepAward() {
    lamps();
    // The step is added after the item notice is off the screen.
    if (nQdParty::noticeOpen(mStation)) return;
    awardStep();
    mStateTime = 0.0f;
    setState(&cQdUnitSubAreaJpPay::stateFinish, nullptr);
}

void cQdUnitSubAreaJpPay::stateFinish() {
    lamps();
    mStateTime += qdFrameSeconds();
    if (mStateTime < 1.0f) return;
    endMain();
}

// ---- the credit tick ----

void cQdUnitSubAreaJpPay::sync() {
    // With nothing to count, the accumulator is emptied, so the next pending medals wait a full
    // interval before the first one is counted.
    if (!mCrediting || mPlayBlocked || mBlock.payPending == 0) {
        mCreditAccumulator = 0.0f;
        return;
    }
    mCreditAccumulator += mDeltaTime;
    if (mCreditAccumulator < 1.0f) return;
    // Starts again from 0 and drops the excess: steps of 0.4 reach 1.2 on the third call, and the
    // 0.2 isn't carried over. One call counts at most one medal.
    mCreditAccumulator = 0.0f;
    // One medal moves from pending to counted, so their sum, and with it the room in addPending,
    // stays the same.
    ++mBlock.payCounted;
    --mBlock.payPending;
    mMedalGui.variable(0, int32_t(mBlock.payTotal - std::min(mBlock.payTotal, mBlock.payCounted)));
    cQdUnitSatelliteManager* m = manager();
    if (m && m->mScore && uint64_t(mBlock.payCounted) + mBlock.coinHits + mBlock.redCaught < 10000) {
        ++m->mScore->mCount;
        m->mScore->mCountPulse = 1;
    }
    // Stored medal by medal, so a restart goes on from the exact count.
    store();
    if (cQdUnitSound* snd = nQdParty::sound()) snd->playStationSe(uint32_t(mStation) & 3, 1, 18);
}
