/*
 * Runs a timed game in which one station's player spends credits on jumps at blocks that travel
 * along a rail. The sub-area is the script: each state hands the manager a command with give() and
 * moves on when the command is accepted or has ended. The manager carries out the command in small
 * sub-steps in move(), while it also recycles blocks, and resolveHits() turns contacts into
 * entries in its tally. The tally stays in the manager until phase 6, when the sub-area copies it,
 * settles it and stores the record.
 */
#include "game/chance/cQdUnitSubAreaChanceSpeed.h"

#include "engine/collision/KxRandom.h"
#include "engine/gui/rGUI.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/chance/cQdUnitChanceGui.h"
#include "game/chance/cQdUnitChanceSpeedUnits.h"
#include "game/hardware/QdBackupImage.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdSysSystem.h"

#include <algorithm>

KX_IMPLEMENT_CLASS(cQdUnitChanceSpeedManager, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitSubAreaChanceSpeed, cQdUnitSubAreaBase)

namespace speedsub {

template <class T>
T* track(cQdUnitSubAreaBase* owner, T* unit, uint32_t line) {
    if (unit && owner && owner->addUnit(unit, line)) return unit;
    delete unit;
    return nullptr;
}

constexpr uint32_t kSpeedMusicLayer = 0;
constexpr int32_t kPromptJump = 5, kPromptWatch = 18;
// The speed game's seven counters in the station's statistics record.
constexpr uint32_t kStatsOffset = 0x2F8;

} // namespace speedsub

// ---- the manager ----

cQdUnitChanceSpeedManager::cQdUnitChanceSpeedManager(int32_t station)
    : mpOwner(nQdParty::stationSubArea(station)), mStation(station), mView(stationBitMask(station)) {
    mpRandom = &gRandom;
}

cQdUnitSatelliteManager* cQdUnitChanceSpeedManager::manager() const { return nQdParty::manager(mStation); }

// Without a timer the answer is 0, the same as when time has run out. A caller that must tell the
// two apart has to look for the timer itself.
int32_t cQdUnitChanceSpeedManager::timerSeconds() const {
    const cQdUnitStTimer* t = nQdParty::stationTimer(mStation);
    return t ? t->mTime : 0;
}

void cQdUnitChanceSpeedManager::start() {
    cUnit::start();
    mpInsertPrompt = speedsub::track(mpOwner, new cQdUnitChanceGuiMedalisPut(mStation), 15);
    mpBalloon = speedsub::track(mpOwner, new cQdUnitChanceSpeedGuiInformation(mStation), 15);
    // The floor is made before the player because the player's constructor takes it. If tracking
    // failed, the player receives null.
    mpFloor = speedsub::track(mpOwner, new cQdUnitChanceSpeedModelStand(mStation), 12);
    if (auto* p = new cQdUnitChanceSpeedModelPlayer(mStation, mpFloor)) {
        p->setDrawView(mView);
        mpPlayer = speedsub::track(mpOwner, p, 11);
    }
    if (auto* n = new cQdUnitChanceSpeedModelNpc(mStation)) {
        n->setDrawView(mView);
        mpNpc = speedsub::track(mpOwner, n, 11);
    }
    mpRail = speedsub::track(mpOwner, new cQdUnitChanceSpeedRail(mpOwner, mStation), 12);
    KxRandom& r = mpRandom ? *mpRandom : gRandom;
    // The start index is drawn before the items, from the same generator. Swapping the two calls
    // would give a different layout for the same seed.
    mSpawnIndex = chspeed::drawSpawnIndex(r);
    fillItems();
}

void cQdUnitChanceSpeedManager::fillItems() { chspeed::fillItems(mpRandom ? *mpRandom : gRandom, mItems); }

int32_t cQdUnitChanceSpeedManager::drawBlockType() { return chspeed::drawBlockType(mpRandom ? *mpRandom : gRandom); }

void cQdUnitChanceSpeedManager::kill() {
    killAndClear(mpInsertPrompt);
    killAndClear(mpBalloon);
    killAndClear(mpFloor);
    killAndClear(mpPlayer);
    killAndClear(mpNpc);
    killAndClear(mpRail);
    for (auto*& b : mpBlocks) killAndClear(b);
    cUnit::kill();
}

// Accepts a command only when none is in progress and starts it at sub-step 1. Nothing is queued:
// on false the caller stays in its state and asks again on a later frame.
bool cQdUnitChanceSpeedManager::give(int32_t command) {
    if (mBusy) return false;
    mCommand = command;
    mSubState = 1;
    mBusy = 1;
    return true;
}

