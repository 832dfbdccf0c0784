/*
 * Builds the bytes of two render target descriptions and one graph patch, and adds them to an
 * archive. The targets are only filled in here and encoded by writeRtex, while the patch goes
 * through writeGpt, which emits it word by word with put.
 */
#include "content/CaptureContent.h"

#include "content/ArcWriter.h"
#include "content/RtexWriter.h"
#include "engine/scene/rGraphPatch.h"
#include "engine/scene/rRenderTargetTexture.h"

namespace content {

namespace {
// Lowest byte first whatever the host's order: 0x20FFFFFF becomes FF FF FF 20.
void put(std::vector<uint8_t>& out, uint32_t w) {
    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(w >> (8 * b)));
}
} // namespace

// Edges name components by position, so reordering the components means renumbering the edges.
std::vector<uint8_t> writeGpt(const std::vector<GptComponent>& components, const std::vector<GptEdge>& edges) {
    std::vector<uint8_t> out;
    put(out, rGraphPatch::kMagic);
    put(out, rGraphPatch::kVersion);
    put(out, uint32_t(components.size()));
    put(out, uint32_t(edges.size()));
    for (const GptComponent& c : components) {
        put(out, c.classId);
        // Size in bytes of the fields alone, without the class id: four fields give 16.
        put(out, uint32_t(c.fields.size() * 4));
        for (uint32_t w : c.fields) put(out, w);
    }
    for (const GptEdge& e : edges) {
        put(out, e.consumer);
        put(out, e.input);
        put(out, e.producer);
        put(out, e.output);
    }
    return out;
}

std::vector<uint8_t> envCubeRtex() {
    RtexTarget t;
    t.kind = 6, t.format = 39, t.levels = 4, t.width = t.height = 64;
    return writeRtex(t);
}

std::vector<uint8_t> sceneTextureRtex() {
    RtexTarget t;
    // With screenRelative set, 4096 is not a pixel count but stands for the whole back buffer's
    // side.
    t.kind = 1, t.format = 39, t.levels = 1, t.width = t.height = 4096, t.screenRelative = true;
    return writeRtex(t);
}

std::vector<uint8_t> testGraphPatch() {
    // Enabled, the filter's type word, first in the list, its colour.
    GptComponent filter{nGraphComponent::Filter::DTI.getClassId(), {1, 0, 1, 0x20FFFFFFu}};
    return writeGpt({filter}, {});
}

bool addCaptureContent(ArcWriter& a) {
    return a.add(kEnvCubePath, &rRenderTargetTexture::DTI, envCubeRtex()) &&
           a.add(kSceneTexturePath, &rRenderTargetTexture::DTI, sceneTextureRtex()) &&
           a.add(kGraphPatchPath, &rGraphPatch::DTI, testGraphPatch());
}

} // namespace content
