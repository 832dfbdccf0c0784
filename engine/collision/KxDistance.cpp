// Distance and closest-point primitives; lengths go through floatSqrt. A
// segment shorter than the degenerate length is its p0 (KxGeometryUtil.h).
#include "engine/collision/KxDistance.h"

#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>

using namespace kxv;

namespace {

using kxcontact::along;
using kxcontact::put;

// Bound on 1 - c * c, the squared sine of the angle between two unit directions. At or below it,
// about 1.8 degrees, the pair counts as parallel, since the closest-point solutions divide by that
// value.
constexpr float kParallel = 0.001f;

// Caps at len first and at zero second, so a zero len gives 0.
inline float clampAlong(float x, float len) {
    const float t = x < len ? x : len;
    return t > 0.0f ? t : 0.0f;
}

// A segment's unit direction and length; point is set for a degenerate one.
struct SegmentAxis {
    vector3 u;
    float len;
    bool point;
};

// The squared length is tested before the root and the division, so a near-zero length never
// becomes a divisor. From (0,0,0) to (3,0,4): lsq 25, len 5, u (0.6, 0, 0.8).
SegmentAxis axisOf(const linesegment& s) {
    const vector3 d = sub(s.p1, s.p0);
    const float lsq = lengthSq(d);
    if (lsq < kDegenerateLengthSq) return {kZeroVector, 0.0f, true};
    const float len = floatSqrt(lsq);
    return {scale(d, 1.0f / len), len, false};
}

// Squared distance from p to the segment of a known axis, and the clamped
// distance along it: distSqPointSegment without measuring the axis again.
inline float footDistSq(const vector3& p, const vector3& p0, const SegmentAxis& a, float* outAlong) {
    const vector3 r = sub(p, p0);
    const float t = clampAlong(dot(a.u, r), a.len);
    *outAlong = t;
    return lengthSq(sub(r, scale(a.u, t)));
}

inline float distSq(const vector3& a, const vector3& b) { return lengthSq(sub(a, b)); }

} // namespace

float distSqPointSegment(const vector3& p, const linesegment& segment, float* outAlong) {
    const SegmentAxis a = axisOf(segment);
    if (a.point) {
        *outAlong = 0.0f;
        return distSq(p, segment.p0);
    }
    const float t = clampAlong(dot(a.u, sub(p, segment.p0)), a.len);
    *outAlong = t;
    return lengthSq(sub(sub(p, segment.p0), scale(a.u, t)));
}

float distSqSegmentPoint(const linesegment& segment, const vector3& p, float* outAlong) {
    // distSqPointSegment writes through its pointer unconditionally, so it gets a local, and the
    // caller's pointer goes through put.
    float t = 0.0f;
    const float d = distSqPointSegment(p, segment, &t);
    put(outAlong, t);
    return d;
}

// All three outputs are written directly and must be valid. The offset runs from the segment
// toward p. outClosest must not be p itself, because p is read again after the write.
float closestPointPointSegment(const vector3& p, const linesegment& segment, vector3* outClosest, vector3* outOffset,
                               float* outAlong) {
    const SegmentAxis a = axisOf(segment);
    // A degenerate segment has a zero u and t = 0, so the closest point comes out as p0 with no
    // separate branch.
    const float t = a.point ? 0.0f : clampAlong(dot(a.u, sub(p, segment.p0)), a.len);
    *outAlong = t;
    *outClosest = along(segment.p0, a.u, t);
    *outOffset = sub(p, *outClosest);
    return lengthSq(*outOffset);
}

// dir must be unit length: the dot product is then the signed distance along the line, negative
// behind from.
float distSqPointLine(const vector3& p, const line& l, float* outT) {
    const vector3 r = sub(p, l.from);
    const float t = dot(l.dir, r);
    put(outT, t);
    return lengthSq(sub(r, scale(l.dir, t)));
}

