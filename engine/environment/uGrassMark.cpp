/*
 * Places a sphere or a capsule in the world and hands its shape to the grass. moveAfter takes the
 * authored points, carries them through the parent's joints when there is a parent, and stores a
 * world position and box. The box, sphere and shape getters read these stored values, so they
 * answer for the last moveAfter and not for points changed since. The base class ties a mark's
 * lifetime to its listing in the grass system.
 */
#include "engine/environment/uGrassMark.h"

#include "engine/core/KxPropertyList.h"
#include "engine/environment/sGrass.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_ABSTRACT(uGrassMark, uGrassEffect)
KX_IMPLEMENT_CLASS(uGrassMarkPoint, uGrassMark)
KX_IMPLEMENT_CLASS(uGrassMarkLine, uGrassMark)

namespace {

// A parent that is still new counts as alive, so a mark attached to a unit created this frame does
// not end at once.
bool markParentAlive(const cUnit* u) { return u && (u->getBeFlag() == cUnit::BE_NEW || u->getBeFlag() == cUnit::BE_ACTIVE); }

vector3 throughJoint(uCoord* parent, int32_t joint, const vector3& p) {
    return transformPoint(p, parent->getJointMatrix(joint));
}

// The radius is half the box diagonal, so the sphere holds the box corners. A point mark of
// attenuation 100 has half extents of 100 and gets a radius of about 173.
void markSphereOfBox(const vector4& mn, const vector4& mx, sphere* out) {
    const float cx = (mn.x + mx.x) * 0.5f, cy = (mn.y + mx.y) * 0.5f, cz = (mn.z + mx.z) * 0.5f;
    const float dx = mx.x - cx, dy = mx.y - cy, dz = mx.z - cz;
    out->pos = {cx, cy, cz};
    out->r = std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The address points at three floats. Address 0 gives a zero shift, so callers can add the result
// without a check.
void markShift(uintptr_t a, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    if (a) std::memcpy(out, reinterpret_cast<const void*>(a), 3 * sizeof(float));
}

} // namespace

uGrassMark::uGrassMark(uint32_t kind) : uGrassEffect(100), mEffectKind(kind) {
    // Without the grass system the mark stays unlisted and reaches no grass.
    if (sGrass* g = IGrass()) {
        // The derived class is not built yet here, so a virtual call on the mark during addMark
        // would reach the base versions.
        g->addMark(this);
        mListed = true;
    } else {
        grassLog("grass mark: no grass system");
    }
}

uGrassMark::~uGrassMark() {
    if (sGrass* g = IGrass()) g->removeMark(this);
}

void uGrassMark::createPropertyList(KxPropertyList* list) {
    uGrassEffect::createPropertyList(list);
    list->addField(this, PT_F32, "mMark", &mMark);
    list->addField(this, PT_F32, "mFreeze", &mFreeze);
    list->addField(this, PT_F32, "mColorTeak", &mColorTeak);
}

// The base has no shape: the caller's box stays as it was and both parameters are zero. A point
// mark keeps the zero second parameter, having no segment.
void uGrassMark::getAABB(aabb&) {}
void uGrassMark::getShapeParam0(vector4& out) { out = {0.0f, 0.0f, 0.0f, 0.0f}; }
void uGrassMark::getShapeParam1(vector4& out) { out = {0.0f, 0.0f, 0.0f, 0.0f}; }

// Takes the pointer by reference so the caller's own member is cleared. A mark that had no parent
// also gets false, but lives on.
bool uGrassMark::keepParent(uCoord*& parent) {
    if (!parent) return false;
    if (markParentAlive(parent)) return true;
    parent = nullptr;
    kill();
    return false;
}

// ---- point ----

uGrassMarkPoint::uGrassMarkPoint(float x, float y, float z, float attenuation)
    : uGrassMark(KIND_MARK | KIND_POINT), mPoint{x, y, z, 0.0f}, mAttenuation(attenuation) {}

void uGrassMarkPoint::createPropertyList(KxPropertyList* list) {
    // The world position and box are not listed, since moveAfter derives them from these fields.
    uGrassMark::createPropertyList(list);
    list->addField(this, PT_VECTOR3, "mPoint", &mPoint);
    list->addField(this, PT_F32, "mAttenuation", &mAttenuation);
    list->addMarker(PT_GROUP, "Relation", 6);
    list->addClassRef(this, "mpParent", &mpParent, 0x10);
    list->addField(this, PT_S32, "mParentNo", &mParentNo);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
}

void uGrassMarkPoint::moveAfter() {
    vector3 p = mPoint;
    // With a parent mPoint is in the joint's space, without one it is already in world space.
    if (keepParent(mpParent)) p = throughJoint(mpParent, mParentNo, mPoint);
    mWorldPos = {p.x, p.y, p.z, 0.0f};
    // A point at x = 10 with attenuation 100 gives a box from -90 to 110 on that axis.
    const float a = mAttenuation;
    mBoxMin = {p.x - a, p.y - a, p.z - a, 0.0f};
    mBoxMax = {p.x + a, p.y + a, p.z + a, 0.0f};
}

bool uGrassMarkPoint::getBoundingSphere(sphere* out) {
    if (out) markSphereOfBox(mBoxMin, mBoxMax, out);
    return true;
}

void uGrassMarkPoint::notify(uintptr_t a, uintptr_t) {
    // A parented point is relative to its joint, so adding a world shift would move it away from
    // the joint.
    if (mpParent) return;
    float s[3];
    markShift(a, s);
    mPoint.x += s[0], mPoint.y += s[1], mPoint.z += s[2];
}

void uGrassMarkPoint::getAABB(aabb& out) {
    out.minpos = {mBoxMin.x, mBoxMin.y, mBoxMin.z, 0.0f};
    out.maxpos = {mBoxMax.x, mBoxMax.y, mBoxMax.z, 0.0f};
}

void uGrassMarkPoint::getShapeParam0(vector4& out) { out = {mWorldPos.x, mWorldPos.y, mWorldPos.z, mAttenuation}; }

// ---- line ----

uGrassMarkLine::uGrassMarkLine(float tx, float ty, float tz, float hx, float hy, float hz, float attenuation)
    : uGrassMark(KIND_MARK | KIND_LINE), mHeadPoint{hx, hy, hz, 0.0f}, mTailPoint{tx, ty, tz, 0.0f},
      mHeadAttenuation(attenuation), mTailAttenuation(attenuation) {}

void uGrassMarkLine::createPropertyList(KxPropertyList* list) {
    uGrassMark::createPropertyList(list);
    list->addMarker(PT_GROUP, "Head", 6);
    list->addField(this, PT_VECTOR3, "mHeadPoint", &mHeadPoint);
    list->addField(this, PT_F32, "mHeadAttenuation", &mHeadAttenuation);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "Tail", 6);
    list->addField(this, PT_VECTOR3, "mTailPoint", &mTailPoint);
    list->addField(this, PT_F32, "mTailAttenuation", &mTailAttenuation);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "Relation", 6);
    list->addClassRef(this, "mpParent", &mpParent, 0x10);
    list->addField(this, PT_S32, "mHeadParentNo", &mHeadParentNo);
    list->addField(this, PT_S32, "mTailParentNo", &mTailParentNo);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
}

