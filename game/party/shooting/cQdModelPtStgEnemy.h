// The base of the shooting game's enemies: a station's field, hit points,
// a ten-state machine through one step per state, the pause and the end of
// the game, the body and foot nodes, the field tests, the bump between two
// enemies and the medal rule of a defeat (a reward booked at once). The
// walkers add the standing, falling, landing and pipe-turning rules of the
// field's floors, the player's step and the Pelkwit's stage.
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class KxGeomCapsule;
struct KxHitInfo;
class cQdUnitSubAreaPtStg;
class cQdUnitPtStgGetItem;

class cQdModelPtStgEnemy : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtStgEnemy, cUnitModelEx)
public:
    enum Kind : int32_t { GRUMB = 0, DEKAGRUMB = 1, PLOTTO = 2, TARPO = 3, FUZEBO = 4, VELLU = 5, MURLA = 6, BOLTER = 7 };
    enum State : int32_t {
        ENTRY = 0, WALK = 1, TURN = 2, HOP = 3, FALL = 4, ACTION = 5, DAMAGED = 6, KNOCKED = 7, FUSE = 8, FINISH = 9
    };
    cQdModelPtStgEnemy() = default;
    cQdModelPtStgEnemy(int32_t station, int32_t direction);
    ~cQdModelPtStgEnemy() override;

    void start() override;
    void move() override;
    void sync() override;
    void draw(cDraw* context) override;
    void kill() override;

    virtual void hit(int32_t damage, int32_t knockFlag);
    virtual void turnAround();
    virtual void setDirection(int32_t direction) { mDirection = direction; }
    virtual void moveState0() {}
    virtual void moveState1() {}
    virtual void moveState2() {}
    virtual void moveState3() {}
    virtual void moveState5() {}
    virtual void moveState4() {}
    virtual void moveState6() {}
    virtual void moveState7() {}
    virtual void moveState8() {}
    virtual void moveState9() { finishStep(); }
    virtual void updateCollision() {}
    virtual KxDTI* getParentDTI() { return &cUnitModelEx::DTI; }
    // Its rewards have shown (none made counts as shown).
    virtual bool rewardsShown() { return true; }

    bool isInsideField() const;
    void updateOnScreen();
    int32_t onBodyContact(uint32_t flag, sCollision::Node* self, sCollision::Node* other, KxHitInfo* hit, uint32_t,
                          uint32_t, int32_t, int32_t, uint32_t);
    // The direction a knock flag gives: 1 pushed toward +x, 2 toward -x.
    static int32_t directionOf(int32_t knockFlag) { return knockFlag ? 1 : 2; }
    float facing() const { return mDirection == 1 ? 1.0f : -1.0f; }
    // A reward of the value at (int x, int y + yOffset), booked now, and the
    // kind's counters: the medals, or one payout without medals.
    cQdUnitPtStgGetItem* payout(int32_t value, int32_t yOffset, uint32_t medalCounter, uint32_t noMedalCounter);
    cQdUnitPtStgGetItem* payoutAt(int32_t value, int32_t x, int32_t y, uint32_t medalCounter, uint32_t noMedalCounter);
    // Leaves the field without paying.
    void leave();

    int32_t mKind = GRUMB;
    int32_t mState = WALK;
    int32_t mHitPointMax = 1;
    int32_t mHitPoint = 1;
    vector3 mPrevPos = {0.0f, 0.0f, 0.0f, 0.0f};
    float mYaw = 0.0f;
    vector3 mFallVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t mOnPlayerStep = 0;
    uint8_t mOnStage = 0;
    uint8_t mLeaving = 0;
    float mWidth = 0.0f, mHeight = 0.0f;
    uint8_t mOnScreen = 0;
    float mKnockVelocity = 8.5f;
    uint32_t mDrawCount = 0;
    uint32_t mFinishCount = 0;
    float mSavedMotionSpeed = 0.0f;
    sCollision::Node* mBodyNode = nullptr;
    sCollision::Node* mFootNode = nullptr;
    cQdModelPtStgEnemy* mBumpedBy = nullptr;
    int32_t mDirection = 1;
    int32_t mKnockFlag = 0;
    int32_t mStation = 0;
    cQdUnitSubAreaPtStg* mSubArea = nullptr;

protected:
    // A joint's world x, or the unit's x without the joint.
    float jointX(uint32_t no) const;
    // A joint's world place, or the unit's without the joint.
    vector3 jointPos(uint32_t no) const;
    void finishStep();
    void setYawDegrees(float degrees);
    // The body and foot nodes follow this frame's move into the pass; the
    // body asks for its contacts.
    void registerBodyNodes();
};

// The walkers: standing on the floors, the player's step or the stage,
// falling and landing, turning at the pipes, and one body capsule.
class cQdModelPtStgWalker : public cQdModelPtStgEnemy {
    // A shared body, not a registered class: its kinds register under cQdModelPtStgEnemy.
    using Super = cQdModelPtStgEnemy;
public:
    struct Shape {
        float foot;     // foot half-width
        float front;    // front offset
        float height;   // body height
    };
    cQdModelPtStgWalker() = default;
    cQdModelPtStgWalker(int32_t station, int32_t direction, const Shape& shape, float radius, float length);
    ~cQdModelPtStgWalker() override;
    void start() override;
    void kill() override;
    void updateCollision() override;
    void setDirection(int32_t direction) override;
    KxDTI* getParentDTI() override { return &cQdModelPtStgEnemy::DTI; }

    // Still standing (else falling, unless lit); false when it fell.
    bool checkGround();
    // Landed this frame on a floor, the step or the stage.
    bool checkLanding();
    // Turned at a pipe's inner edge while riding the stage.
    bool checkPipeTurn();
    // Walk, fall, turn and knock-out steps with the class's numbers.
    void walkStep(float speed);
    void fallStep(float speed);
    void turnStep(float yawLimit);
    void knockStep();
    // The plain walkers' rules: one hit knocks it out toward the side the
    // knock flag gives, counted and paid at once; the flight plays the
    // first motion when it faced the ball's push, else the second.
    void knockOut(int32_t knockFlag, int32_t value, int32_t yOffset, uint32_t defeat, uint32_t medals,
                  uint32_t noMedal, cQdUnitPtStgGetItem** item);
    // Returns true when the flight's motion starts this frame.
    bool knockFlightStep(uint32_t first, uint32_t second);
    // Ground while walking or turning, landing while falling, and off the
    // field (or at the game's end) it finishes.
    void walkingSync();

    float m_fFootHalfWidth = 4.0f;
    float m_fCollisionRadius = 7.0f;
    KxGeomCapsule* mCapsule = nullptr;
    float m_fCollisionLength = 1.0f;
    Shape mShape = {4.0f, 7.0f, 15.0f};
    uint8_t mLanded = 0;
    float mStageLeft = 0.0f;   // the stage's left end when it was last ridden

protected:
    void placeCapsule(float yOffset, float radius);
    // The two corners (x -+ foot half-width, y + dy) moving from the last
    // frame's place to this one cross the level segment ax..bx at y.
    bool cornersCross(float ax, float bx, float y, float dy) const;
    // The front point crosses the upright segment at ex from lo to hi with
    // its feet or its head (feet + height) strictly between the ends.
    bool frontCrosses(float ex, float lo, float hi, float front, float height) const;
    // The Pelkwit's stage, when one stands in the field: its left end and top.
    bool stageSpan(float* left, float* top) const;
};
