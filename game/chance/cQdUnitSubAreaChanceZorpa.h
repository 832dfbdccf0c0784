// The roulette chance game on one station's screen (sub-area code 11): a
// wheel of six slots turns before the companion; a press (or the end of
// the ten seconds) shoots its tongue, the wheel stops where it touches and
// the companion eats the target under the pointer: a fruit pays 1 or 2
// medals and leaves a boss mark in its slot, a boss mark ends the game, as
// six fruits do. The medals are credited once, at phase 7.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/collision/sCollision.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/model/cUnitModelEx.h"
#include "game/chance/QdRouletteRules.h"
#include "game/chance/cQdUnitChanceSpeedUnits.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdint>

class KxGeomAABB;
class KxGeomSphere;
class cQdUnitChanceGuiExplanation;
class cQdUnitSatelliteManager;
class cQdUnitChanceZorpaGuiMiss;
class cQdUnitSubAreaChanceZorpa;
class uScheduler;
struct KxRandom;

// The request protocol of the roulette's models: a request is taken only
// while none is pending; done(k) once it has ended with k stored.
struct QdZorpaRequest {
    int32_t value = 0;
    uint8_t pending = 0;
    // Each accepted request puts this back to 0, so a new value runs its sequence from the first
    // step and never picks up halfway through the previous one.
    int32_t step = 0;
    // A refused request leaves value, pending and step untouched and is not queued, so a caller
    // that needs it must test the result and ask again. Nothing in this struct clears pending: the
    // code that carries out the request has to do so, or later requests are all refused.
    bool request(int32_t k) {
        if (pending) return false;
        value = k;
        pending = 1;
        step = 0;
        return true;
    }
    // A fresh request holds value 0 and is not pending, so done(0) is true before anything was
    // asked. After request(1), done(1) stays false until pending is cleared; then done(1) is true
    // and done(0) false.
    bool done(int32_t k) const { return !pending && value == k; }
};

class cQdUnitChanceZorpaModelTarget : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdUnitChanceZorpaModelTarget, cUnitModelEx)
public:
    cQdUnitChanceZorpaModelTarget() = default;
    cQdUnitChanceZorpaModelTarget(int32_t station, int32_t kind);
    ~cQdUnitChanceZorpaModelTarget() override;
    void start() override;
    void move() override;
    void moveAfter() override;
    void kill() override;
    // The parameter list is the same as that of the wheel's onTouched() and of onTongue(), and the
    // unnamed parameters keep their places in it. A change to one signature ends that match.
    int32_t onContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                      uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);

    int32_t mStation = 0;
    int32_t mKind = 0;
    QdZorpaRequest mState;
    uint8_t mPaused = 0, mStopped = 0;
    float mDelta = 1.0f;
    vector4 mPosition = {};
    uint8_t mHitEnabled = 1, mHitFlag = 0;
    vector4 mScaleValue = {1.0f, 1.0f, 1.0f, 0.0f};
    float mHeight = 0.0f;
    float mRadius = 11.0f;
    float mSeparation = 0.0f;
    KxGeomSphere* mpSphere = nullptr;
    sCollision::Node* mpNode = nullptr;
    cQdUnitChanceZorpaGuiMiss* mpMiss = nullptr;
    QdChanceMotion mMotion;
};

