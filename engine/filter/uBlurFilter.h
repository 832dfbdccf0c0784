// The whole-view blur: the picture reduced to half size (optionally weighed
// by a near-distance and sphere mask), blurred across and down a number of
// rounds, and laid back over the view with a tint and a blend type.
#pragma once
#include "engine/filter/uFilter.h"

#include <cstdint>

namespace nDraw {
class Texture;
}

class uBlurFilter : public uFilter {
    KX_DECLARE_CLASS(uBlurFilter, uFilter)
public:
    static constexpr uint32_t kSphereBlock = 632, kMaskBlock = 633;
    static constexpr uint32_t kSphereBlockFloats = 36;
    // A scene can ask for billions of rounds; a frame draws at most these.
    static constexpr uint32_t kMostRounds = 16;
    static constexpr float kTiny = 1.1920929e-7f;

    uBlurFilter();
    ~uBlurFilter() override;
    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* d) override;

    // Blocks 632 (over the package defaults in `spheres`) and 633 (`mask`,
    // four words) for the masked reduction; `inFrustum` says whether a
    // sphere (x, y, z, r) is not wholly outside the view.
    template <class InFrustum>
    void fillMaskBlocks(float* spheres, uint32_t* mask, InFrustum inFrustum) const;
    void setMaskConstants(cDraw* d) const;
    // The rounds a draw takes for mBlurCount.
    uint32_t rounds() const { return mBlurCount < kMostRounds ? mBlurCount : kMostRounds; }

    uint32_t mType = 1;
    float mColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t mBlurCount = 1;
    float mBlurParam = 1.79f;
    nDraw::Texture* mpTempTexture[2] = {};
    uint32_t mBlendStateType = 1;
    float mNearDistance = 0.0f;
    float mAttenuation = 1.0f;
    float mSpheres[4][4] = {};
};

template <class InFrustum>
void uBlurFilter::fillMaskBlocks(float* spheres, uint32_t* mask, InFrustum inFrustum) const {
    uint32_t n = 0;
    for (const float* s : mSpheres) {
        if (!(s[3] > kTiny) || !inFrustum(s)) continue;
        const float r = s[3] > 0.0001f ? s[3] : 0.0001f;
        float* v = spheres + 4 * n++;
        v[0] = s[0], v[1] = s[1], v[2] = s[2], v[3] = 1.0f / r;
    }
    spheres[32] = 1.0f / (mNearDistance > 0.0001f ? mNearDistance : 0.0001f);
    spheres[33] = mAttenuation;
    mask[0] = n;
    mask[1] = mNearDistance > kTiny ? 1u : 0u;
}
