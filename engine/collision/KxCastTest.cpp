// Casts of line shapes against spheres, capsules, boxes, planes, triangles
// and discs.
#include "engine/collision/KxCastTest.h"

#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/KxPrimitiveTest.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>
#include <cmath>

using namespace kxv;
using namespace kxcontact;

namespace {

// Compared with a difference of squared lengths, not with a length: on a unit sphere it flattens
// half chords of up to 0.01 to zero.
constexpr float kHalfChord = 1e-4f;
// Bound on 1 - |cos| between the line and the capsule axis, about 2.6 degrees. Near parallel, S -
// k^2 shrinks towards zero and dividing the cylinder roots by it would lose all precision, so such
// lines go to the end spheres instead.
constexpr float kAxisParallel = 0.001f;

// The graze band shrinks with spheres under unit radius, where the
// absolute 1e-4 would cover most of the sphere.
inline float halfChord(float rr, float q) {
    // rr is the squared radius and q the squared distance of the centre from the line. With rr =
    // 1, q = 0.64 gives 0.6, while q = 0.99995 is a graze and gives 0, so both roots fall on the
    // point nearest the centre. A q above rr also gives 0 and never reaches the square root.
    return rr - q > kHalfChord * floatMin(1.0f, rr) ? floatSqrt(rr - q) : 0.0f;
}

// The infinite cylinder of radius r about the axis p0 + a s, against the
// line from + dir t: the terms of (S - k^2) t^2 + 2 b t + c = 0.
struct CylinderRoots {
    // The roots are (-b - sqrt(disc)) / den and (-b + sqrt(disc)) / den. A negative disc means the
    // line misses the infinite cylinder.
    float b, disc, den;
};

// dir must have unit length, since dot(dir, dir) is taken as 1; a may have any length but zero.
// Example: p0 at the origin, a = (0,0,2), r = 1, from = (-3,0,1), dir = +x gives S = 4, k = 0, U =
// 2, b = -12, c = 32, so disc = 16, den = 4 and the roots are 2 and 4, the crossings at x = -1 and
// x = 1.
CylinderRoots cylinderRoots(const vector3& from, const vector3& dir, const vector3& p0, const vector3& a, float r) {
    const vector3 m = sub(from, p0);
    const float S = dot(a, a), k = dot(a, dir), U = dot(m, a);
    const float b = dot(m, dir) * S - U * k;
    const float c = (dot(m, m) - r * r) * S - U * U;
    return {b, b * b - c * (S - k * k), S - k * k};
}

// A zero numerator answers 0 without dividing, so 0/0 can't put a NaN into the comparisons that
// follow.
inline float rootOf(float numerator, float den) { return numerator != 0.0f ? numerator / den : 0.0f; }

inline vector3 localPoint(const vector3& p, const Frame& f) {
    const vector3 q = transformPoint(p, f.inv);
    return make(q.x, q.y, q.z);
}

// Takes a record made in the box's own frame back to the world, in place. The normal is turned
// without the translation and brought back to unit length; mRayDist and mSeparation stay as they
// are. Call it once per record, and only on one that was filled in the box frame.
void boxToWorld(KxHitInfo* info, const obb& box) {
    if (!info) return;
    const vector3 p = transformPoint(info->mPos, box.coord);
    info->mPos = make(p.x, p.y, p.z);
    info->mNormal = unitGuarded(transformVector(info->mNormal, box.coord));
}

} // namespace

// ---- spheres and capsules

bool castLineSphere(const line& l, const sphere& s, KxHitInfo* lineInfo, float* outDist) {
    const vector3 c = pos3(s);
    // The work is done from a point 2r behind the origin, and the 2r is taken off again in t. With
    // r = 1, the centre at x = 5 and the line from 0 along +x, p0 is at -2, u = 7, h = 1, and t =
    // 7 - 2 - 1 = 4. A line has no start, so t may be negative.
    const vector3 p0 = sub(l.from, scale(l.dir, 2.0f * s.r));
    const float u = dot(sub(c, p0), l.dir);
    const float q = lengthSq(sub(sub(c, p0), scale(l.dir, u)));
    if (q > s.r * s.r) return false;
    const float h = halfChord(s.r * s.r, q);
    const vector3 x = sub(along(p0, l.dir, u), scale(unitGuarded(l.dir), h));
    const float t = u - 2.0f * s.r * floatSqrt(lengthSq(l.dir)) - h;
    // mHit set like the other casts.
    setHitInfo(lineInfo, x, neg(unitGuarded(sub(x, c))), 0.0f, t, true);
    put(outDist, t);
    return true;
}

