// uFacial, the unit that plays a face on a model: every frame it sets the
// pattern's face joints to their base pose, adds each shape weighted by
// its animation track (tracks 4 and up), turns the two eye joints by
// tracks 0-3, recomputes the model's joint world matrices and advances
// its frame. It moves on a line after its model's.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uModel;
class rFacialPattern;
class rFacialAnimation;

class uFacial : public cUnit {
    KX_DECLARE_CLASS(uFacial, cUnit)
public:
    static constexpr float kMinWeight = 9.9999997e-10f;

    uFacial();
    ~uFacial() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    const char* getClassName() override;

    void setPattern(rFacialPattern* pattern);
    void setAnimation(rFacialAnimation* animation);
    void setFrame(float frame);
    void rebuildWork();

    void applyPattern();
    void applyEyes();
    void advanceFrame();
    void resetJointToBase(uint32_t jointNo);

    rFacialPattern* getPattern() const { return mpPattern; }
    rFacialAnimation* getAnimation() const { return mpAnimation; }
    const float* getBaseCache() const { return mpBase; }
    uint32_t getCachedNum() const { return mCachedNum; }
    const uint32_t* getHints() const { return mpHints; }
    uint32_t getHintNum() const { return mHintNum; }
    int32_t getEyeJointNo(uint32_t side) const;

    uModel* mpModel = nullptr;
    float mFrame = 0.0f;
    float mSpeed = 1.0f;
    bool mLoop = true;
    bool mPause = false;

private:
    void freeWork();

    rFacialPattern* mpPattern = nullptr;
    rFacialAnimation* mpAnimation = nullptr;
    float* mpBase = nullptr;       // 12 floats an entry: rotation, translation, scale
    uint32_t mCachedNum = 0;
    uint32_t* mpHints = nullptr;   // a key index a track
    uint32_t mHintNum = 0;
};
