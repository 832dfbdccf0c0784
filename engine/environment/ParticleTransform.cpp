/*
 * Writes a particle's position slot and builds scaled copies of a frame; the joint overload hands
 * its matrix and world scale to the general one.
 */
#include "engine/environment/ParticleTransform.h"

#include "engine/effect/particle/ParticleRecords.h"
#include "engine/effect/particle/uEffectJoint.h"

void setBufferedPosition(ParticleHeader* particle, const vector3& p) {
    particle->mPos[particle->older()] = {p.x, p.y, p.z, 0.0f};
}

matrix44& getScaledMatrix(const matrix44& m, const vector3& scale, matrix44& out) {
    const float k[3] = {scale.x, scale.y, scale.z};
    // Scaling works on the copy, so m and out may be the same matrix.
    out = m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] *= k[r];
    return out;
}

matrix44& getScaledMatrix(const uEffectJoint& record, matrix44& out) {
    return getScaledMatrix(record.mMatrix, record.mWorldScale, out);
}
