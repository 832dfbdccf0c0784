// One shadow's record in one camera view: its rating (culling, distance,
// screen coverage, occlusion-query history), its fade state and the query
// whose result the history takes.
#pragma once
#include "engine/light/sShadow.h"

namespace nDraw {
class OcclusionQuery;
}

class cShadowPriorityState : public KxObject {
    KX_DECLARE_CLASS(cShadowPriorityState, KxObject)
public:
    enum : uint32_t { STATE_OFF = 0, STATE_SHOWN = 1, STATE_FADE_IN = 2, STATE_FADE_OUT = 3 };

    cShadowPriorityState();
    ~cShadowPriorityState() override;
    void createPropertyList(KxPropertyList* list) override;

    void updatePriority(const sShadow& system, const sShadow::ViewInfo& info, uShadow* shadow, uint32_t view);
    void updateFade(const sShadow& system, uShadow* shadow);
    bool isNewlyVisible(const sShadow& system) const;
    // This frame's bit set and some of the last five query bits.
    bool isVisible() const { return (mVisibleHistory & 1) && (mOcclusionVisibleHistory & 0x1F); }
    // The query of the shadow's volume box in the context's view, counting
    // the box's pixels that pass the scene's depth; only while the volume
    // was visible last rating and does not cross the near plane.
    void drawQuery(const sShadow& system, cDraw* draw, uShadow* shadow);
    // One query result of the given age, as the rating takes it.
    void takeQueryResult(const sShadow& system, int32_t pixels, int32_t age);

    float mPriority = 0.0f;
    float mAttenuationDistance = 1.0f;
    float mAttenuationFade = 1.0f;
    uint32_t mState = STATE_OFF;
    uint32_t mVisibleHistory = 0;
    uint32_t mOcclusionVisibleHistory = 0;
    uint32_t mIntersectNearPlaneHistory = 0;
    uint32_t mFrameLastOcclusion = 0;
    bool mAssigned = false;
    bool mReleaseRequest = false;
    nDraw::OcclusionQuery* mpQuery = nullptr;
};
