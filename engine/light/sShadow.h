// The shadow system: rates every registered spot and point shadow in each
// of the eight camera views, keeps the best mResourceNum of a view in its
// slots, keeps a shadow's map-set index from frame to frame and lets a
// newcomer take a set only with a clear lead, fading the shadows as they
// gain and lose sets.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class cDraw;
class cShadowPriorityState;
class uShadow;

class sShadow : public cSystem {
    KX_DECLARE_CLASS(sShadow, cSystem)
public:
    static constexpr uint32_t kViews = 8;
    static constexpr uint32_t kSlots = 16;

    // One view's camera data as the rating reads it, built once per view
    // and frame.
    struct ViewInfo {
        bool mValid = false;
        uint32_t mView = 0;
        int32_t mLeft = 0, mTop = 0, mRight = 0, mBottom = 0;
        matrix44 mViewMatrix{};
        matrix44 mProjection{};
        matrix44 mViewProjection{};
        float mNearDepth = 0.0f;
        vector3 mCameraPos{};
        Plane mPlanes[6] = {};   // inward normals
        obb mNearBox{};

        // From camera viewport view (invalid for 8 and above or without a
        // camera system).
        void build(uint32_t view);
        // The matrices given; the near depth, camera position and near box
        // follow from them.
        void setMatrices(const matrix44& view, const matrix44& proj);
        // The share of the viewport covered by the projected box, 0-1.
        float getScreenCoverage(const vector3& boxMin, const vector3& boxMax) const;
        bool isSphereOutside(const sphere& s) const;
    };

    struct Node : public KxObject {
        KX_DECLARE_CLASS(Node, KxObject)
    public:
        Node() = default;
        ~Node() override;
        void createPropertyList(KxPropertyList* list) override;
        uShadow* mpShadow = nullptr;
        cShadowPriorityState* mpState[kViews] = {};
    };

    struct Slot {
        float mPriority = 0.0f;
        Node* mpNode = nullptr;
        int32_t mResource = -1;
    };

    sShadow();
    ~sShadow() override;

    void reset() override;
    void update() override;
    void createPropertyList(KxPropertyList* list) override;

    void addNode(uShadow* shadow);
    void removeNode(uShadow* shadow);
    Node* findNode(const uShadow* shadow) const;
    // Before a view is drawn: the registered shadows take what this frame
    // handed them in the context's view.
    void prepareView(cDraw* context);
    // The attenuation of the shadow in the view (0 when none), and whether
    // it is visible there.
    bool getAttenuation(uint32_t view, uShadow* shadow, float* out) const;
    // The frame step for one view against a given snapshot (the frame step
    // builds it from the camera viewport).
    void rankView(uint32_t view, const ViewInfo& info);

    const Slot& getSlot(uint32_t table, uint32_t view, uint32_t slot) const { return mSlots[table & 1][view][slot]; }
    uint32_t getBufferIndex() const { return mBufferIndex; }
    // The fade distance stays below the visible distance and the visible
    // distance above the fade distance, by 1.0 at least.
    void setFadeDistance(float distance);
    void setVisibleDistance(float distance);
    void setResourceNum(uint32_t n);   // 16 at most

    KxArray mNodes;   // sShadow::Node, owned
    uint32_t mResourceNum = 0;
    bool mManagementEnable = false;
    bool mQueryEnable = true;
    bool mQueryDispEnable = false;
    uint32_t mQueryFrameLatencyTolerance = 0;
    uint32_t mQueryVisibleThresholdPixelNumber = 0;
    float mFadeDistance = 3000.0f;
    float mVisibleDistance = 4000.0f;
    float mAttenuationDelta = 0.1f;
    float mBlendWeightPriority = 0.5f;
    float mThresholdPriorityDelta = 0.1f;

private:
    void clearSlotsOf(const Node* node);
    Slot mSlots[2][kViews][kSlots];
    ViewInfo mViewInfo;
    uint32_t mBufferIndex = 0;
};

sShadow* IShadow();
