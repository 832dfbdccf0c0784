// The viewer's screen-filter scene: the scene-light blocks on the light
// scene's ground, seen through an analogue television with sync shocks, a
// screen-space outline of the models (type 3, widened), drifting volume
// noise and the edge smoothing. The start scene document holds the
// filters beside the light scene's units.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class cUnit;

namespace content {

// The scene's filters, as the document holds them.
std::vector<cUnit*> makeScreenFxSceneFilters();
// The start scene document ("startup.xfw"), or empty when the serialiser fails.
std::string screenFxSceneDocument();
// Writes the light scene's files, the blocks and this document over its
// start scene; false on a write error.
bool writeScreenFxScene(const std::string& rootDir, uint32_t meshLayout);

} // namespace content
