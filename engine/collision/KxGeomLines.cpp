// The line, ray and plane shapes, and the answers of the three line-type
// shapes (line, ray, segment).
#include "engine/collision/KxGeomLines.h"

#include "engine/collision/KxCastTest.h"
#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/KxPrimitiveTest.h"
#include "engine/collision/KxTriangleContact.h"
#include "engine/collision/KxTriangleTest.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxPropertyList.h"

using namespace kxcontact;

// Answers hit, record and cast questions for lines, rays and segments, and loads, saves and copies
// lines, rays and planes. Against other thin shapes, isHit calls isHitInfo with a null record, so
// both share one test and threshold; against volumes and triangles, the two go to separate
// helpers. The isHitInfo answers end in lineRecord, which keeps only the parameter along the
// asking shape. Casts instead hand the caller's record to the helper, or fill it completely.
// Directions are used as given and never normalised here.
KX_IMPLEMENT_CLASS(KxGeomLine, KxGeometry)
KX_IMPLEMENT_CLASS(KxGeomRay, KxGeometry)
KX_IMPLEMENT_CLASS(KxGeomPlane, KxGeometry)

namespace {


// from.x, dir.x, from.y, dir.y, from.z, dir.z, from.w, dir.w.
void readPair(KxDataReader& r, vector3& a, vector3& b) {
    // Stepping from x by index relies on x, y, z and w lying next to each other as floats. Within
    // each axis a must be read before b, because the stream position decides which vector gets the
    // value.
    for (int axis = 0; axis < 4; ++axis) {
        (&a.x)[axis] = r.readF32();
        (&b.x)[axis] = r.readF32();
    }
}
void writePair(KxDataWriter& w, const vector3& a, const vector3& b) {
    // Must keep the same interleaving as readPair. If the order differs, saved lines and rays load
    // with the parts of from and dir mixed up.
    for (int axis = 0; axis < 4; ++axis) {
        w.writeF32((&a.x)[axis]);
        w.writeF32((&b.x)[axis]);
    }
}

// The record of a line-type answer, hit or not: only the distance along.
// Callers test first, then pass t (argument order is unspecified).
bool lineRecord(KxHitInfo* info, bool hit, float t) {
    // The parameter is stored even for a miss, so a caller can still see where the closest
    // approach was. A null info is normal input: the isHit overloads pass it when they want only
    // the answer.
    setHitInfo(info, kZeroVector, kZeroVector, 0.0f, t, hit);
    return hit;
}

vector3 centre(const sphere& s) { return make(s.pos.x, s.pos.y, s.pos.z); }

} // namespace

// ---------------------------------------------------------------------------
// KxGeomLine

KxGeomLine::KxGeomLine() {
    // The dispatchers switch on this number and then cast without a check, so it must be the one
    // that belongs to this class.
    mType = GEOM_LINE;
    // w plays no part in the geometry, but it is written to the stream with the rest, so it gets a
    // fixed value.
    mLine.from.w = 0.0f;
    mLine.dir.w = 0.0f;
}

void KxGeomLine::createPropertyList(KxPropertyList* list) {
    KxGeometry::createPropertyList(list);
    list->addMarker(PT_PAGEBEGIN, "Single Param", PF_NOSAVE);
    list->addField(this, PT_VECTOR3, "mLine.from", &mLine.from);
    list->addField(this, PT_VECTOR3, "mLine.dir", &mLine.dir);
    list->addMarker(PT_PAGEEND, "", PF_NOSAVE);
    // Points to the same memory as the two fields above, so a change made through either entry
    // shows in the other.
    list->addField(this, PT_LINE, "mLine", &mLine);
}

// Eight floats in all, w included. The ray uses the same layout.
void KxGeomLine::read(KxDataReader& r) { readPair(r, mLine.from, mLine.dir); }
void KxGeomLine::write(KxDataWriter& w) { writePair(w, mLine.from, mLine.dir); }

