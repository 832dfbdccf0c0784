// The turning wheel of a station's party jump stage, on whose rim the
// player and the enemies run. Its joint 0 turns about z; its sphere node
// is the ground of the contact pass.
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/model/uModel.h"

#include <cstdint>

class KxGeomSphere;

class cQdModelPtJmpGround : public uModel {
    KX_DECLARE_CLASS(cQdModelPtJmpGround, uModel)
public:
    static constexpr float kSpeed = 0.27f;
    cQdModelPtJmpGround() = default;
    explicit cQdModelPtJmpGround(int32_t station) : mStation(station) {}
    ~cQdModelPtJmpGround() override;

    void start() override;
    void move() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &uModel::DTI; }

    float mRadius = 219.2939f;
    KxGeomSphere* mpSphere = nullptr;
    sCollision::Node* mpNode = nullptr;
    int32_t mStation = 0;
    uint8_t mStopped = 0;
    float mAngle = 0.0f;
    float mSpeed = kSpeed;
    vector3 mPrevCentre = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t mHasPrev = 0;

private:
    void updateCollision();
    void release();
};