class cQdUnitChanceZorpaModelRoulette : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdUnitChanceZorpaModelRoulette, cUnitModelEx)
public:
    static constexpr uint32_t kTouched = 0x20;
    cQdUnitChanceZorpaModelRoulette() = default;
    cQdUnitChanceZorpaModelRoulette(int32_t station, float speed);
    ~cQdUnitChanceZorpaModelRoulette() override;
    void start() override;
    void move() override;
    void moveAfter() override;
    void kill() override;

    void stop();
    void setPaused(bool on);
    void setStopped(bool on);
    // The slot is an index from 0 to 5. mSelected starts at -1, so it has to be checked before it
    // is passed here.
    cQdUnitChanceZorpaModelTarget* current(int32_t slot) const;
    int32_t onTouched(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                      uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);

    int32_t mStation = 0;
    QdZorpaRequest mMode;
    uint8_t mPaused = 0, mStopped = 0;
    float mDelta = 1.0f;
    // The default of 14.0 is repeated in the manager and in the sub-area; a new default has to be
    // entered in all three places to keep them equal.
    float mSpeed = 14.0f, mSwapTime = 0.0f;
    float mAngle = 360.0f;
    // Two entries for each of the six slots, all null at first. mIndex has one number per slot, so
    // both arrays must keep the same slot count.
    cQdUnitChanceZorpaModelTarget* mpTargets[6][2] = {};
    int32_t mIndex[6] = {};
    // -1 lies outside the slot range 0 to 5 and so cannot be mistaken for slot 0.
    int32_t mSelected = -1;
    uint8_t mLocked = 0;
    uint8_t mSpinning = 0;
    KxGeomAABB* mpBox = nullptr;
    sCollision::Node* mpNode = nullptr;

private:
    void showSlotPicture(int32_t slot, int32_t kind, bool on);
};

class cQdUnitChanceZorpaModelZorpa : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdUnitChanceZorpaModelZorpa, cUnitModelEx)
public:
    cQdUnitChanceZorpaModelZorpa() = default;
    // The wheel is handed in from outside, so it has to be created before the companion that is to
    // work with it.
    cQdUnitChanceZorpaModelZorpa(int32_t station, cQdUnitChanceZorpaModelRoulette* roulette);
    ~cQdUnitChanceZorpaModelZorpa() override;
    void start() override;
    void move() override;
    void moveAfter() override;
    void kill() override;
    vector4 getMedalPosition();
    int32_t onTongue(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                     uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);

    int32_t mStation = 0;
    QdZorpaRequest mAction;
    uint8_t mPaused = 0, mStopped = 0;
    float mDelta = 1.0f;
    // A plain pointer to one target model, which does not keep that model alive. It has to be
    // cleared before the model goes away.
    cQdUnitChanceZorpaModelTarget* mpHeld = nullptr;
    cQdUnitChanceZorpaModelRoulette* mpRoulette = nullptr;
    float mStartDistance = 0.0f, mStartScale = 1.0f;
    vector4 mTip = {};
    uint8_t mTongueTouched = 0, mTouched = 0;
    float mRadius = 8.0f;
    KxGeomSphere* mpSphere = nullptr;
    sCollision::Node* mpNode = nullptr;
    QdChanceMotion mMotion;

private:
    vector4 tip();
    vector4 mouth();
    void effect(const char* list, int32_t joint);
};

class cQdUnitChanceZorpaModelPlayer : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdUnitChanceZorpaModelPlayer, cUnitModelEx)
public:
    cQdUnitChanceZorpaModelPlayer() = default;
    explicit cQdUnitChanceZorpaModelPlayer(int32_t station) : mStation(station) {}
    void start() override;
    void move() override;
    void moveAfter() override;

    int32_t mStation = 0;
    QdZorpaRequest mAction;
    uint8_t mPaused = 0, mStopped = 0;
    float mDelta = 1.0f;
    QdChanceMotion mMotion;
};

class cQdUnitChanceZorpaModelStand : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdUnitChanceZorpaModelStand, cUnitModelEx)
public:
    cQdUnitChanceZorpaModelStand() = default;
    explicit cQdUnitChanceZorpaModelStand(int32_t station) : mStation(station) {}
    void start() override;
    void move() override;

    int32_t mStation = 0;
    QdZorpaRequest mAction;
    QdChanceMotion mMotion;
};

class cQdUnitChanceZorpaLight : public cUnit {
    KX_DECLARE_CLASS(cQdUnitChanceZorpaLight, cUnit)
public:
    cQdUnitChanceZorpaLight() = default;
    cQdUnitChanceZorpaLight(cQdUnitSubAreaBase* owner, int32_t station);
    void start() override;
    void move() override;
    void kill() override;

