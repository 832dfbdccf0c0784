// Birth placement and the emitter shapes built so far: attached (0),
// effect-defined (7) and the flying shapes 1, 2, 9 and 10.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/EffectCurveEval.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/resource/rEffectStrip.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/model/uModel.h"

#include <cmath>
#include <cstring>

namespace {

// The nearest 1/4096 turn of a, modulo 4096, by the float rounding trick.
uint32_t birthAngleIndex(float a) {
    // The constant is 1.5 * 2^23, where neighbouring floats are 1 apart, so the addition rounds to
    // an integer that sits in the low mantissa bits. Negative input wraps as well: -1 gives 0xFFF.
    // It holds for magnitudes below 2^22.
    const float f = a + 12582912.0f;
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u & 0xFFF;
}
float birthSin(uint32_t i) { return gSineTable[i & 0xFFF]; }
// Cosine is the sine a quarter turn, 1024 entries, ahead; the mask wraps past the table end.
float birthCos(uint32_t i) { return gSineTable[(i + 1024) & 0xFFF]; }
// 1 - sin(r x pi/2): the radial weight.
float radialWeight(float r) { return 1.0f - gSineTable[birthAngleIndex(r * 1024.0f)]; }

vector4 v4(float x, float y, float z) { return {x, y, z, 0.0f}; }
vector3 v3(const vector4& v) { return {v.x, v.y, v.z, 0.0f}; }
vector4 v4(const vector3& v) { return {v.x, v.y, v.z, 0.0f}; }
float lengthSq(const vector4& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
// Normalised, or the vector itself when shorter than FLT_EPSILON.
vector4 normalisedOrSelf(const vector4& v) {
    const float l = std::sqrt(lengthSq(v));
    return l >= kEffectEpsilon ? v4(v.x / l, v.y / l, v.z / l) : v;
}
vector4 scaleBy(const vector4& v, const vector3& s) { return v4(v.x * s.x, v.y * s.y, v.z * s.z); }
vector4 rotateBy(const vector4& v, const matrix44& m) { return v4(transformVector(v3(v), m)); }
// t = 0 gives a and t = 1 gives b; t is not clamped, so values outside that range extrapolate.
vector4 mix(const vector4& a, const vector4& b, float t) {
    return v4((1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y, (1 - t) * a.z + t * b.z);
}

const vector3 kUnitScale = {1.0f, 1.0f, 1.0f, 0.0f};

} // namespace

// ---- placement ----

vector4 cParticleGenerator::getVolumePosition(uint32_t serial, uint32_t kind, uint32_t n, const float* b) {
    // Leaves before any random draw, so an unused kind does not advance the generator.
    if (kind == 0 || kind > 8) return v4(0, 0, 0);
    float g;
    // g spreads births evenly by serial. With n = 4, kinds 1 to 3 run through 0, 0.25, 0.5, 0.75,
    // 1 and reach both faces, while the other kinds stop at 0.75, because on a circle 1 would
    // repeat 0. Without a division g is random.
    if (n > 0) g = kind <= 3 ? float(serial % (n + 1)) / float(n) : float(serial % n) / float(n);
    else g = effectRandomFloatA();
    const float r1 = effectRandomFloatA(), r2 = effectRandomFloatA();
    const float r3 = kind >= 7 ? effectRandomFloatA() : 0.0f;
    // Base and random range alternate for each axis. The box kinds 1 to 3 use the bases alone, as
    // half sizes.
    const float Bx = b[0], Rx = b[1], By = b[2], Ry = b[3], Bz = b[4], Rz = b[5];
    const uint32_t a = birthAngleIndex(g * 4096.0f);
    vector4 o;
    switch (kind) {
    // Maps 0 to 1 onto both sides of the centre: g = 0.25 with Bx = 2 gives -1. Kinds 1 to 3
    // differ in the axis that gets the even spread.
    case 1: o = v4((2 * g - 1) * Bx, (2 * r1 - 1) * By, (2 * r2 - 1) * Bz); break;
    case 2: o = v4((2 * r1 - 1) * Bx, (2 * g - 1) * By, (2 * r2 - 1) * Bz); break;
    case 3: o = v4((2 * r1 - 1) * Bx, (2 * r2 - 1) * By, (2 * g - 1) * Bz); break;
    // Kinds 4 to 6 are cylinders about x, y and z: g is the angle, r2 the place along the axis,
    // and w the share of the radial range.
    case 4: {
        // The weight falls from 1 at r1 = 0 to 0 at r1 = 1 and is about 0.29 at 0.5, so births
        // gather towards the base radius.
        const float w = radialWeight(r1);
        o = v4(Bx + r2 * Rx, (By + Ry * w) * birthCos(a), (Bz + Rz * w) * birthSin(a));
        break;
    }
    case 5: {
        const float w = radialWeight(r1);
        o = v4((Bx + Rx * w) * birthSin(a), By + r2 * Ry, (Bz + Rz * w) * birthCos(a));
        break;
    }
    case 6: {
        const float w = radialWeight(r1);
        o = v4((Bx + Rx * w) * birthCos(a), (By + Ry * w) * birthSin(a), Bz + r2 * Rz);
        break;
    }
    default: {
        const float w = radialWeight(r2);
        const uint32_t az = birthAngleIndex(r1 * 4096.0f);
        // Angle down from the +y axis: kind 7 covers half a turn and so a whole sphere, kind 8 a
        // quarter turn and so the +y half. Here g spreads this angle, and the azimuth is random.
        const uint32_t p = birthAngleIndex(g * (kind == 7 ? 2048.0f : 1024.0f));
        o = v4((Bx + Rx * w) * birthSin(az) * birthSin(p), (By + r3 * Ry) * birthCos(p),
               (Bz + Rz * w) * birthCos(az) * birthSin(p));
        break;
    }
    }
    return scaleBy(o, mEmitterScale);
}

// Same shapes as getVolumePosition, but the sizes come from a vector curve at the emitter's time.
// The random shares go into the curve as its variation weights instead of scaling a separate
// range.
vector4 cParticleGenerator::getCurveVolumePosition(uint32_t serial) {
    const uint32_t kind = mVolumeKind, n = mDivision;
    const uint8_t* curve = commonCurve(common16(0xE2));
    if (kind == 0 || kind > 8 || !curve) return v4(0, 0, 0);
    float g;
    if (n > 0) g = kind <= 3 ? float(serial % (n + 1)) / float(n) : float(serial % n) / float(n);
    else g = effectRandomFloatA();
    const float r1 = effectRandomFloatA(), r2 = effectRandomFloatA();
    const float r3 = kind >= 7 ? effectRandomFloatA() : 0.0f;
    // The box kinds keep zero weights, so the curve adds no variation to their half sizes.
    float f[3] = {0.0f, 0.0f, 0.0f};
    if (kind >= 4 && kind <= 6) {
        const float w = radialWeight(r1);
        f[0] = f[1] = f[2] = w;
        // The component along the cylinder's axis takes its own random number in place of the
        // radial weight: kind 4 sets f[0], kind 5 f[1], kind 6 f[2].
        f[kind - 4] = r2;
    } else if (kind >= 7) {
        const float w = radialWeight(r2);
        f[0] = w, f[1] = r3, f[2] = w;
    }
    vector3 c = {};
    // Without an owner the raw age is the curve time.
    const uint32_t t = mpOwner ? mpOwner->getCurveTime(curve, mAge) : mAge;
    cEffectCurve::evalVector3(&c, curve, t, f);
    const uint32_t a = birthAngleIndex(g * 4096.0f);
    vector4 o;
    switch (kind) {
    case 1: o = v4((2 * g - 1) * c.x, (2 * r1 - 1) * c.y, (2 * r2 - 1) * c.z); break;
    case 2: o = v4((2 * r1 - 1) * c.x, (2 * g - 1) * c.y, (2 * r2 - 1) * c.z); break;
    case 3: o = v4((2 * r1 - 1) * c.x, (2 * r2 - 1) * c.y, (2 * g - 1) * c.z); break;
    case 4: o = v4(c.x, c.y * birthCos(a), c.z * birthSin(a)); break;
    case 5: o = v4(c.x * birthSin(a), c.y, c.z * birthCos(a)); break;
    case 6: o = v4(c.x * birthCos(a), c.y * birthSin(a), c.z); break;
    default: {
        const uint32_t az = birthAngleIndex(r1 * 4096.0f);
        const uint32_t p = birthAngleIndex(g * (kind == 7 ? 2048.0f : 1024.0f));
        o = v4(c.x * birthSin(az) * birthSin(p), c.y * birthCos(p), c.z * birthCos(az) * birthSin(p));
        break;
    }
    }
    return scaleBy(o, mEmitterScale);
}

// Mode 1 points outwards along l and mode 2 back to the origin. A birth exactly at the origin
// keeps a zero direction in both, since there is nothing to normalise.
vector4 cParticleGenerator::getBirthDirection(const vector4& l) const {
    switch (mDirectionMode) {
    case 1: return normalisedOrSelf(l);
    case 2: return normalisedOrSelf(v4(-l.x, -l.y, -l.z));
    case 3: return mpOwner ? v4(mpOwner->mDir) : v4(0, 0, 0);
    default: return v4(0, 0, 1);
    }
}

// ---- strips ----

namespace {

const rEffectStrip* placementStrip(const void* set) {
    // One null result covers both a missing resource set and a set without a strip, so callers
    // test a single pointer.
    return set ? static_cast<const rEffectList::cResourceSet*>(set)->mpStrip : nullptr;
}

// Selection bit 26: skinned when the strip asks for it and the effect's paths follow its parent.
uint32_t stripSkinBit(const uEffect* owner, uint32_t word) {
    return (word & 0x4000) && owner && owner->hasControl(uBaseEffect::CTRL_PARENT_MODEL) ? 0x4000000u : 0u;
}

} // namespace

// The slot over count by the strip word's order bits; false for an empty part.
static bool stripSlot(cParticleGenerator* g, uint32_t word, uint32_t serial, uint32_t count, uint32_t& slot) {
    // The order bits choose forward (0x100), backward (0x200) or random; forward wins if both are
    // set. For a count of 5, serials 0 to 5 give 0, 1, 2, 3, 4, 0 forward and 4, 3, 2, 1, 0, 4
    // backward. slot is left alone on false.
    if (count == 0) return false;
    if (word & 0x100) slot = serial % count;
    else if (word & 0x200) slot = count - (serial % count) - 1;
    else slot = g->effectRandomIntA() % count;
    return true;
}

// Picks a single strip point and records part, index and count in info for evalStripPosition. On
// false info is unchanged, and the caller places the particle without the strip.
bool cParticleGenerator::selectStripPoint(ParticleBirthInfo* info, uint32_t serial) {
    const rEffectStrip* strip = placementStrip(mpResourceSet);
    const uint32_t word = common32(0xAC), parts = strip ? strip->getPartCount() : 0;
    // The upper half of the word is the fixed part number; bit 0x2000 replaces it with a random
    // one when the strip has parts.
    uint32_t part = word >> 16;
    if ((word & 0x2000) && parts) part = effectRandomIntA() % parts;
    const uint32_t count = strip ? strip->getPartVertexCount(part) : 0;
    uint32_t slot = 0;
    if (!stripSlot(this, word, serial, count, slot)) return false;
    info->mStrip = (part & 0xFFFF) | stripSkinBit(mpOwner, word);
    info->mStripIndex = uint16_t(slot);
    info->mStripCount = uint16_t(count);
    return true;
}

// Picks a starting point and a fraction towards the next one. With a division the slots are spread
// evenly along the strip; without one a whole segment is picked and the fraction is random or the
// middle.
bool cParticleGenerator::selectStripSegment(ParticleBirthInfo* info, uint32_t serial) {
    const rEffectStrip* strip = placementStrip(mpResourceSet);
    const uint32_t word = common32(0xAC), parts = strip ? strip->getPartCount() : 0;
    const bool closed = word & 0x800, randomPart = word & 0x2000;
    uint32_t part = word >> 16;
    uint32_t c = strip ? strip->getPartVertexCount(part) : 0;
    uint32_t index = 0;
    float fraction = 0.0f;
    const uint32_t n = mDivision;
    if (n > 0) {
        uint32_t k = 0;
        if (!stripSlot(this, word, serial, n, k)) return false;
        if (randomPart && parts) {
            // The slots are spread over all parts in a row. With 2 parts, n = 4 and k = 3, t is
            // 1.5: part 1, halfway. On an open part of 5 points that is 0.5 * 4 = 2, so index 2
            // with fraction 0.
            const float t = float(k) * float(parts) / float(n);
            part = uint32_t(effectTruncate(t));
            // k is below n, so t should stay below parts; this catches float rounding up to the
            // end.
            if (part >= parts) part = parts - 1;
            c = strip->getPartVertexCount(part);
            // A closed strip has as many segments as points, because the last one returns to the
            // first point; an open strip has one fewer.
            const uint32_t s = closed ? c : (c ? c - 1 : 0);
            const float u = (t - float(part)) * float(s);
            index = uint32_t(effectTruncate(u));
            fraction = u - float(index);
        } else if (closed) {
            // On a closed strip the slot after the last would be the start again, so the division
            // is by n. With c = 4, n = 8 and k = 3, u is 1.5: index 1, fraction 0.5.
            const float u = float(k) * float(c) / float(n);
            index = uint32_t(effectTruncate(u));
            fraction = u - float(index);
        } else if (k >= n - 1) {
            // The last slot of an open strip is its last point with fraction 0, which
            // evalStripPosition turns into the end of the last segment. It also takes n = 1, which
            // would divide by zero below.
            index = c ? c - 1 : 0;
        } else {
            // The slots include both ends: with c = 5, n = 3 and k = 1, u is 1 * 4 / 2 = 2, the
            // middle point.
            const float u = float(k) * float(c ? c - 1 : 0) / float(n - 1);
            index = uint32_t(effectTruncate(u));
            fraction = u - float(index);
        }
    } else {
        if (randomPart && parts) {
            part = effectRandomIntA() % parts;
            c = strip->getPartVertexCount(part);
        }
        const uint32_t s = closed ? c : (c ? c - 1 : 0);
        uint32_t slot = 0;
        // An open part with a single point has no segment, so the count falls back to c and that
        // point can still be picked.
        if (!stripSlot(this, word, serial, s ? s : c, slot)) return false;
        index = slot;
        fraction = (word & 0x1000) ? 0.5f : effectRandomFloatA();
    }
    // With a division the slot was taken over n, not over the points, so an empty part can come
    // this far; c - 1 below would wrap around.
    if (c == 0) return false;
    info->mStrip = (part & 0xFFFF) | (closed ? 0x8000000u : 0u) | stripSkinBit(mpOwner, word);
    info->mStripIndex = uint16_t(index < c ? index : c - 1);
    info->mStripCount = uint16_t(c);
    info->mFraction = fraction;
    return true;
}

bool cParticleGenerator::selectStripTriangle(ParticleBirthInfo* info, uint32_t serial) {
    const rEffectStrip* strip = placementStrip(mpResourceSet);
    const uint32_t word = common32(0xAC), parts = strip ? strip->getPartCount() : 0;
    uint32_t part = word >> 16;
    if ((word & 0x2000) && parts) {
        const uint32_t drawn = effectRandomIntA() % parts;
        // A drawn part without triangles is passed over in favour of the fixed part from the word.
        if (strip->getPartTriangleCount(drawn)) part = drawn;
    }
    const uint32_t count = strip ? strip->getPartTriangleCount(part) : 0;
    uint32_t slot = 0;
    if (!stripSlot(this, word, serial, count, slot)) return false;
    // Equal weights put the point at the centre of the triangle, which is what bit 0x1000 keeps.
    float a = 1.0f / 3.0f, b = 1.0f / 3.0f;
    if (!(word & 0x1000)) {
        a = effectRandomFloatA();
        // b takes a share of what a leaves, so the third weight, 1 - (a + b), does not go
        // negative: a = 0.6 and a draw of 0.5 give b = 0.2 and 0.2 for the third.
        b = (1.0f - a) * effectRandomFloatA();
    }
    info->mStrip = (part & 0xFFFF) | stripSkinBit(mpOwner, word);
    info->mStripIndex = uint16_t(slot);
    info->mStripCount = uint16_t(count);
    info->mFraction = a;
    info->mFraction2 = b;
    return true;
}

// Turns a stored selection into a point and normal. A true return means pos is final and must not
// go through the joint again; false means it is local and the caller applies scale and matrix.
// placed tells the caller whether pos is to be used at all.
bool cParticleGenerator::evalStripPosition(const ParticleBirthInfo* info, vector4& pos, vector4& normal, bool& placed) {
    placed = false;
    pos = normal = v4(0, 0, 0);
    const rEffectStrip* strip = placementStrip(mpResourceSet);
    const uint32_t mode = common32(0xAC) & 0xFF;
    if (!strip || mode > 4) return false;
    const uint32_t part = info->mStrip & 0xFFFF;
    uint32_t c = mode == 4 ? strip->getPartTriangleCount(part) : strip->getPartVertexCount(part);
    // A part without points, or beyond the strip's parts, places nothing.
    if (c == 0) return false;
    // The count noted at selection limits the current one, so the smaller is used: 10 noted and 6
    // present gives 6, and 6 noted with 10 present also gives 6. A noted 0 is ignored.
    if (c != info->mStripCount) c = info->mStripCount ? (info->mStripCount < c ? info->mStripCount : c) : c;
    uModel* model = nullptr;
    // Without the skin bit or a parent model the plain strip calls run, and the joint transform is
    // left to the caller.
    if ((info->mStrip & 0x4000000u) && mpOwner) model = kxCast<uModel>(mpOwner->mpParent);
    const vector3 o = v3(info->mOffset);
    const uint8_t joint = uint8_t(mParentJointNo);
    uint32_t i = info->mStripIndex < c ? info->mStripIndex : c - 1;
    float t = info->mFraction;
    const bool closed = info->mStrip & 0x8000000u;
    uint32_t effective = mode;
    // A part too short for its mode evaluates as a line.
    if ((mode == 2 && c < 3) || (mode == 3 && c < 4)) effective = 1;
    // On an open strip, fraction 0 at the last point is the end of the last segment.
    if (effective >= 1 && effective <= 3 && !closed && c >= 2 && i >= c - 1) i = c - 2, t = 1.0f;
    bool ok = false, skinned = false;
    switch (effective) {
    case 0:
        if (model) skinned = ok = strip->getVertexOnModel(part, i, o, mEmitterScale, model, joint, &pos, &normal);
        else ok = strip->getVertex(part, i, mEmitterScale, &pos, &normal);
        break;
    case 1: {
        // The modulo closes the loop from the last point to the first. With a single point j
        // equals i, so both ends are that point.
        const uint32_t j = (i + 1) % c;
        if (model)
            skinned = ok = strip->getInterpolatedSkinnedPoint(part, i, j, t, o, mEmitterScale, model, joint, &pos, &normal);
        else ok = strip->getInterpolatedPoint(part, i, j, t, mEmitterScale, &pos, &normal);
        break;
    }
    case 2: {
        const uint32_t j = (i + 1) % c, k = (i + 2) % c;
        // On the last segment of an open strip k wraps to the start, so there is no third point
        // and a straight line is used: c = 5 and i = 3 give j = 4 and k = 0.
        if (!closed && j >= k) {
            if (model)
                skinned = ok =
                    strip->getInterpolatedSkinnedPoint(part, i, j, t, o, mEmitterScale, model, joint, &pos, &normal);
            else ok = strip->getInterpolatedPoint(part, i, j, t, mEmitterScale, &pos, &normal);
        } else if (model) {
            skinned = ok = strip->getHermitePointOnModel(part, i, j, k, t, o, mEmitterScale, model, joint, &pos, &normal);
        } else {
            ok = strip->getHermitePoint(part, i, j, k, t, mEmitterScale, &pos, &normal);
        }
        break;
    }
    case 3: {
        // w holds the four curve points and seg says which of the three spans between them
        // contains t. On a closed strip i is the second point, so seg stays 1 and the window
        // wraps: c = 5 and i = 0 give 4, 0, 1, 2.
        uint32_t w[4], seg = 1;
        if (closed) {
            if (i == 0) w[0] = c - 1, w[1] = 0, w[2] = 1, w[3] = 2;
            else if (i == c - 2) w[0] = c - 3, w[1] = c - 2, w[2] = c - 1, w[3] = 0;
            else if (i == c - 1) w[0] = c - 2, w[1] = c - 1, w[2] = 0, w[3] = 1;
            else w[0] = i - 1, w[1] = i, w[2] = i + 1, w[3] = i + 2;
        } else {
            // An open strip cannot wrap, so at the ends the window stays inside and seg moves
            // instead: c = 6 and i = 4 give seg 2 and points 2, 3, 4, 5. The line fallback for
            // short parts guarantees four points here.
            seg = i == 0 ? 0 : i == c - 2 ? 2 : 1;
            for (uint32_t n = 0; n < 4; ++n) w[n] = i - seg + n;
        }
        if (model)
            skinned = ok = strip->getLagrangePointOnModel(part, w, seg, t, o, mEmitterScale, model, joint, &pos, &normal);
        else ok = strip->getLagrangePoint(part, w, seg, t, mEmitterScale, &pos, &normal);
        break;
    }
    default: {
        const float a = info->mFraction, b = info->mFraction2;
        if (model)
            skinned = ok = strip->getTrianglePointOnModel(part, i, a, b, 1.0f - (a + b), o, mEmitterScale, model, joint,
                                                         &pos, &normal);
        else ok = strip->getTrianglePoint(part, i, a, b, 1.0f - (a + b), mEmitterScale, &pos, &normal);
        break;
    }
    }
    placed = ok || model;
    // The skinned calls were already given the offset, so it must not be added a second time.
    if (skinned) return true;
    // The plain form: the strip point plus the birth offset, in local space.
    pos = v4(pos.x + o.x, pos.y + o.y, pos.z + o.z);
    return false;
}

// Builds the local offset l from volume and joint motion, then places it through the strip or the
// joint. The order matters, since the direction is worked out from l and the strip adds its point
// to l. False means the birth cast refused the particle.
bool cParticleGenerator::initBirth(ParticleHeader* p, ParticleEmitterRecord* e, ParticleBirthInfo* info,
                                   float fraction) {
    vector4 l = v4(0, 0, 0), d = v4(0, 0, 0);
    bool hasPos = false, hasDir = false;
    // Without a joint, unit scale and identity leave local values as they are.
    const vector3& ws = mpJoint ? mpJoint->mWorldScale : kUnitScale;
    const matrix44& m = mpJoint ? mpJoint->mMatrix : kIdentityMatrix;
    if (mVolumeKind) {
        if (common16(0xE2)) {
            l = getCurveVolumePosition(p->mSerial);
        } else {
            float numbers[6];
            for (int i = 0; i < 6; ++i) numbers[i] = commonF(0x90 + 4 * i);
            l = getVolumePosition(p->mSerial, mVolumeKind, mDivision, numbers);
        }
        hasPos = true;
    }
    // Shifts the birth back along the joint's path by the given fraction, so births within one
    // frame spread along it. With a joint that moved from 10 to 14, no rotation and fraction 0.5,
    // the birth lands on 12.
    if (const uint32_t inherit = mDrawConfig & 0xFF) {
        // Mode 1 from where the joint stood before this frame, others from its second frame.
        const vector4 o = v4(m.m[3][0], m.m[3][1], m.m[3][2]);
        vector4 v = o;
        if (mpJoint) v = inherit == 1 ? mpJoint->mPrevPos : v4(mpJoint->mMatrix2.m[3][0], mpJoint->mMatrix2.m[3][1],
                                                               mpJoint->mMatrix2.m[3][2]);
        // The offset is divided by the joint scale because the placement below multiplies by it;
        // an axis scaled to zero gives 0 rather than a division by zero.
        auto div = [](float a, float s) { return s != 0.0f ? a / s : 0.0f; };
        l.x += div((v.x - o.x) * fraction, ws.x);
        l.y += div((v.y - o.y) * fraction, ws.y);
        l.z += div((v.z - o.z) * fraction, ws.z);
        hasPos = true;
    }
    if (mDirectionMode) d = getBirthDirection(l), hasDir = true;
    vector4 pos;
    bool skinned = false;
    if (!placementStrip(mpResourceSet)) {
        // With neither volume nor inherited motion the particle starts at the joint's origin.
        pos = hasPos ? v4(transformPoint(v3(scaleBy(l, ws)), m)) : v4(m.m[3][0], m.m[3][1], m.m[3][2]);
        if (common8(0xAA) & 0x10) {
            // The cast gets a copy, because its change to the direction is taken over just when
            // bit 0x20 is set or a direction already existed.
            vector4 d2 = d;
            if (!castBirthPosition(pos, l, d2, hasDir)) return false;
            if (common8(0xAA) & 0x20) d = d2, hasDir = true;
            else if (hasDir) d = d2;
        }
        info->mOffset = l;
    } else {
        // Must be set before the strip is evaluated, as evalStripPosition adds this offset to the
        // strip point.
        info->mOffset = l;
        const uint32_t word = common32(0xAC), mode = word & 0xFF;
        bool selected = false;
        if (mode == 0) selected = selectStripPoint(info, p->mSerial);
        else if (mode <= 3) selected = selectStripSegment(info, p->mSerial);
        else if (mode == 4) selected = selectStripTriangle(info, p->mSerial);
        vector4 n = v4(0, 0, 0);
        if (selected) {
            bool placed = false;
            vector4 at;
            skinned = evalStripPosition(info, at, n, placed);
            // If nothing was placed, l keeps the volume and motion offset, and the particle is
            // born as if at the joint.
            if (placed) l = at;
        }
        if (skinned) {
            // A skinned point is already final, so the joint's scale and matrix are left out.
            pos = l;
            if (word & 0x400) {
                // The result is flagged below as not needing the joint again, so a kept direction
                // has to be rotated here.
                if (hasDir) d = rotateBy(d, m);
            } else {
                d = n, hasDir = true;
            }
        } else {
            pos = v4(transformPoint(v3(scaleBy(l, ws)), m));
            // With bit 0x400 clear the strip normal becomes the direction. With it set, the
            // direction is worked out again from l, which by now may include the strip point.
            if (!(word & 0x400)) d = n, hasDir = true;
            else if (mDirectionMode) d = getBirthDirection(l), hasDir = true;
        }
    }
    // Both stored steps start equal, so the first blend between them does not streak in from an
    // old position.
    p->mPos[0] = p->mPos[1] = pos;
    // Bit 0x80 says a direction exists and 0x100 that it has already been through the joint;
    // placeAttached and computeEmitDirection depend on both. The upper half of the flags is kept.
    p->mFlags = (p->mFlags & 0xFFFF0000u) | mInitParticleFlags | (hasDir ? 0x80u : 0u) |
                (hasDir && skinned ? 0x100u : 0u);
    e->mDirection = d;
    return true;
}

// ---- emitter records ----

void cParticleGenerator::initEmitterRecord(ParticleEmitterRecord* e) {
    // The low two bits become the state: 1 moves with collision and 2 without. The advance methods
    // also know 0, which leaves the particle as it is, and 3, which ends it.
    e->mMotion &= 0x0F;
    if (mpCollisionBlock) {
        e->mMotion = uint8_t((e->mMotion & ~3u) | 1);
        e->mSkip = uint8_t(collision8(2));
        const uint32_t draw = effectRandomIntA();
        const uint32_t range = collision16(38);
        // The range is inclusive: base 2 with range 3 gives 2 to 5. The number is drawn
        // beforehand, so it is used up even when the range is 0.
        e->mBounces = uint8_t(range ? collision16(36) + draw % (range + 1) : collision16(36));
        e->mBounceFactor = e->mBounces ? collisionF(40) + effectRandomFloatA() * collisionF(44) : 0.0f;
        e->mRadius = collisionF(8);
        if (collisionF(4) != 0.0f) e->mMotion |= 0x10;
    } else {
        e->mMotion = uint8_t((e->mMotion & ~3u) | 2);
        e->mSkip = e->mBounces = 0;
        e->mBounceFactor = e->mRadius = 0.0f;
    }
    // Bit 4 makes placeFlight scale gravity by the joint's height scale; emitter flag 2 turns that
    // off.
    e->mMotion = uint8_t((emitter32(0) & 2) ? (e->mMotion & ~4u) : (e->mMotion | 4u));
    e->mForceKind = uint8_t(emitter8(4));
    e->mForce = emitterF(8) + effectRandomFloatA() * emitterF(12);
}

// Stores the birth selection in the record, so that advanceAttached can find the same strip point
// again on each step.
void cParticleGenerator::placeAttached(ParticleHeader* p, ParticleEmitterRecord* e, const ParticleBirthInfo* info) {
    auto* a = static_cast<AttachedEmitterRecord*>(e);
    a->mOffset = info->mOffset;
    a->mStrip = info->mStrip;
    a->mStripIndex = info->mStripIndex;
    a->mStripCount = info->mStripCount;
    a->mFraction = info->mFraction;
    a->mFraction2 = info->mFraction2;
    // These two bits are reused to remember which direction flags the particle had at birth, so
    // what came with the selection is cleared first.
    a->mStrip &= ~0x3000000u;
    if (p->mFlags & 0x180) {
        const float s = commonF(176) + effectRandomFloatA() * commonF(180);
        e->mDirection = v4(e->mDirection.x * s, e->mDirection.y * s, e->mDirection.z * s);
        a->mStrip |= (p->mFlags & 0x80 ? 0x1000000u : 0u) | (p->mFlags & 0x100 ? 0x2000000u : 0u);
    }
}

bool cParticleGenerator::advanceAttached(ParticleHeader* p, ParticleEmitterRecord* e, uint32_t hold) {
    auto* a = static_cast<AttachedEmitterRecord*>(e);
    const vector3& ws = mpJoint ? mpJoint->mWorldScale : kUnitScale;
    const matrix44& m = mpJoint ? mpJoint->mMatrix : kIdentityMatrix;
    // The old position has to be read before both steps are overwritten, since the collision test
    // needs the distance moved.
    const vector4 p0 = p->mPos[p->newest()];
    vector4 pos;
    const uint32_t mode = common32(0xAC) & 0xFF;
    if (placementStrip(mpResourceSet) && mode <= 4) {
        ParticleBirthInfo info = {};
        info.mOffset = a->mOffset;
        info.mStrip = a->mStrip;
        info.mStripIndex = a->mStripIndex;
        info.mStripCount = a->mStripCount;
        info.mFraction = a->mFraction;
        info.mFraction2 = a->mFraction2;
        vector4 at, n;
        bool placed = false;
        // The place is evaluated afresh from the stored selection, so the particle follows a
        // moving strip or model. A true return means position and normal need no joint transform,
        // hence both flags.
        if (evalStripPosition(&info, at, n, placed)) {
            pos = at;
            p->mFlags |= 0x180;
        } else {
            pos = v4(transformPoint(v3(scaleBy(placed ? at : a->mOffset, ws)), m));
            p->mFlags |= 0x80;
        }
        e->mDirection = v4(n.x, n.y, n.z);
    } else {
        // A strip mode outside 0-4 keeps the stored offset through the joint.
        pos = v4(transformPoint(v3(scaleBy(a->mOffset, ws)), m));
        if (a->mStrip & 0x1000000u) p->mFlags |= 0x80;
    }
    // Writing both steps fixes the particle to its new place, with no blend from the previous one.
    p->mPos[0] = p->mPos[1] = pos;
    // A held step is placed but not tested for collision.
    if (hold) {
        p->mFlags |= 0x800;
        return true;
    }
    if ((e->mMotion & 3) == 1) {
        // An attached particle keeps its place: the corrected values are dropped.
        const vector4 m = v4(pos.x - p0.x, pos.y - p0.y, pos.z - p0.z);
        vector4 p1 = pos, v = m;
        const uint32_t r = collideParticle(e, p0, m, p1, v);
        // Bit 0 of the result ends the particle; the other bits are passed on to its flags.
        if (r & 1) return false;
        p->mFlags |= r;
    }
    return true;
}

void cParticleGenerator::placeByEffect(ParticleHeader* p, ParticleEmitterRecord* e, const ParticleBirthInfo* info) {
    uint32_t channel;
    std::memcpy(&channel, &info->mChannel, 4);   // the hook takes the value's bits
    if (mpOwner) mpOwner->placeCustomParticle(this, p, e, info, channel);
}

bool cParticleGenerator::advanceByEffect(ParticleHeader* p, ParticleEmitterRecord* e, uint32_t hold) {
    const uint32_t state = e->mMotion & 3;
    // States 0 and 3 are settled here without asking the owner: the first keeps the particle
    // unchanged, the second ends it.
    if (state == 0) return true;
    if (state == 3) return false;
    return mpOwner ? mpOwner->advanceCustomParticle(this, p, e, hold) : true;
}

// ---- flight ----

vector4 cParticleGenerator::getJointMoveDelta() const { return mpJoint ? mpJoint->mDelta : v4(0, 0, 0); }

// Turns the emit axis by the angles, then blends it with the birth direction d. In f, bit 0x80
// says d is valid, 0x100 that it has already been through the joint, and 0x200 leaves out the
// joint rotation.
vector4 cParticleGenerator::computeEmitDirection(const vector3& angles, const vector4& d, uint32_t f) {
    vector3 a = angles;
    const uint32_t code = (mStateFlags >> 4) & 0xF, order = mStateFlags & 0xF;
    // Mirrors the emission by changing the angles before the rotation; which ones change depends
    // on the axis code.
    if (mInitParticleFlags2 & 0x4000) {
        if (code <= 1) a.x = -a.x, a.y = 3.1415927f - a.y;
        else if (code <= 3) a.z = -a.z, a.y = -a.y;
        else if (code <= 6) a.y = -a.y;
    }
    vector3 r;
    rotateAxisVector(r, a, order, code);
    vector4 v = v4(r);
    // The share of d in the blend is drawn only when there is a direction, so other calls use no
    // random number.
    const float t = (f & 0x80) ? commonF(176) + effectRandomFloatA() * commonF(180) : 0.0f;
    const vector3& s = mpJoint ? mpJoint->mWorldScale : kUnitScale;
    const matrix44& m = mpJoint ? mpJoint->mMatrix : kIdentityMatrix;
    const bool dir = f & 0x80, world = f & 0x100;
    if (!(f & 0x200)) {
        // A local d is blended first and goes through the joint together with the axis. A d
        // already rotated is blended after the axis has been through the joint, or it would be
        // rotated twice.
        if (dir && !world) v = rotateBy(scaleBy(normalisedOrSelf(mix(v, d, t)), s), m);
        else if (dir) v = mix(rotateBy(scaleBy(v, s), m), scaleBy(d, s), t);
        else v = rotateBy(scaleBy(v, s), m);
    } else {
        if (!dir) v = scaleBy(v, s);
        else if (!world) v = scaleBy(normalisedOrSelf(mix(v, d, t)), s);
        else v = mix(scaleBy(v, s), scaleBy(d, s), t);
    }
    v.w = 0.0f;
    return v;
}

// Fills the record in dependent order: follow flags, direction, speed, gravity and fall, then the
// velocity from direction and speed. Values that stay on a curve set a flag here, and
// advanceFlight evaluates them again on each step.
void cParticleGenerator::placeFlight(ParticleHeader* p, ParticleEmitterRecord* e, uint32_t shape) {
    auto* r = static_cast<FlightEmitterRecord*>(e);
    const bool following = (mpJoint && (mpJoint->mFlags & uEffectJoint::FLAG_EVERY_STEP)) || (mType & TYPE_REFRESH);
    // Shapes 1 and 2 support curves and joint following; the others take the plain random ranges.
    const bool full = shape == 1 || shape == 2;
    const uint32_t e0 = emitter32(0);
    r->mFollow = 0;
    vector4 s;
    if (full) {
        if (following) {
            r->mFollow |= FlightEmitterRecord::FOLLOW_FIRST;
            // Either of two emitter bits turns on joint following; 0x20 also limits it to a random
            // number of steps.
            if (e0 & 0x28) r->mFollow |= FlightEmitterRecord::FOLLOW_JOINT;
            if (e0 & 0x20) {
                r->mFollow |= FlightEmitterRecord::FOLLOW_LIMITED;
                const uint16_t pair[2] = {uint16_t(emitter16(72)), uint16_t(emitter16(74))};
                r->mFollowFrames = uint16_t(pickRandomInRange(pair, effectRandomIntA()));
            }
        }
        if (const uint8_t* c = emitterCurve(emitter16(56))) {
            vector3 value = {};
            const uint32_t h = cEffectCurve::header(c);
            const uint32_t t = getCurveTime(c, p);
            if (h & 0x100) {
                uint32_t seeds[3];
                for (uint32_t& x : seeds) x = effectRandomIntA();
                // The seeds are kept as raw bits, so later steps evaluate the curve with the same
                // variation; new draws would make the direction jump on each step. Angle curves
                // use integer seeds, the others floats.
                std::memcpy(r->mDirSeed, seeds, sizeof seeds);
                effectcurve::evaluateAngleCurve(value, h & 0xFF, c + 4, (h >> 30) & 1, (h >> 27) & 7, t, seeds);
                // With the top bit set the curve counts at birth alone, so no flag asks
                // advanceFlight to evaluate it again.
                if (!(h & 0x80000000u)) r->mFollow |= FlightEmitterRecord::FOLLOW_DIR_CURVE | FlightEmitterRecord::FOLLOW_ANGLE_CURVE;
            } else {
                float seeds[3];
                for (float& x : seeds) x = effectRandomFloatA();
                std::memcpy(r->mDirSeed, seeds, sizeof seeds);
                cEffectCurve::evalVector3(&value, c, t, seeds);
                if (!(h & 0x80000000u)) r->mFollow |= FlightEmitterRecord::FOLLOW_DIR_CURVE;
            }
            // Flags of 0 mean that a direction from a curve is not blended with the birth
            // direction.
            s = computeEmitDirection(value, v4(0, 0, 0), 0);
        } else {
            const vector3 a = {emitterF(16) + effectRandomFloatA() * emitterF(20),
                               emitterF(24) + effectRandomFloatA() * emitterF(28),
                               emitterF(32) + effectRandomFloatA() * emitterF(36), 0.0f};
            s = computeEmitDirection(a, e->mDirection, p->mFlags);
        }
        if (const uint8_t* c = emitterCurve(emitter16(58))) {
            r->mSpeedSeed = effectRandomFloatA();
            r->mSpeed = cEffectCurve::evalFloat(c, getCurveTime(c, p), r->mSpeedSeed);
            if (!cEffectCurve::isBirthOnly(c)) r->mFollow |= FlightEmitterRecord::FOLLOW_SPEED_CURVE;
        } else {
            r->mSpeed = emitterF(40) + effectRandomFloatA() * emitterF(44);
        }
    } else {
        if (following) r->mFollow = FlightEmitterRecord::FOLLOW_FIRST;
        const vector3 a = {emitterF(16) + effectRandomFloatA() * emitterF(20),
                           emitterF(24) + effectRandomFloatA() * emitterF(28),
                           emitterF(32) + effectRandomFloatA() * emitterF(36), 0.0f};
        s = computeEmitDirection(a, e->mDirection, p->mFlags);
        r->mSpeed = emitterF(40) + effectRandomFloatA() * emitterF(44);
    }
    r->mAccel = emitterF(64) + effectRandomFloatA() * emitterF(68);
    const float sy = mpJoint ? mpJoint->mWorldScale.y : 1.0f;
    r->mGravity = (emitterF(48) + effectRandomFloatA() * emitterF(52)) * (mpOwner ? mpOwner->mGravityCoef : 1.0f);
    // Gravity acts along y, so the joint's y scale keeps the fall in proportion to the effect's
    // size.
    if (e->mMotion & 4) r->mGravity *= sy;
    r->mFall = 0.0f;
    if (full)
        if (const uint8_t* c = emitterCurve(emitter16(60))) {
            r->mFallSeed = effectRandomFloatA();
            r->mFall = cEffectCurve::evalFloat(c, getCurveTime(c, p), r->mFallSeed) * sy;
            if (!cEffectCurve::isBirthOnly(c)) r->mFollow |= FlightEmitterRecord::FOLLOW_FALL_CURVE;
        }
    // s still carries the joint scale, so a larger effect also flies faster.
    r->mVelocity = v4(s.x * r->mSpeed, s.y * r->mSpeed, s.z * r->mSpeed);
    // Shapes 1 and 9 add acceleration as a fixed vector on each step; the others multiply the
    // velocity by mAccel instead, so no vector is stored for them.
    if (shape == 1 || shape == 9)
        static_cast<BallisticEmitterRecord*>(r)->mAccelVector = v4(s.x * r->mAccel, s.y * r->mAccel, s.z * r->mAccel);
    // The stored direction has now been through the joint, and both flags say so.
    p->mFlags |= 0x180;
    e->mDirection = s;
}

// Moves the particle with the present velocity first, then prepares the velocity for the next
// step, and tests collision last with both. The position is written at the end, so a particle that
// dies on impact keeps its old one.
bool cParticleGenerator::advanceFlight(ParticleHeader* p, ParticleEmitterRecord* e, uint32_t shape) {
    auto* r = static_cast<FlightEmitterRecord*>(e);
    const uint32_t state = e->mMotion & 3;
    if (state == 0) return true;
    if (state == 3) return false;
    const bool full = shape == 1 || shape == 2;
    vector4& cur = p->mPos[p->newest()];
    const vector4 p0 = cur;
    // The fall speed is kept apart from the velocity, so a speed curve can reset the flight speed
    // without undoing the fall.
    const vector4 m = v4(r->mVelocity.x, r->mVelocity.y - r->mFall, r->mVelocity.z);
    uint32_t g = 0x180;
    if (full && (r->mFollow & FlightEmitterRecord::FOLLOW_LIMITED)) {
        // With 2 frames the first two steps count down and the third clears the bits.
        if (r->mFollowFrames) --r->mFollowFrames;
        else r->mFollow &= ~uint16_t(0x700);
    }
    vector4 p1 = v4(p0.x + m.x, p0.y + m.y, p0.z + m.z);
    // A particle that has almost stopped keeps its last direction.
    if (lengthSq(m) > kEffectEpsilon) e->mDirection = m;
    if (e->mForceKind && mpOwner) {
        const vector4 force = v4(mForce);
        // The force changes the target position in place, and its result bits join the particle's
        // flags.
        g = mpOwner->integrateParticleMotion(e->mForceKind, e->mForce, &force, &p1) | 0x180;
    }
    const float sy = mpJoint ? mpJoint->mWorldScale.y : 1.0f;
    if (full) {
        if (r->mFollow & FlightEmitterRecord::FOLLOW_DIR_CURVE) {
            vector3 value = {};
            if (const uint8_t* c = emitterCurve(emitter16(56))) {
                const uint32_t h = cEffectCurve::header(c), t = getCurveTime(c, p);
                if (r->mFollow & FlightEmitterRecord::FOLLOW_ANGLE_CURVE) {
                    // The seeds drawn at birth are used again, so the particle stays on its own
                    // variation of the curve.
                    const uint32_t seeds[3] = {r->mDirSeed[0], r->mDirSeed[1], r->mDirSeed[2]};
                    effectcurve::evaluateAngleCurve(value, h & 0xFF, c + 4, (h >> 30) & 1, (h >> 27) & 7, t, seeds);
                } else {
                    float seeds[3];
                    std::memcpy(seeds, r->mDirSeed, sizeof seeds);
                    cEffectCurve::evalVector3(&value, c, t, seeds);
                }
            }
            const vector4 s = computeEmitDirection(value, v4(0, 0, 0), 0);
            // The speed has to be updated before the velocity is rebuilt from it below.
            if (r->mFollow & FlightEmitterRecord::FOLLOW_SPEED_CURVE)
                if (const uint8_t* c = emitterCurve(emitter16(58)))
                    r->mSpeed = cEffectCurve::evalFloat(c, getCurveTime(c, p), r->mSpeedSeed);
            r->mVelocity = v4(s.x * r->mSpeed, s.y * r->mSpeed, s.z * r->mSpeed);
        } else if (r->mFollow & FlightEmitterRecord::FOLLOW_SPEED_CURVE) {
            if (const uint8_t* c = emitterCurve(emitter16(58)))
                r->mSpeed = cEffectCurve::evalFloat(c, getCurveTime(c, p), r->mSpeedSeed);
            // With just the speed on a curve, the flight direction is kept and its length
            // replaced. A zero velocity has no direction and stays zero.
            const vector4 n = normalisedOrSelf(r->mVelocity);
            r->mVelocity = v4(n.x * r->mSpeed, n.y * r->mSpeed, n.z * r->mSpeed);
        }
        if (r->mFollow & FlightEmitterRecord::FOLLOW_FALL_CURVE)
            if (const uint8_t* c = emitterCurve(emitter16(60)))
                r->mFall = cEffectCurve::evalFloat(c, getCurveTime(c, p), r->mFallSeed) * sy;
    }
    if (shape == 1 || shape == 9) {
        const vector4& a = static_cast<BallisticEmitterRecord*>(r)->mAccelVector;
        r->mVelocity = v4(r->mVelocity.x + a.x, r->mVelocity.y + a.y, r->mVelocity.z + a.z);
    } else {
        // Speed and velocity are scaled together so that they stay in step: a factor of 0.9 takes
        // a speed of 10 to 9, then 8.1.
        r->mSpeed *= r->mAccel;
        r->mVelocity = v4(r->mVelocity.x * r->mAccel, r->mVelocity.y * r->mAccel, r->mVelocity.z * r->mAccel);
    }
    // The motion of this step was fixed above, so the added gravity shows from the next step on.
    r->mFall += r->mGravity;
    if (full && (e->mMotion & 3) == 1) {
        // The motion of the next step goes into the test, which can correct both it and the target
        // position.
        vector4 m1 = v4(r->mVelocity.x, r->mVelocity.y - r->mFall, r->mVelocity.z);
        g |= collideParticle(e, p0, m, p1, m1);
        if (g & 1) return false;
        // After such a hit the speed and fall curves are dropped, or they would overwrite the
        // changed motion on the next step.
        if (g & 0x10) r->mFollow &= ~uint16_t(FlightEmitterRecord::FOLLOW_SPEED_CURVE | FlightEmitterRecord::FOLLOW_FALL_CURVE);
        if ((g & 0x30) == 0x30) {
            // The returned motion already contains the fall, so mFall is set to 0; otherwise it
            // would be subtracted twice.
            r->mVelocity = v4(m1.x, m1.y, m1.z);
            r->mFall = 0.0f;
        }
    }
    cur = v4(p1.x, p1.y, p1.z);
    if (r->mFollow & FlightEmitterRecord::FOLLOW_FIRST) {
        // The first step uses up this flag and raises 0x800 without adding the joint's movement,
        // which starts with the next step.
        r->mFollow &= ~uint16_t(FlightEmitterRecord::FOLLOW_FIRST);
        g |= 0x800;
    } else if (full && (r->mFollow & FlightEmitterRecord::FOLLOW_JOINT)) {
        const vector4 dl = getJointMoveDelta();
        // All stored steps move by the same amount, so the joint's movement does not appear as
        // flight of the particle when the steps are blended.
        for (vector4& q : p->mPos) q = v4(q.x + dl.x, q.y + dl.y, q.z + dl.z);
        g |= 0x800;
    }
    p->mFlags |= g;
    return true;
}