void KxGeomLine::copyFrom(const KxGeometry& source) {
    // A source of another class gives null here and leaves this line unchanged, with no error
    // reported.
    if (const KxGeomLine* s = sameClass<KxGeomLine>(source)) {
        mLine.from = w0(s->mLine.from);
        mLine.dir = w0(s->mLine.dir);
    }
}

bool KxGeomLine::isHit(const vector3& p) const { return isHitInfo(p, nullptr); }
bool KxGeomLine::isHitInfo(const vector3& p, KxHitInfo* info) const {
    // Projects the point onto the line. From the origin along (0, 1, 0), the point (3, 4, 0) gives
    // t = 4 and a remainder of (3, 0, 0), squared length 9, so it misses. The direction must have
    // length one: with (0, 2, 0), the point (0, 4, 0) gives t = 8 and is missed although it lies
    // on the line.
    const float t = dot(mLine.dir, sub(p, mLine.from));
    return lineRecord(info, lengthSq(sub(sub(p, mLine.from), scale(mLine.dir, t))) < FLT_EPSILON, t);
}
bool KxGeomLine::isHit(const line& o) const { return isHitInfo(o, nullptr); }
bool KxGeomLine::isHitInfo(const line& o, KxHitInfo* info) const {
    float t = 0.0f, u = 0.0f;
    // The threshold applies to a squared distance, so lines up to roughly 0.0003 apart still count
    // as meeting. The parameter on the other line, u, is dropped.
    const bool hit = distSqLineLine(mLine, o, &t, &u) < FLT_EPSILON;
    return lineRecord(info, hit, t);
}
bool KxGeomLine::isHit(const ray& o) const { return isHitInfo(o, nullptr); }
bool KxGeomLine::isHitInfo(const ray& o, KxHitInfo* info) const {
    float t = 0.0f, u = 0.0f;
    const bool hit = distSqLineRay(mLine, o, &t, &u) < FLT_EPSILON;
    return lineRecord(info, hit, t);
}
bool KxGeomLine::isHit(const linesegment& o) const { return isHitInfo(o, nullptr); }
bool KxGeomLine::isHitInfo(const linesegment& o, KxHitInfo* info) const {
    float along = 0.0f, t = 0.0f;
    // The helper takes the segment first, so the line's parameter is the second output. Swapping
    // the two would compile and record the position on the wrong shape.
    const bool hit = distSqSegmentLine(o, mLine, &along, &t) < FLT_EPSILON;
    return lineRecord(info, hit, t);
}
bool KxGeomLine::isHit(const sphere& o) const {
    float t = 0.0f;
    // Compared with the squared radius rather than with FLT_EPSILON, since the sphere has a
    // volume; touching its surface counts.
    return distSqPointLine(centre(o), mLine, &t) <= o.r * o.r;
}
bool KxGeomLine::isHitInfo(const sphere& o, KxHitInfo* info) const {
    // The helper writes a full contact into the scratch record, which is then dropped. The
    // caller's record gets only the distance along, as with every isHitInfo answer of the line.
    // Passing info to the helper directly would expose its intermediate contact.
    KxHitInfo scratch = freshHitInfo();
    float t = 0.0f;
    const bool hit = testSphereLineInfo(o, mLine, &scratch, &t);
    return lineRecord(info, hit, t);
}
bool KxGeomLine::isHit(const capsule& o) const { return testCapsuleLine(o, mLine); }
bool KxGeomLine::isHitInfo(const capsule& o, KxHitInfo* info) const {
    KxHitInfo scratch = freshHitInfo();
    float t = 0.0f;
    const bool hit = testCapsuleLineInfo(o, mLine, &scratch, &t);
    return lineRecord(info, hit, t);
}
// The yes-or-no answer and the recorded one come from different helpers here, so a tolerance
// changed in one does not reach the other.
bool KxGeomLine::isHit(const aabb& o) const { return testLineAABB(mLine, o, nullptr); }
bool KxGeomLine::isHitInfo(const aabb& o, KxHitInfo* info) const {
    KxHitInfo scratch = freshHitInfo();
    float t = 0.0f;
    const bool hit = testAABBLineInfo(o, mLine, &scratch, &t);
    return lineRecord(info, hit, t);
}
bool KxGeomLine::isHit(const obb& o) const { return testOBBLine(o, mLine); }
bool KxGeomLine::isHitInfo(const obb& o, KxHitInfo* info) const {
    KxHitInfo scratch = freshHitInfo();
    float t = 0.0f;
    const bool hit = testOBBLineInfo(o, mLine, &scratch, &t);
    return lineRecord(info, hit, t);
}
bool KxGeomLine::isHit(const triangle& o) const { return testTriangleLine(o, mLine); }
bool KxGeomLine::isHitInfo(const triangle& o, KxHitInfo* info) const {
    KxHitInfo scratch = freshHitInfo();
    float t = 0.0f;
    const bool hit = testTriangleLineInfo(o, mLine, &scratch, &t);
    return lineRecord(info, hit, t);
}
bool KxGeomLine::isHit(const Plane& o) const {
    const float c = dot(mLine.dir, normalOf(o));
    // A line nearly parallel to the plane hits only if its start lies in the plane. Any other line
    // crosses somewhere, because it runs on in both directions.
    if (c > -1e-5f && c < 1e-5f) return absFloat(planeDistance(o, mLine.from)) <= FLT_EPSILON;
    return true;
}
bool KxGeomLine::isHitInfo(const Plane& o, KxHitInfo* info) const {
    const float c = dot(mLine.dir, normalOf(o)), e = planeDistance(o, mLine.from);
    // Solves e + t * c = 0 for t. Starting 10 above a floor and pointing straight down, e = 10 and
    // c = -1 give t = 10. A negative t is a valid answer for a line. The bound on c keeps the
    // division away from very small slopes.
    if (absFloat(c) >= 0.001f) return lineRecord(info, true, -e / c);
    return lineRecord(info, e <= 0.001f, 0.0f);
}

