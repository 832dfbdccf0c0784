// What a soft body's mesh description offers its simulation unit. No file
// of this system holds one and nothing loads one: whatever builds a soft
// body supplies a resource of a class derived from this one.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxMath.h"

#include <cstdint>

namespace nDraw {
class Texture;
class VertexBuffer;
} // namespace nDraw

// The simulation settings a weight map chooses, copied into the unit when
// it is bound (the unit publishes them under these names).
struct SoftBodySettings {
    bool mGrassWind = false;
    bool mDetailedWind = false;
    float mWindScalePoint = 80.0f;
    float mWindScaleDirection = 10.0f;
    bool mNCollision = false;
    float mNCGlobalWeight = 0.0f;
    bool mImageSpaceCollision = false;
    bool mApproxScrCollision = false;
    bool mScrCollision = false;
    uint32_t mSbcType = 0x7FFFFFFFu;
    uint32_t mSbcFilter = 0x3FFFFFFFu;
    bool mColliderWanted = false;   // the unit's own collider node on
    uint32_t mColliderFilter = 0x3FFFFFFFu;
    uint32_t mColliderType = 1;
    float mVtxColSize = 3.0f;
    float mAvoidZFight = 1.0f;
    bool mResetRestart = true;
    bool mSimCulling = true;
    float mAlpha = 1.0f;
    uint32_t mMaxIterate = 2;
    float mGravity[3] = {0.0f, -980.0f, 0.0f};
    float mWeightOffset = 0.0f;
};

class rSoftBodyWeightMap : public cResource {
    KX_DECLARE_CLASS(rSoftBodyWeightMap, cResource)
public:
    static constexpr uint32_t kLinkTextures = 8;
    static constexpr uint32_t kSkinTextures = 4;
    static constexpr uint32_t kMaxViews = 8;

    using Settings = SoftBodySettings;

    // A depth-normal view: an orthographic camera placed relative to the
    // target (offset from its centre, looking along dir), its half extents
    // across (x, y) and its depth range, and the view texture it renders.
    struct ViewRecord {
        vector3 mOffset;
        vector3 mDir;
        vector3 mUp;
        float mHalfWidth, mHalfHeight, mNear, mFar;
        float mVectorScale;
        uint32_t mTexture;   // index into the unit's depth-normal textures
    };

    rSoftBodyWeightMap() = default;
    ~rSoftBodyWeightMap() override = default;

    virtual uint32_t getRows() const = 0;
    virtual uint32_t getVertexNum() const = 0;
    virtual const Settings& getSettings() const = 0;
    virtual nDraw::Texture* getInitialPositions() const = 0;
    virtual nDraw::Texture* getLinkTexture(uint32_t i) const = 0;
    virtual nDraw::Texture* getSkinTexture(uint32_t i) const = 0;
    virtual nDraw::Texture* getWindWeight() const = 0;
    virtual nDraw::VertexBuffer* getPassGeometry() const = 0;
    // Whether primitive n of the target bounds the static-world query.
    virtual bool isPrimitiveEnabled(uint32_t n) const = 0;
    virtual uint32_t getViewNum() const = 0;
    virtual const ViewRecord* getView(uint32_t i) const = 0;
};
