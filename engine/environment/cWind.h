// The wind oscillator the effect system embeds: a base direction and the
// wind vector its update gives. The gusting channels come later; until
// then the wind is still and the vector stays zero.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"

class KxPropertyList;

class cWind : public KxObject {
    KX_DECLARE_CLASS(cWind, KxObject)
public:
    cWind() = default;
    ~cWind() override = default;

    void createPropertyList(KxPropertyList* list) override;
    // One step of dt; the wind vector (direction times speed).
    virtual const vector3& update(float dt);

    vector3 mWindDir = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mBaseDir = {0.0f, 0.0f, 1.0f, 0.0f};
};