// Copies the flag to the units that exist now. A block made later takes mPaused from the manager
// in recycleBlocks().
void cQdUnitChanceSpeedManager::setPause(bool on) {
    mPaused = on ? 1 : 0;
    if (mpPlayer) mpPlayer->mPaused = mPaused;
    if (mpNpc) mpNpc->mPaused = mPaused;
    if (mpFloor) mpFloor->mPaused = mPaused;
    for (auto* b : mpBlocks)
        if (b) b->mPaused = mPaused;
}

// Stops the game for good rather than pausing it: move() and resolveHits() return at once from
// here on, so a command in progress never reaches its end.
void cQdUnitChanceSpeedManager::abort() {
    mAborted = 1;
    if (mpPlayer) mpPlayer->mAborted = 1;
    if (mpNpc) mpNpc->mAborted = 1;
    if (mpFloor) mpFloor->mAborted = 1;
    for (auto* b : mpBlocks)
        if (b) b->mAborted = 1;
}

// Changes the blocks only. The caller must set mSpeed as well, because recycled blocks take their
// speed from there.
void cQdUnitChanceSpeedManager::applySpeed(float speed) {
    for (auto* b : mpBlocks)
        if (b) b->mSpeed = speed;
}

void cQdUnitChanceSpeedManager::showJumpPrompt(bool on) {
    cQdUnitSatelliteManager* m = manager();
    cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
    if (panel) {
        panel->endPrompt();
        panel->showPrompt(on ? speedsub::kPromptJump : speedsub::kPromptWatch);
        // The animation goes to the prompt that showPrompt has just put up, so this must come
        // after it.
        if (on && panel->mpPromptGui) panel->mpPromptGui->playAnim(0, "op_b_1jump", -1);
    }
    // The flag and the lamps follow the request even when there is no panel, so stepGame() does
    // not depend on one.
    mPromptOn = on ? 1 : 0;
    nQdParty::setLamps(mStation, on ? 1 : 0);
}

void cQdUnitChanceSpeedManager::move() {
    if (mPaused || mAborted) return;
    mDelta = mDeltaTime;
    // GAME is stepped even when not busy, because it drops mBusy while waiting for a button so
    // that the next command can be accepted.
    if (mBusy || mCommand == GAME) switch (mCommand) {
        case PREPARE: stepPrepare(); break;
        case INTRO: stepIntro(); break;
        case GAME: stepGame(); break;
        case RESULT: stepResult(); break;
        case END: stepEnd(); break;
        default: break;
        }
    // A finished command frees the manager here, but mCommand and mSubState keep their values, so
    // its end can still be recognised. GAME is left out because it sets mBusy itself.
    if (mSubState == kDone && mCommand != GAME) mBusy = 0;
    recycleBlocks();
    updateBlink();
}

void cQdUnitChanceSpeedManager::stepPrepare() {
    if (mSubState == 1) {
        // Blocks are placed on rail points, so none is made until the rail has finished its own
        // command 1.
        if (mpRail && !mpRail->mBusy && mpRail->mCommand == 1) mSubState = 2;
        return;
    }
    if (mSubState != 2) return;
    const bool left = speedLeft(mStation);
    for (int32_t j = 0; j < chspeed::kSlots; ++j) {
        const int32_t index = std::min(mSpawnIndex + j, chspeed::kItems - 1);
        // The first blocks pay as the recycled ones do: with a limit of 0 a
        // hit on one would be counted and never paid.
        auto* b = new cQdUnitChanceSpeedModelBlock(mStation, uint32_t(index), mItems[index], uint32_t(mChanceMedals));
        b->setDrawView(mView);
        mpBlocks[j] = speedsub::track(mpOwner, b, 13);
        // Slot 0 starts next to the exit and later slots lie further back. On a left-moving
        // station slot 0 gets point 1, just before exit point 0, and slot 1 gets point 2;
        // otherwise they get 18 and 17, before exit point 19.
        if (mpBlocks[j]) mpBlocks[j]->placeOnRail(mpRail, left ? j + 1 : 18 - j);
    }
    mSpawnIndex += chspeed::kSlots;
    if (mSpawnIndex >= chspeed::kItems) mSpawnIndex -= chspeed::kItems;
    // From here on recycleBlocks() and resolveHits() may work on the slots; before this both
    // return at once.
    mBlocksMade = 1;
    mSpeed = mBaseSpeed;
    applySpeed(mSpeed);
    mSubState = kDone;
}

// Sub-step 1 repeats until the NPC takes command 1, and sub-step 2 waits for it to finish. With no
// NPC both pass straight through, so the introduction cannot hang on a unit that failed to be
// tracked.
void cQdUnitChanceSpeedManager::stepIntro() {
    if (mSubState == 1) {
        if (!mpNpc || mpNpc->setCommand(1)) mSubState = 2;
    } else if (mSubState == 2) {
        if (!mpNpc || (!mpNpc->mBusy && mpNpc->mCommand == 1)) mSubState = kDone;
    }
}

