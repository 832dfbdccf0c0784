// A picture laid over the view: moved, scaled and turned within the screen,
// tinted and blended one of seven ways; or a cube backdrop that follows the
// camera's orientation.
#pragma once
#include "engine/filter/uFilter.h"

#include <cstdint>

class cDraw;
class rTexture;

// The texture transform M (row vectors, 16 floats) of a w x h picture (a =
// h / w): the quad's (u, v) about the centre, turned by angle degrees,
// shifted by pos (in picture widths), divided by scale (0: that axis's
// centre line).
void imagePlaneMatrix(const float* pos, const float* scale, float angle, float aspect, float* m);
// Block 319's three registers from the camera's world matrix C (rows x, y,
// z axes and position): its look-at view's columns (the first three
// components of the first negated), or with `worldRows` C's own columns.
void imagePlaneCubeRows(const float* cameraWorld, bool worldRows, float* out);
// The blend-state object of a blend type (337 for 0 and any value outside
// 1-6), or 337 whatever the type in the target-set slot 11.
uint32_t imagePlaneBlendObject(int32_t blendType, uint32_t slot);

class uImagePlaneFilter : public uFilter {
    KX_DECLARE_CLASS(uImagePlaneFilter, uFilter)
public:
    uImagePlaneFilter();
    ~uImagePlaneFilter() override;
    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* draw) override;

    // Releases the old picture, keeps a reference to the new.
    void setTexture(rTexture* texture);

    alignas(16) float mColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    rTexture* mpTexture = nullptr;
    float mPos[2] = {0.0f, 0.0f};
    float mScale[2] = {1.0f, 1.0f};
    float mAngle = 0.0f;
    int32_t mBlendType = 1;
};