// r.dir must have unit length, as m is used both as a projection and as a ray parameter. The ray's
// normal points into the sphere and the sphere's points out of it.
bool castRaySphere(const ray& r, const sphere& s, KxHitInfo* rayInfo, KxHitInfo* sphereInfo, float* outDist) {
    const vector3 c = pos3(s);
    const float m = dot(sub(c, r.from), r.dir);
    // A start exactly on the surface counts as inside, so such a ray reports where it leaves the
    // sphere.
    const bool outside = lengthSq(sub(r.from, c)) > s.r * s.r;
    const float q = lengthSq(sub(sub(c, r.from), scale(r.dir, m)));
    if ((m < 0.0f && outside) || q > s.r * s.r) return false;
    float h = halfChord(s.r * s.r, q);
    // From inside, the far root is the answer, so the half chord changes sign. With r = 1 at the
    // origin and a start at x = 0.5 looking along -x, m = 0.5 and h = -1 give t = 1.5, the point x
    // = -1.
    if (m < 0.0f || !outside) h = -h;
    const float t = m - h;
    const vector3 x = along(r.from, r.dir, t);
    const vector3 n = unitGuarded(sub(x, c));
    put(outDist, t);
    setHitInfo(rayInfo, x, neg(n), 0.0f, t, true);
    setHitInfo(sphereInfo, x, n, 0.0f, 0.0f, true);
    return true;
}

// Gives one chosen root of the sphere, the near one or, with exit, the far one, and does not
// reject roots behind the start: the caller must check the sign of t. The direction is normalised
// here, so t is a length. The normal points outward and mHit is not written, so callers build
// their own record from it.
bool castRaySphereRoot(const ray& r, const sphere& s, bool exit, float* outDist, KxHitInfo* info) {
    const vector3 c = pos3(s);
    const vector3 d = unitGuarded(r.dir);
    const float D = dot(sub(c, r.from), d);
    const float q = lengthSq(sub(sub(c, r.from), scale(d, D)));
    if (q > s.r * s.r) return false;
    float E = halfChord(s.r * s.r, q);
    if (exit) E = -E;
    const float t = D - E;
    const vector3 x = along(r.from, d, t);
    if (info) {
        info->mPos = x;
        info->mNormal = unitGuarded(sub(x, c));
        info->mSeparation = 0.0f;
        info->mRayDist = t;
    }
    put(outDist, t);
    return true;
}

bool castSegmentSphere(const linesegment& g, const sphere& s, float* outDist, KxHitInfo* segmentInfo,
                       KxHitInfo* sphereInfo) {
    const vector3 c = pos3(s);
    const vector3 d = sub(g.p1, g.p0);
    const float L = floatSqrt(lengthSq(d));
    // A segment without length takes +x, so nothing divides by zero.
    const vector3 dh = L < FLT_EPSILON ? unitOrX(d) : scale(d, 1.0f / L);
    const float rr = s.r * s.r;
    vector3 start = g.p0, e = dh;
    bool backward = false;
    // Four cases: both ends inside report the far end p1 at distance L; only p0 inside casts
    // backwards from p1 to find the exit; otherwise the cast runs forward from p0, whether p1 is
    // inside or not. After this block start lies outside the sphere, so M - Q can't fall behind
    // it.
    if (lengthSq(sub(g.p0, c)) <= rr) {
        if (lengthSq(sub(g.p1, c)) <= rr) {
            const float sep = floatSqrt(lengthSq(sub(g.p1, c))) - s.r;
            put(outDist, L);
            setHitInfo(segmentInfo, g.p1, dh, sep, L, true);
            setHitInfo(sphereInfo, g.p1, neg(dh), sep, L, true);
            return true;
        }
        start = g.p1, e = neg(dh), backward = true;
    }
    const float M = dot(sub(c, start), e);
    if (M < 0.0f) return false;
    const float q = lengthSq(sub(sub(c, start), scale(e, M)));
    if (q > rr) return false;
    const float Q = halfChord(rr, q);
    if (M - Q > L) return false;
    const vector3 x = along(start, e, M - Q);
    // The backward cast measures from p1, so it is turned into a distance from p0. With a unit
    // sphere at the origin, p0 there and p1 at x = 3, M = 3 and Q = 1 give 2 from p1, and t = 3 -
    // 2 = 1.
    const float t = backward ? L - (M - Q) : M - Q;
    const vector3 n = unitGuarded(sub(x, c));
    put(outDist, t);
    setHitInfo(segmentInfo, x, neg(n), 0.0f, t, true);
    setHitInfo(sphereInfo, x, n, 0.0f, t, true);
    return true;
}

