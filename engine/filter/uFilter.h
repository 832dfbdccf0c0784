// The post-effect filter unit base: its place in the frame (a scene
// target set and a priority within it), the screen quads every filter pass
// draws, and the weighting functions the filters share.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cDraw;
struct rect;
struct size;

class uFilter : public cUnit {
    KX_DECLARE_CLASS(uFilter, cUnit)
public:
    static constexpr uint32_t kPassCount = 9;
    static constexpr uint16_t kDefaultPass = 5;

    uFilter();
    ~uFilter() override = default;
    void createPropertyList(KxPropertyList* list) override;

    // The scene target-set slot a pass draws into; passes above 8 draw as pass 5.
    static uint32_t passSlot(uint32_t pass);
    // Selects the pass's target set and puts the priority above its five
    // slot bits, so every item recorded after sorts by (slot, priority).
    void setupDrawPass(cDraw* draw) const;

    // Screen quads over `viewport`, reading `source` of a texture of
    // `textureSize` (a size of 0 gives coordinates 0).
    static void drawScreenQuad(cDraw* draw, const rect& viewport, const rect& source, const size& textureSize);
    // The same with a second coordinate rectangle and a vertex colour.
    static void drawScreenQuadEx(cDraw* draw, const rect& viewport, const rect& source, const size& textureSize,
                                 uint32_t colour, float s0, float t0, float s1, float t1);
    // The unit square shifted by (-dx, dy) in clip space, viewport unchanged.
    static void drawOffsetScreenQuad(cDraw* draw, float dx, float dy, uint32_t colour, float s0, float t0, float s1,
                                     float t1);

    // Fade of a world point by how far beyond the viewport's edges it
    // projects (0 behind the camera).
    static float computeScreenEdgeFade(const cDraw* draw, float floor, float distance, const float* point);
    // The same from a projected point: x, y in viewport pixels, w its clip w.
    static float screenEdgeFade(float x, float y, float w, float width, float height, float floor, float distance);
    // Fade by the angle between the direction to the viewer and an axis.
    static float computeAngleFade(float floor, float start, float end, bool twoSided, bool useMinimum,
                                  const float* toViewer, const float* axis);
    // `count` taps about 0, `spacing` texels apart over a texture of `size`;
    // the weights sum to 1. A sigma of 0, negative or not finite gives one
    // tap of weight 1 at offset 0.
    static void computeGaussianWeights(uint32_t count, float* offsets, float* weights, uint32_t size, float spacing,
                                       float sigma);

    // The screen-colour and depth texture slots and the screen technique's
    // pixel-program slot.
    static constexpr uint32_t kSourceSlot = 741, kDepthSlot = 743, kFilterPixelSlot = 1063;
    // Selects a blend-state object; false (nothing selected) where the
    // package made that object another kind.
    static bool setBlendPreset(cDraw* draw, uint32_t object);
    // The screen passes' states: the blend object (opaque where it is no
    // blend state) with a white blend colour, no depth, the quad raster.
    static void screenStates(cDraw* draw, uint32_t blendObject);
    // The blend state of a filter blend type (0-10). A type's object is
    // taken only when the package made it a blend state: the same index may
    // be another kind of object there (object 340 is also an output-encoding
    // function), which is then left alone, as a type above 10 is.
    static void setBlendType(cDraw* draw, uint32_t type);

    uint16_t mPass = kDefaultPass;
    uint32_t mPriority = 1;
};
