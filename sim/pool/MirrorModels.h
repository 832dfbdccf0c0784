// The models the pool's mirror shows, built in code: a card whose two
// faces differ (each face split into a left and a right colour, so a
// reflection shows which way round it is) and a grid of many triangles.
// Vertex colours only, one primitive, the standard material.
#pragma once
#include <cstdint>

class rModel;

namespace simpool {

// A card of w x h in the local XY plane, centred on the origin: its face
// towards +z in frontLeft (x < 0) and frontRight, its face towards -z in
// backLeft (x < 0) and backRight. Null when the model does not load.
rModel* cardModel(float w, float h, uint32_t frontLeft, uint32_t frontRight, uint32_t backLeft, uint32_t backRight);

// cols x rows squares (2 cols rows triangles) over w x h in the XY plane
// facing +z, in a checker of two colours.
rModel* gridModel(float w, float h, uint32_t cols, uint32_t rows, uint32_t colourA, uint32_t colourB);

} // namespace simpool
