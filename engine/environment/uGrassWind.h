// Grass effects: the base of the units that act on grass (winds and
// marks), with their priority and an optional grass-wind animation of
// their own f32 properties; and the grass winds: global, directional,
// point and line winds. Each wind registers with the scene manager, which
// finds the winds around a grass block and writes their shape vectors into
// the draw.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/environment/rGrassWind.h"

#include <cstdint>

class uGrassEffect : public cUnit {
    KX_DECLARE_CLASS(uGrassEffect, cUnit)
public:
    // Effect kind bits, shared by winds and marks.
    enum Kind : uint32_t { KIND_GLOBAL = 0, KIND_DIRECTION = 1, KIND_POINT = 2, KIND_LINE = 4, KIND_MARK = 16 };

    explicit uGrassEffect(uint32_t priority = 0);
    ~uGrassEffect() override;
    uGrassEffect(const uGrassEffect&) = delete;
    uGrassEffect& operator=(const uGrassEffect&) = delete;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;

    // Holds one reference; the animator is bound to it and its priority taken.
    void setResource(rGrassWind* resource);
    rGrassWind* getResource() const { return mpResource; }
    void setPriority(uint32_t priority) { Priority = priority; }
    uint32_t getPriority() const { return Priority; }
    // The subclasses' move calls it: the animation's step of this frame.
    void updateAnimation();
    const rGrassWind::cParamAnimator& getAnimator() const { return mAnimator; }

    uint32_t Priority;

private:
    rGrassWind::cParamAnimator mAnimator;
    rGrassWind* mpResource = nullptr;
    float mAnimationRate = 1.0f;
};

class uGrassWind : public uGrassEffect {
    KX_DECLARE_CLASS(uGrassWind, uGrassEffect)
public:
    enum Shape : uint32_t { SHAPE_GLOBAL = KIND_GLOBAL, SHAPE_DIRECTION = KIND_DIRECTION, SHAPE_POINT = KIND_POINT,
                            SHAPE_LINE = KIND_LINE };

    explicit uGrassWind(uint32_t kind = SHAPE_GLOBAL);
    ~uGrassWind() override;

    // The wind's box (minimum and maximum point).
    virtual void getBounds(aabb& out);
    // Its two shape vectors: direction; position and radius; or the ends of
    // a line, by shape type.
    virtual void getShapeParam0(vector4& out);
    virtual void getShapeParam1(vector4& out);

    uint32_t mEffectKind;
    uint32_t mWindGroup = 1;
    float mAmplification = 1.0f;
    float mFrequency = 1.0f;
    float mElapsedPhase = 0.0f;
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
