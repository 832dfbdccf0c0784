// The sample pack's collision: a floor to stand on (flat ground, a step of
// 10 and a 30-degree slope, one part with a four-wide float tree) and the
// figure's skinned collision mesh at its model's path.
#pragma once
#include "content/GeometrySetWriter.h"
#include "content/SbcWriter.h"

namespace content {

class ArcWriter;

constexpr const char* kSampleFloorPath = "chr\\stage\\floor";
// Heights of the floor: ground 0 up to x 0, the step's top 10 up to x 100,
// then the slope rising at 30 degrees to x 200.
constexpr float kFloorStepX = 0.0f, kFloorStepHeight = 10.0f, kFloorSlopeX = 100.0f, kFloorEndX = 200.0f;

SbcModel sampleFloor();

// The figure's hit volumes, always on: capsules on the shins (joints 11 to
// 12, 21 to 22) and a sphere on the head (3). The right hand's sphere (42)
// is a set of its own, switched by the wave's sequence channel 0, bit 0,
// played on motion layer 1: a set switches as a whole.
constexpr const char* kSampleFigureHandPath = "chr\\figure\\figure_hand";
constexpr uint8_t kFigureWaveLayer = 1;
constexpr uint32_t kFigureHitType = 0x100, kFigureHitGroup = 0x2;
constexpr uint32_t kFigureBodyAttribute = 0x10, kFigureHandAttribute = 0x20;
GeoSet sampleFigureGeometry();
GeoSet sampleFigureHandGeometry();
bool addSampleCollision(ArcWriter& arc);

} // namespace content
