// A flat rectangular mirror: the scene drawn a second time, through the
// volume seen in the rectangle, into a render-target texture that other
// objects' materials sample.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class KxObject;
class rRenderTargetTexture;
namespace nDraw {
class Texture;
}

class uMirror : public cUnit {
    KX_DECLARE_CLASS(uMirror, cUnit)
public:
    uMirror();
    ~uMirror() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void sync() override;
    void draw(cDraw* draw) override;

    // Ignores none and anything that is not a render-target texture; the
    // new reference is taken before the old one goes.
    void setRTTex(KxObject* resource);
    rRenderTargetTexture* getRTTex() const { return mpRTTex; }
    void setFar(float v) { mFar = v < 1.0f ? 1.0f : v; }
    float getFar() const { return mFar; }
    vector3 getAngle() const;
    void setAngle(const vector3& a);

    // The far points of the volume for the corners c (world) seen from the
    // reflected eye, side = the eye's signed distance to the plane.
    static void farPoints(const vector3* c, const vector3& reflectedEye, float far, float side, vector3* out);
    // The six inward planes of the volume (mirror, four sides, far).
    static void volumePlanes(const vector3* c, const vector3* f, float* out24);
    // The nine normalised weights exp(-i^2 / blur), i = -4 .. 4.
    static void blurWeights(float blur, float* out9);
    // The blur pass's constants: vector 0 (0, 0, 1, 1), vectors 1-9 the
    // offsets (i step, 0, 0, 0), vectors 12-20 the weights, i = -4 .. 4.
    static void blurBlock(float blur, float step, float* out84);

    vector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    quaternion mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    uCoord* mpParent = nullptr;
    int32_t mParentNo = -1;
    matrix44 mReflection;
    matrix44 mWmat;
    float mDrawDist = 4000000.0f;
    color mClearColor = {128, 128, 128, 255};
    float mRectSize[2] = {100.0f, 100.0f};
    float mBlur = 0.0f;
    bool mDisp = false;
    uint32_t mMSAA = 0;

    vector3 mWorldPos = {0.0f, 0.0f, 0.0f, 0.0f};
    float mPlane[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    nDraw::Texture* mpColorTarget = nullptr;
    nDraw::Texture* mpBlurTarget = nullptr;
    nDraw::Texture* mpDepthTarget = nullptr;
    bool mTargetsDirty = false;
    // What the last draw did (for the tests): 0 nothing, 1 bound and
    // cleared only, 2 the units drawn into it too, 3 and blurred.
    uint32_t mLastPass = 0;

private:
    float mFar = 1000.0f;
    rRenderTargetTexture* mpRTTex = nullptr;
    void rebuildTargets();
    void blur(cDraw* d, nDraw::Texture* t);
};
