// The viewer's scene-light scene: the light scene's ground, figure and
// lights seen through the scene-light filters; so far a glow around the
// bright parts and a warm colour grade (gains toward red, a little less
// saturation with the warm offset, the red curve lifted in the shadows). The start scene document puts the
// viewer area on the stack and these units on their line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class cUnit;

namespace content {

// The filters, as the document saves them.
std::vector<cUnit*> makeLightFxSceneFilters();

// The start scene document ("startup.xfw"), or empty when the serialiser fails.
std::string lightFxSceneDocument();

// Writes the light scene's files and this document over its start scene;
// false on a write error.
bool writeLightFxScene(const std::string& rootDir, uint32_t meshLayout);

} // namespace content
