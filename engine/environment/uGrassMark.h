// Grass marks: a sphere or a capsule (optionally on a parent's joints)
// that presses down or tints the grass it reaches. They draw nothing; the
// grass system hands up to 8 of them to each grass draw.
#pragma once
#include "engine/environment/uGrassWind.h"

class uGrassMark : public uGrassEffect {
    KX_DECLARE_CLASS(uGrassMark, uGrassEffect)
public:
    explicit uGrassMark(uint32_t kind);
    ~uGrassMark() override;

    void createPropertyList(KxPropertyList* list) override;
    virtual void getAABB(aabb& out);
    virtual void getShapeParam0(vector4& out);
    virtual void getShapeParam1(vector4& out);
    // Listed with the grass system (false when there was none).
    bool isListed() const { return mListed; }

    uint32_t mEffectKind;
    float mMark = 1.0f;
    float mFreeze = 0.0f;
    float mColorTeak = 0.0f;
    vector4 mBoxMin = {0.0f, 0.0f, 0.0f, 0.0f};
    vector4 mBoxMax = {0.0f, 0.0f, 0.0f, 0.0f};
    vector4 mWorldPos = {0.0f, 0.0f, 0.0f, 0.0f};

protected:
    // The parent alive check of both kinds: a dead parent is dropped and
    // the mark ends. True while the parent stays.
    bool keepParent(uCoord*& parent);

private:
    bool mListed = false;
};

class uGrassMarkPoint : public uGrassMark {
    KX_DECLARE_CLASS(uGrassMarkPoint, uGrassMark)
public:
    uGrassMarkPoint() : uGrassMarkPoint(0.0f, 0.0f, 0.0f, 100.0f) {}
    uGrassMarkPoint(float x, float y, float z, float attenuation);

    void createPropertyList(KxPropertyList* list) override;
    void move() override { updateAnimation(); }
    void moveAfter() override;
    bool getBoundingSphere(sphere* out) override;
    void notify(uintptr_t a, uintptr_t b) override;
    void getAABB(aabb& out) override;
    void getShapeParam0(vector4& out) override;

    vector3 mPoint;
    float mAttenuation;
    uCoord* mpParent = nullptr;
    int32_t mParentNo = -1;
};

class uGrassMarkLine : public uGrassMark {
    KX_DECLARE_CLASS(uGrassMarkLine, uGrassMark)
public:
    uGrassMarkLine() : uGrassMarkLine(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 100.0f) {}
    uGrassMarkLine(float tx, float ty, float tz, float hx, float hy, float hz, float attenuation);

    void createPropertyList(KxPropertyList* list) override;
    void move() override { updateAnimation(); }
    void moveAfter() override;
    bool getBoundingSphere(sphere* out) override;
    void notify(uintptr_t a, uintptr_t b) override;
    void getAABB(aabb& out) override;
    void getShapeParam0(vector4& out) override;
    void getShapeParam1(vector4& out) override;

    vector4 mSegment = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mHeadPoint;
    vector3 mTailPoint;
    float mHeadAttenuation;
    float mTailAttenuation;
    uCoord* mpParent = nullptr;
    int32_t mHeadParentNo = -1;
    int32_t mTailParentNo = -1;
};