float distSqPointRay(const vector3& p, const ray& r, float* outT) {
    const vector3 q = sub(p, r.from);
    float t = dot(r.dir, q);
    // A foot behind the origin is off the ray, so the origin itself becomes the nearest point.
    if (t < 0.0f) t = 0.0f;
    put(outT, t);
    return lengthSq(sub(q, scale(r.dir, t)));
}

float distSqLineLine(const line& a, const line& b, float* outTA, float* outTB) {
    const float c = dot(a.dir, b.dir);
    const float den = 1.0f - c * c;
    const float v = dot(b.dir, sub(a.from, b.from));
    // Nearly parallel lines are about equally far apart everywhere, so a.from stands for line a
    // and only its projection on b is needed.
    if (den <= kParallel) {
        put(outTA, 0.0f);
        put(outTB, v);
        return lengthSq(sub(sub(a.from, b.from), scale(b.dir, v)));
    }
    const float w = dot(a.dir, sub(b.from, a.from));
    // Solves ta - c * tb = w and tb - c * ta = v, which make the connecting vector perpendicular
    // to both lines. With a from (0,0,0) along x and b from (0,-4,2) along (0.6,0.8,0): c = 0.6, v
    // = 3.2, w = 0, den = 0.64, so ta = 3, tb = 5 and the squared distance is 4.
    const float ta = (v * c + w) / den;
    const float tb = (w * c + v) / den;
    put(outTA, ta);
    put(outTB, tb);
    return distSq(along(a.from, a.dir, ta), along(b.from, b.dir, tb));
}

float distSqLineRay(const line& l, const ray& r, float* outTLine, float* outTRay) {
    const float c = dot(r.dir, l.dir);
    const float den = 1.0f - c * c;
    if (den > kParallel) {
        const float e = dot(r.dir, sub(l.from, r.from));
        const float m = dot(l.dir, sub(r.from, l.from));
        const float tr = (m * c + e) / den;
        // Only the ray is bounded, so its parameter decides alone; a negative one drops to the
        // origin case below.
        if (tr >= 0.0f) {
            const float tl = (e * c + m) / den;
            put(outTLine, tl);
            put(outTRay, tr);
            return distSq(along(l.from, l.dir, tl), along(r.from, r.dir, tr));
        }
    }
    // Reached when parallel or when the solution lies behind the ray. Both take the ray's origin
    // and project it on the line.
    const float tl = dot(l.dir, sub(r.from, l.from));
    put(outTLine, tl);
    put(outTRay, 0.0f);
    return distSq(r.from, along(l.from, l.dir, tl));
}

float distSqRayRay(const ray& a, const ray& b, float* outTA) {
    const float c = dot(a.dir, b.dir);
    const float den = 1.0f - c * c;
    const float da = dot(a.dir, sub(b.from, a.from));
    const float db = dot(b.dir, sub(a.from, b.from));
    if (den <= kParallel) {
        // The origin further along a.dir is projected on the other ray. This also covers opposed
        // rays: a from x = 5 toward +x and b from x = 0 toward -x give db = -5, clamped to 0, and
        // a squared distance of 25.
        if (dot(a.dir, a.from) > dot(a.dir, b.from)) {
            const float tb = db > 0.0f ? db : 0.0f;
            put(outTA, 0.0f);
            return distSq(a.from, along(b.from, b.dir, tb));
        }
        const float ta = da > 0.0f ? da : 0.0f;
        put(outTA, ta);
        return distSq(b.from, along(a.from, a.dir, ta));
    }
    float ta = (db * c + da) / den;
    float tb = (da * c + db) / den;
    float result;
    if (ta < 0.0f && tb < 0.0f) {
        // The more negative parameter is fixed at 0 and the other solved again, since it may turn
        // positive. With c = 0.8, ta = -5, tb = -2, db is -2 + 0.8 * 5 = 2, so the nearest pair is
        // a's origin and b at 2.
        if (tb > ta) {
            ta = 0.0f;
            result = distSqPointRay(a.from, b, &tb);
        } else {
            tb = 0.0f;
            result = distSqPointRay(b.from, a, &ta);
        }
    } else if (ta < 0.0f) {
        ta = 0.0f;
        // db is the projection of a.from on b. The tb solved above belonged to the unclamped ta
        // and no longer holds.
        tb = db > 0.0f ? db : 0.0f;
        result = distSq(a.from, along(b.from, b.dir, tb));
    } else if (tb < 0.0f) {
        tb = 0.0f;
        result = distSqPointRay(b.from, a, &ta);
    } else {
        result = distSq(along(a.from, a.dir, ta), along(b.from, b.dir, tb));
    }
    put(outTA, ta);
    return result;
}

