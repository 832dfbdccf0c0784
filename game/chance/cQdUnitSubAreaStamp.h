// The stamp chance game on one station's screen (sub-area code 9): enemies
// walk round a turning floor disc, every jump of the character costs a
// medal of credit and every enemy it stamps (or a kicked shell knocks
// away) pays its medals at once. The sub-area runs the phases, the result
// and the resume block; the spawner brings the enemies of one of ten
// schedules; a medal unit shows a payment flying to the medal display.
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/model/cUnitModelEx.h"
#include "game/chance/QdStampRules.h"
#include "game/chance/cQdUnitChanceSpeedUnits.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdint>

class KxGeomCapsule;
class cQdUnitChanceGuiMedalisPut;
class cQdUnitChanceGuiUseMedal;
class cQdUnitJpLotGuiSkipButton;
class cQdUnitSatelliteManager;
class cQdUnitSubAreaStamp;
class uEffect;
class uModel;
class uOrthoCamera;
class uScheduler;
struct KxHitInfo;
struct KxRandom;

namespace nQdStamp {
// The station's collision channel: 1, 4, 16, 64.
uint32_t channel(int32_t station);
// Stations 1 and 3 play the mirrored side.
inline bool mirrored(int32_t station) { return station == 1 || station == 3; }
cQdUnitSubAreaStamp* subArea(int32_t station);
// The game's generator (a test may give the sub-area its own).
KxRandom& random(int32_t station);
} // namespace nQdStamp

// Carries one payment to the medal display. The positions are kept apart as world, screen, start
// and effect pairs, and mMedals has the same 16-bit width as the argument of
// cQdUnitSubAreaStamp::pay, so one payment can be at most 65535.
class cQdUnitStampEnemyMedal : public cUnit {
    KX_DECLARE_CLASS(cQdUnitStampEnemyMedal, cUnit)
public:
    cQdUnitStampEnemyMedal() = default;
    cQdUnitStampEnemyMedal(int32_t station, uint16_t medals);
    void start() override;
    void move() override;
    void kill() override;

    int32_t mStation = 0;
    cQdUnitSubAreaStamp* mpSub = nullptr;
    cUnitGuiEx* mpCounter = nullptr;
    float mWorldX = 0.0f, mWorldY = 0.0f, mScreenX = 0.0f, mScreenY = 0.0f;
    float mStartX = 0.0f, mStartY = 0.0f, mFxX = 0.0f, mFxY = 0.0f;
    float mStepX = 0.0f, mStepY = 0.0f, mSpeedX = 0.0f, mSpeedY = 0.0f;
    float mFrames = 0.0f;
    uint16_t mMedals = 0;
    uint8_t mDone = 0;
    int32_t mState = 0;
    uEffect* mpEffect = nullptr;
};

// Everything the spawner needs between frames is in its members: a state, a timer and an index and
// row. It keeps no list of the enemies, so a change that has to reach living enemies cannot go
// through it.
class cQdUnitStampEnemyCtrl : public cUnit {
    KX_DECLARE_CLASS(cQdUnitStampEnemyCtrl, cUnit)
public:
    cQdUnitStampEnemyCtrl() = default;
    explicit cQdUnitStampEnemyCtrl(int32_t station) : mStation(station) {}
    void start() override;
    void move() override;

    cQdUnitSubAreaStamp* mpSub = nullptr;
    int32_t mStation = 0;
    uint32_t mState = 0;
    float mTimer = 0.0f;
    uint16_t mIndex = 0, mRow = 0;
    uint8_t mDone = 0;
};

class cQdGuiStampDanger;

