// The base of the party jump game's items: a station's model with a
// five-state machine run through one hook per state, held while the
// station's stage is frozen (the gone state still counts down). The
// mushroom and the switch share the fly and ride steps kept here: they
// jump out, bounce off block tops, land on the wheel and ride its rim.
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class KxGeomCapsule;
class cQdUnitSubAreaPtJmp;

class cQdModelPtJmpItemBase : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtJmpItemBase, cUnitModelEx)
public:
    cQdModelPtJmpItemBase() = default;
    explicit cQdModelPtJmpItemBase(int32_t station);
    ~cQdModelPtJmpItemBase() override;

    void start() override;
    void move() override;

    virtual void moveState0() {}
    virtual void moveState1() {}
    virtual void moveState2() {}
    virtual void moveState3() {}
    virtual void moveState4() {}
    virtual KxDTI* getParentDTI() { return &cUnitModelEx::DTI; }

    // The rim angle (degrees) of a landing at x: the argument of the arc
    // cosine is kept in [-1, 1], so a landing beyond the rim's width
    // still gives an angle.
    static float rimAngleAt(int32_t station, float x);
    // The rim's point of an angle on the station's side.
    static void rimPoint(int32_t station, float angle, float* x, float* y);
    // The angle a frame later, turning with the wheel.
    static float turnWithWheel(int32_t station, float angle, float dt);
    // Below the stage or past its outer edge.
    static bool offStage(int32_t station, float x, float y);

    bool frozenHere() const;
    // Motion 0 (rise) or 1 (fly) from frame 3 at speed 1, unless it plays.
    void playFromFrame3(uint32_t motion);

    int32_t mStation = 0;
    cQdUnitSubAreaPtJmp* mpSubArea = nullptr;
    int32_t mState = 0;
    vector3 mPrevPos = {0.0f, 0.0f, 0.0f, 0.0f};
    float mItemTimer = 0.0f;
    uint8_t mGone = 0;

    // The fly and ride steps' values (the switch and the mushroom).
    vector3 mVel = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mColPrev = {0.0f, 0.0f, 0.0f, 0.0f};
    float mRimAngle = 0.0f;
    float mGravity = 0.65f;
    float mCapSize = 8.0f;
    uint8_t mOnWheel = 0;
    uint8_t mOnBlock = 0;
    uint8_t mBlockSeen = 0;
    KxGeomCapsule* mpCapsule = nullptr;
    sCollision::Node* mpNode = nullptr;

protected:
    // The position moved by the velocity of a frame.
    void stepByVelocity() { mPos = {mPos.x + mVel.x, mPos.y + mVel.y, mPos.z + mVel.z, mPos.w}; }
    // The rise step of the mushroom and the switch.
    void riseStep();
    // The fly step; true when it left the stage.
    bool flyStep();
    // The ride step; true when it left the stage.
    bool rideStep();
    // The capsule across (x +- half, y + lift) and the node's move since mColPrev.
    void placeCapsule(float half, float lift);
    void makeCapsuleNode(uint32_t kind);
    void dropCapsuleNode();
    void blockLandingEffect();
    // Killed after its third frame in the gone state.
    void goneStep();
};