// The move has no name because it is not used: the line is the path itself. Unlike isHitInfo, the
// cast gives the caller's own record to the helper. The line's other casts follow the same
// pattern.
bool KxGeomLine::isHitCast(const sphere& o, const vector3&, KxHitInfo* info) const {
    return castLineSphere(mLine, o, info, nullptr);
}
bool KxGeomLine::isHitCast(const capsule& o, const vector3&, KxHitInfo* info) const {
    return castLineCapsule(mLine, o, info);
}
bool KxGeomLine::isHitCast(const aabb& o, const vector3&, KxHitInfo* info) const {
    return castLineAABB(mLine, o, info);
}
bool KxGeomLine::isHitCast(const obb& o, const vector3&, KxHitInfo* info) const { return castLineOBB(mLine, o, info); }
bool KxGeomLine::isHitCast(const Plane& o, const vector3&, KxHitInfo* info) const {
    return castLinePlane(mLine, o, info);
}
bool KxGeomLine::isHitCast(const triangle& o, const vector3&, KxHitInfo* info) const {
    return castLineTriangle(mLine, o, info);
}

// ---------------------------------------------------------------------------
// KxGeomRay

KxGeomRay::KxGeomRay() {
    // As for the line, this must be the ray's own number, because the dispatchers cast on the
    // strength of it.
    mType = GEOM_RAY;
    mRay.from.w = 0.0f;
    mRay.dir.w = 0.0f;
}

void KxGeomRay::createPropertyList(KxPropertyList* list) {
    KxGeometry::createPropertyList(list);
    list->addMarker(PT_PAGEBEGIN, "Single param", PF_NOSAVE);
    list->addField(this, PT_VECTOR3, "mRay.from", &mRay.from);
    list->addField(this, PT_VECTOR3, "mRay.dir", &mRay.dir);
    list->addMarker(PT_PAGEEND, "", PF_NOSAVE);
    // A second view of the same memory as the from and dir fields, not a separate value.
    list->addField(this, PT_RAY, "mRay", &mRay);
}