// One class serves the three kinds of enemy; the subclasses below only fix the kind passed to the
// constructor. Behaviour that differs by kind therefore has to follow mKind, not the class.
class cQdModelStampEnemy : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelStampEnemy, cUnitModelEx)
public:
    // These numbers overlap with cQdModelStampPlayer::Marker, where 1 is STAMPED and 2 is HIT. A
    // bare marker value means nothing until it is known which side's enum it belongs to.
    enum Marker : uint32_t { STAMPABLE = 0, HARD = 1, SHELL = 2 };
    cQdModelStampEnemy() = default;
    cQdModelStampEnemy(int32_t station, int32_t kind);
    ~cQdModelStampEnemy() override;
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;

    void onStamped(int32_t damage, bool stamped);
    void registerBody();
    // Has the same parameter list as cQdModelStampPlayer::onBody and onFoot, unnamed parameters
    // included. Keep the three alike when one changes.
    int32_t onShellContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                           uint32_t, uint32_t, int32_t, int32_t, uint32_t);
    bool onScreen() const;

    int32_t mKind = 0;
    float mAngle = 48.0f, mRadius = 219.0f;
    vector3 mCircle = {};
    int32_t mState = 0, mHitPoints = 1;
    vector3 mPrev = {};
    float mYaw = 0.0f, mWalkStep = 0.0f;
    uint8_t mGone = 0;
    float mVSpeed = 8.5f;
    float mFrames = 0.0f;
    int32_t mDirection = 2;
    int32_t mStation = 0;
    cQdUnitSubAreaStamp* mpSub = nullptr;
    float mWalkSpeed = 1.25f, mCapRadius = 7.0f, mCapLength = 4.0f;
    chstamp::Medals mMedals;
    cQdUnitStampEnemyMedal* mpMedal = nullptr;
    cQdGuiStampDanger* mpCaption = nullptr;
    uint8_t mCaptionShown = 0;
    float mCaptionTime = 0.0f;
    uint16_t mChain = 0;
    uint8_t mSlideStarted = 0, mSlideDir = 1, mLeaveFrames = 0;
    // Two separate pairs of capsule and node, one for the enemy itself and one for its shell. All
    // four start null, so code that may run before they are set must test them.
    KxGeomCapsule* mpCapsule = nullptr;
    KxGeomCapsule* mpShell = nullptr;
    sCollision::Node* mpNode = nullptr;
    sCollision::Node* mpShellNode = nullptr;
    QdChanceMotion mMotion;

private:
    void walk(float d);
    void knockedAway(float d);
    void stampedStep(float d);
    void place();
};

// The default argument makes this constructor the default constructor as well, while the kind
// stays fixed. A new kind needs its chstamp constant and a small class like this one.
class cQdModelStampGrumb : public cQdModelStampEnemy {
    KX_DECLARE_CLASS(cQdModelStampGrumb, cQdModelStampEnemy)
public:
    explicit cQdModelStampGrumb(int32_t station = 0) : cQdModelStampEnemy(station, chstamp::GRUMB) {}
};
class cQdModelStampTarpo : public cQdModelStampEnemy {
    KX_DECLARE_CLASS(cQdModelStampTarpo, cQdModelStampEnemy)
public:
    explicit cQdModelStampTarpo(int32_t station = 0) : cQdModelStampEnemy(station, chstamp::TARPO) {}
};
class cQdModelStampKrintz : public cQdModelStampEnemy {
    KX_DECLARE_CLASS(cQdModelStampKrintz, cQdModelStampEnemy)
public:
    explicit cQdModelStampKrintz(int32_t station = 0) : cQdModelStampEnemy(station, chstamp::KRINTZ) {}
};

