// A particle effect that travels with the camera of the first view it is
// shown in, turned to face along the view (level, or pitched too), with
// its own offset and rotation in that frame; it can keep its particles in
// the emission box around it by wrapping them across, as rain or snow.
#pragma once
#include "engine/effect/unit/uEffect.h"

class cParticleGenerator;

class uCameraEffect : public uEffect {
    KX_DECLARE_CLASS(uCameraEffect, uEffect)
public:
    uCameraEffect();
    ~uCameraEffect() override = default;

    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    void draw(cDraw* context) override { uEffect::draw(context); }
    void updateWorldMatrix() override;

    // The facing frame C (rows) and eye E of the camera the views give;
    // false, with the identity and the origin, when none has one.
    bool getCameraFrame(matrix44& frame, vector3& eye) const;
    // The facing of an eye toward a target by the level or pitched rule.
    static matrix44 faceCamera(const vector3& eye, const vector3& target, bool pitched);
    // Wraps the generator's live particles across its emission box.
    static void wrapParticles(cParticleGenerator* generator);

    bool mRepeatFlag = false;
    bool mYAngleFlag = false;
};
