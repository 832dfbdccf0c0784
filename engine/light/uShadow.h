// The shadow-map unit base and the shadow region. Both register with the
// scene manager for their life; the scene applies a shadow per shadow
// group and finds dedicated shadows and the regions around a draw.
#pragma once
#include "engine/app/cUnit.h"

#include <cstddef>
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
    // Group "Management": "mManagedType" (read here, set by the manager).
    void createPropertyList(KxPropertyList* list) override;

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
    // Group "Shadow": "mShadowGroup", the low 16 bits of what is written.
    void createPropertyList(KxPropertyList* list) override;

    aabb mBox = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    sphere mBoundingSphere = {{0, 0, 0}, 0};
    uint16_t mShadowGroup = 0;
};

// The second base of the shadows that follow a bounded light: what the
// manager asks of a spot or point shadow.
class cBoundedShadow {
public:
    virtual uint32_t getFaceCount() const = 0;   // shadow maps rendered per update
    virtual float getRange() const = 0;          // the light's reach
    virtual bool isLimitRange() const = 0;
    virtual ~cBoundedShadow() = default;

    // Storage of objects that have no allocator of their own: the GLOBAL one.
    static void* operator new(size_t n) noexcept;
    static void operator delete(void* p) noexcept;
};

class uSpotShadow : public uShadow, public cBoundedShadow {
    KX_DECLARE_CLASS(uSpotShadow, uShadow)
public:
    uSpotShadow() = default;
    // Page "LimitRange": "LimitRangeEnable", a whole byte.
    void createPropertyList(KxPropertyList* list) override;
    uint32_t getFaceCount() const override { return 1; }
    float getRange() const override { return mRange; }
    bool isLimitRange() const override { return mLimitRange != 0; }

    uint8_t mLimitRange = 0;
    float mRange = 1.0f;
};

class uPointShadow : public uShadow, public cBoundedShadow {
    KX_DECLARE_CLASS(uPointShadow, uShadow)
public:
    uPointShadow() = default;
    void createPropertyList(KxPropertyList* list) override;   // as uSpotShadow's
    uint32_t getFaceCount() const override { return 6; }
    float getRange() const override { return mRange; }
    bool isLimitRange() const override { return mLimitRange != 0; }

    uint8_t mLimitRange = 0;
    float mRange = 1.0f;
};
