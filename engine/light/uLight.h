// The light unit base and the ambient light. Every light registers with the
// scene manager for its life; the scene selects lights per draw and lets
// them write their own values.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class rTexture;

class uLight : public cUnit {
    KX_DECLARE_CLASS(uLight, cUnit)
public:
    // Attribute word: mAttr in bits 0-7, the second byte 8-15.
    enum : uint32_t {
        ATTR_AMBIENT = 0x2,        // contributes ambient light
        ATTR_LIMIT_RANGE = 0x80,
        ATTR_LOCAL = 0x4000,       // a local light: lies in the scene's light tree
    };

    uLight();
    ~uLight() override;

    // The light's band-2 spherical-harmonic ambient for the sphere: 12 floats
    // per channel R, G, B (nine coefficients, three unused). False when the
    // light gives none.
    virtual bool getAmbient(cDraw* draw, const sphere& s, float out[36]);
    // Writes light slot index (0-7) of the draw: its shading function into
    // function slots 1145 + i and 1153 + i, its parameters into 765 + i and
    // 773 + i.
    virtual void setLightStates(cDraw* draw, uint32_t index);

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

    uint32_t getAttr() const { return mAttrWord & 0xFF; }
    bool isLocal() const { return (mAttrWord & ATTR_LOCAL) != 0; }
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