// The line is unbounded, so clamping the segment's parameter and projecting that end on the line
// is enough; no second clamp can follow.
float distSqSegmentLine(const linesegment& s, const line& l, float* outAlong, float* outTLine) {
    const SegmentAxis a = axisOf(s);
    if (a.point) {
        put(outAlong, 0.0f);
        return distSqPointLine(s.p0, l, outTLine);
    }
    const float c = dot(l.dir, a.u);
    const float den = 1.0f - c * c;
    float sp = 0.0f;
    if (den > kParallel) {
        const float g = dot(a.u, sub(l.from, s.p0));
        const float e = dot(l.dir, sub(s.p0, l.from));
        sp = (e * c + g) / den;
        if (sp > a.len) {
            put(outAlong, a.len);
            return distSqPointLine(s.p1, l, outTLine);
        }
        if (sp >= 0.0f) {
            const float w = (g * c + e) / den;
            put(outAlong, sp);
            put(outTLine, w);
            return distSq(along(s.p0, a.u, sp), along(l.from, l.dir, w));
        }
    }
    // Parallel, or the nearest point lies before p0.
    put(outAlong, 0.0f);
    return distSqPointLine(s.p0, l, outTLine);
}

float distSqRaySegment(const ray& r, const linesegment& s, float* outTRay, float* outAlong) {
    const SegmentAxis a = axisOf(s);
    if (a.point) {
        put(outAlong, 0.0f);
        return distSqPointRay(s.p0, r, outTRay);
    }
    const float c = dot(r.dir, a.u);
    const float den = 1.0f - c * c;
    float t, sp, result = 0.0f;
    if (den <= kParallel) {
        // The end further along dir, projected on the ray.
        const bool first = dot(r.dir, s.p0) > dot(r.dir, s.p1);
        const vector3& end = first ? s.p0 : s.p1;
        t = dot(r.dir, sub(end, r.from));
        // If even the further end lies behind the origin, it is the nearer of the two, and the
        // origin is its partner. On a ray from 0 along x, a segment spanning x = -6 to -2 uses -2
        // with t = 0.
        if (t < 0.0f) t = 0.0f;
        put(outTRay, t);
        put(outAlong, first ? 0.0f : a.len);
        return distSq(end, along(r.from, r.dir, t));
    }
    const float j = dot(r.dir, sub(s.p0, r.from));
    const float s0 = dot(a.u, sub(r.from, s.p0));
    t = (s0 * c + j) / den;
    sp = (j * c + s0) / den;
    bool measured = false;
    if (sp > a.len || sp < 0.0f) {
        const bool last = sp > a.len;
        const vector3& end = last ? s.p1 : s.p0;
        sp = last ? a.len : 0.0f;
        // The clamped end projects behind the ray's origin, so the origin is measured against the
        // whole segment; its foot may lie inside the segment, which is why sp is written again.
        if (dot(r.dir, sub(end, r.from)) < 0.0f) {
            t = 0.0f;
            result = distSqSegmentPoint(s, r.from, &sp);
        } else {
            result = distSqPointRay(end, r, &t);
        }
        measured = true;
    }
    // Can only hold when sp was within the segment, since the block above leaves t at zero or
    // more. The origin then replaces the ray, and sp is found anew.
    if (t < 0.0f) {
        t = 0.0f;
        result = distSqPointSegment(r.from, s, &sp);
        measured = true;
    }
    if (!measured) result = distSq(along(r.from, r.dir, t), along(s.p0, a.u, sp));
    put(outTRay, t);
    put(outAlong, sp);
    return result;
}