void cQdUnitChanceSpeedManager::stepGame() {
    cQdUnitSatelliteManager* m = manager();
    // The timer is tested as well because timerSeconds() gives 0 without one, which would look
    // like the last seconds. The flag keeps the chance telop from being shown in recycleBlocks().
    if (timerSeconds() <= 3 && nQdParty::stationTimer(mStation)) mLastSeconds = 1;
    switch (mSubState) {
    case 1:
        if (mpInsertPrompt) mpInsertPrompt->setCreditWatch(true);
        if (mpBalloon && !mpBalloon->mBusy) {
            mpBalloon->mNumber = mHitThreshold;
            mpBalloon->setCommand(1);
        }
        if (mpBalloon && mpNpc) mpBalloon->placeAt(mpNpc->getBalloonAnchor());
        mSubState = 2;
        break;
    case 2: {
        // Waiting for a button counts as idle, which is the gap in which give(RESULT) can succeed.
        // Sub-steps 3 and 4 set the flag again, so a jump that has been paid for is finished
        // first.
        mBusy = 0;
        const cQdSatelliteData* d = m ? m->getData() : nullptr;
        cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
        if (m && m->getCredit() > 0 && d && d->mBetAccept) {
            // The prompt is renewed only if it is off or another one has replaced it. Calling this
            // every frame would restart its animation each time.
            if (!panel || panel->getMode() != speedsub::kPromptJump || !mPromptOn) showJumpPrompt(true);
            // useCredit() stands last so that a credit is taken only on a button press. If it
            // fails, nothing is counted and the step stays at 2.
            if (panel && (panel->mButtonA.trigger || panel->mButtonB.trigger) && m->useCredit()) {
                ++mTally.spent;
                if (mpPlayer) mpPlayer->setCommand(2);
                mSubState = 3;
                mBusy = 1;
            }
        } else {
            if (mPromptOn) showJumpPrompt(false);
            if (m && (m->getATrigger() || m->getBTrigger())) m->showCreditEmpty();
        }
        break;
    }
    case 3:
        mBusy = 1;
        // The player may have refused the command given together with the credit, so it is offered
        // again each frame until it is taken. Otherwise a spent credit could pass without a jump.
        if (!mpPlayer || mpPlayer->mCommand == 2 || mpPlayer->setCommand(2)) mSubState = 4;
        break;
    case 4:
        mBusy = 1;
        if (!mpPlayer || !(mpPlayer->mBusy && mpPlayer->mCommand == 2)) {
            mSubState = 2;
            mBusy = 0;
        }
        break;
    default: break;
    }
}

void cQdUnitChanceSpeedManager::stepResult() {
    switch (mSubState) {
    case 1:
        // The manager's own speed is cleared too, so blocks recycled after this also stand still.
        mSpeed = 0.0f;
        applySpeed(0.0f);
        if (mpInsertPrompt) mpInsertPrompt->setCreditWatch(false);
        showJumpPrompt(false);
        mSubState = 2;
        break;
    case 2:
        if (mpBalloon && !mpBalloon->mBusy) mpBalloon->setCommand(4);
        if (!mpPlayer || mpPlayer->setCommand(3)) mSubState = 3;
        break;
    case 3:
        // The NPC's command comes last in the condition, so it is not given before the balloon has
        // finished command 4.
        if ((!mpBalloon || (!mpBalloon->mBusy && mpBalloon->mCommand == 4)) && (!mpNpc || mpNpc->setCommand(5)))
            mSubState = 4;
        break;
    case 4:
        if ((!mpPlayer || !(mpPlayer->mBusy && mpPlayer->mCommand == 3)) && (!mpNpc || !mpNpc->mBusy))
            mSubState = kDone;
        break;
    default: break;
    }
}

void cQdUnitChanceSpeedManager::stepEnd() {
    switch (mSubState) {
    // With no medal hit there is nothing to act out, so the command ends at once and sub-steps 2
    // and 3 are skipped.
    case 1: mSubState = mTally.medalHits == 0 ? kDone : 2; break;
    case 2: {
        if (mpPlayer && !mpPlayer->mBusy) mpPlayer->setCommand(4);
        const bool npc = !mpNpc || mpNpc->setCommand(6);
        if (npc) mSubState = 3;
        break;
    }
    case 3:
        if ((!mpPlayer || !mpPlayer->mBusy) && (!mpNpc || !mpNpc->mBusy)) mSubState = kDone;
        break;
    default: break;
    }
}

