// The shadow-map unit base and the shadow region. Both register with the
// scene manager for their life; the scene applies a shadow per shadow
// group and finds dedicated shadows and the regions around a draw.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uShadow : public cUnit {
    KX_DECLARE_CLASS(uShadow, cUnit)
public:
    uShadow();
    ~uShadow() override;

    // Writes the shadow's parameters into the draw.
    virtual void apply(cDraw* draw);
    // The shadow's states for a light drawn with it: its parameters.
    virtual void setShadowStates(cDraw* draw) { apply(draw); }
    // Selects the receive technique entry: the variant when the shadow uses
    // its variant mode and the caller asks for it, else the plain one.
    virtual void setReceiveTechnique(cDraw* draw, bool variant);

    bool isMappedTo(const void* object) const { return mMappedToLight && object && object == mpTargetLight; }
    void setManagedType(uint32_t type) { mManagedType = type; }

    uint32_t mShadowGroup = 0;   // 0 or 1
    bool mMappedToLight = false;
    const void* mpTargetLight = nullptr;
    uint32_t mManagedType = 0;
    bool mVariantMode = false;
    // The receive-technique entry and the objects it takes (0: none).
    uint32_t mReceiveSlot = 0;
    uint32_t mReceivePlain = 0;
    uint32_t mReceiveVariant = 0;
};

class uShadowRegion : public cUnit {
    KX_DECLARE_CLASS(uShadowRegion, cUnit)
public:
    uShadowRegion();
    ~uShadowRegion() override;

    // The region's shadow factor for the sphere.
    virtual float getFactor(const sphere& s);

    aabb mBox = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    sphere mBoundingSphere = {{0, 0, 0}, 0};
    uint16_t mShadowGroup = 0;
};
