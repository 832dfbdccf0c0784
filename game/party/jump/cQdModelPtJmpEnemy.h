// The base of the party jump game's enemies: a place on a circle round the
// station's stage centre, hit points, an eight-state machine through one
// hook per state, and a body node registered every frame while the enemy
// still has hit points. The walking enemies (grumb, tarpo, krintz) walk the
// wheel's rim; the bullets fly across the stage. A defeat pays through a
// medal unit, which books the medals at once and then flies them.
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class KxGeomCapsule;
class cQdUnitSubAreaPtJmp;
class cQdUnitPtJmpEnemyMedal;
class cQdEffectPtJmpBolterEffect;

class cQdModelPtJmpEnemy : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtJmpEnemy, cUnitModelEx)
public:
    enum Kind : int32_t { GRUMB = 0, TARPO = 1, KRINTZ = 2, BOLTER = 3, SEARCH_BOLTER = 4 };
    cQdModelPtJmpEnemy() = default;
    explicit cQdModelPtJmpEnemy(int32_t station);
    ~cQdModelPtJmpEnemy() override;

    void start() override;
    void move() override;
    void kill() override;

    // Damage; stomped by the player's feet or knocked (shell, bump).
    virtual void hit(int32_t, int32_t, int32_t) {}
    virtual void hook() {}
    virtual void setDirection(int32_t d) { mDirection = d; }
    virtual void moveState0() {}
    virtual void moveState1() {}
    virtual void moveState2() {}
    virtual void moveState4() {}
    virtual void moveState3() {}
    virtual void moveState5() {}
    virtual void moveState6() {}
    virtual void moveState7() {}
    virtual void updateCollision() {}
    virtual KxDTI* getParentDTI() { return &cUnitModelEx::DTI; }

    // The circle's point of an angle (degrees) and radius on the station's side.
    static void circlePoint(int32_t station, float angle, float radius, float* x, float* y);
    void spawnHitEffect();
    // The medal unit of a defeat at (x, y + 17): its medals are booked now.
    cQdUnitPtJmpEnemyMedal* payMedals(int32_t medals);
    // The sub-area's defeat counts of the kind, stored.
    void countDefeat();
    bool frozenHere() const;

    float mAngle = 48.0f;
    float mRadius = 219.2939f;
    vector3 mCircle = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t mKind = GRUMB;
    int32_t mState = 1;
    int32_t mMaxHp = 1;
    int32_t mHp = 1;
    vector3 mPrevPos = {0.0f, 0.0f, 0.0f, 0.0f};
    float mYaw = 0.0f;
    float mWalkSpeed = 0.0f;
    float mMotionSpeed = 0.0f;
    uint8_t mEndLatch = 0;
    float mHopSpeed = 8.5f;
    float mFrames = 0.0f;
    sCollision::Node* mpBody = nullptr;
    int32_t mDirection = 2;
    int32_t mStation = 0;
    cQdUnitSubAreaPtJmp* mpSubArea = nullptr;
    cQdUnitPtJmpEnemyMedal* mpMedal = nullptr;
    int32_t mMedalCount = 5;
    // Counted in the centre's live enemies of the station (by the spawner).
    uint8_t mLiveCounted = 0;

protected:
    void updateCircle();
    // The leave step: hidden, then killed a frame after its medals arrived.
    void leaveAfterMedals();
    bool medalsShown();
};

// The walking enemies' shared steps: appear, walk, stand, the end test and
// leave; the capsule of the body.
class cQdModelPtJmpWalker : public cQdModelPtJmpEnemy {
    // A shared body, not a registered class: its kinds register under cQdModelPtJmpEnemy.
    using Super = cQdModelPtJmpEnemy;
public:
    cQdModelPtJmpWalker() = default;
    cQdModelPtJmpWalker(int32_t station, int32_t kind, int32_t medals);
    ~cQdModelPtJmpWalker() override;
    void start() override;
    void sync() override;
    void kill() override;
    void hit(int32_t damage, int32_t stomped, int32_t) override;
    void moveState0() override;
    void moveState1() override;
    void moveState6() override {}
    void moveState7() override { leaveAfterMedals(); }
    void updateCollision() override;

    float mSpeedFactor = 1.25f;
    float mCapRadius = 7.0f;
    float mCapLength = 4.0f;
    KxGeomCapsule* mpCapsule = nullptr;

protected:
    virtual const char* const* paths() const = 0;
    virtual uint32_t nodeKind() const { return 10; }
    virtual bool defeatSound() const { return true; }
    // Knocked out: the hop off the stage with the knocked motion.
    void knockedOut(uint32_t motion);
};

class cQdModelPtJmpGrumb : public cQdModelPtJmpWalker {
    KX_DECLARE_CLASS(cQdModelPtJmpGrumb, cQdModelPtJmpWalker)
public:
    cQdModelPtJmpGrumb() : cQdModelPtJmpGrumb(0) {}
    explicit cQdModelPtJmpGrumb(int32_t station) : cQdModelPtJmpWalker(station, GRUMB, 5) {}
    void moveState3() override { knockedOut(2); }
    void moveState5() override;

protected:
    const char* const* paths() const override;
};