bool castLineCapsule(const line& l, const capsule& c, KxHitInfo* lineInfo) {
    const vector3 a = sub(c.p1, c.p0);
    // A capsule without length is a sphere; leaving here also keeps the division by len below away
    // from zero.
    if (lengthSq(a) < FLT_EPSILON) return castLineSphere(l, sphereAt(c.p0, c.r), lineInfo, nullptr);
    const float len = floatSqrt(lengthSq(a));
    const vector3 ah = scale(a, 1.0f / len);
    const float g = 3.0f * c.r + len;
    const vector3 E = sub(l.from, scale(l.dir, g));
    float O;
    if (1.0f - absFloat(dot(ah, l.dir)) <= kAxisParallel) {
        if (distSqLineLine({c.p0, ah}, {E, l.dir}, nullptr, nullptr) > c.r * c.r) return false;
        O = -g;
    } else {
        const CylinderRoots k = cylinderRoots(l.from, l.dir, c.p0, a, c.r);
        // Missing the infinite cylinder is enough to miss the capsule, because the end spheres lie
        // within that cylinder too.
        if (k.disc < 0.0f) return false;
        O = rootOf(-k.b - floatSqrt(k.disc), k.den);
    }
    const vector3 x = along(l.from, l.dir, O);
    // R is the place of the crossing along the axis, from 0 at p0 to len at p1. Strictly between
    // them the crossing is on the round side and final; otherwise the end sphere on that side
    // decides.
    const float R = dot(sub(x, c.p0), ah);
    if (R > 0.0f && R < len) {
        setHitInfo(lineInfo, x, neg(unitGuarded(sub(x, along(c.p0, ah, R)))), 0.0f, O, true);
        return true;
    }
    KxHitInfo tmp = freshHitInfo();
    float tt = 0.0f;
    // The sphere is cast from E, which lies g behind the line's origin, so g comes off the
    // distance when the record is written. A line can cross the cylinder beyond an end and still
    // miss the sphere there, and that miss is passed to the record as well.
    const bool hit = castLineSphere({E, l.dir}, sphereAt(R <= 0.0f ? c.p0 : c.p1, c.r), &tmp, &tt);
    setHitInfo(lineInfo, tmp.mPos, tmp.mNormal, 0.0f, tt - g, hit);
    return hit;
}

