// The double-up chance game's units: the choice between a challenge and
// the take, the five ? blocks with their panels and the controller that
// deals, shows, shuffles and opens them, the medal controller that shows
// the stake, doubles it and pays it, the station's character that walks to
// a block and jumps at it, and the game's windows. Each does nothing in its
// move while its sub-area reports the station blocked.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/model/cUnitModelEx.h"
#include "game/chance/QdDoubleupRules.h"
#include "game/chance/cQdUnitChanceSpeedUnits.h"

#include <cstdint>

// Both types appear below only behind pointers, so forward declarations are enough; a source file
// that calls through mpSub or mpCoin needs the full types.
class cQdUnitSubAreaDoubleup;
class uEffect;

namespace chdouble {
// Stations 0 and 2 play on the left.
inline bool leftSide(int32_t station) { return station == 0 || station == 2; }
float blockX(int32_t station, int32_t block);
} // namespace chdouble

// A window of the game: its layout, one slot, playing, priority 0x6000.
class cQdGuiDoubleupWindow : public cUnitGuiEx {
public:
    void begin(const char* layout);
    bool blocked() const;
    void playOnce(const char* anim, int32_t loops);

    // Starts null, like the other pointers in this header, so code that can run before it is set
    // has to test it.
    cQdUnitSubAreaDoubleup* mpSub = nullptr;
    int32_t mStation = 0;
    // mShownMode starts at all ones, which differs from mMode's 0, so the first comparison of the
    // two sees a change even when the mode is 0.
    uint32_t mMode = 0, mShownMode = ~0u;
    uint32_t mValue = 0;
    float mTimer = 0.0f;
    uint8_t mDone = 0;
    uint32_t mStep = 0;
};

// Derives from cQdGuiDoubleupWindow, but that helper has no KX_DECLARE_CLASS of its own, so the
// macro names cUnitGuiEx as the parent, here and in the four windows below.
class cQdGuiDoubleupTitle : public cQdGuiDoubleupWindow {
    KX_DECLARE_CLASS(cQdGuiDoubleupTitle, cUnitGuiEx)
public:
    // A window built this way keeps station 0, which leftSide() puts on the left.
    cQdGuiDoubleupTitle() = default;
    explicit cQdGuiDoubleupTitle(int32_t station);
    void start() override;
    void move() override;
};

class cQdGuiDoubleupSubTitle : public cQdGuiDoubleupWindow {
    KX_DECLARE_CLASS(cQdGuiDoubleupSubTitle, cUnitGuiEx)
public:
    cQdGuiDoubleupSubTitle() = default;
    cQdGuiDoubleupSubTitle(int32_t station, uint32_t stake);
    void start() override;
    void move() override;
};

class cQdGuiDoubleupPanel : public cQdGuiDoubleupWindow {
    KX_DECLARE_CLASS(cQdGuiDoubleupPanel, cUnitGuiEx)
public:
    cQdGuiDoubleupPanel() = default;
    cQdGuiDoubleupPanel(int32_t station, uint32_t bout);
    void start() override;
    void move() override;
};

// Stands for the challenge, held as 1 in cQdUnitDoubleupSelect::mChoice; the right window stands
// for the take, held as 0. Swapping the sides means changing that coding too.
class cQdGuiDoubleupSelectLeft : public cQdGuiDoubleupWindow {
    KX_DECLARE_CLASS(cQdGuiDoubleupSelectLeft, cUnitGuiEx)
public:
    cQdGuiDoubleupSelectLeft() = default;
    cQdGuiDoubleupSelectLeft(int32_t station, uint32_t bout);
    void start() override;
    void move() override;
};

class cQdGuiDoubleupSelectRight : public cQdGuiDoubleupWindow {
    KX_DECLARE_CLASS(cQdGuiDoubleupSelectRight, cUnitGuiEx)
public:
    cQdGuiDoubleupSelectRight() = default;
    cQdGuiDoubleupSelectRight(int32_t station, uint32_t bout);
    void start() override;
    void move() override;
};