namespace {

// The pair when either segment is a point.
[[gnu::noinline]] float segmentPairWithPoint(const linesegment& sa, const linesegment& sb, bool pointA, bool pointB,
                                             float* outAlongA, float* outAlongB) {
    float ta = 0.0f, tb = 0.0f, result;
    // A degenerate segment reports 0 along itself, and only the other one's parameter is solved.
    if (pointA && pointB) result = distSq(sa.p0, sb.p0);
    else if (pointA) result = distSqPointSegment(sa.p0, sb, &tb);
    else result = distSqSegmentPoint(sa, sb.p0, &ta);
    put(outAlongA, ta);
    put(outAlongB, tb);
    return result;
}

// Parallel segments: B walked in A's direction (B').
[[gnu::noinline]] float parallelSegmentPair(const linesegment& sa, const linesegment& sb, const SegmentAxis& a,
                                            const SegmentAxis& b, float c, float* outAlongA, float* outAlongB) {
    float ta = 0.0f, tb = 0.0f, result;
    const bool reversed = c < 0.0f;
    // The interval tests below need b0 <= b1 on A's axis, so an opposed B is walked from its p1.
    const linesegment bw = reversed ? linesegment(sb.p1, sb.p0) : sb;
    const float a0 = dot(a.u, sa.p0), a1 = dot(a.u, sa.p1);
    const float b0 = dot(a.u, bw.p0), b1 = dot(a.u, bw.p1);
    // Tries in turn A's start within B, A's end within B, B within A, then the two gaps, where the
    // facing ends are the nearest pair. In an overlap any facing pair gives the distance, so one
    // end is enough.
    if (b0 <= a0 && a0 <= b1) {
        ta = 0.0f;
        result = distSqPointSegment(sa.p0, bw, &tb);
    } else if (b0 <= a1 && a1 <= b1) {
        ta = a.len;
        result = distSqSegmentPoint(bw, sa.p1, &tb);
    } else if (a0 <= b0 && a1 >= b1) {
        tb = 0.0f;
        result = distSqSegmentPoint(sa, bw.p0, &ta);
    } else if (a0 > b1) {
        ta = 0.0f;
        tb = b.len;
        result = distSq(sa.p0, bw.p1);
    } else {
        ta = a.len;
        tb = 0.0f;
        result = distSq(sa.p1, bw.p0);
    }
    // tb was measured from the start of B' and is turned back to run from sb.p0. With A over x =
    // 0..4 and B from x = 10 to 3, A's end is 1 past the start of B', so tb = 7 - 1 = 6, which is
    // x = 4 on B.
    if (reversed) tb = b.len - tb;
    put(outAlongA, ta);
    put(outAlongB, tb);
    return result;
}

} // namespace