bool castRayCapsule(const ray& r, const capsule& c, float* outDist, KxHitInfo* rayInfo) {
    const vector3 a = sub(c.p1, c.p0);
    if (lengthSq(a) < FLT_EPSILON) return castRaySphere(r, sphereAt(c.p0, c.r), rayInfo, nullptr, outDist);
    const bool inside = testCapsulePoint(c, r.from);
    const float len = floatSqrt(lengthSq(a));
    const vector3 ah = scale(a, 1.0f / len);
    const float cs = dot(ah, r.dir);
    if (1.0f - absFloat(cs) <= kAxisParallel) {
        if (distSqLineLine({c.p0, ah}, {r.from, r.dir}, nullptr, nullptr) > c.r * c.r) return false;
        // Picks the end sphere that holds the answer. Along p0 to p1 (cs > 0) a ray from outside
        // enters at p0 and one from inside leaves at p1; against the axis the two swap. The same
        // inside flag then selects the near or far root.
        const bool useP1 = cs > 0.0f ? inside : !inside;
        KxHitInfo tmp = freshHitInfo();
        float t = 0.0f;
        bool hit = castRaySphereRoot(r, sphereAt(useP1 ? c.p1 : c.p0, c.r), inside, &t, &tmp);
        // A ray has no hits behind its start.
        if (t < 0.0f) hit = false;
        if (!hit) return false;
        put(outDist, t);
        setHitInfo(rayInfo, tmp.mPos, neg(tmp.mNormal), 0.0f, t, true);
        return true;
    }
    const CylinderRoots k = cylinderRoots(r.from, r.dir, c.p0, a, c.r);
    if (k.disc < 0.0f) return false;
    const float sq = floatSqrt(k.disc);
    // Entry and exit of the infinite cylinder, in that order, since den is positive for a unit
    // direction that is not parallel to the axis.
    float t[2] = {rootOf(-k.b - sq, k.den), rootOf(sq - k.b, k.den)};
    float s[2];
    bool result[2], cap[2];
    KxHitInfo tmp[2] = {freshHitInfo(), freshHitInfo()};
    bool exit = false;
    for (int i = 0; i < 2; ++i) {
        s[i] = dot(sub(along(r.from, r.dir, t[i]), c.p0), ah);
        cap[i] = s[i] <= 0.0f || s[i] >= len;
        if (cap[i]) {
            float tc = t[i];
            // A crossing beyond an end is replaced by the root of that end's sphere. If the sphere
            // is missed, t[i] keeps the cylinder root and result[i] records the miss.
            result[i] = castRaySphereRoot(r, sphereAt(s[i] <= 0.0f ? c.p0 : c.p1, c.r), exit, &tc, &tmp[i]);
            if (result[i]) t[i] = tc;
        } else {
            result[i] = true;
        }
        // A first root behind the start means the ray has already passed its entry, so the second
        // pass must take the far root of an end sphere, not the near one.
        if (t[i] < 0.0f) exit = true;
    }
    int i;
    if (t[0] < 0.0f) {
        if (t[1] < 0.0f) return false;
        i = 1;
    } else {
        // Both crossings can lie beyond the same end, and then both passes return the same near
        // root, so t[1] is not always the larger.
        i = (t[1] >= 0.0f && t[1] <= t[0]) ? 1 : 0;
    }
    // Written before an end sphere's miss is returned, so outDist means something only when the
    // call returns true.
    put(outDist, t[i]);
    if (cap[i]) {
        setHitInfo(rayInfo, tmp[i].mPos, neg(tmp[i].mNormal), 0.0f, t[i], result[i]);
        return result[i];
    }
    const vector3 x = along(r.from, r.dir, t[i]);
    setHitInfo(rayInfo, x, unitGuarded(sub(along(c.p0, ah, s[i]), x)), 0.0f, t[i], true);
    return true;
}

bool castSegmentCapsule(const linesegment& g, const capsule& c, float* outDist, KxHitInfo* segmentInfo,
                        KxHitInfo* capsuleInfo) {
    const vector3 a = sub(c.p1, c.p0);
    if (lengthSq(a) < FLT_EPSILON) return castSegmentSphere(g, sphereAt(c.p0, c.r), outDist, segmentInfo, capsuleInfo);
    // A start inside the capsule is answered as an overlap, not as a cast: the segment's record
    // gets distance 0 and the reverse of the capsule's normal.
    if (testCapsulePoint(c, g.p0)) {
        KxHitInfo tmp = freshHitInfo();
        testCapsuleSegmentInfo(c, g, &tmp, outDist);
        if (capsuleInfo) capsuleInfo->assign(tmp);
        setHitInfo(segmentInfo, tmp.mPos, neg(tmp.mNormal), tmp.mSeparation, 0.0f, true);
        return true;
    }
    const vector3 d = sub(g.p1, g.p0);
    const float L = floatSqrt(lengthSq(d));
    // A segment of almost no length is left unscaled to avoid dividing by its length. cs is then
    // about 0, which leads to the general branch below.
    const vector3 dh = L < FLT_EPSILON ? d : scale(d, 1.0f / L);
    const float len = floatSqrt(lengthSq(a));
    const vector3 ah = scale(a, 1.0f / len);
    const float cs = dot(ah, dh);
    float O = 0.0f, coord;
    vector3 centre;
    if (1.0f - absFloat(cs) <= kAxisParallel) {
        if (distSqSegmentSegment(linesegment(c.p0, c.p1), g, nullptr, nullptr) > c.r * c.r) return false;
        // Running along the axis, the segment meets the end it comes from first: p0 when it points
        // from p0 to p1, else p1.
        centre = cs > 0.0f ? c.p0 : c.p1;
        coord = 0.0f;
    } else {
        const CylinderRoots k = cylinderRoots(g.p0, dh, c.p0, a, c.r);
        if (k.disc < 0.0f) return false;
        O = rootOf(-k.b - floatSqrt(k.disc), k.den);
        const vector3 x = along(g.p0, dh, O);
        const float R = dot(sub(x, c.p0), ah);
        if (R > 0.0f && R < len) {
            // The cylinder root belongs to the endless line, so it must still fall within the
            // segment. Both ends count here, while the end spheres below need t strictly between 0
            // and L.
            if (O < 0.0f || O > L) return false;
            put(outDist, O);
            const vector3 w = sub(x, along(c.p0, ah, R));
            setHitInfo(segmentInfo, x, neg(unitGuarded(w)), 0.0f, O, true);
            setHitInfo(capsuleInfo, x, unitGuarded(w), 0.0f, computeSegmentPointOffset(c, x), true);
            return true;
        }
        centre = R <= 0.0f ? c.p0 : c.p1;
        // For an end sphere, the capsule's record carries the place of that end along the axis, 0
        // or len, in mRayDist.
        coord = R <= 0.0f ? 0.0f : len;
    }
    // Starts as the cylinder root, which is what outDist receives if the end sphere is missed.
    float t = O;
    const bool cast = castRaySphere({g.p0, dh}, sphereAt(centre, c.r), segmentInfo, capsuleInfo, &t);
    const bool hit = cast && t > 0.0f && t < L;
    put(outDist, t);
    // The ray cast knows nothing of the segment's length and may have marked a hit beyond p1, so
    // mHit is set again from the ranged result.
    if (segmentInfo) segmentInfo->mRayDist = t, segmentInfo->mSeparation = 0.0f, segmentInfo->mHit = hit;
    if (capsuleInfo) capsuleInfo->mRayDist = coord, capsuleInfo->mSeparation = 0.0f, capsuleInfo->mHit = hit;
    return hit;
}

