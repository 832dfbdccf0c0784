// Ambient lights whose spherical-harmonic term comes from a cube map's
// stored coefficients: everywhere, or faded out round a point, a capsule
// or a rotated box.
#pragma once
#include "engine/light/uLight.h"
#include "engine/light/uShadow.h"

class uCubeMapLight : public uLight {
    KX_DECLARE_CLASS(uCubeMapLight, uLight)
public:
    uCubeMapLight() { setKind(KIND_NONE, false, ATTR_AMBIENT); }
    ~uCubeMapLight() override;
    // Resource "mpCubeMap", group "SH Factor" ("FactorR", "FactorG", "FactorB").
    void createPropertyList(KxPropertyList* list) override;
    void move() override {}
    // The factors scaled by the colour; false without a cube map.
    bool getAmbient(cDraw* draw, const sphere& s, float out[36]) override;

    // A new texture replaces the factors with its stored coefficients.
    void setCubeMap(rTexture* texture);
    rTexture* getCubeMap() const { return mpCubeMap; }

    float mFactor[3][12] = {};   // R, G, B: nine coefficients and three unused

protected:
    rTexture* mpCubeMap = nullptr;   // one reference held
};

class uPointCubeMapLight : public uCubeMapLight {
    KX_DECLARE_CLASS(uPointCubeMapLight, uCubeMapLight)
public:
    uPointCubeMapLight() { setKind(KIND_NONE, true, ATTR_AMBIENT); }
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    bool getAmbient(cDraw* draw, const sphere& s, float out[36]) override;
    void notify(uintptr_t offset, uintptr_t extra) override;

    vector3 mPos = {0, 0, 0, 0};
    float mStart = 100.0f;
    float mEnd = 3000.0f;
};

class uCapsuleCubeMapLight : public uCubeMapLight {
    KX_DECLARE_CLASS(uCapsuleCubeMapLight, uCubeMapLight)
public:
    uCapsuleCubeMapLight() { setKind(KIND_NONE, true, ATTR_AMBIENT); }
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    bool getAmbient(cDraw* draw, const sphere& s, float out[36]) override;
    void notify(uintptr_t offset, uintptr_t extra) override;

    vector3 mPosA = {0, 0, 0, 0};
    vector3 mPosB = {0, 0, 0, 0};
    float mStart = 100.0f;
    float mEnd = 3000.0f;
};

class uCuboidCubeMapLight : public uCubeMapLight {
    KX_DECLARE_CLASS(uCuboidCubeMapLight, uCubeMapLight)
public:
    uCuboidCubeMapLight() { setKind(KIND_NONE, true, ATTR_AMBIENT); }
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    bool getAmbient(cDraw* draw, const sphere& s, float out[36]) override;
    void notify(uintptr_t offset, uintptr_t extra) override;

    cCuboidVolume mCuboid;
};
