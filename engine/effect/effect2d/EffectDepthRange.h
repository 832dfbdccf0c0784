// The depth range test of effect draws: a point outside the view's depth
// range (before the near or past the far plane) draws nothing.
#pragma once

struct vector3;

// vp: the view-projection matrix, 16 floats, rows in order.
bool isOutsideDepthRange(const float* vp, const vector3& p);