// ---- boxes

bool castLineAABB(const line& l, const aabb& box, KxHitInfo* lineInfo) {
    // Back far enough to lie before the box however far behind the origin
    // it is: three half-diagonals plus the origin's distance from the centre.
    const vector3 half = scale(sub(box.maxpos, box.minpos), 0.5f);
    const vector3 centre = add(box.minpos, half);
    const float e = 3.0f * floatSqrt(lengthSq(half)) + floatSqrt(lengthSq(sub(l.from, centre)));
    KxHitInfo tmp = freshHitInfo();
    if (!castRayAABB({sub(l.from, scale(l.dir, e)), l.dir}, box, &tmp, nullptr)) return false;
    const vector3 x = tmp.mPos;
    const vector3 off = sub(x, l.from);
    // Measured from the line's own origin, not from the moved start, and negative when the box
    // lies behind. For a box from -1 to 1 and a line from x = 5 along +x, the ray starts near x =
    // -5.2 and hits x = -1, so the offset of -6 gives t = -6.
    float t = floatSqrt(lengthSq(off));
    if (dot(l.dir, unitGuarded(off)) < 0.0f) t = -t;
    setHitInfo(lineInfo, x, tmp.mNormal, 0.0f, t, true);
    return true;
}

bool castSegmentAABB(const linesegment& g, const aabb& box, float* outDist, KxHitInfo* segmentInfo,
                     KxHitInfo* boxInfo) {
    const vector3 d = sub(g.p1, g.p0);
    const float L = floatSqrt(lengthSq(d));
    const vector3 dh = L < FLT_EPSILON ? d : scale(d, 1.0f / L);
    vector3 start = g.p0, dir = d;
    bool backward = false;
    // A start inside would give the ray no entry face to find, so the cast runs from p1 when that
    // end is outside. With both ends inside, the far end is reported at the full length L.
    if (insideAABB(box, g.p0)) {
        if (insideAABB(box, g.p1)) {
            KxHitInfo tmp = freshHitInfo();
            testAABBSegmentInfo(box, g, &tmp, nullptr);
            put(outDist, L);
            setHitInfo(segmentInfo, g.p1, dh, tmp.mSeparation, L, true);
            setHitInfo(boxInfo, g.p1, neg(dh), tmp.mSeparation, L, true);
            return true;
        }
        start = g.p1, dir = neg(d), backward = true;
    }
    KxHitInfo tmp = freshHitInfo();
    float t = 0.0f;
    if (!castRayAABB({start, unitGuarded(dir)}, box, &tmp, &t)) return false;
    // The direction was normalised, so t is a length and can be compared with L: the box begins
    // beyond the segment's end.
    if (L < t) return false;
    const vector3 n = backward ? neg(tmp.mNormal) : tmp.mNormal;
    put(outDist, t);
    setHitInfo(segmentInfo, tmp.mPos, n, 0.0f, t, true);
    setHitInfo(boxInfo, tmp.mPos, neg(n), 0.0f, 0.0f, true);
    return true;
}