    uScheduler* mpSchedule = nullptr;
    cUnit* mpLights[2] = {};
    cQdUnitSubAreaBase* mpOwner = nullptr;
    int32_t mStation = 0;
    uint32_t mView = 0;
    // Together with mBusy, these values make a new light start busy in mode 1 at step 1, whereas
    // the manager starts idle with command 0.
    int32_t mMode = 1, mStep = 1;
    uint8_t mBusy = 1;
};

class cQdUnitChanceZorpaGuiInformation : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdUnitChanceZorpaGuiInformation, cUnitGuiEx)
public:
    cQdUnitChanceZorpaGuiInformation() = default;
    // The second value comes before the first, and both are plain integers, so swapped arguments
    // compile without complaint. For example, (station, 2, 1) stores mValue2 = 2 and mValue1 = 1.
    cQdUnitChanceZorpaGuiInformation(int32_t station, int32_t value2, int32_t value1)
        : mStation(station), mValue2(value2), mValue1(value1) {}
    void start() override;
    void move() override;
    // The result of the request is dropped, so the call has no effect while an earlier one is
    // pending. With show() followed at once by hide(), value stays 1 and the hide is lost.
    void show() { mRequest.request(1); }
    void hide() { mRequest.request(0); }

    int32_t mStation = 0;
    int32_t mValue2 = 0, mValue1 = 0;
    QdZorpaRequest mRequest;
    uint8_t mActive = 0;
};

class cQdUnitChanceZorpaGuiMiss : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdUnitChanceZorpaGuiMiss, cUnitGuiEx)
public:
    cQdUnitChanceZorpaGuiMiss() = default;
    // The position comes in with three coordinates, while the object keeps only the two in mX and
    // mY.
    cQdUnitChanceZorpaGuiMiss(int32_t station, const vector3& world);
    void start() override;
    void move() override;

    int32_t mStation = 0;
    QdZorpaRequest mRequest;
    uint8_t mActive = 0;
    uint8_t mPaused = 0, mStopped = 0;
    float mX = 0.0f, mY = 0.0f;
};

class cQdUnitChanceZorpaManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitChanceZorpaManager, cUnit)
public:
    static constexpr int32_t kDone = 11;
    cQdUnitChanceZorpaManager() = default;
    explicit cQdUnitChanceZorpaManager(int32_t station);
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;

    bool give(int32_t command);
    // Both tests are needed: mBusy rules out a command still running, and the comparison rules out
    // an idle state left by a different one. As both members start at 0, isIdleAfter(0) is true on
    // a new manager.
    bool isIdleAfter(int32_t command) const { return !mBusy && mCommand == command; }
    void setEatPrompt(bool on);
    void setPaused(bool on);
    // Unlike setPaused(), this takes no flag, so a caller cannot ask for the stop to be lifted
    // through it.
    void setStopped();

    cQdUnitChanceZorpaModelRoulette* mpRoulette = nullptr;
    cQdUnitChanceZorpaModelZorpa* mpZorpa = nullptr;
    cQdUnitChanceZorpaModelPlayer* mpPlayer = nullptr;
    // The sub-area also has a pointer to its manager. Both are plain pointers, so neither keeps
    // the other alive, and the order of teardown matters.
    cQdUnitSubAreaChanceZorpa* mpSub = nullptr;
    int32_t mStation = 0;
    uint32_t mView = 0;
    int32_t mCommand = 0, mStep = 0;
    uint8_t mBusy = 0, mGameOver = 0, mPaused = 0, mStopped = 0;
    float mDelta = 1.0f, mWait = 0.0f, mCountTime = 0.0f;
    // A countdown from 10 to 0 never reaches -1, so this start value cannot equal a real number of
    // seconds.
    int32_t mLastSeconds = -1;
    int32_t mTurnValue = 0;
    int32_t mCountUp = 0;
    chzorpa::Turns mTurns;
    int32_t mTimeLimit = 10;
    float mSpeed = 14.0f;
    // The index is one less than the number in the name: mValues[0] is kValue1 and mValues[1] is
    // kValue2. The information display's constructor takes its two values in the opposite order.
    int32_t mValues[2] = {chzorpa::kValue1, chzorpa::kValue2};
    uint8_t mEatRequested[2] = {};
    KxRandom* mpRandom = nullptr;