void KxGeomRay::read(KxDataReader& r) { readPair(r, mRay.from, mRay.dir); }
void KxGeomRay::write(KxDataWriter& w) { writePair(w, mRay.from, mRay.dir); }

void KxGeomRay::copyFrom(const KxGeometry& source) {
    // Copies only from another ray. A line is not accepted although it holds the same two vectors,
    // since sameClass gives null for it.
    if (const KxGeomRay* s = sameClass<KxGeomRay>(source)) {
        mRay.from = w0(s->mRay.from);
        mRay.dir = w0(s->mRay.dir);
    }
}

bool KxGeomRay::isHit(const vector3& p) const { return isHitInfo(p, nullptr); }
bool KxGeomRay::isHitInfo(const vector3& p, KxHitInfo* info) const {
    float t = dot(mRay.dir, sub(p, mRay.from));
    // A point behind the start is measured from the start itself. From the origin along (0, 1, 0),
    // the point (0, -3, 0) gives t = -3, which becomes 0, and the squared distance is then 9. The
    // clamp has to come before both the distance and the record use t.
    if (t < 0.0f) t = 0.0f;
    return lineRecord(info, lengthSq(sub(sub(p, mRay.from), scale(mRay.dir, t))) < FLT_EPSILON, t);
}
bool KxGeomRay::isHit(const line& o) const { return isHitInfo(o, nullptr); }
bool KxGeomRay::isHitInfo(const line& o, KxHitInfo* info) const {
    float u = 0.0f, t = 0.0f;
    // The same helper as in the line's answer to a ray, but here the second output is kept,
    // because the asking shape is the ray. The parameter on the line is dropped.
    const bool hit = distSqLineRay(o, mRay, &u, &t) < FLT_EPSILON;
    return lineRecord(info, hit, t);
}
bool KxGeomRay::isHit(const ray& o) const { return isHitInfo(o, nullptr); }
bool KxGeomRay::isHitInfo(const ray& o, KxHitInfo* info) const {
    float t = 0.0f;
    const bool hit = distSqRayRay(mRay, o, &t) < FLT_EPSILON;
    return lineRecord(info, hit, t);
}
bool KxGeomRay::isHit(const linesegment& o) const { return isHitInfo(o, nullptr); }
bool KxGeomRay::isHitInfo(const linesegment& o, KxHitInfo* info) const {
    float t = 0.0f, along = 0.0f;
    // The ray is the first argument and so owns the first output; the segment's parameter is not
    // recorded.
    const bool hit = distSqRaySegment(mRay, o, &t, &along) < FLT_EPSILON;
    return lineRecord(info, hit, t);
}
bool KxGeomRay::isHit(const sphere& o) const {
    float t = 0.0f;
    // The radius test includes touch. The parameter is required by the call but not used for the
    // answer.
    return distSqPointRay(centre(o), mRay, &t) <= o.r * o.r;
}
bool KxGeomRay::isHitInfo(const sphere& o, KxHitInfo* info) const {
    // Takes the full contact so that the caller's record receives nothing but the parameter, the
    // same way as for the line.
    KxHitInfo scratch = freshHitInfo();
    float t = 0.0f;
    const bool hit = testSphereRayInfo(o, mRay, &scratch, &t);
    return lineRecord(info, hit, t);
}
bool KxGeomRay::isHit(const capsule& o) const { return testCapsuleRay(o, mRay); }
bool KxGeomRay::isHitInfo(const capsule& o, KxHitInfo* info) const {
    KxHitInfo scratch = freshHitInfo();
    float t = 0.0f;
    const bool hit = testCapsuleRayInfo(o, mRay, &scratch, &t);
    return lineRecord(info, hit, t);
}
bool KxGeomRay::isHit(const aabb& o) const { return testRayAABB(mRay, o, nullptr); }
bool KxGeomRay::isHitInfo(const aabb& o, KxHitInfo* info) const {
    KxHitInfo scratch = freshHitInfo();
    float t = 0.0f;
    const bool hit = testAABBRayInfo(o, mRay, &scratch, &t);
    return lineRecord(info, hit, t);
}
bool KxGeomRay::isHit(const obb& o) const { return testOBBRay(o, mRay); }
bool KxGeomRay::isHitInfo(const obb& o, KxHitInfo* info) const {
    KxHitInfo scratch = freshHitInfo();
    float t = 0.0f;
    const bool hit = testOBBRayInfo(o, mRay, &scratch, &t);
    return lineRecord(info, hit, t);
}
bool KxGeomRay::isHit(const triangle& o) const { return testTriangleRay(o, mRay); }
bool KxGeomRay::isHitInfo(const triangle& o, KxHitInfo* info) const {
    KxHitInfo scratch = freshHitInfo();
    float t = 0.0f;
    const bool hit = testTriangleRayInfo(o, mRay, &scratch, &t);
    return lineRecord(info, hit, t);
}
bool KxGeomRay::isHit(const Plane& o) const {
    const float c = dot(mRay.dir, normalOf(o));
    // A ray parallel to the plane gives false even when it lies in the plane, which differs from
    // the line. The check also guards the division below.
    if (c > -1e-5f && c < 1e-5f) return false;
    // The quotient is the parameter of the crossing. Negative means the plane is behind the start;
    // exactly zero, a start on the plane, is a hit.
    return -planeDistance(o, mRay.from) / c >= 0.0f;
}
bool KxGeomRay::isHitInfo(const Plane& o, KxHitInfo* info) const {
    const float c = dot(mRay.dir, normalOf(o)), e = planeDistance(o, mRay.from);
    // A ray that is almost parallel counts as a hit only if its start is within 0.001 of the
    // plane, and then at distance 0.
    if (absFloat(c) < 0.001f) return lineRecord(info, absFloat(e) < 0.001f, 0.0f);
    const float t = -e / c;
    // The crossing lies behind the start. The record gets 0 instead of the negative parameter, so
    // a ray's plane record never holds a position before its start.
    if (t < 0.0f) return lineRecord(info, false, 0.0f);
    return lineRecord(info, true, t);
}

