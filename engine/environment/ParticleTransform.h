// Two value helpers for particle and emitter transforms: writing a
// particle's position into the slot being written, and an emitter frame
// with its scale folded into the rows.
#pragma once
#include "engine/core/KxMath.h"

struct ParticleHeader;
class uEffectJoint;

// p into the position slot its flag word's bit 25 selects; the slot's w is 0.
void setBufferedPosition(ParticleHeader* particle, const vector3& p);
// A copy of m whose rows 0, 1 and 2 (all four components) are multiplied
// by scale x, y and z; the translation row is copied unchanged.
matrix44& getScaledMatrix(const matrix44& m, const vector3& scale, matrix44& out);
// The same of the transform record a generator emits from: the joint's
// frame and its world scale.
matrix44& getScaledMatrix(const uEffectJoint& record, matrix44& out);