// The ray is moved into the box's frame, where the box is axis aligned, and the record is moved
// back only on a hit.
bool castRayOBB(const ray& r, const obb& box, KxHitInfo* rayInfo) {
    const Frame f = frameOf(box);
    const ray local = {localPoint(r.from, f), transformVector(r.dir, f.inv)};
    const bool hit = castRayAABB(local, f.local, rayInfo, nullptr);
    if (hit) boxToWorld(rayInfo, box);
    return hit;
}

bool castAABBRayInfo(const aabb& box, const ray& r, KxHitInfo* info, float* outT) {
    const float from[3] = {r.from.x, r.from.y, r.from.z}, dir[3] = {r.dir.x, r.dir.y, r.dir.z};
    const float lo[3] = {box.minpos.x, box.minpos.y, box.minpos.z}, hi[3] = {box.maxpos.x, box.maxpos.y, box.maxpos.z};
    // The ray is inside the box while it is inside all three slabs, so enter is the largest entry
    // and leave the smallest exit. For a box from -1 to 1, from (-3,-1.5,0) along (1,0.5,0), x
    // gives 2 to 4 and y gives 1 to 5: enter = 2, leave = 4, the hit is (-1,-0.5,0) and the normal
    // is -x.
    float enter = -FLT_MAX, leave = FLT_MAX;
    int axis = -1;
    float sign = 0.0f;
    for (int i = 0; i < 3; ++i) {
        if (dir[i] == 0.0f) {   // parallel: inside the slab or never
            if (from[i] < lo[i] || from[i] > hi[i]) return false;
            continue;
        }
        float a = (lo[i] - from[i]) / dir[i], b = (hi[i] - from[i]) / dir[i];
        const float s = dir[i] > 0.0f ? -1.0f : 1.0f;   // the entry face's normal
        if (a > b) std::swap(a, b);
        // The comparison is strict, so a ray entering exactly through an edge or corner takes the
        // normal of the earlier axis, x before y before z.
        if (a > enter) enter = a, axis = i, sign = s;
        if (b < leave) leave = b;
    }
    // A negative leave puts the whole box behind the start. A negative enter alone is kept: from
    // inside the box, the result is the entry face behind the start, with a negative distance.
    if (enter > leave || leave < 0.0f) return false;
    if (axis < 0) enter = 0.0f;   // a zero direction inside the box
    const vector3 at = add(r.from, scale(r.dir, enter));
    vector3 n = kZeroVector;
    if (axis == 0) n.x = sign;
    else if (axis == 1) n.y = sign;
    else if (axis == 2) n.z = sign;
    // In multiples of r.dir, which need not have unit length.
    put(outT, enter);
    setHitInfo(info, at, n, 0.0f, enter, true);
    return true;
}

bool castOBBRayInfo(const obb& box, const ray& r, KxHitInfo* info, float* outT) {
    const Frame f = frameOf(box);
    const ray local = {localPoint(r.from, f), transformVector(r.dir, f.inv)};
    // Start and direction go through the same transform, so the ray parameter is the same in both
    // frames and outT needs no conversion.
    const bool hit = castAABBRayInfo(f.local, local, info, outT);
    if (hit) boxToWorld(info, box);
    return hit;
}

bool castLineOBB(const line& l, const obb& box, KxHitInfo* lineInfo) {
    const Frame f = frameOf(box);
    const line local = {localPoint(l.from, f), transformVector(l.dir, f.inv)};
    const bool hit = castLineAABB(local, f.local, lineInfo);
    if (hit) boxToWorld(lineInfo, box);
    return hit;
}

