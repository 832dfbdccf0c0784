// A planar reflection: the view's camera mirrored in a plane renders the
// scene into a shared render-target texture, optionally softened by a
// separable Gaussian blur.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class KxObject;
class rRenderTargetTexture;
namespace nDraw {
class Texture;
}

class uReflectionMap : public cUnit {
    KX_DECLARE_CLASS(uReflectionMap, cUnit)
public:
    static constexpr uint32_t kMaxTaps = 7;

    uReflectionMap();
    ~uReflectionMap() override;

    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* draw) override;

    // Ignores anything but a render-target texture; the new reference is
    // taken before the held one goes, then both targets are made again.
    void setReflectionMap(KxObject* resource);
    rRenderTargetTexture* getReflectionMap() const { return mpReflectionMap; }

    // The view matrix of the camera (inverse view `iv`, position `eye`)
    // mirrored in the plane through p0 with normal n.
    static matrix44 mirroredView(const matrix44& iv, const vector3& eye, const vector3& n, const vector3& p0);
    // The n taps of the blur (offsets j / width, weights summing to 1).
    static void blurTaps(uint32_t n, float dispersion, uint32_t width, float* offsets, float* weights);

    nDraw::Texture* mpDepthStencil = nullptr;
    nDraw::Texture* mTempTexture = nullptr;
    vector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mNormal = {0.0f, 1.0f, 0.0f, 0.0f};
    uint32_t mBlurTap = 1;
    float mBlurDispersion = 2.0f;
    // What the last draw did (for the tests): 0 nothing, 2 the scene, 3 and blurred.
    uint32_t mLastPass = 0;

private:
    rRenderTargetTexture* mpReflectionMap = nullptr;
    void blur(cDraw* d, nDraw::Texture* target);
};
