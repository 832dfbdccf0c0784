// Matrix helpers kept apart from KxMath.h so that their users do not rebuild
// the world.
#pragma once
#include "engine/core/KxMath.h"

// Full 4x4 inverse on row-major floats, by cofactors, each term divided by
// the determinant; the identity for a determinant of exactly 0. out may be m.
void inverseByCofactors(float* out, const float* m);

// The rotation of a 3x3 part by the trace method, w left with either sign
// (quaternionFromRotation makes it non-negative).
quaternion quaternionByTrace(const matrix44& m);
