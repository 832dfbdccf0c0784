// The occluder system as the main system drives it so far: made once, it
// receives the main system's notifications as they come. The occluders
// themselves arrive with the lights and the shaders.
#pragma once
#include "engine/app/cSystem.h"

class sOccluder : public cSystem {
    KX_DECLARE_CLASS(sOccluder, cSystem)
public:
    sOccluder();
    ~sOccluder() override;
};

sOccluder* IOccluder();
