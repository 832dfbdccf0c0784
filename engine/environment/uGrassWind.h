// Grass winds: global, directional, point and line winds. Each registers
// with the scene manager, which finds the winds around a grass block and
// writes their shape vectors into the draw.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uGrassEffect : public cUnit {
    KX_DECLARE_CLASS(uGrassEffect, cUnit)
public:
    uGrassEffect() = default;
    ~uGrassEffect() override = default;
};

class uGrassWind : public uGrassEffect {
    KX_DECLARE_CLASS(uGrassWind, uGrassEffect)
public:
    enum Shape : uint32_t { SHAPE_GLOBAL = 0, SHAPE_DIRECTION = 1, SHAPE_POINT = 2, SHAPE_LINE = 4 };

    explicit uGrassWind(uint32_t shape = SHAPE_GLOBAL);
    ~uGrassWind() override;

    // The wind's box (minimum and maximum point).
    virtual void getBounds(aabb& out);
    // Its two shape vectors: direction; position and radius; or the ends of
    // a line, by shape type.
    virtual void getShapeParam0(vector4& out);
    virtual void getShapeParam1(vector4& out);

    uint32_t mShapeType;
    uint32_t mWindGroup = 1;
    float mAmplification = 1.0f;
    float mFrequency = 1.0f;
    float mElapsedPhase = 0.0f;
    uint32_t Priority = 0;
};

// Reaches everywhere.
class uGrassWindGlobal : public uGrassWind {
    KX_DECLARE_CLASS(uGrassWindGlobal, uGrassWind)
public:
    uGrassWindGlobal() : uGrassWind(SHAPE_GLOBAL) {}
    bool getBoundingSphere(sphere* out) override;
};

class uGrassWindDirection : public uGrassWind {
    KX_DECLARE_CLASS(uGrassWindDirection, uGrassWind)
public:
    uGrassWindDirection() : uGrassWind(SHAPE_DIRECTION) {}
    void getShapeParam0(vector4& out) override;
    bool getBoundingSphere(sphere* out) override;
    vector3 mDirection = {1.0f, 0.0f, 0.0f, 0.0f};
};

class uGrassWindPoint : public uGrassWind {
    KX_DECLARE_CLASS(uGrassWindPoint, uGrassWind)
public:
    uGrassWindPoint() : uGrassWind(SHAPE_POINT) {}
    void getBounds(aabb& out) override;
    void getShapeParam0(vector4& out) override;
    bool getBoundingSphere(sphere* out) override;
    vector3 mPosition = {0.0f, 0.0f, 0.0f, 0.0f};
    float mRadius = 100.0f;
};

class uGrassWindLine : public uGrassWind {
    KX_DECLARE_CLASS(uGrassWindLine, uGrassWind)
public:
    uGrassWindLine() : uGrassWind(SHAPE_LINE) {}
    void getBounds(aabb& out) override;
    void getShapeParam0(vector4& out) override;
    void getShapeParam1(vector4& out) override;
    bool getBoundingSphere(sphere* out) override;
    vector3 mStart = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mEnd = {0.0f, 0.0f, 0.0f, 0.0f};
    float mRadius = 100.0f;
};
