// The sample pack's collision: a floor to stand on (flat ground, a step of
// 10 and a 30-degree slope, one part with a four-wide float tree) and the
// figure's skinned collision mesh at its model's path.
#pragma once
#include "content/SbcWriter.h"

namespace content {

class ArcWriter;

constexpr const char* kSampleFloorPath = "chr\\stage\\floor";
// Heights of the floor: ground 0 up to x 0, the step's top 10 up to x 100,
// then the slope rising at 30 degrees to x 200.
constexpr float kFloorStepX = 0.0f, kFloorStepHeight = 10.0f, kFloorSlopeX = 100.0f, kFloorEndX = 200.0f;

SbcModel sampleFloor();
bool addSampleCollision(ArcWriter& arc);

} // namespace content
