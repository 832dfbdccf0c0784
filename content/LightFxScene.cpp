#include "content/LightFxScene.h"

#include "content/LightScene.h"
#include "engine/filter/uAmbientOcclusionFilter.h"
#include "engine/filter/uBloomFilter.h"
#include "engine/filter/uColorCorrectFilter.h"
#include "engine/filter/uDOFFilter.h"
#include "engine/filter/uGodRaysFilter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace content {

std::vector<cUnit*> makeLightFxSceneFilters() {
    // A glow around what is brighter than 0.6, a little warm.
    auto* bloom = new uBloomFilter;
    bloom->mBloomThrethold = 0.6f;
    bloom->mBloomColor[0] = 1.0f, bloom->mBloomColor[1] = 0.9f, bloom->mBloomColor[2] = 0.75f;
    // The figure (800 from the camera) in focus; the near ground and the
    // back wall soft.
    auto* dof = new uDOFFilter;
    dof->setFocal(800.0f);
    dof->setNear(300.0f);
    dof->setFar(1700.0f);
    dof->setBlurCount(2);
    dof->mBlurSize = 1.5f;
    auto* grade = new uColorCorrectFilter;
    // Gains (type 8): red up, blue down.
    uColorCorrectFilter::Corrector& gain = grade->mCorrector[0];
    gain.mType = 8;
    gain.mFactor[0] = 1.12f, gain.mFactor[1] = 1.0f, gain.mFactor[2] = 0.82f;
    // Saturation 0.9 with the warm offset (type 15).
    uColorCorrectFilter::Corrector& warm = grade->mCorrector[1];
    warm.mType = 15;
    warm.mFactor[0] = 0.45f;
    // The red curve lifted in the shadows, held at both ends.
    grade->mState.mToneCurveR = {{0.0f, 0.3f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
                                 {0.0f, 0.36f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}};
    grade->move();
    // Shafts from a point light at the figure's bright squares, streaming
    // out from what is brighter than 0.4 (no cutoff: the squares are the
    // light's own depth).
    auto* rays = new uGodRaysFilter;
    rays->setUsePoint(true);
    rays->setCutoff(false);
    const float light[4] = {0.0f, 150.0f, 100.0f, 0.0f};
    std::copy(light, light + 4, rays->mSetting.mPoint);
    rays->mSetting.mThreshold = 0.4f;
    rays->mSetting.mMaskRadius = 700.0f;
    const float colour[4] = {1.0f, 0.85f, 0.6f, 2.5f};   // alpha: the strength
    std::copy(colour, colour + 4, rays->mSetting.mColor);
    // Occlusion where the figure meets the ground and the wall: a local
    // reach of a hand's width, a global one of the figure's arm.
    auto* ao = new uAmbientOcclusionFilter;
    ao->mLocalSpaceOccRadius = 40.0f;
    ao->mGlobalSpaceOccRadius = 120.0f;
    ao->mIntensity = 1.0f;
    // And the light the blocks pass on to what stands beside them.
    ao->setIndirectBounce(true);
    ao->mBounceIntensity = kLightFxBounceIntensity;
    return {ao, dof, bloom, rays, grade};
}

std::string lightFxSceneDocument() {
    return lightSceneDocumentWith(makeLightFxSceneFilters(), false, false,
                                  {kLightFxWallPath, kLightFxPlinthPath, kLightFxCratePath});
}

std::vector<LightFxBlockFiles> lightFxSceneBlocks(uint32_t meshLayout) {
    struct Block {
        const char* path;
        const float *centre, *half, *colour;
    };
    // A red crate against a pale wall: the occlusion's bounce carries its red onto the wall and the ground.
    const Block blocks[] = {{kLightFxWallPath, kLightFxWallCentre, kLightFxWallHalf, kLightFxWallColour},
                            {kLightFxPlinthPath, kLightFxPlinthCentre, kLightFxPlinthHalf, kLightFxPlinthColour},
                            {kLightFxCratePath, kLightFxCrateCentre, kLightFxCrateHalf, kLightFxCrateColour}};
    std::vector<LightFxBlockFiles> files;
    for (const Block& b : blocks)
        files.push_back({b.path, litBoxModel(meshLayout, b.centre, b.half, b.colour), lightSceneGroundMaterial()});
    return files;
}

bool writeLightFxScene(const std::string& rootDir, uint32_t meshLayout) {
    return writeLightFxBlocksScene(rootDir, meshLayout, &lightFxSceneDocument);
}

bool writeLightFxBlocksScene(const std::string& rootDir, uint32_t meshLayout, std::string (*document)()) {
    if (!writeLightScene(rootDir, meshLayout)) return false;
    bool ok = true;
    for (const LightFxBlockFiles& b : lightFxSceneBlocks(meshLayout)) {
        writeViewerSceneFile(rootDir + "/nativePC", b.path, "mod", b.model, &ok);
        writeViewerSceneFile(rootDir + "/resource", b.path, "mrl", b.material, &ok);
    }
    if (!ok) return false;
    const std::string doc = document();
    if (doc.empty()) return false;
    const std::filesystem::path p = std::filesystem::path(rootDir) / "startup.xfw";
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(doc.data(), std::streamsize(doc.size()));
    return bool(out);
}

} // namespace content
