// The obstacles and the goal of the fire reach: enemies that drop in at
// their spawn slots, walk towards the player, take the fireballs' hits and
// fly off when defeated; the picture target holding the reach symbol's
// picture, won by the first fireball that reaches it; and the one-shot
// effect of both.
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class KxGeomCapsule;
class KxGeomSphere;
class qdUnitReelPicture;
class cQdUnitFireRchManager;

// Common ground of both enemies. The player's and the fireball's contact handlers cast a node's
// user pointer to this class, so a further kind of enemy has to derive from it to be noticed at
// all. The state hooks have empty bodies here, so a state that a derived class does not override
// does nothing by itself.
class cQdModelFireRchEnemy : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelFireRchEnemy, cUnitModelEx)
public:
    // Leaves the pointers null and the station at 0; the second constructor is the one that takes
    // a manager and a station.
    cQdModelFireRchEnemy() = default;
    cQdModelFireRchEnemy(cQdUnitFireRchManager* manager, int32_t station);
    ~cQdModelFireRchEnemy() override;
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    // The fireball calls this from its sync with a damage of 1, after the contact pass and only
    // while m_iHp is above 0. This version drops the damage, so losing hit points is up to the
    // override.
    virtual void onHit(int32_t damage) { (void)damage; }
    virtual void setSide(int32_t side) { m_iSide = side; }
    virtual void state0() {}
    virtual void state1() {}
    virtual void state2() {}
    virtual void state3() {}
    virtual void state4() {}
    virtual void state5() {}
    virtual void registerTouch() {}
    virtual bool isBig() const { return false; }

    cUnit* m_pSubArea = nullptr;
    cQdUnitFireRchManager* m_pManager = nullptr;
    int32_t m_iState = 1;
    // At 0 or below the enemy no longer stops a fireball: the fireball's sync passes it over and
    // does not count itself as having hit.
    int32_t m_iMaxHp = 1, m_iHp = 1;
    vector3 m_vPrevPos = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_fFallSpeed = 0.0f;
    uint8_t m_bGrounded = 0;
    float m_fYawDegrees = 0.0f;
    float m_fKnockSpeed = 8.5f;
    uint32_t m_uVanishFrames = 0;
    // Both contact handlers take an enemy's node only with user value 1 and a user pointer that
    // casts to cQdModelFireRchEnemy; with another value the enemy could neither be shot nor knock
    // the player out.
    sCollision::Node* m_pNode = nullptr;
    int32_t m_iSide = 1;
    int32_t m_iStation = 0;
    float m_fBodyRadius = 7.0f, m_fBodyLength = 4.0f;
    KxGeomCapsule* m_pCapsule = nullptr;

protected:
    // Shared steps of both enemies.
    void loadAs(const char* model, const char* motion, const char* seq, float yaw);
    void walk(float speed);
    void defeatFlight();
    void vanishStep();
    void touch();
    void defeat();
    // A sign to multiply a sideways amount with: side 1 keeps 3 as 3, and whatever other side
    // value turns it into -3.
    float towardsPlayer() const { return m_iSide == 1 ? 1.0f : -1.0f; }
    void showFace(uint32_t bits, uint32_t pattern);
};

// Besides states 1, 4 and 5, which the other enemy has too, this one fills state 3; state 2 keeps
// the empty body of the base.
class cQdModelFireRchDekagrumb : public cQdModelFireRchEnemy {
    KX_DECLARE_CLASS(cQdModelFireRchDekagrumb, cQdModelFireRchEnemy)
public:
    static constexpr const char* kModel = "QD/cmn/mod/enm/grumb_max/GRUMB_MAX";
    static constexpr const char* kMotion = "QD/cmn/mot/enm/grumb_max/p_stg_grumax";
    static constexpr const char* kSeq = "QD/cmn/mod/enm/grumb_max/grumb_max";
    // Motion numbers belong to this enemy's own motion file: walking is 2 here but 0 for the other
    // enemy, and defeat is 3 here but 2 there, so shared code cannot use one fixed number.
    static constexpr uint32_t kMotionWalk = 2, kMotionDefeated = 3;
    explicit cQdModelFireRchDekagrumb(cQdUnitFireRchManager* manager = nullptr, int32_t station = 0);
    void start() override;
    void move() override;
    void kill() override;
    void onHit(int32_t damage) override;
    void state1() override;
    void state3() override;
    void state4() override;
    void state5() override;
    // touch() is protected in the base; this public hook lets a caller that holds only a base
    // pointer reach it, while the base's own version does nothing.
    void registerTouch() override { touch(); }
    bool isBig() const override { return true; }

