// The light unit base and the ambient light. Every light registers with the
// scene manager for its life; the scene selects lights per draw and lets
// them write their own values.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class rTexture;
class KxPropertyList;
class cLightVolume;

class uLight : public cUnit {
    KX_DECLARE_CLASS(uLight, cUnit)
public:
    // Attribute word: mAttr in bits 0-7, the second byte 8-15.
    enum : uint32_t {
        ATTR_AMBIENT = 0x2,        // contributes ambient light
        ATTR_LIMIT_RANGE = 0x80,
        ATTR_LOCAL = 0x4000,       // a local light: lies in the scene's light tree
        STATUS_BOUNDED = 0x4000,   // the same bit: the light has a bounded volume
    };

    uLight();
    ~uLight() override;

    // Group "Light": "mColor", "mAttr", "mPriority", "mDiffuseFactor" (a view
    // of the saved "mBalance": mBalance + 1).
    void createPropertyList(KxPropertyList* list) override;

    // The light's band-2 spherical-harmonic ambient for the sphere: 12 floats
    // per channel R, G, B (nine coefficients, three unused). False when the
    // light gives none.
    virtual bool getAmbient(cDraw* draw, const sphere& s, float out[36]);
    // Writes light slot index (0-7) of the draw: its shading function into
    // function slots 1145 + i and 1153 + i, its parameters into 765 + i and
    // 773 + i.
    virtual void setLightStates(cDraw* draw, uint32_t index);
    // Creates the light volume once the light has a shader handle, and
    // updates it every step after the move.
    void moveAfter() override;
    // Records the light volume into the draw context.
    void draw(cDraw* draw) override;

    uint32_t mAttrWord = 0;
    uint16_t mPriority = 0;
    uint32_t mGroup = 1;
    vector4 mColor = {1.0f, 1.0f, 1.0f, 1.0f};
    float mBalance = 0.0f;
    aabb mVolume = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    sphere mBoundingSphere = {{0, 0, 0}, 0};
    uint32_t mShadingFunction = 0;   // handle; 0: no local lighting
    // The light's two parameter values of its slot (765 + i, 773 + i).
    const void* mpSlotParam[2] = {nullptr, nullptr};

    // The deferred light drawing: the light's technique-class shader handle
    // (0: not drawn by a technique), the shadow-group weights and the
    // light's volume object (owned).
    uint32_t mShaderHandle = 0;
    float mShadowGroup0 = 0.0f;
    float mShadowGroup1 = 0.0f;
    cLightVolume* mpLightVolume = nullptr;

    uint32_t getAttr() const { return mAttrWord & 0xFF; }
    bool isLimitRange() const { return (mAttrWord & ATTR_LIMIT_RANGE) != 0; }
    void setLimitRange(bool on) { mAttrWord = on ? (mAttrWord | ATTR_LIMIT_RANGE) : (mAttrWord & ~uint32_t(ATTR_LIMIT_RANGE)); }
    bool isLocal() const { return (mAttrWord & ATTR_LOCAL) != 0; }
    bool isBounded() const { return (mAttrWord & STATUS_BOUNDED) != 0; }
    uint32_t getLightGroup() const { return mGroup & 0xFF; }
};

// The bounded light kinds: the world-space shape values their volumes are
// built from.
class uPointLight : public uLight {
    KX_DECLARE_CLASS(uPointLight, uLight)
public:
    uPointLight() = default;
    // Page "LimitRange": "LimitRangeEnable", bit 7 of the attribute byte.
    void createPropertyList(KxPropertyList* list) override;
    vector3 mWorldPos = {0, 0, 0, 0};
    float mEnd = 1.0f;   // range
};

class uSpotLight : public uLight {
    KX_DECLARE_CLASS(uSpotLight, uLight)
public:
    uSpotLight() = default;
    void createPropertyList(KxPropertyList* list) override;   // as uPointLight's
    vector3 mWorldPos = {0, 0, 0, 0};
    vector3 mWorldDir = {0, 0, -1, 0};   // unit length
    float mCone = 45.0f;                 // full angle, degrees
    float mEnd = 1.0f;
};

class uCapsuleLight : public uLight {
    KX_DECLARE_CLASS(uCapsuleLight, uLight)
public:
    uCapsuleLight() = default;
    vector3 mWorldPos0 = {0, 0, 0, 0};
    vector3 mWorldPos1 = {0, 0, 0, 0};
    float mEnd = 1.0f;   // radius
};

class uCuboidLight : public uLight {
    KX_DECLARE_CLASS(uCuboidLight, uLight)
public:
    uCuboidLight() = default;
    vector3 mPos = {0, 0, 0, 0};
    vector3 mDir = {0, 0, -1, 0};
    vector3 mUpDir = {0, 1, 0, 0};
    float mWidth = 1.0f;
    float mHeight = 1.0f;
    float mIncreaseStart = 0.0f;
    float mDecreaseEnd = 1.0f;
};

// The directional light of the background and demo schedules' light tracks.
class uInfiniteLight : public uLight {
    KX_DECLARE_CLASS(uInfiniteLight, uLight)
public:
    uInfiniteLight() { mAttrWord = 0x08; }
    void createPropertyList(KxPropertyList* list) override;

    vector3 mDir = {0.0f, 0.0f, 1.0f, 0.0f};   // as given, not normalised
};

// The hemisphere ambient light: mColor on the mDir side, mRevColor opposite.
class uHemiSphereLight : public uLight {
    KX_DECLARE_CLASS(uHemiSphereLight, uLight)
public:
    uHemiSphereLight() { mAttrWord = ATTR_AMBIENT; }
    void createPropertyList(KxPropertyList* list) override;

    vector3 mRevColor = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mDir = {0.0f, 1.0f, 0.0f, 0.0f};
};

class uAmbientLight : public uLight {
    KX_DECLARE_CLASS(uAmbientLight, uLight)
public:
    uAmbientLight() = default;
    ~uAmbientLight() override;

    void setEnvCubeTexture(rTexture* texture);

    float mLightMapAtten = 1.0f;
    float mEnvMapAtten = 1.0f;
    rTexture* mpEnvCubeTexture = nullptr;   // one reference held
};
