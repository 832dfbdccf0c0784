// Segment tests against one cell of a collision height field: a flat cell
// (rect3d_xz) or a sloped one (rect3d_collision). The separation is the
// distance between the segment and the cell, without any radius; *outT is
// the distance along the segment from p0.
#pragma once
#include "engine/core/KxMath.h"

struct KxHitInfo;

bool testFlatCellSegmentInfo(const rect3d_xz& cell, KxHitInfo* info, const capsule& segment, float* outT);
bool testSlopeCellSegmentInfo(const rect3d_collision& cell, KxHitInfo* info, const linesegment& segment,
                              float* outT);