// Runs as a state machine: readButtons takes the input, and stepGround, stepAir, stepHurt and
// stepFalling each serve one value of mState. Body and foot have their own capsules and callbacks,
// so being hit and landing on an enemy can be told apart.
class cQdModelStampPlayer : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelStampPlayer, cUnitModelEx)
public:
    // The first four states have a step method of the same sense; OUT has none.
    enum State : int32_t { GROUND = 0, AIR = 1, HURT = 2, FALLING = 3, OUT = 4 };
    enum Marker : uint32_t { STAMPED = 1, HIT = 2 };
    explicit cQdModelStampPlayer(int32_t station = 0) : mStation(station) {}
    ~cQdModelStampPlayer() override;
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;

    int32_t onBody(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit, uint32_t,
                   uint32_t, int32_t, int32_t, uint32_t);
    int32_t onFoot(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit, uint32_t,
                   uint32_t, int32_t, int32_t, uint32_t);
    // A const question, kept apart from startJump, so it can be asked without changing anything,
    // for example to decide whether a prompt should show.
    bool mayJump() const;
    void startJump();

    cQdUnitSubAreaStamp* mpSub = nullptr;
    int32_t mStation = 0;
    int32_t mState = GROUND, mForm = 1;
    // mReleased is the one flag here that starts set; the others start at 0.
    uint8_t mDown = 0, mFallen = 0, mJumpMade = 0, mRequest = 0, mReleased = 1, mAirborne = 0;
    uint8_t mStepSound[2] = {};
    // Crossed once each: the small form's change and the fall's take-off.
    uint8_t mShrunk = 0, mLaunched = 0;
    float mHold = 0.0f;
    int32_t mJumpPhase = 0;
    vector4 mVelocity = {};
    float mJumpHeight[2] = {30.0f, 30.0f};
    float mFootAhead = 9.0f, mFootBehind = 4.0f;
    float mHurt = 0.0f;
    vector3 mPrev = {};
    KxGeomCapsule* mpBody = nullptr;
    KxGeomCapsule* mpFoot = nullptr;
    sCollision::Node* mpBodyNode = nullptr;
    sCollision::Node* mpFootNode = nullptr;
    QdChanceMotion mMotion;

private:
    void readButtons();
    void stepGround();
    void stepAir();
    void stepHurt();
    void stepFalling();
    void sendContacts();
    void loadForm(bool small);
};

class cQdModelStampGround : public uModel {
    KX_DECLARE_CLASS(cQdModelStampGround, uModel)
public:
    explicit cQdModelStampGround(int32_t station = 0) : mStation(station) {}
    void start() override;
    void move() override;
    cQdUnitSubAreaStamp* mpSub = nullptr;
    int32_t mStation = 0;
    uint8_t mStopped = 0;
    float mAngle = 0.0f, mTurn = 0.3f;
};

// An enemy refers to its caption through mpCaption, and the caption has its own state, timer and
// mDone. The two units run side by side, so neither should assume how far the other has got.
class cQdGuiStampDanger : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiStampDanger, cUnitGuiEx)
public:
    cQdGuiStampDanger(int32_t station = 0, int32_t kind = 0) : mStation(station), mKind(kind) {}
    void start() override;
    void move() override;
    cQdUnitSubAreaStamp* mpSub = nullptr;
    int32_t mStation = 0, mKind = 0, mState = 0;
    uint8_t mDone = 0;
    float mTimer = 0.0f;
};

// Unlike the title and the danger caption it holds no pointer to the sub-area, only the station
// number. It also overrides kill, which those two do not, and it refers to a skip button.
class cQdGuiStampInstruction : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiStampInstruction, cUnitGuiEx)
public:
    explicit cQdGuiStampInstruction(int32_t station = 0) : mStation(station) {}
    void start() override;
    void move() override;
    void kill() override;
    int32_t mStation = 0;
    cQdUnitJpLotGuiSkipButton* mpSkip = nullptr;
    int32_t mState = 0;
    uint8_t mDone = 0;
    float mTimer = 0.0f;
};

class cQdGuiStampTitle : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiStampTitle, cUnitGuiEx)
public:
    explicit cQdGuiStampTitle(int32_t station = 0) : mStation(station) {}
    void start() override;
    void move() override;
    cQdUnitSubAreaStamp* mpSub = nullptr;
    int32_t mStation = 0, mState = 0;
    uint8_t mDone = 0;
    float mTimer = 0.0f;
};

