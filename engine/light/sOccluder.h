// The occlusion system as the draw context needs it: an enabled flag, a view
// mask, a table of occluder ranges per occluder view and the occluders'
// planes (a, b, c, d) in groups of 5. Selection answers 0 while there are no
// occluders; the occluder units fill the tables. Made once, it receives the
// main system's notifications as they come.
#pragma once
#include "engine/app/cSystem.h"

#include <cstdint>

class rOccluder;

class sOccluder : public cSystem {
    KX_DECLARE_CLASS(sOccluder, cSystem)
public:
    static constexpr uint32_t kMaxViews = 128;
    static constexpr uint32_t kMaxPlanes = 5 * 1024;
    // Occluder units and the resource's quads together.
    static constexpr uint32_t kMaxOccluders = 32;

    struct Range {
        uint16_t mFirst;   // first plane
        uint16_t mEnd;     // end plane
    };

    sOccluder();
    ~sOccluder() override;

    // 0 when disabled, when the view-projection is the identity or when no
    // occluder is registered; else the occluder view (7 bits).
    uint32_t selectOccluders(const float* viewProj, const float* invViewProj);
    // Empties the occluder list under the lock (before the viewports record).
    void reset() override;
    void createPropertyList(KxPropertyList* list) override;

    // The quads of scene data's occluder file (one reference held; the new
    // one is taken before the old one goes).
    void setOccluder(rOccluder* occluder);
    rOccluder* getOccluder() const { return mpOccluder; }
    uint32_t resourceQuadCount() const;
    // Whether one more occluder unit may register: not with 32 units, nor
    // when the units and the resource's quads already pass 31.
    bool acceptsUnit() const;

    // Hidden: the volume lies on the back side of all 5 planes of one
    // occluder (plane . centre + radius <= d for every plane).
    static bool isSphereHidden(const float* sphere, const float* planes);
    static bool isOBBHidden(const float* obb, const float* planes);
    static bool isAABBHidden(const float* box, const float* planes);

    bool mEnabled = true;
    uint32_t mViewMask = 0xFFFF;
    bool mOwnLock = false;
    Range mRanges[kMaxViews] = {};
    float (*mpPlanes)[4] = nullptr;
    uint32_t mPlaneCount = 0;
    uint32_t mOccluderCount = 0;
    rOccluder* mpOccluder = nullptr;
};

sOccluder* IOccluder();
