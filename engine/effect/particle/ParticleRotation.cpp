// Oriented particles: the start angles and spin drawn at birth, the base
// orientation that can be folded into them, their per-frame advance, and
// the particle matrices built from angles, size and the generator's axes.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/unit/uBaseEffect.h"

#include <cmath>

namespace {

// A direction shorter than this is not normalised in getBaseRotationAngles, which avoids dividing
// by a length near zero.
constexpr float kRotDirectionFloor = 1.1920929e-7f;

// The order of the operands sets the sense of the turn in alignAxisTo: swapping them would reverse
// the rotation.
vector3 rotCross(const vector3& a, const vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// Rows 0-2 of the joint's world matrix applied to a direction.
vector3 rotByJoint(const vector3& v, const uEffectJoint* j) {
    // Without a joint the direction is already final. With one, the vector is multiplied as a row,
    // and row 3 is left out so that the joint's position cannot shift a direction. The result is
    // not normalised again.
    if (!j) return v;
    const auto& m = j->mMatrix.m;
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2], 0.0f};
}

matrix44 rotDiagonal(float x, float y, float z) {
    matrix44 m = {};
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    m.m[3][3] = 1.0f;
    return m;
}

} // namespace

// Returns the shortest rotation that carries a onto d; both must have unit length. The scalar s
// equals twice the cosine of half the angle, so dividing the cross product by it gives the axis
// times the sine of that half. For a = (1, 0, 0) and d = (0, 1, 0), c is 0, s is 1.414 and the
// result is (0, 0, 0.707, 0.707), a quarter turn about z.
quaternion cParticleGenerator::alignAxisTo(const vector3& a, const vector3& d) {
    const float c = a.x * d.x + a.y * d.y + a.z * d.z;
    // As c nears -1, s nears zero and the division would blow up, so directions this close to
    // opposite are handled as exactly opposite.
    if (c >= -0.999f) {
        const float s = std::sqrt(2.0f * (c + 1.0f));
        const vector3 x = rotCross(a, d);
        return {x.x / s, x.y / s, x.z / s, s / 2.0f};
    }
    // Opposite directions: a half turn about an axis square to a.
    vector3 h = {0.0f, 0.0f, 1.0f, 0.0f};
    // The helper axis must not be parallel to a, or the cross product vanishes. For a = (1, 0, 0)
    // the y test picks (0, 1, 0), and the cross product is (0, 0, 1).
    if (std::fabs(a.x) < 0.01f) h = {1.0f, 0.0f, 0.0f, 0.0f};
    else if (std::fabs(a.y) < 0.01f) h = {0.0f, 1.0f, 0.0f, 0.0f};
    vector3 n = rotCross(a, h);
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len > 0.0f) n = {n.x / len, n.y / len, n.z / len, 0.0f};
    // A quaternion takes half the angle, so a half turn uses a quarter turn here: the sine is 1
    // and the cosine practically 0.
    const float half = 1.5707964f;
    const float s = std::sin(half);
    return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

// Draws the angles from a curve or from three pairs, adds the base orientation, then mirrors.
// Mirroring comes last so that the base angles are mirrored too. On return spin holds speeds if
// 0x400 is set, curve seeds if 0x200000 is set, and otherwise zeros.
void cParticleGenerator::initParticleRotation(ParticleHeader* p, vector4& angles, vector4& spin, uint32_t anglePairs,
                                              uint32_t spinPairs, uint32_t curveOffset, bool spinOn, bool randomSign) {
    auto drawSpin = [&] {
        float sign = 1.0f;
        // One sign is drawn for the three axes together, so a reversed particle spins exactly
        // backwards rather than about a different axis.
        if (randomSign && (effectRandomIntB() & 1)) sign = -1.0f;
        float v[3];
        for (uint32_t i = 0; i < 3; ++i)
            v[i] = (effectRandomFloatB() * particleF(spinPairs + 8 * i + 4) + particleF(spinPairs + 8 * i)) * sign;
        spin = {v[0], v[1], v[2], 0.0f};
        p->mFlags2 |= 0x400;
    };
    spin = {0.0f, 0.0f, 0.0f, 0.0f};
    if (const uint8_t* c = particleCurve(curveOffset)) {
        vector4 seeds;
        if (drawCurveVector(p, c, angles, seeds)) {
            // The per-frame update evaluates the curve again with these seeds.
            p->mFlags2 |= 0x200000;
            spin = seeds;
        } else if (spinOn) {
            // No seeds need keeping in this case, so the spin slot is free for speeds.
            drawSpin();
        }
    } else {
        float v[3];
        for (uint32_t i = 0; i < 3; ++i)
            v[i] = effectRandomFloatB() * particleF(anglePairs + 8 * i + 4) + particleF(anglePairs + 8 * i);
        angles = {v[0], v[1], v[2], 0.0f};
        if (spinOn) drawSpin();
    }
    if (mStateFlags & 0x800) {
        const vector3 b = getBaseRotationAngles(p);
        angles = {angles.x + b.x, angles.y + b.y, angles.z + b.z, 0.0f};
    }
    // A mirror across x keeps turns about x and reverses those about y and z. The inner test on
    // 0x400 keeps curve seeds from being negated along with real speeds.
    if (mInitParticleFlags2 & 0x4000) {
        angles.y = -angles.y;
        angles.z = -angles.z;
        if (p->mFlags2 & 0x400) {
            spin.y = -spin.y;
            spin.z = -spin.z;
        }
    }
    angles.w = spin.w = 0.0f;
}

