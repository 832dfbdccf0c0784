/*
 * Builds a scene of four effects and writes it under a root directory as a start document with
 * loose resource files. The schedule creates the effects, places them and points each at its
 * effect list by path; the start document in turn points at the schedule by path. writeLineScene
 * makes both first, then writes them with the lists and their textures, so a path constant used in
 * the schedule must also appear in its file table.
 */
#include "content/LineScene.h"

#include "content/EffectResourceWriters.h"
#include "content/LightScene.h"
#include "content/SampleEffects.h"
#include "content/SdlWriter.h"
#include "content/TexWriter.h"
#include "engine/app/rScheduler.h"
#include "engine/app/sResource.h"
#include "engine/app/sUnit.h"
#include "engine/app/uScheduler.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"

#include <filesystem>
#include <fstream>
#include <memory>

namespace content {

std::vector<uint8_t> lineSceneSchedule() {
    SdlWriter w(SdlWriter::signatureOfGameLines());
    w.setLength(kLineSceneFrames);
    w.addPlain("lines");
    // One key at frame 0: each property is set at the start and has no later key in the 150
    // frames.
    const std::vector<SdlWriter::Key> once = {{0, 0}};
    const char* lists[kLineSceneEffects] = {kSampleBeamList, kSampleArcList, kSampleRopeList, kSampleTetherList};
    const char* names[kLineSceneEffects] = {"beam", "arc", "rope", "tether"};
    // The index ties three tables together: 2 is the rope, its list and its place at x -100, y
    // 255. Reordering one table alone would swap effects.
    for (uint32_t i = 0; i < kLineSceneEffects; ++i) {
        const uint32_t u = w.addUnit(names[i], &uEffect::DTI, kLineSceneLine);
        w.addFloat4("mPos", u, PT_VECTOR3, once, {{kLineScenePlaces[i][0], kLineScenePlaces[i][1], kLineSceneZ, 0.0f}});
        w.addResource("mpEffectList", u, 0, once, {{rEffectList::DTI.getClassId(), lists[i]}});
    }
    return w.build();
}

std::string lineSceneDocument() { return scheduledSceneDocument(kLineSceneSchedulePath, kLineSceneLine, nullptr); }

bool writeLineScene(const std::string& rootDir, uint32_t) {
    bool ok = true;
    const std::string nativeDir = rootDir + "/nativePC";
    const std::string doc = lineSceneDocument();
    const std::vector<uint8_t> schedule = lineSceneSchedule();
    // Tested before the first file is opened, so a failed build writes nothing.
    if (doc.empty() || schedule.empty()) return false;
    {
        std::ofstream out(std::filesystem::path(rootDir) / "startup.xfw", std::ios::binary);
        out.write(doc.data(), std::streamsize(doc.size()));
        // A failed open leaves the stream in a failed state too, so this one test covers both; the
        // other files are still tried.
        if (!out) ok = false;
    }
    const struct {
        const char *path, *ext;
        std::vector<uint8_t> bytes;
    } files[] = {
        {kLineSceneSchedulePath, "sdl", schedule},
        {kSampleBeamTexture, "tex", beamTexture()},
        {kSampleBeamAnim, "ean", sampleBeamAnim()},
        {kSampleBeamList, "efl", sampleBeamList()},
        {kSampleArcList, "efl", sampleArcList()},
        {kSampleRopeList, "efl", sampleRopeList()},
        {kSampleTetherStrip, "efs", sampleTetherStrip()},
        {kSampleTetherList, "efl", sampleTetherList()},
    };
    for (const auto& f : files) writeViewerSceneFile(nativeDir, f.path, f.ext, f.bytes, &ok);
    return ok;
}

} // namespace content
