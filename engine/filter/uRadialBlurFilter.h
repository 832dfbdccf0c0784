// The radial blur: the picture smeared along lines to a centre on the screen
// or projected from the world, fading as the centre leaves the screen area,
// moves away or turns from the viewer. One pass, shared by the filter unit
// and the multi-blur filter.
#pragma once
#include "engine/filter/uFilter.h"

#include <cstdint>

class cDraw;
class cResource;

struct RadialBlurParam {
    float mCenter[4] = {0.5f, 0.5f, 0.0f, 0.0f};
    // A vector3 property: four floats, the fourth unused.
    float mWPos[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float lt[2] = {0.0f, 0.0f};
    float rb[2] = {1.0f, 1.0f};
    uint8_t mMode = 0;
    uint8_t mSamples = 15;
    uint8_t mBlendStateType = 0;
    bool mFixedMask = true;
    float mBlurStart = 1.0f;
    float mBlurWidth = -0.1f;
    float mBrightThreshold = 0.0f;
    float mStartZ = 0.0f, mEndZ = 10000.0f;
    float mStartH = 0.5f, mEndH = 1.0f;
    float mStartW = 0.5f, mEndW = 1.0f;
    float mMaskScale = 1.0f;
    cResource* mpMaskTexture = nullptr;   // a reference the owner holds
    float mAngleAxis[3] = {0.0f, 0.0f, 0.0f};
    float mAngleStart = 0.0f, mAngleEnd = 0.0f, mAngleFloor = 0.0f;
    bool mAngleFade = false, mAngleTwoSided = false, mAngleUseMinimum = false;
    bool mEdgeFade = false;
    float mEdgeDistance = 0.0f, mEdgeFloor = 0.0f;
};

// What the pass needs of the view: the camera, its matrices (row vectors,
// translation in the fourth row), the viewport and the scene target's size.
struct RadialBlurView {
    float cameraPosition[3] = {};
    float cameraDirection[3] = {0, 0, -1};
    float viewProj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float invView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int32_t viewport[4] = {};   // left, top, right, bottom
    uint32_t sceneWidth = 0, sceneHeight = 0;
};

// The pass's values, worked out before anything is recorded.
struct RadialBlurPass {
    bool draws = false;     // false: nothing is recorded
    // The fades' product, also when the view has no size; the multi-blur
    // filter ranks its entries by it.
    bool blends = false;    // technique pass 1 and the blending program
    bool accumulates = false;
    float fade = 1.0f, width = 0.0f;
    float centre[2] = {};
    uint32_t samples = 0;
    float block602[9] = {};
    float clamp463[4] = {};
    float maskRect[4] = {};   // s0, t0, s1, t1 of the mask quad
};

RadialBlurPass computeRadialBlur(const RadialBlurParam& p, const RadialBlurView& v);
// The view of the draw context's current camera, viewport and scene view
// (a scene size of 0 without one); false without a camera.
bool radialBlurView(const cDraw* draw, RadialBlurView* out);
// Records the pass with the unit's pass and priority.
void drawRadialBlur(cDraw* draw, const uFilter* unit, const RadialBlurParam& p);

class uRadialBlurFilter : public uFilter {
    KX_DECLARE_CLASS(uRadialBlurFilter, uFilter)
public:
    uRadialBlurFilter();
    ~uRadialBlurFilter() override;
    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* draw) override;

    // Releases the old mask, keeps a reference to the new.
    void setMaskTexture(cResource* resource);

    RadialBlurParam mParam;
};