// mPhase selects the step of the game, and the state methods come largely in pairs: one shows
// something, the next waits for it to end. The units report back through pay, countJump, countHit
// and countStamp, and block gathers the state for saving. The unit pointers start null.
class cQdUnitSubAreaStamp : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaStamp, cQdUnitSubAreaBase)
public:
    cQdUnitSubAreaStamp() = default;
    cQdUnitSubAreaStamp(int32_t station, const chstamp::Resume& block);
    // A new game passes an empty resume block to the same constructor that takes a saved one, so
    // both ways of starting share one path.
    static cQdUnitSubAreaStamp* create(int32_t station) { return new cQdUnitSubAreaStamp(station, {}); }
    // The way back from saveState: it takes the bytes written there and gives a sub-area for the
    // station. A change to the layout of chstamp::Resume has to suit both directions.
    static cQdUnitSubAreaStamp* restore(const uint8_t* block, int32_t station);

    void start() override;
    // Writes a fresh snapshot from block. No size is passed, so the caller's buffer must have room
    // for the whole resume block.
    void saveState(uint8_t* bytes) override { block().write(bytes); }
    void prepare() override;
    void runMain() override;
    void cleanup() override;
    // Both wipe hooks refresh the cached mBlocked. frozen reads that cached flag, while canRun
    // asks blocked directly, so the two can differ until the cache is next refreshed.
    void wipeOpenHook() override { mBlocked = blocked() ? 1 : 0; }
    void wipeCloseHook() override { mBlocked = blocked() ? 1 : 0; }
    bool canRun() override { return !blocked(); }
    void mainHook() override;

    chstamp::Resume block() const;
    // A defeated enemy's medals: credited, counted and stored in this frame.
    void pay(uint16_t medals);
    void countJump();
    void countHit();
    void countStamp();
    void store() { storeToResumeRecord(); }
    // Either cause is enough. With mBlocked 0 and mHitStop 1 the units are frozen although canRun
    // may still return true, since canRun does not look at the hit stop.
    bool frozen() const { return mBlocked || mHitStop; }
    void showJumpPrompt(bool on);
    void updateJumpPrompt();

    uint32_t mPhase = 0;
    // Sixteen-bit counters: adding 1 to 65535 gives 0, so sums that could grow that far need a
    // limit before they are stored.
    uint16_t mUsed = 0, mWon = 0, mHits = 0, mStamped = 0;
    uint8_t mBlocked = 0, mStopHandled = 0, mHitStop = 0, mRunning = 0, mPromptShown = 0;
    // -1 equals no real second, so the first comparison with a displayed second always finds a
    // change.
    int32_t mLastSecond = -1;
    int32_t mPrepareStep = 0;
    cQdModelStampPlayer* mpPlayer = nullptr;
    cQdModelStampGround* mpGround = nullptr;
    cQdUnitStampEnemyCtrl* mpSpawner = nullptr;
    cQdGuiStampTitle* mpTitle = nullptr;
    cQdGuiStampInstruction* mpInstruction = nullptr;
    cQdUnitChanceGuiUseMedal* mpUseMedal = nullptr;
    cQdUnitChanceGuiMedalisPut* mpInsertMedal = nullptr;
    uScheduler* mpBackground = nullptr;
    uScheduler* mpLights = nullptr;
    uModel* mpStage = nullptr;
    uOrthoCamera* mpCamera = nullptr;
    // The generator the spawner and the enemies take (the game's own unless a test gives one).
    KxRandom* mpRandom = nullptr;

private:
    cQdUnitSatelliteManager* manager() const;
    bool blocked() const;
    void setPhase(uint32_t phase);
    void endGame();
    void recordResult();
    void stateTitle();       // "タイトル表示"
    void stateTitleWait();   // "タイトル表示終了待ち"
    void stateExplain();     // "ゲーム説明"
    void stateExplainWait(); // "ゲーム説明終了待ち"
    void stateStart();       // "スタート表示"
    void stateCountWait();   // "カウントダウン表示終了待ち"
    void stateGame();        // "ゲーム処理"
    void stateResult();      // "メイン終了確定"
    void stateFinished();
};
