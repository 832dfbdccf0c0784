// The sky's own fog: aerial perspective with the sky's coefficients. It
// computes nothing itself; when picked for a draw it selects the sky
// variant of the fog functions and binds the sky's fog constants.
#pragma once
#include "engine/environment/uFog.h"

class uSky;

class uSkyFog : public uFog {
    KX_DECLARE_CLASS(uSkyFog, uFog)
public:
    uSkyFog() = default;
    explicit uSkyFog(uSky* owner) : mpSky(owner) {}
    ~uSkyFog() override;
    void apply(cDraw* draw) override;

    uSky* mpSky = nullptr;
};
