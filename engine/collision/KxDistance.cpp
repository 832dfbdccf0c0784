// Point-segment distances; lengths go through floatSqrt.
#include "engine/collision/KxDistance.h"

#include "engine/core/KxVectorOps.h"

#include <algorithm>

namespace {

// The segment's unit direction u and the clamped distance t along it of the
// point closest to p.
struct SegmentFoot {
    vector3 u;
    float t;
};

SegmentFoot footOnSegment(const vector3& p, const linesegment& s) {
    const vector3 d = kxv::sub(s.p1, s.p0);
    const float len = floatSqrt(kxv::lengthSq(d));
    // A zero-length segment has no direction: it measures as its point p0.
    if (len == 0.0f) return {kZeroVector, 0.0f};
    const vector3 u = kxv::scale(d, 1.0f / len);
    return {u, std::max(std::min(kxv::dot(u, kxv::sub(p, s.p0)), len), 0.0f)};
}

} // namespace

float distSqPointSegment(const vector3& p, const linesegment& segment, float* outAlong) {
    const SegmentFoot f = footOnSegment(p, segment);
    *outAlong = f.t;
    return kxv::lengthSq(kxv::sub(kxv::sub(p, segment.p0), kxv::scale(f.u, f.t)));
}

float distSqSegmentPoint(const linesegment& segment, const vector3& p, float* outAlong) {
    float along = 0.0f;
    const float d = distSqPointSegment(p, segment, &along);
    if (outAlong) *outAlong = along;
    return d;
}

float closestPointPointSegment(const vector3& p, const linesegment& segment, vector3* outClosest, vector3* outOffset,
                               float* outAlong) {
    const SegmentFoot f = footOnSegment(p, segment);
    *outAlong = f.t;
    *outClosest = kxv::add(segment.p0, kxv::scale(f.u, f.t));
    *outOffset = kxv::sub(p, *outClosest);
    return kxv::lengthSq(*outOffset);
}
