// A static collision mesh placed into the static world as one registered
// body, kept on an owner unit (or a joint of an owner model, plus an
// offset): switched on while the owner moves, moved through the collision
// system's queues.
#pragma once
#include "engine/collision/uScrollCollision.h"

#include <cstdint>

class rCollision;
class uModel;
class uModelJoint;

class uScrollCollisionSbc : public uScrollCollision {
    KX_DECLARE_CLASS(uScrollCollisionSbc, uScrollCollision)
public:
    enum : uint32_t { OFFSET_NONE = 0, OFFSET_WORLD = 1, OFFSET_ROTATED = 2 };
    static constexpr uint32_t kNoJointIndex = 255;

    uScrollCollisionSbc() = default;
    ~uScrollCollisionSbc() override;
    void createPropertyList(KxPropertyList* list) override;
    void move() override;

    void setResource(rCollision* r);
    rCollision* getResource() const { return mpResource; }
    void setOwner(cUnit* owner);
    cUnit* getOwner() const { return mpOwner; }
    void getOwnerPosition(vector4* out) const;
    const quaternion* getOwnerRotation() const;

    void connectOn();
    void connectOff();
    void setUseJointIndex(bool on);
    void setUseJointNo(bool on);

    cUnit* mpOwner = nullptr;
    rCollision* mpResource = nullptr;
    uint32_t mSbcHandle = 0xFFFFFFFFu;   // "SbcHandle"
    vector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    quaternion mQt = {0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t mOwnerLinked = 0;
    uint8_t mMove = 0;
    uint8_t mLastReset = 1;
    uint8_t mConnect = 0;
    uint8_t mUseJointIndex = 0;
    uint32_t mJointIndex = 0;
    uint32_t mUseJointNoValue = 0;   // "UseJointNo"
    uint8_t mUseJointNo = 0;
    uint32_t mOffsetMode = OFFSET_NONE;
    vector3 mOffset = {0.0f, 0.0f, 0.0f, 0.0f};

private:
    // The followed joint; null to follow the owner itself.
    const uModelJoint* followedJoint() const;
    // The owner key goes on the body once its handle is valid.
    void keyBody();
    uint32_t mKeyedHandle = 0xFFFFFFFFu;
    const cUnit* mpKeyedOwner = nullptr;
};