float distSqSegmentSegment(const linesegment& sa, const linesegment& sb, float* outAlongA, float* outAlongB) {
    // axisOf for both, written out so that the degenerate check stays off
    // the path of two real segments.
    const vector3 da = sub(sa.p1, sa.p0), db = sub(sb.p1, sb.p0);
    const float lsqA = lengthSq(da), lsqB = lengthSq(db);
    const bool pointA = lsqA < kDegenerateLengthSq, pointB = lsqB < kDegenerateLengthSq;
    if (pointA || pointB) [[unlikely]]
        return segmentPairWithPoint(sa, sb, pointA, pointB, outAlongA, outAlongB);
    const float lenA = floatSqrt(lsqA), lenB = floatSqrt(lsqB);
    const SegmentAxis a = {scale(da, 1.0f / lenA), lenA, false};
    const SegmentAxis b = {scale(db, 1.0f / lenB), lenB, false};
    const float c = dot(a.u, b.u);
    const float den = 1.0f - c * c;
    if (den <= kParallel) [[unlikely]]
        return parallelSegmentPair(sa, sb, a, b, c, outAlongA, outAlongB);
    const float ga = dot(a.u, sub(sb.p0, sa.p0));
    const float gb = dot(b.u, sub(sa.p0, sb.p0));
    // Closest points of the two unbounded lines, as in distSqLineLine. They stand only if both
    // fall within their segments.
    float ta = (gb * c + ga) / den;
    float tb = (ga * c + gb) / den;
    float result;
    if (ta > a.len || ta < 0.0f) {
        // Clamp A, then the end of A against B by its fraction along B.
        const bool last = ta > a.len;
        const vector3& end = last ? sa.p1 : sa.p0;
        ta = last ? a.len : 0.0f;
        // The fraction k of the end's projection on B, compared without
        // dividing: k > 1 and k < 0 by its numerator against |B|^2.
        const float kn = dot(db, sub(end, sb.p0));
        if (kn > lsqB) {
            tb = b.len;
            // With B clamped too, A's end need not be the nearest any more, so B's end is
            // projected back on A and ta is replaced.
            result = footDistSq(sb.p1, sa.p0, a, &ta);
        } else if (kn < 0.0f) {
            tb = 0.0f;
            result = footDistSq(sb.p0, sa.p0, a, &ta);
        } else {
            result = footDistSq(end, sb.p0, b, &tb);
        }
    } else if (tb > b.len) {
        tb = b.len;
        // A's own parameter was in range, but it belonged to the unclamped tb, so it is solved
        // again against B's end and clamped.
        result = footDistSq(sb.p1, sa.p0, a, &ta);
    } else if (tb < 0.0f) {
        tb = 0.0f;
        result = footDistSq(sb.p0, sa.p0, a, &ta);
    } else {
        result = distSq(along(sa.p0, a.u, ta), along(sb.p0, b.u, tb));
    }
    put(outAlongA, ta);
    put(outAlongB, tb);
    return result;
}

// Each axis is clamped on its own, which gives the nearest point of the solid box. A point inside
// is its own closest point at distance 0. For a box 0..2 on each axis, (3,1,-1) goes to (2,1,0),
// squared distance 2.
float closestPointAABBPoint(const aabb& box, const vector3& p, vector3* outClosest) {
    auto clampAxis = [](float v, float lo, float hi) { return v > hi ? hi : (lo > v ? lo : v); };
    const vector3 q = make(clampAxis(p.x, box.minpos.x, box.maxpos.x), clampAxis(p.y, box.minpos.y, box.maxpos.y),
                           clampAxis(p.z, box.minpos.z, box.maxpos.z));
    *outClosest = q;
    return distSq(p, q);
}

float distSqAABBPoint(const aabb& box, const vector3& p) {
    vector3 q;
    return closestPointAABBPoint(box, p, &q);
}

// Moves p into the box's frame, where the box is axis-aligned about the origin, clamps there and
// carries the result back through coord.
float closestPointOBBPoint(const obb& box, const vector3& p, vector3* outClosest) {
    matrix44 inv;
    inverseMatrix44(box.coord, &inv);
    const vector3 local = transformPoint(p, inv);
    // extent holds half sizes: the box reaches that far to either side of its centre.
    const aabb frame = {make(-box.extent.x, -box.extent.y, -box.extent.z), make(box.extent.x, box.extent.y, box.extent.z)};
    vector3 clamped;
    const float d = closestPointAABBPoint(frame, local, &clamped);
    *outClosest = transformPoint(clamped, box.coord);
    // Measured in the box's frame, so it equals the world distance only while coord is a rotation
    // and translation without scale.
    return d;
}
