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

class uWind;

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
    // The phase speeds of a directional or point wind, new targets every
    // interval around a base, and the swing of a model at a position.
    class cSwingParameters : public KxObject {
        KX_DECLARE_CLASS(cSwingParameters, KxObject)
    public:
        cSwingParameters();
        void createPropertyList(KxPropertyList* list) override;
        virtual void update(float frequency, float phaseRate);
        virtual vector4& getSwing(vector4& out, const vector3& position, float phaseOffset);
        virtual void updateTargetSpeeds();

        float mSwing[4][4];   // rows 0-2 spatial frequencies, row 3 the three phases
        bool mUseLogistic = false;
        bool mUseInterpolateSpeed = true;
        float mInterpolateSpeed = 1.0f;
        float mLogistic1 = 0.49f, mLogisticRate1 = 3.96f;
        float mLogistic2 = 0.01f, mLogisticRate2 = 3.96f;
        float mUpdateInterval = 1.0f;
        float mModelAmp = 0.1f;
        float mModelPhaseCoeff = 1.0f;
        float mTime = 1.0f;   // seconds gathered toward the next target
        float mPhase1 = 0.0f, mPhase2 = 0.0f, mPhase3 = 0.0f;
        float mCurrentPhaseSpeed = 0.0f, mCurrentPhaseSpeed2 = 0.0f;
        float mBasePhaseSpeed = 0.5f, mBasePhaseSpeed2 = 0.5f;
        float mPhaseSpeed = 0.0f, mPhaseSpeed2 = 0.0f;
        float mNoiseRate = 0.5f, mNoiseRate2 = 0.5f;
        float mBias = 0.0f;
    };

    enum Shape : uint32_t { SHAPE_GLOBAL = KIND_GLOBAL, SHAPE_DIRECTION = KIND_DIRECTION, SHAPE_POINT = KIND_POINT,
                            SHAPE_LINE = KIND_LINE };

    explicit uGrassWind(uint32_t kind = SHAPE_GLOBAL);
    ~uGrassWind() override;

    void createPropertyList(KxPropertyList* list) override;
    // The box the wind reaches (a global wind leaves out as it was).
    virtual void getAABB(aabb& out);
    // Its two shape vectors for the grass shaders: direction; point and
    // attenuation; or tail, and tail-to-head with the attenuation change.
    virtual void getShapeParam0(vector4& out);
    virtual void getShapeParam1(vector4& out);
    // For code that moves things in the wind: the direction of the wind at
    // a position, a model's swing there, and the wind itself.
    virtual vector4& getWindDirection(vector4& out, const vector3& position);
    virtual vector4& getModelSwing(vector4& out, const vector3& position, const float* phaseOffset);
    virtual vector4& getWind(vector4& out, const vector3& position);

    uint32_t mEffectKind;
    float mAmplification = 100.0f;
    float mFrequency = 1.0f;
    float mPhase = 1.0f;
    float mElapsedPhase = 0.0f;
    uint32_t mWindGroup = 1;

protected:
    // The phase step of one move: rate per second times this frame's seconds.
    void advancePhase(float ratePerSecond);
};

// Reaches everywhere; passes on a wind field's wind. The scene never
// selects it for the grass draws.
class uGrassWindGlobal : public uGrassWind {
    KX_DECLARE_CLASS(uGrassWindGlobal, uGrassWind)
public:
    uGrassWindGlobal() : uGrassWind(SHAPE_GLOBAL) {}
    void createPropertyList(KxPropertyList* list) override;
    // Forgets a wind field that has ended.
    void move() override;
    void getAABB(aabb&) override {}
    vector4& getWindDirection(vector4& out, const vector3& position) override;
    vector4& getWind(vector4& out, const vector3& position) override;

    uWind* mpWind = nullptr;
    // Carried for whatever the global wind drives; no operation reads them.
    float mStiffness = 1.0f;
    float mDamper = 0.5f;
    float mPhaseCoefficient = 2.0f;
    float mPhaseAttenuation = 0.4f;
};

// A travelling wave over the whole world.
class uGrassWindDirection : public uGrassWind {
    KX_DECLARE_CLASS(uGrassWindDirection, uGrassWind)
public:
    uGrassWindDirection() : uGrassWind(SHAPE_DIRECTION) {}
    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    // a: the address of the shift vector3.
    void notify(uintptr_t a, uintptr_t b) override;
    void getAABB(aabb& out) override;
    void getShapeParam0(vector4& out) override;
    vector4& getWindDirection(vector4& out, const vector3& position) override;
    vector4& getModelSwing(vector4& out, const vector3& position, const float* phaseOffset) override;
    vector4& getWind(vector4& out, const vector3& position) override;

    vector3 mDirection = {0.0f, 0.0f, 1.0f, 0.0f};
    cSwingParameters mParam;
};

// A wave spreading from a point (on a parent's joint, if it has one) and
// fading with distance.
class uGrassWindPoint : public uGrassWind {
    KX_DECLARE_CLASS(uGrassWindPoint, uGrassWind)
public:
    uGrassWindPoint() : uGrassWind(SHAPE_POINT) {}
    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void moveAfter() override;
    bool getBoundingSphere(sphere* out) override;
    void notify(uintptr_t a, uintptr_t b) override;
    void getAABB(aabb& out) override;
    void getShapeParam0(vector4& out) override;
    vector4& getWindDirection(vector4& out, const vector3& position) override;
    vector4& getModelSwing(vector4& out, const vector3& position, const float* phaseOffset) override;
    vector4& getWind(vector4& out, const vector3& position) override;
    // The world point and reach box from mPoint and the parent.
    void place();

    aabb mReach = {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    vector4 mWorldPoint = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mPoint = {0.0f, 0.0f, 0.0f, 0.0f};
    float mAttenuation = 100.0f;
    uCoord* mpParent = nullptr;
    int32_t mParentNo = -1;
    cSwingParameters mParam;
};

// The same around a line segment, the fade varying from tail to head.
class uGrassWindLine : public uGrassWind {
    KX_DECLARE_CLASS(uGrassWindLine, uGrassWind)
public:
    uGrassWindLine() : uGrassWind(SHAPE_LINE) {}
    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void moveAfter() override;
    bool getBoundingSphere(sphere* out) override;
    void notify(uintptr_t a, uintptr_t b) override;
    void getAABB(aabb& out) override;
    void getShapeParam0(vector4& out) override;
    void getShapeParam1(vector4& out) override;
    vector4& getWind(vector4& out, const vector3& position) override;
    void place();

    aabb mReach = {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    vector4 mWorldTail = {0.0f, 0.0f, 0.0f, 0.0f};
    vector4 mTailToHead = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mHeadPoint = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mTailPoint = {0.0f, 0.0f, 0.0f, 0.0f};
    float mHeadAttenuation = 100.0f;
    float mTailAttenuation = 100.0f;
    uCoord* mpParent = nullptr;
    int32_t mHeadParentNo = -1;
    int32_t mTailParentNo = -1;
};