// Handles one hit at a time. While mHitIndex names a block, this only waits for that block to
// become idle and then restores speed, collision, player and timer. With no hit open it collects
// the contact flags, picks one block, books it in the tally and starts its HIT state.
void cQdUnitChanceSpeedManager::resolveHits() {
    if (mPaused || mAborted || !mBlocksMade) return;
    if (mHitIndex >= 0) {
        cQdUnitChanceSpeedModelBlock* b = mpBlocks[mHitIndex];
        // An empty slot also ends the hit; otherwise mHitIndex would stay set and no further
        // contact would be taken.
        if (!b || b->mState == cQdUnitChanceSpeedModelBlock::IDLE) {
            mHitIndex = -1;
            // If the game has gone on to RESULT during the hit, the rail must stay stopped, so the
            // base speed is not restored.
            mSpeed = mCommand == RESULT ? 0.0f : mBaseSpeed;
            for (auto* o : mpBlocks)
                if (o) {
                    o->mSpeed = mSpeed;
                    o->mCollisionOn = 1;
                }
            if (mpPlayer) mpPlayer->mHold = 0;
            if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->mPaused = 0;
        } else if (b->mHitFlag) {
            b->mHitFlag = 0;
            b->setState(cQdUnitChanceSpeedModelBlock::HIT);
        }
        return;
    }
    int32_t taken[2] = {-1, -1};
    int32_t n = 0;
    for (int32_t i = 0; i < chspeed::kSlots; ++i) {
        cQdUnitChanceSpeedModelBlock* b = mpBlocks[i];
        if (!b || !b->mHitFlag) continue;
        // Flags are cleared on every block, including those beyond the first two, so an ignored
        // contact cannot come up again as a new hit later.
        b->mHitFlag = 0;
        if (n < 2) taken[n++] = i;
    }
    if (n == 0) return;
    int32_t hit = taken[0];
    if (n == 2) {
        const chspeed::Contact a{mpBlocks[taken[0]]->mType, mpBlocks[taken[0]]->mContactDepth};
        const chspeed::Contact c{mpBlocks[taken[1]]->mType, mpBlocks[taken[1]]->mContactDepth};
        // chooseHit() answers with a position in the pair, not a slot. With slots 2 and 3 taken,
        // an answer of 1 means slot 3.
        hit = taken[chspeed::chooseHit(a, c)];
    }
    cQdUnitChanceSpeedModelBlock* b = mpBlocks[hit];
    mHitIndex = hit;
    const chspeed::HitOutcome o = chspeed::applyHit(mTally, b->mType, int32_t(b->mMedals), mHitThreshold);
    if (o.stopRail) {
        mSpeed = 0.0f;
        if (o.holdPlayer && mpPlayer) mpPlayer->mHold = 1;
        // The clock stops for a hit only while more than 3 seconds are left: at 4 it is paused, at
        // 3 it runs on through the hit.
        if (timerSeconds() > 3)
            if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->mPaused = 1;
    }
    if (o.counted) {
        if (mpBalloon && !mpBalloon->mBusy) mpBalloon->setNumber(o.balloon);
        if (mpNpc && o.npcCommand) mpNpc->setCommand(o.npcCommand);
    }
    for (int32_t i = 0; i < chspeed::kSlots; ++i) {
        cQdUnitChanceSpeedModelBlock* x = mpBlocks[i];
        if (!x) continue;
        if (mSpeed == 0.0f) x->mSpeed = 0.0f;
        if (i == hit) {
            if (!x->mBusy) x->setState(cQdUnitChanceSpeedModelBlock::HIT);
        } else {
            // The other blocks cannot be touched until this hit ends, when their collision is
            // switched on again above.
            x->mCollisionOn = 0;
        }
    }
}

