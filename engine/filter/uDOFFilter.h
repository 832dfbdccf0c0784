// Depth of field: a half-size copy of the scene blurred, then laid over the
// view weighed by each pixel's depth against the focal, near and far
// distances (0 at the focus, rising linearly to the limits on either side).
// The bokeh filter derives from it and shares its members and accessors.
#pragma once
#include "engine/filter/uFilter.h"

#include <atomic>
#include <cstdint>

namespace nDraw {
class Texture;
}

// What the constants need of the camera: eye, view direction, the view and
// projection matrices (row vectors, translation in the fourth row) and the
// near-plane distance the draw context keeps.
struct DofCamera {
    float eye[3] = {};
    float dir[3] = {0, 0, 1};
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float nearPlane = 0.0f;
};

struct DofConstants {
    float zFocal = 0, zNear = 0, zFar = 0;
    float farPlane = 0;
    float cocScale = 0, cocBias = 0;
    float invNear = 0, invFar = 0;   // 1 / (zFocal - zNear), 1 / (zFar - zFocal)
};

class uDOFFilter : public uFilter {
    KX_DECLARE_CLASS(uDOFFilter, uFilter)
public:
    static constexpr uint32_t kBlock = 619, kBlockFloats = 52;
    // A scene can ask for billions of rounds; a frame draws at most these.
    static constexpr uint32_t kMostRounds = 16;

    uDOFFilter();
    ~uDOFFilter() override;
    void createPropertyList(KxPropertyList* list) override;
    void sync() override;
    void draw(cDraw* d) override;
    // The "Depth of field" and "Details" groups, which the bokeh's page lists too.
    void addFocusProperties(KxPropertyList* list);

    void setNear(float x);
    void setFar(float x);
    void setFocal(float x) { mFocal = x; }
    float getNear() const { return mNear; }
    float getFar() const { return mFar; }
    float getFocal() const { return mFocal; }
    void setBlurCount(uint32_t n) {
        if (n != mBlurCount) mBlurCount = n;
    }
    uint32_t getBlurCount() const { return mBlurCount; }

    // The last draw's constants (the property view shows them).
    float cocScale() const;
    float cocBias() const;
    void setCocScale(float v);
    void setCocBias(float v);

    // The depths and circle-of-confusion constants for a camera.
    static DofConstants computeConstants(const DofCamera& c, float focal, float nearDist, float farDist, float aperture,
                                         float focalLength);
    // Block 619's registers as the draw writes them over `block` (which
    // holds the package defaults), for a half target of tw x th and a scene
    // of W x H.
    void fillBlock(const DofConstants& k, float tw, float th, float W, float H, float* block) const;
    // The composite's program for mType (above 2 draws as 2).
    static uint32_t compositeObject(uint32_t type);
    // The blur variant in the screen technique's program slot.
    void selectBlurVariant(cDraw* d) const;

    uint32_t mBlurCount = 1;
    uint32_t mType = 1;
    uint32_t mBlurType = 2;
    float mGradateColor[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    float mBlurSize = 1.0f;
    nDraw::Texture* mpTempTexture0 = nullptr;
    nDraw::Texture* mpTempTexture1 = nullptr;
    float mAperture = 1.0f;
    float mFocalLength = 0.8f;
    float mLowCoCScale = 1.0f;
    // Written back by every draw, also from a nested draw on another job
    // thread: the float's bits, relaxed (the last draw wins).
    std::atomic<uint32_t> mCoCScale;
    std::atomic<uint32_t> mCoCBias;
    float mFarBlurLimit = 1.0f;
    float mNearBlurLimit = 1.0f;
    float mNear = 200.0f;
    float mFar = 200000.0f;
    float mFocal = 1000.0f;
};

// x held to [0, 1] (NaN gives 0).
float saturate(float x);
