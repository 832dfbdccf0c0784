// The wind oscillator the effect system embeds: a gusting wind vector from a
// base direction and three chaotic channels (pitch, yaw and speed), each a
// sine of its phase whose amplitude is re-drawn by the logistic map once a
// cycle.
#pragma once
#include "engine/collision/KxInterpCurve.h"
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"

class KxPropertyList;

class cWind : public KxObject {
    KX_DECLARE_CLASS(cWind, KxObject)
public:
    using Channel = KxChaosOscillator;   // value, rate, cycle, cycle add

    cWind() = default;
    ~cWind() override = default;

    void createPropertyList(KxPropertyList* list) override;
    // One step of dt; the wind vector (direction times speed), also stored.
    virtual const vector3& update(float dt);

    // The wind vector normalised (the raw vector when it is too short).
    vector3 getWindDirNormal() const;

    enum { CH_PITCH, CH_YAW, CH_SPEED, CH_COUNT };
    // The range properties: (centre - |half|, 2 |half|) out, centre and half in.
    rangef getParam(int ch) const;
    void setParam(int ch, const rangef& r);

    vector3 mWindDir = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mBaseDir = {0.0f, 0.0f, 1.0f, 0.0f};
    Channel mChannel[CH_COUNT] = {{0.5f, 3.96f, 0.0f, 0.01f}, {0.1f, 3.96f, 0.25f, -0.01f}, {0.9f, 3.96f, 0.5f, 0.02f}};
    float mCentre[CH_COUNT] = {0.0f, 0.0f, 35.0f};
    float mHalfWidth[CH_COUNT] = {45.0f, 45.0f, 5.0f};
};
