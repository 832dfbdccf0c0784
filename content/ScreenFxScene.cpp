#include "content/ScreenFxScene.h"

#include "content/LightFxScene.h"
#include "content/LightScene.h"
#include "engine/filter/uEdgeAntiAliasingFilter.h"
#include "engine/filter/uOutlineFilter.h"
#include "engine/filter/uTVNoiseFilter.h"
#include "engine/filter/uVolumeNoiseFilter.h"

#include <algorithm>

namespace content {

std::vector<cUnit*> makeScreenFxSceneFilters() {
    // Dark outlines where a model meets the far ground or stands before
    // another (its identifiers or a depth step of a twentieth), widened by
    // one texel.
    auto* outline = new uOutlineFilter;
    outline->setOutlineType(3);
    uOutlineFilter::Detector& d = outline->mDetector[0];
    d.mType = 3;
    d.mDepthEnd = 100000.0f;
    d.mDepthBias = 0.05f;
    outline->mFilterType = 1;
    const float ink[4] = {0.05f, 0.04f, 0.1f, 1.0f};
    std::copy(ink, ink + 4, outline->mColor[0]);
    // A faint blue noise drifting over the picture.
    auto* noise = new uVolumeNoiseFilter;
    const float tint[4] = {0.12f, 0.16f, 0.24f, 1.0f};
    std::copy(tint, tint + 4, noise->mColor);
    noise->mSpeed = 0.004f;
    // The television: a shock about every two seconds, its sync shifted
    // across by up to 6% and down by up to 10% of the screen.
    auto* tv = new uTVNoiseFilter;
    tv->mShockNoiseFreq = 0.02f;
    tv->mHSyncNoiseAmplitude = 0.06f;
    tv->mVSyncNoiseAmplitude = 0.1f;
    tv->mShockDetailReduction = 1.0f;
    // The edges smoothed in the opaque pass, over the scene's own colour.
    auto* edges = new uEdgeAntiAliasingFilter;
    edges->mEnableTransparent = false;
    return {edges, outline, noise, tv};
}

std::string screenFxSceneDocument() {
    return lightSceneDocumentWith(makeScreenFxSceneFilters(), false, false,
                                  {kLightFxWallPath, kLightFxPlinthPath, kLightFxCratePath});
}

bool writeScreenFxScene(const std::string& rootDir, uint32_t meshLayout) {
    return writeLightFxBlocksScene(rootDir, meshLayout, &screenFxSceneDocument);
}

} // namespace content
