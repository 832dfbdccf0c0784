// The shooter of the fire reach: the station's character, which throws
// fireballs with A or B, is knocked out by an enemy's touch and strikes a
// win pose; the fireball, which drops from its hand and hops along the
// ground, reporting the enemy or the picture it strikes; and the small
// effect of the fireball's trail and burst.
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class KxGeomCapsule;
class KxGeomSphere;
class cQdUnitFireRchManager;

// Carries what a character of this reach shares: station, manager, state number and the freeze
// count. A derived class fills in only the states it uses and calls runState from its own move.
class cQdModelFireRchCharacterBase : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelFireRchCharacterBase, cUnitModelEx)
public:
    cQdModelFireRchCharacterBase() = default;
    cQdModelFireRchCharacterBase(cQdUnitFireRchManager* manager, int32_t station);
    ~cQdModelFireRchCharacterBase() override = default;
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    virtual void state0() {}
    virtual void state1() {}
    virtual void state2() {}
    virtual void state3() {}
    virtual void state4() {}
    virtual void state5() {}
    virtual KxDTI* getParentDTI() { return &cUnitModelEx::DTI; }

    cUnit* m_pSubArea = nullptr;
    cQdUnitFireRchManager* m_pManager = nullptr;
    int32_t m_iStation = 0;
    // Counts only while m_bFreezeRunning is set. The player raises and lowers that flag together
    // with the manager's m_bFreeze, so whoever changes one has to change the other.
    uint32_t m_uFreezeFrames = 0;
    uint32_t m_uFreezeLength = 32;
    uint8_t m_bFreezeRunning = 0;
    // 0 is the front. The player starts with 2 on a left station and 1 on the others, and 2 also
    // mirrors the place its fireball leaves from.
    int32_t m_iFacing = 0;
    // For the player: 1 ready to throw, 2 throwing, 3 knocked out, 4 lost, 5 win pose, and 0
    // resting after that pose.
    int32_t m_iState = 0;
    float m_fCapsuleRadius = 9.0f;
    float m_fMotionSpeed = 1.0f;
    vector3 m_vPrevPos = {0.0f, 0.0f, 0.0f, 0.0f};

protected:
    void runState();
};

class cQdModelFireRchPlayer : public cQdModelFireRchCharacterBase {
    KX_DECLARE_CLASS(cQdModelFireRchPlayer, cQdModelFireRchCharacterBase)
public:
    static constexpr uint32_t kMotionThrow = 41, kMotionWin = 42;
    // state3 writes the same 68 as a plain number, so both have to be changed together.
    static constexpr int32_t kKnockOutFrames = 68;
    // The three paths that start hands to loadModel; the table is indexed by the station, 0 to 3.
    struct Character {
        const char* model;
        const char* motion;
        const char* seq;
    };
    static const Character kCharacters[4];

    explicit cQdModelFireRchPlayer(cQdUnitFireRchManager* manager = nullptr, int32_t station = 0);
    ~cQdModelFireRchPlayer() override;
    void start() override;
    void move() override;
    void moveAfter() override;
    void kill() override;
    void state1() override;
    void state2() override;
    void state3() override;
    void state5() override;
    KxDTI* getParentDTI() override { return &cQdModelFireRchCharacterBase::DTI; }

    // Handed to requestNode through a cast to sCollision::ContactFn, so the parameter list has to
    // keep matching that type even where a parameter is not read.
    int32_t onContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                      uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);
    void playStanding();
    void launch();

    KxGeomCapsule* m_pCapsule = nullptr;
    sCollision::Node* m_pNode = nullptr;
    int32_t m_iHitFrames = 0;
    float m_fInterp = 3.0f;
    vector3 m_vMuzzle = {0.0f, 0.0f, 0.0f, 0.0f};
    // Raised by launch and lowered by the fireball's kill; state1 starts no throw at 2.
    int32_t m_iInFlight = 0;
    uint8_t m_bShotDone = 0;
    uint8_t m_bSeenPlaying = 0;
    uint8_t m_bStopped = 0;
    // Set when the knock-out has run its full length, not at the touch.
    uint8_t m_bLost = 0;
    // Written by the fireball that reached the picture, not by the player itself.
    uint8_t m_bWon = 0;
    // A request from outside: state1 takes it, clears it and turns to the win pose.
    uint8_t m_bCelebrate = 0;

private:
    float mHitTime = 0.0f;   // the knock-out's frames with their fractions
};