// Replaces at most one block per call: the one at the exit is destroyed and the next item from the
// table enters at the other end. Its slot is reused, so slot order says nothing about order on the
// rail after the first exchange.
void cQdUnitChanceSpeedManager::recycleBlocks() {
    if (!mBlocksMade || !mpRail) return;
    const bool left = speedLeft(mStation);
    const vector4 end = mpRail->getPoint(left ? 0 : 19);
    int32_t slot = -1;
    for (int32_t i = 0; i < chspeed::kSlots && slot < 0; ++i) {
        const cQdUnitChanceSpeedModelBlock* b = mpBlocks[i];
        // This is an exact comparison of floats, so it matches only when the block's position
        // holds the very coordinates of the end point. A block that stopped just short or ran past
        // would not be recycled.
        if (b && b->mRailPos.x == end.x && b->mRailPos.y == end.y) slot = i;
    }
    if (slot < 0) return;
    // A block being resolved stays until its hit ends.
    if (slot == mHitIndex) return;
    killAndClear(mpBlocks[slot]);
    // A reference, so the type chosen below is written back to the table and is what the next pass
    // finds there.
    int32_t& item = mItems[mSpawnIndex];
    if (chspeed::takeChance(mTally, mHitThreshold, mHitIndex >= 0, item)) {
        item = chspeed::kChance;
        // Shows what is left until the next chance. With a threshold of 10 and sinceChance at 3,
        // the balloon reads 7.
        if (mpBalloon && !mpBalloon->mBusy) mpBalloon->setNumber(mHitThreshold - int32_t(mTally.sinceChance));
        if (mpNpc) mpNpc->setCommand(4);
        if (!mLastSeconds) {
            cResource* r = cHvtSysUtility::loadResource("QD/step/gui/ann_ch_jps_a", &rGUI::DTI);
            auto* t = new cQdUnitChanceGuiTelop(0.0f, -64.0f, 0.0f, static_cast<rGUI*>(r), KxString("chance"));
            if (r) r->release();
            t->mStation = mStation;
            t->setDrawView(mView);
            if (!mpOwner || !mpOwner->addOwnedUnit(t, 15)) delete t;
            chanceSe(mStation, 5, 14);
        }
    } else if (!chspeed::isGap(item)) {
        item = drawBlockType();
    }
    auto* b = new cQdUnitChanceSpeedModelBlock(mStation, uint32_t(mSpawnIndex), item, uint32_t(mChanceMedals));
    b->setDrawView(mView);
    mpBlocks[slot] = speedsub::track(mpOwner, b, 13);
    if (++mSpawnIndex >= chspeed::kItems) mSpawnIndex = 0;
    mLastSpawnSlot = slot;
    if (mpBlocks[slot]) {
        mpBlocks[slot]->placeOnRail(mpRail, left ? 19 : 0);
        // A block that enters while the rail is stopped or the game is paused must start in the
        // same condition, since applySpeed() and setPause() reached only the blocks present at the
        // time.
        mpBlocks[slot]->mSpeed = mSpeed;
        mpBlocks[slot]->mPaused = mPaused;
    }
}

// Face 0 is held for 26 units of time and faces 1 to 3 for 3 each, so one round takes 26 + 3 * 3 =
// 35. Time beyond a step is dropped, and at most one step is made per call.
void cQdUnitChanceSpeedManager::updateBlink() {
    mBlinkTime += mDelta;
    const float length = mBlinkFrame == 0 ? 26.0f : 3.0f;
    if (mBlinkTime < length) return;
    mBlinkFrame = (mBlinkFrame + 1) % 4;
    mBlinkTime = 0.0f;
    for (auto* b : mpBlocks)
        if (b && b->mType >= 0 && b->mType <= chspeed::kChance && b->mFace != mBlinkFrame) b->setFace(mBlinkFrame);
}

// ---- the sub-area ----

cQdUnitSubAreaChanceSpeed::cQdUnitSubAreaChanceSpeed(int32_t station, const chspeed::Resume& b)
    : cQdUnitSubAreaBase(station), mPhase(b.phase), mSpent(b.spent), mWon(b.won), mMedalHits(b.medalHits),
      mBrickHits(b.brickHits), mChanceSpawned(b.chanceSpawned), mChanceHit(b.chanceHit) {}

cQdUnitSubAreaChanceSpeed* cQdUnitSubAreaChanceSpeed::restore(const uint8_t* block, int32_t station) {
    // Without a saved block the game starts from a default Resume, as a new one would.
    return new cQdUnitSubAreaChanceSpeed(station, block ? chspeed::Resume::read(block) : chspeed::Resume{});
}

cQdUnitSubAreaChanceSpeed* cQdUnitSubAreaChanceSpeed::ofStation(int32_t station) {
    return kxCast<cQdUnitSubAreaChanceSpeed>(nQdParty::stationSubArea(station));
}

// Reads the sub-area's own counters, not the manager's running tally. A block taken in phase 5
// therefore has zero results, because the counters are cleared before play and filled only on
// reaching phase 6.
chspeed::Resume cQdUnitSubAreaChanceSpeed::block() const {
    chspeed::Resume b;
    b.phase = mPhase;
    b.spent = mSpent;
    b.won = mWon;
    b.medalHits = mMedalHits;
    b.brickHits = mBrickHits;
    b.chanceSpawned = mChanceSpawned;
    b.chanceHit = mChanceHit;
    return b;
}

cQdUnitSatelliteManager* cQdUnitSubAreaChanceSpeed::manager() const { return nQdParty::manager(mStation); }

void cQdUnitSubAreaChanceSpeed::start() {
    cQdUnitSubAreaBase::start();
    const int32_t s = mStation;
    mpBackground = speedsub::track(this, new cQdUnitChanceSpeedBG(this, s), 10);
    cResource* r = cHvtSysUtility::loadResource("QD/mini/c_game01/gui/pop_block", &rGUI::DTI);
    mpExplanation = speedsub::track(this, new cQdUnitChanceGuiExplanation(static_cast<rGUI*>(r), s, true), 15);
    if (r) r->release();
    mpUseMedal = speedsub::track(this, new cQdUnitChanceGuiUseMedal(s, 2.0f), 15);
    auto* m = new cQdUnitChanceSpeedManager(s);
    // Must be set before the manager starts, because start() puts its units into this owner's
    // lists. The constructor only looked the owner up by station.
    m->mpOwner = this;
    if (mpRandom) m->mpRandom = mpRandom;
    mpManager = speedsub::track(this, m, 10);
    nQdParty::endPrompt(s);
    nQdParty::setPlayState(s, 17);
    // Raises a demand that cleanup() lowers again under the same station check. The two must stay
    // paired.
    if (cQdUnitSound* snd = nQdParty::sound(); snd && s >= 0 && s < 4) snd->raiseLayerDemand(uint32_t(s), speedsub::kSpeedMusicLayer);
}

