// A blob or projected soft shadow: drawn into the ambient-mask targets of a
// scene view that has them, where the lighting reads it as a darkening of
// the ambient term. It takes no part in the scene's light selection.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/scene/ShaderObjects.h"

#include <cstdint>

class rTexture;
namespace nDraw {
class BlendState;
}

class uAmbientShadow : public cUnit {
    KX_DECLARE_CLASS(uAmbientShadow, cUnit)
public:
    enum : uint32_t { PROJECTION_GROUND = 0, PROJECTION_PERSPECTIVE = 1 };
    static constexpr uint32_t kTechnique = shobj::kAmbientShadowTechnique, kTechniqueWord = shobj::kAmbientShadowWord;
    static constexpr uint32_t kProjectionSlot = shobj::kAmbientShadowProjectionSlot,
                              kEdgeSlot = shobj::kAmbientShadowEdgeSlot;
    static constexpr uint32_t kGroundFragment = shobj::kAmbientShadowGround,
                              kPerspectiveFragment = shobj::kAmbientShadowPerspective;
    static constexpr uint32_t kTextureEdge = shobj::kAmbientShadowTextureEdge, kSoftEdge = shobj::kAmbientShadowSoftEdge,
                              kHardEdge = shobj::kAmbientShadowHardEdge;
    static constexpr uint32_t kShapeTexture = shobj::kAmbientShadowShape, kViewTexture = shobj::kAmbientShadowViewTexture,
                              kConstants = shobj::kAmbientShadowBlock;

    uAmbientShadow();
    ~uAmbientShadow() override;
    // Groups "Common", "Ground" and "Perspective".
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    void draw(cDraw* draw) override;

    void setTexture(rTexture* texture);
    // The decay values (s, a, b) of the projection's range.
    void getDecay(float out[3]) const;
    // The shadow's view x projection; false (identity) for an unknown type.
    bool getShadowMatrix(matrix44* out) const;
    // The preset blend states of the ambient-mask channels: set 0 (A) or 1
    // (B), state 0-3 (3 shared by both).
    static const nDraw::BlendState* maskBlend(uint32_t set, uint32_t state);

    vector3 mPos = {0, 0, 0, 0};
    vector3 mDir = {0, 0, 1, 0};
    uCoord* mpParent = nullptr;
    int32_t mParentNo = -1;
    vector3 mWorldPos = {0, 0, 0, 0};
    vector3 mWorldDir = {0, 0, 1, 0};
    uint32_t mProjectionType = PROJECTION_GROUND;
    uint32_t mAmbientMaskGroup = 0;
    uint32_t mBlendType = 0;
    uint32_t mPriority = 4096;
    rTexture* mpTexture = nullptr;   // one reference held
    float mSize = 50.0f;
    float mFov = 30.0f;   // degrees
    float mStart = 1.0f;
    float mEnd = 100.0f;
    float mStartDecay = 10.0f;
    float mEndDecay = 50.0f;
    float mSpread = 0.0f;
    float mIntensity = 1.0f;
};