// m_iState leads from flying through a single step of STATE_HIT to vanishing; a fireball that
// grows too old or meets the end of firing goes to vanishing directly. fly writes m_vPos, and
// moveAfter copies it to the effect's own mPos.
class cQdEffectFireRchFireBall : public uEffect {
    KX_DECLARE_CLASS(cQdEffectFireRchFireBall, uEffect)
public:
    // m_iState begins at 0, which matches none of these, so nothing flies before start sets
    // STATE_FLY.
    enum : int32_t { STATE_FLY = 2, STATE_HIT = 3, STATE_VANISH = 4 };
    static constexpr const char* kList = "QD/cmn/eff/efl/eff_fb_a";
    static constexpr const char* kTrail = "QD/cmn/eff/efl/eff_fb_b";
    static constexpr const char* kBurst = "QD/cmn/eff/efl/eff_fb_c";

    explicit cQdEffectFireRchFireBall(int32_t station = 0, cQdUnitFireRchManager* manager = nullptr);
    ~cQdEffectFireRchFireBall() override;
    void start() override;
    void move() override;
    void moveAfter() override;
    void sync() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &uEffect::DTI; }
    virtual void onHitFrame() {}
    virtual void fly();
    virtual void vanish();
    virtual void spare() {}

    int32_t onContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                      uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);

    int32_t m_iStation = 0;
    cUnit* m_pSubArea = nullptr;
    cQdUnitFireRchManager* m_pManager = nullptr;
    cQdModelFireRchPlayer* m_pOwner = nullptr;
    int32_t m_iState = 0;
    float m_fArcTime = 0.0f;
    float m_fAge = 0.0f;
    int32_t m_iLife = 32;
    uint32_t m_uFrames = 0;
    uint8_t m_bHit = 0;
    uint8_t m_bFirstDrop = 1;
    float m_fSpeedX = 0.0f;
    // Slows the sideways flight during the drop from the hand only: 9 times 0.21 is 1.89 a frame,
    // against 9 in the hops.
    float m_fDropFactor = 0.21f;
    float m_fArcStep = 1.0f;
    float m_fDropSpeed = 4.8f;
    // Height over the base is B times t plus A times t squared: about 7.2 at 1, 13 at 3 and nearly
    // 0 again at 6. A hop thus takes six steps of 1 and carries the fireball 54 sideways.
    float m_fArcA = -1.4444f, m_fArcB = 8.6667f;
    // The track without the arc: x moves on it during the hops, but y changes only in the first
    // drop, at a bounce or by an impulse.
    vector3 m_vBase = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 m_vPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 m_vPrevPos = {0.0f, 0.0f, 0.0f, 0.0f};
    // Added once by moveAfter and then set back to zero, so a lasting push has to be written anew
    // each frame.
    vector3 m_vImpulse = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 m_vTrailPos = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_fRadius = 6.2f;
    KxGeomSphere* m_pSphere = nullptr;
    sCollision::Node* m_pNode = nullptr;
    // Filled by onContact, used and cleared by the next sync.
    KxObject* m_pHitEnemy = nullptr;
    KxObject* m_pHitTarget = nullptr;

private:
    bool managerAlive();
    uint8_t mEndSeen = 0;     // the manager's end of the firing phase taken
    uint8_t mCounted = 1;     // still counted in the owner's fireballs
};

// Needs a living manager: made with the default null it ends itself on its first move.
class cQdEffectFireRchFireBallAfterimage : public uEffect {
    KX_DECLARE_CLASS(cQdEffectFireRchFireBallAfterimage, uEffect)
public:
    explicit cQdEffectFireRchFireBallAfterimage(int32_t station = 0, cQdUnitFireRchManager* manager = nullptr)
        : m_iStation(station), m_pManager(manager) {}
    ~cQdEffectFireRchFireBallAfterimage() override = default;
    void move() override;
    virtual void spare0() {}
    virtual void spare1() {}
    virtual void spare2() {}

    int32_t m_iStation = 0;
    cQdUnitFireRchManager* m_pManager = nullptr;
};

namespace nQdReach {
// An effect of class T in reach storage, with the list of the path bound
// when there is one, in the station's view, at a place; null without storage.
uEffect* bindEffect(uEffect* fx, const char* path, int32_t station, const vector3& at);
// The object is built by placement new in storage asked for with an alignment of 16, so T must not
// need more. The arguments are taken by value and reach the constructor as copies.
template <class T, class... A>
T* newEffect(A... args) {
    void* storage = uEffect::allocate(sizeof(T), 16);
    return storage ? new (storage) T(args...) : nullptr;
}
} // namespace nQdReach