bool KxGeomRay::isHitCast(const sphere& o, const vector3&, KxHitInfo* info) const {
    return castRaySphere(mRay, o, info, nullptr, nullptr);
}
bool KxGeomRay::isHitCast(const capsule& o, const vector3&, KxHitInfo* info) const {
    // The record is the last argument here, while the sphere and box casts take it third. Both
    // slots accept null, so mixing them up would compile and leave the caller's record empty.
    return castRayCapsule(mRay, o, nullptr, info);
}
bool KxGeomRay::isHitCast(const aabb& o, const vector3&, KxHitInfo* info) const {
    return castRayAABB(mRay, o, info, nullptr);
}
bool KxGeomRay::isHitCast(const obb& o, const vector3&, KxHitInfo* info) const { return castRayOBB(mRay, o, info); }
bool KxGeomRay::isHitCast(const Plane& o, const vector3&, KxHitInfo* info) const {
    // Worked out in place instead of in a helper. From (0, 10, 0) pointing down at the floor y =
    // 0, c = -1 and t = 10, which puts the contact at the origin.
    const vector3 n = normalOf(o);
    const float c = dot(mRay.dir, n);
    if (c > -1e-5f && c < 1e-5f) return false;
    const float t = -planeDistance(o, mRay.from) / c;
    // This and the parallel case return before setHitInfo, so a miss leaves the caller's record
    // unchanged.
    if (t < 0.0f) return false;
    // The stored normal is the plane's own, negated, whichever side the ray starts from. The
    // separation is 0 because the contact lies on the surface.
    setHitInfo(info, add(mRay.from, scale(mRay.dir, t)), neg(n), 0.0f, t, true);
    return true;
}
bool KxGeomRay::isHitCast(const triangle& o, const vector3&, KxHitInfo* info) const {
    return castRayTriangle(mRay, o, info);
}

