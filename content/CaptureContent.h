// The scene captures' content: the environment cube and the shared scene
// texture as "rtex" render targets, and the graph patch "test" ("gpt").
#pragma once
#include <cstdint>
#include <vector>

namespace content {

class ArcWriter;

// One component of a graph patch: its class id and the words of its
// record after the class id (enable, type, list position, then its own).
struct GptComponent {
    uint32_t classId = 0;
    std::vector<uint32_t> fields;
};
// Edges: consumer position, input port id, producer position, output port id.
struct GptEdge {
    uint32_t consumer = 0, input = 0, producer = 0, output = 0;
};
std::vector<uint8_t> writeGpt(const std::vector<GptComponent>& components, const std::vector<GptEdge>& edges);

constexpr const char* kEnvCubePath = "system\\texture\\ZvEnvCube";
constexpr const char* kSceneTexturePath = "system\\filter\\ZvTempSceneTexture";
constexpr const char* kGraphPatchPath = "test";
// Edge 64, four levels; the scene texture the whole back buffer.
std::vector<uint8_t> envCubeRtex();
std::vector<uint8_t> sceneTextureRtex();
// One filter layer: a faint white over the frame.
std::vector<uint8_t> testGraphPatch();
bool addCaptureContent(ArcWriter& archive);

} // namespace content
