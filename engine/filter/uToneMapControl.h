// The tone-map control, which registers with the scene manager; the camera
// system applies the last active one to each viewport.
#pragma once
#include "engine/filter/uFilter.h"

class uToneMapControl : public uFilter {
    KX_DECLARE_CLASS(uToneMapControl, uFilter)
public:
    uToneMapControl();
    ~uToneMapControl() override;

    // Writes the control's tone-map parameters (constant block 324) into the draw.
    virtual void apply(cDraw* draw);

    float mToneMap[4] = {0.5f, 2.0f, 1.0f, 1.0f};
};