void cQdUnitSubAreaChanceSpeed::applySettings() {
    cQdUnitChanceSpeedManager* m = mpManager;
    if (!m) return;
    // The threshold changes only at the start of a count. If it fell from 10 to 5 with sinceChance
    // at 7, the balloon's remainder would jump from 3 to -2.
    if (m->mTally.sinceChance == 0) m->mHitThreshold = mHitThreshold;
    m->mChanceMedals = mChanceMedals;
    m->mBaseSpeed = mBaseSpeed;
    m->mGravity = mGravity;
    // A speed of zero means the rail was stopped on purpose, by a hit or by the result, and new
    // settings must not set it moving.
    if (m->mSpeed != 0.0f) {
        m->mSpeed = mBaseSpeed;
        m->applySpeed(mBaseSpeed);
    }
    // Gravity is left alone during a jump, since changing it in mid-air would bend the arc.
    if (m->mpPlayer && !(m->mpPlayer->mBusy && m->mpPlayer->mCommand == 2)) m->mpPlayer->mGravity = mGravity;
}

void cQdUnitSubAreaChanceSpeed::prepare() {
    setStateLabel("準備中");
    if (!mpManager) {
        setState(&cQdUnitSubAreaChanceSpeed::stateReady, "準備完了");
        return;
    }
    if (mpManager->give(cQdUnitChanceSpeedManager::PREPARE)) {
        // give() only notes the command; the blocks are built later in the manager's move().
        // Settings applied here are therefore in time for the medal value and speed that those
        // blocks receive.
        applySettings();
        setState(&cQdUnitSubAreaChanceSpeed::statePrepareWait, nullptr);
    }
}

void cQdUnitSubAreaChanceSpeed::statePrepareWait() {
    if (mpManager && !mpManager->isIdleAfter(cQdUnitChanceSpeedManager::PREPARE)) return;
    setState(&cQdUnitSubAreaChanceSpeed::stateReady, "準備完了");
}

void cQdUnitSubAreaChanceSpeed::setPhase(int32_t phase) {
    mPhase = phase;
    storePhase();
}

// On phase 6 the order matters: the tally is copied into the members, recordResult() settles from
// those members, and the record is stored last. Each call made in phase 6 settles again, so the
// phase must be entered only once per game.
void cQdUnitSubAreaChanceSpeed::storePhase() {
    if (mPhase == 6) {
        if (mpManager) {
            const chspeed::Resume r = chspeed::resultsOf(6, mpManager->mTally);
            mSpent = r.spent;
            mWon = r.won;
            mMedalHits = r.medalHits;
            mBrickHits = r.brickHits;
            mChanceSpawned = r.chanceSpawned;
            mChanceHit = r.chanceHit;
        }
        recordResult();
    }
    storeToResumeRecord();
}

void cQdUnitSubAreaChanceSpeed::recordResult() {
    const cQdBackupDataCenter* c = nQdParty::centreRecord();
    // With no centre record or a station outside 0 to 3 the rate is 0, and the settlement is still
    // worked out.
    const uint8_t rate = c && mStation >= 0 && mStation < 4 ? c->mPayoutRate[mStation] : 0;
    const chspeed::Settlement st = chspeed::settle(block(), rate);
    if (cQdBackupDataSatellite* r = nQdParty::satRecord(); r && mStation >= 0 && mStation < 4)
        r->mWaveStock[mStation] -= st.poolCharge;
    cQdUnitSatelliteManager* m = manager();
    if (QdGameLogData* log = m && m->mStatistics ? m->mStatistics->log() : nullptr; log && mStation >= 0 && mStation < 4)
        for (uint32_t k = 0; k < 7; ++k) log->addCounter(uint32_t(mStation), speedsub::kStatsOffset + 4 * k, st.stats[k]);
    if (m) m->recordPhaseHistory(chspeed::Settlement::kHistoryKind, st.historyValue);
}

void cQdUnitSubAreaChanceSpeed::runMain() {
    // A game resumed before phase 6 is played again from the introduction, whatever step it had
    // reached. From phase 6 on its result has been settled, so it goes straight to the end and is
    // not settled twice.
    if (mPhase < 6) setState(&cQdUnitSubAreaChanceSpeed::stateIntroStart, "導入開始");
    else setState(&cQdUnitSubAreaChanceSpeed::stateWaitEnd, "終了待機");
}

