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
namespace nDraw {
class Texture;
}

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

    // One map set of a pool: the maps a managed shadow borrows for a view.
    struct Resource : public KxObject {
        KX_DECLARE_CLASS(Resource, KxObject)
    public:
        Resource() = default;
        ~Resource() override;   // drops its reference on each map
        void createPropertyList(KxPropertyList* list) override;
        uint32_t mSize = 0;
        uint32_t mType = 0;
        nDraw::Texture* mDepthMap = nullptr;
        nDraw::Texture* mpTempMap = nullptr;
        nDraw::Texture* mpDepthStencil = nullptr;
    };

    // The map sets of one kind (0 spot, 1 point), all of one size and type.
    struct ResourceGroup : public KxObject {
        KX_DECLARE_CLASS(ResourceGroup, KxObject)
    public:
        ResourceGroup() = default;
        ~ResourceGroup() override;
        void createPropertyList(KxPropertyList* list) override;
        // Fills the empty entries below the count.
        void createResources();
        void releaseResources();
        uint32_t mResourceType = 0;
        uint32_t mCount = 0;
        uint32_t mMapSize = 128;
        uint32_t mMapType = 0;
        Resource* mpResource[kSlots] = {};
    };

    // What a shadow takes for one view: the slot's node and map set.
    struct Assignment {
        uint32_t mView = 0;
        Node* mpNode = nullptr;
        Resource* mpResource = nullptr;
        uint32_t getMapSize() const { return mpResource ? mpResource->mSize : 128u; }
        uint32_t getMapType() const { return mpResource ? mpResource->mType : 0u; }
        nDraw::Texture* getDepthMap() const { return mpResource ? mpResource->mDepthMap : nullptr; }
        nDraw::Texture* getTempMap() const { return mpResource ? mpResource->mpTempMap : nullptr; }
        nDraw::Texture* getDepthStencil() const { return mpResource ? mpResource->mpDepthStencil : nullptr; }
        float getAttenuation() const;
        bool isVisible() const;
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
    // In a shadow-pass context, with management and queries on: the query
    // of a spot or point shadow's state for the context's view (0-7).
    void drawOcclusionQuery(cDraw* context, uShadow* shadow);
    // The attenuation of the shadow in the view (0 when none), and whether
    // it is visible there.
    bool getAttenuation(uint32_t view, uShadow* shadow, float* out) const;
    // The slot of this frame's table that holds the shadow in the view,
    // with its map set; false when there is none.
    bool findAssignment(uint32_t view, uShadow* shadow, Assignment* out) const;
    // The map set of the slot's index in the pool of its shadow's kind.
    Resource* getSlotResource(const Slot& slot) const;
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
    // Pool 0 (spot) or 1 (point): a changed size or type rebuilds its sets.
    // The size fits the device's largest texture (three sizes across for
    // the point atlas), in multiples of 32.
    void setMapSize(uint32_t pool, uint32_t size);
    void setMapType(uint32_t pool, uint32_t type);
    // Off: every managed shadow drops the maps it borrowed.
    void setManagementEnable(bool on);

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
    ResourceGroup mResourceGroup[2];

    // The pools' sets are about to go: no managed shadow keeps them.
    void dropManagedMaps();

private:
    void clearSlotsOf(const Node* node);
    Slot mSlots[2][kViews][kSlots];
    ViewInfo mViewInfo;
    uint32_t mBufferIndex = 0;
};

sShadow* IShadow();
