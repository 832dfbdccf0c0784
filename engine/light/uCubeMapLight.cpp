/*
 * Supplies ambient light from the harmonic coefficients of a cube map, tinted by the light's
 * colour. The base class takes the coefficients from the texture and writes them out; the point,
 * capsule and cuboid lights call it first and then scale its result by their own falloff. Their
 * moveAfter refreshes the bounds before handing on to uLight. Callers must go by the returned
 * flag, since the output may already be written when a light turns out to be out of range.
 */
#include "engine/light/uCubeMapLight.h"

#include "engine/collision/KxDistance.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/light/LightMath.h"
#include "engine/render/rTexture.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uCubeMapLight, uLight)
KX_IMPLEMENT_CLASS(uPointCubeMapLight, uCubeMapLight)
KX_IMPLEMENT_CLASS(uCapsuleCubeMapLight, uCubeMapLight)
KX_IMPLEMENT_CLASS(uCuboidCubeMapLight, uCubeMapLight)

using namespace lightmath;

namespace {

KxObject* cubeGetMap(void* o, uint32_t) { return static_cast<uCubeMapLight*>(o)->getCubeMap(); }
// Going through setCubeMap keeps the reference count right and reloads the factors with the map.
void cubeSetMap(void* o, KxObject* v, uint32_t) { static_cast<uCubeMapLight*>(o)->setCubeMap(kxCast<rTexture>(v)); }

// The 36 floats are three colour channels of twelve each.
void scaleAll(float out[36], float k) {
    for (int i = 0; i < 36; ++i) out[i] *= k;
}


void addAttenuation(KxPropertyList* list, void* owner, float* start, float* end) {
    list->addMarker(PT_GROUP, "Attenuation", 6);
    list->addField(owner, PT_F32, "mStart", start, 0);
    list->addField(owner, PT_F32, "mEnd", end, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

} // namespace

uCubeMapLight::~uCubeMapLight() { setCubeMap(nullptr); }

// Holds one reference on the map and copies its 27 coefficients, nine per channel: blue starts at
// index 18. Setting the same map again returns early, so factors edited since then stay. Clearing
// the map leaves the old factors in place, but getAmbient then refuses.
void uCubeMapLight::setCubeMap(rTexture* texture) {
    if (texture == mpCubeMap) return;
    if (mpCubeMap) mpCubeMap->release();
    mpCubeMap = texture;
    if (!texture) return;
    texture->addRef();
    for (int c = 0; c < 3; ++c)
        for (int n = 0; n < 9; ++n) mFactor[c][n] = texture->mCubeCoefficients[9 * c + n];
}

void uCubeMapLight::createPropertyList(KxPropertyList* list) {
    uLight::createPropertyList(list);
    KxPropertyNode n;
    n.initCustomAccessor(this, "mpCubeMap", "resource", kxPropFn(&cubeGetMap), kxPropFn(&cubeSetMap), 0x80, nullptr,
                         nullptr);
    list->addProperty(n);
    list->addMarker(PT_GROUP, "SH Factor", 6);
    // Three vectors of four expose all twelve floats of a channel, of which the map fills the
    // first nine.
    list->addField(this, PT_VECTOR4, "FactorR", mFactor[0], 0, 3);
    list->addField(this, PT_VECTOR4, "FactorG", mFactor[1], 0, 3);
    list->addField(this, PT_VECTOR4, "FactorB", mFactor[2], 0, 3);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

// Each channel's row is scaled by its own colour component, so green's factor 4 lands in out[16].
// Without a map it returns false and leaves out untouched.
bool uCubeMapLight::getAmbient(cDraw*, const sphere&, float out[36]) {
    if (!mpCubeMap) return false;
    const float colour[3] = {mColor.x, mColor.y, mColor.z};
    for (int c = 0; c < 3; ++c)
        for (int n = 0; n < 12; ++n) out[12 * c + n] = mFactor[c][n] * colour[c];
    return true;
}

// ---- point ----

void uPointCubeMapLight::createPropertyList(KxPropertyList* list) {
    uCubeMapLight::createPropertyList(list);
    list->addMarker(PT_GROUP, "Coord", 6);
    list->addField(this, PT_VECTOR3, "mPos", &mPos, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    addAttenuation(list, this, &mStart, &mEnd);
}

void uPointCubeMapLight::moveAfter() {
    // A radius of mEnd agrees with getAmbient's cutoff: a receiver that does not reach this sphere
    // gets nothing.
    mBoundingSphere = {{mPos.x, mPos.y, mPos.z}, mEnd};
    boxAround(mVolume, mBoundingSphere);
    uLight::moveAfter();
}

bool uPointCubeMapLight::getAmbient(cDraw* draw, const sphere& s, float out[36]) {
    if (!uCubeMapLight::getAmbient(draw, s, out)) return false;
    const float x = s.pos.x - mPos.x, y = s.pos.y - mPos.y, z = s.pos.z - mPos.z;
    // Measured to the nearest point of the receiving sphere, so large receivers are lit sooner. A
    // centre 12 away with radius 2 gives 10, which still passes when mEnd is 10. The value is
    // negative when the light lies inside the sphere.
    const float d = std::sqrt(x * x + y * y + z * z) - s.r;
    if (d > mEnd) return false;
    scaleAll(out, distanceFade(d, mStart, mEnd));
    return true;
}

// Only the authored position is changed here; the bounds follow at the next moveAfter.
void uPointCubeMapLight::notify(uintptr_t offset, uintptr_t) { addOffset(mPos, offset); }

// ---- capsule ----

void uCapsuleCubeMapLight::createPropertyList(KxPropertyList* list) {
    uCubeMapLight::createPropertyList(list);
    list->addMarker(PT_GROUP, "Coord", 6);
    list->addField(this, PT_VECTOR3, "mPosA", &mPosA, 0);
    list->addField(this, PT_VECTOR3, "mPosB", &mPosB, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    addAttenuation(list, this, &mStart, &mEnd);
}

void uCapsuleCubeMapLight::moveAfter() {
    capsuleBounds(mPosA, mPosB, mEnd, mVolume, mBoundingSphere);
    uLight::moveAfter();
}

bool uCapsuleCubeMapLight::getAmbient(cDraw* draw, const sphere& s, float out[36]) {
    if (!uCubeMapLight::getAmbient(draw, s, out)) return false;
    const vector3 c = {s.pos.x, s.pos.y, s.pos.z, 0.0f};
    // The helper returns a squared distance, so the root must come before the radius is taken off.
    const float d = std::sqrt(distSqSegmentPoint(linesegment(mPosA, mPosB), c, nullptr)) - s.r;
    if (d > mEnd) return false;
    scaleAll(out, distanceFade(d, mStart, mEnd));
    return true;
}

// Both ends get the same offset, which keeps the capsule's length and direction.
void uCapsuleCubeMapLight::notify(uintptr_t offset, uintptr_t) {
    addOffset(mPosA, offset);
    addOffset(mPosB, offset);
}

// ---- cuboid ----

void uCuboidCubeMapLight::createPropertyList(KxPropertyList* list) {
    uCubeMapLight::createPropertyList(list);
    mCuboid.addProperties(list, this, cCuboidVolume::access<uCuboidCubeMapLight>());
}

void uCuboidCubeMapLight::moveAfter() {
    mCuboid.update(nullptr, mBoundingSphere, mVolume);
    uLight::moveAfter();
}

// The falloff is taken at the receiver's centre alone, its radius playing no part. There is no
// range cutoff, so with a map set this returns true whatever the decay.
bool uCuboidCubeMapLight::getAmbient(cDraw* draw, const sphere& s, float out[36]) {
    if (!uCubeMapLight::getAmbient(draw, s, out)) return false;
    scaleAll(out, mCuboid.decayAt({s.pos.x, s.pos.y, s.pos.z, 0.0f}));
    return true;
}

void uCuboidCubeMapLight::notify(uintptr_t offset, uintptr_t) {
    obb ignored;
    getRangeOBB(&ignored);
    addOffset(mCuboid.mCenter, offset);
}
