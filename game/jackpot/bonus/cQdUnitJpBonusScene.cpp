/*
 * Plays one stage action at a time as a series of steps: requestAction() arms it at step 1, and
 * move() tries to advance the step until kEndStep, after which isActionDone() reports it. A step
 * goes forward when the model concerned accepts its request or reports it finished, so a refused
 * request is asked again on the next move(). start() builds the models through the sub-area and
 * arms action 1, which looks up the two lights. A model that could not be created stays null and
 * holds no action up. Once freeze() has set mFrozen, move() does nothing more.
 */
#include "game/jackpot/bonus/cQdUnitJpBonusScene.h"

#include "engine/app/uScheduler.h"
#include "engine/light/uLight.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelCannon.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelEnemy.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelPlayer.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelPlinth.h"
#include "game/jackpot/cQdUnitJpLotModels.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpBonusScene, cUnit)

uScheduler* qdJpPlaySchedule(cQdUnitSubAreaBase* owner, const char* path);
cUnit* qdJpBonusFind(const uScheduler* schedule, const KxDTI* type, const char* name);

cQdUnitJpBonusScene::cQdUnitJpBonusScene(int32_t station, int32_t level) : mStation(station), mLevel(level) {
    setBits(FLAG_DRAW, false);
    mSubArea = nQdParty::stationSubArea(station);
}

// Takes ownership of the unit: without a sub-area, or when the sub-area refuses it, the unit is
// deleted here and false tells the caller to drop the pointer.
bool cQdUnitJpBonusScene::add(cUnit* unit, uint32_t line, uint32_t view) {
    if (!unit) return false;
    unit->setDrawView(view);
    if (mSubArea && mSubArea->addUnit(unit, line)) return true;
    delete unit;
    return false;
}

void cQdUnitJpBonusScene::start() {
    mLightSchedule = qdJpPlaySchedule(mSubArea, "QD/jp/sch/play/play_lgt");
    const int32_t s = mStation;
    const uint32_t v = uint32_t(mView);
    // Keeps the concrete type and turns a failed add() into null, since add() has by then deleted
    // the unit.
    auto make = [&](auto* unit, uint32_t line, uint32_t view) { return add(unit, line, view) ? unit : nullptr; };
    mBridge = make(new cQdUnitJpLotModelBridge(s), 15, stationBitMask(s));
    if (mBridge) mBridge->requestMode(1);
    mPlayer = make(new cQdUnitJpBonusModelPlayer(s), 14, v);
    if (mPlayer) mPlayer->requestAction(1);
    mCannon = make(new cQdUnitJpBonusModelCannon(s), 14, v);
    if (mCannon) mCannon->requestAction(1);
    mEnemy = make(new cQdUnitJpBonusModelEnemy(s, mLevel == 2 ? 1 : mLevel == 3 ? 2 : 0), 14, v);
    if (mEnemy) mEnemy->requestAction(1);
    mPlinth = make(new cQdUnitJpBonusModelPlinth(s), 15, v);
    // Level 3 leaves the plinth without a request here, and landingAll() skips it at that level
    // too, so the two tests must agree.
    if (mPlinth && mLevel != 3) mPlinth->requestAction(1);
    requestAction(1);
}

// Refuses while an action is running, so callers have to look at the answer. Clearing mAsked
// matters: a bit left from an earlier action would make flight() or landingAll() skip a request.
bool cQdUnitJpBonusScene::requestAction(int32_t n) {
    if (mBusy) return false;
    mAction = n;
    mStep = 1;
    mSignal = 0;
    mBusy = 1;
    mAsked = 0;
    return true;
}

void cQdUnitJpBonusScene::freeze() {
    mFrozen = 1;
    if (mBridge) mBridge->mPaused = 1;
    // The models are of different classes, so the casts give the list one element type; a null
    // pointer stays null and is skipped.
    for (QdJpBonusControl* m : {static_cast<QdJpBonusControl*>(mPlayer), static_cast<QdJpBonusControl*>(mCannon),
                                static_cast<QdJpBonusControl*>(mEnemy), static_cast<QdJpBonusControl*>(mPlinth)})
        if (m) m->mFrozen = 1;
}

void cQdUnitJpBonusScene::kill() {
    killAndClear(mLightSchedule);
    killAndClear(mBridge);
    killAndClear(mPlayer);
    killAndClear(mCannon);
    killAndClear(mEnemy);
    killAndClear(mPlinth);
    cUnit::kill();
}

// A missing model has done what is asked of it.
bool cQdUnitJpBonusScene::player(int32_t action) { return !mPlayer || mPlayer->requestAction(action); }
bool cQdUnitJpBonusScene::playerDone(int32_t action) const { return !mPlayer || mPlayer->isActionDone(action); }

namespace {
template <class M>
bool askModel(M* m, int32_t a) {
    return !m || m->requestAction(a);
}
template <class M>
bool modelDone(const M* m, int32_t a) {
    return !m || m->isActionDone(a);
}
template <class M>
bool modelIdle(const M* m) {
    return !m || m->isIdle();
}
} // namespace

