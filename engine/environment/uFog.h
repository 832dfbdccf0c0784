// The fog unit base: registers with the scene manager, which lets the last
// matching fog write its parameters into a draw.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uFog : public cUnit {
    KX_DECLARE_CLASS(uFog, cUnit)
public:
    explicit uFog(uint32_t fogMask = 0xFFFFFFFFu);
    ~uFog() override;

    // Writes the fog's parameters: the fog functions into slots 1084, 1092
    // and 1069 (their own defaults in the base).
    virtual void apply(cDraw* draw);

    uint32_t mFogMask;
};
