// A slide projector: a texture cast from a view and a projection volume
// onto the scene already drawn, each covered pixel placed in the volume
// through the scene's readable depth, faded in and out along its depth.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxMath.h"

#include <atomic>
#include <cstdint>

class KxObject;
class rTexture;
class uCamera;

class uProjectionTexture : public cUnit {
    KX_DECLARE_CLASS(uProjectionTexture, cUnit)
public:
    static constexpr uint32_t kBlockFloats = 28;

    uProjectionTexture();
    ~uProjectionTexture() override;
    // From the record's allocator; null when it gives none.
    static uProjectionTexture* create() { return new uProjectionTexture; }

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void draw(cDraw* draw) override;
    virtual void setupTargets(cDraw* d);
    virtual void setupBlend(cDraw* d);
    virtual void setupVariant(cDraw* d);

    void setTexture(rTexture* t);
    void setColor(const float* c) {
        for (int i = 0; i < 4; ++i) mColor[i] = c[i];
    }
    void setDrawPass(uint32_t v) { mDrawPass = v; }
    void setBlendMode(uint32_t v) { mBlendMode = v; }
    void setProjectionMode(uint32_t v) { mProjectionMode = v; }
    void setNear(float v) { mNear = v; }
    void setFar(float v) { mFar = v; }
    void setWidth(float v) { mWidth = v; }
    void setHeight(float v) { mHeight = v; }
    void setFov(float v) { mFov = v; }
    void setAspectRatio(float v) { mAspectRatio = v; }
    void setFadeInEnd(float v) { mFadeInEnd = v; }
    void setFadeOutStart(float v) { mFadeOutStart = v; }
    void setUVWrap(float v) { mUVWrap = v; }
    void setCameraPos(const vector3& v) { mCameraPos = {v.x, v.y, v.z, 0.0f}; }
    void setCameraDir(const vector3& v) { mCameraDir = {v.x, v.y, v.z, 0.0f}; }
    void setUpVector(const vector3& v) { mUpVector = {v.x, v.y, v.z, 0.0f}; }

    // Whether the volume can be drawn: positive extents and near below far.
    bool volumeValid() const;
    void computeViewProjection(matrix44& out) const;
    // The 28 floats of the projection block.
    void projectionBlock(float* out) const;
    // The fades along the volume's depth (0-1).
    static void fades(float nearZ, float farZ, float fadeInEnd, float fadeOutStart, float* f1, float* f2);
    bool setupProjection(cDraw* d);

    rTexture* mpTexture = nullptr;
    float mColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t mDrawPass = 21;
    uint32_t mBlendMode = 0;
    uint32_t mProjectionMode = 0;
    float mNear = 10.0f;
    float mFar = 10000.0f;
    float mWidth = 1000.0f;
    float mHeight = 1000.0f;
    float mFov = 45.0f;
    float mAspectRatio = 1.0f;
    float mFadeInEnd = 100.0f;
    float mFadeOutStart = 9900.0f;
    float mUVWrap = 1.0f;
    float mUVOffset[2] = {0.0f, 0.0f};
    vector3 mCameraPos = {0.0f, 1000.0f, 0.0f, 0.0f};
    vector3 mCameraDir = {0.0f, -0.5f, 0.5f, 0.0f};
    vector3 mUpVector = {0.0f, 1.0f, 0.0f, 0.0f};
    uCamera* mpCamera = nullptr;
    // What the last draw did (for the tests): 0 nothing, 1 the full screen,
    // 2 the volume. Atomic: two job contexts may draw the unit at once.
    std::atomic<uint32_t> mLastPath{0};
};