// Serves directed and shape particles alike, so both records must share the RotatingParticle part.
// Both history slots get the same angles, which gives the first step a valid older value.
void cParticleGenerator::initParticleRotationInRecord(ParticleHeader* p, uint32_t anglePairs, uint32_t spinPairs,
                                                      uint32_t curveOffset, bool spinOn, bool randomSign) {
    auto* r = static_cast<RotatingParticle*>(p);
    vector4 angles, spin;
    initParticleRotation(p, angles, spin, anglePairs, spinPairs, curveOffset, spinOn, randomSign);
    r->mAngles[0] = r->mAngles[1] = angles;
    r->mSpin = spin;
}

// Gives the base orientation as Euler angles in the order that buildParticleMatrixByRotation
// passes to setEuler, so that they can be added to the drawn angles. Axis and order are four-bit
// fields of mDrawConfig: 0x02010000 means axis 2 and order 1.
vector3 cParticleGenerator::getBaseRotationAngles(const ParticleHeader* p) const {
    const uint32_t axis = (mDrawConfig >> 24) & 0xF;
    const int order = int((mDrawConfig >> 16) & 0xF);
    quaternion q;
    // Axis 6, or a particle without flag 0x80, takes the joint's orientation, or the identity when
    // there is no joint.
    if (axis == 6 || !(p->mFlags & 0x80)) {
        q = quaternionFromRotation(mpJoint ? mpJoint->mMatrix : kIdentityMatrix);
    } else {
        const vector4& e = static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p))->mDirection;
        vector3 d = {e.x, e.y, e.z, 0.0f};
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (len >= kRotDirectionFloor) d = {d.x / len, d.y / len, d.z / len, 0.0f};
        // Flag 0x100 exempts the direction from the joint's matrix. buildParticleMatrixByRotation
        // makes the same test, and the two must agree.
        if (!(p->mFlags & 0x100)) d = rotByJoint(d, mpJoint);
        vector3 a;
        getEffectAxisVector(a, axis);
        q = alignAxisTo(a, d);
    }
    return q.toEuler(order);
}

void cParticleGenerator::buildParticleMatrixByAngle(matrix44& out, uint32_t frameFlags, const vector4& angles,
                                                    const vector4& direction, float size) const {
    buildParticleMatrixByRotation(out, frameFlags, angles, direction, {size, size, size, 0.0f});
}

void cParticleGenerator::buildParticleMatrixByRotation(matrix44& out, uint32_t frameFlags, const vector4& angles,
                                                       const vector4& direction, const vector4& scale) const {
    matrix44 r = kIdentityMatrix;
    r.setEuler({angles.x, angles.y, angles.z, 0.0f}, int((mDrawConfig >> 16) & 0xF));
    // Scaling before the rotation stretches the particle along its own axes; state flag 0x2000
    // puts the rotation first, so the stretch follows the fixed axes instead.
    const matrix44 s = rotDiagonal(scale.x, scale.y, scale.z);
    // A uniform scale commutes with the rotation, so the angle form shares this.
    matrix44 m = (mStateFlags & 0x2000) ? r * s : s * r;
    const uint32_t axis = (mDrawConfig >> 24) & 0xF;
    // Either the chosen axis is turned onto the particle's direction, or the generator's own
    // matrix supplies the orientation.
    if (particleMatrixTakesDirection(frameFlags)) {
        vector3 d = {direction.x, direction.y, direction.z, 0.0f};
        if (!(frameFlags & 0x100)) d = rotByJoint(d, mpJoint);
        vector3 a;
        getEffectAxisVector(a, axis);
        matrix44 q = kIdentityMatrix;
        setRotationRows(q, alignAxisTo(a, d));
        // These factors scale whole columns of the alignment, so they act on the x, y and z that
        // come out of it, not on the particle's local axes.
        const float k[3] = {mAxisScale.x, mAxisScale.y, mAxisScale.z};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) q.m[row][col] *= k[col];
        m = m * q;
    } else {
        m = m * mMatrix;
    }
    // Clearing row 3, its last element included, drops the translation brought in by mMatrix.
    // Callers get rotation and scale, and must take the position from elsewhere.
    for (int i = 0; i < 4; ++i) m.m[3][i] = 0.0f;
    out = m;
}

void cParticleGenerator::updateRotation(ParticleHeader* p, uint32_t curveOffset, float damping) {
    auto* r = static_cast<RotatingParticle*>(p);
    // The mSpin vector is passed on whether it holds speeds or curve seeds; the flags set at birth
    // tell which.
    advanceVector(p, r->mAngles[p->newest()], r->mAngles[p->older()], r->mSpin, curveOffset, damping);
}

void cParticleGenerator::storeStartVectors(ParticleHeader* p, vector4 pair[2], vector4& speed, const vector4& value,
                                           const vector4& second, bool mirrorX) {
    vector4 v = {value.x, value.y, value.z, 0.0f};
    vector4 s = {second.x, second.y, second.z, 0.0f};
    // Mirroring negates x in the value and in its speed, so (2, 1, 1) growing by 0.5 in x becomes
    // (-2, 1, 1) growing by -0.5. With 0x800000 set the second vector holds curve seeds and keeps
    // its sign.
    if (mirrorX && (p->mFlags2 & 0x4000)) {
        v.x = -v.x;
        if (!(p->mFlags2 & 0x800000)) s.x = -s.x;
    }
    pair[0] = pair[1] = v;
    speed = s;
}