// A loaded schedule is waited on for its lights; one the pack lacks (or no
// schedule unit at all) holds nothing up, the scene plays unlit.
void cQdUnitJpBonusScene::lights() {
    static const char* const kNames[2] = {"Infinite01G0", "Infinite02G1"};
    // The step picks the name, step 1 entry 0 and step 2 entry 1, so later steps must leave before
    // the array is read.
    if (mStep > 2) return;
    cUnit* u = qdJpBonusFind(mLightSchedule, &uInfiniteLight::DTI, kNames[mStep - 1]);
    if (u) u->setDrawView(uint32_t(mView));
    else if (mLightSchedule && mLightSchedule->getScheduler()) return;
    mStep = mStep == 1 ? 2 : kEndStep;
}

// Actions 5 and 6: the cannon fires the player, then the enemy flinches.
void cQdUnitJpBonusScene::flight(int32_t playerAction, bool enemyAfter) {
    if (mStep == 1) {
        if (!(mAsked & 1)) {
            // The answer to the cannon's request is not looked at, so it is made only once the
            // cannon is idle. The bit then keeps it from being repeated while the player still
            // refuses its own request.
            if (!modelIdle(mCannon)) return;
            askModel(mCannon, 3);
            mAsked |= 1;
        }
        if (!player(playerAction)) return;
        mAsked = 0;
        mStep = 2;
    } else if (mStep == 2 && playerDone(playerAction)) {
        // The enemy only has to accept request 4; the action ends without waiting for it to
        // finish.
        if (!enemyAfter || askModel(mEnemy, 4)) mStep = kEndStep;
    }
}

// The cannon is asked for 4 as soon as the player's action is accepted, so both run together and
// step 3 waits for the later of the two.
void cQdUnitJpBonusScene::landing(int32_t playerAction) {
    if (mStep == 1) {
        if (player(playerAction)) mStep = 2;
    } else if (mStep == 2) {
        if (askModel(mCannon, 4)) mStep = 3;
    } else if (mStep == 3 && playerDone(playerAction) && modelDone(mCannon, 4)) {
        mStep = kEndStep;
    }
}

void cQdUnitJpBonusScene::landingAll() {
    if (mStep == 1) {
        if (!(mAsked & 1)) {
            // Three requests share this step, and any of them may be held up on a different
            // move(). Bit 1 marks the player's and bit 2 the plinth's as made, so a retry resumes
            // at the one still refused.
            if (mPlayer && !mPlayer->isIdle()) return;
            player(8);
            mAsked |= 1;
        }
        if (!(mAsked & 2)) {
            if (mLevel != 3 && !askModel(mPlinth, 2)) return;
            mAsked |= 2;
        }
        if (!askModel(mEnemy, 6)) return;
        mAsked = 0;
        mStep = 2;
    } else if (mStep == 2) {
        if (askModel(mCannon, 4)) mStep = 3;
    } else if (mStep == 3 && playerDone(8) && modelDone(mCannon, 4) && modelDone(mEnemy, 6)) {
        if (mLevel == 3 || askModel(mPlinth, 0)) mStep = kEndStep;
    }
}

void cQdUnitJpBonusScene::move() {
    if (mFrozen || !mBusy) return;
    mFrameDelta = mDeltaTime;
    if (mStep == kEndStep) {
        // Actions other than 2 and 3 just set the end step, and mBusy falls on the move() after
        // it; those two clear mBusy at once.
        mBusy = 0;
        return;
    }
    switch (mAction) {
    case 1: lights(); break;
    case 2:
        if (mStep == 1 && askModel(mEnemy, 2)) mStep = 2;
        else if (mStep == 2 && modelDone(mEnemy, 2)) mBusy = 0, mStep = kEndStep;
        break;
    case 3:
        if (mStep == 1 && askModel(mEnemy, 3)) {
            mStep = 2;
        } else if (mStep == 2 && (!mEnemy || mEnemy->mHitDone)) {
            // Raised when the enemy's hit is done, which may be before its whole action is, and
            // kept until the next requestAction().
            mSignal = 1;
            mStep = 3;
        }
        // A separate test, so an action whose hit and end come together finishes in the same
        // move().
        if (mStep == 3 && modelDone(mEnemy, 3)) mBusy = 0, mStep = kEndStep;
        break;
    case 4:
        if (mStep == 1 && player(2)) mStep = 2;
        else if (mStep == 2 && playerDone(2) && askModel(mCannon, 2)) mStep = 3;
        else if (mStep == 3 && modelDone(mCannon, 2)) mStep = kEndStep;
        break;
    case 5: flight(3, true); break;
    case 6: flight(4, true); break;
    case 7: flight(5, false); break;
    case 8: landing(6); break;
    case 9: landing(7); break;
    case 10: landingAll(); break;
    case 11:
        if (mStep == 1 && askModel(mEnemy, 5)) mStep = 2;
        else if (mStep == 2 && modelDone(mEnemy, 5)) mStep = kEndStep;
        break;
    case 12:
    case 13: {
        const int32_t a = mAction == 12 ? 10 : 9;
        if (mStep == 1 && player(a)) mStep = 2;
        else if (mStep == 2 && playerDone(a)) mStep = kEndStep;
        break;
    }
    // An unknown number runs through to the end step, so it cannot leave the scene busy.
    default: mStep = kEndStep; break;
    }
}