class cQdUnitDoubleupSelect : public cUnit {
    KX_DECLARE_CLASS(cQdUnitDoubleupSelect, cUnit)
public:
    cQdUnitDoubleupSelect() = default;
    cQdUnitDoubleupSelect(int32_t station, uint32_t bout);
    void start() override;
    void move() override;
    void kill() override;
    // byButton tells a decision made with a button from one reached without it; the choice itself
    // is read from the unit, not passed in.
    void decide(bool byButton);

    int32_t mStation = 0;
    uint32_t mBout = 0;
    cQdUnitSubAreaDoubleup* mpSub = nullptr;
    cQdGuiDoubleupSelectLeft* mpLeft = nullptr;
    cQdGuiDoubleupSelectRight* mpRight = nullptr;
    cUnitGuiEx* mpBanner = nullptr;
    uint8_t mDone = 0;
    float mTimer = 0.0f;
    // Zero is a full answer here, the take, so this field alone can't tell whether a decision was
    // made; mDecided has to be read with it.
    uint8_t mChoice = 0;   // 1 left (challenge), 0 right (take)
    uint8_t mDecided = 0, mCountdownShown = 0, mIntro = 1;
};

class cQdModelDoubleupBlockPanel : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelDoubleupBlockPanel, cUnitModelEx)
public:
    cQdModelDoubleupBlockPanel() = default;
    cQdModelDoubleupBlockPanel(int32_t station, uint32_t outcome);
    void start() override;
    void move() override;
    void kill() override;
    // An outcome is held in three places: the controller's mOutcomes, the block's mOutcome and the
    // panel's. A new deal has to bring all of them into line.
    void setKind(uint32_t outcome);
    void placeMissLabel();
    void reveal(uint32_t motion, bool quiet);

    cQdUnitSubAreaDoubleup* mpSub = nullptr;
    int32_t mStation = 0;
    cUnitGuiEx* mpMiss = nullptr;
    uint32_t mOutcome = 0;
    uint32_t mState = 0;   // 0 idle, 1 play, 2 wait
    uint32_t mMotionNo = 1;
    uint8_t mDone = 0, mQuiet = 0;
    float mMissX = 0.0f, mMissY = 0.0f;
    int32_t mMissScreen[2] = {};
    QdChanceMotion mMotion;
};

class cQdModelDoubleupHatena : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelDoubleupHatena, cUnitModelEx)
public:
    // The values are given by hand and leave out 5, so don't use them to index a dense table or
    // reach OPENING by adding one to BUMPING.
    enum State : uint32_t { IDLE = 0, PEEK = 1, PEEKING = 2, BUMP = 3, BUMPING = 4, OPENING = 6, OPEN = 7 };

    cQdModelDoubleupHatena() = default;
    cQdModelDoubleupHatena(int32_t station, uint32_t outcome, uint16_t index);
    void start() override;
    void move() override;
    void kill() override;
    void open(bool quiet);

    cQdUnitSubAreaDoubleup* mpSub = nullptr;
    int32_t mStation = 0;
    uint32_t mOutcome = 0;
    uint16_t mIndex = 0;
    uint32_t mState = IDLE;
    uint8_t mPeeked = 0, mBumped = 0, mOpen = 0;
    cQdModelDoubleupBlockPanel* mpPanel = nullptr;
    uint16_t mLight = 0;
    QdChanceMotion mMotion;
};

class cQdUnitDoubleupBlockCtrl : public cUnit {
    KX_DECLARE_CLASS(cQdUnitDoubleupBlockCtrl, cUnit)
public:
    cQdUnitDoubleupBlockCtrl() = default;
    explicit cQdUnitDoubleupBlockCtrl(int32_t station);
    // The deal is made here, before the first move(), so a test that supplies its own mpRandom has
    // to set it between construction and start().
    void start() override { dealResults(); }
    void move() override;
    void kill() override;
    void dealResults();
    void openOthers();
    // Taken only while idle; its done flag is cleared.
    bool give(uint32_t command);
    bool isDone(uint32_t command) const;