private:
    void stepGame();
    cQdUnitSatelliteManager* manager() const;
};

class cQdUnitSubAreaChanceZorpa : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaChanceZorpa, cQdUnitSubAreaBase)
public:
    cQdUnitSubAreaChanceZorpa() = default;
    // Only phase, medals and eats come from the block. Pointers, flags, time limit and speed start
    // from their member defaults, even in a resumed game.
    cQdUnitSubAreaChanceZorpa(int32_t station, const chzorpa::Resume& block)
        : cQdUnitSubAreaBase(station), mPhase(block.phase), mMedals(block.medals), mEats(block.eats) {}
    // The empty braces pass a default Resume, so a new game and one built from a saved block can
    // share the same constructor.
    static cQdUnitSubAreaChanceZorpa* create(int32_t station) { return new cQdUnitSubAreaChanceZorpa(station, {}); }
    static cQdUnitSubAreaChanceZorpa* restore(const uint8_t* block, int32_t station);

    void start() override;
    // No buffer size is passed, so the caller must supply at least as many bytes as
    // Resume::write() fills.
    void saveState(uint8_t* bytes) override { block().write(bytes); }
    void prepare() override;
    void runMain() override;
    void cleanup() override;
    bool canRun() override;
    void mainHook() override;

    // The counterpart of the constructor: phase 4, 3 medals and 2 eats saved here give the same
    // three members when passed back. A further member that is to survive a resume must be added
    // in both places as well as in Resume.
    chzorpa::Resume block() const {
        chzorpa::Resume b;
        b.phase = mPhase;
        b.medals = mMedals;
        b.eats = mEats;
        return b;
    }

    // This number goes into the saved block, so renumbering the phases changes the meaning of
    // blocks already written, and the payment is tied to phase 7.
    int32_t mPhase = 0;
    cQdUnitChanceGuiExplanation* mpExplanation = nullptr;
    cQdUnitChanceZorpaGuiInformation* mpInformation = nullptr;
    cQdUnitChanceZorpaModelStand* mpStand = nullptr;
    cQdUnitChanceZorpaManager* mpManager = nullptr;
    cQdUnitChanceZorpaLight* mpLight = nullptr;
    int32_t mMedals = 0, mEats = 0;
    // These flags are not part of the block, so a rebuilt sub-area starts unpaused, not aborted
    // and not finished.
    uint8_t mPaused = 0, mAborted = 0, mFinished = 0;
    // The manager has its own mTimeLimit with the same default of 10; the two must agree if both
    // are to describe the same round.
    int32_t mTimeLimit = 10;
    float mSpeed = 14.0f;
    int32_t mValue1 = chzorpa::kValue1, mValue2 = chzorpa::kValue2;
    KxRandom* mpRandom = nullptr;

private:
    cQdUnitSatelliteManager* manager() const;
    void setPhase(int32_t phase);
    void pay();
    void setPaused(bool on);
    void abort();
    void clearDisplays();

    void stateIntroStart();     // "導入開始"
    void stateIntroEnd();       // "導入終了"
    void stateTitleStart();     // "タイトル開始"
    void stateTitleEnd();       // "タイトル終了"
    void stateExplainStart();   // "説明開始"
    void stateExplainEnd();     // "説明終了"
    void stateReadyStart();     // "準備開始"
    void stateReadyEnd();       // "準備終了"
    void stateGameStart();      // "ゲーム開始"
    void stateGamePlay();
    void stateGameEnd();        // "ゲーム終了"
    void stateResultStart();    // "結果開始"
    void stateResultEnd();      // "結果終了"
    void stateAbort();          // "中断"
    void stateWaitEnd();        // "終了待機"
};