void uGrassMarkLine::moveAfter() {
    vector3 head = mHeadPoint, tail = mTailPoint;
    // Head and tail may follow different joints, so the capsule can stretch and turn between them.
    if (keepParent(mpParent)) {
        head = throughJoint(mpParent, mHeadParentNo, mHeadPoint);
        tail = throughJoint(mpParent, mTailParentNo, mTailPoint);
    }
    mWorldPos = {tail.x, tail.y, tail.z, 0.0f};
    // The segment starts at the tail, which is also the reported world position. Swapping the ends
    // here would mix up the two attenuations in the shape parameters.
    mSegment = {head.x - tail.x, head.y - tail.y, head.z - tail.z, 0.0f};
    const float t = mTailAttenuation, h = mHeadAttenuation;
    // The box covers the spheres at both ends, whichever reaches further. Tail x 0 with radius 1
    // and head x 10 with radius 3 span -1 to 13.
    mBoxMin = {std::fmin(tail.x - t, head.x - h), std::fmin(tail.y - t, head.y - h), std::fmin(tail.z - t, head.z - h),
               0.0f};
    mBoxMax = {std::fmax(tail.x + t, head.x + h), std::fmax(tail.y + t, head.y + h), std::fmax(tail.z + t, head.z + h),
               0.0f};
}

bool uGrassMarkLine::getBoundingSphere(sphere* out) {
    if (out) markSphereOfBox(mBoxMin, mBoxMax, out);
    return true;
}

void uGrassMarkLine::notify(uintptr_t a, uintptr_t) {
    if (mpParent) return;
    float s[3];
    markShift(a, s);
    // Both ends take the same shift, so the segment between them is unchanged. World position and
    // box follow at the next moveAfter.
    mHeadPoint.x += s[0], mHeadPoint.y += s[1], mHeadPoint.z += s[2];
    mTailPoint.x += s[0], mTailPoint.y += s[1], mTailPoint.z += s[2];
}

void uGrassMarkLine::getAABB(aabb& out) {
    out.minpos = {mBoxMin.x, mBoxMin.y, mBoxMin.z, 0.0f};
    out.maxpos = {mBoxMax.x, mBoxMax.y, mBoxMax.z, 0.0f};
}

void uGrassMarkLine::getShapeParam0(vector4& out) { out = {mWorldPos.x, mWorldPos.y, mWorldPos.z, mTailAttenuation}; }

void uGrassMarkLine::getShapeParam1(vector4& out) {
    // The last component is the radius change from tail to head, so param0 + s * param1 gives axis
    // point and radius together. With 100 at the tail and 40 at the head it is -60, and the middle
    // has 100 - 30 = 70.
    out = {mSegment.x, mSegment.y, mSegment.z, mHeadAttenuation - mTailAttenuation};
}