    cQdUnitSubAreaDoubleup* mpSub = nullptr;
    int32_t mStation = 0;
    uint32_t mCommand = 0;
    // Index 2 is the middle of the five blocks. The character's mBlock starts at 2 as well, so the
    // two agree before a choice is made; change both together.
    uint16_t mChosen = 2;
    float mTimer = 0.0f;
    float mRowX = 0.0f;
    // Done flags are kept apart by command, so isDone() has to be asked with the number of the
    // command that was given.
    uint8_t mDone1 = 0, mDone3 = 0, mDone5 = 0, mDone10 = 0, mHidden = 0;
    uint8_t mSoundPlayed = 0;
    // Runs parallel to mOutcomes: index 2 is the same block in both. An index such as mChosen must
    // stay below kBlocks.
    cQdModelDoubleupHatena* mpBlocks[chdouble::kBlocks] = {};
    uint32_t mOutcomes[chdouble::kBlocks] = {};
    // The generator the deal takes (the game's own unless a test gives one).
    KxRandom* mpRandom = nullptr;
};

class cQdUnitDoubleupMedalCtrl : public cUnit {
    KX_DECLARE_CLASS(cQdUnitDoubleupMedalCtrl, cUnit)
public:
    cQdUnitDoubleupMedalCtrl() = default;
    explicit cQdUnitDoubleupMedalCtrl(int32_t station);
    void start() override;
    void move() override;
    // The one sync() override in this header; moving work between it and move() changes the pass
    // in which that work runs.
    void sync() override;
    void kill() override;
    // Takes 16 bits while the subtitle's stake has 32, so amounts must stay within 65535: 65536
    // would arrive as 0.
    void setAmount(uint16_t n);
    bool give(uint32_t command);

    int32_t mStation = 0;
    cQdUnitSubAreaDoubleup* mpSub = nullptr;
    cUnitGuiEx* mpCounter = nullptr;
    cUnitGuiEx* mpResult = nullptr;
    uint32_t mCommand = 0;
    uint16_t mAmount = 0, mCounted = 0;
    uint8_t mDone = 0, mLoseDone = 0, mPay = 0, mPayRequest = 0;
    float mTimer = 0.0f, mTick = 0.0f;
    vector3 mCoin = {0.0f, 0.0f, 0.0f, 0.0f}, mSpeed = {0.0f, 0.0f, 0.0f, 0.0f}, mAccel = {0.0f, 0.0f, 0.0f, 0.0f};
    float mFlight = 0.0f;
    uEffect* mpCoin = nullptr;
};

class cQdModelDoubleupPlayer : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelDoubleupPlayer, cUnitModelEx)
public:
    // There is no state 1, and zero means WALK_IN. The IDLE initialiser of mState therefore
    // matters: a zeroed field would put the character into its walk-in.
    enum State : uint32_t { WALK_IN = 0, IDLE = 2, CHOOSE = 3, JUMP = 4, RESULT = 5 };
    // In radians, about 62 degrees; the pay-out character's kYaw has the same value.
    static constexpr float kYaw = 1.0821042f;

    cQdModelDoubleupPlayer() = default;
    explicit cQdModelDoubleupPlayer(int32_t station);
    void start() override;
    void move() override;
    void kill() override;

    cQdUnitSubAreaDoubleup* mpSub = nullptr;
    int32_t mStation = 0;
    uint32_t mState = IDLE;
    uint32_t mFacing = 1;   // 0 left, 1 right, 2 front
    // Request and done flags in three pairs, all clear at first. A done flag left over from an
    // earlier round would read as finished at once.
    uint8_t mWalkInRequest = 0, mWalkInDone = 0, mChooseRequest = 0, mChooseDone = 0, mResultRequest = 0, mResultDone = 0;
    float mWalkSpeed = 3.0f;
    uint8_t mMoving = 0, mHit = 0;
    uint16_t mBlock = 2;
    vector4 mVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    float mGravity = 1.3f;
    uint32_t mJumpStep = 0;
    cUnitGuiEx* mpCursors[chdouble::kBlocks] = {};
    uint8_t mChosen = 0, mCountdownShown = 0, mFootstep = 0;
    float mTimer = 0.0f;
    // 0xFFFF is no block index, so the first comparison with mBlock finds a difference whichever
    // block is current.
    uint16_t mShownBlock = 0xFFFF;
    uint8_t mEntered = 0, mResultShown = 0;
    int32_t mWalkDir = 0;
    QdChanceMotion mMotion;

private:
    void playNo(int32_t no, float interpolation, bool loop = false);
    void face(uint32_t facing);
    void updateCursors();
};