bool castSegmentOBB(const linesegment& g, const obb& box, float* outDist, KxHitInfo* segmentInfo,
                    KxHitInfo* boxInfo) {
    const Frame f = frameOf(box);
    const linesegment local(localPoint(g.p0, f), localPoint(g.p1, f));
    // Compared with the squared length, so segments up to about 0.03 long are treated as the
    // single point p0 and hit only if the box contains it.
    if (lengthSq(sub(g.p1, g.p0)) > 0.001f) {
        const bool hit = castSegmentAABB(local, f.local, outDist, segmentInfo, boxInfo);
        if (hit) boxToWorld(segmentInfo, box), boxToWorld(boxInfo, box);
        return hit;
    }
    KxHitInfo tmp = freshHitInfo();
    if (!testAABBPointInfo(f.local, local.p0, &tmp)) return false;
    put(outDist, 0.0f);
    // Must come before the two records are filled, as both take their normal from tmp.
    boxToWorld(&tmp, box);
    if (boxInfo) boxInfo->assign(tmp);
    setHitInfo(segmentInfo, g.p0, neg(tmp.mNormal), tmp.mSeparation, 0.0f, true);
    return true;
}

// ---- planes and triangles

bool castLinePlane(const line& l, const Plane& plane, KxHitInfo* lineInfo) {
    const float o = planeDot(plane, l.dir);
    // A line parallel to the plane has no single crossing and is a miss, even when it lies in the
    // plane.
    if (o > -kPlaneParallel && o < kPlaneParallel) return false;
    const float e = planeDistance(plane, l.from);
    // With the plane z = 0 facing +z, a line from z = 3 along -z has o = -1 and e = 3, so t = 3.
    // Crossings behind the origin give a negative t and still count. An origin on the plane gives
    // exactly 0.
    const float t = absFloat(e) <= FLT_EPSILON ? 0.0f : -e / o;
    setHitInfo(lineInfo, along(l.from, l.dir, t), make(-plane.normal.x, -plane.normal.y, -plane.normal.z), 0.0f, t,
               true);
    return true;
}

namespace {

// The plane crossing goes to the record; mHit is whether it lies in the
// triangle.
bool finishTriangleCast(const triangle& t, const Plane& pl, const KxHitInfo& crossing, KxHitInfo* info) {
    // A needle triangle never counts as hit, though the plane crossing is still recorded.
    const bool in = !isNeedleTriangle(t) && isPointInTriangle(t.p0, t.p1, t.p2,
                                                              make(pl.normal.x, pl.normal.y, pl.normal.z),
                                                              crossing.mPos, kInTriangle);
    if (info) {
        info->assign(crossing);
        info->mHit = in;
    }
    return in;
}

} // namespace

bool castLineTriangle(const line& l, const triangle& t, KxHitInfo* lineInfo) {
    const Plane pl = planeFromPoints(t.p0, t.p1, t.p2);
    KxHitInfo tmp = freshHitInfo();
    // A line parallel to the plane leaves before lineInfo is touched, so the record is only
    // meaningful if there was a crossing.
    if (!castLinePlane(l, pl, &tmp)) return false;
    return finishTriangleCast(t, pl, tmp, lineInfo);
}

bool castRayTriangle(const ray& r, const triangle& t, KxHitInfo* rayInfo) {
    const Plane pl = planeFromPoints(t.p0, t.p1, t.p2);
    KxHitInfo tmp = freshHitInfo();
    if (!castRayPlane(r, pl, &tmp, nullptr)) return false;
    return finishTriangleCast(t, pl, tmp, rayInfo);
}

// By barycentric coordinates, with no length tolerance: the same answer for
// a triangle a thousandth of a unit across as for one of a thousand.
bool castTriangleRayInfo(const triangle& t, const ray& r, KxHitInfo* info, float* outT) {
    const vector3 e1 = sub(t.p1, t.p0), e2 = sub(t.p2, t.p0);
    const vector3 h = cross(r.dir, e2);
    const float det = dot(e1, h);
    // Zero means the ray is parallel to the triangle or the triangle has no area. The sign is not
    // tested, so both faces are hit.
    if (det == 0.0f || !std::isfinite(det)) return false;
    const float f = 1.0f / det;
    const vector3 s = sub(r.from, t.p0);
    // u and v are the weights of p1 and p2, and the point is inside while both are at least 0 and
    // their sum at most 1. For (0,0,0), (1,0,0), (0,1,0) and a ray from (0.25,0.25,1) along -z,
    // det = 1, u = 0.25, v = 0.25 and d = 1.
    const float u = f * dot(s, h);
    if (u < 0.0f || u > 1.0f) return false;
    const vector3 q = cross(s, e1);
    const float v = f * dot(r.dir, q);
    if (v < 0.0f || u + v > 1.0f) return false;
    const float d = f * dot(e2, q);
    if (d < 0.0f) return false;
    put(outT, d);
    // The normal follows the winding p0, p1, p2 and is not turned towards the ray.
    setHitInfo(info, add(r.from, scale(r.dir, d)), unitGuarded(cross(e1, e2)), 0.0f, d, true);
    return true;
}