void cQdUnitSubAreaChanceSpeed::stateIntroStart() {
    if (mpManager && !mpManager->give(cQdUnitChanceSpeedManager::INTRO)) return;
    setPhase(1);
    setState(&cQdUnitSubAreaChanceSpeed::stateIntroEnd, "導入終了");
}

void cQdUnitSubAreaChanceSpeed::stateIntroEnd() {
    if (mpManager && !mpManager->isIdleAfter(cQdUnitChanceSpeedManager::INTRO)) return;
    cQdUnitSatelliteManager* m = manager();
    if (m && m->mNotice) {
        cResource* r = cHvtSysUtility::loadResource("QD/mini/c_game01/gui/title_block", &rGUI::DTI);
        m->mNotice->showGuiNotice(r, "title_block", 4, 173, true);
        if (r) r->release();
    }
    setPhase(2);
    setState(&cQdUnitSubAreaChanceSpeed::stateTitleStart, "タイトル開始");
}

void cQdUnitSubAreaChanceSpeed::stateTitleStart() {
    if (nQdParty::noticeOpen(mStation)) return;
    setState(&cQdUnitSubAreaChanceSpeed::stateTitleEnd, "タイトル終了");
}

void cQdUnitSubAreaChanceSpeed::stateTitleEnd() {
    if (mpExplanation && mpExplanation->isPlaying()) return;
    if (mpExplanation) mpExplanation->play();
    setPhase(3);
    setState(&cQdUnitSubAreaChanceSpeed::stateExplainStart, "説明開始");
}

void cQdUnitSubAreaChanceSpeed::stateExplainStart() {
    // Waits for the explanation to stop playing and also to be in mode 1, so a moment between two
    // animations is not taken for its end.
    if (mpExplanation && (mpExplanation->isPlaying() || mpExplanation->mMode != 1)) return;
    if (mpUseMedal && mpUseMedal->isPlaying()) return;
    if (mpUseMedal) mpUseMedal->play();
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) {
        t->stop();
        t->startCountdown(mTimeLimit);
    }
    setState(&cQdUnitSubAreaChanceSpeed::stateExplainEnd, "説明終了");
}

void cQdUnitSubAreaChanceSpeed::stateExplainEnd() {
    if (mpUseMedal && mpUseMedal->isPlaying()) return;
    setPhase(4);
    setState(&cQdUnitSubAreaChanceSpeed::stateReadyStart, "準備開始");
}

void cQdUnitSubAreaChanceSpeed::stateReadyStart() { setState(&cQdUnitSubAreaChanceSpeed::stateReadyEnd, "準備終了"); }

void cQdUnitSubAreaChanceSpeed::stateReadyEnd() {
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice) m->mNotice->showEvent(21, nullptr);
    // Cleared before phase 5 is stored, so counters from a restored block cannot be carried into
    // the new game.
    mSpent = mWon = mMedalHits = mBrickHits = mChanceSpawned = mChanceHit = 0;
    setState(&cQdUnitSubAreaChanceSpeed::stateGameStart, "ゲーム開始");
}

void cQdUnitSubAreaChanceSpeed::stateGameStart() {
    if (nQdParty::noticeOpen(mStation)) return;
    // Asked before anything is switched on, so a refused frame leaves the indicator, timer and
    // phase as they were.
    if (mpManager && !mpManager->give(cQdUnitChanceSpeedManager::GAME)) return;
    nQdParty::showIndicator(mStation, true);
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) t->mPaused = 0;
    applySettings();
    setPhase(5);
    setState(&cQdUnitSubAreaChanceSpeed::stateTimeWatch, nullptr);
}

// Leaves when the clock shows exactly 3, with a notice, or when it is at 0 or below, without one.
// At 4 or more, and at 2 or 1, it keeps waiting. A missing timer counts as 0.
void cQdUnitSubAreaChanceSpeed::stateTimeWatch() {
    const cQdUnitStTimer* t = nQdParty::stationTimer(mStation);
    const int32_t left = t ? t->mTime : 0;
    if (left > 0 && left != 3) return;
    if (left == 3)
        if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice) m->mNotice->showEvent(20, nullptr);
    setState(&cQdUnitSubAreaChanceSpeed::stateEndOfPlay, nullptr);
}

void cQdUnitSubAreaChanceSpeed::stopTimer() {
    if (cQdUnitStTimer* t = nQdParty::stationTimer(mStation)) {
        t->stop();
        t->mTime = 0;
        t->mPaused = 1;
    }
}