// ---------------------------------------------------------------------------
// KxGeomPlane: a value, no answers of its own.

KxGeomPlane::KxGeomPlane() { mType = GEOM_PLANE; }

void KxGeomPlane::createPropertyList(KxPropertyList* list) {
    KxGeometry::createPropertyList(list);
    list->addField(this, PT_PLANE, "mPlane", &mPlane);
}

// Four floats in plain order, the normal and then the distance, without the interleaving used for
// lines and rays.
void KxGeomPlane::read(KxDataReader& r) {
    mPlane.normal.x = r.readF32();
    mPlane.normal.y = r.readF32();
    mPlane.normal.z = r.readF32();
    mPlane.dist = r.readF32();
}

// The order must stay the same as in read, or the distance would end up in the normal.
void KxGeomPlane::write(KxDataWriter& w) {
    w.writeF32(mPlane.normal.x);
    w.writeF32(mPlane.normal.y);
    w.writeF32(mPlane.normal.z);
    w.writeF32(mPlane.dist);
}

void KxGeomPlane::copyFrom(const KxGeometry& source) {
    // A source that is not a plane is ignored and the present value stays.
    if (const KxGeomPlane* s = sameClass<KxGeomPlane>(source)) mPlane = s->mPlane;
}

// ---------------------------------------------------------------------------
// KxGeomLineSegment's line-type answers