class cQdModelPtJmpTarpo : public cQdModelPtJmpWalker {
    KX_DECLARE_CLASS(cQdModelPtJmpTarpo, cQdModelPtJmpWalker)
public:
    static constexpr uint32_t kKnockMax = 8;
    cQdModelPtJmpTarpo() : cQdModelPtJmpTarpo(0) {}
    explicit cQdModelPtJmpTarpo(int32_t station) : cQdModelPtJmpWalker(station, TARPO, 5) {}
    void start() override;
    void sync() override;
    void hit(int32_t damage, int32_t stomped, int32_t third) override;
    void moveState3() override;
    void moveState5() override;

    uint8_t mLaunched = 0;
    uint16_t mCombo = 0;
    // Enemies the sliding shell met, knocked in its sync.
    cQdModelPtJmpEnemy* mpKnocked[kKnockMax] = {};
    uint32_t mKnockedNum = 0;

    int32_t onShellContact(uint32_t kind, sCollision::Node* self, sCollision::Node* other, KxHitInfo* hit, uint32_t,
                           uint32_t, int32_t, int32_t, uint32_t);

protected:
    const char* const* paths() const override;

private:
    void slide();
};

// The spiny enemy: walks as the others, cannot be stomped (its node is of
// the bullets' kind), pays 7.
class cQdModelPtJmpKrintz : public cQdModelPtJmpWalker {
    KX_DECLARE_CLASS(cQdModelPtJmpKrintz, cQdModelPtJmpWalker)
public:
    cQdModelPtJmpKrintz() : cQdModelPtJmpKrintz(0) {}
    explicit cQdModelPtJmpKrintz(int32_t station) : cQdModelPtJmpWalker(station, KRINTZ, 7) {}
    void moveState3() override { knockedOut(1); }
    void moveState5() override;

protected:
    const char* const* paths() const override;
    uint32_t nodeKind() const override { return 11; }
    bool defeatSound() const override { return false; }
};

// The bullets fly straight across the stage: a body that hurts and a stomp
// sensor on top that looks for the player's stomp box.
class cQdModelPtJmpBullet : public cQdModelPtJmpEnemy {
    // A shared body, not a registered class: its kinds register under cQdModelPtJmpEnemy.
    using Super = cQdModelPtJmpEnemy;
public:
    struct Shape {
        const char* paths[4];      // model, motions, sequence, smoke
        uint32_t flyMotion, fallMotion[2];
        float startX, startY, leaveX;
        float bodyRadius, stompRadius;
        float body[2], stomp[3];   // body back/front; stomp back, front, height
        int32_t medals;
        float climb, cruise;       // the searching bullet's climb; 0 none
    };
    cQdModelPtJmpBullet() = default;
    cQdModelPtJmpBullet(int32_t station, int32_t kind, const Shape& shape);
    ~cQdModelPtJmpBullet() override;
    void start() override;
    void sync() override;
    void moveAfter() override;
    void kill() override;
    void hit(int32_t, int32_t, int32_t) override;
    void moveState1() override;
    void moveState3() override;
    void moveState6() override { mState = 7; }
    void moveState7() override { leaveAfterMedals(); }
    void updateCollision() override;

    const Shape* mpShape = nullptr;
    uint8_t mStompPending = 0;
    float mSpeed = 1.5f;
    float mFlyMotionSpeed = 1.8f;
    sCollision::Node* mpStompNode = nullptr;
    KxGeomCapsule* mpBodyCap = nullptr;
    KxGeomCapsule* mpStompCap = nullptr;
    float mLastDrop = 0.0f;
    float mFallTime = 0.0f;
    KxObject* mpStomper = nullptr;
    cQdEffectPtJmpBolterEffect* mpSmoke = nullptr;

    int32_t onStompContact(uint32_t kind, sCollision::Node* self, sCollision::Node* other, KxHitInfo* hit, uint32_t,
                           uint32_t, int32_t, int32_t, uint32_t);

private:
    void fall();
};

class cQdModelPtJmpBolter : public cQdModelPtJmpBullet {
    KX_DECLARE_CLASS(cQdModelPtJmpBolter, cQdModelPtJmpBullet)
public:
    static const Shape kShape;
    cQdModelPtJmpBolter() : cQdModelPtJmpBolter(0) {}
    explicit cQdModelPtJmpBolter(int32_t station) : cQdModelPtJmpBullet(station, BOLTER, kShape) {}
};

class cQdModelPtJmpMgSearchBolter : public cQdModelPtJmpBullet {
    KX_DECLARE_CLASS(cQdModelPtJmpMgSearchBolter, cQdModelPtJmpBullet)
public:
    static const Shape kShape;
    cQdModelPtJmpMgSearchBolter() : cQdModelPtJmpMgSearchBolter(0) {}
    explicit cQdModelPtJmpMgSearchBolter(int32_t station) : cQdModelPtJmpBullet(station, SEARCH_BOLTER, kShape) {}
};