bool castSegmentTriangle(const linesegment& g, const triangle& t, float* outDist, KxHitInfo* segmentInfo,
                         KxHitInfo* triangleInfo) {
    const Plane pl = planeFromPoints(t.p0, t.p1, t.p2);
    const vector3 n = make(pl.normal.x, pl.normal.y, pl.normal.z);
    float dist = 0.0f;
    KxHitInfo tmp = freshHitInfo();
    bool result;
    if (castSegmentPlane(g, pl, &dist, &tmp, nullptr)) {
        result = !isNeedleTriangle(t) && isPointInTriangle(t.p0, t.p1, t.p2, n, tmp.mPos, kInTriangle);
    } else {
        // FLT_MAX left in dist is the sign of a segment parallel to the plane; with another value
        // the segment simply falls short of it.
        if (dist != FLT_MAX) return false;
        // Only a segment lying in the plane searches the edges.
        if (absFloat(planeDistance(pl, g.p0)) > 0.001f) return false;
        const vector3 d = sub(g.p1, g.p0);
        const float L = floatSqrt(lengthSq(d));
        const vector3 u = unitGuarded(d);
        const linesegment edges[3] = {linesegment(t.p0, t.p1), linesegment(t.p1, t.p2), linesegment(t.p2, t.p0)};
        float best = FLT_MAX;
        result = false;
        for (const linesegment& e : edges) {
            const vector3 ed = sub(e.p1, e.p0);
            const float el = floatSqrt(lengthSq(ed));
            const vector3 eu = unitGuarded(ed);
            float ts = 0.0f, te = 0.0f;
            const float q = distSqLineLine({g.p0, u}, {e.p0, eu}, &ts, &te);
            // The distance is between endless lines, so both parameters are checked against the
            // lengths of segment and edge. Edges are ranked by the squared gap, which must be
            // under 0.001. A segment in the plane that meets no edge, even one wholly within the
            // triangle, stays a miss with dist at FLT_MAX.
            if (q < best && q < 0.001f && ts >= 0.0f && ts <= L && te >= 0.0f && te <= el) {
                best = q, dist = ts, result = true;
                tmp = KxHitInfo(along(e.p0, eu, te), u, 0.0f, ts, true);
            }
        }
    }
    put(outDist, dist);
    if (segmentInfo) {
        // The record is filled on a miss too, so readers must look at mHit or the return value
        // first.
        segmentInfo->assign(tmp);
        segmentInfo->mHit = result;
    }
    setHitInfo(triangleInfo, tmp.mPos, neg(tmp.mNormal), tmp.mSeparation, 0.0f, result);
    return result;
}

// ---- discs

bool testDiscLine(const Plane& plane, float* outT, vector3* outPoint, const vector3& centre, const line& l,
                  float radius) {
    const float k = planeDot(plane, l.dir);
    const float h = planeDistance(plane, l.from);
    float t;
    bool counts;
    if (k > -kPlaneParallel && k < kPlaneParallel) {
        t = FLT_MAX;
        counts = absFloat(h) <= FLT_EPSILON;
    } else {
        // Signed: a crossing behind the line's origin counts as much as one ahead.
        t = -h / k;
        counts = true;
    }
    *outT = t;
    *outPoint = along(l.from, l.dir, t);
    // Strict, so a crossing exactly on the rim is outside and a disc of radius zero is never hit.
    // outT and outPoint are written whatever the result.
    return counts && radius * radius > lengthSq(sub(*outPoint, centre));
}

bool testDiscRay(const Plane& plane, float* outT, vector3* outPoint, const vector3& centre, const ray& r,
                 float radius) {
    const float k = planeDot(plane, r.dir);
    float t;
    bool counts;
    if (k > -kPlaneParallel && k < kPlaneParallel) {
        t = FLT_MAX;
        counts = false;
    } else {
        t = -planeDistance(plane, r.from) / k;
        // Unlike the line version, a crossing behind the start is refused, though its negative t
        // and its point are still handed out.
        counts = t >= 0.0f;
    }
    *outT = t;
    *outPoint = along(r.from, r.dir, t);
    return counts && radius * radius > lengthSq(sub(*outPoint, centre));
}