bool KxGeomLineSegment::isHit(const vector3& p) const { return isHitInfo(p, nullptr); }
bool KxGeomLineSegment::isHitInfo(const vector3& p, KxHitInfo* info) const {
    float t = 0.0f;
    // The parameter is recorded as the helper reports it, with no scaling by the segment's length
    // here.
    const bool hit = distSqPointSegment(p, mLineSegment, &t) < FLT_EPSILON;
    return lineRecord(info, hit, t);
}
bool KxGeomLineSegment::isHit(const line& o) const { return isHitInfo(o, nullptr); }
bool KxGeomLineSegment::isHitInfo(const line& o, KxHitInfo* info) const {
    float t = 0.0f, u = 0.0f;
    // The line's answer to a segment makes the same call and keeps the second output. Here the
    // segment asks, so the first one is recorded.
    const bool hit = distSqSegmentLine(mLineSegment, o, &t, &u) < FLT_EPSILON;
    return lineRecord(info, hit, t);
}
bool KxGeomLineSegment::isHit(const ray& o) const { return isHitInfo(o, nullptr); }
bool KxGeomLineSegment::isHitInfo(const ray& o, KxHitInfo* info) const {
    float u = 0.0f, t = 0.0f;
    // The ray comes first in this helper, so the segment's own parameter is the second output, the
    // reverse of the call above.
    const bool hit = distSqRaySegment(o, mLineSegment, &u, &t) < FLT_EPSILON;
    return lineRecord(info, hit, t);
}
bool KxGeomLineSegment::isHit(const linesegment& o) const { return isHitInfo(o, nullptr); }
bool KxGeomLineSegment::isHitInfo(const linesegment& o, KxHitInfo* info) const {
    float t = 0.0f, u = 0.0f;
    const bool hit = distSqSegmentSegment(mLineSegment, o, &t, &u) < FLT_EPSILON;
    return lineRecord(info, hit, t);
}
bool KxGeomLineSegment::isHit(const sphere& o) const {
    float t = 0.0f;
    // Same squared comparison as for the line and the ray, measured to the segment.
    return distSqPointSegment(centre(o), mLineSegment, &t) <= o.r * o.r;
}
bool KxGeomLineSegment::isHitInfo(const sphere& o, KxHitInfo* info) const {
    // The helper's contact stays in the scratch record, so segment records have the same limited
    // content as those of lines and rays.
    KxHitInfo scratch = freshHitInfo();
    float t = 0.0f;
    const bool hit = testSphereSegmentInfo(o, mLineSegment, &scratch, &t);
    return lineRecord(info, hit, t);
}
bool KxGeomLineSegment::isHit(const capsule& o) const { return testCapsuleSegment(o, mLineSegment); }
bool KxGeomLineSegment::isHitInfo(const capsule& o, KxHitInfo* info) const {
    KxHitInfo scratch = freshHitInfo();
    float t = 0.0f;
    const bool hit = testCapsuleSegmentInfo(o, mLineSegment, &scratch, &t);
    return lineRecord(info, hit, t);
}
bool KxGeomLineSegment::isHit(const aabb& o) const { return testSegmentAABB(mLineSegment, o, nullptr); }
bool KxGeomLineSegment::isHitInfo(const aabb& o, KxHitInfo* info) const {
    KxHitInfo scratch = freshHitInfo();
    float t = 0.0f;
    const bool hit = testAABBSegmentInfo(o, mLineSegment, &scratch, &t);
    return lineRecord(info, hit, t);
}
bool KxGeomLineSegment::isHit(const obb& o) const { return testOBBSegment(o, mLineSegment); }
bool KxGeomLineSegment::isHitInfo(const obb& o, KxHitInfo* info) const {
    KxHitInfo scratch = freshHitInfo();
    float t = 0.0f;
    const bool hit = testOBBSegmentInfo(o, mLineSegment, &scratch, &t);
    return lineRecord(info, hit, t);
}
bool KxGeomLineSegment::isHit(const triangle& o) const { return testTriangleSegment(o, mLineSegment); }
bool KxGeomLineSegment::isHitInfo(const triangle& o, KxHitInfo* info) const {
    KxHitInfo scratch = freshHitInfo();
    float t = 0.0f;
    const bool hit = testTriangleSegmentInfo(o, mLineSegment, &scratch, &t);
    return lineRecord(info, hit, t);
}
bool KxGeomLineSegment::isHit(const Plane& o) const {
    float t = 0.0f;
    // The tolerance is passed explicitly, and the parameter is thrown away because only the answer
    // is wanted.
    return testSegmentPlane(mLineSegment, o, &t, FLT_EPSILON);
}
bool KxGeomLineSegment::isHitInfo(const Plane& o, KxHitInfo* info) const {
    KxHitInfo scratch = freshHitInfo();
    // d0 and d1 are outputs that the call requires and nothing here reads, which is why they have
    // no starting value, unlike t, which goes into the record.
    float d0, d1, t = 0.0f;
    const bool hit = testPlaneSegmentInfo(o, mLineSegment, &d0, &d1, &scratch, &t, 1);
    return lineRecord(info, hit, t);
}

// The segment is the whole path of the cast, so the caller's move is ignored here too. The record
// is the fourth argument in all the segment casts, not the third as in those of the line.
bool KxGeomLineSegment::isHitCast(const sphere& o, const vector3&, KxHitInfo* info) const {
    return castSegmentSphere(mLineSegment, o, nullptr, info, nullptr);
}
bool KxGeomLineSegment::isHitCast(const capsule& o, const vector3&, KxHitInfo* info) const {
    return castSegmentCapsule(mLineSegment, o, nullptr, info, nullptr);
}
bool KxGeomLineSegment::isHitCast(const aabb& o, const vector3&, KxHitInfo* info) const {
    return castSegmentAABB(mLineSegment, o, nullptr, info, nullptr);
}
bool KxGeomLineSegment::isHitCast(const obb& o, const vector3&, KxHitInfo* info) const {
    return castSegmentOBB(mLineSegment, o, nullptr, info, nullptr);
}
bool KxGeomLineSegment::isHitCast(const Plane& o, const vector3&, KxHitInfo* info) const {
    return castSegmentPlane(mLineSegment, o, nullptr, info, nullptr);
}
bool KxGeomLineSegment::isHitCast(const triangle& o, const vector3&, KxHitInfo* info) const {
    return castSegmentTriangle(mLineSegment, o, nullptr, info, nullptr);
}