void cQdUnitSubAreaChanceSpeed::stateEndOfPlay() {
    const cQdUnitStTimer* t = nQdParty::stationTimer(mStation);
    // The notice shown at 3 seconds must also be closed, so the closing notice does not come up
    // over it.
    if ((t && t->mTime > 0) || nQdParty::noticeOpen(mStation)) return;
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice) m->mNotice->showEvent(22, nullptr);
    stopTimer();
    nQdParty::showIndicator(mStation, false);
    setState(&cQdUnitSubAreaChanceSpeed::stateGameEnd, "ゲーム終了");
}

void cQdUnitSubAreaChanceSpeed::stateGameEnd() {
    // Refused while a jump is in progress, so the last paid jump ends before the tally is read.
    // Phase 6 follows in the same call and settles that tally.
    if (mpManager && !mpManager->give(cQdUnitChanceSpeedManager::RESULT)) return;
    setPhase(6);
    setState(&cQdUnitSubAreaChanceSpeed::stateResultStart, "結果開始");
}

void cQdUnitSubAreaChanceSpeed::stateResultStart() {
    if (nQdParty::noticeOpen(mStation)) return;
    // Refused until RESULT has finished, so no separate wait for that command is needed.
    if (mpManager && !mpManager->give(cQdUnitChanceSpeedManager::END)) return;
    setState(&cQdUnitSubAreaChanceSpeed::stateResultEnd, "結果終了");
}

void cQdUnitSubAreaChanceSpeed::stateResultEnd() {
    if (mpManager && !mpManager->isIdleAfter(cQdUnitChanceSpeedManager::END)) return;
    setPhase(7);
    setState(&cQdUnitSubAreaChanceSpeed::stateWaitEnd, "終了待機");
}

void cQdUnitSubAreaChanceSpeed::stateWaitEnd() {
    mFinished = 1;
    nQdParty::setLamps(mStation, 0);
    setState(&cQdUnitSubAreaChanceSpeed::stateMainEnd, "メイン処理完了");
}

void cQdUnitSubAreaChanceSpeed::cleanup() {
    killAndClear(mpBackground);
    killAndClear(mpExplanation);
    killAndClear(mpUseMedal);
    killAndClear(mpManager);
    nQdParty::endPrompt(mStation);
    nQdParty::setLamps(mStation, 0);
    if (cQdUnitSound* snd = nQdParty::sound(); snd && mStation >= 0 && mStation < 4)
        snd->lowerLayerDemand(uint32_t(mStation), speedsub::kSpeedMusicLayer);
    setState(&cQdUnitSubAreaChanceSpeed::stateCleanupDone, "後始末完了");
}

bool cQdUnitSubAreaChanceSpeed::canRun() {
    // Only the main part can be held back. Preparation, cleanup and an interrupted game go on even
    // when play is blocked, so the sub-area can still be closed.
    if (mInterrupted || !hasPhase(PHASE_MAIN_RUNNING)) return true;
    const cQdUnitSatelliteManager* m = manager();
    return !(m && m->isPlayBlocked());
}

void cQdUnitSubAreaChanceSpeed::mainHook() {
    if (mFinishRequest) {
        interrupt();
        return;
    }
    if (mInterrupted) return;
    const cQdUnitSatelliteManager* m = manager();
    const bool blocked = m && m->isPlayBlocked();
    cQdUnitStTimer* t = nQdParty::stationTimer(mStation);
    if (blocked) {
        if (mpManager) mpManager->setPause(true);
        // The timer is touched only on the frame where blocking begins or ends, and only in phase
        // 5. Writing the flag every frame would undo the pause that resolveHits() sets during a
        // hit.
        if (!mPaused && mPhase == 5 && t) t->mPaused = 1;
        mPaused = 1;
    } else {
        if (mpManager) mpManager->setPause(false);
        if (mPaused && mPhase == 5 && t) t->mPaused = 0;
        mPaused = 0;
    }
}

// Medals the hits have credited stay credited; nothing else is accounted.
void cQdUnitSubAreaChanceSpeed::interrupt() {
    // Stands before the check, so the manager's units stop even if the main part is not running.
    // The check then lets the state change happen only once.
    if (mpManager) mpManager->abort();
    if (mInterrupted || !hasPhase(PHASE_MAIN_RUNNING)) return;
    mInterrupted = 1;
    setState(&cQdUnitSubAreaChanceSpeed::stateInterrupted, "中断");
}

void cQdUnitSubAreaChanceSpeed::stateInterrupted() {
    // An open notice is closed here because the states that would have waited for it are skipped.
    // Phase 6 is skipped as well, so recordResult() does not run for an interrupted game.
    if (cQdUnitSatelliteManager* m = manager(); m && m->mNotice && m->mNotice->mpCurrent) m->mNotice->closeNotice(true);
    stopTimer();
    nQdParty::showIndicator(mStation, false);
    setState(&cQdUnitSubAreaChanceSpeed::stateWaitEnd, "終了待機");
}
