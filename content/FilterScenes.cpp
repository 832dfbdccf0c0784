/*
 * Sets up a radial blur and a tone-map control, serialises them into a start scene document and
 * writes that document with its mask texture to disk. The filters go through the light scene's
 * document builder, and the light scene's own files are written first. The mask path set on the
 * blur is also the path the texture file is written under, so the two stay matched.
 */
#include "content/FilterScenes.h"

#include "content/LightScene.h"
#include "content/TexWriter.h"
#include "engine/filter/uRadialBlurFilter.h"
#include "engine/filter/uToneMapControl.h"
#include "engine/render/rTexture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace content {

std::vector<cUnit*> makeFilterSceneFilters() {
    auto* blur = new uRadialBlurFilter;
    RadialBlurParam& p = blur->mParam;
    // About a world point, its width growing as the viewer faces it.
    p.mMode = 1;
    for (int i = 0; i < 3; ++i) p.mWPos[i] = kFilterSceneCentre[i];
    p.mSamples = 15;
    p.mBlurStart = 1.0f;
    p.mBlurWidth = -0.3f;
    p.mStartZ = 2000.0f;
    p.mEndZ = 6000.0f;
    // The dot over the whole view: the blur strongest in the middle.
    p.mFixedMask = true;
    p.lt[0] = p.lt[1] = 0.0f;
    p.rb[0] = p.rb[1] = 1.0f;
    auto* mask = new rTexture;
    // Only the path is filled in here, no pixels are loaded; the copy is cut to the size of mPath.
    std::snprintf(mask->mPath, sizeof mask->mPath, "%s", kFilterSceneMaskPath);
    blur->setMaskTexture(mask);
    mask->release();
    auto* tone = new uToneMapControl;
    return {blur, tone};
}

std::string filterSceneDocument() { return lightSceneDocumentWith(makeFilterSceneFilters()); }

bool writeFilterScene(const std::string& rootDir, uint32_t meshLayout) {
    // This must come first: it writes a start scene of its own, which the document below replaces.
    if (!writeLightScene(rootDir, meshLayout)) return false;
    const std::string doc = filterSceneDocument();
    if (doc.empty()) return false;
    bool ok = true;
    auto put = [&ok](const std::filesystem::path& p, const void* data, size_t n) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out.write(static_cast<const char*>(data), std::streamsize(n));
        // ok only ever turns false, so a later good write cannot hide an earlier failed one.
        if (!out) ok = false;
    };
    put(std::filesystem::path(rootDir) / "startup.xfw", doc.data(), doc.size());
    // Textures lie under the native folder.
    std::string mask = kFilterSceneMaskPath;
    // The resource path uses backslashes, the file system slashes: the mask ends up at
    // nativePC/viewer/blurmask.tex.
    for (char& c : mask)
        if (c == '\\') c = '/';
    const std::vector<uint8_t> dot = softDotTexture(kFilterSceneMaskSize);
    put(std::filesystem::path(rootDir) / "nativePC" / (mask + ".tex"), dot.data(), dot.size());
    return ok;
}

} // namespace content
