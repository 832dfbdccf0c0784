// sZone: the zone system's face toward the effects: zone content of a
// class in a named category at a position. The cabinet has no zones, so no
// system is installed and nothing is ever found.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"

#include <cstdint>

// The effect colour and intensity a zone gives the particles inside it.
class cZCEffectColorIntensity : public KxObject {
    KX_DECLARE_CLASS(cZCEffectColorIntensity, KxObject)
public:
    uint8_t mColor[4] = {};
    float mColorBlend = 0.0f;
    float mIntensity = 0.0f;
    float mIntensityBlend = 0.0f;
};

class sZone {
public:
    virtual ~sZone() = default;
    // The content of that class in the category whose zone holds pos, or null.
    virtual const KxObject* findContent(const char* category, const KxDTI* contentClass, const vector3& pos) const;
    // The installed system, or null.
    static sZone* get() { return sInstance; }
    static void install(sZone* zone) { sInstance = zone; }

private:
    static constinit inline sZone* sInstance = nullptr;
};
