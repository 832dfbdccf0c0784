// The character of the propeller reach: it turns and walks between the
// eight columns with the lever, jumps with its propeller suit on A or B,
// rises into the clouds, spins and floats down, and strikes a win pose at
// the end; with the propeller effects that follow its jump.
#pragma once
#include "engine/model/cUnitModelEx.h"
#include "game/reel/reach/cQdModelPropeRchReelPic.h"

#include <cstdint>

class cQdUnitPropeRchManager;

// The common part of a reach character: station, manager, facing, turn and state number, with one
// empty hook for each of four states. A character without a manager is possible, since the default
// constructor leaves the pointer null.
class cQdModelPropeRchCharacterBase : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPropeRchCharacterBase, cUnitModelEx)
public:
    cQdModelPropeRchCharacterBase() = default;
    cQdModelPropeRchCharacterBase(int32_t station, cQdUnitPropeRchManager* manager);
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    // Empty bodies rather than pure virtual ones let a derived character override just the states
    // it needs; cQdModelPropeRchPlayer overrides all four.
    virtual void state0() {}
    virtual void state1() {}
    virtual void state2() {}
    virtual void state3() {}
    // Names the direct base, so it has to agree with the second argument of KX_DECLARE_CLASS. A
    // class derived from this one overrides it again, as the player below does.
    virtual KxDTI* getParentDTI() { return &cUnitModelEx::DTI; }

    cUnit* m_pSubArea = nullptr;
    int32_t m_iStation = 0;
    cQdUnitPropeRchManager* m_pManager = nullptr;
    int32_t m_iFacing = 0;
    int32_t m_iTurnTo = 0;
    float m_fTurnTime = 0.0f;
    int32_t m_iState = 0;
    vector3 m_vPrevPos = {0.0f, 0.0f, 0.0f, 0.0f};
};

class cQdModelPropeRchPlayer : public cQdModelPropeRchCharacterBase {
    KX_DECLARE_CLASS(cQdModelPropeRchPlayer, cQdModelPropeRchCharacterBase)
public:
    // As angles in radians these are 30 degrees (pi / 6 = 0.5236) and about 62 degrees.
    static constexpr float kSmallTurn = 0.5236f, kTurn = 1.0821f;
    enum : uint32_t {
        MOTION_FRONT = 70, MOTION_STAND_LEFT = 71, MOTION_STAND_RIGHT = 72, MOTION_WALK = 78,
        MOTION_RISE = 57, MOTION_FALL = 54, MOTION_LAND = 56, MOTION_WIN = 58,
    };
    struct Character {
        const char* model;
        const char* motion;
        const char* seq;
    };
    static const Character kCharacters[4];

    // Both arguments have defaults, so this is also the default constructor; it then stands for
    // station 0 with a null manager.
    explicit cQdModelPropeRchPlayer(int32_t station = 0, cQdUnitPropeRchManager* manager = nullptr);
    void start() override;
    void move() override;
    void moveAfter() override;
    void state0() override;
    void state1() override;
    void state2() override;
    void state3() override;
    KxDTI* getParentDTI() override { return &cQdModelPropeRchCharacterBase::DTI; }

    bool wantsToWalk();
    void advanceTurn();
    void playStanding();
    float spinSpeed() const;

    float m_fStick = 0.0f;
    uint8_t m_bTurning = 0;
    uint16_t m_uColumn = 0;
    uint8_t m_bStepSe0 = 0, m_bStepSe1 = 0;
    float m_fWalkSpeedFactor = 2.0f;
    float m_fWalkStep = 2.0f;
    float m_fInterp = 3.0f;
    float m_fJumpHeight = 160.0f;
    float m_fGravity = 0.65f;
    float m_fFallSpeed = -8.0f;
    vector3 m_vVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_iJumpPhase = 0;
    uint8_t m_bHigh = 0;
    float m_fSpinAccel = 4.0f, m_fSpinDecay = 6.5f;
    vector3 m_vBodySpin = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_fPropSpeed = 12.0f;
    float m_fPropAngle = 0.0f;
    uint8_t m_bCelebrate = 0;

private:
    bool managerFinished() const;
    void spinBody();
    // Kept in radians, unlike m_fFloatAngle of the reel pictures, which is in degrees and is
    // converted before its cosine is taken.
    float mYaw = 0.0f;   // the body's turn about y, radians
};

class cQdEffectPropeRchPropEffect : public cQdEffectPropeRchCmnEffect {
    KX_DECLARE_CLASS(cQdEffectPropeRchPropEffect, cQdEffectPropeRchCmnEffect)
public:
    static const char* const kLists[3];
    // The station goes to the base class, while manager and kind are kept here. Start and sync are
    // replaced but move is not, so the frame step is still the plain one of
    // cQdEffectPropeRchCmnEffect.
    explicit cQdEffectPropeRchPropEffect(int32_t station = 0, cQdUnitPropeRchManager* manager = nullptr,
                                         int32_t kind = 0)
        : cQdEffectPropeRchCmnEffect(station), m_pManager(manager), m_iKind(kind) {}
    void start() override;
    void sync() override;

    cQdUnitPropeRchManager* m_pManager = nullptr;
    int32_t m_iKind = 0;
    uint16_t m_uAfterFrames = 0;
    // The constructor does not set it, so it stays null until it is assigned after construction.
    cQdModelPropeRchPlayer* mpPlayer = nullptr;   // the character it follows
};
