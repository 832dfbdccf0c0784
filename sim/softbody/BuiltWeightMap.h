// A soft body's weight map built in code: no file holds one and nothing
// loads one, so the soft-body tests and the hanging-strip scene fill one
// of these with their own device inputs.
#pragma once
#include "engine/physics/softbody/rSoftBodyWeightMap.h"

namespace simsoft {

class BuiltWeightMap : public rSoftBodyWeightMap {
    KX_DECLARE_CLASS(BuiltWeightMap, rSoftBodyWeightMap)
public:
    uint32_t mRows = 2;
    uint32_t mVertexNum = 128;
    uint32_t mViewNum = 0;
    Settings mSettings;
    ViewRecord mViews[kMaxViews] = {};
    bool mEnabled = true;

    uint32_t getRows() const override { return mRows; }
    uint32_t getVertexNum() const override { return mVertexNum; }
    const Settings& getSettings() const override { return mSettings; }
    // The device inputs (none unless the builder gives them; not owned).
    nDraw::Texture* mpInitial = nullptr;
    nDraw::Texture* mpLink[kLinkTextures] = {};
    nDraw::Texture* mpSkin[kSkinTextures] = {};
    nDraw::Texture* mpWind = nullptr;

    nDraw::Texture* getInitialPositions() const override { return mpInitial; }
    nDraw::Texture* getLinkTexture(uint32_t i) const override { return i < kLinkTextures ? mpLink[i] : nullptr; }
    nDraw::Texture* getSkinTexture(uint32_t i) const override { return i < kSkinTextures ? mpSkin[i] : nullptr; }
    nDraw::Texture* getWindWeight() const override { return mpWind; }
    nDraw::VertexBuffer* getPassGeometry() const override { return nullptr; }
    bool isPrimitiveEnabled(uint32_t) const override { return mEnabled; }
    uint32_t getViewNum() const override { return mViewNum; }
    const ViewRecord* getView(uint32_t i) const override { return i < mViewNum ? &mViews[i] : nullptr; }
};

} // namespace simsoft
