// An effect whose particles are also drawn into a texture seen from an
// orthographic projector, which a child projection texture then casts onto
// the scene: rings, glows and marks land on whatever lies below. The effect
// keeps its own copy of every projector setting and hands each to the child
// when it changes; the child is made and deleted on demand.
#pragma once
#include "engine/effect/unit/uEffect.h"

#include <atomic>
#include <cstdint>

class rTexture;
class uProjectionTexture;

class uProjectionEffect : public uEffect {
    KX_DECLARE_CLASS(uProjectionEffect, uEffect)
public:
    static constexpr uint8_t kDrawEffect = 1, kDrawProjection = 2, kCalcViewPos = 4;

    uProjectionEffect();
    ~uProjectionEffect() override;
    static uProjectionEffect* create();

    void createPropertyList(KxPropertyList* list) override;
    void sync() override;
    void draw(cDraw* context) override;

    void setDrawEffect(bool on) { setFlag(kDrawEffect, on); }
    void setDrawProjection(bool on) { setFlag(kDrawProjection, on); }
    void setCalcViewPos(bool on) { setFlag(kCalcViewPos, on); }
    bool drawsEffect() const { return mFlags & kDrawEffect; }
    bool drawsProjection() const { return mFlags & kDrawProjection; }
    bool calcViewPos() const { return mFlags & kCalcViewPos; }
    void setViewWidth(float v);
    void setViewHeight(float v);
    void setViewNear(float v);
    void setViewFar(float v);
    void setViewDirDist(float v) { mViewDirDist = v; }
    void setRTTexture(rTexture* t);
    void setViewPos(const vector3& v);
    void setViewDir(const vector3& v);
    void setViewUpVec(const vector3& v);
    void setViewOfs(const vector3& v) { mViewOfs = {v.x, v.y, v.z, 0.0f}; }
    // True makes the child (with every setting) when there is none, false deletes it.
    void setProjectionTexture(bool on);
    bool hasProjectionTexture() const { return mpProjection != nullptr; }
    void setDrawPass(uint32_t v);
    void setBlendMode(uint32_t v);
    void setProjectionMode(uint32_t v);
    void setColor(const float* c);
    void setFov(float v);
    void setAspectRatio(float v);
    void setUVWrap(float v);
    void setFadeInEnd(float v);
    void setFadeOutStart(float v);
    uProjectionTexture* getProjection() const { return mpProjection; }

    vector3 mViewPos = {0.0f, 1000.0f, 0.0f, 0.0f};
    vector3 mViewOfs = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mViewDir = {0.0f, -0.5f, 0.5f, 0.0f};
    vector3 mViewUpVec = {0.0f, 1.0f, 0.0f, 0.0f};
    float mViewWidth = 1000.0f;
    float mViewHeight = 1000.0f;
    float mViewNear = 10.0f;
    float mViewFar = 10000.0f;
    rTexture* mpRTTexture = nullptr;
    float mViewDirDist = 0.0f;
    uint8_t mFlags = kDrawEffect | kDrawProjection;
    uint8_t mDrawPass = 21;
    uint8_t mBlendMode = 0;
    uint8_t mProjectionMode = 0;
    uProjectionTexture* mpProjection = nullptr;
    float mFov = 45.0f;
    float mAspectRatio = 1.0f;
    float mUVWrap = 1.0f;
    float mColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float mFadeInEnd = 100.0f;
    float mFadeOutStart = 9900.0f;
    // What the last draw did (for the tests): particles into the texture,
    // the child's projection. Atomic: two job contexts may draw the unit at once.
    std::atomic<bool> mDrewTexture{false}, mDrewProjection{false};

private:
    void setFlag(uint8_t bit, bool on) { mFlags = uint8_t(on ? mFlags | bit : mFlags & ~bit); }
    void drawIntoTexture(cDraw* d);
};