    uint8_t m_bStepCue[4] = {};
    uint8_t m_bFlash = 0, m_uFlashStep = 0;
    uint16_t m_uFlashTimer = 0;
    uint8_t m_uPulseCount = 0, m_bPulseDown = 0;
    float m_fPulseScale = 1.0f;

private:
    void dustCues();
};

class cQdModelFireRchgrumb : public cQdModelFireRchEnemy {
    KX_DECLARE_CLASS(cQdModelFireRchgrumb, cQdModelFireRchEnemy)
public:
    static constexpr const char* kModel = "QD/cmn/mod/enm/grumb/GRUMB";
    static constexpr const char* kMotion = "QD/cmn/mot/enm/grumb/p_stg_grumb";
    static constexpr const char* kSeq = "QD/cmn/mod/enm/grumb/grumb";
    static constexpr uint32_t kMotionWalk = 0, kMotionDefeated = 2;
    explicit cQdModelFireRchgrumb(cQdUnitFireRchManager* manager = nullptr, int32_t station = 0);
    void start() override;
    void move() override;
    void kill() override;
    void onHit(int32_t damage) override;
    void state1() override;
    void state4() override;
    void state5() override;
    void registerTouch() override { touch(); }

    uint8_t m_bBlinkCue = 0;
    uint8_t m_bBlink = 0, m_uBlinkStep = 0;
    uint16_t m_uBlinkTimer = 0;
};

class cQdEffectFireRchCmnEffect : public uEffect {
    KX_DECLARE_CLASS(cQdEffectFireRchCmnEffect, uEffect)
public:
    explicit cQdEffectFireRchCmnEffect(int32_t station = 0) : m_iStation(station) {}
    void start() override;
    // No steps of its own: the engine's effect step alone plays it.
    void move() override { uEffect::move(); }
    void sync() override { uEffect::sync(); }

    int32_t m_iStation = 0;
};

// Not an enemy by class, so the fireball keeps it in a separate pointer: it looks for user value 0
// and casts to this type.
class cQdModelFireRchReelPic : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelFireRchReelPic, cUnitModelEx)
public:
    cQdModelFireRchReelPic() = default;
    cQdModelFireRchReelPic(int32_t station, cQdUnitFireRchManager* manager, int32_t symbol);
    ~cQdModelFireRchReelPic() override;
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &cUnitModelEx::DTI; }
    // Called from the fireball's sync, which does not look at m_iLives first, so a second fireball
    // that touches the node calls it again. After the call the fireball marks itself as spent and
    // sets m_bWon on its thrower if that one still lives.
    void onHit();

    cUnit* m_pSubArea = nullptr;
    cQdUnitFireRchManager* m_pManager = nullptr;
    int32_t m_iStation = 0;
    int32_t m_iSymbol = 0;
    qdUnitReelPicture* m_pPicture = nullptr;
    uEffect* m_pGotEffect = nullptr;
    int32_t m_iLives = 1;
    int32_t m_iState = 0;
    float m_fGotTime = 0.0f;
    KxGeomSphere* m_pSphere = nullptr;
    sCollision::Node* m_pNode = nullptr;
    float m_fRadius = 22.0f;
    vector3 m_vPrevPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 m_vPicturePos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 m_vPictureScale = {0.3f, 0.3f, 0.0f, 0.0f};
    float m_fFloatAngle = 180.0f;
};
