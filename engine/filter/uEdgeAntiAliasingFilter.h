// Edge smoothing after every other item of a scene pass: the pass's colour
// is copied, then one screen quad finds edges from colour and depth and
// blends across them back into the pass (the opaque pass, or the
// transparent pass when it is drawn); a debug view writes the edge weights
// into a texture set from outside instead.
#pragma once
#include "engine/filter/uFilter.h"

#include <cstdint>

namespace nDraw {
class Scene;
class Texture;
}
struct cDrawRect;

class uEdgeAntiAliasingFilter : public uFilter {
    KX_DECLARE_CLASS(uEdgeAntiAliasingFilter, uFilter)
public:
    static constexpr uint32_t kTechnique = 0x316AD8C1, kBlock = 627;
    static constexpr uint32_t kDetectSlot = 1701, kInputSlot = 1061;
    static constexpr uint32_t kAntiAliasPrograms[2] = {1703, 1704}, kDetectObjects[2] = {1701, 1702};
    static constexpr uint32_t kWeightProgram = 1705;
    static constexpr uint32_t kOpaquePass = 13, kTransparentPass = 17, kTransparentSet = 16;

    uEdgeAntiAliasingFilter();
    ~uEdgeAntiAliasingFilter() override;
    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* d) override;
    // Takes a reference to the new debug target, releases the old one.
    void setTempTexture(nDraw::Texture* t);
    // Binds colour target 0 of `set` when asked, then copies `r` of target 0
    // into the view's copy texture of that set, at r's own corner.
    static void copyPassColour(cDraw* d, nDraw::Scene* scene, const cDrawRect& r, uint32_t set, bool bind);
    // Types outside 0-1 use 0.
    uint32_t detectObject() const;
    uint32_t antiAliasProgram() const;

    int32_t mEdgeDetectionType = 0;
    int32_t mAntiAliasingType = 0;
    float mDepthFactor = 4.0f;
    float mDepthMinimum = 0.00001f;
    float mSamplingFactor = 0.5f;
    nDraw::Texture* mpTempTexture = nullptr;
    bool mEnableTransparent = true;
    bool mCheckEdgeWeight = false;
};
